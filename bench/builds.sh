#!/usr/bin/env bash
# Builds of zreplace-cli side by side, one hyperfine run per corpus:
# corpus C (20,000 files of 4 KiB in one folder) and a copy of a real tree
# (/usr/include), each with and without backups, a fresh copy and `sync`
# before every run. Prints each corpus's table of means.
#   bench/builds.sh BASELINE_CLI... 
# ZR_CLI names the build measured (default: the native preset's), RUNS the
# runs per build (6), ZR_TREE the tree copied (/usr/include), ONLY a
# regular expression of the corpora to run (C-no-backup, C-backup,
# tree-no-backup, tree-backup).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
[ $# -gt 0 ] || { echo "usage: bench/builds.sh BASELINE_CLI..." >&2; exit 2; }
runs=${RUNS:-6}
source=${ZR_TREE:-/usr/include}
only=${ONLY:-.*}
work="${TMPDIR:-/tmp}/zr-bench"
master="$work/master-256-20000"
[ -d "$master/C" ] || python3 "$root/bench/corpus.py" "$master" --mib 256 --files 20000
mkdir -p "$work/copy"
copy="$work/copy/C"
tree="$work/copy/tree"

baselines=("$@")
one() {  # name, prepare, arguments after the program
  local name=$1 prepare=$2 args=$3
  [[ "$name" =~ ^($only)$ ]] || return 0
  local commands=(-n "this build" "'$cli' $args")
  for other in "${baselines[@]}"; do commands+=(-n "$other" "'$other' $args"); done
  echo "### $name"
  hyperfine -N --style basic --warmup 1 --runs "$runs" --prepare "$prepare" --export-markdown "$work/$name.md" \
    "${commands[@]}" >/dev/null
  cat "$work/$name.md"
}

c_prepare="bash -c \"rm -rf '$copy' && cp -a '$master/C' '$copy' && sync\""
# Links that lead out of the copy go, as in bench/tree.sh.
t_prepare="bash -c \"rm -rf '$tree' && cp -a '$source' '$tree' && find '$tree' -type l -lname '/*' -delete && sync\""
one C-no-backup "$c_prepare" "--case-sensitive --no-backup '$copy' '*.txt' alpha omega"
one C-backup "$c_prepare" "--yes --case-sensitive '$copy' '*.txt' alpha omega"
one tree-no-backup "$t_prepare" "-r --no-backup '$tree' '*.h' int long"
one tree-backup "$t_prepare" "-r '$tree' '*.h' int long"
