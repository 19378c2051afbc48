#!/usr/bin/env bash
# Times whole walks (bench/ntfswalk: the NTFS genre's iterator with all 29
# properties computed) over a tree, /usr/share unless another is named, with
# the cache warm, and prints the best of three rounds in objects per second.
# Where AIDE is installed, its single-thread init over the same tree (every
# attribute it has, no database kept) is timed the same way beside it.
#
#   bench/walk_speed.sh [BUILD_DIR [TREE]]     (default: build /usr/share)
set -euo pipefail
default_tree=/usr/share
. "$(dirname "$0")/walkenv.sh"
best=
for round in 1 2 3; do
  "$walk" "$tree" >"$tmp/walk"
  rate=$(awk '/^objects per second/ { print $4 }' "$tmp/walk")
  if [ -z "$best" ] || [ "$rate" -gt "$best" ]; then best=$rate; fi
done
objects=$(awk '/^objects [0-9]/ { print $2 }' "$tmp/walk")
echo "objects $objects"
echo "objects per second $best"

if command -v aide >/dev/null; then
  cat >"$tmp/aide.conf" <<CONF
database_out=file:$tmp/aide.db
report_url=stdout
num_workers=1
$tree R+sha1+md5+crc32+haval+xattrs+acl
CONF
  aidebest=
  for round in 1 2 3; do
    start=$(date +%s.%N)
    aide --config="$tmp/aide.conf" --init >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    rm -f "$tmp/aide.db"
    t=$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')
    if [ -z "$aidebest" ] || awk -v a="$t" -v b="$aidebest" 'BEGIN { exit !(a < b) }'; then aidebest=$t; fi
  done
  awk -v n="$objects" -v t="$aidebest" 'BEGIN { printf "aide init objects per second %.0f\n", n / t }'
fi
