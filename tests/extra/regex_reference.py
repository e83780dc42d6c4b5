#!/usr/bin/env python3
"""Random regular expressions, lines and replacements, replaced by the
program's regular expressions (through zr_regex_driver) and by Python's re
(re.sub per line); the two results must be the same.

Usage: regex_reference.py DRIVER [--cases N] [--seed S]
       regex_reference.py --cli ZREPLACE_CLI [--cases N] [--seed S]

With --cli the same random patterns go through `zreplace-cli -E` on real
files, one case per run: each case's lines are written in UTF-8, in
Windows-1252 and in UTF-16 LE (with its mark), and each file must come back
as Python's re.sub per line gives it, in its own encoding with CR LF breaks.

Patterns are drawn from the syntax both share, over a few ASCII and
non-ASCII letters whose case both fold alike. Repetitions (other than ?)
of a body that can match empty are left out: there the groups may differ,
and so is \B on an empty line, which Python never matches (docs/regex.md).
Every tenth pattern is also mutated (a character dropped, doubled or
inserted): Python and the program must then agree on refusing it, apart
from the syntax only one of them has.
"""

import argparse
import random
import re
import subprocess
import sys
import warnings

LETTERS = "abcéÇ"
LINE_CHARS = "abcABCéÉçÇ _1-"


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.groups = 0
        self.names = []

    # Each part gives its text and whether it can match the empty text.
    def alt(self, depth):
        n = 1 if self.r.random() < 0.75 else self.r.randint(2, 3)
        branches = [self.seq(depth) for _ in range(n)]
        return "|".join(t for t, _ in branches), any(e for _, e in branches)

    def seq(self, depth):
        items = [self.item(depth) for _ in range(self.r.randint(0 if depth else 1, 4))]
        return "".join(t for t, _ in items), all(e for _, e in items)

    def item(self, depth):
        atom, nullable, assertion = self.atom(depth)
        if assertion or self.r.random() < 0.55:
            return atom, nullable
        q = self.r.choice(["*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}"])
        if nullable:
            q = "?"
        lazy = "?" if self.r.random() < 0.3 else ""
        return atom + q + lazy, nullable or q in ("*", "?", "{0,2}")

    def cls(self):
        parts = []
        for _ in range(self.r.randint(1, 3)):
            k = self.r.random()
            if k < 0.2:
                parts.append(self.r.choice(["\\d", "\\w", "\\s", "\\W"]))
            elif k < 0.45:
                parts.append(self.r.choice(["a-c", "A-C", "à-é", "0-9"]))
            else:
                parts.append(self.r.choice(LETTERS + "_ -"))
        body = "".join(parts)
        if body.startswith("-") or body.endswith("-"):
            body = body.replace("-", "\\-") if len(body) > 1 else "\\-"
        return "[" + ("^" if self.r.random() < 0.3 else "") + body + "]"

    # (text, can match empty, is an assertion)
    def atom(self, depth):
        k = self.r.random()
        if k < 0.4:
            return self.r.choice(LETTERS), False, False
        if k < 0.5:
            return ".", False, False
        if k < 0.62:
            return self.cls(), False, False
        if k < 0.7:
            return self.r.choice(["\\d", "\\w", "\\s", "\\D", "\\W", "\\S"]), False, False
        if k < 0.76:
            return self.r.choice(["^", "$", "\\b", "\\B"]), True, True
        if k < 0.78:
            return self.r.choice(["\\.", "\\-", "\\x61", "\\u00e9"]), False, False
        if depth >= 3:
            return self.r.choice(LETTERS), False, False
        inner, nullable = self.alt(depth + 1)
        kind = self.r.random()
        if kind < 0.5:
            self.groups += 1
            return "(" + inner + ")", nullable, False
        if kind < 0.7:
            self.groups += 1
            name = "g%d" % self.groups
            self.names.append(name)
            return "(?P<" + name + ">" + inner + ")", nullable, False
        return "(?:" + inner + ")", nullable, False


def template(rnd, groups, names):
    out = []
    for _ in range(rnd.randint(0, 4)):
        k = rnd.random()
        if k < 0.35:
            out.append(rnd.choice(["x", "-", "é", "<", ">", ""]))
        elif k < 0.7:
            out.append("$%d" % rnd.randint(0, groups))
        elif k < 0.8:
            out.append("${%d}" % rnd.randint(0, groups))
        elif k < 0.9 and names:
            out.append("${%s}" % rnd.choice(names))
        else:
            out.append("$$")
    return "".join(out)


def python_sub(pattern, flags, tmpl, line):
    parts = re.findall(r"\$\$|\$\{[^}]*\}|\$\d\d?|[^$]+", tmpl)

    def repl(m):
        s = []
        for p in parts:
            if p == "$$":
                s.append("$")
            elif p.startswith("${"):
                key = p[2:-1]
                s.append(m.group(int(key) if key.isdigit() else key) or "")
            elif p.startswith("$"):
                s.append(m.group(int(p[1:])) or "")
            else:
                s.append(p)
        return "".join(s)

    return re.sub(pattern, repl, line, flags=flags)


# Refusals of syntax only the program refuses (Python has it) or only the
# program has; a mutated pattern refused for one of these is not a fault.
ONLY_ONE_SIDE = ("construção de grupo desconhecida", "look-around", "referência a grupo", "repetição repetida",
                 "escape desconhecido", "repetição acima de 1000")


def ours_refusal_expected(pattern):
    return "(?<=" in pattern or "(?<!" in pattern


def mutate(rnd, pattern):
    i = rnd.randrange(len(pattern) + 1)
    k = rnd.random()
    if k < 0.4 and i < len(pattern):
        return pattern[:i] + pattern[i + 1:]
    if k < 0.7 and i < len(pattern):
        return pattern[:i] + pattern[i] + pattern[i:]
    return pattern[:i] + rnd.choice("()[]{}*+?|\\^$-,") + pattern[i:]


ENCODINGS = (("utf8.txt", "utf-8", b""), ("cp1252.txt", "cp1252", b""), ("utf16.txt", "utf-16-le", b"\xff\xfe"))


def cli_mode(args):
    """The tool on real files, in each encoding it tells apart by itself."""
    import os
    import tempfile
    rnd = random.Random(args.seed)
    warnings.simplefilter("ignore", FutureWarning)
    failures = compared = 0
    with tempfile.TemporaryDirectory(prefix="zr-regex-") as folder:
        for case in range(args.cases):
            g = Gen(rnd)
            pattern = g.alt(0)[0]
            ignore = rnd.random() < 0.3
            tmpl = template(rnd, g.groups, g.names)
            flags = re.IGNORECASE if ignore else 0
            try:
                if re.compile(pattern, flags).groups != g.groups:
                    tmpl = "$0"
            except re.error:
                continue  # the driver's mode compares refusals
            lines = ["".join(rnd.choice(LINE_CHARS) for _ in range(rnd.randint(1 if "\\B" in pattern else 0, 14)))
                     for _ in range(rnd.randint(1, 4))]
            expected = "".join(python_sub(pattern, flags, tmpl, line) + "\r\n" for line in lines)
            for name, encoding, mark in ENCODINGS:
                with open(os.path.join(folder, name), "wb") as f:
                    # Every line with its break: a last empty one is then a line too.
                    f.write(mark + "".join(line + "\n" for line in lines).encode(encoding))
            command = [args.cli, "-E", "--yes", "--no-backup"] + ([] if ignore else ["--case-sensitive"])
            run = subprocess.run(command + ["--", folder, "*.txt", pattern, tmpl], capture_output=True)
            if run.returncode != 0:
                failures += 1
                print("refused: %r flags=%d repl=%r: %s" % (pattern, ignore, tmpl, run.stderr.decode(errors="replace")))
                continue
            for name, encoding, mark in ENCODINGS:
                with open(os.path.join(folder, name), "rb") as f:
                    got = f.read()
                if encoding == "cp1252" and all(line.isascii() for line in lines):
                    encoding = "utf-8"  # a file all ASCII is valid UTF-8, and read so
                compared += 1
                if got != mark + expected.encode(encoding):
                    failures += 1
                    print("differs in %s: %r flags=%d repl=%r lines=%r: python %r, ours %r" %
                          (encoding, pattern, ignore, tmpl, lines, expected, got[len(mark):].decode(encoding, "replace")))
            if failures > 20:
                break
    print("regex_reference --cli: %d cases, %d files compared, %d differences" % (args.cases, compared, failures))
    sys.exit(1 if failures else 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("driver", nargs="?")
    ap.add_argument("--cli", help="zreplace-cli to run on real files instead of the driver")
    ap.add_argument("--cases", type=int, default=None)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    if args.cli:
        args.cases = args.cases or 600
        return cli_mode(args)
    if not args.driver:
        ap.error("give the driver or --cli")
    args.cases = args.cases or 3000
    rnd = random.Random(args.seed)
    # Python warns of sets that later versions may read otherwise.
    warnings.simplefilter("ignore", FutureWarning)
    proc = subprocess.Popen([args.driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            encoding="utf-8")
    failures = 0
    compared = 0

    def ask(text):
        proc.stdin.write(text + "\n")
        proc.stdin.flush()
        answer = proc.stdout.readline()
        if not answer:
            sys.exit("regex_reference: the driver stopped (status %s)" % proc.wait())
        return answer.rstrip("\n")

    for case in range(args.cases):
        g = Gen(rnd)
        pattern = g.alt(0)[0]
        mutated = case % 10 == 9
        ignore = rnd.random() < 0.3
        tmpl = template(rnd, g.groups, g.names)
        if mutated:
            pattern = mutate(rnd, pattern)
            tmpl = "[$0]"
        flags = re.IGNORECASE if ignore else 0
        try:
            compiled = re.compile(pattern, flags)
            py_error = None
            if compiled.groups != g.groups:
                tmpl = "$0"
        except re.error as e:
            py_error = str(e)
            # (?<name>...): a later Python has it.
            if "unknown extension ?<" in py_error and not ours_refusal_expected(pattern):
                py_error = "skip"
        answer = ask("P\t%d\t%s\t%s" % (ignore, pattern, tmpl))
        ours_error = answer[2:] if answer.startswith("E\t") else None
        if py_error == "skip":
            continue
        if py_error or ours_error:
            if bool(py_error) != bool(ours_error) and not (ours_error and any(s in ours_error for s in ONLY_ONE_SIDE)):
                failures += 1
                print("refusal differs: %r flags=%d: python %r, ours %r" % (pattern, ignore, py_error, ours_error))
            if ours_error and not py_error:
                continue
            if py_error:
                continue
        for _ in range(rnd.randint(1, 4)):
            line = "".join(rnd.choice(LINE_CHARS) for _ in range(rnd.randint(0 if "\\B" not in pattern else 1, 14)))
            ours = ask("L\t" + line)[2:]
            expected = python_sub(pattern, flags, tmpl, line)
            compared += 1
            if ours != expected:
                failures += 1
                print("differs: %r flags=%d repl=%r line=%r: python %r, ours %r" % (pattern, ignore, tmpl, line,
                                                                                     expected, ours))
        if failures > 20:
            break
    proc.stdin.close()
    if proc.wait() != 0:
        failures += 1
        print("the driver ended with status %d" % proc.returncode)
    print("regex_reference: %d cases, %d lines compared, %d differences" % (args.cases, compared, failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
