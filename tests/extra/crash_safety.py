#!/usr/bin/env python3
"""Kills zreplace-cli with SIGKILL in the middle of a run over many files and
checks what it left:

- every file holds exactly its old bytes or exactly its new bytes, and none
  is missing;
- with backups on, a backup holds the old bytes or the older backup it had
  before, and a file that holds its new bytes has a backup of its old ones;
- every other name left behind is a recognisable temporary name;
- a later run ends normally, rewrites every file, and never lists, rewrites,
  removes or backs up a temporary file left by the killed run.

Half the kills fall at a random moment of the run, half as soon as a
temporary file is seen in the folder, so that many land in the middle of a
write.

crash_safety.py CLI [--files N] [--kills N] [--backup] [--seed N] [--dir D]
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rewrite_model import snapshot  # noqa: E402

# The temporary form: ".zr-" and nine letters or digits (older builds:
# "<file>.zr-tmp-" and six).
TEMP_NAME = re.compile(r"^\.zr-[a-z0-9]{9}$|\.zr-tmp-[A-Za-z0-9]{6}$")
RUN_TIMEOUT = 300


def make_corpus(folder, count, large, rng):
    os.makedirs(folder)
    for i in range(count):
        # Mostly small files, a few large ones so that kills land mid-write.
        size = rng.choice([0, 10, 300, 4096, 20000]) if i % 50 else large
        words = []
        total = 0
        while total < size:
            word = rng.choice(["alpha", "beta", "gamma\n", "Alpha", "delta\r\n", "x", "\r"])
            words.append(word)
            total += len(word)
        with open(os.path.join(folder, f"f{i:04d}.txt"), "wb") as out:
            out.write("".join(words).encode()[:size])


def start(cli, folder, backup):
    # Without backups the filter lists every name, the leftovers' included.
    command = [cli, "--yes", "--case-sensitive"]
    if not backup:
        command.append("--no-backup")
    command += [folder, "*.txt" if backup else "*", "alpha", "omega"]
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


def finish(process, what):
    try:
        _, err = process.communicate(timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        fail(f"{what} did not end within {RUN_TIMEOUT} s")
    if process.returncode != 0:
        fail(f"{what} ended with {process.returncode}: {err.decode(errors='replace').strip()}")


def fail(message):
    sys.exit(f"crash safety: {message}")


def wait_for_temporary(folder, process, deadline):
    """Returns once a temporary file exists in `folder` (or the run ended, or
    the deadline passed)."""
    while process.poll() is None and time.monotonic() < deadline:
        with os.scandir(folder) as entries:
            if any(TEMP_NAME.search(entry.name) for entry in entries):
                return


def check_after_kill(kill, after, old, new, backup, older_backup):
    for name in old:
        if name not in after:
            fail(f"kill {kill}: {name} is gone")
        if after[name] not in (old[name], new[name]):
            fail(f"kill {kill}: {name} holds neither its old nor its new bytes")
        if backup:
            bak = after.get(name + ".bak")
            if bak not in (older_backup(name), old[name]):
                fail(f"kill {kill}: {name}.bak holds neither the old bytes nor the older backup")
            if after[name] == new[name] and old[name] != new[name] and bak != old[name]:
                fail(f"kill {kill}: {name} was rewritten without a backup of its old bytes")
    for name in after:
        if name in old or (backup and name[:-4] in old and name.endswith(".bak")):
            continue
        if not TEMP_NAME.search(name):
            fail(f"kill {kill}: unexpected file {name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--large", type=int, default=262144, help="size of every 50th file")
    parser.add_argument("--backup", action="store_true", help="run with backups on")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--dir", default=None, help="where the work folders go")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        fail(f"{cli} is not an executable; build zreplace-cli first")
    rng = random.Random(args.seed)
    base = tempfile.mkdtemp(prefix="zr-crash-", dir=args.dir)
    try:
        pristine = os.path.join(base, "pristine")
        make_corpus(pristine, args.files, args.large, rng)
        old = snapshot(pristine)

        def older_backup(name):
            return b"older backup of " + name.encode()

        if args.backup:
            for name in old:
                with open(os.path.join(pristine, name + ".bak"), "wb") as f:
                    f.write(older_backup(name))

        reference = os.path.join(base, "reference")
        shutil.copytree(pristine, reference)
        started = time.monotonic()
        finish(start(cli, reference, args.backup), "the reference run")
        duration = time.monotonic() - started
        new = {name: data for name, data in snapshot(reference).items() if name in old}
        shutil.rmtree(reference)

        work = os.path.join(base, "work")
        landed = 0
        mid_write = 0
        temporaries = 0
        for kill in range(args.kills):
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(pristine, work)
            process = start(cli, work, args.backup)
            if kill % 2:
                wait_for_temporary(work, process, time.monotonic() + duration * 2)
            else:
                time.sleep(rng.uniform(0, duration))
            process.send_signal(signal.SIGKILL)
            process.communicate()
            if process.returncode == -signal.SIGKILL:
                landed += 1

            after = snapshot(work)
            check_after_kill(kill, after, old, new, args.backup, older_backup)
            leftovers = {n: b for n, b in after.items() if TEMP_NAME.search(n)}
            temporaries += len(leftovers)
            mid_write += bool(leftovers)

            # A later run finishes the work and removes what the killed run
            # left, proven its own by the journal it keeps outside the
            # folder, and nothing else.
            finish(start(cli, work, args.backup), f"kill {kill}: the run after the kill")
            final = snapshot(work)
            left = sorted(n for n in final if TEMP_NAME.search(n))
            if left:
                fail(f"kill {kill}: the later run left temporary files: {left[:5]}")
            made = set(final) - set(after) - {n + ".bak" for n in old if args.backup}
            if made:
                fail(f"kill {kill}: the later run made files: {sorted(made)[:5]}")
            removed = set(after) - set(final) - set(leftovers)
            if removed:
                fail(f"kill {kill}: the later run removed files: {sorted(removed)[:5]}")
            for name in old:
                if final[name] != new[name]:
                    fail(f"kill {kill}: {name} was not rewritten by the later run")
                if args.backup and final[name + ".bak"] != after[name]:
                    fail(f"kill {kill}: the later run's backup of {name} is not what the file held")
        mode = "with backups" if args.backup else "without backups"
        print(f"crash safety ({mode}): {args.kills} kills over {args.files} files, {landed} mid-run, "
              f"{mid_write} in the middle of a write, {temporaries} temporary files left and removed "
              f"by the next run; every file old or new, nothing lost")
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
