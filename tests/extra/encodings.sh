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
export LOCPATH=$locales
# Brazilian Windows: locale pt-BR, whose ANSI code page is 1252 (the fixtures
# check it through --dry-run's "Windows-1252").
locale=$(LC_ALL=pt_BR.UTF-8 wine reg query 'HKCU\Control Panel\International' /v LocaleName </dev/null 2>/dev/null |
  tr -d '\r' | awk '$1 == "LocaleName" {print $3}')
[ "$locale" = pt-BR ] || { echo "encodings: Wine is not in the Brazilian locale (${locale:-none})" >&2; exit 1; }
LC_ALL=pt_BR.UTF-8 python3 "$root/tests/extra/encodings.py" --wine "$exe" $((rounds / 4))

# The system's code page, not a fixed one: under a Polish Windows (1250) the
# same file type is Windows-1250, with its own letters and their case.
[ -d "$locales/pl_PL.UTF-8" ] || localedef -i pl_PL -f UTF-8 "$locales/pl_PL.UTF-8"
LC_ALL=pl_PL.UTF-8 python3 - "$exe" <<'PY'
import os, subprocess, sys, tempfile
folder = tempfile.mkdtemp(prefix="zr-enc-pl-")
path = os.path.join(folder, "a.txt")
open(path, "wb").write("Łódź łódź ŁÓDŹ Straße\n".encode("cp1250"))
done = subprocess.run(["wine", sys.argv[1], "--verbose", "--no-backup", "Z:" + folder.replace("/", "\\"), "*",
                       "łódź", "Lodz"], stdin=subprocess.DEVNULL, capture_output=True)
got = open(path, "rb").read()
os.remove(path)
os.rmdir(folder)
want = "Lodz Lodz Lodz Straße\r\n".encode("cp1250")
if done.returncode != 0 or got != want or b"[Windows-1250]" not in done.stdout:
    sys.exit(f"encodings: under a Polish Wine: exit {done.returncode}, {got!r}, {done.stdout!r} {done.stderr!r}")
print("encodings: under a Polish Wine the system's code page is Windows-1250")
PY

# A double-byte system code page (Japanese, 932): a character of two bytes
# has no byte of its own, so searching for one fails the file untouched;
# a one-byte character is replaced; and a match never starts on the second
# byte of a character, whose byte may be ASCII (表 is 95 5C, ソ 83 5C, ア
# 83 41), so `\` -> `/` leaves them whole. Judged by Python's cp932 codec.
# A file is UTF-8 with stray bytes only when its UTF-8 characters outnumber
# its stray bytes: Shift JIS text holds UTF-8 pairs by chance.
[ -d "$locales/ja_JP.UTF-8" ] || localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8"
LC_ALL=ja_JP.UTF-8 python3 - "$exe" <<'PY'
import os, subprocess, sys, tempfile
folder = tempfile.mkdtemp(prefix="zr-enc-ja-")
path = os.path.join(folder, "a.txt")
def run(old, search, replacement, *options):
    open(path, "wb").write(old)
    done = subprocess.run(["wine", sys.argv[1], "--no-backup", *options, "Z:" + folder.replace("/", "\\"), "*",
                           search, replacement], stdin=subprocess.DEVNULL, capture_output=True)
    return done.returncode, open(path, "rb").read(), done.stderr.decode("utf-8", "replace")
def rewritten(text, search, replacement, nocase):
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()
    out = "".join(line + "\r\n" for line in lines)
    if nocase:  # ASCII search only: a case-free pattern over the decoded text
        import re
        out = re.sub(re.escape(search), lambda m: replacement, out, flags=re.IGNORECASE | re.ASCII)
    else:
        out = out.replace(search, replacement)
    return out.encode("cp932")
problems = []
old = "アイウ abc ｱ\r\n".encode("cp932")
code, got, err = run(old, "イ", "x")
if code != 1 or got != old or "(cp932)" not in err:
    problems.append(f"a two-byte search: exit {code}, {got!r}, {err!r}")
code, got, err = run(old, "ｱ", "y")
if code != 0 or got != "アイウ abc y\r\n".encode("cp932"):
    problems.append(f"a one-byte search: exit {code}, {got!r}, {err!r}")
paths = "C:\\表\\ソ\\能\\a.txt\nアaA ソース\\\\x\n" * 3
for search, replacement, options in [("\\", "/", ["--case-sensitive"]), ("\\", "/", []), ("\\\\", "-", []),
                                     ("a", "x", []), ("A", "b", ["--case-sensitive"])]:
    old = paths.encode("cp932")
    code, got, err = run(old, search, replacement, *options)
    want = rewritten(paths, search, replacement, not options)
    if code != 0 or got != want:
        problems.append(f"{search!r} -> {replacement!r} {options}: exit {code}, {got!r}, expected {want!r}, {err!r}")
# Shift JIS whose half-width katakana before a kanji read as UTF-8 pairs
# (ﾃｽ is C3 BD, ﾄ漢 C4 8A BF) stays the code page's; UTF-8 with a stray
# Shift JIS character is UTF-8.
sjis = "ﾃｽﾄ漢字ｱ ﾃﾞｰﾀ\r\n"
code, got, err = run(sjis.encode("cp932"), "ｱ", "ｲ", "--case-sensitive")
if code != 0 or got != sjis.replace("ｱ", "ｲ").encode("cp932"):
    problems.append(f"Shift JIS read as UTF-8: exit {code}, {got!r}, {err!r}")
mixed = "日本語のテキスト ".encode() + "ア".encode("cp932") + "\r\n".encode()
code, got, err = run(mixed, "テキスト", "text", "--case-sensitive")
if code != 0 or got != mixed.replace("テキスト".encode(), b"text"):
    problems.append(f"UTF-8 with a stray Shift JIS character: exit {code}, {got!r}, {err!r}")
os.remove(path)
os.rmdir(folder)
if problems:
    sys.exit("encodings: under a Japanese Wine: " + "; ".join(problems))
print("encodings: under a Japanese Wine (932) a two-byte character fails the file, a one-byte one is replaced,"
      " and no match starts on a character's second byte")
PY
