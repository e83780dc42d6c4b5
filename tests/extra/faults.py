#!/usr/bin/env python3
"""A disk that fails under zreplace-cli: the fault matrix.

fault_inject.c (an LD_PRELOAD library, built here) makes one of the calls
that write, flush, create, rename, link or remove fail with EIO or ENOSPC,
once or from its n-th call on (a pulled USB stick fails every call from
some moment on). Each case runs the tool over a fresh copy of one small
corpus, in one of six situations (one folder, or a tree with -r and 1 or
2 workers; backups on or off), and checks what the run left:

- exit 1 with a message, or exit 0 with the whole job done and nothing
  said. Exit 0 is refused when a failed call was about the tree's own files
  or folders (a flush, a write, a create, a rename or a link there): such
  a run cannot have finished honestly. Failures the tool may absorb are
  those of its journal outside the tree (it then goes on without one, and
  the journal it could not write stays in the state folder), syncfs (it
  narrows the flush down file by file), the exchange of names (renameat2:
  a plain rename does the same job), a full disk met once (it gives room
  back and tries again) and the removal of a file of the run's own (it may
  stay behind as a temporary `.zr-…` for the next run to remove, but then
  the run says so and exits 1: a run that says done has removed what it
  kept). A fault that never fired needs exit 0 and every file new;
- every path the messages quote is a file or folder of the tree (or the
  backup name of one of its files), with no NUL or other control bytes;
- every file holds exactly its old or its new bytes (the new ones computed
  here: every occurrence of SEARCH, ASCII case ignored, replaced), files
  the filter leaves out untouched, every backup holds its file's old bytes
  (or the older backup it replaced, while the file is still old), no name
  beyond the user's files and their backups (temporary names `.zr-…` only
  after a failed removal, and only with exit 1);
- the asan build's stderr holds no sanitizer report;
- a run left mid-way (exit 1, files still old, leftovers) is followed by
  a run without faults, which must exit 0, leave every file new, every
  backup the bytes the file had before it, and nothing behind (a journal
  the tool keeps in its state folder is counted, not failed: one that names
  nothing goes after 90 days).

faults.py [--cli PATH]... [--quick] [--seed N] [--dir D] [--only TEXT] [--verbose]
  --cli     the build to test (repeatable); default: build/native and
            build/asan of this checkout, whichever exist
  --quick   the subset tests/extra/faults.sh runs
  --only    run only the cases whose name contains TEXT
  --verbose every case, its failed calls and the message in full
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SEARCH, REPLACEMENT = b"alpha", b"Omega-7"
FILTER = "*.txt"
TIMEOUT = 120
# Paths longer than a short string's inline room: a path read from a freed
# string then shows as the garbage it is.
TREE = "arvore-sob-falhas"

# The calls the library can fail, alone or as a set counted together.
FLUSHES = "fsync,fdatasync,syncfs"
DISK = "fsync,fdatasync,syncfs,renameat2,renameat,linkat,unlinkat,unlink,write,pwrite,openat"
# Calls about the tree's own files whose failure must end the run with an
# error: the run cannot have done its job honestly without them.
# The exchange of names (renameat2) is left out: where it fails the tool
# puts the file in place by a plain rename, which does the same job.
MUST_REPORT = {"fsync", "fdatasync", "write", "pwrite", "pwrite64", "open", "open64", "openat", "openat64",
               "renameat", "rename", "linkat", "link"}
REMOVALS = {"unlinkat", "unlink"}

SITUATIONS = [
    # name, arguments
    ("folder", []),
    ("folder-nobak", ["--no-backup"]),
    ("tree-j1", ["-r", "--jobs", "1"]),
    ("tree-j1-nobak", ["-r", "--jobs", "1", "--no-backup"]),
    ("tree-j2", ["-r", "--jobs", "2"]),
    ("tree-j2-nobak", ["-r", "--jobs", "2", "--no-backup"]),
]

SANITIZER = re.compile(rb"ERROR: (Address|Leak|Undefined|Thread)Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")


# --- the corpus and what the tool must make of it -------------------------

def new_bytes(data):
    """Every occurrence of SEARCH, ASCII letter case ignored, replaced; the
    corpus is ASCII with CR LF line ends, so nothing else changes."""
    return re.sub(re.escape(SEARCH), lambda m: REPLACEMENT, data, flags=re.IGNORECASE)


def make_text(rng, size):
    words = [b"alpha", b"ALPHA", b"Alpha", b"aLpHa", b"alp", b"ha", b"beta", b"gamma", b"x" * 30, b"lorem"]
    lines, total = [], 0
    while total < size:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(1, 12)))
        lines.append(line)
        total += len(line) + 2
    return b"\r\n".join(lines) + b"\r\n"


def make_corpus(rng, quick):
    """{relative path: bytes} for the files, and the folders. Six folders,
    files of a few bytes to a few hundred KiB (several write blocks), some
    without an occurrence, some the filter leaves out, a few with an older
    backup."""
    folders = ["", "a", "a/b", "a/b/c", "d", "d/e"]
    per_folder = (8, 20) if quick else (25, 60)
    files = {}
    for folder in folders:
        for i in range(rng.randint(*per_folder)):
            size = rng.choice([0, 30, 200, 900, 4000])
            data = make_text(rng, size) if size else b""
            if rng.random() < 0.15:
                data = data.lower().replace(b"alpha", b"beta")  # no occurrence
            files[os.path.join(folder, f"f{i:03d}.txt")] = data
        files[os.path.join(folder, "notes.md")] = b"alpha stays here\r\n"
    big = ["a/b/big.txt", "d/big.txt"] if quick else ["big.txt", "a/b/big.txt", "d/big.txt", "d/e/big.txt"]
    for path in big:
        files[path] = make_text(rng, rng.choice([300_000, 700_000]))
    older = {}
    for path in rng.sample(sorted(p for p in files if p.endswith(".txt")), 4):
        older[path + ".bak"] = b"an older backup\r\n"
    files.update(older)
    return files, folders


def matching(path):
    return path.endswith(".txt")


def in_scope(path, recursive):
    return recursive or os.sep not in path


def snapshot(top):
    found, folders = {}, set()
    for at, dirs, names in os.walk(top):
        rel = os.path.relpath(at, top)
        folders.add("" if rel == "." else rel)
        for name in names:
            path = os.path.join(at, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, top)] = f.read()
    return found, folders


# --- running one case -------------------------------------------------------

class Build:
    def __init__(self, cli):
        self.cli = os.path.abspath(cli)
        self.name = os.path.relpath(self.cli, ROOT) if self.cli.startswith(ROOT) else self.cli
        linked = subprocess.run(["ldd", self.cli], capture_output=True, text=True).stdout
        asan = re.search(r"(\S*libasan\.so\S*) => (\S+)", linked)
        self.asan = asan.group(2) if asan else None


def run_tool(build, situation_args, work, state, preload=None, fault_env=None):
    env = dict(os.environ)
    for key in list(env):
        if key.startswith("ZR_FAULT"):
            del env[key]
    env["XDG_STATE_HOME"] = state
    env["NO_COLOR"] = "1"
    env["LC_ALL"] = "C.UTF-8"
    if build.asan:
        # Exit codes apart from the tool's own 1; reports on stderr.
        env["ASAN_OPTIONS"] = "exitcode=86:detect_leaks=1:" + env.get("ASAN_OPTIONS", "")
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:" + env.get("UBSAN_OPTIONS", "")
    if preload:
        # The sanitizer runtime has to come first in the list of libraries.
        env["LD_PRELOAD"] = f"{build.asan}:{preload}" if build.asan else preload
        env.update(fault_env)
    command = [build.cli, "--yes", *situation_args, TREE, FILTER, SEARCH.decode(), REPLACEMENT.decode()]
    try:
        done = subprocess.run(command, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT)
        return done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired as e:
        return None, e.stdout or b"", e.stderr or b""


def quoted_paths(stderr):
    return re.findall(rb'"([^"\n]*)"', stderr)


def check_message(problems, stderr, corpus, folders, recursive):
    if b"\0" in stderr:
        problems.append("NUL bytes on stderr")
    paths = quoted_paths(stderr)
    if not paths:
        problems.append("no quoted file or folder in the message")
    for raw in paths:
        shown = raw.decode("utf-8", "backslashreplace")
        if re.search(rb"[\x00-\x1f\x7f]", raw) or "\\x" in shown:
            problems.append(f"garbage in a quoted path: {shown[:80]!r}")
            continue
        rel = os.path.normpath(shown)
        if rel == TREE or rel == TREE + "/":
            continue
        if not rel.startswith(TREE + "/"):
            problems.append(f"quoted path outside the tree: {shown[:80]!r}")
            continue
        rel = rel[len(TREE) + 1:]
        known = rel in corpus or rel in folders or (rel.endswith(".bak") and rel[:-4] in corpus)
        if not known:
            problems.append(f"quoted path is no file of the tree: {shown[:80]!r}")


def check_tree(problems, top, corpus, folders, recursive, backup, allow_leftovers, before=None):
    """Files old or new, backups right, nothing else. `before` (a later run):
    what the files held when this run started. Returns (files new, files
    in scope, temporary leftovers)."""
    found, found_folders = snapshot(top)
    if found_folders != set(folders):
        problems.append(f"folders changed: {sorted(found_folders ^ set(folders))[:3]}")
    start = before or corpus
    new_count = scope = 0
    leftovers = []
    for path, data in corpus.items():
        now = found.get(path)
        if path.endswith(".bak") and path[:-4] in corpus:
            continue  # checked with its file
        if now is None:
            problems.append(f"{path} is gone")
            continue
        if not matching(path) or not in_scope(path, recursive):
            if now != start[path]:
                problems.append(f"{path} changed though the run leaves it out")
            continue
        scope += 1
        expected = new_bytes(data)
        if now == expected:
            new_count += 1
        elif now != data:
            problems.append(f"{path} holds neither its old nor its new bytes ({len(now)} bytes)")
        bak = found.get(path + ".bak")
        was_bak = start.get(path + ".bak")
        if not backup:
            if bak != was_bak:
                problems.append(f"{path}.bak changed without backups")
        elif now == expected and now != start[path]:
            if bak != start[path]:
                problems.append(f"{path} rewritten but its .bak does not hold the bytes it had")
        elif bak is not None and bak not in (start[path], was_bak):
            problems.append(f"{path}.bak holds neither the file's bytes nor the older backup")
    for path in sorted(set(found) - set(corpus)):
        name = os.path.basename(path)
        owner = path[:-4]
        if backup and path.endswith(".bak") and owner in corpus and matching(owner) and in_scope(owner, recursive):
            continue  # a new backup, checked with its file
        if name.startswith(".zr-") and allow_leftovers:
            leftovers.append(path)
            continue
        problems.append(f"left behind: {path}")
    return new_count, scope, leftovers


def journals(state):
    folder = os.path.join(state, "zreplace")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def read_log(path):
    """The calls failed (call, n, path) and how many of each were made."""
    fired, count = [], {}
    if os.path.exists(path):
        with open(path, errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 5)
                if parts[0] == "fail" and len(parts) == 6:
                    fired.append((parts[2], int(parts[3]), parts[5]))
                elif parts[0] == "calls" and len(parts) == 4:
                    count[parts[2]] = count.get(parts[2], 0) + int(parts[3])
    return fired, count


class Matrix:
    def __init__(self, args, work, corpus, folders):
        self.args, self.work, self.corpus, self.folders = args, work, corpus, folders
        self.pristine = os.path.join(work, "pristine")
        os.makedirs(self.pristine)
        for path, data in corpus.items():
            full = os.path.join(self.pristine, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        for folder in folders:
            os.makedirs(os.path.join(self.pristine, folder), exist_ok=True)
        self.library = os.path.join(work, "fault_inject.so")
        source = os.path.join(ROOT, "tests", "extra", "fault_inject.c")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", self.library, source, "-ldl"], check=True)
        self.failures = []
        self.journals_kept = []
        self.cases = 0
        self.serial = 0

    def fresh(self):
        self.serial += 1
        case_dir = os.path.join(self.work, f"case{self.serial}")
        shutil.copytree(self.pristine, os.path.join(case_dir, TREE), symlinks=True)
        os.makedirs(os.path.join(case_dir, "state"))
        return case_dir

    def done(self, case_dir):
        shutil.rmtree(case_dir, ignore_errors=True)

    def count(self, build, situation):
        """How many calls of each set a clean run makes."""
        case_dir = self.fresh()
        log = os.path.join(case_dir, "log")
        env = {"ZR_FAULT": DISK, "ZR_FAULT_AT": "0", "ZR_FAULT_LOG": log}
        code, _, err = run_tool(build, situation[1], case_dir, os.path.join(case_dir, "state"), self.library, env)
        _, made = read_log(log)
        self.done(case_dir)
        if code != 0:
            line = f"FAIL [{build.name}] {situation[0]}: a run with nothing failing ended with {code}: {err[:200]!r}"
            print(line)
            self.failures.append(line)
        counts = {}
        for calls in set(DISK.split(",")) | {FLUSHES, DISK}:
            counts[calls] = sum(made.get(call, 0) for call in calls.split(","))
        return counts

    def case(self, build, situation, calls, errno_name, mode, at):
        name = f"{calls} {errno_name} {mode} n={at} {situation[0]}"
        if self.args.only and self.args.only not in name:
            return
        self.cases += 1
        args = situation[1]
        recursive = "-r" in args
        backup = "--no-backup" not in args
        case_dir = self.fresh()
        top, state, log = os.path.join(case_dir, TREE), os.path.join(case_dir, "state"), os.path.join(case_dir, "log")
        env = {"ZR_FAULT": calls, "ZR_FAULT_ERRNO": errno_name, "ZR_FAULT_AT": str(at), "ZR_FAULT_MODE": mode,
               "ZR_FAULT_LOG": log}
        code, _, err = run_tool(build, args, case_dir, state, self.library, env)
        fired, _ = read_log(log)
        real_top = os.path.realpath(top)
        about_tree = [f for f in fired if f[2] == real_top or f[2].startswith(real_top + "/")]
        # A full disk hit once is made room on and tried again.
        retried = errno_name == "ENOSPC" and mode == "once"
        must_report = [f for f in about_tree if f[0] in MUST_REPORT and not retried]
        real_state = os.path.realpath(state)
        journal_hit = any(f[2].startswith(real_state + "/") for f in fired)
        removal = any(f[0] in REMOVALS for f in fired)
        problems = []
        if SANITIZER.search(err):
            first = next(line for line in err.splitlines() if SANITIZER.search(line))
            problems.append(f"sanitizer report: {first.decode(errors='replace')[:160]}")
        if code is None:
            problems.append(f"did not end within {TIMEOUT} s")
        elif code not in (0, 1):
            problems.append(f"exit {code}")
        new_count, scope, leftovers = check_tree(problems, top, self.corpus, self.folders, recursive, backup,
                                                 removal)
        if code == 0:
            if err.strip() and not SANITIZER.search(err):
                problems.append(f"exit 0 with a message: {err.decode(errors='replace').strip()[:160]!r}")
            if must_report:
                f = must_report[0]
                problems.append(f"exit 0 though {f[0]} #{f[1]} failed on {os.path.relpath(f[2], case_dir)}")
            if new_count != scope:
                problems.append(f"exit 0 with {scope - new_count} of {scope} files still old")
            if leftovers:
                # Done means the old files kept are gone: one that could not
                # be removed has to be told, not left for a later run silently.
                problems.append(f"exit 0 with {len(leftovers)} temporaries left, such as {leftovers[0]}")
        elif code == 1:
            if not fired:
                problems.append("exit 1 though no call failed")
            check_message(problems, err, self.corpus, self.folders, recursive)
        if code != 0 or new_count != scope or leftovers or journals(state):
            # The run stopped mid-way: a later run without faults finishes it.
            before, _ = snapshot(top)
            again, _, err2 = run_tool(build, args, case_dir, state)
            later = []
            if SANITIZER.search(err2):
                later.append("sanitizer report")
            if again != 0:
                later.append(f"exit {again}: {err2.decode(errors='replace').strip()[:160]!r}")
            new2, scope2, _ = check_tree(later, top, self.corpus, self.folders, recursive, backup, False, before)
            if new2 != scope2:
                later.append(f"{scope2 - new2} of {scope2} files still old")
            if journals(state) and not journal_hit:
                # Not a failure: a journal whose names are all gone stays,
                # by design, until it is 90 days old; told apart.
                self.journals_kept.append(name)
            problems += [f"second run: {p}" for p in later]
        if problems:
            message = problems[0] + (f" (+{len(problems) - 1} more)" if len(problems) > 1 else "")
            fired_text = f"{len(fired)} failed calls" if fired else "never fired"
            line = f"FAIL [{build.name}] {name}: exit {code}, {fired_text}: {message}"
            print(line, flush=True)
            if self.args.verbose:
                for p in problems[1:]:
                    print(f"    {p}")
                print(f"    stderr: {err.decode(errors='backslashreplace')[:400]!r}")
                for f in fired[:6]:
                    print(f"    failed: {f[0]} #{f[1]} on {os.path.relpath(f[2], case_dir)}")
            self.failures.append(line)
        elif self.args.verbose:
            print(f"ok   [{build.name}] {name}: exit {code}, {new_count}/{scope} new, {len(fired)} failed calls")
        self.done(case_dir)


def plan(quick, counts):
    """(calls, errno, mode, n) for one situation; counts: clean-run calls."""
    singles = ["fsync", "fdatasync", "syncfs", "renameat2", "renameat", "linkat", "unlinkat", "unlink", "write",
               "pwrite", "openat"]
    nospace = ["write", "pwrite", "openat", "renameat2", "renameat", "linkat"]
    cases = []
    if quick:
        def mid(calls):
            return mid_run(counts.get(calls, 0))[-1:]
        for calls, ats in [(FLUSHES, [1, 2, 5] + mid(FLUSHES)), ("fsync", [1] + mid("fsync")),
                           ("write", [1] + mid("write")),
                           ("openat", [1] + mid("openat")), ("renameat2", [1]), ("renameat", [2]),
                           ("linkat", [1] + mid("linkat")), (DISK, [2] + mid(DISK))]:
            cases += [(calls, "EIO", "from", at) for at in ats]
        for calls, ats in [(FLUSHES, [2] + mid(FLUSHES)), ("write", mid("write")), ("unlinkat", [2] + mid("unlinkat"))]:
            cases += [(calls, "EIO", "once", at) for at in ats]
        cases += [("write", "ENOSPC", "from", 5), ("openat", "ENOSPC", "once", 3), ("renameat2", "ENOSPC", "from", 1),
                  ("linkat", "ENOSPC", "from", 2)]
        return cases
    for calls in singles + [FLUSHES, DISK]:
        for errno_name in ["EIO"] + (["ENOSPC"] if calls in nospace else []):
            for mode in ["once", "from"]:
                for at in [1, 2, 5] + mid_run(counts.get(calls, 0)):
                    cases.append((calls, errno_name, mode, at))
    return cases


def mid_run(count):
    """A few n past the first calls that still land inside the run."""
    picks = {count // 3, count // 2, count - 1} if count > 8 else set()
    return sorted(n for n in picks if n > 5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", action="append", help="a build of zreplace-cli (repeatable)")
    parser.add_argument("--quick", action="store_true", help="the subset tests/extra/faults.sh runs")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--dir", help="where the copies go (default: /dev/shm when roomy, else TMPDIR)")
    parser.add_argument("--only", help="only the cases whose name holds this text")
    parser.add_argument("--verbose", "-v", action="store_true")
    args = parser.parse_args()
    if not sys.platform.startswith("linux"):
        print("faults: LD_PRELOAD fault injection needs Linux; skipped")
        return 0
    clis = args.cli or [p for p in (os.path.join(ROOT, "build", b, "cli", "zreplace-cli") for b in ("native", "asan"))
                        if os.path.exists(p)]
    if not clis:
        print("faults: no build of zreplace-cli found (build/native, build/asan); give --cli")
        return 1
    base = args.dir
    if not base:
        base = tempfile.gettempdir()
        if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) and \
                shutil.disk_usage("/dev/shm").free > 512 << 20:
            base = "/dev/shm"
    rng = random.Random(args.seed)
    corpus, folders = make_corpus(rng, args.quick)
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="zr-faults-", dir=base)
    try:
        matrix = Matrix(args, work, corpus, folders)
        for cli in clis:
            build = Build(cli)
            for situation in SITUATIONS:
                counts = matrix.count(build, situation)
                if args.verbose:
                    print(f"[{build.name}] {situation[0]}: calls of a clean run {counts}")
                for calls, errno_name, mode, at in plan(args.quick, counts):
                    matrix.case(build, situation, calls, errno_name, mode, at)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    seconds = time.monotonic() - started
    if matrix.journals_kept:
        print(f"note: {len(matrix.journals_kept)} cases left a journal in the state folder that the clean run "
              f"after them kept (a journal naming nothing goes after 90 days), e.g. {matrix.journals_kept[0]}")
    print(f"faults: {matrix.cases} cases on {len(clis)} build(s), {len(corpus)} files in {len(folders)} folders, "
          f"{len(matrix.failures)} failed, {seconds:.0f} s")
    return 1 if matrix.failures else 0


if __name__ == "__main__":
    sys.exit(main())
