#!/usr/bin/env python3
"""One file of 4 GiB (or --gib N) through zreplace-cli: every byte as
expected afterwards, no temporary file left; prints the time and the peak
memory of the run.

big_file.py CLI [--gib N] [--dir D]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

OLD, NEW = b"alpha beta gamma delta\n", b"omega beta gamma delta\r\n"
PER_BLOCK = 1 << 16


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--gib", type=int, default=4)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="zr-big-", dir=args.dir)
    try:
        lines = -(-(args.gib << 30) // len(OLD))  # at least N GiB, whole lines
        # The file and its temporary copy, a little larger with CR LF.
        need = lines * (len(OLD) + len(NEW)) + (256 << 20)
        if shutil.disk_usage(work).free < need:
            print(f"big file: skipped, {need >> 30} GiB needed in {work}")
            return
        path = os.path.join(work, "grande.txt")
        with open(path, "wb") as f:
            full, rest = divmod(lines, PER_BLOCK)
            block = OLD * PER_BLOCK
            for _ in range(full):
                f.write(block)
            f.write(OLD * rest)
        timing = os.path.join(work, "time")
        subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", timing, os.path.abspath(args.cli), "--yes",
                        "--no-backup", "--case-sensitive", work, "grande.txt", "alpha", "omega"], check=True)
        seconds, kib = open(timing).read().split()
        os.remove(timing)
        if os.listdir(work) != ["grande.txt"]:
            sys.exit(f"big file: left behind: {os.listdir(work)}")
        if os.path.getsize(path) != lines * len(NEW):
            sys.exit(f"big file: {os.path.getsize(path)} bytes, expected {lines * len(NEW)}")
        block = NEW * PER_BLOCK
        with open(path, "rb") as f:
            left = lines
            while left:
                n = min(left, PER_BLOCK)
                if f.read(n * len(NEW)) != block[: n * len(NEW)]:
                    sys.exit(f"big file: wrong bytes near line {lines - left}")
                left -= n
        print(f"big file: {os.path.getsize(path) / (1 << 30):.2f} GiB ({lines} lines) rewritten in "
              f"{float(seconds):.1f} s, peak memory {int(kib) / 1024:.1f} MiB; every byte as expected")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
