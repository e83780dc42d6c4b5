#!/usr/bin/env bash
# Times zreplace-cli side by side with sd, sed and perl on the same corpora,
# restoring each copy before every run, and prints each tool's median and its
# ratio to zreplace-cli.
#   bench/compare.sh [--quick] [--runs N] [--cli PATH] [--work DIR] [--only REGEX]
# --quick uses 32 MiB files and 2,000 small files instead of 256 MiB / 20,000.
# --only runs the comparisons whose name (A, A-nocase, B, ..., C-backup)
# matches the regular expression.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli="$root/build/native/cli/zreplace-cli"
work="${TMPDIR:-/tmp}/zr-bench"
runs=5
mib=256
files=20000
only=".*"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) mib=32; files=2000 ;;
    --runs) runs=$2; shift ;;
    --cli) cli=$2; shift ;;
    --work) work=$2; shift ;;
    --only) only=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -x "$cli" ] || { echo "build the native preset first ($cli)" >&2; exit 1; }

master="$work/master-$mib-$files"
if [ ! -d "$master" ]; then
  rm -rf "$work"/master-*
  python3 "$root/bench/corpus.py" "$master" --mib "$mib" --files "$files"
fi
copy="$work/copy"
results="$work/results"
mkdir -p "$results"

# One comparison: name, what to restore (file or folder), then commands as
# label=command pairs; zreplace-cli first.
compare() {
  local name=$1 source=$2
  shift 2
  [[ "$name" =~ ^($only)$ ]] || return 0
  # sync: the previous run's copy is deleted and this one written just before
  # the command; without it their writeback and block trimming land inside
  # the measured time, differently for each tool.
  local prepare="rm -rf '$copy' && mkdir -p '$copy' && cp -r '$master/$source' '$copy/' && sync"
  local args=()
  for pair in "$@"; do args+=(--command-name "${pair%%=*}" "${pair#*=}"); done
  hyperfine --style basic --runs "$runs" --warmup 1 --prepare "$prepare" \
    --export-json "$results/$name.json" "${args[@]}" >/dev/null
  python3 - "$results/$name.json" "$name" <<'PY'
import json, statistics, sys
data = json.load(open(sys.argv[1]))["results"]
base = statistics.median(data[0]["times"])
for r in data:
    m = statistics.median(r["times"])
    print(f"| {sys.argv[2]} | {r['command']} | {m:.3f} s | {m / base:.2f} |" if r is data[0] else
          f"| {sys.argv[2]} | {r['command']} | {m:.3f} s | zreplace-cli = {base / m:.2f} × this |")
PY
}

zr="'$cli' --yes --no-backup"
echo "| corpus | tool | median | ratio |"
echo "|---|---|---|---|"
# Each peer as users run it, and followed by sync: zreplace-cli's data is
# on the disk when it ends, theirs may still be in memory. dd writing the
# same bytes with an fsync is the floor of a durable rewrite of A: to a new
# file it frees nothing; over the file itself it frees the old blocks first,
# as any rewrite must.
compare A A.txt \
  "zreplace-cli=$zr --case-sensitive '$copy' A.txt alpha omega" \
  "dd with fsync=dd if='$master/A.txt' of='$copy/A.dd' bs=1M conv=fsync status=none" \
  "dd with fsync, over the file=dd if='$master/A.txt' of='$copy/A.txt' bs=1M conv=fsync status=none" \
  "sd -s=sd -s alpha omega '$copy/A.txt'" \
  "sd -s + sync=sd -s alpha omega '$copy/A.txt' && sync" \
  "sed -i=sed -i 's/alpha/omega/g' '$copy/A.txt'" \
  "sed -i + sync=sed -i 's/alpha/omega/g' '$copy/A.txt' && sync" \
  "perl -pi=perl -pi -e 's/alpha/omega/g' '$copy/A.txt'"
compare A-nocase A.txt \
  "zreplace-cli=$zr '$copy' A.txt alpha omega" \
  "sd -s -f i=sd -s -f i alpha omega '$copy/A.txt'" \
  "sed -i (I)=sed -i 's/alpha/omega/gI' '$copy/A.txt'" \
  "perl -pi (i)=perl -pi -e 's/alpha/omega/gi' '$copy/A.txt'"
# --regex with a literal start (searched in the bytes, the matcher run only
# around each candidate) beside the literal search and sed -E.
compare A-regex A.txt \
  "zreplace-cli -E=$zr -E --case-sensitive '$copy' A.txt 'alph(a)' 'omeg\$1'" \
  "zreplace-cli, literal=$zr --case-sensitive '$copy' A.txt alpha omega" \
  "sed -E -i=sed -E -i 's/alph(a)/omeg\\1/g' '$copy/A.txt'"
compare B B.txt \
  "zreplace-cli=$zr --case-sensitive '$copy' B.txt a bb" \
  "sd -s=sd -s a bb '$copy/B.txt'" \
  "sed -i=sed -i 's/a/bb/g' '$copy/B.txt'" \
  "perl -pi=perl -pi -e 's/a/bb/g' '$copy/B.txt'"
compare B-nocase B.txt \
  "zreplace-cli=$zr '$copy' B.txt a bb" \
  "sd -s -f i=sd -s -f i a bb '$copy/B.txt'" \
  "sed -i (I)=sed -i 's/a/bb/gI' '$copy/B.txt'"
# The encodings: a search beyond ASCII in a Windows-1252 file (the whole file
# is checked for UTF-8 first, then replaced in the code page), and in a UTF-16
# file (checked for surrogates, decoded and encoded back). sed gets the
# Windows-1252 bytes (sd takes only UTF-8 arguments); for UTF-16 the peers
# need iconv on each side.
w_sed=$(printf 's/a\\x%x\\x%xo/acao/g' 0xe7 0xe3)
compare W W.txt \
  "zreplace-cli=$zr --case-sensitive '$copy' W.txt ação acao" \
  "sed -i=LC_ALL=C sed -i '$w_sed' '$copy/W.txt'"
# The same text in UTF-8: the file is checked whole before it is rewritten;
# --encoding=utf-8 skips the check, so the difference is its cost.
compare W8 W8.txt \
  "zreplace-cli=$zr --case-sensitive '$copy' W8.txt ação acao" \
  "zreplace-cli, forced UTF-8=$zr --case-sensitive --encoding=utf-8 '$copy' W8.txt ação acao" \
  "sed -i=sed -i 's/ação/acao/g' '$copy/W8.txt'"
compare U U.txt \
  "zreplace-cli=$zr --case-sensitive '$copy' U.txt ação acao" \
  "iconv+sed=iconv -f UTF-16 -t UTF-8 '$copy/U.txt' | sed 's/ação/acao/g' | iconv -f UTF-8 -t UTF-16LE >'$copy/U.new' && mv '$copy/U.new' '$copy/U.txt'"
compare C C \
  "zreplace-cli=$zr --case-sensitive '$copy/C' '*.txt' alpha omega" \
  "sed -i=find '$copy/C' -name '*.txt' -print0 | xargs -0 sed -i 's/alpha/omega/g'" \
  "sed -i + sync=find '$copy/C' -name '*.txt' -print0 | xargs -0 sed -i 's/alpha/omega/g' && sync" \
  "sd -s=find '$copy/C' -name '*.txt' -print0 | xargs -0 sd -s alpha omega" \
  "sd -s + sync=find '$copy/C' -name '*.txt' -print0 | xargs -0 sd -s alpha omega && sync"
compare C-regex C \
  "zreplace-cli -E=$zr -E --case-sensitive '$copy/C' '*.txt' 'alph(a)' 'omeg\$1'" \
  "sed -E -i=find '$copy/C' -name '*.txt' -print0 | xargs -0 sed -E -i 's/alph(a)/omeg\\1/g'"
compare C-nocase C \
  "zreplace-cli=$zr '$copy/C' '*.txt' alpha omega" \
  "sed -i (I)=find '$copy/C' -name '*.txt' -print0 | xargs -0 sed -i 's/alpha/omega/gI'"
compare C-backup C \
  "zreplace-cli=$cli --yes --case-sensitive '$copy/C' '*.txt' alpha omega" \
  "sed -i.bak=find '$copy/C' -name '*.txt' -print0 | xargs -0 sed -i.bak 's/alpha/omega/g'" \
  "sed -i.bak + sync=find '$copy/C' -name '*.txt' -print0 | xargs -0 sed -i.bak 's/alpha/omega/g' && sync"
