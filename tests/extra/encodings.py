#!/usr/bin/env python3
"""Each file replaced in its own encoding, judged by Python's codecs.

Usage: encodings.py [--wine] CLI [ROUNDS]

A table of small fixtures (a Windows-1252 file with every accented
Portuguese letter, UTF-16 LE and BE with marks, UTF-8 with a mark, a file
that is neither, binary files), then ROUNDS of random texts in each encoding:
every file must come out as decode -> replace -> encode gives it, the
replacement worked out by tests/support/casos_referencia.py on the decoded
text. With --wine, CLI is a Windows build run under Wine, whose ANSI code
page must be Windows-1252 (a Portuguese locale).
"""
import codecs
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from casos_referencia import breaks, fold, replace  # noqa: E402

# Windows maps the five bytes Windows-1252 leaves unassigned to the C1
# controls of the same value; Python's codec refuses them.
UNASSIGNED = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def c1(error):
    if isinstance(error, UnicodeDecodeError) and error.object[error.start] in UNASSIGNED:
        return chr(error.object[error.start]), error.start + 1
    if isinstance(error, UnicodeEncodeError) and ord(error.object[error.start]) in UNASSIGNED:
        return bytes([ord(error.object[error.start])]), error.start + 1
    raise error


codecs.register_error("c1", c1)

BOM8 = b"\xef\xbb\xbf"


class CannotHold(Exception):
    pass


class Broken(Exception):
    pass


def ref(text8, s, r, nocase):
    return breaks(replace(breaks(text8), s, r, True, nocase))


def utf16(data, codec, mark, s, r, nocase):
    if any(data[i:i + 2] == b"\0\0" for i in range(0, min(len(data), 8192) - 1, 2)):
        return None
    try:
        text = data[len(mark):].decode(codec)
    except UnicodeDecodeError:
        raise Broken(codec)
    try:
        s8, r8 = s.encode(), r.encode()
    except UnicodeEncodeError:
        raise CannotHold(codec)
    return mark + ref(text.encode(), s8, r8, nocase).decode().encode(codec)


def legacy(data, s, r, nocase):
    try:
        s.encode("cp1252", "c1"), r.encode("cp1252", "c1")
    except UnicodeEncodeError:
        raise CannotHold("cp1252")
    text8 = data.decode("cp1252", "c1").encode()
    return ref(text8, s.encode(), r.encode(), nocase).decode().encode("cp1252", "c1")


def expected(data, s, r, nocase, encoding="auto"):
    """The file's new bytes; None when it stays as it is (binary)."""
    if encoding == "bytes":
        if b"\0" in data[:8192] or data[:2] in (b"\xff\xfe", b"\xfe\xff"):
            return None
        return ref(data, s.encode(), r.encode(), nocase)
    if encoding in ("utf-16le", "utf-16be"):
        mark = {"utf-16le": b"\xff\xfe", "utf-16be": b"\xfe\xff"}[encoding]
        return utf16(data, encoding.replace("le", "-le").replace("be", "-be"), mark if data.startswith(mark) else b"",
                     s, r, nocase)
    if encoding == "auto" and data[:2] == b"\xff\xfe":
        return utf16(data, "utf-16-le", data[:2], s, r, nocase)
    if encoding == "auto" and data[:2] == b"\xfe\xff":
        return utf16(data, "utf-16-be", data[:2], s, r, nocase)
    if b"\0" in data[:8192]:
        return None
    if encoding == "cp1252":
        return legacy(data, s, r, nocase)
    if data.startswith(BOM8):
        return BOM8 + ref(data[3:], s.encode(), r.encode(), nocase)
    s8, r8 = s.encode(), r.encode()
    # An ASCII search and replacement read alike in UTF-8 and in the code
    # page, and the file is not examined, unless the code page's ß could
    # meet the search.
    shortcut = s8.isascii() and r8.isascii() and not (nocase and b"SS" in fold(s8)[0])
    if encoding == "utf-8" or shortcut:
        return ref(data, s8, r8, nocase)
    try:
        data.decode("utf-8")
        return ref(data, s8, r8, nocase)
    except UnicodeDecodeError:
        pass
    # UTF-8 with stray bytes is UTF-8 to a search or replacement beyond
    # ASCII: the stray bytes are copied as they are and never matched.
    if not (s8.isascii() and r8.isascii()) and mixed(data):
        return ref(data, s8, r8, nocase)
    return legacy(data, s, r, nocase)


def mixed(data):
    """Holds a UTF-8 character of several bytes (and, here, stray bytes)."""
    return any(ord(c) > 0x7F and not 0xDC80 <= ord(c) <= 0xDCFF for c in data.decode("utf-8", "surrogateescape"))


class Tool:
    def __init__(self, cli, wine):
        self.cli, self.wine = cli, wine

    def path(self, p):
        return "Z:" + p.replace("/", "\\") if self.wine else p

    def run(self, folder, s, r, nocase, extra=()):
        command = (["wine"] if self.wine else []) + [self.cli, "--no-backup", "--yes"] + list(extra)
        if not nocase:
            command.append("--case-sensitive")
        command += [self.path(folder), "*", s, r]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


failures = []


def check(tool, work, name, files, s, r, nocase, encoding="auto"):
    """Runs one folder of files through the tool and compares every file."""
    folder = os.path.join(work, name)
    os.mkdir(folder)
    for f, data in files.items():
        with open(os.path.join(folder, f), "wb") as out:
            out.write(data)
    want, error = {}, None
    for f, data in sorted(files.items()):
        try:
            new = expected(data, s, r, nocase, encoding)
            want[f] = data if new is None else new
        except (CannotHold, Broken) as e:
            error = e
    extra = [] if encoding == "auto" else ["--encoding=" + encoding]
    code, out, err = tool.run(folder, s, r, nocase, extra)
    if error is not None:
        # The file fails before anything is written; so do the others, or
        # they are rewritten as they should be, depending on the order.
        words = "pode ser gravado" if isinstance(error, CannotHold) else "válido"
        if code != 1 or words not in err:
            failures.append(f"{name}: expected an error ({error}), got {code}: {err.strip()}")
        for f, data in files.items():
            got = open(os.path.join(folder, f), "rb").read()
            if got != data and got != want.get(f):
                failures.append(f"{name}/{f}: changed although the run failed: {got!r}")
        if sorted(os.listdir(folder)) != sorted(files):
            failures.append(f"{name}: files left behind: {sorted(os.listdir(folder))}")
        return
    if code != 0:
        failures.append(f"{name}: exit {code}: {err.strip()}")
        return
    for f in files:
        got = open(os.path.join(folder, f), "rb").read()
        if got != want[f]:
            failures.append(f"{name}/{f}: search {s!r} replacement {r!r} ignore case {nocase}:\n"
                            f"  file     {files[f]!r}\n  got      {got!r}\n  expected {want[f]!r}")


ACENTOS = "áàâãéêíóôõúüç ÁÀÂÃÉÊÍÓÔÕÚÜÇ"


def fixtures(tool, work):
    cp = lambda t: t.encode("cp1252")
    le = lambda t: b"\xff\xfe" + t.encode("utf-16-le")
    be = lambda t: b"\xfe\xff" + t.encode("utf-16-be")
    cases = [
        # name, files, search, replacement, ignore case, --encoding
        ("cp1252-acentos", {"a.csv": cp(f"{ACENTOS}\r\nRua São Paulo;SP\nação;AÇÃO\n")}, "são paulo", "SP", True),
        ("cp1252-cada-letra", {"a.txt": cp(ACENTOS + "\r\n")}, "ÃÇ", "[-]", True),
        ("cp1252-caixa-conta", {"a.txt": cp("ação AÇÃO Ação\r\n")}, "ação", "x", False),
        ("cp1252-para-acento", {"a.ini": cp("uf=SP\r\ncidade=Sao\r\n")}, "SP", "São Paulo", True),
        ("cp1252-dobras", {"a.txt": cp("Š š Œ œ Ž ž Ÿ ÿ ß ƒ µ ÷ ×\r\n")}, "šœžÿ", "-", True),
        ("cp1252-dobras-2", {"a.txt": cp("ŠŒŽŸ straße STRASSE\r\n")}, "šœžÿ", "-", True),
        ("cp1252-ss", {"a.txt": cp("Straße STRASSE strasse\r\n")}, "strasse", "rua", True),
        ("cp1252-nao-cabe", {"a.txt": cp("Rua São Paulo\r\n")}, "São", "Łódź", True),
        ("cp1252-busca-nao-cabe", {"a.txt": cp("Rua São Paulo\r\n")}, "€ ☃", "x", True),
        ("utf16le", {"a.txt": le("São Paulo\r\nação AÇÃO\n😀 x\r")}, "são paulo", "SP", True),
        ("utf16be", {"a.txt": be("São Paulo\r\nação AÇÃO\n😀 x\r")}, "ação", "😀Łódź", True),
        ("utf16-so-marca", {"a.txt": le(""), "b.txt": be("")}, "a", "b", True),
        ("utf16-quebras", {"a.txt": le("a\rb\nc\r\nd"), "b.txt": be("x\n\ny")}, "b", "B\n", False),
        ("utf16-surrogato-sozinho", {"a.txt": b"\xff\xfe" + "ação".encode("utf-16-le") + b"\x00\xd8a\x00"}, "a", "b",
         True),
        ("utf16-tamanho-impar", {"a.txt": le("ação") + b"a"}, "a", "b", True),
        ("utf8-marca", {"a.txt": BOM8 + "ação\r\nfim".encode(), "b.txt": BOM8}, "\ufeffação", "x", True),
        ("utf8-marca-2", {"a.txt": BOM8 + "ação\r\nfim".encode()}, "AÇÃO", "\ufeff", True),
        ("utf8", {"a.txt": "Ação ação AÇÃO\n".encode()}, "ação", "x", True),
        ("misturado", {"a.txt": "ação ".encode() + b"caf\xe9\r\n"}, "é", "e", True),
        ("misturado-2", {"a.txt": "ação ".encode() + b"caf\xe9\r\n"}, "ação", "x", True),
        ("misturado-3", {"a.txt": "Olá, coração".encode() + b" caf\xe9\r\n"}, "coração", "amor", True),
        ("misturado-4", {"a.txt": b"caf\xe9 " + b"a" * 200000 + "Olá\n".encode()}, "caf", "bebé", True),
        ("misturado-ascii", {"a.txt": b"Stra\xdfe " + "ação\n".encode()}, "strasse", "rua", True),
        ("misturado-ascii-2", {"a.txt": b"caf\xe9 " + "ação\n".encode()}, "caf", "bar", True),
        ("binarios", {"a.txt": "ab".encode("utf-16-le"), "b.txt": b"\xff\xfe\0\0a\0\0\0",
                      "c.txt": b"\xfe\xff\0a\0\0"}, "a", "b", True),
        ("forcado-bytes", {"a.txt": le("a b"), "b.txt": "ação".encode()}, "ação", "x", True, "bytes"),
        ("forcado-cp1252", {"a.txt": "ação".encode(), "b.txt": cp("ação\n")}, "ação", "x", True, "cp1252"),
        ("forcado-utf16le", {"a.txt": "ação\n".encode("utf-16-le")}, "AÇÃO", "x", True, "utf-16le"),
        ("forcado-utf16be", {"a.txt": "ação\n".encode("utf-16-be")}, "AÇÃO", "x", True, "utf-16be"),
        ("forcado-utf8", {"a.txt": cp("ação\n")}, "ç", "c", True, "utf-8"),
    ]
    for case in cases:
        name, files, s, r, nocase = case[:5]
        check(tool, work, name, files, s, r, nocase, case[5] if len(case) > 5 else "auto")

    # --dry-run names each file's encoding.
    folder = os.path.join(work, "nomes")
    os.mkdir(folder)
    for f, data in {"1.txt": le("a"), "2.txt": be("a"), "3.txt": BOM8 + b"a", "4.txt": "ã".encode(),
                    "5.txt": cp("ã")}.items():
        open(os.path.join(folder, f), "wb").write(data)
    code, out, err = tool.run(folder, "a", "b", True, ["--dry-run"])
    for f, name in [("1.txt", "UTF-16 LE"), ("2.txt", "UTF-16 BE"), ("3.txt", "UTF-8 BOM"), ("4.txt", "UTF-8"),
                    ("5.txt", "Windows-1252")]:
        if not any(line.endswith(f"[{name}]") and f in line for line in out.replace("\r", "").splitlines()):
            failures.append(f"--dry-run does not name {f} {name}: {out!r} {err!r}")


ALFABETO = {
    "utf-8": "aAsSiIxy çÇãÃéÉßẞıſΣσςǅжЖ€😀\r\n",
    "utf-8-bom": "aAsSxy çÇãÃß€\r\n",
    "cp1252": "aAsSiIxy çÇãÃéÉßšŠœŒžŽÿŸƒµ€\r\n",
    "utf-16-le": "aAsSxy çÇãÃéÉßıΣσ€😀\r\n",
    "utf-16-be": "aAsSxy çÇãÃéÉßıΣσ€😀\r\n",
    "misto": "aAsSxy çÇãÃéÉß€\r\n",
}


def encode(text, kind):
    if kind == "utf-8":
        return text.encode()
    if kind == "utf-8-bom":
        return BOM8 + text.encode()
    if kind == "cp1252":
        return text.encode("cp1252")
    if kind == "misto":
        # An old editor's Windows-1252 after UTF-8 text.
        half = len(text) // 2
        return text[:half].encode() + text[half:].encode("cp1252")
    return {"utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}[kind] + text.encode(kind)


def rounds(tool, work, count, rng):
    for n in range(count):
        kind = list(ALFABETO)[n % len(ALFABETO)]
        letters = ALFABETO[kind]
        texts = ["".join(rng.choice(letters) for _ in range(rng.randrange(0, 60))) for _ in range(3)]
        # A search taken from the texts, its case changed at random, so that
        # it matches; or a few letters of the alphabet.
        source = rng.choice(texts) or "a"
        start = rng.randrange(len(source))
        s = source[start:start + rng.randrange(1, 5)]
        s = "".join(c.upper() if rng.random() < 0.3 else c.lower() if rng.random() < 0.3 else c for c in s)
        if rng.random() < 0.3:
            s = "".join(rng.choice(letters) for _ in range(rng.randrange(1, 4)))
        s = s.replace("\r", "").replace("\n", "") or "a"
        if rng.random() < 0.2:
            s = s.encode("ascii", "ignore").decode() or "as"
        r = "".join(rng.choice(letters + "Ł☃") for _ in range(rng.randrange(0, 4)))
        if kind in ("cp1252", "misto") and rng.random() < 0.7:
            r = r.replace("Ł", "").replace("☃", "")
        try:
            files = {f"{i}.txt": encode(t, kind) for i, t in enumerate(texts)}
        except UnicodeEncodeError:
            continue
        check(tool, work, f"rodada-{n}-{kind}", files, s, r, rng.random() < 0.7)


def main():
    args = sys.argv[1:]
    wine = args[:1] == ["--wine"]
    if wine:
        args = args[1:]
    tool = Tool(args[0], wine)
    count = int(args[1]) if len(args) > 1 else 200
    seed = int(os.environ.get("SEED", random.randrange(1 << 30)))
    work = tempfile.mkdtemp(prefix="zr-enc-")
    try:
        fixtures(tool, work)
        rounds(tool, work, count, random.Random(seed))
    finally:
        shutil.rmtree(work)
    for f in failures[:20]:
        print(f, file=sys.stderr)
    where = "under Wine" if wine else "natively"
    if failures:
        print(f"encodings: {len(failures)} failure(s) {where} (SEED={seed})", file=sys.stderr)
        sys.exit(1)
    print(f"encodings: fixtures and {count} random rounds judged by Python's codecs, {where}")


if __name__ == "__main__":
    main()
