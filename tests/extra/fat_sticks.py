#!/usr/bin/env python3
"""zreplace-cli on the file systems of USB sticks: a FAT image mounted with
fusefat and an exFAT image on a loop device mounted with exfat-fuse. A run
killed mid-way leaves temporaries that the next run removes, though the
stick was unplugged and plugged in again meanwhile. Each
folder gets a first run with backups on (the default) and a second run over
its result (one folder without backups too), and after each the folder must be as processing its listing one
file at a time leaves it (rewrite_model.one_at_a_time). FAT and exFAT have
no second names for a file, no owners and no modes.

Needs root and /dev/fuse; without them it says so and passes.

fat_sticks.py CLI [--seed N] [--dir D]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rewrite_model as model  # noqa: E402
from second_run import REPLACEMENT, SEARCH, origins, random_folder, text  # noqa: E402

TIMEOUT = 120
failures = []


def sh(*command):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)


def unmount(mountpoint):
    for _ in range(20):
        if sh("fusermount", "-u", mountpoint).returncode == 0 or not os.path.ismount(mountpoint):
            return
        time.sleep(0.2)


def mount_fat(image, mountpoint):
    done = sh("mkfs.vfat", image)
    if done.returncode:
        return done.stderr.strip() or "mkfs.vfat failed"
    done = sh("fusefat", "-o", "rw+", image, mountpoint)
    return None if os.path.ismount(mountpoint) else (done.stderr.strip() or "fusefat did not mount")


class ExFat:
    def __init__(self):
        self.loop = None

    def mount(self, image, mountpoint):
        done = sh("mkfs.exfat", image)
        if done.returncode:
            return done.stderr.strip() or "mkfs.exfat failed"
        done = sh("losetup", "-f", "--show", image)
        if done.returncode:
            return f"no loop device: {done.stderr.strip()}"
        self.loop = done.stdout.strip()
        done = sh("mount.exfat-fuse", self.loop, mountpoint)
        return None if os.path.ismount(mountpoint) else (done.stderr.strip() or "exfat-fuse did not mount")

    def release(self):
        if self.loop:
            sh("losetup", "-d", self.loop)


def folders(rng):
    plain = {f"note{i}.txt": text(f"note{i}.txt", rng) for i in range(6)}
    plain["image.dat"] = b"alpha\0binary"
    return [("plain", plain)] + [(f"chains {i + 1}", random_folder(rng)) for i in range(3)]


def run_twice(cli, fs, folder, label, files, backup=True):
    model.write_folder(folder, files)
    model.label_origins(origins(files))
    current = files
    for run in (1, 2):
        # The tool lists the folder as os.listdir does, in the file system's order.
        listing = os.listdir(folder)
        expected = model.one_at_a_time(current, listing, SEARCH, REPLACEMENT, False, backup)
        options = [] if backup else ["--no-backup"]
        # A run that ended well leaves no journal of leftovers behind either.
        state = tempfile.mkdtemp(prefix="zr-fat-state-")
        done = subprocess.run([cli, "--yes", *options, folder, "*.*", SEARCH.decode(), REPLACEMENT.decode()],
                              env=dict(os.environ, XDG_STATE_HOME=state), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)
        own = os.path.join(state, "zreplace")
        journals = os.listdir(own) if os.path.isdir(own) else []
        shutil.rmtree(state, ignore_errors=True)
        actual = model.snapshot(folder)
        diff = model.differences(expected, actual)
        if journals and not done.returncode:
            diff.insert(0, f"journals left in the state folder: {journals}")
        if done.returncode:
            diff.insert(0, f"exit code {done.returncode}: {done.stderr.decode(errors='replace').strip()[:300]}")
        if diff:
            failures.append(f"{fs} {label} run {run}")
            print(f"FAIL {fs}, {label}, run {run}: listing {listing}")
            for line in diff:
                print(f"    {line}")
            return
        current = actual
    print(f"{fs}, {label}: both runs as one-at-a-time processing leaves the folder")


def killed_then_replugged(cli, fs, mountpoint, remount):
    """A run killed mid-way leaves temporaries; the stick is unplugged and
    plugged in again (unmounted, mounted anew: new inode and device numbers)
    and the next run over the folder removes them all."""
    folder = os.path.join(mountpoint, "killed")
    files = {f"k{i:03}.txt": b"alpha " * 400 for i in range(150)}
    model.write_folder(folder, files)
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(os.path.dirname(mountpoint), f"{fs}-state"))
    run = subprocess.Popen([cli, "--yes", folder, "*.txt", "alpha", "omega"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while time.time() < deadline and run.poll() is None:
        if any(n.startswith(".zr-") for n in os.listdir(folder)):
            break
        time.sleep(0.01)
    run.kill()
    run.wait()
    left = [n for n in os.listdir(folder) if n.startswith(".zr-")]
    why = remount()
    if why:
        print(f"fat sticks: {fs} replug skipped, cannot mount again: {why}")
        return
    if not left:
        print(f"fat sticks: {fs} replug: the kill left nothing to clean up; nothing to judge")
        return
    done = subprocess.run([cli, "--yes", folder, "nothing.here", "alpha", "omega"], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    still = [n for n in os.listdir(folder) if n.startswith(".zr-")]
    if done.returncode or still:
        failures.append(f"{fs} killed then replugged")
        print(f"FAIL {fs}, killed then replugged: {len(left)} temporaries left by the kill, {len(still)} still "
              f"there after the next run (exit {done.returncode})")
        return
    print(f"{fs}, killed then replugged: the next run removed the {len(left)} temporaries the kill left")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--seed", type=int, default=3)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("fat sticks: skipped, mounting images needs root")
        return
    if not os.path.exists("/dev/fuse"):
        print("fat sticks: skipped, no /dev/fuse")
        return
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"fat sticks: {cli} is not an executable; build zreplace-cli first")
    rng = random.Random(args.seed)
    cases = folders(rng)
    base = tempfile.mkdtemp(prefix="zr-fat-", dir=args.dir)
    exfat = ExFat()
    try:
        for fs, mount in (("FAT", mount_fat), ("exFAT", exfat.mount)):
            needed = {"FAT": ["mkfs.vfat", "fusefat"], "exFAT": ["mkfs.exfat", "mount.exfat-fuse", "losetup"]}[fs]
            absent = [tool for tool in needed if not shutil.which(tool)]
            if absent:
                print(f"fat sticks: {fs} skipped, {', '.join(absent)} missing (scripts/setup installs them)")
                continue
            image = os.path.join(base, f"{fs}.img")
            mountpoint = os.path.join(base, fs)
            os.makedirs(mountpoint)
            with open(image, "wb") as f:
                f.truncate(64 << 20)
            why = mount(image, mountpoint)
            if why:
                print(f"fat sticks: {fs} skipped, cannot mount here: {why}")
                continue
            def remount():
                unmount(mountpoint)
                if fs == "FAT":
                    sh("fusefat", "-o", "rw+", image, mountpoint)
                else:
                    sh("mount.exfat-fuse", exfat.loop, mountpoint)
                return None if os.path.ismount(mountpoint) else "not mounted"

            try:
                killed_then_replugged(cli, fs, mountpoint, remount)
                for label, files in cases:
                    run_twice(cli, fs, os.path.join(mountpoint, label.replace(" ", "-")), label, files)
                run_twice(cli, fs, os.path.join(mountpoint, "no-backups"), "plain, no backups", cases[0][1], False)
            finally:
                unmount(mountpoint)
    finally:
        exfat.release()
        shutil.rmtree(base, ignore_errors=True)
    if failures:
        sys.exit(f"fat sticks: {len(failures)} folders differ from one-at-a-time processing")
    print("fat sticks: every run on FAT and exFAT as one-at-a-time processing leaves the folder")


if __name__ == "__main__":
    main()
