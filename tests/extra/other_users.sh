#!/usr/bin/env bash
# zreplace-cli over folders another account controls, with real accounts
# (see other_users.py): links planted before a run and swapped in during
# one, a folder swapped for a link, a group-only file, another program's
# save in the middle of a run, two runs at once, and a folder the runner
# cannot list. Needs root; makes and removes the accounts zrt-other and
# zrt-third. ZR_CLI names another build of the tool.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
exec python3 "$root/tests/extra/other_users.py" "$cli" "$@"
