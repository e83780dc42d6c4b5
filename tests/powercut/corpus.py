"""The files a power-cut run starts from, and what each may hold afterwards.

Text files for the replace variants: 4-16 KiB each, LF, CR LF or mixed line
breaks (a few lone CRs), some without a final break, every one holding the
search word and a first line naming the file, so that bytes found under the
wrong name can be told apart.

Settings files for the settings variant: a [Geral] section with the four
remembered inputs among lines the save must keep (a comment, an unknown
entry, a second section of a few to a few hundred entries).

The new bytes are worked out here from the rules of the rewrite, never by
the project's code:
- zreplace-cli: every CR LF, lone CR and lone LF becomes CR LF and a
  non-empty text without a final break gets one; then the search text is
  replaced, letter case counting; then the line breaks are normalised again.
- sed -i s/alpha/omega/g: the search text replaced, every other byte kept.
"""
import random
import re

SEARCH = b"alpha"
REPLACEMENT = b"omega"

# The values the guest's settings save writes (guest_init.sh passes the
# same ones to the save).
NEW_SETTINGS = {
    "Dir": "/srv/textos/relatórios novos",
    "Filtro": "*.md",
    "Backup": "0",
    "CaseSensitive": "1",
}
SETTINGS_KEYS = tuple(NEW_SETTINGS)

WORDS = [b"alpha", b"Alpha", b"ALPHA", b"alphabet", b"beta", b"gamma", b"delta", b"omega",
         b"relat\xc3\xb3rio", b"a\xc3\xa7\xc3\xa3o", b"lorem", b"ipsum", b"x", b"42", b"-", b"\t"]


def normalise_breaks(data):
    data = re.sub(rb"\r\n|\r|\n", b"\r\n", data)
    if data and not data.endswith(b"\r\n"):
        data += b"\r\n"
    return data


def zreplace_new_bytes(old):
    return normalise_breaks(normalise_breaks(old).replace(SEARCH, REPLACEMENT))


def sed_new_bytes(old):
    return old.replace(SEARCH, REPLACEMENT)


def text_file(rng, index):
    size = rng.randint(4096, 16384)
    style = rng.choice(["lf", "crlf", "mixed"])
    out = bytearray(b"file %04d: alpha\n" % index)
    while len(out) < size:
        line = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(0, 14)))
        if style == "lf":
            brk = b"\n"
        elif style == "crlf":
            brk = b"\r\n"
        else:
            brk = rng.choice([b"\n", b"\r\n", b"\r\n", b"\n", b"\r"])
        out += line + brk
    out = out[:size]
    if rng.random() < 0.2:
        out = out.rstrip(b"\r\n") + b" alpha"
    return bytes(out)


def text_corpus(seed, count):
    """{name: old bytes} for `count` text files."""
    rng = random.Random(f"text-{seed}")
    return {f"f{i:04d}.txt": text_file(rng, i) for i in range(count)}


def settings_file(rng, index):
    """The bytes of an old settings file and its four values (None when the
    key is absent)."""
    values = {
        "Dir": f"/home/ana/projetos/{rng.choice(['notas', 'código', 'site'])}-{index}",
        "Filtro": rng.choice(["*.txt", "*.*", "relat?rio*.csv", "*.pas"]),
        "Backup": "1",
        "CaseSensitive": rng.choice(["0", None]),
    }
    brk = rng.choice(["\n", "\r\n"])
    lines = [f"; ZReplace {index}", "[Geral]"]
    for key in SETTINGS_KEYS:
        if values[key] is not None:
            lines.append(f"{key}={values[key]}")
        if key == "Filtro":
            lines.append(f"Janela={rng.randint(0, 999)},{rng.randint(0, 999)}")
    lines += ["", "[Recentes]"]
    lines += [f"{i}=/home/ana/recente/{index}/{i:04d}" for i in range(rng.choice([1, 5, 40, 250]))]
    return (brk.join(lines) + brk).encode(), values


def settings_corpus(seed, count):
    """{name: (old bytes, old values)} for `count` settings files."""
    rng = random.Random(f"settings-{seed}")
    return {f"s{i:03d}.ini": settings_file(rng, i) for i in range(count)}


def parse_settings(data):
    """(values of the four keys in [Geral], every other line in order), or
    None when the bytes are not a settings file. Names match ignoring the
    case of a-z; a line is a header when it is [name] after trimming."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    if "\0" in text:
        return None
    values = {}
    others = []
    section = None
    for line in re.split(r"\r\n|\r|\n", text):
        stripped = line.strip(" \t")
        if not stripped:
            continue
        if stripped.startswith("[") and stripped.endswith("]"):
            section = stripped[1:-1].strip(" \t")
            others.append(f"[{section.lower()}]")
            continue
        if "=" in stripped and not stripped.startswith(";"):
            name, value = (part.strip(" \t") for part in stripped.split("=", 1))
            key = next((k for k in SETTINGS_KEYS if k.lower() == name.lower()), None)
            if section is not None and section.lower() == "geral" and key is not None:
                values.setdefault(key, value)
                continue
            others.append(f"{name}={value}")
            continue
        others.append(stripped)
    if section is None:
        return None
    return values, others
