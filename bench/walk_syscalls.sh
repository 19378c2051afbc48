#!/usr/bin/env bash
# Counts system calls with strace -c over a tree, /usr/include unless another
# is named, and prints them per regular file (every call of the run,
# start-up and directories included, divided by the regular files met):
#   - the walk alone (bench/ntfswalk: the NTFS genre's iterator with all 29
#     properties computed);
#   - the real program's database init and integrity check (korvane --init,
#     korvane --check with the policy $(IgnoreNone) -&access over the tree,
#     its site made by bench/korvane_site), database and report included.
# The last line is the check's: "syscalls per file N".
#
#   bench/walk_syscalls.sh [BUILD_DIR [TREE]]     (default: build /usr/include)
set -euo pipefail
default_tree=/usr/include
. "$(dirname "$0")/walkenv.sh"
command -v strace >/dev/null || { echo "walk_syscalls: strace is not installed (scripts/install-deps)" >&2; exit 2; }
korvane=$(realpath "$build/korvane/korvane" 2>/dev/null || true)
site=$(realpath "$build/bench/korvane_site" 2>/dev/null || true)
if [ ! -x "$korvane" ] || [ ! -x "$site" ]; then
  echo "walk_syscalls: $build/korvane/korvane or $build/bench/korvane_site is missing; build first" >&2
  exit 2
fi
tree=$(realpath "$tree")

# The busiest calls of one count, its total and the calls per regular file.
summary() { # LABEL COUNTS FILES
  echo "== $1"
  grep -v -e '^%' -e '^-' -e 'total$' "$2" | sort -k4 -n -r | head -12
  calls=$(awk '$NF == "total" { print $4 }' "$2")
  echo "$1 system calls $calls"
  awk -v l="$1" -v c="$calls" -v f="$3" 'BEGIN { printf "%s syscalls per file %.1f\n", l, (f > 0 ? c / f : 0) }'
}

strace -f -c -o "$tmp/walk.counts" "$walk" "$tree" >"$tmp/walk"
cat "$tmp/walk"
files=$(awk '/^regular files/ { print $3 }' "$tmp/walk")
summary walk "$tmp/walk.counts" "$files"

mkdir -p "$tmp/kv" "$tmp/kvtmp"
passphrase="bench local words"
printf '@@section NTFS\nC:%s -> $(IgnoreNone) -&access;\n' "$tree" >"$tmp/policy.txt"
"$site" "$tmp/kv" "$tmp/policy.txt" "$passphrase" >/dev/null
export KORVANE_REGISTRY=$tmp/kv/registry KORVANE_LOGSOCKET=$tmp/kv/log.socket KORVANE_WININI=$tmp/kv/win.ini
export KORVANE_SENDMAIL=/bin/false TMPDIR=$tmp/kvtmp
strace -f -c -o "$tmp/init.counts" "$korvane" --init -c "$tmp/kv/kv.cfg" -P "$passphrase" >/dev/null 2>"$tmp/init.err" \
  || { cat "$tmp/init.err" >&2; exit 1; }
summary init "$tmp/init.counts" "$files"
rc=0
strace -f -c -o "$tmp/check.counts" "$korvane" --check -c "$tmp/kv/kv.cfg" >/dev/null 2>"$tmp/check.err" || rc=$?
# Exit 0: nothing changed; a report with changes (bits 1-4) counts too.
if [ "$rc" -ge 8 ]; then cat "$tmp/check.err" >&2; exit 1; fi
summary check "$tmp/check.counts" "$files"
awk -v c="$calls" -v f="$files" 'BEGIN { printf "syscalls per file %.1f\n", (f > 0 ? c / f : 0) }'
