#!/usr/bin/env bash
# zreplace-cli -r against a reference written apart from the tool (see
# tree_random.py): random trees, then a copy of /usr/include where present.
# ZR_CLI names another build of the tool.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
status=0
python3 "$root/tests/extra/tree_random.py" "$cli" --trees 40 --seed 26 || status=1
if [ -d /usr/include ]; then
  python3 "$root/tests/extra/tree_random.py" "$cli" --copy-of /usr/include || status=1
else
  echo "tree: no /usr/include; the copy of a real tree is skipped"
fi
exit $status
