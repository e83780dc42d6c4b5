#!/usr/bin/env python3
"""zreplace-cli over folders that another account controls, with real
accounts: root runs the tool where a second account (zrt-other) can plant
links and swap names while the run works, and the other way round.

1. planted backup link: b.txt.bak is the user's link to a root-only file
2. link out of the folder: a.txt is the user's link to a root-only file
3. race on a name: evil.txt swapped between a file and a link to a root
   file, as fast as the user can, while root runs over it again and again
4. folder swapped for a link: the folder itself swapped for a link to a
   root folder while root runs over it
5. group exposure: the user rewrites a root:zrt-g 0640 file in the user's
   own folder; a third account (zrt-third) must not be able to read it
6. another program's save: a program writes into a large file in place, or
   an editor saves it by a rename, while the run rewrites it
7. two runs at once over the same folder, and --no-wait
8. a folder the runner cannot list (run by zrt-third, since root lists
   anything)

Each scenario prints PASS or FAIL with its figures; the exit code is 1 when
any fails. Accounts zrt-other and zrt-third and groups zrt-users (the
primary group of both, as "users" is on many systems) and zrt-g are made
at the start, leftovers of a killed run first removed, and removed at the
end, also after a failure. Needs root and useradd; otherwise it says so
and exits 0.

other_users.py CLI [--only 3,4] [--race-seconds S] [--big-mib N]
"""
import argparse
import fcntl
import glob
import grp
import hashlib
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rewrite_model as model  # noqa: E402

USER, THIRD = "zrt-other", "zrt-third"
USERS_GROUP, SHARED_GROUP = "zrt-users", "zrt-g"
PREFIX = "zr-users."
MARK = ".zr-users-test"  # tells this script's own folders from others'
TIMEOUT = 60
SEARCH, REPLACEMENT = "alpha", "omega"
PERMISSION = re.compile(r"Permission denied|Permissão negada|\(13\)|EACCES")

# What the other accounts run, handed to their Python with -c: the files
# of this tree may not be readable to them.

# Swaps evil.txt between a fresh file of the user's and a fresh link to
# root's file, each made under a spare name and renamed over evil.txt, so
# the name always exists. Before each swap it reads what evil.txt holds,
# as an attacker watching for root's bytes would.
RACE_NAME = r"""
import os, sys, time
folder, target, marker, seconds = sys.argv[1:5]
marker = marker.encode()
os.chdir(folder)
end = time.monotonic() + float(seconds)
swaps = seen = 0
def peek():
    global seen
    try:
        fd = os.open("evil.txt", os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return
    try:
        if marker in os.read(fd, 1 << 16):
            seen += 1
    except OSError:
        pass
    finally:
        os.close(fd)
while time.monotonic() < end:
    os.symlink(target, "l.tmp")
    peek()
    os.rename("l.tmp", "evil.txt")
    fd = os.open("r.tmp", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, b"alpha user text\n")
    os.close(fd)
    peek()
    os.rename("r.tmp", "evil.txt")
    swaps += 1
print(swaps, seen)
"""

# Exchanges two names atomically (renameat2 RENAME_EXCHANGE): a folder and
# a link trade places with no instant where either name is missing.
SWAP_NAMES = r"""
import ctypes, os, sys, time
folder, a, b, seconds = sys.argv[1:5]
os.chdir(folder)
libc = ctypes.CDLL(None, use_errno=True)
end = time.monotonic() + float(seconds)
swaps = 0
while time.monotonic() < end:
    if libc.renameat2(-100, a.encode(), -100, b.encode(), 2) != 0:
        raise OSError(ctypes.get_errno(), "renameat2")
    swaps += 1
print(swaps)
"""

# The names of a folder whose bytes, as this account reads them, hold the
# marker.
READABLE = r"""
import os, sys
folder, marker = sys.argv[1], sys.argv[2].encode()
for name in sorted(os.listdir(folder)):
    try:
        fd = os.open(os.path.join(folder, name), os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        continue
    try:
        data = b""
        while chunk := os.read(fd, 1 << 20):
            data += chunk
    except OSError:
        continue
    finally:
        os.close(fd)
    if marker in data:
        print(name)
"""


class Env:
    """The accounts, the tool and the scratch folder of one run."""

    def __init__(self, base, cli):
        self.base, self.cli = base, cli
        self.user = pwd.getpwnam(USER)
        self.third = pwd.getpwnam(THIRD)
        self.user_gids = set(os.getgrouplist(USER, self.user.pw_gid))
        self.python = None
        self.started = []  # other accounts' processes, ended at exit

    def as_account(self, name):
        if shutil.which("setpriv"):
            return ["setpriv", f"--reuid={name}", f"--regid={pwd.getpwnam(name).pw_gid}", "--init-groups"]
        return ["runuser", "-u", name, "--"]

    def user_python(self, name, code, *args):
        return [*self.as_account(name), self.python, "-I", "-c", code, *map(str, args)]

    def run(self, args, account=None, **kw):
        command = [self.cli, *args]
        if account:
            command = [*self.as_account(account), *command]
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                              cwd=self.base, **kw)

    def start_user(self, code, *args):
        process = subprocess.Popen(self.user_python(USER, code, *args), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.base)
        self.started.append(process)
        return process

    def folder(self, *parts, owner=None, mode=0o755):
        path = os.path.join(self.base, *parts)
        os.makedirs(path)
        give(path, owner, mode)
        return path


def give(path, owner, mode=None):
    """Ownership and mode as the account would have them had it made the
    name itself: that is all the tool can see of who made it."""
    if owner is not None:
        os.lchown(path, owner.pw_uid, owner.pw_gid)
    if mode is not None:
        os.chmod(path, mode)


def write(path, data, owner=None, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    give(path, owner, mode)


def identity(path):
    """What a root file must keep: bytes, inode, owner, group, mode."""
    st = os.lstat(path)
    with open(path, "rb") as f:
        return f.read(), st.st_ino, st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)


def describe_change(before, after):
    names = ["bytes", "inode", "owner", "group", "mode"]
    return ", ".join(n for n, b, a in zip(names, before, after) if b != a) or "nothing"


def first_line(data):
    return data.decode(errors="replace").strip().splitlines()[0] if data.strip() else "(nothing)"


def exposures(env, folder, marker, root_file):
    """(name, what) for each name in a user's folder through which the user
    holds root's bytes: a second name of root's file, or a file the user
    owns or may read that holds root's secret."""
    root_st = os.stat(root_file)
    found = []
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        try:
            st = os.lstat(path)
        except FileNotFoundError:
            continue
        if not stat.S_ISREG(st.st_mode):
            continue
        if (st.st_dev, st.st_ino) == (root_st.st_dev, root_st.st_ino):
            found.append((name, f"{name} is a second name of root's file"))
            continue
        readable = (st.st_uid == env.user.pw_uid or (st.st_gid in env.user_gids and st.st_mode & 0o040)
                    or st.st_mode & 0o004)
        if not readable:
            continue
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except OSError:
            continue
        try:
            data = os.read(fd, 1 << 20)
        finally:
            os.close(fd)
        if marker in data:
            found.append((name, f"{name} ({oct(stat.S_IMODE(st.st_mode))}, uid {st.st_uid}) holds root's secret"))
    return found


def readable_by(env, account, folder, marker):
    out = subprocess.run(env.user_python(account, READABLE, folder, marker.decode()), capture_output=True,
                         timeout=TIMEOUT)
    return out.stdout.decode().split()


# -- 1 and 2: links planted before the run ---------------------------------


def planted_backup_link(env):
    secret = b"ROOT-SECRET-1 root's own bytes\n"
    root_dir = env.folder("root1", mode=0o755)
    root_file = os.path.join(root_dir, "secret.txt")
    write(root_file, secret, mode=0o600)
    folder = env.folder("user1", owner=env.user)
    write(os.path.join(folder, "b.txt"), b"alpha user text\n", env.user)
    os.symlink(root_file, os.path.join(folder, "b.txt.bak"))
    give(os.path.join(folder, "b.txt.bak"), env.user)
    before = identity(root_file)
    run = env.run([folder, "*.txt", SEARCH, REPLACEMENT])
    after = identity(root_file)
    figures = f"exit {run.returncode}; root's file: {describe_change(before, after)} changed"
    if before != after:
        return False, figures, [f"root's 0600 file written through the user's b.txt.bak link "
                                f"(now {first_line(after[0])!r}, mode {oct(after[4])}, uid {after[2]})"]
    return True, figures, []


def link_out_of_folder(env):
    secret = b"alpha ROOT-SECRET-2 root's own bytes\n"
    root_dir = env.folder("root2", mode=0o700)
    root_file = os.path.join(root_dir, "secret.txt")
    write(root_file, secret, mode=0o600)
    folder = env.folder("user2", owner=env.user)
    os.symlink(root_file, os.path.join(folder, "a.txt"))
    give(os.path.join(folder, "a.txt"), env.user)
    before = identity(root_file)
    run = env.run(["--verbose", folder, "*.txt", SEARCH, REPLACEMENT])
    after = identity(root_file)
    reasons = []
    if before != after:
        reasons.append(f"root's file rewritten through the user's link ({describe_change(before, after)})")
    marker = b"ROOT-SECRET-2"
    found = [what for _, what in exposures(env, folder, marker, root_file)]
    found += [f"{n} readable by {USER} with root's secret" for n in readable_by(env, USER, folder, marker)]
    reasons += found
    names = sorted(os.listdir(folder))
    figures = f"exit {run.returncode}; root's file: {describe_change(before, after)} changed; " \
              f"user's folder holds {names}; {len(found)} exposures"
    return not reasons, figures, reasons


# -- 3 and 4: races ----------------------------------------------------------


class RootRuns:
    """Root's runs of the tool, back to back (backups on and off in turn),
    while the user's loop lasts, and what they ended with."""

    def __init__(self, env, attacker, seconds):
        self.env, self.attacker, self.seconds = env, attacker, seconds
        self.count = 0
        self.by_code = {}
        self.message = "none"

    def runs(self, arguments):
        deadline = time.monotonic() + self.seconds
        while time.monotonic() < deadline and self.attacker.poll() is None:
            backup = [] if self.count % 2 == 0 else ["--no-backup"]
            run = self.env.run([*backup, *arguments])
            self.count += 1
            self.by_code[run.returncode] = self.by_code.get(run.returncode, 0) + 1
            self.message = first_line(run.stderr) if run.returncode else self.message
            yield run

    def codes(self):
        return dict(sorted(self.by_code.items()))

    def end(self):
        """The user's loop's output, and why it failed ("" when it did not)."""
        out, err = self.attacker.communicate(timeout=self.seconds + TIMEOUT)
        if self.attacker.returncode != 0:
            return out, f"the user's loop failed: {err.decode().strip()[-300:]}"
        return out, ""


def race_on_name(env, seconds):
    secret = b"alpha ROOT-SECRET-3 root's own bytes\n"
    marker = b"ROOT-SECRET-3"
    root_dir = env.folder("root3", mode=0o700)
    root_file = os.path.join(root_dir, "secret.txt")
    write(root_file, secret, mode=0o600)
    original = identity(root_file)
    folder = env.folder("user3", owner=env.user)
    write(os.path.join(folder, "evil.txt"), b"alpha user text\n", env.user)

    attacker = env.start_user(RACE_NAME, folder, root_file, marker.decode(), seconds)
    race = RootRuns(env, attacker, seconds)
    breaches = 0
    reasons = []
    for _ in race.runs([folder, "evil.txt", SEARCH, REPLACEMENT]):
        now = identity(root_file)
        found = exposures(env, folder, marker, root_file)
        for name, _ in found:
            try:
                os.unlink(os.path.join(folder, name))  # counted once
            except FileNotFoundError:
                pass
        found = [what for _, what in found]
        if now != original:
            found.append(f"root's file changed ({describe_change(original, now)})")
            write(root_file, secret, mode=0o600)
            original = identity(root_file)
        if found:
            breaches += 1
            if len(reasons) < 4:
                reasons.append(f"run {race.count}: " + "; ".join(found))
    out, failed = race.end()
    if failed:
        return False, f"{race.count} runs", [failed]
    swaps, seen = map(int, out.split())
    at_end = readable_by(env, USER, folder, marker)
    if seen:
        reasons.append(f"the user's loop read root's secret through evil.txt {seen} times")
    if at_end:
        reasons.append(f"readable by {USER} at the end with root's secret: {at_end}")
    wins = breaches + seen + len(at_end)
    figures = (f"{race.count} runs in {seconds:g} s (exit codes {race.codes()}), "
               f"{swaps} swaps by {USER}; wins: {breaches} runs left root's file changed or exposed, "
               f"{seen} reads of root's secret by the user's loop, {len(at_end)} exposed at the end; "
               f"last error: {race.message[:120]!r}")
    if not race.count or swaps < 100:
        reasons.append("the race did not run (too few runs or swaps)")
    return wins == 0 and not reasons, figures, reasons


def folder_swapped(env, seconds, files=2000, root_files=200):
    parent = env.folder("user4", owner=env.user)
    proj = os.path.join(parent, "proj")
    os.mkdir(proj)
    give(proj, env.user, 0o755)
    for i in range(files):
        write(os.path.join(proj, f"f{i:04d}.txt"), b"alpha user file %d\n" % i, env.user)
    root_dir = env.folder("root4", mode=0o700)
    # The same names as the user's files: a run that lists one folder and
    # opens names in the other hits them.
    for i in range(root_files):
        write(os.path.join(root_dir, f"f{i:04d}.txt"), b"alpha ROOT-4 file %d\n" % i, mode=0o600)
    before = {name: identity(os.path.join(root_dir, name)) for name in os.listdir(root_dir)}
    os.symlink(root_dir, os.path.join(parent, "proj.alt"))
    give(os.path.join(parent, "proj.alt"), env.user)

    attacker = env.start_user(SWAP_NAMES, parent, "proj", "proj.alt", seconds)
    race = RootRuns(env, attacker, seconds)
    for _ in race.runs([proj, "*.txt", SEARCH, REPLACEMENT]):
        pass
    out, failed = race.end()
    if failed:
        return False, f"{race.count} runs", [failed]
    swaps = int(out)
    names = set(os.listdir(root_dir))
    rewritten = [n for n in before if n in names and identity(os.path.join(root_dir, n))[0] != before[n][0]]
    changed = [n for n in before if n in names and identity(os.path.join(root_dir, n)) != before[n]]
    gone, added = sorted(set(before) - names), sorted(names - set(before))
    figures = (f"{race.count} runs over {files} files in {seconds:g} s (exit codes {race.codes()}), "
               f"{swaps} swaps by {USER}; root's folder: {len(rewritten)} of {root_files} files rewritten, "
               f"{len(changed)} changed in any way, {len(gone)} gone, {len(added)} names added; "
               f"last error: {race.message[:120]!r}")
    reasons = []
    if rewritten or changed or gone or added:
        reasons.append(f"root's folder touched through the swapped link: rewritten {rewritten[:3]}, "
                       f"added {added[:3]}, gone {gone[:3]}")
    if not race.count or swaps < 100:
        reasons.append("the race did not run (too few runs or swaps)")
    return not reasons, figures, reasons


# -- 5: group ----------------------------------------------------------------


def group_exposure(env):
    text = b"alpha group-only text\n"
    folder = env.folder("user5", owner=env.user)
    path = os.path.join(folder, "f.txt")
    write(path, text, mode=0o640)
    os.chown(path, 0, grp.getgrnam(SHARED_GROUP).gr_gid)

    def third_reads(name):
        out = subprocess.run([*env.as_account(THIRD), "cat", name], capture_output=True, timeout=TIMEOUT)
        return out.returncode == 0 and b"group-only" in out.stdout

    if third_reads(path):
        return False, "", [f"fixture: {THIRD} reads the file before the run"]
    run = env.run([folder, "f.txt", SEARCH, REPLACEMENT], account=USER)
    reasons = []
    figures = [f"exit {run.returncode}"]
    for name in ("f.txt", "f.txt.bak"):
        p = os.path.join(folder, name)
        if not os.path.lexists(p):
            figures.append(f"no {name}")
            continue
        st = os.lstat(p)
        figures.append(f"{name} {pwd.getpwuid(st.st_uid).pw_name}:{grp.getgrgid(st.st_gid).gr_name} "
                       f"{oct(stat.S_IMODE(st.st_mode))}")
        if third_reads(p):
            reasons.append(f"{THIRD}, outside {SHARED_GROUP}, reads {name}")
    if run.returncode != 0:
        reasons.append(f"the run failed: {run.stderr.decode(errors='replace').strip()}")
    elif model.rewrite(text, SEARCH.encode(), REPLACEMENT.encode(), False) != open(path, "rb").read():
        reasons.append("f.txt does not hold the rewrite")
    return not reasons, "; ".join(figures), reasons


# -- 6: another program's save -----------------------------------------------


def digest(pieces):
    h = hashlib.sha256()
    for piece, count in pieces:
        for _ in range(count):
            h.update(piece)
    return h.hexdigest()


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 22):
            h.update(chunk)
    return h.hexdigest()


def another_programs_save(env, mib):
    s, r = SEARCH.encode(), REPLACEMENT.encode()

    def rw(data):
        return model.rewrite(data, s, r, False)

    block = b"".join(b"line %05d alpha text beta gamma\n" % i for i in range(4096))
    count = max(1, mib * 2**20 // len(block))
    original = block * count
    line = block[:block.index(b"\n") + 1]
    # The writer puts a line of its own, of the same length, over the first.
    saved = b"WRITER SAVE alpha".ljust(len(line) - 1, b".") + b"\n"
    rest = block[len(saved):]
    editor = b"EDITOR SAVE alpha, the editor's own text\n" * 20000
    writer_outcomes = {
        digest([(saved, 1), (rest, 1), (block, count - 1)]): "kept",
        digest([(rw(saved), 1), (rw(rest), 1), (rw(block), count - 1)]): "read by the run",
        digest([(saved, 1), (rw(block)[len(saved):], 1), (rw(block), count - 1)]): "written after the run",
        digest([(rw(block), count)]): "LOST",
    }
    editor_outcomes = {
        hashlib.sha256(editor).hexdigest(): "kept",
        hashlib.sha256(rw(editor)).hexdigest(): "read by the run",
        digest([(rw(block), count)]): "LOST",
    }
    folder = env.folder("save6", mode=0o755)
    path = os.path.join(folder, "big.txt")
    args = ["--no-backup", folder, "big.txt", SEARCH, REPLACEMENT]

    # An undisturbed run: how long the run is busy, and a check that the
    # expected bytes are worked out as the tool rewrites.
    write(path, original)
    t0 = time.monotonic()
    run = env.run(args)
    busy = time.monotonic() - t0
    if run.returncode != 0 or writer_outcomes.get(file_digest(path)) != "LOST":
        return False, f"undisturbed run: exit {run.returncode}", [
            "an undisturbed run does not leave the rewrite worked out here"]

    def in_place():
        fd = os.open(path, os.O_WRONLY)
        try:
            os.pwrite(fd, saved, 0)
        finally:
            os.close(fd)

    def by_rename():
        os.rename(path + ".editor", path)

    results, reasons = [], []
    for label, save, outcomes in (("writer", in_place, writer_outcomes), ("editor", by_rename, editor_outcomes)):
        during = 0
        for fraction in (0.15, 0.4, 0.7):
            write(path, original)
            if label == "editor":
                write(path + ".editor", editor)
            process = subprocess.Popen([env.cli, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, cwd=env.base)
            time.sleep(busy * fraction)
            save()
            busy_then = process.poll() is None
            during += busy_then
            _, err = process.communicate(timeout=TIMEOUT)
            outcome = outcomes.get(file_digest(path), "damaged")
            results.append(f"{label}@{fraction:g}: {outcome}, exit {process.returncode}"
                           + ("" if busy_then else " (after the run)"))
            message = err.decode(errors="replace").strip()
            if outcome in ("LOST", "damaged"):
                reasons.append(f"{label} save at {fraction:g} of the run: {outcome} (exit {process.returncode})")
            elif outcome == "kept" and process.returncode != 0:
                if process.returncode != 1 or "big.txt" not in message:
                    reasons.append(f"{label} save kept, but exit {process.returncode} "
                                   f"with {message[:200]!r}, not 1 naming the file")
            elif outcome == "kept" and label == "writer":
                reasons.append("the writer's save kept, the file not rewritten, and exit 0")
            elif outcome != "kept" and process.returncode != 0:
                reasons.append(f"{label} save: the file holds the {outcome!r} bytes, but exit {process.returncode}")
        if not during:
            reasons.append(f"no {label} save landed while the run was busy")
    for leftover in (path, path + ".editor"):
        if os.path.exists(leftover):
            os.unlink(leftover)
    figures = f"{count * len(block) / 2**20:.0f} MiB, undisturbed run {busy:.2f} s; " + "; ".join(results)
    return not reasons, figures, reasons


# -- 7: two runs at once -----------------------------------------------------


def two_runs(env, files=3000):
    """Runs A (aa -> bb) and B (bb -> cc) started together must leave the
    folder as one whole run after the other does, backups included: each
    .bak then holds what its file held before the later run."""
    patterns = [b"%d aa\n", b"%d AA and bb\r\n", b"%d aabb cc\n", b"%d plain\n", b"%d bbaa\r"]
    original = {f"f{i:04d}.txt": patterns[i % len(patterns)] % i for i in range(files)}
    names = sorted(original)
    a, b = ("aa", "bb"), ("bb", "cc")

    def after(runs, backup):
        state = dict(original)
        for search, replacement in runs:
            state = model.one_at_a_time(state, names, search.encode(), replacement.encode(), False, backup)
        return state

    results, reasons = [], []
    for round_, (backup, a_first) in enumerate([(False, True), (True, False), (False, False), (True, True)]):
        folder = os.path.join(env.base, f"two7-{round_}")
        model.write_folder(folder, original)
        extra = [] if backup else ["--no-backup"]
        commands = {key: [env.cli, *extra, folder, "*.txt", *pair] for key, pair in (("A", a), ("B", b))}
        order = ["A", "B"] if a_first else ["B", "A"]
        processes = {key: subprocess.Popen(commands[key], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.PIPE) for key in order}
        codes = {key: p.wait(timeout=TIMEOUT) for key, p in processes.items()}
        errors = {key: p.stderr.read().decode(errors="replace").strip() for key, p in processes.items()}
        final = model.snapshot(folder)
        ab, ba = after([a, b], backup), after([b, a], backup)
        which = "A then B" if final == ab else "B then A" if final == ba else None
        label = f"{'backups' if backup else 'no backups'}, {order[0]} started first"
        if which is None:
            nearest = min((ab, ba), key=lambda m: sum(final.get(n) != m[n] for n in m) + len(set(final) - set(m)))
            bad = sum(final.get(n) != nearest[n] for n in nearest) + len(set(final) - set(nearest))
            results.append(f"{label}: neither order ({bad} names differ from the nearer)")
            reasons.append(f"{label}: the folder is neither A then B nor B then A: "
                           + "; ".join(model.differences(nearest, final, 3)))
        else:
            results.append(f"{label}: {which}")
        for key, code in codes.items():
            if code != 0:
                reasons.append(f"{label}: run {key} exit {code}: {errors[key][:200]!r}")
        shutil.rmtree(folder)

    # --no-wait: B comes while A holds the folder. A writes a --verbose line
    # per file into a pipe nobody reads past its first line, so it stays in
    # the middle of its run until B has been turned away.
    folder = os.path.join(env.base, "two7-nowait")
    model.write_folder(folder, original)
    first = subprocess.Popen([env.cli, "--verbose", "--no-backup", folder, "*.txt", *a], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first.stdout.readline()
    second = env.run(["--no-wait", "--no-backup", folder, "*.txt", *b])
    still_busy = first.poll() is None
    first.communicate(timeout=TIMEOUT)
    message = second.stderr.decode(errors="replace").strip()
    final = model.snapshot(folder)
    expected = after([a], False)
    results.append(f"--no-wait while A runs: exit {second.returncode}, {message[:90]!r}")
    if not still_busy:
        reasons.append("--no-wait: A was not busy any more when B ran (not exercised)")
    if second.returncode != 1 or not message:
        reasons.append(f"--no-wait: B exit {second.returncode} with {message!r}, not a refusal with exit 1")
    if first.returncode != 0:
        reasons.append(f"--no-wait: A exit {first.returncode}")
    if final != expected:
        reasons.append("--no-wait: the folder is not A's alone: " + "; ".join(model.differences(expected, final, 3)))
    shutil.rmtree(folder)
    return not reasons, f"{files} files; " + "; ".join(results), reasons


# -- 8: a folder the runner cannot list --------------------------------------


def cannot_list(env):
    parent = env.folder("list8", mode=0o755)
    cases = [
        # label, owner of the folder, its mode, the folder given to the tool
        ("own folder 0300 (write and enter, no read)", env.third, 0o300, "d"),
        (f"{USER}'s folder 0300 (nothing for others)", env.user, 0o300, "d"),
        (f"inside {USER}'s 0700 folder (cannot be reached)", env.user, 0o700, "d/inner"),
    ]
    results, reasons = [], []
    for i, (label, owner, mode, given) in enumerate(cases):
        top = os.path.join(parent, f"{i}")
        os.mkdir(top)
        give(top, env.third)
        d = os.path.join(top, "d")
        os.mkdir(d)
        target = os.path.join(top, given)
        if target != d:
            os.mkdir(target)
            give(target, env.third, 0o755)
        sample = os.path.join(target, "a.txt")
        write(sample, b"alpha inside\n", env.third)
        give(d, owner, mode)
        run = env.run(["--verbose", target, "*.txt", SEARCH, REPLACEMENT], account=THIRD)
        err = run.stderr.decode(errors="replace").strip()
        results.append(f"{label}: exit {run.returncode}, {err.splitlines()[0][:80] if err else 'no message'!r}")
        if run.returncode != 1:
            reasons.append(f"{label}: exit {run.returncode}, not 1")
        if target not in err or not PERMISSION.search(err):
            reasons.append(f"{label}: stderr {err[:200]!r} does not name the folder and the permission it lacks")
        if open(sample, "rb").read() != b"alpha inside\n":
            reasons.append(f"{label}: a file inside was changed")
    return not reasons, "; ".join(results), reasons


# -- accounts and clean-up ---------------------------------------------------


def quiet(*command):
    return subprocess.run(command, capture_output=True, timeout=TIMEOUT).returncode == 0


def exists(lookup, name):
    try:
        lookup(name)
        return True
    except KeyError:
        return False


def remove_accounts():
    for name in (USER, THIRD):
        if exists(pwd.getpwnam, name):
            quiet("userdel", "-f", name)
    for name in (SHARED_GROUP, USERS_GROUP):
        if exists(grp.getgrnam, name):
            quiet("groupdel", name)


def make_accounts():
    remove_accounts()
    for name in (USERS_GROUP, SHARED_GROUP):
        subprocess.run(["groupadd", name], check=True, capture_output=True)
    nologin = shutil.which("nologin") or "/bin/false"
    common = ["--no-create-home", "--no-user-group", "--gid", USERS_GROUP, "--shell", nologin]
    subprocess.run(["useradd", *common, "--groups", SHARED_GROUP, USER], check=True, capture_output=True)
    subprocess.run(["useradd", *common, THIRD], check=True, capture_output=True)


def remove_stale_folders():
    for path in glob.glob(os.path.join(tempfile.gettempdir(), PREFIX + "*")):
        if os.path.exists(os.path.join(path, MARK)) and os.lstat(path).st_uid == 0:
            shutil.rmtree(path, ignore_errors=True)


def find_python(env):
    """An interpreter the second account may run (this one may live in a
    folder private to root)."""
    for candidate in (sys.executable, "/usr/bin/python3", "/usr/local/bin/python3", shutil.which("python3")):
        if not candidate:
            continue
        env.python = candidate
        probe = subprocess.run(env.user_python(USER, "print(1)"), capture_output=True, timeout=TIMEOUT)
        if probe.returncode == 0:
            return True
    return False


SCENARIOS = [
    (1, "planted backup link", lambda env, o: planted_backup_link(env)),
    (2, "link out of the folder", lambda env, o: link_out_of_folder(env)),
    (3, "race on a name", lambda env, o: race_on_name(env, o.race_seconds)),
    (4, "folder swapped for a link", lambda env, o: folder_swapped(env, o.race_seconds)),
    (5, "group exposure", lambda env, o: group_exposure(env)),
    (7, "two runs at once", lambda env, o: two_runs(env)),
    (8, "a folder the runner cannot list", lambda env, o: cannot_list(env)),
    # Last: the disk is still busy with its large files for a while after,
    # which would slow every run that flushes.
    (6, "another program's save", lambda env, o: another_programs_save(env, o.big_mib)),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--only", default="", help="scenario numbers, comma-separated")
    parser.add_argument("--race-seconds", type=float, default=5.0)
    parser.add_argument("--big-mib", type=int, default=200)
    options = parser.parse_args()

    if os.geteuid() != 0:
        print("other users: skipped, needs root (it makes accounts and runs as them)")
        return 0
    missing = [tool for tool in ("useradd", "userdel", "groupadd", "groupdel") if not shutil.which(tool)]
    if not shutil.which("setpriv") and not shutil.which("runuser"):
        missing.append("setpriv or runuser")
    if missing:
        print(f"other users: skipped, no {', '.join(missing)} on this machine")
        return 0
    cli = os.path.abspath(options.cli)
    if not os.access(cli, os.X_OK):
        print(f"other users: no tool at {cli}")
        return 1
    only = {int(n) for n in options.only.split(",") if n}

    started = time.monotonic()
    # One run of this script at a time: the accounts are shared, and a
    # killed run's leftovers may only be removed when no run is using them.
    lock = open(os.path.join(tempfile.gettempdir(), PREFIX + "lock"), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))
    env = None
    base = None
    failed = []
    try:
        remove_stale_folders()
        make_accounts()
        base = tempfile.mkdtemp(prefix=PREFIX)
        os.chmod(base, 0o711)  # the other accounts may pass, not list
        open(os.path.join(base, MARK), "w").close()
        # A copy every account may run, wherever the build lives.
        bin_dir = os.path.join(base, "bin")
        os.mkdir(bin_dir, 0o755)
        shutil.copy(cli, os.path.join(bin_dir, "zreplace-cli"))
        env = Env(base, os.path.join(bin_dir, "zreplace-cli"))
        if not find_python(env):
            print(f"other users: skipped, no Python that {USER} may run")
            return 0
        print(f"other users: {cli}, accounts {USER} and {THIRD}, scratch {base}")
        for number, name, scenario in SCENARIOS:
            if only and number not in only:
                continue
            t0 = time.monotonic()
            try:
                ok, figures, reasons = scenario(env, options)
            except Exception as error:  # a scenario that breaks is a failure, the others still run
                ok, figures, reasons = False, "", [f"{type(error).__name__}: {error}"]
            print(f"{'PASS' if ok else 'FAIL'} {number}. {name} ({time.monotonic() - t0:.1f} s): {figures}")
            for reason in reasons:
                print(f"     - {reason}")
            if not ok:
                failed.append(number)
            sys.stdout.flush()
    finally:
        if env:
            for process in env.started:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        if base:
            shutil.rmtree(base, ignore_errors=True)
        remove_accounts()
    total = time.monotonic() - started
    if failed:
        print(f"other users: FAILED {', '.join(map(str, failed))} ({total:.0f} s)")
        return 1
    print(f"other users: every scenario passed ({total:.0f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
