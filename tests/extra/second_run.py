#!/usr/bin/env python3
"""Runs zreplace-cli over folders that hold earlier runs' backups (x.txt,
x.txt.bak, x.txt.bak.bak, y.bak without y, binary files among them, LF, CR
and CR LF line breaks) and compares each folder afterwards, name for name and
byte for byte, with processing its listing one file at a time
(rewrite_model.one_at_a_time): the listing is taken once; then, for each
listed name in the listing's order, its current bytes go to name + ".bak"
and the file is rewritten.

The listing's order is the folder's own (readdir) for the native tool and
sorted by name, letter case ignored, under Wine, whose FindFirstFile sorts
a Linux folder's names so. (Wine also matches a filter against the names'
8.3 forms, which lists "a.txtx" for "*.txt"; no name made here has one that
differs from its own.)

second_run.py CLI [--wine] [--folders N] [--seed N] [--dir D]
              [--small-batches VAR=VALUE] [--configs LABEL,...]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rewrite_model as model  # noqa: E402

SEARCH, REPLACEMENT = b"alpha", b"OMEGA-1"
TIMEOUT = 120

# label, filter, case sensitive, backup
CONFIGS = [
    ("*.* backups", "*.*", False, True),
    ("*.* backups case", "*.*", True, True),
    ("*.bak backups", "*.bak", False, True),
    ("*.txt backups case", "*.txt", True, True),
    ("*.* no backups", "*.*", False, False),
]


def text(name, rng, binary=False):
    """Bytes that name their first holder, so a diff can tell whose they are."""
    pieces = [f"<{name}>"]
    for _ in range(rng.randint(0, 14)):
        pieces.append(rng.choice(["alpha", "Alpha", "ALPHA", "alph", "beta ", "gamma", " ", "\n", "\r", "\r\n"]))
    data = "".join(pieces).encode()
    if binary:
        at = rng.randint(0, len(data))
        data = data[:at] + b"\0" + data[at:]
    return data


def random_folder(rng):
    files = {}
    for base in rng.sample(["a", "b", "x", "y", "nota", "dados", "Z", "m"], k=rng.randint(3, 6)):
        stem = base + rng.choice([".txt", ".txt", ".log", ".dat", ""])
        depth = rng.randint(0, 3)
        # Now and then the chain lacks its first names: y.bak without y.
        first = 0 if rng.random() < 0.75 else rng.randint(1, max(1, depth))
        for level in range(first, depth + 1):
            name = stem + ".bak" * level
            files[name] = text(name, rng, binary=rng.random() < 0.12)
    return files


def awkward_folders():
    r = random.Random(99)
    return [
        ("chain of three", {
            "x.txt": b"x alpha\nlast",
            "x.txt.bak": b"older alpha\r\n",
            "x.txt.bak.bak": b"oldest alpha\r",
        }),
        ("backup without its file", {"y.bak": b"alpha\n", "y.bak.bak": b"ALPHA\r\n\r\n", "w.txt": b"alpha"}),
        ("binary file whose backup is text", {"b.dat": b"alpha\0alpha\n", "b.dat.bak": b"alpha text\n"}),
        ("text file whose backup is binary", {"c.txt": b"c alpha\n", "c.txt.bak": b"bin\0alpha",
                                              "c.txt.bak.bak": b"third alpha\r"}),
        ("line breaks and empty files", {
            "e.txt": b"", "e.txt.bak": b"\n", "f.txt": b"\r\r\n\n", "f.txt.bak": b"alphaalphaalpha",
            "g": b"no break alpha", "g.bak": b"\ralpha\r",
        }),
        ("many files, one chain", {**{f"n{i:03d}.txt": text(f"n{i:03d}.txt", r) for i in range(30)},
                                   "n007.txt.bak": b"older n007 alpha\n",
                                   "n007.txt.bak.bak": b"oldest n007 alpha\n"}),
    ]


class Tool:
    def __init__(self, cli, wine, env_extra):
        self.cli, self.wine = cli, wine
        self.env = dict(os.environ)
        self.env.update(env_extra)

    def folder_arg(self, folder):
        return "Z:" + folder.replace("/", "\\") if self.wine else folder

    def run(self, folder, filter_, case_sensitive, backup):
        command = ([self.cli] if not self.wine else ["wine", self.cli]) + ["--yes"]
        if case_sensitive:
            command.append("--case-sensitive")
        if not backup:
            command.append("--no-backup")
        command += [self.folder_arg(folder), filter_, SEARCH.decode(), REPLACEMENT.decode()]
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                                  env=self.env)
        except subprocess.TimeoutExpired:
            return -1, "no end within the timeout"
        return done.returncode, (done.stderr + done.stdout).decode(errors="replace").strip()

    def listing_order(self, folder, names):
        """The order the tool lists `names` of the unchanged `folder` in."""
        if self.wine:
            # Names compared upper-cased: "a_b" comes after "ab".
            return sorted(names, key=str.upper)
        return [n for n in os.listdir(folder) if n in names]

    def matches(self, name, filter_):
        return model.matches(name, filter_, ignore_case=self.wine)


def origins(files):
    """Labels for the contents a folder can end with."""
    labels = {}
    for name, data in files.items():
        labels.setdefault(data, f"{name}'s pre-run bytes")
    for name, data in files.items():
        once = model.rewrite(data, SEARCH, REPLACEMENT, False)
        labels.setdefault(once, f"{name}'s pre-run bytes rewritten")
        once_cs = model.rewrite(data, SEARCH, REPLACEMENT, True)
        labels.setdefault(once_cs, f"{name}'s pre-run bytes rewritten")
        labels.setdefault(model.rewrite(once, SEARCH, REPLACEMENT, False), f"{name}'s pre-run bytes rewritten twice")
        labels.setdefault(model.rewrite(once_cs, SEARCH, REPLACEMENT, True), f"{name}'s pre-run bytes rewritten twice")
    return labels


def run_case(tool, base, label, files, config):
    name, filter_, case_sensitive, backup = config
    folder = os.path.join(base, "case")
    shutil.rmtree(folder, ignore_errors=True)
    model.write_folder(folder, files)
    listed = [n for n in files if tool.matches(n, filter_)]
    listing = tool.listing_order(folder, set(listed))
    expected = model.one_at_a_time(files, listing, SEARCH, REPLACEMENT, case_sensitive, backup)
    code, said = tool.run(folder, filter_, case_sensitive, backup)
    actual = model.snapshot(folder)
    model.label_origins(origins(files))
    diff = model.differences(expected, actual)
    if code != 0:
        diff.insert(0, f"exit code {code}: {said[:300]}")
    # Pre-run bytes that one-at-a-time processing keeps somewhere and this
    # run left nowhere.
    lost = sorted(n for n, d in files.items()
                  if d in expected.values() and d not in actual.values())
    return diff, lost, listing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--wine", action="store_true", help="CLI is the Windows build, run under Wine")
    parser.add_argument("--folders", type=int, default=12, help="random folders per configuration")
    parser.add_argument("--seed", type=int, default=18)
    parser.add_argument("--dir", default=None)
    parser.add_argument("--small-batches", default=None, metavar="VAR=VALUE",
                        help="environment setting that forces small batches; every case runs again with it")
    parser.add_argument("--configs", default=None, help="the configurations to run, by label, comma-separated")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.path.isfile(cli):
        sys.exit(f"second run: {cli} is missing; build zreplace-cli first")

    tools = [("", Tool(cli, args.wine, {}))]
    if args.small_batches:
        var, _, value = args.small_batches.partition("=")
        tools.append((f" [{var}={value}]", Tool(cli, args.wine, {var: value})))

    rng = random.Random(args.seed)
    randoms = [(f"random {i + 1}", random_folder(rng)) for i in range(args.folders)]
    cases = randoms + awkward_folders()
    where = "under Wine" if args.wine else "native"
    base = tempfile.mkdtemp(prefix="zr-second-run-", dir=args.dir)
    failed = 0
    try:
        for suffix, tool in tools:
            for config in CONFIGS:
                if args.configs and config[0] not in args.configs.split(","):
                    continue
                matched = random_matched = lossy = lost_files = 0
                for label, files in cases:
                    diff, lost, listing = run_case(tool, base, label, files, config)
                    if not diff:
                        matched += 1
                        random_matched += label.startswith("random")
                        continue
                    failed += 1
                    lossy += bool(lost)
                    lost_files += len(lost)
                    print(f"FAIL {where} {config[0]}{suffix}, {label}: listing {listing}")
                    for line in diff:
                        print(f"    {line}")
                    if lost:
                        print(f"    pre-run bytes gone that one-at-a-time keeps: {', '.join(lost)}")
                print(f"{where} {config[0]}{suffix}: {random_matched} of {len(randoms)} random folders and "
                      f"{matched - random_matched} of {len(cases) - len(randoms)} awkward ones as one-at-a-time "
                      f"leaves them; {lossy} folders lost {lost_files} files' pre-run bytes that it keeps")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    if failed:
        sys.exit(f"second run ({where}): {failed} folders differ from one-at-a-time processing")
    print(f"second run ({where}): every folder as one-at-a-time processing leaves it")


if __name__ == "__main__":
    main()
