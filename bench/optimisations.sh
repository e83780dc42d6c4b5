#!/usr/bin/env bash
# Whether an optimisation with a life of its own pays: the same build with
# it and without it (switched off by an environment variable the build
# reads for this measurement only), side by side, in ROUNDS hyperfine
# rounds of RUNS runs each, in alternating order, a fresh copy and `sync`
# before every run.
#   bench/optimisations.sh early  [ROUNDS] [RUNS]   corpus C with backups
#   bench/optimisations.sh spares [ROUNDS] [RUNS]   a copy of /usr/include, -r --no-backup
# Needs a build patched to read ZR_BENCH_NO_EARLY (skip starting the early
# flush) / ZR_BENCH_NO_SPARES (keep no old file at a commit); both
# optimisations were removed after this measurement, so it is kept for
# the next one of its kind.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
what=${1:?early or spares}
rounds=${2:-3}
runs=${3:-5}
work="${TMPDIR:-/tmp}/zr-bench"
mkdir -p "$work/copy"
case $what in
  early)
    master="$work/master-256-20000"
    [ -d "$master/C" ] || python3 "$root/bench/corpus.py" "$master" --mib 256 --files 20000
    copy="$work/copy/C"
    prepare="bash -c \"rm -rf '$copy' && cp -a '$master/C' '$copy' && sync\""
    args="--yes --case-sensitive '$copy' '*.txt' alpha omega"
    switch=ZR_BENCH_NO_EARLY
    ;;
  spares)
    copy="$work/copy/tree"
    prepare="bash -c \"rm -rf '$copy' && cp -a /usr/include '$copy' && find '$copy' -type l -lname '/*' -delete && sync\""
    args="-r --no-backup '$copy' '*.h' int long"
    switch=ZR_BENCH_NO_SPARES
    ;;
  *) echo "early or spares" >&2; exit 2 ;;
esac
with=(-n "with" "'$cli' $args")
without=(-n "without" "env $switch=1 '$cli' $args")
for ((round = 1; round <= rounds; ++round)); do
  if ((round % 2)); then order=("${with[@]}" "${without[@]}"); else order=("${without[@]}" "${with[@]}"); fi
  hyperfine -N --runs "$runs" --prepare "$prepare" --export-json "$work/$what-$round.json" "${order[@]}" >/dev/null
  python3 - "$work/$what-$round.json" "$round" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
w, wo = r["with"], r["without"]
saved = 1 - w["mean"] / wo["mean"]
print(f"round {sys.argv[2]}: with {w['mean']:.3f} s ± {w['stddev']:.3f}, without {wo['mean']:.3f} s ± {wo['stddev']:.3f}: saves {saved*100:.1f} %")
PY
done
