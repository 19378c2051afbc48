#!/usr/bin/env bash
# Times the real korvane program, side by side with AIDE, over one tree
# (default /usr/share, page cache warm): the database init and the integrity
# check, with the four hashes, attributes, owner, group, size, times,
# streams and security descriptor on korvane's side (NTFS properties
# $(IgnoreNone) -&access) and p+i+n+u+g+s+m+c+acl+xattrs+crc32+md5+sha1+haval
# on AIDE's, its database uncompressed (gzip_dbout=no). AIDE runs twice:
# with num_workers=0 (no threads) and with its default.
#
# korvane runs as an administrator runs it: a signed configuration and
# policy, the database signed with the local key (the passphrase given with
# -P; the program waits its two seconds before unsealing the key, shown
# apart), the check writing its report and printing it on the console
# (to /dev/null here). Both programs run on one tree with nothing changed
# between init and check.
#
# Printed: wall time, CPU time (user + system), peak memory (largest
# resident set) and the size of each program's files, then korvane's
# figures over AIDE's. The aims: init at most 0.3 of AIDE's num_workers=0
# time, check at most 0.15 of AIDE's check time, peak memory at most 0.6 of
# AIDE's.
#
#   bench/korvane_vs_aide.sh [BUILD_DIR [TREE [ROUNDS]]]
#       (defaults: build, /usr/share, 1; with more rounds each command's
#       best wall time counts)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tree=${2:-/usr/share}
rounds=${3:-1}
korvane=$(realpath "$build/korvane/korvane" 2>/dev/null || true)
site=$(realpath "$build/bench/korvane_site" 2>/dev/null || true)
if [ ! -x "$korvane" ] || [ ! -x "$site" ]; then
  echo "korvane_vs_aide: $build/korvane/korvane or $build/bench/korvane_site is missing; build first" >&2
  exit 2
fi
command -v aide >/dev/null || { echo "korvane_vs_aide: aide is not installed (scripts/install-deps)" >&2; exit 2; }
[ -x /usr/bin/python3 ] || { echo "korvane_vs_aide: /usr/bin/python3 is needed to measure" >&2; exit 2; }
tree=$(realpath "$tree")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvane_vs_aide.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/kv" "$tmp/aide" "$tmp/kvtmp"

# korvane's site: keys, signed configuration and policy.
passphrase="bench local words"
printf '@@section NTFS\nC:%s -> $(IgnoreNone) -&access;\n' "$tree" >"$tmp/policy.txt"
"$site" "$tmp/kv" "$tmp/policy.txt" "$passphrase" >/dev/null
export KORVANE_REGISTRY=$tmp/kv/registry KORVANE_LOGSOCKET=$tmp/kv/log.socket KORVANE_WININI=$tmp/kv/win.ini
export KORVANE_SENDMAIL=/bin/false TMPDIR=$tmp/kvtmp

aide_config() { # workers ("" for AIDE's default)
  {
    echo "database_in=file:$tmp/aide/aide.db"
    echo "database_out=file:$tmp/aide/aide.db.new"
    echo "gzip_dbout=no"
    echo "report_url=file:/dev/null"
    [ -n "$1" ] && echo "num_workers=$1"
    echo "R = p+i+n+u+g+s+m+c+acl+xattrs+crc32+md5+sha1+haval"
    echo "$tree R"
  } >"$tmp/aide/aide$1.conf"
  echo "$tmp/aide/aide$1.conf"
}
aide0=$(aide_config 0)
aided=$(aide_config "")

# One command: "wall cpu maxrss_kb exit" (the child's own figures).
measure() {
  /usr/bin/python3 - "$tmp/last.err" "$@" <<'PY'
import resource, subprocess, sys, time
with open(sys.argv[1], "w") as err:
    start = time.monotonic()
    code = subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=err).returncode
    wall = time.monotonic() - start
use = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.3f} {use.ru_utime + use.ru_stime:.3f} {use.ru_maxrss} {code}")
PY
}

# Each of korvane's runs next to AIDE's of the same kind, so that a change in
# the machine's load falls on both alike.
names=("korvane --init" "aide --init (num_workers=0)" "korvane --check" "aide --check (num_workers=0)"
       "aide --init (default workers)" "aide --check (default workers)")
KV_INIT=0 AIDE_INIT=1 KV_CHECK=2 AIDE_CHECK=3 AIDE_INIT_DEFAULT=4 AIDE_CHECK_DEFAULT=5
run() { # index
  case $1 in
    "$KV_INIT") rm -f "$tmp/kv/db.kvd" "$tmp/kv/db.kvd.bak"
       measure "$korvane" --init -c "$tmp/kv/kv.cfg" -P "$passphrase" ;;
    "$AIDE_INIT") measure aide --config="$aide0" --init ;;
    "$KV_CHECK") measure "$korvane" --check -c "$tmp/kv/kv.cfg" ;;
    "$AIDE_CHECK") cp "$tmp/aide/aide.db.new" "$tmp/aide/aide.db"; measure aide --config="$aide0" --check ;;
    "$AIDE_INIT_DEFAULT") measure aide --config="$aided" --init ;;
    "$AIDE_CHECK_DEFAULT") cp "$tmp/aide/aide.db.new" "$tmp/aide/aide.db"; measure aide --config="$aided" --check ;;
  esac
}

# Warm the page cache with the tree's data.
tar -cf - "$tree" 2>/dev/null | cat >/dev/null

declare -a wall cpu rss
for ((round = 1; round <= rounds; round++)); do
  for i in "${!names[@]}"; do
    read -r w c m code < <(run "$i")
    # korvane's check exits with its change bits; nothing changed here.
    if [ "$code" -ne 0 ]; then
      echo "korvane_vs_aide: ${names[$i]} exited with $code:" >&2
      cat "$tmp/last.err" >&2
      exit 1
    fi
    if [ -z "${wall[$i]:-}" ] || awk -v a="$w" -v b="${wall[$i]}" 'BEGIN { exit !(a < b) }'; then
      wall[$i]=$w
      cpu[$i]=$c
      rss[$i]=$m
    fi
    [ "$i" -eq "$KV_INIT" ] && kvdb=$(stat -c %s "$tmp/kv/db.kvd")
    [ "$i" -eq "$KV_CHECK" ] && kvreport=$(stat -c %s "$tmp/kv/report.kvr")
    [ "$i" -eq "$AIDE_INIT" ] && aidedb=$(stat -c %s "$tmp/aide/aide.db.new")
  done
done

objects=$(find "$tree" | wc -l)
printf '%s: %d objects, %s\n\n' "$tree" "$objects" "$(du -sh "$tree" 2>/dev/null | cut -f1)"
printf '%-32s %10s %10s %12s\n' "" "wall s" "CPU s" "peak MB"
for i in "${!names[@]}"; do
  printf '%-32s %10.2f %10.2f %12.1f\n' "${names[$i]}" "${wall[$i]}" "${cpu[$i]}" "$(awk "BEGIN { print ${rss[$i]} / 1024 }")"
done
printf '%-32s %10.2f\n' "korvane --init without the 2 s" "$(awk "BEGIN { print ${wall[KV_INIT]} - 2 }")"
echo
printf '%-32s %12d\n' "korvane database (signed)" "$kvdb" "korvane report" "$kvreport" "AIDE database (plain)" "$aidedb"
echo

ratio() { awk "BEGIN { printf \"%.3f\", ($1) / ($2) }"; }
line() { # text, korvane's index, AIDE's index: wall and CPU ratios
  printf '%-58s %8s %8s\n' "$1" "$(ratio "${wall[$2]}" "${wall[$3]}")" "$(ratio "${cpu[$2]}" "${cpu[$3]}")"
}
printf '%-58s %8s %8s\n' "korvane / AIDE" "wall" "CPU"
line "init / aide --init (num_workers=0)" "$KV_INIT" "$AIDE_INIT"
printf '%-58s %8s %8s\n' "init without the 2 s / aide --init (num_workers=0)" \
  "$(ratio "${wall[KV_INIT]} - 2" "${wall[AIDE_INIT]}")" "-"
line "init / aide --init (default)" "$KV_INIT" "$AIDE_INIT_DEFAULT"
line "check / aide --check (num_workers=0)" "$KV_CHECK" "$AIDE_CHECK"
line "check / aide --check (default)" "$KV_CHECK" "$AIDE_CHECK_DEFAULT"
printf '%-58s %8s\n' "peak memory, init / aide --init (num_workers=0)" "$(ratio "${rss[KV_INIT]}" "${rss[AIDE_INIT]}")"
printf '%-58s %8s\n' "peak memory, check / aide --check (num_workers=0)" \
  "$(ratio "${rss[KV_CHECK]}" "${rss[AIDE_CHECK]}")"
printf '%-58s %8s\n' "database size / AIDE's" "$(ratio "$kvdb" "$aidedb")"
echo
met() { awk "BEGIN { print (($1) <= ($2)) ? \"met\" : \"MISSED\" }"; }
echo "aim: init at most 0.3 of AIDE's num_workers=0 time: $(met "${wall[KV_INIT]} / ${wall[AIDE_INIT]}" 0.3)"
echo "aim: check at most 0.15 of AIDE's check time: $(met "${wall[KV_CHECK]} / ${wall[AIDE_CHECK]}" 0.15)"
echo "aim: peak memory at most 0.6 of AIDE's: $(met "${rss[KV_INIT]} / ${rss[AIDE_INIT]}" 0.6) (init)," \
  "$(met "${rss[KV_CHECK]} / ${rss[AIDE_CHECK]}" 0.6) (check)"
