#!/usr/bin/env bash
# Kills `zreplace-cli -r` with SIGKILL at a random moment over a copy of a
# real tree (the system's /usr/include by default), then runs it again to
# its end, and counts the names of temporary form left in the tree after
# the kill and after the next run (which must leave none): old files kept
# for reuse and temporaries must all be in the journal the next run reads.
#   bench/kill_tree.sh [KILLS] [SOURCE] [extra zreplace-cli options...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
kills=${1:-5}
source=${2:-/usr/include}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
work=$(mktemp -d "${TMPDIR:-/var/tmp}/zr-kill-tree.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
bad=0
for ((kill = 1; kill <= kills; ++kill)); do
  # Links out of the copy go: the tool would rewrite what they lead to.
  rm -rf "$tree" && cp -a "$source" "$tree" && find "$tree" -type l -lname '/*' -delete
  "$cli" -r --no-backup "$@" "$tree" '*.h' int long >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v s=$RANDOM 'BEGIN { srand(s); printf "%.2f", 0.2 + rand() * 2.5 }')"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  after_kill=$(find "$tree" -name '.zr-*' | wc -l)
  "$cli" -r --no-backup "$@" "$tree" '*.h' long long >/dev/null 2>&1 || true
  after_next=$(find "$tree" -name '.zr-*' | wc -l)
  echo "kill $kill: $after_kill left by the kill, $after_next after the next run"
  [ "$after_next" -eq 0 ] || bad=1
done
exit $bad
