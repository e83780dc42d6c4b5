#!/usr/bin/env bash
# Each file replaced in its own encoding, judged by Python's codecs
# (encodings.py): the native zreplace-cli, then zreplace-cli.exe under Wine
# in a Brazilian Portuguese locale, whose ANSI code page is Windows-1252.
# ROUNDS sets the random rounds (natively; a quarter under Wine).
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/env.sh"
rounds=${ROUNDS:-200}
python3 "$root/tests/extra/encodings.py" "$root/build/native/cli/zreplace-cli" "$rounds"

exe="$root/build/windows/cli/zreplace-cli.exe"
[ -f "$exe" ] || { echo "encodings: $exe not built; Wine part skipped" >&2; exit 1; }
if [ -z "${ZR_WINE_STARTED:-}" ]; then
  start_wine
  trap stop_wine EXIT
fi
# Wine takes its locale, and with it the ANSI code page, from the Unix
# locale of each process, as the C library's setlocale accepts it: a locale
# that is not installed leaves Wine in the C locale (English, code page
# 437 for the console). The Brazilian one is compiled here, into the build
# folder, and found through LOCPATH.
locales="$root/build/locale"
[ -d "$locales/pt_BR.UTF-8" ] || { mkdir -p "$locales" && localedef -i pt_BR -f UTF-8 "$locales/pt_BR.UTF-8"; }
export LOCPATH=$locales LC_ALL=pt_BR.UTF-8
# Brazilian Windows: console code page 850, ANSI code page 1252 (which the
# fixtures check through --dry-run's "Windows-1252").
chcp=$(wine cmd /c chcp </dev/null 2>/dev/null | tr -d '\r')
grep -q 850 <<<"$chcp" || { echo "encodings: Wine is not in the Brazilian locale: $chcp" >&2; exit 1; }
python3 "$root/tests/extra/encodings.py" --wine "$exe" $((rounds / 4))
