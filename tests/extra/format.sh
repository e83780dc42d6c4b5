#!/usr/bin/env bash
# Every tracked C++ source keeps the layout .clang-format gives it (generated
# tables excepted): a reformatting diff never hides inside a real change.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "format: every C++ source as .clang-format lays it out"
