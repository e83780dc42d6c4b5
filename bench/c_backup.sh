#!/usr/bin/env bash
# Corpus C (20,000 files of 4 KiB in one folder) with backups: zreplace-cli
# beside `sed -i.bak` followed by `sync`, in two hyperfine rounds in
# opposite orders (on a small machine whichever runs first or last in a
# round is often the slower), a fresh copy and `sync` before every run.
# ZR_BASELINE adds another build between the two.
#   bench/c_backup.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
baseline=${ZR_BASELINE:-}
runs=${1:-6}
work="${TMPDIR:-/tmp}/zr-bench"
master="$work/master-256-20000"
[ -d "$master/C" ] || python3 "$root/bench/corpus.py" "$master" --mib 256 --files 20000
mkdir -p "$work/copy"
copy="$work/copy/C"
prepare="bash -c \"rm -rf '$copy' && cp -a '$master/C' '$copy' && sync\""
ours=(-n zreplace-cli "'$cli' --yes --case-sensitive '$copy' '*.txt' alpha omega")
theirs=(-n "sed -i.bak + sync" "sh -c \"find '$copy' -name '*.txt' -print0 | xargs -0 sed -i.bak s/alpha/omega/g && sync\"")
before=()
[ -z "$baseline" ] || before=(-n baseline "'$baseline' --yes --case-sensitive '$copy' '*.txt' alpha omega")
hyperfine -N --runs "$runs" --prepare "$prepare" "${ours[@]}" "${before[@]}" "${theirs[@]}"
hyperfine -N --runs "$runs" --prepare "$prepare" "${theirs[@]}" "${before[@]}" "${ours[@]}"
