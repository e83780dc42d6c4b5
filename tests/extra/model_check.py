#!/usr/bin/env python3
"""A random model checker for zreplace-cli: each seed makes one situation (a
folder with plain files, backup chains, symbolic and hard links inside and
out of it, files in every encoding the tool detects), runs the tool over it
once, twice at nearly the same time, or kills it at a random moment and runs
it again, and compares every path under the case's scratch folder (the
folder itself, its neighbours, the files links lead to) with a model of
processing the listing one file at a time, written apart from the engine:

- the listing is taken once, before anything is rewritten: names of the
  folder matching the filter, folders and `.zr-` temporaries left out;
- for each listed name in turn: the file it leads to (a symbolic link is
  followed only when its owner is the runner or the file's owner) is
  passed over when it was rewritten earlier in this run (the same device
  and inode by another name) or when it is binary; otherwise, with backups
  on, `<name>.bak` becomes a new file holding the file's bytes (whatever
  stood under that name, a link included, is replaced, never written
  through), then the file's bytes are rewritten in their own encoding and
  every name of it sees them;
- two overlapping runs end as one whole run after the other, either order;
- a killed run leaves each group of related names (a file, its backup
  names, its other names and the links to it) as the model stopped at some
  step leaves it; SIGTERM leaves no temporary behind; the run after the
  kill does to what is left what the model does, and leaves no temporary.
  A file and its backup left on one file are the backup made and the file
  not yet rewritten, two files. A file of several names is copied in place
  from a complete temporary, the copy recorded first: a kill may leave it
  part old, part new (or old, the copy recorded), and the run after
  finishes the copy first, so the model starts from the file rewritten.
- kills come at a random moment, or, for seeds from 2**31 on, at the n-th
  entry to one system call (strace), to meet windows of microseconds.

Under Wine (--wine) there are no symbolic links and no strace: seeds from
2**31 on are, there, SIGKILL of the Windows program at a moment past
Wine's start (model_wine.py finds its Linux process), checked as kills
are natively, and files another program holds open with each sharing
(tests/win32/segurar_arquivo.cpp). A held file the run may not read, or
may not write when it would be rewritten, ends the run there as in use,
exit code 1: the files before it new, its backup made when it could be
read, it and the files after it old, nothing left behind; a held backup
name a backup must take does the same to its file. Once let go, a second
run does what the model does to that folder.

Seeds from 2**32 on are trees run with -r (a third of the fresh cases;
under Wine without symbolic links, with hard links and kills): a few levels of folders with the files above,
links to folders (never entered), .git/.hg/.svn (entered only with
--include-vcs), names left out by --exclude, several patterns separated by
';', --jobs 1, 2 or 4; links and hard links across folders and out of the
tree. The reference walks the tree itself; each folder is processed one
file at a time in its own listing's order, folders in any order, a file
rewritten once per run whatever name it is met by. Two overlapping runs
over a tree (whose folders are then not tied to each other) leave each
folder as one run after the other, either order, folder by folder.

Each folder's names are taken in the order the folder lists them (the
later of two runs too: on a hashed folder names keep their relative order
as others are added); where a group of related names spans folders, every
order of its folders is tried.

Seeds from 2**40 on are the families of model_families.py (searches in
every encoding held to --preview and --dry-run, kills of large trees timed
to a measured run, faults injected from outside the binary, other programs
at work in the folder); a hunt shares its time between them and the cases
above (SHARES). A kill case counts as landed mid-run only when the signal
ended the run with something begun and something not done; the summary
prints that share and the seeds skipped (a kill at a system call without
strace is skipped, never passed).

model_check.py CLI [--wine] [--budget S] [--seed N] [--dir D] [--timeout S]
               [--families all|classic,text,regex,kill,fault,busy] [--asan CLI] [--expect-fixed]
Without --seed the known seeds run first, then fresh ones until the budget
is spent. A failing case prints its seed; --seed N replays it.
"""
import argparse
import importlib.util
import itertools
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import model_families  # noqa: E402
import model_wine  # noqa: E402
import rewrite_model  # noqa: E402
from crash_safety import TEMP_NAME, wait_for_temporary  # noqa: E402

# encodings.py shares its name with Python's own package: load it by path.
_spec = importlib.util.spec_from_file_location("zr_encodings_model", os.path.join(HERE, "encodings.py"))
encodings_model = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(encodings_model)

# Seeds that found a real failure, replayed before any fresh seed.
# (seed, "native" or "wine", the situation)
KNOWN_SEEDS = [
    (10715, "native", "a link to one of the folder's own files, folder spelled './', '*.txt': the run never ends"),
    (21700, "native", "a link to one of the folder's own files, folder given through a linked folder: never ends"),
    (1870, "native", "two runs 18 ms apart, filter '*', backups: the later run lists the folder before the first "
                     "run's backups, and the originals are lost"),
    (60847, "native", "a second hard link of a backup name (h0.txt and m.txt.bak) that m.txt's backup replaces: "
                      "h0.txt fails as changed by another program"),
    (783, "wine", "two runs 80 ms apart, filter '*', backups: the originals are lost"),
    (273374689, "native", "a link to an empty file of the folder, a second run: the link's backup, a new file "
                          "given the number of one the run made and then let go, passes for rewritten"),
    (1094947269, "native", "the same with two overlapping runs and a link to a folder's own file"),
    (369654166, "native", "the same, two runs 1 ms apart"),
    (340146920, "native", "killed between a backup's second name and its file's replacement: both names on the "
                          "old file, which is the backup made and the file not yet rewritten"),
    (976536922, "native", "the same kill, folder given through a linked folder"),
    (1701357352, "native", "a hard link of a backup chain's member: rewritten in place under one name, passed over "
                           "under the other, also once its first name went to a backup"),
    (704602122, "native", "a link to a file of the folder met after the file: a new file whose reused room was cut "
                          "to its length still counts as the one the run made"),
    (424545882, "native", "two overlapping runs over a backup chain tied to hard links and links into one group of "
                          "more names than the orders tried: the later run's order is the folder's own"),
    (1569009803, "native", "the same with a file of three hard links"),
    (379769696, "native", "killed between a backup's second name and its file's replacement, filter '*.*': the "
                          "next run passed the backup over as a later name of its file (2 failures in 300 replays)"),
    (3407778878, "native", "the same kill put there: the backup listed after its file, passed over"),
    (4153060999, "native", "the same kill, the backup listed before its file: rewritten in place through the file"),
    (2499048255, "native", "killed as an in-place copy's room was reserved: zeros past the old end, finished by the "
                           "next run from its temporary"),
    (2653397440, "native", "killed as an in-place copy was recorded, before its first byte: the next run finishes it"),
    (8069439544, "native", "a tree, folder spelled './', a link to a file of a folder met later: that name read "
                           "before the link's new file was in place, then taken for another program's change"),
    (4814540137, "native", "a tree, --jobs 2, a link to a backup of another folder: that name, given the backup of "
                           "the file before it by its turn, passed over as the file the link rewrote"),
    (6636921433, "native", "the same with a link to a backup of a backup, after a kill"),
    (5526410303, "native", "two overlapping tree runs: names of a folder the later run reached first given numbers "
                           "of files the other had taken, and passed over unrewritten"),
    (8018462453, "native", "the same"),
    (6917087400, "native", "the same"),
    (5315898018, "native", "a tree given through a linked folder: a file met by its name, then a link to it from a "
                           "folder below, read before the file was in place"),
    (165237988, "native", "a backup name planted as a link to a file outside, and a link to that name: the link was "
                          "followed to the file outside before the backup took the name"),
    (3755284893, "native", "the same, one run, folder spelled 'sub/..'"),
    (421349620, "native", "the same, one run, folder spelled absolutely"),
    (6271459049, "native", "the checker's own: a hard link to a backup name, every file empty; a step was chosen by "
                           "its bytes alone, and the first one, before the backup took the name, was not the folder"),
    (1678778647, "native", "the same"),
    (6656077353, "wine", "a tree killed early, just as a folder's journal was made and before its first line was "
                         "written: that empty journal matched no folder and stayed after the next run (rare: the "
                         "kill's moment is random)"),
]

# Seeds of faults found after those above, in situations the checker only
# generates since: replayed first with --expect-fixed, once the engine
# holds them (until then they fail, as they should).
NEW_KNOWN_SEEDS = [
    (1660786661624, "native", "a search holding a line break ('ção\\r\\nx' -> ''): the preview shows lines the run "
                              "leaves as they were, numbered past the change"),
    (2040655296150, "native", "a replacement holding a line break: the preview numbers every added line as the first"),
    (3857045206773, "native", "writes failing with EIO from the 49th on (strace): the run exits 0 with every file old "
                              "and 67 temporaries left (strace counted the terminal's writes too; the injector "
                              "counts the files' only)"),
    (2199023260552, "native", "a copy of /usr/include, -r --jobs 2 --no-backup, SIGKILL at 56 %: the run after leaves "
                              "155 temporaries, 38 holding a file's old bytes (spares prepared ahead, in no journal)"),
    (2199023260555, "native", "the same at 25 %: 77 left, 46 holding old bytes"),
    (3298534883328, "native", "flushes failing for good from the first, two header folders, --jobs 2: a failed "
                              "batch's names read after they were freed (sanitizer), garbage in the message natively"),
    (3298536980482, "native", "the same from the second flush, --jobs 1, backups"),
    (1209779922452, "native", "a search of a line break ('\\r\\n' -> '<\\r\\n>'): the preview numbers a line the "
                              "replacement's break adds as the line before it"),
    (4352032087817, "native", "unlinkat failing with EIO from the 15th call, a tree of 160 folders: among 1,680 "
                              "journals of folders gone, the clean run after read each for every folder with "
                              "leftovers and did not end in 60 s"),
    (4503614991711, "native", "links made in folders during a -r --jobs 2 run over 1,451 files: two workers waited "
                              "on each other's folder and the run never ended (1f9ab42)"),
    (1984772763771, "native", "the checker's own: --encoding=utf-16le over a file without a mark, '\\r\\n' -> 'ç': "
                              "the reference dropped the first two bytes as a mark and missed the break the line "
                              "model adds"),
]

STRACE = shutil.which("strace")
FOREIGN_UID = 4242  # an account that exists nowhere; links given to it are not the runner's
CASE = "case"


# ---------------------------------------------------------------- the world

class World:
    """Every path under the scratch folder: path -> ("dir",) | ("file", oid)
    | ("link", target, owner); oid -> bytes, oid -> owner."""

    def __init__(self, entries=None, data=None, owner=None):
        self.entries = dict(entries or {})
        self.data = dict(data or {})
        self.owner = dict(owner or {})

    def copy(self):
        return World(self.entries, self.data, self.owner)


def read_world(base, skip_temporaries=True):
    """The world as it is on disk; temporaries are returned apart."""
    world, temporaries = World(), []

    def walk(rel):
        for entry in sorted(os.scandir(os.path.join(base, rel) if rel else base), key=lambda e: e.name):
            path = f"{rel}/{entry.name}" if rel else entry.name
            st = entry.stat(follow_symlinks=False)
            if skip_temporaries and entry.name.startswith(".zr-"):
                temporaries.append(path)
                continue
            if entry.is_symlink():
                world.entries[path] = ("link", os.readlink(entry.path), st.st_uid)
            elif entry.is_dir(follow_symlinks=False):
                world.entries[path] = ("dir",)
                walk(path)
            else:
                oid = (st.st_dev, st.st_ino)
                world.entries[path] = ("file", oid)
                if oid not in world.data:
                    with open(entry.path, "rb") as f:
                        world.data[oid] = f.read()
                    world.owner[oid] = st.st_uid
    walk("")
    return world, temporaries


class Resolver:
    def __init__(self, base):
        self.base = base

    def resolve(self, world, path):
        """(oid or None, the link's owner or None, the paths passed on the way)."""
        chain, link_owner = [path], None
        for _ in range(8):
            entry = world.entries.get(path)
            if entry is None or entry[0] == "dir":
                return None, link_owner, chain
            if entry[0] == "file":
                return entry[1], link_owner, chain
            target = entry[1]
            if link_owner is None:
                link_owner = entry[2]
            if os.path.isabs(target):
                path = os.path.relpath(os.path.normpath(target), self.base)
            else:
                path = os.path.normpath(os.path.join(os.path.dirname(path), target))
            chain.append(path)
        return None, link_owner, chain


# ---------------------------------------------------------------- the model

class Params:
    def __init__(self, filter_, search, replacement, backup, case_sensitive, tree=None):
        self.filter, self.search, self.replacement = filter_, search, replacement
        self.backup, self.case_sensitive = backup, case_sensitive
        # Several patterns separated by ';', blanks around each dropped.
        self.patterns = [x.strip() for x in filter_.split(";") if x.strip()]
        # A tree's run: (names left out, whether .git, .hg and .svn are
        # entered, workers); None for one folder.
        self.tree = tree
        self.excludes = tree[0] if tree else []


def new_bytes(data, p):
    """The file's bytes after the rewrite; None for a file left alone."""
    return encodings_model.expected(data, p.search, p.replacement, not p.case_sensitive)


def any_match(name, patterns, wine):
    return any(rewrite_model.matches(name, x, ignore_case=wine) for x in patterns)


def listed(world, p, wine, folder=CASE):
    """The names the run lists in `folder`, in no particular order."""
    names = []
    for path, entry in world.entries.items():
        if os.path.dirname(path) != folder:
            continue
        name = os.path.basename(path)
        if name.startswith(".zr-") or entry[0] == "dir":
            continue
        if any_match(name, p.patterns, wine) and not any_match(name, p.excludes, wine):
            names.append(name)
    return names


VCS = {".git", ".hg", ".svn"}


def tree_folders(world, p, wine):
    """The folders a run enters, walked here apart from the tool: the given
    one and, for a tree, every folder below it (never a link to one), but
    version-control folders unless asked for and names left out, a folder
    before those inside it, names in byte order."""
    if not p.tree:
        return [CASE]
    out, stack = [], [CASE]
    while stack:
        folder = stack.pop()
        out.append(folder)
        inside = []
        for path, entry in world.entries.items():
            name = os.path.basename(path)
            if os.path.dirname(path) != folder or entry[0] != "dir" or name.startswith(".zr-"):
                continue
            if (name in VCS and not p.tree[1]) or any_match(name, p.excludes, wine):
                continue
            inside.append(path)
        stack.extend(sorted(inside, key=lambda x: os.path.basename(x).encode(), reverse=True))
    return out


class Model:
    def __init__(self, resolver, runner):
        self.resolver, self.runner = resolver, runner
        self.serial = itertools.count()

    def steps(self, world, paths, p):
        """Yields the world after each step (a backup, a rewrite) of
        processing `paths` one at a time, starting with the world before."""
        world = world.copy()
        rewritten = set()
        yield world.copy()
        for path in paths:
            oid, link_owner, _ = self.resolver.resolve(world, path)
            if oid is None:
                continue  # a folder, or a link to nothing: never listed here
            if link_owner is not None and link_owner not in (self.runner, world.owner[oid]):
                continue  # another user's link to a file not theirs
            if oid in rewritten:
                continue
            new = new_bytes(world.data[oid], p)
            if new is None:
                continue  # binary
            if p.backup:
                copy = ("new", next(self.serial))
                world.data[copy] = world.data[oid]
                world.owner[copy] = world.owner[oid]
                world.entries[path + ".bak"] = ("file", copy)
                yield world.copy()
            world.data[oid] = new
            rewritten.add(oid)
            yield world.copy()

    def run(self, world, names, p):
        for world in self.steps(world, names, p):
            pass
        return world

    def groups(self, world, listing, p):
        """The listed paths split into groups whose results do not depend on
        each other: a path, its backup name, every path on its way to its
        file and every other name of that file are in one group. Returns
        [(listed paths, every path the group can touch)]."""
        parent = {}

        def find(x):
            parent.setdefault(x, x)
            while parent[x] != x:
                parent[x] = parent[parent[x]]
                x = parent[x]
            return x

        def union(a, b):
            parent[find(a)] = find(b)

        by_oid = {}
        for path, entry in world.entries.items():
            if entry[0] == "file":
                by_oid.setdefault(entry[1], []).append(path)
        for paths in by_oid.values():
            for other in paths[1:]:
                union(paths[0], other)
        for path in listing:
            find(path)
            if p.backup:
                union(path, path + ".bak")
            _, _, chain = self.resolver.resolve(world, path)
            for step in chain:
                union(path, step)
        members = {}
        for x in list(parent):
            members.setdefault(find(x), set()).add(x)
        out = {}
        for path in listing:
            root = find(path)
            out.setdefault(root, ([], members[root]))[0].append(path)
        return list(out.values())


def restrict(world, paths):
    """What `paths` hold: kind, link target, bytes."""
    out = {}
    for path in paths:
        entry = world.entries.get(path)
        if entry is None:
            continue
        if entry[0] == "file":
            out[path] = ("file", world.data[entry[1]])
        elif entry[0] == "link":
            out[path] = ("link", entry[1])
        else:
            out[path] = ("dir",)
    return out


def shared(world, paths):
    """Which of `paths` are names of one file, as sorted groups."""
    files = {}
    for path in paths:
        entry = world.entries.get(path)
        if entry is not None and entry[0] == "file":
            files.setdefault(entry[1], []).append(path)
    return sorted(sorted(names) for names in files.values() if len(names) > 1)


def overlay(base, candidate, paths):
    """`base` with `paths` as `candidate` has them."""
    for path in paths:
        if path in candidate.entries:
            entry = candidate.entries[path]
            base.entries[path] = entry
            if entry[0] == "file":
                base.data[entry[1]] = candidate.data[entry[1]]
                base.owner[entry[1]] = candidate.owner[entry[1]]
        else:
            base.entries.pop(path, None)


MAX_ORDERS = 5040


def interleavings(runs):
    """Every order of the runs' items that keeps each run's own order."""
    runs = [r for r in runs if r]
    if len(runs) <= 1:
        yield [x for r in runs for x in r]
        return
    for i, run in enumerate(runs):
        for rest in interleavings(runs[:i] + [run[1:]] + runs[i + 1:]):
            yield [run[0]] + rest


def expected_world(model, world, actual, order, p, stopped=False):
    """The model's world closest to `actual`: for each group of related
    paths, the first of its candidate results that `actual` shows, where
    the candidates are the listing's order of the group's paths (each
    folder's own; folders of a tree in any order) and, when `stopped`,
    every step of it. Returns (world, whether every group found its
    match)."""
    result = world.copy()
    all_matched = True
    for group_paths, paths in model.groups(world, order, p):
        runs = {}
        for path in order:
            if path in group_paths:
                runs.setdefault(os.path.dirname(path), []).append(path)
        orders = itertools.islice(interleavings(list(runs.values())), MAX_ORDERS)
        # Bytes and which names share a file: files of equal bytes (empty
        # ones) tell steps apart only by the names they share.
        want = restrict(actual, paths), shared(actual, paths)
        first = found = None
        for in_order in orders:
            candidates = model.steps(world, in_order, p) if stopped else [model.run(world, in_order, p)]
            for candidate in candidates:
                first = first or candidate
                if (restrict(candidate, paths), shared(candidate, paths)) == want:
                    found = candidate
                    break
            if found is not None:
                break
        if found is None:
            all_matched = False
            found = first
        overlay(result, found, paths)
    return result, all_matched


def split_kept_backups(world):
    """`world` with each file that shares its file with its own backup
    name (`x` and `x.bak`) seen as two files. A backup is the old file
    itself under a second name, given just before the file is replaced:
    a kill between the two steps leaves both names on the old bytes, which
    is the backup made and the file not yet rewritten; the next run keeps
    it so."""
    out = world.copy()
    for path, entry in world.entries.items():
        twin = world.entries.get(path + ".bak")
        if entry[0] == "file" and twin == entry:
            oid = ("kept backup", path)
            out.entries[path + ".bak"] = ("file", oid)
            out.data[oid] = world.data[entry[1]]
            out.owner[oid] = world.owner[entry[1]]
    return out


def cut_short(old, new, data):
    """Whether `data` is what a copy of `new` over `old`, in place, leaves
    when stopped part-way: room reserved to the longer length (zeros past
    the old end), the first bytes of the new content written, the old tail
    not yet cut."""
    size = max(len(old), len(new))
    padded = old + b"\0" * (size - len(old))
    if len(data) != size:
        return False
    k = 0
    while k < len(new) and data[k] == new[k]:
        k += 1
    return any(data[at:] == padded[at:] for at in range(k, -1, -1))


def in_place_pending(base, before, killed, temporaries, p):
    """The worlds a kill's next run may start from. A file of several names
    is rewritten in place, copied from its complete temporary; the copy is
    recorded first, and a kill during it leaves the file part old, part
    new, which the next run finishes from the temporary before anything
    else. So each file of several names that a leftover temporary holds the
    whole new content of is either as the kill left it (the copy had not
    been recorded yet) or, for the next run, new; when the kill cut its
    copy short, only new."""
    held = set()
    for path in temporaries:
        full = os.path.join(base, path)
        if os.path.isfile(full) and not os.path.islink(full):
            with open(full, "rb") as f:
                held.add(f.read())
    names = {}
    for path, entry in before.entries.items():
        if entry[0] == "file":
            names.setdefault(entry[1], []).append(path)
    choices = []
    for oid in sorted({e[1] for e in killed.entries.values() if e[0] == "file"}):
        if len(names.get(oid, ())) < 2:
            continue
        old, data = before.data[oid], killed.data[oid]
        new = new_bytes(old, p)
        if new is None or data == new or new not in held:
            continue
        if data == old:
            choices.append([(oid, data), (oid, new)])
        elif cut_short(old, new, data):
            choices.append([(oid, new)])
    worlds = []
    for picked in itertools.product(*choices):
        world = killed.copy()
        for oid, data in picked:
            world.data[oid] = data
        worlds.append(world)
    return worlds


def within(world, folder):
    """The part of `world` that is `folder`'s own names."""
    out = World(data=world.data, owner=world.owner)
    out.entries = {x: e for x, e in world.entries.items() if os.path.dirname(x) == folder}
    return out


def partitions(world):
    by_oid = {}
    for path, entry in world.entries.items():
        if entry[0] == "file":
            by_oid.setdefault(entry[1], set()).add(path)
    return {path: frozenset(by_oid[entry[1]]) for path, entry in world.entries.items() if entry[0] == "file"}


def show(data):
    text = repr(data[:40])
    return f"{len(data)} bytes {text}{'...' if len(data) > 40 else ''}"


DIFF_LIMIT = [8]


def differences(expected, actual):
    limit = DIFF_LIMIT[0]
    out = []
    want, got = restrict(expected, expected.entries), restrict(actual, actual.entries)
    for path in sorted(set(want) | set(got)):
        if path not in got:
            out.append(f"missing {path} (expected {describe(want[path])})")
        elif path not in want:
            out.append(f"unexpected {path} ({describe(got[path])})")
        elif want[path] != got[path]:
            out.append(f"{path} is {describe(got[path])}, expected {describe(want[path])}")
    if not out:
        pw, pa = partitions(expected), partitions(actual)
        for path in sorted(pw):
            if pw[path] != pa.get(path):
                out.append(f"{path} shares its file with {sorted(pa.get(path, ()))}, expected {sorted(pw[path])}")
    if len(out) > limit:
        out = out[:limit] + [f"... and {len(out) - limit} more"]
    return out


def describe(item):
    if item[0] == "file":
        return show(item[1])
    if item[0] == "link":
        return f"a link to {item[1]}"
    return "a folder"


# ---------------------------------------------------------------- situations

TOKENS = ["alpha", "Alpha", "ALPHA", "beta", "BETA", "gamma", " ", "x", "\n", "\r\n", "\r", "alp", "bet"]
ACCENTS = ["ação", "é", "Ç", "ã"]
ENCODINGS = ["ascii"] * 5 + ["utf-8", "utf-8-bom", "utf-16-le", "utf-16-be", "cp1252", "binary", "empty",
                             "utf-16-no-mark"]


def content(rng, label, kind):
    pieces = [f"<{label}>"]
    for _ in range(rng.randint(1, 12)):
        pieces.append(rng.choice(TOKENS))
        if kind not in ("ascii", "binary") and rng.random() < 0.3:
            pieces.append(rng.choice(ACCENTS))
    text = "".join(pieces)
    if kind == "empty":
        return b""
    if kind in ("ascii", "utf-8"):
        return text.encode()
    if kind == "utf-8-bom":
        return b"\xef\xbb\xbf" + text.encode()
    if kind == "utf-16-le":
        return b"\xff\xfe" + text.encode("utf-16-le")
    if kind == "utf-16-be":
        return b"\xfe\xff" + text.encode("utf-16-be")
    if kind == "utf-16-no-mark":
        return text.encode("utf-16-le")
    if kind == "cp1252":
        return (text + "é").encode("cp1252")
    data = text.encode()
    at = rng.randint(0, len(data))
    return data[:at] + b"\0" + data[at:]


SPELLINGS_NATIVE = [
    # label, working directory (relative to the scratch folder), argument ({abs} the folder's absolute path)
    ("absolute", "", "{abs}"),
    ("absolute/", "", "{abs}/"),
    (".", CASE, "."),
    ("./", CASE, "./"),
    ("sub/..", CASE, "sub/.."),
    ("sub/../", CASE, "sub/../"),
    ("../case", "other", "../" + CASE),
    ("case", "", CASE),
    ("case/", "", CASE + "/"),
    ("linked folder", "", "lnk"),
    ("linked folder/", "", "lnk/"),
    ("absolute through a linked folder", "", "{base}/lnk"),
    ("through a linked parent", "", "up/" + CASE),
]
SPELLINGS_WINE = [
    ("absolute", "", "{wabs}"),
    ("absolute\\", "", "{wabs}\\"),
    (".", CASE, "."),
    (".\\", CASE, ".\\"),
    ("./", CASE, "./"),
    ("sub\\..", CASE, "sub\\.."),
    ("..\\case", "other", "..\\" + CASE),
    ("case\\", "", CASE + "\\"),
]


# Seeds from here on kill at a system call (under strace), not at a moment;
# under Wine, where no strace reaches the program's own calls, they are its
# kills at a moment and its files held by another program, a share of the
# folder cases.
AT_CALL_SEEDS = 1 << 31
WINE_KILL_HELD_SHARE = 1 / 2
# The calls a kill may meet, and how many times each may come first (a
# number, or a multiple of the folder's files).
AT_CALLS = [("fallocate", 3), ("ftruncate", 4), ("pread64", 8), ("fdatasync", 8), ("fsync", 30), ("syncfs", 20),
            ("linkat", 1.0), ("renameat", 2.0), ("renameat2", 1.0), ("unlinkat", 0.3), ("write", 2.0),
            ("openat", 3.0)]


# Seeds from here on are trees run with -r.
TREE_SEEDS = 1 << 32
TREE_SHARE = 1 / 3
# Tree seeds from twice TREE_SEEDS up make wide trees: four times the
# padding files, so a run's batches go in place while its folders are still
# open and old files of one folder serve new files of another.
WIDE_SHARE = 1 / 4
TREE_FILTERS = ["*", "*.*", "*.txt", "*.txt;*.log", "*.md; a*;*.bak", "*.txt;*.txt.bak"]
TREE_EXCLUDES = [[], [], ["skip*"], ["skip*", "*.md"], ["lib"], ["*.log", "d1"], [".git"], ["*.bak"]]
FOLDER_NAMES = ["src", "lib", "skip", "docs", ".git", ".svn", ".hg", "d"]


class Situation:
    """Everything one seed decides."""

    def __init__(self, seed, wine, root):
        rng = random.Random(seed)
        self.seed = seed
        self.tree = seed >= TREE_SEEDS
        self.wide = seed >= 2 * TREE_SEEDS
        if self.tree:
            self.init_tree(rng, wine)
            return
        if wine and seed >= AT_CALL_SEEDS:
            kinds = ["kill"] * 3 + ["held"] * 2
        else:
            kinds = ["single"] * 4 + ["overlap"] * 2 + ([] if wine else ["kill"] * 2)
        self.kind = rng.choice(kinds)
        self.spelling = rng.choice(SPELLINGS_WINE if wine else SPELLINGS_NATIVE)
        filter_ = rng.choice(["*", "*.*", "*.txt"])
        backup = rng.random() < 0.6
        case_sensitive = rng.random() < 0.3
        self.params = [Params(filter_, "alpha", "beta", backup, case_sensitive)]
        if self.kind == "overlap":
            self.params.append(Params(filter_, "beta", "gamma", backup, case_sensitive))
            self.delay = rng.uniform(0, 0.4 if wine else 0.03)
        if self.kind == "kill":
            self.signal = rng.choice([signal.SIGKILL, signal.SIGKILL, signal.SIGTERM])
            self.wait_temporary = rng.random() < 0.5
            self.kill_after = rng.uniform(0, 0.3)
            if wine:
                self.signal = signal.SIGKILL  # the Windows program has no SIGTERM to meet
        self.features = []
        self.ops = []  # ("file", path, bytes) | ("link", path, target) | ("hard", path, existing) | ("chown", ...)
        self.make_files(rng, wine, root)
        self.at_call = None
        self.held = []
        if self.kind == "held":
            # Another program holding one or two of the files, or a name a
            # backup will take, with a sharing of its choice.
            for path in rng.sample(self.plain, k=min(len(self.plain), rng.choice([1, 1, 2]))):
                self.held.append((path, rng.choice(list(model_wine.SHARING))))
        if self.kind == "kill" and seed >= AT_CALL_SEEDS and not wine:
            # The kill at the n-th entry to one system call of the commit's
            # path, so windows of a few microseconds (room reserved for an
            # in-place copy, its first bytes written, its tail not yet cut)
            # are met as often as wide ones; more files of several names,
            # whose copies are those windows.
            for i in range(rng.randint(1, 3)):
                name = f"{CASE}/k{i}" + rng.choice([".txt", ".log", ""])
                self.ops.append(("hard", name, rng.choice(self.plain)))
                self.features.append("hard link")
            files = sum(op[0] == "file" and op[1].startswith(CASE + "/") for op in self.ops)
            call, most = rng.choice(AT_CALLS)
            self.at_call = (call, rng.randint(1, most if isinstance(most, int) else int(most * files)))

    def init_tree(self, rng, wine):
        self.kind = rng.choice(["single"] * 3 + ["overlap"] * 2 + ["kill"] * 3)
        self.spelling = rng.choice(SPELLINGS_WINE if wine else SPELLINGS_NATIVE)
        filter_ = rng.choice(TREE_FILTERS)
        tree = (rng.choice(TREE_EXCLUDES), rng.random() < 0.3, rng.choice([1, 2, 4]))
        backup = rng.random() < 0.6
        case_sensitive = rng.random() < 0.3
        self.params = [Params(filter_, "alpha", "beta", backup, case_sensitive, tree)]
        if self.kind == "overlap":
            self.params.append(Params(filter_, "beta", "gamma", backup, case_sensitive, tree))
            self.delay = rng.uniform(0, 0.4 if wine else 0.03)
        self.at_call = None
        if self.kind == "kill":
            self.signal = rng.choice([signal.SIGKILL, signal.SIGKILL, signal.SIGTERM])
            self.wait_temporary = rng.random() < 0.5
            self.kill_after = rng.uniform(0, 0.3)
            if wine:
                self.signal = signal.SIGKILL
        self.features = []
        self.ops = []
        self.make_tree(rng, wine)
        if self.kind == "kill" and not wine and rng.random() < 0.5:
            files = sum(op[0] == "file" and op[1].startswith(CASE + "/") for op in self.ops)
            call, most = rng.choice(AT_CALLS)
            self.at_call = (call, rng.randint(1, most if isinstance(most, int) else int(most * files)))

    def make_tree(self, rng, wine):
        """A few levels of folders, each with files as a folder case has
        them; links to folders (never entered), version-control folders,
        names left out; links and hard links across folders, except when
        two runs overlap: each folder then ends as one run after the other,
        in either order, on its own."""
        ops, features = self.ops, self.features
        folders = [CASE, f"{CASE}/sub"]
        depth = {CASE: 0, f"{CASE}/sub": 1}
        at = 0
        while at < len(folders):
            folder = folders[at]
            at += 1
            if depth[folder] >= rng.choice([2, 3]):
                continue
            for i in range(rng.choice([0, 1, 1, 2, 3])):
                path = f"{folder}/{rng.choice(FOLDER_NAMES)}{rng.choice(['', str(i)])}"
                if path not in depth:
                    depth[path] = depth[folder] + 1
                    folders.append(path)
                    ops.append(("dir", path, None))
                    name = os.path.basename(path)
                    if name in VCS:
                        features.append("version-control folder")
        features.append(f"{len(folders)} folders")
        plain = self.plain = []
        for folder in folders:
            for stem in rng.sample(["a", "b", "nota", "x", "m", "skipme", "Z", "c"], k=rng.randint(1, 3)):
                name = stem + rng.choice([".txt", ".txt", ".log", ".md", ""])
                chain = rng.choice([0, 0, 0, 1, 2])
                if chain:
                    features.append("backup chain")
                for level in range(chain + 1):
                    path = f"{folder}/{name}{'.bak' * level}"
                    kind = rng.choice(ENCODINGS)
                    if kind not in ("ascii", "empty"):
                        features.append(kind)
                    ops.append(("file", path, content(rng, path, kind)))
                    plain.append(path)
        for i in range(2):
            ops.append(("file", f"outside/o{i}.txt", content(rng, f"outside/o{i}.txt", "ascii")))
        if self.kind != "single":
            padding = rng.randint(40, 100) if wine else rng.randint(100, 300)
            if self.wide:
                padding *= 4
                features.append(f"{padding} padding files")
            for i in range(padding):
                path = f"{rng.choice(folders)}/p{i:03d}.txt"
                ops.append(("file", path, content(rng, f"p{i:03d}", "ascii")))
        across = self.kind != "overlap"
        if wine:
            # No symbolic links under Wine; hard links, which make a folder
            # one that the workers leave to one of them.
            for i in range(rng.choice([0, 0, 1, 2])):
                folder = rng.choice(folders)
                mine = [x for x in plain if os.path.dirname(x) == folder]
                target = rng.choice(plain if across else mine)
                ops.append(("hard", f"{folder}/h{i}" + rng.choice([".txt", ".log"]), target))
                features.append("hard link " + ("in its folder" if os.path.dirname(target) == folder
                                                else "across folders"))
            return
        for i in range(rng.choice([0, 1, 2, 3])):
            folder = rng.choice(folders)
            name = f"{folder}/l{i}" + rng.choice([".txt", ".log"])
            if rng.random() < 0.2 and across:
                target = f"outside/o{rng.randint(0, 1)}.txt"
                features.append("link out of the tree")
            else:
                mine = [x for x in plain if os.path.dirname(x) == folder]
                target = rng.choice(plain if across else mine)
                features.append("link to a file of " + ("its folder" if os.path.dirname(target) == folder
                                                        else "another folder"))
            spelled = os.path.relpath(target, folder) if rng.random() < 0.5 else "{base}/" + target
            ops.append(("link", name, spelled))
        for i in range(rng.choice([0, 0, 1, 2])):
            folder = rng.choice(folders)
            name = f"{folder}/h{i}" + rng.choice([".txt", ".log", ".txt.bak"])
            mine = [x for x in plain if os.path.dirname(x) == folder]
            target = rng.choice(plain if across else mine)
            ops.append(("hard", name, target))
            features.append("hard link " + ("in its folder" if os.path.dirname(target) == folder
                                            else "across folders"))
        for i in range(rng.choice([0, 1, 1, 2])):
            # A link to a folder, even one named as the filter's files are,
            # is neither entered nor rewritten.
            folder = rng.choice(folders)
            target = rng.choice([".", "..", "{base}/outside", "{base}/" + CASE] +
                                [os.path.relpath(x, folder) for x in folders if x != folder])
            ops.append(("link", f"{folder}/lk{i}" + rng.choice(["", ".txt"]), target))
            features.append("link to a folder")

    def make_files(self, rng, wine, root):
        ops, features = self.ops, self.features
        plain = self.plain = []
        for stem in rng.sample(["a", "b", "nota", "x", "dados", "m", "Z"], k=rng.randint(2, 5)):
            name = stem + rng.choice([".txt", ".txt", ".log", ""])
            depth = rng.choice([0, 0, 1, 2])
            first = 0 if rng.random() < 0.8 else rng.randint(0, depth)
            if depth:
                features.append("backup chain")
            for level in range(first, depth + 1):
                path = f"{CASE}/{name}{'.bak' * level}"
                kind = rng.choice(ENCODINGS)
                if kind not in ("ascii", "empty"):
                    features.append(kind)
                ops.append(("file", path, content(rng, path, kind)))
                plain.append(path)
        for i in range(2):
            ops.append(("file", f"outside/o{i}.txt", content(rng, f"outside/o{i}.txt", "ascii")))
        ops.append(("file", f"{CASE}/sub/s.txt", b"sub alpha\n"))
        if self.kind == "held":
            # A few files after the held ones too, whose fate the held ones decide.
            for i in range(rng.randint(0, 30)):
                ops.append(("file", f"{CASE}/p{i:03d}.txt", content(rng, f"p{i:03d}", "ascii")))
        elif self.kind != "single":
            # Enough files that the runs overlap, or that a kill lands mid-run;
            # fewer under Wine, whose every file system call is slower.
            for i in range(rng.randint(40, 120) if wine else rng.randint(100, 300)):
                ops.append(("file", f"{CASE}/p{i:03d}.txt", content(rng, f"p{i:03d}", "ascii")))
        if wine:
            return
        # Symbolic links: to the folder's own files (by a relative or an
        # absolute path), to files outside it, planted as a backup name.
        for i in range(rng.choice([0, 0, 1, 1, 2, 3])):
            name = f"{CASE}/l{i}" + rng.choice([".txt", ".txt", ".log"])
            where = rng.random()
            if where < 0.5:
                target = rng.choice(plain)
                spelled = os.path.basename(target) if rng.random() < 0.5 else "{base}/" + target
                features.append("link to own file" + (" (absolute)" if spelled.startswith("{") else ""))
            else:
                target = f"outside/o{rng.randint(0, 1)}.txt"
                spelled = "../" + target if rng.random() < 0.5 else "{base}/" + target
                features.append("link out of the folder")
            ops.append(("link", name, spelled))
            # Another user's link, followed only when the file is theirs too;
            # the same draws without root, so a seed is the same situation.
            foreign = rng.random() < 0.3
            theirs = foreign and rng.random() < 0.5
            if root and foreign:
                ops.append(("chown", name, FOREIGN_UID))
                if theirs:
                    ops.append(("chown", target, FOREIGN_UID))
                features.append("another user's link to " + ("their file" if theirs else "the runner's file"))
        if rng.random() < 0.2:
            victim = rng.choice(plain)
            if not victim.endswith(".bak"):
                # `.bak` is a name, never a door.
                ops.append(("unlink", victim + ".bak", None))
                ops.append(("link", victim + ".bak", "{base}/outside/o0.txt"))
                features.append("backup name planted as a link")
        for i in range(rng.choice([0, 0, 1, 2])):
            name = f"{CASE}/h{i}" + rng.choice([".txt", ".log", ".txt.bak"])
            if rng.random() < 0.7:
                ops.append(("hard", name, rng.choice(plain)))
                features.append("hard link")
            else:
                ops.append(("hard", name, "outside/o1.txt"))
                features.append("hard link out of the folder")

    def build(self, base):
        for sub in (CASE + "/sub", "outside", "other"):
            os.makedirs(os.path.join(base, sub), exist_ok=True)
        os.symlink(CASE, os.path.join(base, "lnk"))
        os.symlink(".", os.path.join(base, "up"))
        for op, path, arg in self.ops:
            full = os.path.join(base, path)
            if op == "file":
                with open(full, "wb") as f:
                    f.write(arg)
            elif op == "link":
                if not os.path.lexists(full):
                    os.symlink(arg.replace("{base}", base), full)
            elif op == "hard":
                if not os.path.lexists(full):
                    os.link(os.path.join(base, arg), full)
            elif op == "unlink":
                if os.path.lexists(full):
                    os.unlink(full)
            elif op == "chown":
                os.lchown(full, arg, -1)
            elif op == "dir":
                os.makedirs(full, exist_ok=True)

    def describe(self):
        p = self.params[0]
        if self.kind == "overlap":
            what = f"two runs {self.delay * 1000:.0f} ms apart"
        elif self.kind == "kill" and self.at_call:
            what = (f"{signal.Signals(self.signal).name} at entry #{self.at_call[1]} to {self.at_call[0]}"
                    f"{'' if STRACE else ' (no strace here: at a random moment)'}, then a second run")
        elif self.kind == "kill":
            what = f"{signal.Signals(self.signal).name} at a random moment, then a second run"
        elif self.kind == "held":
            what = ("another program holds " + ", ".join(f"{os.path.basename(x)} ({mode})" for x, mode in self.held)
                    + "; then a run once let go")
        else:
            what = "one run"
        flags = ("backups" if p.backup else "--no-backup") + (", --case-sensitive" if p.case_sensitive else "")
        features = ", ".join(sorted(set(self.features))) or "plain files"
        if p.tree:
            excludes, include_vcs, jobs = p.tree
            flags += f", -r --jobs {jobs}" + (", --include-vcs" if include_vcs else "")
            flags += "".join(f", --exclude {x!r}" for x in excludes)
        return f"{what}; folder spelled {self.spelling[0]!r}; filter {p.filter!r}; {flags}; {features}"


# ---------------------------------------------------------------- the tool

def exits_by(sig):
    """The exit codes of a run `sig` stopped, or that ended first. SIGTERM
    before the tool has set its handler ends it as the signal's default does."""
    return (0, -signal.SIGKILL) if sig == signal.SIGKILL else (0, 128 + signal.SIGTERM, -signal.SIGTERM)


class Tool:
    def __init__(self, cli, wine, timeout):
        self.cli, self.wine, self.timeout = cli, wine, timeout

    def start(self, base, situation, p, at_call=None):
        label, cwd, arg = situation.spelling
        absolute = os.path.join(base, CASE)
        arg = arg.format(abs=absolute, base=base, wabs="Z:" + absolute.replace("/", "\\"))
        command = (["wine"] if self.wine else []) + [self.cli, "--yes"]
        if at_call:
            # strace ends as its tracee did, by the same signal.
            call, nth = at_call
            command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={call}", "-e",
                       f"inject={call}:signal={signal.Signals(situation.signal).name}:when={nth}"] + command
        if not p.backup:
            command.append("--no-backup")
        if p.case_sensitive:
            command.append("--case-sensitive")
        if p.tree:
            excludes, include_vcs, jobs = p.tree
            command += ["-r", "--jobs", str(jobs)] + (["--include-vcs"] if include_vcs else [])
            for name in excludes:
                command += ["--exclude", name]
        command += ["--", arg, p.filter, p.search, p.replacement]
        process = subprocess.Popen(command, cwd=os.path.join(base, cwd), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        process.zr_cwd = os.path.join(base, cwd)
        return process

    def kill(self, process, sig):
        """Sends `sig`; under Wine SIGKILL to the Windows program itself.
        The exit codes the run may then end with."""
        if not self.wine:
            process.send_signal(sig)
            return exits_by(sig)
        if model_wine.kill_abruptly(process, self.cli, process.zr_cwd):
            return (0, -signal.SIGKILL)
        return None  # a launcher apart from the program says what Wine makes of it

    def finish(self, process):
        """(exit code, what it said); exit code None when it had to be killed."""
        try:
            _, err = process.communicate(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            _, err = process.communicate()
            return None, err.decode(errors="replace").strip()
        return process.returncode, err.decode(errors="replace").strip()

    def listing(self, base, world, p):
        """The paths a run over `world` lists, each folder's in the order
        it lists them, folders in the walk's order."""
        out = []
        for folder in tree_folders(world, p, self.wine):
            names = listed(world, p, self.wine, folder)
            if self.wine:
                names.sort(key=str.upper)  # Wine's FindFirstFile sorts a Linux folder's names so
            else:
                names = set(names)
                names = [n for n in os.listdir(os.path.join(base, folder)) if n in names]
            out += [f"{folder}/{n}" for n in names]
        return out


# ---------------------------------------------------------------- the cases

class Checker:
    def __init__(self, tool, workdir):
        self.tool, self.workdir = tool, workdir
        self.runner = os.geteuid()
        self.kills = self.landed = 0
        self.skipped = {}
        self.skipped_case = False
        self.startup = None  # seconds Wine takes to start a run that does nothing
        self.held = self.held_stops = 0  # held-file cases, and those a held file stopped
        self.holder = model_wine.holder_of(tool.cli) if tool.wine else None

    def measure(self, situation, p=None):
        """Seconds an unkilled run of `situation` takes, on a copy."""
        base = os.path.realpath(tempfile.mkdtemp(prefix="zr-measure-", dir=self.workdir))
        try:
            situation.build(base)
            started = time.monotonic()
            self.tool.finish(self.tool.start(base, situation, p or situation.params[0]))
            return time.monotonic() - started
        finally:
            shutil.rmtree(base, ignore_errors=True)

    def kill_moment(self, situation, share):
        """When to kill a run of `situation`: `share` of its measured length.
        Under Wine the first part of any run is Wine starting the program,
        which touches nothing: the share is taken of the rest, past the
        length of a run that lists the folder and finds nothing to do."""
        length = self.measure(situation)
        if not self.tool.wine:
            return share * length
        if self.startup is None:
            p = situation.params[0]
            self.startup = self.measure(situation, Params("zz-nada-*", p.search, p.replacement, p.backup,
                                                          p.case_sensitive, p.tree))
        return self.startup + share * max(0.0, length - self.startup)

    def run_case(self, situation):
        """A list of problems; empty when the tool did as the model says."""
        base = os.path.realpath(tempfile.mkdtemp(prefix="zr-model-", dir=self.workdir))
        try:
            situation.build(base)
            model = Model(Resolver(base), self.runner)
            return getattr(self, "case_" + situation.kind)(base, situation, model)
        finally:
            shutil.rmtree(base, ignore_errors=True)

    def compare(self, problems, what, expected, actual, matched=True):
        diff = differences(expected, actual)
        if diff or not matched:
            problems.append(f"{what}:")
            problems.extend(f"    {line}" for line in diff or ["no order of the listing gives this folder"])

    def ended(self, problems, what, code, said, allowed=(0,)):
        if code is None:
            problems.append(f"{what} did not end within {self.tool.timeout:g} s (killed){': ' + said if said else ''}")
            return False
        if allowed is not None and code not in allowed:
            problems.append(f"{what} ended with exit code {code}: {said[:300]}")
        return True

    def case_single(self, base, situation, model):
        p = situation.params[0]
        before, _ = read_world(base)
        order = self.tool.listing(base, before, p)
        code, said = self.tool.finish(self.tool.start(base, situation, p))
        problems = []
        if not self.ended(problems, "the run", code, said):
            return problems
        after, temporaries = read_world(base)
        if temporaries:
            problems.append(f"left behind: {temporaries[:5]}")
        expected, matched = expected_world(model, before, after, order, p)
        self.compare(problems, "the folder differs from one-at-a-time processing", expected, after, matched)
        return problems

    def case_overlap(self, base, situation, model):
        first, second = situation.params
        before, _ = read_world(base)
        order = self.tool.listing(base, before, first)
        order_second = self.tool.listing(base, before, second)
        a = self.tool.start(base, situation, first)
        time.sleep(situation.delay)
        b = self.tool.start(base, situation, second)
        code_a, said_a = self.tool.finish(a)
        code_b, said_b = self.tool.finish(b)
        problems = []
        ok = self.ended(problems, "the first run", code_a, said_a)
        ok = self.ended(problems, "the second run", code_b, said_b) and ok
        if not ok:
            return problems
        after, temporaries = read_world(base)
        if temporaries:
            problems.append(f"left behind: {temporaries[:5]}")
        # One whole run after the other: the first run's listing is the
        # folder as it was; the later one's is the folder's own order of the
        # names it found (on a hashed folder, names keep their relative
        # order as others are added), so no group of related names, however
        # large, is left to a capped search of its orders.
        tries = []
        for one, two, order_one in ((first, second, order), (second, first, order_second)):
            middle = model.run(before, order_one, one)
            expected, matched = expected_world(model, middle, after, self.tool.listing(base, middle, two), two)
            diff = differences(expected, after)
            tries.append((diff, matched, f"{one.search}->{one.replacement} then {two.search}->{two.replacement}",
                          expected))
            if matched and not diff:
                return problems
        if first.tree:
            # Each folder of a tree on its own: the runs take its lock in
            # turn, not necessarily in the same order as another folder's.
            # (These trees have nothing tying one folder to another.)
            apart = [folder for folder in sorted({os.path.dirname(x) for x in
                                                  set(tries[0][3].entries) | set(after.entries)})
                     if all(differences(within(t[3], folder), within(after, folder)) for t in tries)]
            if not apart:
                return problems
            for folder in apart:
                problems.append(f"{folder} differs from either run after the other:")
                for diff, matched, label, expected in tries:
                    problems.append(f"    {label}:")
                    problems.extend(f"        {line}" for line in differences(within(expected, folder),
                                                                             within(after, folder)))
            return problems
        for diff, matched, label, _ in tries:
            problems.append(f"the folder differs from {label}:")
            problems.extend(f"    {line}" for line in diff or ["no order of the later listing gives this folder"])
        return problems

    def case_kill(self, base, situation, model):
        p = situation.params[0]
        before, _ = read_world(base)
        journals = model_wine.journals() if self.tool.wine else set()
        order = self.tool.listing(base, before, p)
        at_call = situation.at_call
        if at_call and not STRACE:
            # Never passed: a kill at a system call needs strace.
            self.skipped["kill at a system call: no strace"] = self.skipped.get("kill at a system call: no strace",
                                                                                0) + 1
            self.skipped_case = True
            return []
        if not at_call and not situation.wait_temporary:
            # The kill's moment is a share of an unkilled run of the same
            # situation, measured first, so it lands mid-run whatever the
            # machine's speed.
            situation.kill_after = self.kill_moment(situation, situation.kill_after / 0.3)
        process = self.tool.start(base, situation, p, at_call)
        if not at_call:  # otherwise strace sends it
            if situation.wait_temporary:
                wait_for_temporary(os.path.join(base, CASE), process, time.monotonic() + 2)
            else:
                time.sleep(situation.kill_after)
            allowed = self.tool.kill(process, situation.signal)
        else:
            allowed = exits_by(situation.signal)
        name = signal.Signals(situation.signal).name
        code, said = self.tool.finish(process)
        problems = []
        if not self.ended(problems, f"the run stopped by {name}", code, said, allowed):
            return problems
        killed, temporaries = read_world(base)
        # Mid-run: the signal ended the run after it had begun to change
        # the folder and before it was done (a kill that came after the end,
        # or before the first step, is no kill case).
        self.kills += 1
        if code != 0:
            steps = list(model.steps(before, order, p))
            changed = differences(steps[0], split_kept_backups(killed)) or temporaries
            finished = not differences(steps[-1], killed) and not temporaries
            self.landed += bool(changed) and not finished
        if situation.signal == signal.SIGTERM and temporaries:
            problems.append(f"{name} left behind: {temporaries[:5]}")
        odd = [t for t in temporaries if not TEMP_NAME.search(os.path.basename(t))]
        if odd:
            problems.append(f"{name} left names not of the temporary form: {odd[:5]}")
        if code == 0:
            # The run ended before the signal came: the whole run's folder,
            # as one run leaves it, not some step of it.
            expected, matched = expected_world(model, before, killed, order, p)
            self.compare(problems, f"the run {name} never reached differs from one-at-a-time processing",
                         expected, killed, matched)
            if problems:
                return problems
            starts = [killed]
        else:
            # A copy in place cut short is finished by the next run: the
            # folder is then the model stopped just after that file's rewrite.
            starts = in_place_pending(base, before, killed, temporaries, p)
        tries = []
        splits = [split_kept_backups(start) for start in starts]
        for start, split in zip(starts, splits):
            expected, matched = expected_world(model, before, split, order, p, stopped=True)
            if matched and not differences(expected, split):
                tries.append(start)
        if not tries:
            expected, matched = expected_world(model, before, splits[0], order, p, stopped=True)
            self.compare(problems, f"after {name}, the folder is not one-at-a-time processing stopped at some step",
                         expected, splits[0], matched)
            return problems
        if problems:
            return problems
        # The run after: what the model does to what the kill left.
        again = self.tool.listing(base, killed, p)
        code, said = self.tool.finish(self.tool.start(base, situation, p))
        if not self.ended(problems, f"the run after {name}", code, said):
            return problems
        after, temporaries = read_world(base)
        entered = set(tree_folders(killed, p, self.tool.wine))
        mine = [t for t in temporaries if os.path.dirname(t) in entered]
        if mine:
            problems.append(f"the run after {name} left temporaries: {mine[:5]}")
        if self.tool.wine and model_wine.journals() - journals:
            problems.append(f"the run after {name} left journals: {sorted(model_wine.journals() - journals)[:3]}")
        # A file and its backup on one file are the backup made and the file
        # not yet rewritten, for the next run too: two files.
        results = [expected_world(model, split_kept_backups(start), after, again, p) for start in tries]
        if not any(matched and not differences(expected, after) for expected, matched in results):
            expected, matched = results[0]
            self.compare(problems, f"the run after {name} differs from one-at-a-time processing", expected, after,
                         matched)
        return problems

    def case_held(self, base, situation, model):
        """Another program holds files during the run: the run ends at the
        first file (or backup name) whose sharing refuses what the run must
        do with it, as in use by another program, exit code 1, every file
        before it new, it and those after old, nothing left behind; once it
        is let go, a second run does what the model does to that folder."""
        p = situation.params[0]
        if not self.holder:
            self.skipped["held files: no holder built"] = self.skipped.get("held files: no holder built", 0) + 1
            self.skipped_case = True
            return []
        before, _ = read_world(base)
        journals = model_wine.journals()
        order = self.tool.listing(base, before, p)
        sharing = {path: model_wine.SHARING[mode] for path, mode in situation.held}
        expected, stopper = held_outcome(model, before, order, p, sharing)
        self.held += 1
        self.held_stops += stopper is not None
        holders = []
        problems = []
        try:
            for path, mode in situation.held:
                holders.append(model_wine.Holder(self.holder, os.path.join(base, path), mode))
                said = holders[-1].wait_held()
                if said:
                    return [f"the holder could not take {path} ({mode}): {said}"]
            code, said = self.tool.finish(self.tool.start(base, situation, p))
        finally:
            for holder in holders:
                holder.release()
        if not self.ended(problems, "the run", code, said, (1,) if stopper else (0,)):
            return problems
        if stopper and not ("em uso" in said and os.path.basename(stopper) in said):
            problems.append(f"the run does not name {os.path.basename(stopper)} as in use: {said[:300]!r}")
        after, temporaries = read_world(base)
        if temporaries:
            problems.append(f"left behind: {temporaries[:5]}")
        what = (f"the folder is not one-at-a-time processing stopped at {stopper}" if stopper
                else "the folder differs from one-at-a-time processing")
        self.compare(problems, what, expected, after)
        if problems:
            return problems
        again = self.tool.listing(base, after, p)
        code, said = self.tool.finish(self.tool.start(base, situation, p))
        if not self.ended(problems, "the run once the files were let go", code, said):
            return problems
        final, temporaries = read_world(base)
        if temporaries:
            problems.append(f"the run once the files were let go left behind: {temporaries[:5]}")
        if model_wine.journals() - journals:
            problems.append(f"journals left: {sorted(model_wine.journals() - journals)[:3]}")
        self.compare(problems, "the run once the files were let go differs from one-at-a-time processing",
                     model.run(after, again, p), final)
        return problems


def held_outcome(model, world, order, p, sharing):
    """(the folder one-at-a-time processing leaves when the files of
    `sharing` are held, the listed path the run stops at or None). A file
    held without sharing reading stops the run before it; one that refuses
    writing stops it once its backup is made, if it would be rewritten; a
    backup name so held stops it before the file that backs up to it."""
    done = [world.copy()]
    for i, path in enumerate(order):
        steps = list(model.steps(done[-1], [path], p))[1:]  # after its backup (if any), after its rewrite
        if sharing.get(path) == "unread":
            return done[-1], path
        if len(steps) == 2 and sharing.get(path + ".bak") in ("unread", "unwritten"):
            return done[-1], path
        if steps and sharing.get(path) == "unwritten":
            return (steps[0] if len(steps) == 2 else done[-1]), path
        done.append(steps[-1] if steps else done[-1])
    return done[-1], None


class Context:
    """What a family of model_families.py needs of the run."""

    def __init__(self, cli, asan_cli, timeout, workdir, scratch):
        self.cli, self.asan_cli, self.timeout, self.workdir, self.scratch = cli, asan_cli, timeout, workdir, scratch
        self.stats = model_families.Stats()
        self.encodings_model = encodings_model


# Shares of a hunt's time: the folder-and-links cases above, then each
# family of model_families.py. Kills of large trees are slow, so they get
# the most time.
SHARES = {"classic": 0.28, "text": 0.10, "regex": 0.07, "kill": 0.30, "fault": 0.15, "busy": 0.10}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--wine", action="store_true", help="CLI is the Windows build, run under Wine")
    parser.add_argument("--budget", type=float, default=60, help="seconds of fresh seeds after the known ones")
    parser.add_argument("--seed", type=int, action="append", help="replay only this seed (repeatable)")
    parser.add_argument("--dir", default=None, help="where the scratch folders go")
    parser.add_argument("--timeout", type=float, default=None, help="seconds a run may take (a hang fails)")
    parser.add_argument("--families", default="all",
                        help="comma-separated: classic, text, regex, kill, fault, busy, or all (under Wine: classic)")
    parser.add_argument("--asan", default=None, help="a sanitizer build of the CLI, for the fault family")
    parser.add_argument("--expect-fixed", action="store_true",
                        help="replay NEW_KNOWN_SEEDS too: the engine is meant to hold them")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.path.isfile(cli):
        sys.exit(f"model check: {cli} is missing; build zreplace-cli first")
    where = "wine" if args.wine else "native"
    tool = Tool(cli, args.wine, args.timeout or (30 if args.wine else 10))
    checker = Checker(tool, args.dir)
    root = os.geteuid() == 0
    families = set(SHARES) if args.families == "all" else set(args.families.split(","))
    if args.wine:
        families = {"classic"}
    scratch = tempfile.mkdtemp(prefix="zr-model-check-")
    ctx = Context(cli, os.path.abspath(args.asan) if args.asan else None, tool.timeout, args.dir, scratch)

    if args.seed:
        seeds = [(s, "replayed") for s in args.seed]
        DIFF_LIMIT[0] = 40
    else:
        known = KNOWN_SEEDS + (NEW_KNOWN_SEEDS if args.expect_fixed else [])
        seeds = [(s, why) for s, platform, why in known
                 if platform == where and (model_families.family_of(s) or "classic") in families]
    failed = []
    ran = 0
    spent = {f: 0.0 for f in families}
    counted = {}
    kinds = {}  # the classic cases by kind, trees apart
    found = {}

    def one(seed, why):
        nonlocal ran
        family = model_families.family_of(seed)
        started = time.monotonic()
        checker.skipped_case = False
        if family:
            ctx.describe, ctx.skipped, ctx.landed = family, False, None
            problems = model_families.CASES[family](ctx, seed)
            describe = ctx.describe
            skipped = ctx.skipped
        else:
            situation = Situation(seed, args.wine, root)
            problems = checker.run_case(situation)
            describe = situation.describe()
            kind = ("tree " if situation.tree else "") + situation.kind
            skipped = checker.skipped_case
        spent_on = family or "classic"
        if spent_on in spent:
            spent[spent_on] += time.monotonic() - started
        if skipped:
            return
        ran += 1
        counted[spent_on] = counted.get(spent_on, 0) + 1
        if not family:
            kinds[kind] = kinds.get(kind, 0) + 1
        if problems:
            failed.append(seed)
            found.setdefault(family or "classic", []).append(seed)
            print(f"FAIL seed {seed} ({where}): {describe}" + (f" [known: {why}]" if why else ""))
            for line in problems:
                print(f"    {line}")
            print(f"    replay: {os.path.basename(__file__)} {'--wine ' if args.wine else ''}CLI --seed {seed}")
            sys.stdout.flush()
        elif args.seed:
            print(f"seed {seed} ({where}): as the model says: {describe}")

    try:
        for seed, why in seeds:
            one(seed, why)
        if not args.seed:
            fresh = random.SystemRandom()
            end = time.monotonic() + args.budget
            while time.monotonic() < end:
                # The family furthest below its share of the time spent.
                families -= ctx.stats.unavailable
                if not families:
                    break
                family = min(families, key=lambda f: spent[f] / SHARES[f])
                if family != "classic":
                    one(model_families.family_seed(family, fresh.getrandbits(model_families.FAMILY_SHIFT)), None)
                    continue
                tree = fresh.random() < TREE_SHARE
                wide = tree and fresh.random() < WIDE_SHARE
                seeds = (2 * TREE_SEEDS, 3 * TREE_SEEDS) if wide else (TREE_SEEDS, 2 * TREE_SEEDS) if tree else (1, 1 << 32)
                if args.wine and not tree:
                    # Kills and held files, or one run and two overlapping.
                    windows = fresh.random() < WINE_KILL_HELD_SHARE
                    seeds = (AT_CALL_SEEDS, TREE_SEEDS) if windows else (1, AT_CALL_SEEDS)
                one(fresh.randrange(*seeds), None)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    kills = checker.kills + ctx.stats.kills
    landed = checker.landed + ctx.stats.mid_run
    skipped = dict(checker.skipped)
    skipped.update(ctx.stats.skipped)
    summary = f"{ran} cases (" + ", ".join(f"{f} {n}" for f, n in sorted(counted.items())) + ")"
    if kinds:
        summary += "; classic: " + ", ".join(f"{k} {n}" for k, n in sorted(kinds.items()))
    if kills:
        summary += f"; {landed} of {kills} kills landed mid-run ({landed / kills:.0%})"
    if checker.held:
        summary += f"; {checker.held_stops} of {checker.held} runs with held files stopped at one"
    summary += "; skipped: " + (", ".join(f"{n} ({why})" for why, n in skipped.items()) if skipped else "none")
    if "fault" in families and not args.seed:
        summary += f"; faults injected by {'LD_PRELOAD' if ctx.stats.injector else 'strace'}"
    if failed:
        by = "; ".join(f"{f}: {s}" for f, s in found.items())
        sys.exit(f"model check ({where}): {len(failed)} of {ran} cases failed ({summary}); seeds by family: {by}")
    print(f"model check ({where}): {summary}, each as the model says")


if __name__ == "__main__":
    main()
