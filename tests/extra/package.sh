#!/usr/bin/env bash
# The downloads scripts/package makes: the Debian package installs with dpkg
# into a scratch root, its dependencies are met by this system, and the
# installed zreplace-cli runs a replace; the Windows zip holds the two
# programs and the read-me, and its zreplace-cli.exe runs under Wine.
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/env.sh"
cd "$root"
scripts/package >/dev/null
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="build/packages/zreplace-cli_${version}_$(dpkg --print-architecture).deb"
zip="build/packages/ZReplace-${version}-win64.zip"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

# --- Debian package
[ -f "$deb" ] || fail "$deb was not made"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zreplace-cli ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), not $version"
[ "$(field Maintainer)" = "Zentavolo <contato@zentavolo.com.br>" ] || fail "maintainer $(field Maintainer)"
# Every library the executable loads comes from a package it depends on, and
# this system has each at the version asked for.
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/zreplace-cli >"$work/zreplace-cli"
chmod +x "$work/zreplace-cli"
for library in $(ldd "$work/zreplace-cli" | awk '$3 ~ /^\// {print $3}'); do
  owner=$( (dpkg -S "$library" 2>/dev/null || dpkg -S "$(readlink -f "$library")") | head -n 1 | cut -d: -f1)
  grep -qxF "$owner" <<<"$names" || fail "$library ($owner) is loaded but not a dependency: $depends"
done
while read -r name op wanted; do
  have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "dependency $name is not installed here"
  [ -z "$op" ] || dpkg --compare-versions "$have" "${op#(}" "${wanted%)}" || fail "$name $have does not meet $op $wanted"
done < <(tr ',' '\n' <<<"$depends" | sed 's/^ *//')

scratch="$work/root"
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
touch "$scratch/var/lib/dpkg/status"
# The scratch root has no libc6 of its own to satisfy the dependencies, which
# were checked against this system above.
dpkg --root="$scratch" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
[ "$(dpkg --root="$scratch" -s zreplace-cli | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  fail "dpkg does not list zreplace-cli as installed"
cli="$scratch/usr/bin/zreplace-cli"
"$cli" --help | grep -q "^Uso: zreplace-cli" || fail "the installed zreplace-cli --help does not print its usage"
[ "$("$cli" --help | tail -c 1 | od -An -c | tr -d ' ')" = '\n' ] || fail "--help does not end with a line break"
manual="$scratch/usr/share/man/man1/zreplace-cli.1.gz"
[ -f "$manual" ] || fail "the package has no manual page"
page=$(zcat "$manual" | sed 's/\\-/-/g')
for option in $("$cli" --help | grep -oE '^  --[a-z-]*' | sed 's/^ *//'); do
  grep -qF -- "$option" <<<"$page" || fail "the manual page does not tell $option"
done
if command -v man >/dev/null; then
  zcat "$manual" | MANWIDTH=80 man -l - >/dev/null 2>&1 || fail "man cannot show the manual page"
fi
mkdir "$work/notas"
printf 'um rascunho\nRascunho\n' >"$work/notas/a.txt"
"$cli" --no-backup "$work/notas" '*.txt' rascunho final </dev/null
[ "$(cat "$work/notas/a.txt")" = "$(printf 'um final\r\nfinal\r')" ] || fail "the installed zreplace-cli did not replace"
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes) installs with dpkg and runs; depends on $depends"

# --- Windows zip
[ -f "$zip" ] || fail "$zip was not made"
python3 - "$zip" "$work/zip" "$version" <<'PY'
import sys, zipfile
path, out, version = sys.argv[1:]
top = f"ZReplace-{version}-win64/"
with zipfile.ZipFile(path) as z:
    names = sorted(z.namelist())
    expected = sorted(top + n for n in ("LEIA-ME.txt", "ZReplace.exe", "zreplace-cli.exe"))
    if names != expected:
        sys.exit(f"package: the zip holds {names}, not {expected}")
    leia = z.read(top + "LEIA-ME.txt")
    if not leia.startswith(b"\xef\xbb\xbfZentavolo Replace " + version.encode()):
        sys.exit("package: LEIA-ME.txt does not open with a UTF-8 byte-order mark and the version")
    if leia.replace(b"\r\n", b"").count(b"\n") or leia.replace(b"\r\n", b"").count(b"\r"):
        sys.exit("package: LEIA-ME.txt has line breaks other than CR LF")
    leia.decode("utf-8")
    for exe in ("ZReplace.exe", "zreplace-cli.exe"):
        if not z.read(top + exe).startswith(b"MZ"):
            sys.exit(f"package: {exe} is not a Windows program")
    # The window program's version resource holds the file version as UTF-16 text.
    if version.encode("utf-16-le") not in z.read(top + "ZReplace.exe"):
        sys.exit(f"package: ZReplace.exe does not carry the version {version}")
    z.extractall(out)
PY
if [ -z "${ZR_WINE_STARTED:-}" ]; then
  start_wine
  trap 'stop_wine; rm -rf "$work"' EXIT
fi
wine "$work/zip/ZReplace-$version-win64/zreplace-cli.exe" --help </dev/null 2>/dev/null | tr -d '\r' |
  grep -q "^Uso: zreplace-cli" || fail "zreplace-cli.exe from the zip does not print its usage under Wine"
echo "package: $(basename "$zip") ($(stat -c %s "$zip") bytes) holds ZReplace.exe, zreplace-cli.exe and LEIA-ME.txt; zreplace-cli.exe runs"
