#!/usr/bin/env bash
# Times the content digests over a 256 MiB file against the system's tools
# and prints the ratios (our time / their time; below 1 is faster):
#   MD5 against md5sum (aim: at most 1.10),
#   SHA-1 against sha1sum (aim: at most 1.00),
#   CRC-32 alone (aim: above 2 GB/s),
#   all four in one pass against rhash --crc32 --md5 --sha1 (aim: at most 1.50).
# Each time is the best of three runs with the file in the page cache; the
# digests are checked against the tools' values too.
#
#   bench/digest_speed.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
driver=$build/bench/digest_file
if [ ! -x "$driver" ]; then
  echo "digest_speed: $driver is missing; build first (cmake --build $build)" >&2
  exit 2
fi
for tool in md5sum sha1sum rhash; do
  command -v "$tool" >/dev/null || { echo "digest_speed: $tool is not installed" >&2; exit 2; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
file=$tmp/data
mib=256
head -c $((mib << 20)) /dev/urandom >"$file"
cat "$file" >/dev/null

calc() { awk "BEGIN { print $1 }"; }

# best_time CMD...: the lowest wall time of three runs, in seconds.
best_time() {
  local best="" start end
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best=$(calc "(\"$best\" == \"\" || $end - $start < ${best:-0}) ? $end - $start : ${best:-0}")
  done
  echo "$best"
}

check() { # check NAME OURS THEIRS
  if [ "$2" != "$3" ]; then
    echo "digest_speed: $1 differs: ours $2, theirs $3" >&2
    exit 1
  fi
}
check md5 "$("$driver" md5 "$file" | cut -d' ' -f2)" "$(md5sum "$file" | cut -d' ' -f1)"
check sha1 "$("$driver" sha1 "$file" | cut -d' ' -f2)" "$(sha1sum "$file" | cut -d' ' -f1)"
check crc32 "$(printf '%d' 0x"$("$driver" crc32 "$file" | cut -d' ' -f2)")" "$(cksum "$file" | cut -d' ' -f1)"

t_md5=$(best_time "$driver" md5 "$file")
t_md5sum=$(best_time md5sum "$file")
t_sha1=$(best_time "$driver" sha1 "$file")
t_sha1sum=$(best_time sha1sum "$file")
t_crc=$(best_time "$driver" crc32 "$file")
t_cksum=$(best_time cksum "$file")
t_haval=$(best_time "$driver" haval "$file")
t_all=$(best_time "$driver" all "$file")
t_rhash=$(best_time rhash --crc32 --md5 --sha1 "$file")

mbs() { calc "int($mib * 1048576 / $1 / 1000000)"; }
ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
verdict() { [ "$(calc "($1) ? 1 : 0")" = 1 ] && echo met || echo MISSED; }

printf '%-34s %9s %9s\n' "digest ($mib MiB file)" "seconds" "MB/s"
row() { printf '%-34s %9.3f %9s\n' "$1" "$2" "$(mbs "$2")"; }
row "MD5 (ours)" "$t_md5"
row "md5sum" "$t_md5sum"
row "SHA-1 (ours)" "$t_sha1"
row "sha1sum" "$t_sha1sum"
row "CRC-32 (ours)" "$t_crc"
row "cksum" "$t_cksum"
row "HAVAL (ours)" "$t_haval"
row "all four, one pass (ours)" "$t_all"
row "rhash --crc32 --md5 --sha1" "$t_rhash"
echo
r_md5=$(ratio "$t_md5" "$t_md5sum")
r_sha1=$(ratio "$t_sha1" "$t_sha1sum")
r_all=$(ratio "$t_all" "$t_rhash")
crc_gbs=$(awk "BEGIN { printf \"%.2f\", $mib * 1048576 / $t_crc / 1e9 }")
printf '%-44s %6s  aim %-8s %s\n' "MD5 time / md5sum time" "$r_md5" "<= 1.10" "$(verdict "$r_md5 <= 1.10")"
printf '%-44s %6s  aim %-8s %s\n' "SHA-1 time / sha1sum time" "$r_sha1" "<= 1.00" "$(verdict "$r_sha1 <= 1.00")"
printf '%-44s %6s  aim %-8s %s\n' "CRC-32 GB/s" "$crc_gbs" "> 2" "$(verdict "$crc_gbs > 2")"
printf '%-44s %6s  aim %-8s %s\n' "all four time / rhash (three) time" "$r_all" "<= 1.50" "$(verdict "$r_all <= 1.50")"
