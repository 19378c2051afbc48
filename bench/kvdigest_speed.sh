#!/usr/bin/env bash
# Times the real kvdigest program over a 1 GiB file in the page cache, side
# by side with the system's tools, and prints the ratios (kvdigest's time /
# the tool's time; below 1 is faster). The aim: kvdigest's four values
# (kvdigest -a: CRC-32, MD5, SHA-1 and HAVAL in one pass) in less time than
# rhash's three (rhash --crc32 --md5 --sha1).
#
# The commands take turns, five rounds, and each one's best wall time counts,
# so a burst of load on the machine falls on all of them alike. Before the
# timing the values are checked against md5sum's and sha1sum's.
#
#   bench/kvdigest_speed.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
kvdigest=$build/kvdigest/kvdigest
if [ ! -x "$kvdigest" ]; then
  echo "kvdigest_speed: $kvdigest is missing; build first (cmake --build $build)" >&2
  exit 2
fi
for tool in rhash md5sum sha1sum; do
  command -v "$tool" >/dev/null || { echo "kvdigest_speed: $tool is not installed" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvdigest_speed.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
file=$tmp/data
head -c 1G /dev/urandom >"$file"
cat "$file" >/dev/null

# The same file, the same values: kvdigest -t -h prints CRC MD5 SHA HAVAL.
read -r _ md5 sha1 _ < <("$kvdigest" -t -h "$file")
[ "$md5" = "$(md5sum "$file" | cut -d' ' -f1)" ] || { echo "kvdigest_speed: MD5 differs from md5sum's" >&2; exit 1; }
[ "$sha1" = "$(sha1sum "$file" | cut -d' ' -f1)" ] || { echo "kvdigest_speed: SHA-1 differs from sha1sum's" >&2; exit 1; }

names=("kvdigest -a" "rhash --crc32 --md5 --sha1" "md5sum" "sha1sum")
commands=("$kvdigest -a" "rhash --crc32 --md5 --sha1" "md5sum" "sha1sum")
best=()
for round in 1 2 3 4 5; do
  for i in "${!commands[@]}"; do
    start=$(date +%s.%N)
    ${commands[$i]} "$file" >/dev/null
    end=$(date +%s.%N)
    best[$i]=$(awk -v b="${best[$i]:-}" -v t="$(awk "BEGIN { print $end - $start }")" \
      'BEGIN { print (b == "" || t < b) ? t : b }')
  done
done

printf '%-32s %9s %9s\n' "1 GiB file, page cache" "seconds" "MB/s"
for i in "${!names[@]}"; do
  printf '%-32s %9.3f %9d\n' "${names[$i]}" "${best[$i]}" "$(awk "BEGIN { print int(1073741824 / ${best[$i]} / 1e6) }")"
done
echo
for i in 1 2 3; do
  printf '%-52s %6.2f\n' "kvdigest -a time / ${names[$i]} time" "$(awk "BEGIN { print ${best[0]} / ${best[$i]} }")"
done
verdict=$(awk "BEGIN { print (${best[0]} < ${best[1]}) ? \"met\" : \"MISSED\" }")
echo "aim: four values in less time than rhash's three: $verdict"
