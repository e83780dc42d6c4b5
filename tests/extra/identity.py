#!/usr/bin/env python3
"""zreplace-cli over a folder as a user meets it, each case one the tool
once got wrong; every case is judged by rewrite_model, written apart from
the tool:

- every spelling of the folder (".", "./", "sub/..", "../name", a path
  through a linked folder, the absolute path, a trailing slash), with a
  link to one of the folder's own files: the run ends, the file is
  rewritten once, the link stays a link;
- two runs started a moment apart with the filter "*" and backups: the
  folder ends as one whole run after the other, in either order, with the
  original bytes in x.bak.bak;
- a run waiting for another's folder answers SIGTERM, SIGINT and SIGHUP
  (exit 143, 130, 129, nothing changed), and --no-wait refuses a folder
  that a link leads into as well as the folder itself;
- with strace: the journal's names are flushed before the first
  temporary exists; a run killed in the middle of rewriting a file with
  several hard links in place is finished by the next run from the complete
  new content, never left mixed.

identity.py CLI
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rewrite_model as model  # noqa: E402

TIMEOUT = 20
failures = []


def check(label, condition, detail=""):
    if not condition:
        failures.append(f"{label}: {detail}")
        print(f"FAIL {label}: {detail}")


def run(cli, args, cwd=None, env=None, timeout=TIMEOUT):
    try:
        return subprocess.run([cli, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def leftovers(folder):
    return [n for n in os.listdir(folder) if n.startswith(".zr-")]


def spellings(cli, work):
    """A link to one of the folder's own files, the folder spelled every way."""
    for backup in (False, True):
        for way in (".", "./", "sub/..", "../pasta", "via/pasta", "{abs}", "{abs}/"):
            label = f"spelling {way!r} {'with' if backup else 'without'} backups"
            base = tempfile.mkdtemp(dir=work)
            folder = os.path.join(base, "pasta")
            os.makedirs(os.path.join(folder, "sub"))
            os.symlink(base, os.path.join(base, "via"), target_is_directory=True)
            files = {"a.txt": b"alpha one\n", "b.txt": b"two alpha\n"}
            model.write_folder(folder, files)
            os.symlink(os.path.join(folder, "a.txt"), os.path.join(folder, "link.txt"))
            cwd = base if way.startswith("via") else folder
            spelled = way.format(abs=folder)
            args = ([] if backup else ["--no-backup"]) + [spelled, "*.txt", "alpha", "omega"]
            done = run(cli, args, cwd=cwd)
            check(label, done is not None, "did not end in time")
            if done is None:
                continue
            check(label, done.returncode == 0, done.stderr.decode(errors="replace"))
            check(label, os.path.islink(os.path.join(folder, "link.txt")), "the link is no longer a link")
            new = {n: model.rewrite(d, b"alpha", b"omega", False) for n, d in files.items()}
            got = {n: open(os.path.join(folder, n), "rb").read() for n in files}
            check(label, got == new, f"{got!r}")
            if backup:
                # The file is taken once, by its own name or through the link,
                # whichever the listing met first: that name's backup holds
                # its old bytes, and the later name is passed over.
                backups = {n: open(os.path.join(folder, n), "rb").read()
                           for n in ("a.txt.bak", "link.txt.bak") if os.path.lexists(os.path.join(folder, n))}
                check(label, list(backups.values()) == [files["a.txt"]], f"backups {backups!r}")
            check(label, not leftovers(folder), f"left {leftovers(folder)}")
            shutil.rmtree(base)


class Holder:
    """Another run holding a folder, as the tool itself holds it."""

    def __init__(self, folder):
        self.fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(self.fd, fcntl.LOCK_EX)

    def release(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def overlapping(cli, work, files=400):
    """Both runs wait for a third party's hold, so each starts before the
    other has finished, whichever goes first."""
    folder = tempfile.mkdtemp(dir=work)
    before = {f"f{i:04}.txt": f"aa {i}\n".encode() for i in range(files)}
    model.write_folder(folder, before)
    holder = Holder(folder)
    first = subprocess.Popen([cli, "--yes", folder, "*", "aa", "bb"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(0.3)
    second = subprocess.Popen([cli, "--yes", folder, "*", "bb", "cc"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(0.3)
    holder.release()
    codes = [p.wait(timeout=120) for p in (first, second)]
    check("overlapping runs", codes == [0, 0], f"exit codes {codes}")

    # The folder's own order (readdir), which keeps the relative order of
    # names on a hashed folder (ext4, xfs, btrfs) as names are added.
    order = os.listdir(folder)

    def one_run(state, search, replacement):
        listing = [n for n in order if n in state]
        return model.one_at_a_time(state, listing, search, replacement, True, True)

    ab = one_run(one_run(before, b"aa", b"bb"), b"bb", b"cc")
    ba = one_run(one_run(before, b"bb", b"cc"), b"aa", b"bb")
    got = model.snapshot(folder)
    check("overlapping runs", got in (ab, ba), "; ".join(model.differences(ab, got)))
    shutil.rmtree(folder)


def waiting(cli, work):
    for sig, code in ((signal.SIGTERM, 143), (signal.SIGINT, 130), (signal.SIGHUP, 129)):
        folder = tempfile.mkdtemp(dir=work)
        model.write_folder(folder, {"a.txt": b"alpha\n"})
        holder = Holder(folder)
        run_ = subprocess.Popen([cli, "--no-backup", folder, "*", "alpha", "omega"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.4)
        run_.send_signal(sig)
        try:
            # Bounded, not prompt: under a loaded machine (a build beside it)
            # 5 s was once too short for SIGINT and SIGHUP.
            got = run_.wait(timeout=20)
        except subprocess.TimeoutExpired:
            run_.kill()
            got = "still waiting"
        holder.release()
        check(f"{sig.name} while waiting", got == code, f"exit {got}, expected {code}")
        check(f"{sig.name} while waiting", model.snapshot(folder) == {"a.txt": b"alpha\n"}, "the folder changed")
        shutil.rmtree(folder)

    # A link into a folder another run holds: --no-wait refuses there too.
    base = tempfile.mkdtemp(dir=work)
    mine, other = os.path.join(base, "mine"), os.path.join(base, "other")
    model.write_folder(mine, {"a.txt": b"alpha\n"})
    model.write_folder(other, {"b.txt": b"alpha\n"})
    os.symlink(os.path.join(other, "b.txt"), os.path.join(mine, "b.txt"))
    holder = Holder(other)
    done = run(cli, ["--no-wait", "--no-backup", mine, "*.txt", "alpha", "omega"], timeout=10)
    holder.release()
    check("--no-wait through a link", done is not None and done.returncode == 1,
          "waited" if done is None else f"exit {done.returncode}")
    check("--no-wait through a link", open(os.path.join(other, "b.txt"), "rb").read() == b"alpha\n",
          "the other folder's file changed")
    shutil.rmtree(base)


def journal_before_temporaries(cli, work):
    folder = tempfile.mkdtemp(dir=work)
    state = tempfile.mkdtemp(dir=work)
    model.write_folder(folder, {"a.txt": b"alpha\n"})
    env = dict(os.environ, XDG_STATE_HOME=state)
    trace = subprocess.run(["strace", "-f", "-y", "-e", "trace=openat,write,fdatasync,fsync", cli,
                            "--no-backup", folder, "*", "alpha", "omega"], env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60)
    lines = trace.stderr.splitlines()
    journal = os.path.join(state, "zreplace")
    flushed = next((i for i, l in enumerate(lines) if "fdatasync(" in l and journal in l), None)
    created = next((i for i, l in enumerate(lines)
                    if "openat(" in l and "O_CREAT" in l and '".zr-' in l and journal not in l), None)
    check("journal before temporaries", created is not None, "no temporary seen")
    check("journal before temporaries", flushed is not None and created is not None and flushed < created,
          f"journal flushed at line {flushed}, first temporary at line {created}")
    shutil.rmtree(folder)
    shutil.rmtree(state)


def tree_journal(cli, work):
    """A tree run killed in the middle leaves temporaries in several folders
    under one journal: a run on one of them removes its own and keeps the
    journal for the others; a run on the tree removes the rest, and then the
    journal."""
    base = tempfile.mkdtemp(dir=work)
    state = tempfile.mkdtemp(dir=work)
    tree = os.path.join(base, "tree")
    names = [f"d{i}" for i in range(6)]
    for name in names:
        model.write_folder(os.path.join(tree, name), {f"f{j}.txt": b"alpha\n" * 50 for j in range(30)})
    env = dict(os.environ, XDG_STATE_HOME=state)
    journals = lambda: os.listdir(os.path.join(state, "zreplace"))  # noqa: E731
    left = lambda: {n: leftovers(os.path.join(tree, n)) for n in names if leftovers(os.path.join(tree, n))}  # noqa: E731
    # Killed at a rename well into the run: several folders hold prepared
    # temporaries, and later ones their journal's names only.
    # Every rename call the tool may put a file in place with counts, so
    # the kill lands at the 75th file of 180 whichever of them it uses.
    subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", "inject=renameat,renameat2,rename:signal=SIGKILL:when=75",
                    cli,
                    "-r", "--jobs", "1", "--no-backup", tree, "*.txt", "alpha", "omega"], env=env,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    before = left()
    check("tree journal", len(before) >= 2, f"the kill left temporaries in {sorted(before)} only")
    check("tree journal", len(journals()) == 1, f"journals after the kill: {journals()}")
    if len(before) >= 2:
        first = sorted(before)[0]
        done = run(cli, ["--no-backup", os.path.join(tree, first), "*.txt", "nothing", "x"], env=env)
        check("tree journal", done is not None and done.returncode == 0, "the run on one folder failed")
        check("tree journal", first not in left(), f"{first} kept {left().get(first)}")
        check("tree journal", len(journals()) == 1, "the journal went while other folders held its names")
    done = run(cli, ["-r", "--no-backup", tree, "*.txt", "nothing", "x"], env=env)
    check("tree journal", done is not None and done.returncode == 0, "the run on the tree failed")
    check("tree journal", not left(), f"left {left()}")
    check("tree journal", not journals(), f"journals left: {journals()}")
    old = b"alpha\n" * 50
    new = model.rewrite(old, b"alpha", b"omega", False)
    # The later runs rewrite every file they take, changed or not.
    either = [model.rewrite(b, b"nothing", b"x", False) for b in (old, new)]
    mixed = [f"{n}/f{j}.txt" for n in names for j in range(30)
             if open(os.path.join(tree, n, f"f{j}.txt"), "rb").read() not in either]
    check("tree journal", not mixed, f"neither old nor new: {mixed[:5]}")
    shutil.rmtree(base)
    shutil.rmtree(state)


def hard_linked_crash(cli, work):
    """Killed at the end of the in-place copy, before the file is cut to its
    new length: the file holds new bytes then old ones."""
    for backup in (False, True):
        label = f"hard-linked file killed in place {'with' if backup else 'without'} backups"
        folder = tempfile.mkdtemp(dir=work)
        old = b"alpha " * 20000 + b"\n"
        model.write_folder(folder, {"a.txt": old})
        os.link(os.path.join(folder, "a.txt"), os.path.join(folder, "other-name"))
        args = ([] if backup else ["--no-backup"]) + [folder, "a.txt", "alpha ", "b"]
        subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", "inject=ftruncate:signal=SIGKILL", cli, *args],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        new = model.rewrite(old, b"alpha ", b"b", False)
        after_kill = open(os.path.join(folder, "a.txt"), "rb").read()
        check(label, after_kill != new, "the kill came too late to test anything")
        done = run(cli, ["--no-backup", folder, "none.txt", "x", "y"])  # a run that rewrites nothing
        check(label, done is not None and done.returncode == 0, "the next run failed")
        got = open(os.path.join(folder, "a.txt"), "rb").read()
        check(label, got in (old, new), f"left mixed: {len(got)} bytes")
        check(label, open(os.path.join(folder, "other-name"), "rb").read() == got, "the two names differ")
        if backup:
            kept = os.path.join(folder, "a.txt.bak")
            check(label, os.path.isfile(kept) and open(kept, "rb").read() == old, "the backup changed or is gone")
        check(label, not leftovers(folder), f"left {leftovers(folder)}")
        shutil.rmtree(folder)


def main():
    cli = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="zr-identity-")
    try:
        spellings(cli, work)
        overlapping(cli, work)
        waiting(cli, work)
        if shutil.which("strace"):
            journal_before_temporaries(cli, work)
            tree_journal(cli, work)
            hard_linked_crash(cli, work)
        else:
            print("identity: no strace; the journal and crash cases are skipped")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"identity: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
