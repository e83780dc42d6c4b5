#!/usr/bin/env bash
# zreplace-cli -r over a copy of a real tree (the system's /usr/include by
# default), beside `find ... -exec sed -i`, in one hyperfine run. Each run
# starts from a fresh copy. Usage: bench/tree.sh [SOURCE] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
source=${1:-/usr/include}
runs=${2:-5}
work=$(mktemp -d "${TMPDIR:-/var/tmp}/zr-bench-tree.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
# Links that lead out of the copy (Debian's alternatives: cblas.h) go: the
# tool follows links, and would rewrite the system's own file through them.
prepare="rm -rf '$tree' && cp -a '$source' '$tree' && find '$tree' -type l -lname '/*' -delete && sync"
hyperfine --runs "$runs" --prepare "$prepare" --export-markdown "$work/table.md" \
  -n "find -exec sed -i" "find '$tree' -name '*.h' -type f -exec sed -i s/int/long/g {} +" \
  -n "find -exec sed -i; sync" "find '$tree' -name '*.h' -type f -exec sed -i s/int/long/g {} + && sync" \
  -n "find -exec sed -i.bak; sync" "find '$tree' -name '*.h' -type f -exec sed -i.bak s/int/long/g {} + && sync" \
  -n "zreplace-cli -r --no-backup" "'$cli' -r --no-backup '$tree' '*.h' int long" \
  -n "zreplace-cli -r" "'$cli' -r '$tree' '*.h' int long" \
  -n "find -exec sed -E -i" "find '$tree' -name '*.h' -type f -exec sed -E -i 's/\\b(u?)int\\b/\\1long/g' {} +" \
  -n "zreplace-cli -r -E --no-backup" "'$cli' -r -E --case-sensitive --no-backup '$tree' '*.h' '\\b(u?)int\\b' '\$1long'"
cat "$work/table.md"
