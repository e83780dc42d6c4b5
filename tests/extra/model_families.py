"""Situations users meet that the folder-and-links cases of model_check.py
leave out, each a family of seeds with its own check:

- text: searches beyond ASCII in every encoding the tool detects (UTF-8,
  UTF-8 and UTF-16 LE/BE with a mark, Windows-1252), the letters whose
  capital has another length (ß/SS, ı, ſ, ɐ …), letter case both ways, an
  empty replacement, a replacement holding the search, line breaks inside
  the search, `--encoding`; each file against the reference of
  encodings.py. Before the run, `--preview` and `--dry-run`: every line the
  preview shows removed is a line the run changed, every line it shows
  added is the run's, nothing else, and the counts are the reference's.
- regex: `-E` with random patterns of the syntax Python's re shares,
  replacements with $n, ${n}, ${name}, in UTF-8, Windows-1252 and UTF-16
  files, each against re.subn per line, the preview and dry run held to
  the run as for the text family.
- kill: a copy of /usr/include or a tree shaped like a copy of /usr/include (hundreds of folders,
  thousands of files), an unkilled run measured first, then SIGKILL,
  SIGTERM, SIGINT or SIGHUP at a share of that length; every file old or
  new, each folder's new files first in its listing order, at most one
  folder part done per worker, after a stopping signal nothing left; then a
  second run makes every file new and leaves nothing anywhere.
- fault: calls of the durable path failing from outside the binary (the
  LD_PRELOAD injector when built, else strace), once or from the n-th on,
  EIO or ENOSPC: exit 1 with a message naming a real file, or 0 with every
  file new; every file old or new, backups old, nothing left behind but
  what a failed removal left; then a clean run finishes the job. Sanitizer
  reports fail the case.
- busy: `--no-wait` against a run holding the folder, a second program
  writing files during the run, read-only files and folders, symbolic links
  made in folders while a tree run with two workers walks them.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import rewrite_model  # noqa: E402
from casos_referencia import breaks, capital, replace  # noqa: E402

TEMP = re.compile(r"^\.zr-")
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer")
STRACE = shutil.which("strace")

# Seeds of a family are FAMILY_SHIFT-aligned: family f holds [f << 40, (f + 1) << 40).
FAMILY_SHIFT = 40
FAMILIES = {1: "text", 2: "kill", 3: "fault", 4: "busy", 5: "regex"}


def family_of(seed):
    return FAMILIES.get(seed >> FAMILY_SHIFT)


def family_seed(name, n):
    number = {v: k for k, v in FAMILIES.items()}[name]
    return (number << FAMILY_SHIFT) | (n & ((1 << FAMILY_SHIFT) - 1))


class Stats:
    def __init__(self):
        self.kills = self.mid_run = 0
        self.skipped = {}
        self.injector = None
        self.regex = None
        self.unavailable = set()  # families the build cannot run

    def skip(self, why):
        self.skipped[why] = self.skipped.get(why, 0) + 1


def run(command, cwd, timeout, env=None, stdin=subprocess.DEVNULL):
    """(exit code or None on a hang, stdout, stderr)."""
    process = subprocess.Popen(command, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=env, start_new_session=True)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        return None, out.decode(errors="replace"), err.decode(errors="replace")
    return process.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def snapshot(root):
    """path (relative) -> bytes of every file; temporaries apart."""
    files, temporaries = {}, []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in names:
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root)
            if TEMP.match(name):
                temporaries.append(rel)
            elif not os.path.islink(full):
                with open(full, "rb") as f:
                    files[rel] = f.read()
    return files, temporaries


def sanitizer_said(problems, what, said):
    if SANITIZER.search(said):
        at = SANITIZER.search(said).start()
        problems.append(f"{what}: the sanitizer reported: {said[max(0, at - 100):at + 400]!r}")


# ------------------------------------------------------------------ text

BOM8 = b"\xef\xbb\xbf"
LONGER = "ıſȿɀɐɑɒɥɫɱɽ"  # lower-case letters whose capital has another length in UTF-8
WORDS = ["ação", "Ação", "AÇÃO", "maçã", "café", "CAFÉ", "straße", "STRASSE", "Strasse", "ss", "SS", "ß",
         "b", "c", "a", "x", "int", "Int", "€", "œ", "Œ", "ÿ", "Ÿ", "é", "É"] + list(LONGER) + \
        [c.upper() for c in LONGER] + ["dıa", "DIA", "ſol", "SOL", "ɐb", "ⱯB"]
BREAKS = ["\n", "\r\n", "\r"]
SEARCHES = ["ação", "AÇÃO", "ß", "SS", "straße", "STRASSE", "ss", "é", "€", "œ", "ÿ", "ı", "I", "ſ", "S", "ɐ",
            "Ɐ", "ɫ", "dıa", "int", "b\r\nc", "b\nc", "\r\n", "a\r", "ção\r\nx", "café", "ɽ", "ɑb"]
REPLACEMENTS = ["", "x", "é", "ç", "SS", "ß", "{s}{s}", "<{s}>", "ı", "ɐ", "a\r\nb", "€uro", "Œ"]
TEXT_KINDS = ["utf-8", "utf-8", "utf-8-bom", "utf-16-le", "utf-16-be", "cp1252", "cp1252", "ascii"]
DECODE = {"UTF-8": "utf-8", "UTF-8 BOM": "utf-8", "UTF-8/Windows-1252": "utf-8", "Windows-1252": "cp1252", "UTF-16 LE": "utf-16-le",
          "UTF-16 BE": "utf-16-be"}


def text_content(rng, kind):
    words = WORDS if kind not in ("ascii",) else ["a", "b", "c", "x", "int", "ss", "SS", "Int", "dia"]
    if kind == "cp1252":
        words = [w for w in words if _fits(w)]
    pieces = []
    for _ in range(rng.randint(1, 14)):
        pieces.append(rng.choice(words))
        pieces.append(rng.choice([" ", " ", "", rng.choice(BREAKS)]))
    text = "".join(pieces)
    if kind == "cp1252":
        text += " é"  # never valid UTF-8
        return text.encode("cp1252")
    if kind == "utf-8-bom":
        return BOM8 + text.encode()
    if kind == "utf-16-le":
        return b"\xff\xfe" + text.encode("utf-16-le")
    if kind == "utf-16-be":
        return b"\xfe\xff" + text.encode("utf-16-be")
    return text.encode()


def _fits(word):
    try:
        word.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


def plain(text):
    """A line as a comparison sees it: controls and anything beyond ASCII
    as one '?' per run, since the preview shows controls and bytes that
    are not text its own way."""
    return re.sub(r"[^\x20-\x7e]+", "?", text)


def lines_of(text):
    """The line model on decoded text: breaks at CR LF, CR, LF."""
    lines = re.split(r"\r\n|\r|\n", text)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def text8(data, label):
    """The file's text as the reference reads it, in UTF-8."""
    codec = DECODE[label]
    # A mark read as Windows-1252 (--encoding=cp1252 says so) is text: ï»¿.
    if data.startswith(BOM8) and codec == "utf-8":
        data = data[3:]
    elif codec.startswith("utf-16") and data[:2] == {"utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}[codec]:
        # --encoding=utf-16le over a file without a mark reads its first
        # two bytes as text.
        data = data[2:]
    if codec == "utf-8":
        return data
    return data.decode(codec, "c1").encode()  # "c1": registered by encodings.py


def touched(old8, spans, replacement):
    """Line numbers (1-based) of the normalised text `old8`: those a match
    surely changes (its text meets the match; none when the replacement
    holds a line break, which may give a line back as it was) and those it
    may change (the match meets the line or its break, or the break before
    it)."""
    lines, at = [], 0
    for line in re.findall(rb"[^\r\n]*\r\n", old8):
        lines.append((at, at + len(line)))
        at += len(line)
    sure, may = set(), set()
    for a, b in spans:
        for i, (s, e) in enumerate(lines):
            if s < b and a < e:
                may.add(i + 1)
                if s < e - 2 and a < e - 2 and s < b and old8[a:b] != replacement and \
                        not re.search(rb"[\r\n]", replacement):
                    sure.add(i + 1)
                if a < e and b > e - 2:
                    may.add(i + 2)
    return sure, may


def spans_by_search(text, search, nocase):
    """(start, end) of each match in `text`, left to right, none
    overlapping, as the reference takes them: found by replacing one match
    at a time with a marker the text cannot hold."""
    spans, done = [], 0
    marker = b"\x00"
    while True:
        out = replace(text[done:], search, marker, False, nocase)
        at = out.find(marker)
        if at < 0:
            return spans
        # out = text[done:][:at] + marker + text[done:][end:]
        end = len(text) - (len(out) - at - 1)
        spans.append((done + at, end))
        done = end


def parse_preview(out, root_label):
    """{path: [(sign, number, text)]} and the total count."""
    files, current, total = {}, None, None
    for line in out.split("\n"):
        m = re.match(r"^([-+])(\d+): (.*)$", line)
        if m and current is not None:
            files[current].append((m.group(1), int(m.group(2)), m.group(3)))
        elif line.startswith("Total: "):
            total = int(line.split()[1])
        elif line.strip() and not line.startswith("  ("):
            current = line
            files[current] = []
    return files, total


def parse_dry_run(out):
    """{path: (count, encoding label)}, total."""
    files, total = {}, None
    for line in out.split("\n"):
        m = re.match(r"^(.*): (\d+) ocorrência\(s\) \[(.*)\]$", line)
        if m:
            files[m.group(1)] = (int(m.group(2)), m.group(3))
        elif line.startswith("Total: "):
            total = int(line.split()[1])
    return files, total


def case_text(ctx, seed):
    rng = random.Random(seed)
    enc = ctx.encodings_model
    problems = []
    base = tempfile.mkdtemp(prefix="zr-text-", dir=ctx.workdir)
    try:
        folder = os.path.join(base, "case")
        os.makedirs(folder)
        files = {}
        for i in range(rng.randint(1, 6)):
            kind = rng.choice(TEXT_KINDS)
            name = f"t{i}-{kind}.txt"
            files[name] = text_content(rng, kind)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(files[name])
        search = rng.choice(SEARCHES)
        replacement = rng.choice(REPLACEMENTS).format(s=search)
        if replacement == search:
            replacement = search + "!"
        nocase = rng.random() < 0.7
        backup = rng.random() < 0.4
        encoding = rng.choice(["auto"] * 6 + ["utf-8", "cp1252", "utf-16le", "bytes"])
        flags = ["--yes"] + ([] if nocase else ["--case-sensitive"]) + ([] if backup else ["--no-backup"])
        if encoding != "auto":
            flags.append(f"--encoding={encoding}")
        ctx.describe = (f"text: {len(files)} files, {search!r} -> {replacement!r}, "
                        f"{'case ignored' if nocase else '--case-sensitive'}, {'backups' if backup else '--no-backup'}"
                        f", --encoding={encoding}")
        order = [n for n in os.listdir(folder)]
        # What the run must leave, file by file in listing order; the first
        # file the reference cannot write in its encoding ends the run there.
        expected, failing = {}, None
        for name in order:
            try:
                new = enc.expected(files[name], search, replacement, nocase, encoding)
            except (enc.CannotHold, enc.Broken):
                failing = name
                break
            expected[name] = new
        cli = [ctx.cli, "--", "case", "*.txt", search, replacement]
        cli = [ctx.cli] + flags + cli[1:]
        preview = run(cli[:1] + ["--preview"] + cli[1:], base, ctx.timeout)
        dry = run(cli[:1] + ["--dry-run"] + cli[1:], base, ctx.timeout)
        code, out, err = run(cli, base, ctx.timeout)
        for what, r in (("--preview", preview), ("--dry-run", dry), ("the run", (code, out, err))):
            sanitizer_said(problems, what, r[1] + r[2])
            if r[0] is None:
                problems.append(f"{what} did not end within {ctx.timeout} s")
        after, temporaries = snapshot(folder)
        if temporaries:
            problems.append(f"left behind: {temporaries[:5]}")
        if failing:
            if code != 1 or failing not in err:
                problems.append(f"the run should fail on {failing} (its encoding cannot hold the texts): "
                                f"exit {code}, {err.strip()[:200]!r}")
        elif code != 0:
            problems.append(f"the run ended with exit code {code}: {err.strip()[:300]!r}")
        for name in order:
            want = expected.get(name, files[name]) if name in expected else files[name]
            if want is None:
                want = files[name]
            if after.get(name) != want:
                problems.append(f"{name} holds {after.get(name)!r:.120}, expected {want!r:.120} "
                                f"(was {files[name]!r:.120})")
            if backup and name in expected and expected[name] is not None and after.get(name + ".bak") != files[name]:
                problems.append(f"{name}.bak holds {after.get(name + '.bak')!r:.80}, expected the old bytes")
        if failing or problems:
            return problems
        check_preview(problems, files, after, order, search, replacement, nocase, preview, dry, expected, encoding)
        return problems
    finally:
        shutil.rmtree(base, ignore_errors=True)


def check_preview(problems, files, after, order, search, replacement, nocase, preview, dry, expected, encoding):
    """Every line the preview shows is the run's own change, and each
    change the run made is shown; counts as the reference's."""
    if preview[0] != 0 or dry[0] != 0:
        problems.append(f"--preview ended {preview[0]}, --dry-run {dry[0]}: {preview[2][:200]!r} {dry[2][:200]!r}")
        return
    shown, preview_total = parse_preview(preview[1], "case")
    counted, dry_total = parse_dry_run(dry[1])
    reference_total = 0
    for name in order:
        path = f"case/{name}"
        if expected.get(name) is None:
            continue
        if path not in counted:
            problems.append(f"--dry-run does not name {path}: {dry[1][:300]!r}")
            continue
        count, label = counted[path]
        if label == "bytes":
            continue  # the byte model: its own counts, checked by encodings.py
        if label not in DECODE:
            problems.append(f"--dry-run names an encoding the checker does not know: {label!r}")
            continue
        old8 = breaks(text8(files[name], label))
        s8, r8 = search.encode(), replacement.encode()
        spans = spans_by_search(old8, s8, nocase) if encoding != "bytes" else []
        if encoding == "bytes":
            continue
        reference_total += len(spans)
        if count != len(spans):
            problems.append(f"--dry-run counts {count} in {path}, the reference {len(spans)}")
        lines = shown.get(path, [])
        if not spans:
            if lines:
                problems.append(f"--preview shows {path}, where nothing changes: {lines[:4]}")
            continue
        codec = DECODE[label]
        old_lines = lines_of(old8.decode("utf-8", "replace"))
        new_lines = lines_of(text8(after[name], label).decode("utf-8", "replace"))
        sure, maybe = touched(old8, spans, r8)
        shown_as_run(problems, path, codec, lines, old_lines, new_lines, sure, maybe)
    if encoding != "bytes" and (dry_total != reference_total or preview_total != reference_total):
        problems.append(f"totals: --dry-run {dry_total}, --preview {preview_total}, the reference {reference_total}")


def shown_as_run(problems, path, codec, lines, old_lines, new_lines, sure, maybe):
    """The preview's lines of one file (sign, number, text) against the
    file before and after the run: the lines shown removed are those the
    run surely changed and perhaps some it may have, each as it was; those
    shown added are the run's; the rest and the added ones make the file."""
    minus = {n: t for sign, n, t in lines if sign == "-"}
    plus = {n: t for sign, n, t in lines if sign == "+"}
    wrong = []
    if not sure <= set(minus) <= maybe:
        wrong.append(f"lines shown removed {sorted(minus)}, the matches meet {sorted(maybe)}")
    for n, t in minus.items():
        if n > len(old_lines) or plain(old_lines[n - 1]) != plain(t):
            wrong.append(f"-{n}: {t!r} is not line {n} before ({old_lines[n - 1] if n <= len(old_lines) else None!r})")
    for n, t in plus.items():
        if n > len(new_lines) or plain(new_lines[n - 1]) != plain(t):
            wrong.append(f"+{n}: {t!r} is not line {n} after ({new_lines[n - 1] if n <= len(new_lines) else None!r})")
    # The lines not shown removed, with those shown added put at their
    # numbers, are the file after the run.
    kept = iter([t for i, t in enumerate(old_lines) if i + 1 not in minus])
    rebuilt = [plus[i] if i in plus else next(kept, None) for i in range(1, len(new_lines) + 1)]
    if [plain(x or "") for x in rebuilt] != [plain(x) for x in new_lines] or next(kept, None) is not None:
        wrong.append("the unchanged lines and the added ones do not make the file the run left")
    if wrong:
        problems.append(f"--preview of {path} ({codec}) is not the run's change: {wrong[:3]}; shown: "
                        + " ".join(f"{s}{n}: {t}" for s, n, t in lines[:12]))


# ------------------------------------------------------------------ regular expressions

REGEX_KINDS = [("utf-8", "utf-8", b""), ("utf-8", "utf-8", BOM8), ("cp1252", "cp1252", b""),
               ("utf-16-le", "utf-16-le", b"\xff\xfe"), ("utf-16-be", "utf-16-be", b"\xfe\xff")]


def case_regex(ctx, seed):
    """-E: random patterns of the syntax Python's re shares, replacements
    with $n, ${n} and ${name}, over lines in UTF-8 (with and without a
    mark), Windows-1252 and UTF-16; each file must hold re.sub per line in
    its own encoding with CR LF breaks, and --preview and --dry-run must
    tell the run's own changes and counts."""
    import regex_reference as ref
    import warnings
    if ctx.stats.regex is None:
        said = run([ctx.cli, "--help"], None, ctx.timeout)
        ctx.stats.regex = "--regex" in said[1] + said[2]
    if not ctx.stats.regex:
        ctx.skipped = True
        ctx.stats.skip("regex: a build without -E")
        ctx.stats.unavailable.add("regex")
        return []
    rng = random.Random(seed)
    warnings.simplefilter("ignore", FutureWarning)
    for _ in range(50):
        g = ref.Gen(rng)
        pattern = g.alt(0)[0]
        nocase = rng.random() < 0.4
        flags = re.IGNORECASE if nocase else 0
        replacement = ref.template(rng, g.groups, g.names)
        try:
            if re.compile(pattern, flags).groups != g.groups:
                replacement = "$0"
            break
        except re.error:
            continue  # a pattern Python refuses says nothing here; regex_reference.py compares refusals
    else:
        ctx.skipped = True
        ctx.stats.skip("regex: no pattern Python takes")
        return []
    backup = rng.random() < 0.3
    problems = []
    base = tempfile.mkdtemp(prefix="zr-regex-", dir=ctx.workdir)
    try:
        folder = os.path.join(base, "case")
        os.makedirs(folder)
        files, wanted, counts, line_texts = {}, {}, {}, {}
        for i in range(rng.randint(1, 5)):
            kind, codec, mark = rng.choice(REGEX_KINDS)
            lines = ["".join(rng.choice(ref.LINE_CHARS) for _ in range(rng.randint(1 if "\\B" in pattern else 0, 14)))
                     for _ in range(rng.randint(1, 6))]
            text = "".join(line + rng.choice(BREAKS) for line in lines)
            if lines[-1] and rng.random() < 0.3:
                text = text.rstrip("\r\n")  # a last line without its break
            lines = lines_of(text)  # a CR break before an empty line's LF break is one CR LF
            if kind == "cp1252" and text.isascii():
                codec = "utf-8"  # all ASCII is valid UTF-8, and read so
            name = f"r{i}-{kind}{'-bom' if mark == BOM8 else ''}.txt"
            files[name] = mark + text.encode(codec)
            count, new_lines = 0, []
            for line in lines:
                new_line, n = re.subn(pattern, _python_repl(replacement), line, flags=flags)
                new_lines.append(new_line)
                count += n
            wanted[name] = mark + "".join(x + "\r\n" for x in new_lines).encode(codec)
            counts[name] = count
            line_texts[name] = (lines, new_lines, codec)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(files[name])
        ctx.describe = (f"regex: {len(files)} files, {pattern!r} -> {replacement!r}, "
                        f"{'case ignored' if nocase else '--case-sensitive'}, {'backups' if backup else '--no-backup'}")
        cli = [ctx.cli, "-E", "--yes"] + ([] if nocase else ["--case-sensitive"]) + \
            ([] if backup else ["--no-backup"]) + ["--", "case", "*.txt", pattern, replacement]
        preview = run(cli[:1] + ["--preview"] + cli[1:], base, ctx.timeout)
        dry = run(cli[:1] + ["--dry-run"] + cli[1:], base, ctx.timeout)
        code, out, err = run(cli, base, ctx.timeout)
        for what, r in (("--preview", preview), ("--dry-run", dry), ("the run", (code, out, err))):
            sanitizer_said(problems, what, r[1] + r[2])
            if r[0] != 0:
                problems.append(f"{what} ended with exit code {r[0]}: {r[2].strip()[:300]!r}")
        if problems:
            return problems
        after, temporaries = snapshot(folder)
        if temporaries:
            problems.append(f"left behind: {temporaries[:5]}")
        for name in files:
            if after.get(name) != wanted[name]:
                problems.append(f"{name} holds {after.get(name)!r:.160}, re.sub per line gives {wanted[name]!r:.160} "
                                f"(was {files[name]!r:.120})")
            if backup and after.get(name + ".bak") != files[name]:
                problems.append(f"{name}.bak holds {after.get(name + '.bak')!r:.80}, expected the old bytes")
        if problems:
            return problems
        shown, preview_total = parse_preview(preview[1], "case")
        counted, dry_total = parse_dry_run(dry[1])
        for name in files:
            path = f"case/{name}"
            if counted.get(path, (None,))[0] != counts[name]:
                problems.append(f"--dry-run counts {counted.get(path)} in {path}, re.subn {counts[name]}")
            lines, new_lines, codec = line_texts[name]
            sure = {i + 1 for i, (a, b) in enumerate(zip(lines, new_lines)) if a != b}
            maybe = {i + 1 for i, line in enumerate(lines) if re.search(pattern, line, flags)}
            shown_as_run(problems, path, codec, shown.get(path, []), lines, new_lines, sure, maybe)
        total = sum(counts.values())
        if dry_total != total or preview_total != total:
            problems.append(f"totals: --dry-run {dry_total}, --preview {preview_total}, re.subn {total}")
        return problems
    finally:
        shutil.rmtree(base, ignore_errors=True)


def _python_repl(template):
    """The replacement as a function of the match, as python_sub reads it."""
    parts = re.findall(r"\$\$|\$\{[^}]*\}|\$\d\d?|[^$]+", template)

    def repl(m):
        out = []
        for p in parts:
            if p == "$$":
                out.append("$")
            elif p.startswith("${"):
                key = p[2:-1]
                out.append(m.group(int(key) if key.isdigit() else key) or "")
            elif p.startswith("$"):
                out.append(m.group(int(p[1:])) or "")
            else:
                out.append(p)
        return "".join(out)
    return repl


# ------------------------------------------------------------------ big trees

LINES = [b"int x;", b"static inline int f(int a) { return a; }", b"#define INT_MAX 2147483647",
         b"/* an int, a long */", b"typedef unsigned int u32;", b"struct s { int a; long b; };", b"",
         b"extern int printf(const char*, ...);", b"#include <stddef.h>", b"// nothing here", b"PRINT(x)"]


def make_big_tree(rng, root, folders, files):
    """A tree shaped like a copy of /usr/include: folders a few levels
    deep, most holding a handful of headers, some holding many."""
    paths = [root]
    os.makedirs(root, exist_ok=True)
    for i in range(folders - 1):
        parent = rng.choice(paths[-40:] if rng.random() < 0.7 else paths)
        path = os.path.join(parent, f"d{i}")
        os.makedirs(path)
        paths.append(path)
    weights = [rng.paretovariate(1.2) for _ in paths]
    content = {}
    for i, folder in enumerate(rng.choices(paths, weights, k=files)):
        name = os.path.join(folder, f"h{i}" + rng.choice([".h", ".h", ".h", ".hpp", ".txt"]))
        body = b"\n".join(rng.choice(LINES) for _ in range(int(rng.lognormvariate(4.0, 1.0)) + 1)) + b"\n"
        with open(name, "wb") as f:
            f.write(body)
        content[os.path.relpath(name, root)] = body
    return content


def listing_order(root, filter_):
    """Each folder's matching names in the order the folder lists them."""
    out = {}
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        out[rel] = [n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)) and
                    not os.path.islink(os.path.join(folder, n)) and rewrite_model.matches(n, filter_)]
    return out


def check_stopped(problems, what, before, after, order, new_of, backup, jobs):
    """Every file old or new, each backup the old bytes, each folder's new
    files first in its listing order, at most one folder part done per
    worker. Returns (files new, files old) among those that change."""
    new_count = old_count = 0
    partial = []
    for folder, names in order.items():
        seen_old = None
        for name in names:
            path = os.path.normpath(os.path.join(folder, name))
            old, new, now = before[path], new_of[path], after.get(path)
            if now == new and new != old:
                new_count += 1
                if seen_old:
                    problems.append(f"{what}: {path} is new, but {seen_old}, listed before it in its folder, is old")
                    return new_count, old_count
                if backup and after.get(path + ".bak") != old:
                    problems.append(f"{what}: {path}.bak does not hold the old bytes")
            elif now == old:
                if new != old:
                    old_count += 1
                    seen_old = seen_old or path
                bak = after.get(path + ".bak")
                if bak is not None and bak != old:
                    problems.append(f"{what}: {path}.bak holds neither nothing nor the old bytes")
            else:
                problems.append(f"{what}: {path} holds neither its old nor its new bytes "
                                f"({len(now) if now is not None else 'missing'} bytes)")
        done = [os.path.normpath(os.path.join(folder, n)) for n in names]
        states = {after.get(p) == new_of[p] for p in done if new_of[p] != before[p]}
        if states == {True, False}:
            partial.append(folder)
    if len(partial) > jobs:
        problems.append(f"{what}: {len(partial)} folders part done with {jobs} worker(s), "
                        f"each puts its files in place in order: {partial[:6]}")
    return new_count, old_count


KILL_SIGNALS = [signal.SIGKILL] * 3 + [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]


INCLUDE = "/usr/include"


def copy_headers(dest, sources):
    """A copy of real headers (the folders `sources`, each under `dest` by
    its own name, or `dest` itself for one), links left out: the tool's
    own trees are never as uneven as a system's. {} when there are none."""
    def no_links(folder, names):
        return [n for n in names if os.path.islink(os.path.join(folder, n))]

    sources = [s for s in sources if os.path.isdir(s)]
    if not sources:
        return {}
    for source in sources:
        shutil.copytree(source, dest if len(sources) == 1 else os.path.join(dest, os.path.basename(source)),
                        ignore=no_links)
    return snapshot(dest)[0]


def measured(ctx, base, command, tree, timeout):
    """(exit code, stderr, seconds, {path: bytes}) of an unkilled run of
    the same command over a copy of `tree`: what the run leaves when
    nothing stops it."""
    measure = os.path.join(base, "measure")
    shutil.copytree(tree, measure, symlinks=True)
    started = time.monotonic()
    code, _, err = run([c if c != os.path.basename(tree) else "measure" for c in command], base, timeout)
    length = time.monotonic() - started
    after = snapshot(measure)[0]
    shutil.rmtree(measure)
    return code, err, length, after


def case_kill(ctx, seed):
    rng = random.Random(seed)
    # Real headers, killed mostly outright, with one or two workers and no
    # backups, is where a tree's leftovers once survived the next run.
    shape = rng.choices(["headers", "big", "small"], [0.6, 0.25, 0.15])[0]
    if shape == "headers" and not os.path.isdir(INCLUDE):
        shape = "big"
    folders, files = (rng.randint(500, 900), rng.randint(4000, 8000)) if shape == "big" else (
        rng.randint(20, 200), rng.randint(300, 2000))
    jobs = rng.choice([1, 2, 2, 4]) if shape != "headers" else rng.choice([1, 2, 2])
    backup = rng.random() < 0.35 and shape != "headers"
    sig = rng.choice(KILL_SIGNALS) if shape != "headers" else rng.choice([signal.SIGKILL] * 4 + [signal.SIGTERM])
    share = rng.uniform(0.05, 0.95) if shape != "headers" else rng.uniform(0.1, 0.7)
    filter_ = rng.choice(["*.h", "*", "*.h;*.hpp"]) if shape != "headers" else "*"
    flags = ["--yes", "-r", "--jobs", str(jobs)] + ([] if backup else ["--no-backup"])
    what = f"a copy of {INCLUDE}" if shape == "headers" else f"a tree of {folders} folders and {files} files"
    ctx.describe = (f"kill: {what}, {signal.Signals(sig).name} at "
                    f"{share:.0%} of an unkilled run, --jobs {jobs}, {'backups' if backup else '--no-backup'}, "
                    f"filter {filter_!r}")
    problems = []
    base = tempfile.mkdtemp(prefix="zr-kill-", dir=ctx.workdir)
    try:
        tree = os.path.join(base, "tree")
        # The case's own journals, so what the runs leave there is seen.
        state = os.path.join(base, "state")
        env = dict(os.environ, XDG_STATE_HOME=state)
        if shape == "headers":
            before = copy_headers(tree, [INCLUDE])
        else:
            before = make_big_tree(rng, tree, folders, files)
        modelled = {p: rewrite_model.rewrite(b, b"int", b"long", False) if
                    any(rewrite_model.matches(os.path.basename(p), x) for x in filter_.split(";")) else b
                    for p, b in before.items()} if shape != "headers" else None
        # The run's length and what it leaves, measured on a copy of the
        # same tree; real headers are held to that, generated ones to the
        # model too.
        command = [ctx.cli] + flags + ["--", "tree", filter_, "int", "long"]
        code, err, length, new_of = measured(ctx, base, command, tree, ctx.timeout * 6)
        sanitizer_said(problems, "the measured run", err)
        if code != 0:
            problems.append(f"the unkilled run ended with exit code {code}: {err.strip()[:300]!r}")
            return problems
        if shape != "headers":
            wrong = [p for p in before if new_of.get(p) != modelled[p]]
            if wrong:
                problems.append(f"the unkilled run left {len(wrong)} files other than the model's: {wrong[:4]}")
                return problems
        elif set(new_of) != set(before):
            problems.append(f"the unkilled run left other names: {sorted(set(new_of) ^ set(before))[:4]}")
            return problems
        order = listing_order(tree, filter_) if ";" not in filter_ else {
            k: [n for n in v] for k, v in _multi_order(tree, filter_).items()}
        process = subprocess.Popen(command, cwd=base, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, start_new_session=True, env=env)
        time.sleep(length * share)
        process.send_signal(sig)
        try:
            _, err = process.communicate(timeout=ctx.timeout * 6)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            problems.append(f"the run given {signal.Signals(sig).name} did not end")
            return problems
        err = err.decode(errors="replace")
        code = process.returncode
        sanitizer_said(problems, "the stopped run", err)
        after, temporaries = snapshot(tree)
        stopped = code == -sig or (sig != signal.SIGKILL and code == 128 + sig)
        if code not in (0, -sig) and not (sig != signal.SIGKILL and code == 128 + sig):
            problems.append(f"the run given {signal.Signals(sig).name} ended with exit code {code}: {err[:300]!r}")
        new_count, old_count = check_stopped(problems, f"after {signal.Signals(sig).name}", before, after, order,
                                             new_of, backup, jobs)
        # Mid-run: the signal ended it with something already begun and
        # something not yet done.
        mid = stopped and (new_count or temporaries) and (old_count or temporaries)
        ctx.stats.kills += 1
        ctx.stats.mid_run += bool(mid)
        ctx.landed = bool(mid)
        if stopped and sig != signal.SIGKILL and code == 128 + sig and temporaries:
            problems.append(f"{signal.Signals(sig).name} left behind {len(temporaries)}: {temporaries[:4]}")
        if problems:
            return problems
        code, _, err = run(command, base, ctx.timeout * 6, env=env)
        sanitizer_said(problems, "the run after", err)
        if code != 0:
            problems.append(f"the run after {signal.Signals(sig).name} ended with exit code {code}: {err[:300]!r}")
        after, temporaries = snapshot(tree)
        if temporaries:
            olds = sum(1 for t in temporaries if _holds_old(tree, t, before))
            problems.append(f"the run after {signal.Signals(sig).name} left {len(temporaries)} names of the "
                            f"temporary form ({olds} holding a file's old bytes): {temporaries[:4]}")
        wrong = [p for p in before if after.get(p) != new_of[p]]
        if wrong:
            problems.append(f"the run after left {len(wrong)} files not new: {wrong[:4]}")
        journals = os.listdir(os.path.join(state, "zreplace")) if os.path.isdir(os.path.join(state, "zreplace")) else []
        if journals:
            problems.append(f"the run after, with nothing left in the tree, kept the journal of the killed run: "
                            f"{journals[:4]}")
        return problems
    finally:
        shutil.rmtree(base, ignore_errors=True)


def _multi_order(root, filter_):
    out = {}
    patterns = [x.strip() for x in filter_.split(";") if x.strip()]
    for folder, dirs, names in os.walk(root):
        rel = os.path.relpath(folder, root)
        out[rel] = [n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)) and
                    any(rewrite_model.matches(n, x) for x in patterns)]
    return out


def _holds_old(root, rel, before):
    try:
        with open(os.path.join(root, rel), "rb") as f:
            data = f.read()
    except OSError:
        return False
    return data in _values(before)


_cache = {}


def _values(before):
    key = id(before)
    if key not in _cache:
        _cache.clear()
        _cache[key] = set(before.values())
    return _cache[key]


# ------------------------------------------------------------------ faults

FAULT_CALLS = [("fsync,fdatasync,syncfs", 4), ("fsync,fdatasync,syncfs", 12), ("fsync", 3), ("fdatasync", 3),
               ("syncfs", 3),
               ("renameat2", 1.0), ("renameat", 1.0), ("linkat", 1.0), ("unlinkat", 0.5),
               ("write", 2.0), ("pwrite", 1.0)]


def injector(ctx):
    """The LD_PRELOAD injector: ZR_FAULT_SO, or built once from its source
    beside this script; None when neither is there."""
    if ctx.stats.injector is None:
        so = os.environ.get("ZR_FAULT_SO")
        source = os.path.join(HERE, "fault_inject.c")
        if not so and os.path.isfile(source) and shutil.which("cc"):
            so = os.path.join(ctx.scratch, "fault_inject.so")
            if subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", so, source, "-ldl"]).returncode != 0:
                so = None
        ctx.stats.injector = so if so and os.path.isfile(so) else ""
    return ctx.stats.injector or None


def asan_runtime():
    out = subprocess.run(["cc", "-print-file-name=libasan.so"], capture_output=True, text=True).stdout.strip()
    return out if os.path.isabs(out) else None


HEADERS = [os.path.join(INCLUDE, "linux"), os.path.join(INCLUDE, "x86_64-linux-gnu")]


def case_fault(ctx, seed):
    rng = random.Random(seed)
    # A disk gone for good under a tree of several full folders, flushes
    # failing from the first few on, is where a failed batch was once read
    # after it was freed: real headers or a generated tree of that shape.
    # Those are the seeds whose bits 36 to 39 are under 6, and drawn apart,
    # so the other seeds make the situations they always made.
    aside = random.Random(seed ^ 0xF1A5)
    flush = (seed >> 36) & 0xF < 6
    tree = flush or rng.random() < 0.7
    shape = "headers" if flush and aside.random() < 0.5 and any(os.path.isdir(h) for h in HEADERS) else \
        "dense" if flush else "generated"
    if flush:
        calls, most, mode = "fsync,fdatasync,syncfs", 6, "from"
        errno_name = "EIO"
    else:
        calls, most = rng.choice(FAULT_CALLS)
        errno_name = "ENOSPC" if calls in ("write", "pwrite") and rng.random() < 0.5 else "EIO"
        mode = rng.choice(["once", "from"])
    folders, files = ((rng.randint(2, 12), rng.randint(300, 1500)) if shape == "dense" else
                      (rng.randint(5, 300), rng.randint(50, 1500)) if tree else (1, rng.randint(5, 200)))
    at = rng.randint(1, most if isinstance(most, int) else max(1, int(most * files)))
    jobs = rng.choice([1, 2])
    backup = rng.random() < 0.4
    cli = ctx.asan_cli or ctx.cli
    what = ("a copy of " + " and ".join(HEADERS)) if shape == "headers" else \
        f"{'a tree of %d folders' % folders if tree else 'one folder'}, {files} files"
    ctx.describe = (f"fault: {calls} failing with {errno_name} {'at' if mode == 'once' else 'from'} call #{at}, "
                    f"{what}, {'--jobs %d, ' % jobs if tree else ''}{'backups' if backup else '--no-backup'}"
                    f"{', the sanitizer build' if ctx.asan_cli else ''}")
    so = injector(ctx)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=0")
    prefix = []
    if so:
        names = calls.replace("pwrite", "pwrite")
        env.update(ZR_FAULT=names, ZR_FAULT_ERRNO=errno_name, ZR_FAULT_AT=str(at), ZR_FAULT_MODE=mode)
        runtime = asan_runtime() if ctx.asan_cli else None
        env["LD_PRELOAD"] = f"{runtime}:{so}" if runtime else so
        ctx.describe += " (LD_PRELOAD)"
    elif STRACE:
        syscalls = ",".join({"pwrite": "pwrite64"}.get(c, c) for c in calls.split(","))
        when = f"{at}+" if mode == "from" else str(at)
        prefix = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={syscalls}", "-e",
                  f"inject={syscalls}:error={errno_name}:when={when}"]
        ctx.describe += " (strace)"
    else:
        ctx.stats.skip("fault: no injector and no strace")
        ctx.skipped = True
        return []
    problems = []
    base = tempfile.mkdtemp(prefix="zr-fault-", dir=ctx.workdir)
    try:
        root = os.path.join(base, "tree")
        flags = ["--yes"] + (["-r", "--jobs", str(jobs)] if tree else []) + ([] if backup else ["--no-backup"])
        command = [cli] + flags + ["--", "tree", "*", "int", "long"]
        if shape == "headers":
            before = copy_headers(root, HEADERS)
            # Real headers are held to what an unfailing run leaves.
            code, err, _, new_of = measured(ctx, base, [ctx.cli] + command[1:], root, ctx.timeout * 6)
            if code != 0:
                return [f"the unfailing run ended with exit code {code}: {err.strip()[:300]!r}"]
        else:
            before = make_big_tree(rng, root, folders, files)
            new_of = {p: rewrite_model.rewrite(b, b"int", b"long", False) for p, b in before.items()}
        order = listing_order(root, "*")
        code, out, err = run(prefix + command, base, ctx.timeout * 6, env=env)
        sanitizer_said(problems, "the failing run", err)
        after, temporaries = snapshot(root)
        if code is None:
            problems.append("the failing run did not end")
            return problems
        if code not in (0, 1):
            problems.append(f"the failing run ended with exit code {code}: {err.strip()[:300]!r}")
        jobs_seen = jobs if tree else 1
        new_count, old_count = check_stopped(problems, "after the failing run", before, after, order, new_of,
                                             backup, jobs_seen)
        if code == 0 and old_count:
            problems.append(f"the failing run said done, with {old_count} files still old")
        if code == 1:
            named = re.findall(r'"([^"]+)"', err) + re.findall(r"arquivo (\S+) ", err)
            if not named and not (calls == "write" and mode == "from"):
                problems.append(f"the failing run's message names no file: {err.strip()[:300]!r}")
            for path in named:
                # A backup it could not make is named as the file it was to be.
                if not os.path.lexists(os.path.join(base, path)) and not (
                        path.endswith(".bak") and os.path.lexists(os.path.join(base, path[:-4]))):
                    problems.append(f"the failing run's message names {path!r}, which does not exist: "
                                    f"{err.strip()[:300]!r}")
                    break
        removal = any(c in calls for c in ("unlinkat", "renameat"))
        if temporaries and not removal:
            problems.append(f"the failing run left {len(temporaries)} behind: {temporaries[:4]}")
        if problems:
            return problems
        code, _, err = run(command, base, ctx.timeout * 6, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        sanitizer_said(problems, "the clean run after", err)
        after, temporaries = snapshot(root)
        if code != 0:
            problems.append(f"the clean run after ended with exit code {code}: {err.strip()[:300]!r}")
        if temporaries:
            problems.append(f"the clean run after left {len(temporaries)} behind: {temporaries[:4]}")
        wrong = [p for p in before if after.get(p) != new_of[p]]
        if wrong:
            problems.append(f"the clean run after left {len(wrong)} files not new: {wrong[:4]}")
        return problems
    finally:
        shutil.rmtree(base, ignore_errors=True)


# ------------------------------------------------------------------ others at work

def case_busy(ctx, seed):
    rng = random.Random(seed)
    what = rng.choice(["no-wait", "writer", "writer", "read-only", "links", "links"])
    base = tempfile.mkdtemp(prefix="zr-busy-", dir=ctx.workdir)
    try:
        return globals()["busy_" + what.replace("-", "_")](ctx, rng, base)
    finally:
        for folder, dirs, _ in os.walk(base):
            os.chmod(folder, 0o755)
        shutil.rmtree(base, ignore_errors=True)


def _tree(rng, base, folders, files):
    root = os.path.join(base, "tree")
    before = make_big_tree(rng, root, folders, files)
    new_of = {p: rewrite_model.rewrite(b, b"int", b"long", False) for p, b in before.items()}
    return root, before, new_of


def _measure(ctx, base, command):
    """How long an unkilled run of the same tree takes, on a copy."""
    shutil.copytree(os.path.join(base, "tree"), os.path.join(base, "measure"), symlinks=True)
    started = time.monotonic()
    run([c if c != "tree" else "measure" for c in command], base, ctx.timeout * 6)
    length = time.monotonic() - started
    shutil.rmtree(os.path.join(base, "measure"))
    return length


def busy_no_wait(ctx, rng, base):
    """A second run with --no-wait while the first holds the folder: it
    refuses (exit 1, its message) and the first finishes alone."""
    root, before, new_of = _tree(rng, base, 1, rng.randint(500, 2000))
    ctx.describe = f"busy: --no-wait against a run over {len(before)} files"
    command = [ctx.cli, "--yes", "--no-backup", "--", "tree", "*", "int", "long"]
    first = subprocess.Popen(command, cwd=base, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    time.sleep(rng.uniform(0.01, 0.2))
    running = first.poll() is None
    code, _, err = run(command[:1] + ["--no-wait"] + command[1:], base, ctx.timeout)
    still = first.poll() is None
    _, first_err = first.communicate(timeout=ctx.timeout * 3)
    problems = []
    if first.returncode != 0:
        problems.append(f"the first run ended with exit code {first.returncode}: {first_err[:200]!r}")
    if running and still and code != 1:
        problems.append(f"--no-wait while another run held the folder ended with exit code {code}: {err[:200]!r}")
    if code == 1 and "Outra execução" not in err:
        problems.append(f"--no-wait refused without its message: {err[:200]!r}")
    after, temporaries = snapshot(root)
    if temporaries:
        problems.append(f"left behind: {temporaries[:4]}")
    wrong = [p for p in before if after.get(p) != new_of[p]]
    if wrong:
        problems.append(f"{len(wrong)} files not new after both runs: {wrong[:4]}")
    return problems


def busy_writer(ctx, rng, base):
    """Another program saves files (in place or by a rename) while the run
    works: each such file ends as that program wrote it (or rewritten from
    what it wrote, when the save came first), or the run fails naming it
    as changed by another program; no save is lost."""
    tree = rng.random() < 0.5
    root, before, new_of = _tree(rng, base, rng.randint(2, 40) if tree else 1, rng.randint(300, 1500))
    jobs = rng.choice([1, 2])
    backup = rng.random() < 0.4
    command = [ctx.cli, "--yes"] + (["-r", "--jobs", str(jobs)] if tree else []) + \
              ([] if backup else ["--no-backup"]) + ["--", "tree", "*", "int", "long"]
    length = _measure(ctx, base, command)
    saves = sorted(rng.sample(sorted(before), k=min(len(before), rng.randint(1, 8))))
    moments = {p: rng.uniform(0, length) for p in saves}
    by_rename = rng.random() < 0.5
    ctx.describe = (f"busy: another program saves {len(saves)} of {len(before)} files "
                    f"{'by a rename' if by_rename else 'in place'} during a {length:.2f} s run"
                    f"{', -r --jobs %d' % jobs if tree else ''}, {'backups' if backup else '--no-backup'}")
    order = listing_order(root, "*")
    theirs = {p: b"saved by another program: int %d\n" % i for i, p in enumerate(saves)}
    process = subprocess.Popen(command, cwd=base, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    started = time.monotonic()
    for path in sorted(saves, key=moments.get):
        time.sleep(max(0, moments[path] - (time.monotonic() - started)))
        full = os.path.join(root, path)
        if by_rename:
            with open(full + ".saving", "wb") as f:
                f.write(theirs[path])
            os.rename(full + ".saving", full)
        else:
            with open(full, "r+b") as f:
                f.truncate(0)
                f.write(theirs[path])
    try:
        _, err = process.communicate(timeout=ctx.timeout * 6)
    except subprocess.TimeoutExpired:
        process.kill()
        return ["the run did not end"]
    err = err.decode(errors="replace")
    problems = []
    sanitizer_said(problems, "the run", err)
    after, temporaries = snapshot(root)
    if process.returncode not in (0, 1):
        problems.append(f"the run ended with exit code {process.returncode}: {err[:200]!r}")
    # The other program's own file of a save by rename may be listed, then
    # gone before its turn: the run names it as a file it could not open.
    vanished = by_rename and '.saving"' in err
    if process.returncode == 1 and "alterado por outro programa" not in err and not vanished:
        problems.append(f"the run failed, not for another program's change: {err.strip()[:300]!r}")
    for path in saves:
        now = after.get(path)
        if now not in (theirs[path], rewrite_model.rewrite(theirs[path], b"int", b"long", False)):
            problems.append(f"{path}: another program's save is lost: it holds "
                            f"{'its own new bytes' if now == new_of[path] else repr(now)[:80]}")
    rest = {p: b for p, b in before.items() if p not in saves}
    for path, old in rest.items():
        if after.get(path) not in (old, new_of[path]):
            problems.append(f"{path} holds neither its old nor its new bytes")
    if process.returncode == 0:
        wrong = [p for p in rest if after.get(p) != new_of[p]]
        if wrong:
            problems.append(f"the run said done with {len(wrong)} files old: {wrong[:4]}")
    if temporaries:
        problems.append(f"left behind: {temporaries[:4]}")
    return problems


def busy_read_only(ctx, rng, base):
    """Files without a write bit fail the run with the create error, naming
    the first met, never half-done: the files listed before it are new, it
    and those after it old. A folder without a write bit, as root, may be
    written (nothing refuses root there) or fail the same way, never part."""
    root, before, new_of = _tree(rng, base, 1, rng.randint(5, 60))
    order = listing_order(root, "*")["."]
    locked = set(rng.sample(order, k=rng.randint(1, min(3, len(order))))) if rng.random() < 0.7 else set()
    for name in locked:
        os.chmod(os.path.join(root, name), 0o444)
    folder_locked = not locked or rng.random() < 0.3
    if folder_locked:
        os.chmod(root, 0o555)
    backup = rng.random() < 0.5
    ctx.describe = (f"busy: {len(locked)} read-only files of {len(order)}{', a read-only folder' if folder_locked else ''}"
                    f", {'backups' if backup else '--no-backup'}")
    code, _, err = run([ctx.cli, "--yes"] + ([] if backup else ["--no-backup"]) + ["--", "tree", "*", "int", "long"],
                       base, ctx.timeout)
    os.chmod(root, 0o755)
    after, temporaries = snapshot(root)
    problems = []
    sanitizer_said(problems, "the run", err)
    first = next((n for n in order if n in locked), None)
    if first is not None:
        if code != 1 or f'tree/{first}' not in err:
            problems.append(f"the run should fail on the read-only {first} (the first listed): exit {code}, "
                            f"{err.strip()[:200]!r}")
        cut = order.index(first)
        for i, name in enumerate(order):
            want = new_of[name] if i < cut else before[name]
            if after.get(name) != want:
                problems.append(f"{name} is {'old' if after.get(name) == before[name] else 'other'}, expected "
                                f"{'new' if i < cut else 'old'} (the run stops at {first})")
                break
    elif code == 0:
        if any(after.get(n) != new_of[n] for n in order):
            problems.append("the run said done, with files old")
    elif code == 1:
        if any(after.get(n) != before[n] for n in order[:1]):
            problems.append(f"the read-only folder failed the run part-way: {err.strip()[:200]!r}")
    else:
        problems.append(f"the run ended with exit code {code}: {err.strip()[:200]!r}")
    if temporaries:
        problems.append(f"left behind: {temporaries[:4]}")
    return problems


def busy_links(ctx, rng, base):
    """Symbolic links appear in folders while a tree run with two workers
    walks them: to files of other folders, to folders (above too), to
    nothing, to themselves. The run ends; every file is old or new, and
    when it says done, new; nothing is left behind."""
    root, before, new_of = _tree(rng, base, rng.randint(5, 60), rng.randint(200, 1500))
    command = [ctx.cli, "--yes", "-r", "--jobs", "2"] + ([] if rng.random() < 0.5 else ["--no-backup"]) + \
              ["--", "tree", "*", "int", "long"]
    length = _measure(ctx, base, command)
    folders = sorted({os.path.dirname(p) for p in before} | {"."})
    ctx.describe = f"busy: links made during a -r --jobs 2 run of {length:.2f} s over {len(before)} files"
    process = subprocess.Popen(command, cwd=base, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    started, made = time.monotonic(), 0
    while time.monotonic() - started < length and process.poll() is None:
        folder = rng.choice(folders)
        name = os.path.join(root, folder, f"lnk{made}" + rng.choice([".h", "", ".txt"]))
        target = rng.choice([os.path.join(root, rng.choice(sorted(before))), os.path.join(root, rng.choice(folders)),
                             root, "..", "nowhere", os.path.basename(name)])
        try:
            os.symlink(target, name)
            made += 1
        except OSError:
            pass
        time.sleep(rng.uniform(0, length / 20))
    try:
        _, err = process.communicate(timeout=ctx.timeout * 6)
    except subprocess.TimeoutExpired:
        process.kill()
        return [f"the run did not end within {ctx.timeout * 6} s while {made} links appeared"]
    err = err.decode(errors="replace")
    problems = []
    sanitizer_said(problems, "the run", err)
    after, temporaries = snapshot(root)
    if process.returncode not in (0, 1):
        problems.append(f"the run ended with exit code {process.returncode}: {err[:200]!r}")
    for path in before:
        if after.get(path) not in (before[path], new_of[path]):
            problems.append(f"{path} holds neither its old nor its new bytes")
            break
    if process.returncode == 0:
        wrong = [p for p in before if after.get(p) != new_of[p]]
        if wrong:
            problems.append(f"the run said done with {len(wrong)} files old: {wrong[:4]}")
    if temporaries:
        problems.append(f"left behind: {temporaries[:4]}")
    return problems


CASES = {"text": case_text, "kill": case_kill, "fault": case_fault, "busy": case_busy, "regex": case_regex}
