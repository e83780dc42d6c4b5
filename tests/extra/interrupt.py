#!/usr/bin/env python3
"""Stops zreplace-cli from outside in the middle of a run over a few thousand
files, as a user or a script does, and checks what it left:

- SIGINT, SIGTERM, SIGHUP (and Ctrl+C pressed twice) once the run has put
  files in place: the exit code is 128 + the signal's number; every file
  holds exactly its old or its new bytes, every file the run reported as
  rewritten holds its new bytes with its old ones in its backup; the folder
  holds the user's files and their backups, no other name;
- `--verbose ... | head -1`: the run ends with exit code 1, silently, with
  nothing left behind;
- `--dry-run > /dev/full`: exit code 1, the write error told, nothing
  written.

Under Wine (--wine) only SIGINT, which Wine hands to the program as the
console's Ctrl+C.

interrupt.py CLI [--files N] [--seed N] [--dir D] [--wine]
"""
import argparse
import os
import re
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rewrite_model as model  # noqa: E402

SEARCH, REPLACEMENT = b"alpha", b"omega"
TIMEOUT = 120
failures = []


def fail(case, message):
    failures.append(f"{case}: {message}")
    print(f"FAIL {case}: {message}")


def make_corpus(count, rng):
    files = {}
    for i in range(count):
        size = rng.choice([0, 40, 300, 2000, 9000])
        parts, total = [], 0
        while total < size:
            part = rng.choice([b"alpha", b"ALPHA ", b"beta", b"\n", b"\r\n", b"\r", b"gamma ", b"alp"])
            parts.append(part)
            total += len(part)
        files[f"f{i:04d}.txt"] = b"".join(parts)
    return files


WINE = False


def run(cli, folder, extra, **popen):
    if WINE:
        # Wine turns SIGINT into the console's Ctrl+C event.
        cli, folder = ["wine", cli], "Z:" + folder.replace("/", "\\")
    else:
        cli = [cli]
    command = [*cli, "--yes", *extra, folder, "*.txt", SEARCH.decode(), REPLACEMENT.decode()]
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, **popen)


def reported(lines, folder):
    """The files the run's --verbose lines call rewritten."""
    names = set()
    for line in lines:
        text = line.decode(errors="replace").rstrip("\r\n")
        if text.startswith("regravado: "):
            # "regravado: <path> [<encoding>]"
            path = re.sub(r" \[[^\]]*\]$", "", text[len("regravado: "):])
            names.add(path.replace("\\", "/").rsplit("/", 1)[-1])
    return names


def check_folder(case, folder, old, new, backup, rewritten_reported=()):
    """Every file old or new, backups of the old bytes, no other name.
    Returns how many files hold their new bytes."""
    after = model.snapshot(folder)
    done = 0
    for name, data in old.items():
        now = after.get(name)
        if now is None:
            fail(case, f"{name} is gone")
            continue
        if now not in (data, new[name]):
            fail(case, f"{name} holds neither its old nor its new bytes")
        if backup and name + ".bak" in after and after[name + ".bak"] != data:
            fail(case, f"{name}.bak does not hold the file's old bytes")
        if now == new[name] and now != data:
            done += 1
            if backup and after.get(name + ".bak") != data:
                fail(case, f"{name} was rewritten without a backup of its old bytes")
    for name in rewritten_reported:
        if after.get(name) != new[name]:
            fail(case, f"{name} was reported rewritten but does not hold its new bytes")
    allowed = set(old) | ({n + ".bak" for n in old} if backup else set())
    left = sorted(set(after) - allowed)
    if left:
        fail(case, f"{len(left)} names left behind, such as {left[:3]}")
    return done


def finish(case, process, stdout=None):
    try:
        out, err = process.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        fail(case, f"did not end within {TIMEOUT} s")
        return None, b""
    return (stdout or b"") + (out or b""), err or b""


def wait_for_new_name(folder, names, process):
    deadline = time.monotonic() + TIMEOUT
    while process.poll() is None and time.monotonic() < deadline:
        if any(name not in names for name in os.listdir(folder)):
            time.sleep(0.2)
            return
        time.sleep(0.01)


def signal_case(cli, base, pristine, old, new, case, signals, backup):
    folder = os.path.join(base, case)
    shutil.copytree(pristine, folder)
    extra = ["--verbose"] + ([] if backup else ["--no-backup"])
    process = run(cli, folder, extra, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if WINE:
        # A batch takes long under Wine: the signal comes while the run has
        # files prepared and none yet in place.
        first = b""
        wait_for_new_name(folder, set(old), process)
    else:
        # Once the first file is reported, the run has put files in place
        # and has thousands to go.
        first = process.stdout.readline()
    for i, sig in enumerate(signals):
        if i:
            time.sleep(0.005)
        process.send_signal(sig)
    out, err = finish(case, process, first)
    if out is None:
        return
    expected = 128 + signals[0]
    if process.returncode != expected:
        fail(case, f"exit code {process.returncode}, expected {expected} ({err.decode(errors='replace').strip()})")
    if err:
        fail(case, f"wrote to standard error: {err.decode(errors='replace').strip()[:200]}")
    said = reported(out.splitlines(), folder)
    done = check_folder(case, folder, old, new, backup, said)
    if not said and not WINE:
        fail(case, "no file was reported rewritten")
    if done == len(old):
        fail(case, "the signal landed after the last file: nothing was interrupted")
    print(f"{case}: exit {process.returncode}, {done} of {len(old)} files changed "
          f"({len(said)} reported rewritten), the rest untouched")


def pipe_case(cli, base, pristine, old, new):
    case = "verbose | head -1"
    folder = os.path.join(base, "pipe")
    shutil.copytree(pristine, folder)
    process = run(cli, folder, ["--verbose"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdout.readline()
    process.stdout.close()  # the reader goes, as head does after its line
    try:
        err = process.stderr.read()
        process.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        fail(case, f"did not end within {TIMEOUT} s")
        return
    if process.returncode != 1:
        fail(case, f"exit code {process.returncode}, expected 1")
    if err:
        fail(case, f"wrote to standard error: {err.decode(errors='replace').strip()[:200]}")
    done = check_folder(case, folder, old, new, True)
    print(f"{case}: exit {process.returncode}, {done} of {len(old)} files changed, nothing left behind")


def full_case(cli, base, pristine, old, new):
    case = "--dry-run > /dev/full"
    if not os.path.exists("/dev/full"):
        print(f"{case}: skipped, no /dev/full")
        return
    folder = os.path.join(base, "full")
    shutil.copytree(pristine, folder)
    with open("/dev/full", "wb") as full:
        process = run(cli, folder, ["--dry-run"], stdout=full, stderr=subprocess.PIPE)
        _, err = finish(case, process)
    if process.returncode != 1:
        fail(case, f"exit code {process.returncode}, expected 1")
    if not err.strip():
        fail(case, "nothing said on standard error")
    if check_folder(case, folder, old, new, False) != 0 or model.snapshot(folder) != old:
        fail(case, "a dry run changed the folder")
    print(f"{case}: exit {process.returncode}, said {err.decode(errors='replace').strip()!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=5)
    parser.add_argument("--dir", default=None)
    parser.add_argument("--wine", action="store_true", help="CLI is the Windows build, run under Wine")
    args = parser.parse_args()
    global WINE
    WINE = args.wine
    cli = os.path.abspath(args.cli)
    if not os.path.isfile(cli):
        sys.exit(f"interrupt: {cli} is not an executable; build zreplace-cli first")
    rng = random.Random(args.seed)
    base = tempfile.mkdtemp(prefix="zr-interrupt-", dir=args.dir)
    try:
        old = make_corpus(args.files, rng)
        new = {n: model.rewrite(d, SEARCH, REPLACEMENT, False) for n, d in old.items()}
        pristine = os.path.join(base, "pristine")
        model.write_folder(pristine, old)
        cases = [
            ("SIGINT", [signal.SIGINT], True),
            ("SIGTERM", [signal.SIGTERM], True),
            ("SIGHUP", [signal.SIGHUP], True),
            ("SIGINT twice", [signal.SIGINT, signal.SIGINT], True),
            ("SIGTERM without backups", [signal.SIGTERM], False),
        ]
        if WINE:
            cases = [c for c in cases if c[1][0] == signal.SIGINT]
        for case, signals, backup in cases:
            signal_case(cli, base, pristine, old, new, case, signals, backup)
        pipe_case(cli, base, pristine, old, new)
        full_case(cli, base, pristine, old, new)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    if failures:
        sys.exit(f"interrupt{' (under Wine)' if WINE else ''}: {len(failures)} failures")
    print(f"interrupt{' (under Wine)' if WINE else ''}: every stopped run left each file old or new, and nothing behind")


if __name__ == "__main__":
    main()
