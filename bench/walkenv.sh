# Sourced by the walk scripts: the build directory and the tree from the
# arguments ($1, $2; the tree defaults to $default_tree), the walk program,
# and a temporary directory removed on exit. Sets build, tree, walk, tmp.
cd "$(dirname "$0")/.."
build=${1:-build}
tree=${2:-$default_tree}
walk=$build/bench/ntfswalk
if [ ! -x "$walk" ]; then
  echo "$(basename "$0"): $walk is missing; build first (cmake --build $build)" >&2
  exit 2
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/walkbench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$walk" "$tree" >/dev/null # a warm cache
