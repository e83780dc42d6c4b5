#!/usr/bin/env python3
"""Kills zreplace-cli with SIGKILL at random moments of a run over many files
and checks that every file holds exactly its old bytes or exactly its new
bytes, that only recognisable temporary files are left behind, and that a
later run never lists, rewrites or backs those up.

crash_safety.py CLI [--files N] [--kills N] [--seed N]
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

TEMP_NAME = re.compile(r"\.zr-tmp-[A-Za-z0-9]{6}$")


def make_corpus(folder, count, rng):
    os.makedirs(folder)
    for i in range(count):
        # Mostly small files, a few large ones so that kills land mid-write.
        size = rng.choice([0, 10, 300, 4096, 20000]) if i % 50 else 2_000_000
        words = []
        total = 0
        while total < size:
            word = rng.choice(["alpha", "beta", "gamma\n", "Alpha", "delta\r\n", "x"])
            words.append(word)
            total += len(word)
        with open(os.path.join(folder, f"f{i:04d}.txt"), "wb") as out:
            out.write("".join(words).encode()[:size])


def snapshot(folder):
    result = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            result[name] = f.read()
    return result


def run(cli, folder, **kwargs):
    return subprocess.Popen([cli, "--yes", "--no-backup", "--case-sensitive", folder, "*", "alpha", "omega"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    base = tempfile.mkdtemp(prefix="zr-crash-")
    try:
        pristine = os.path.join(base, "pristine")
        make_corpus(pristine, args.files, rng)
        old = snapshot(pristine)

        reference = os.path.join(base, "reference")
        shutil.copytree(pristine, reference)
        started = time.monotonic()
        if run(args.cli, reference).wait() != 0:
            sys.exit("the reference run failed")
        duration = time.monotonic() - started
        new = snapshot(reference)

        work = os.path.join(base, "work")
        survived = 0
        temporaries_seen = 0
        for kill in range(args.kills):
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(pristine, work)
            process = run(args.cli, work)
            time.sleep(rng.uniform(0, duration))
            process.send_signal(signal.SIGKILL)
            process.wait()

            after = snapshot(work)
            leftovers = {n: b for n, b in after.items() if n not in old}
            for name, data in after.items():
                if name in old:
                    if data != old[name] and data != new[name]:
                        sys.exit(f"kill {kill}: {name} holds neither its old nor its new bytes")
                elif not TEMP_NAME.search(name):
                    sys.exit(f"kill {kill}: unexpected file {name}")
            missing = set(old) - set(after)
            if missing:
                sys.exit(f"kill {kill}: files lost: {sorted(missing)[:5]}")
            temporaries_seen += len(leftovers)

            # A later run finishes the work and leaves the leftovers alone.
            if run(args.cli, work).wait() != 0:
                sys.exit(f"kill {kill}: the run after the kill failed")
            final = snapshot(work)
            for name in old:
                if final[name] != new[name]:
                    sys.exit(f"kill {kill}: {name} not rewritten by the later run")
            for name, data in leftovers.items():
                if final.get(name) != data:
                    sys.exit(f"kill {kill}: temporary file {name} was touched by the later run")
            if set(final) != set(after):
                sys.exit(f"kill {kill}: the later run made or removed files")
            survived += 1
        print(f"crash safety: {survived} kills survived over {args.files} files, "
              f"{temporaries_seen} temporary files left behind, none listed again; nothing lost")
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
