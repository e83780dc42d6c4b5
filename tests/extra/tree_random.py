"""zreplace-cli -r over random trees, compared with a reference that walks
the tree itself and applies the per-file model (rewrite_model.py) to each
folder's listing: folders at several depths, links to folders (never
entered), version-control folders (skipped unless --include-vcs), excluded
names, several filter patterns, backups of backups, and files in UTF-8,
Windows-1252, UTF-16 with a byte-order mark and binary.

    tree_random.py CLI [--trees N] [--seed S] [--root DIR]   # random trees
    tree_random.py CLI --copy-of /usr/include                # a real tree
"""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rewrite_model as model  # noqa: E402

VCS = {".git", ".hg", ".svn"}
WORDS = [b"alpha", b"Beta", b"gamma", b"int", b"INT", b"long", b"x", b"\xc3\xa3o", b"caf\xc3\xa9"]


def text_utf8(rng):
    lines = []
    for _ in range(rng.randint(0, 12)):
        line = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(0, 8)))
        lines.append(line + rng.choice([b"\n", b"\r\n", b"\r"]))
    return b"".join(lines)


def make_file(rng):
    """(kind, bytes) of a new file."""
    kind = rng.choice(["utf8", "utf8", "cp1252", "utf16", "binary"])
    text = text_utf8(rng)
    if kind == "cp1252":
        return kind, text.decode("utf-8").encode("cp1252")
    if kind == "utf16":
        return kind, b"\xff\xfe" + text.decode("utf-8").encode("utf-16-le")
    if kind == "binary":
        return kind, b"PK\x03\x04\0" + text
    return kind, text


def expected_bytes(data, search, replacement, case_sensitive):
    """What the rewrite leaves in one file, in the file's own encoding."""
    if data.startswith(b"\xff\xfe"):
        inner = data[2:].decode("utf-16-le").encode("utf-8")
        out = model.rewrite(inner, search, replacement, case_sensitive)
        return b"\xff\xfe" + out.decode("utf-8").encode("utf-16-le")
    return model.rewrite(data, search, replacement, case_sensitive)


def build_tree(rng, root, depth):
    os.makedirs(root, exist_ok=True)
    for i in range(rng.randint(0, 6)):
        name = rng.choice(["a", "b", "c", "skip", "d"]) + str(i) + rng.choice([".txt", ".h", ".md", ".dat"])
        _, data = make_file(rng)
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
        if rng.random() < 0.2:
            # An earlier run's backup, and a backup of it: a chain the run
            # must leave as one file at a time would.
            with open(os.path.join(root, name + ".bak"), "wb") as f:
                f.write(make_file(rng)[1])
    if depth > 0:
        for i in range(rng.randint(0, 3)):
            name = rng.choice(["sub", "src", "skip", ".git", ".svn", "lib"]) + ("" if rng.random() < 0.3 else str(i))
            build_tree(rng, os.path.join(root, name), depth - 1)
    if rng.random() < 0.3:
        # A link to a folder: never entered, whatever it leads to.
        target = rng.choice([".", "..", "/usr/share/doc"])
        try:
            os.symlink(target, os.path.join(root, "link" + str(rng.randint(0, 9))))
        except FileExistsError:
            pass


def matches_any(name, patterns):
    return any(model.matches(name, p) for p in patterns)


def reference(root, patterns, excludes, include_vcs, search, replacement, case_sensitive, backup):
    """path -> bytes of every file of the tree after the run, walking it
    apart from the tool: folders (not links to them) unless skipped, each
    folder's matching files one at a time in its listing's order."""
    result = actual(root)  # folders the walk skips keep every byte
    stack = [root]
    while stack:
        folder = stack.pop()
        names = os.listdir(folder)
        files = {}
        listing = []
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) and os.path.isdir(path):
                continue
            if os.path.isdir(path):
                if name in VCS and not include_vcs:
                    continue
                if matches_any(name, excludes):
                    continue
                stack.append(path)
                continue
            with open(path, "rb") as f:
                files[name] = f.read()
            if matches_any(name, patterns) and not matches_any(name, excludes):
                listing.append(name)
        after = dict(files)
        for name in listing:
            data = after[name]
            # UTF-16 with its byte-order mark is text, NUL bytes and all.
            if model.is_binary(data) and not data.startswith(b"\xff\xfe"):
                continue
            if backup:
                after[name + ".bak"] = data
            after[name] = expected_bytes(data, search, replacement, case_sensitive)
        for name, data in after.items():
            result[os.path.join(folder, name)] = data
    return result


def actual(root):
    result = {}
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                result[path] = f.read()
    return result


def run_case(cli, rng, work, case):
    root = os.path.join(work, f"tree{case}")
    build_tree(rng, root, rng.randint(1, 4))
    patterns = rng.choice([["*.txt"], ["*.txt", "*.h"], ["*"], ["*.*"], ["a*", "*.md"]])
    excludes = rng.choice([[], ["skip*"], ["skip*", "*.md"], ["lib"]])
    include_vcs = rng.random() < 0.3
    backup = rng.random() < 0.6
    case_sensitive = rng.random() < 0.5
    search, replacement = rng.choice([(b"int", b"long"), (b"alpha", b"A"), (b"x", b"xx"), (b"Beta", b"")])
    jobs = rng.choice(["1", "2", "4"])
    expected = reference(root, patterns, excludes, include_vcs, search, replacement, case_sensitive, backup)
    args = [cli, "-r", "--yes", "--jobs", jobs]
    if not backup:
        args.append("--no-backup")
    if case_sensitive:
        args.append("--case-sensitive")
    if include_vcs:
        args.append("--include-vcs")
    for e in excludes:
        args += ["--exclude", e]
    args += [root, ";".join(patterns), search.decode(), replacement.decode()]
    done = subprocess.run(args, capture_output=True)
    if done.returncode != 0:
        return [f"exit {done.returncode}: {done.stderr.decode(errors='replace')}"]
    got = actual(root)
    return model.differences(expected, got)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--trees", type=int, default=40)
    parser.add_argument("--seed", type=int, default=26)
    parser.add_argument("--root")
    parser.add_argument("--copy-of")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="zr-tree-", dir=args.root)
    failures = 0
    try:
        if args.copy_of:
            failures += copy_run(args.cli, args.copy_of, work)
        else:
            rng = random.Random(args.seed)
            for case in range(args.trees):
                problems = run_case(args.cli, rng, work, case)
                if problems:
                    failures += 1
                    print(f"tree {case}:")
                    for line in problems:
                        print("  " + line)
            print(f"random trees: {args.trees - failures} of {args.trees} as the reference")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def copy_run(cli, source, work):
    """A copy of a real tree, every header rewritten as the reference says
    by two workers: with backups; then without, where old files of one
    folder serve new files of others, under a small limit of open
    descriptors, and with files of three modes, each of which must keep its
    own."""
    failures = 0
    for backup in (True, False):
        root = os.path.join(work, "copy-backups" if backup else "copy")
        # Links to files are the one-folder rewrite's own business (and its
        # tests'); here every name is a file or a folder of its own.
        shutil.copytree(source, root, symlinks=False, ignore_dangling_symlinks=True)
        rng = random.Random(26)
        modes = {}
        for folder, _, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                mode = rng.choice([0o644, 0o644, 0o600, 0o640])
                os.chmod(path, mode)
                modes[path] = mode
        expected = reference(root, ["*.h"], [], False, b"int", b"long", False, backup)
        args = [cli, "-r", "--jobs", "2"] + ([] if backup else ["--no-backup"]) + [root, "*.h", "int", "long"]

        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (128, 128))

        done = subprocess.run(args, capture_output=True, preexec_fn=None if backup else few_descriptors)
        label = f"copy of {source} ({'backups' if backup else 'no backups, 128 descriptors'})"
        if done.returncode != 0:
            print(f"{label}: exit {done.returncode}: {done.stderr.decode(errors='replace')}")
            failures += 1
            continue
        problems = model.differences(expected, actual(root))
        problems += [f"{path!r} has mode {os.stat(path).st_mode & 0o7777:o}, not {mode:o}"
                     for path, mode in modes.items() if os.stat(path).st_mode & 0o7777 != mode][:6]
        print(f"{label}: {len(expected)} files, {'as the reference' if not problems else 'DIFFERENT'}")
        for line in problems:
            print("  " + line)
        failures += 1 if problems else 0
    return failures


if __name__ == "__main__":
    sys.exit(main())
