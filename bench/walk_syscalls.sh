#!/usr/bin/env bash
# Counts the system calls of a whole walk (bench/ntfswalk: the NTFS genre's
# iterator with all 29 properties computed) over a tree, /usr/include unless
# another is named, with strace -c, and prints them per regular file: every
# call of the run, start-up and directories included, divided by the number
# of regular files the walk met.
#
#   bench/walk_syscalls.sh [BUILD_DIR [TREE]]     (default: build /usr/include)
set -euo pipefail
default_tree=/usr/include
. "$(dirname "$0")/walkenv.sh"
command -v strace >/dev/null || { echo "walk_syscalls: strace is not installed (scripts/install-deps)" >&2; exit 2; }
strace -f -c -o "$tmp/counts" "$walk" "$tree" >"$tmp/walk"
cat "$tmp/walk"
# The busiest calls, then the total line of strace's table.
sed -n '1,2p' "$tmp/counts"
grep -v -e '^%' -e '^-' -e 'total$' "$tmp/counts" | sort -k4 -n -r | head -12
calls=$(awk '$NF == "total" { print $4 }' "$tmp/counts")
files=$(awk '/^regular files/ { print $3 }' "$tmp/walk")
echo "system calls $calls"
awk -v c="$calls" -v f="$files" 'BEGIN { printf "syscalls per file %.1f\n", (f > 0 ? c / f : 0) }'
