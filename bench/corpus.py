#!/usr/bin/env python3
"""Writes the benchmark corpora, the same bytes every time (fixed seed).

A: one file of 80-byte LF lines, "alpha" about once per line.
B: one file in which a third of the bytes are "a".
C: many 4 KiB files in one folder, a few "alpha" in each.
W: A with one word in ten "ação", in Windows-1252 (a legacy ANSI file).
W8: the same text in UTF-8, which a search beyond ASCII checks whole first.
U: the same text in UTF-16 LE with its byte-order mark, twice the bytes.
big: one large file shaped like A, for the peak-memory measurement.
"""
import argparse
import os
import random

WORDS = [b"lorem", b"ipsum", b"dolor", b"sit", b"amet", b"beta", b"gamma", b"delta", b"Alpha", b"kappa"]


def line_a(rng):
    parts = []
    size = 0
    while size < 70:
        word = rng.choice(WORDS)
        parts.append(word)
        size += len(word) + 1
    parts.insert(rng.randrange(len(parts)), b"alpha")
    return b" ".join(parts)[:79] + b"\n"


def block_a(rng, size):
    lines = []
    total = 0
    while total < size:
        line = line_a(rng)
        lines.append(line)
        total += len(line)
    return b"".join(lines)[:size]


def write_repeated(path, block, size):
    """A 1 MiB pattern repeated up to `size` bytes: generation stays fast."""
    with open(path, "wb") as out:
        written = 0
        while written < size:
            chunk = block[: size - written]
            out.write(chunk)
            written += len(chunk)


def write_a(path, size, seed=1):
    write_repeated(path, block_a(random.Random(seed), 1 << 20), size)


def block_accents(rng, size):
    return block_a(rng, size).replace(b"kappa", "ação".encode())


def write_w(path, size, seed=4):
    write_repeated(path, block_accents(random.Random(seed), 1 << 20).decode().encode("cp1252"), size)


def write_w8(path, size, seed=4):
    # Whole lines only, so that no character is cut: up to `size` bytes.
    block = block_accents(random.Random(seed), 1 << 20)
    block = block[: block.rindex(b"\n") + 1]
    with open(path, "wb") as out:
        for _ in range(size // len(block)):
            out.write(block)


def write_u(path, size, seed=4):
    # Whole characters: the repeated block has an even size.
    block = block_accents(random.Random(seed), 1 << 20).decode().encode("utf-16-le")
    with open(path, "wb") as out:
        out.write(b"\xff\xfe")
    with open(path, "ab") as out:
        written = 0
        while written < size:
            chunk = block[: size - written]
            out.write(chunk)
            written += len(chunk)


def write_b(path, size, seed=2):
    rng = random.Random(seed)
    others = b"bcdefgh\n"
    write_repeated(path, bytes(ord("a") if rng.random() < 1 / 3 else rng.choice(others) for _ in range(1 << 20)), size)


def write_c(folder, count, seed=3):
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    filler = block_a(rng, 1 << 16).replace(b"alpha", b"alpho")
    for i in range(count):
        start = rng.randrange(len(filler) - 4096)
        body = bytearray(filler[start : start + 4096])
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(4096 - 5)
            body[at : at + 5] = b"alpha"
        with open(os.path.join(folder, f"f{i:05d}.txt"), "wb") as out:
            out.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--big-gib", type=int, default=0)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    write_a(os.path.join(args.folder, "A.txt"), args.mib << 20)
    write_b(os.path.join(args.folder, "B.txt"), args.mib << 20)
    write_c(os.path.join(args.folder, "C"), args.files)
    write_w(os.path.join(args.folder, "W.txt"), args.mib << 20)
    write_w8(os.path.join(args.folder, "W8.txt"), args.mib << 20)
    write_u(os.path.join(args.folder, "U.txt"), 2 * (args.mib << 20))
    if args.big_gib:
        write_a(os.path.join(args.folder, "big.txt"), args.big_gib << 30)


if __name__ == "__main__":
    main()
