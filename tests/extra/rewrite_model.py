"""What a run of zreplace-cli must leave, written apart from the tool: the
rewrite of one file's bytes and the run that processes its listing one file
at a time. The test scripts beside this one compare the tool with it.

Only what those scripts generate is modelled: ASCII text (letter case is
ASCII case), search and replacement texts without line breaks, binary files
marked by a NUL byte.
"""
import fnmatch
import os
import re

BINARY_PROBE = 8192


def split_lines(data):
    """Lines end at CR LF, a lone CR or a lone LF; no empty line follows a
    final break."""
    lines = re.split(rb"\r\n|\r|\n", data)
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def join_lines(lines):
    return b"".join(line + b"\r\n" for line in lines)


def replace_all(text, search, replacement, case_sensitive):
    """Every occurrence, left to right, none overlapping."""
    haystack, needle = (text, search) if case_sensitive else (text.upper(), search.upper())
    out = []
    start = 0
    while True:
        found = haystack.find(needle, start)
        if found < 0:
            break
        out.append(text[start:found])
        out.append(replacement)
        start = found + len(needle)
    out.append(text[start:])
    return b"".join(out)


def is_binary(data):
    return b"\0" in data[:BINARY_PROBE]


def rewrite(data, search, replacement, case_sensitive):
    """The bytes a rewritten file holds: the text through the line model,
    every occurrence replaced, the result through the line model again."""
    joined = join_lines(split_lines(data))
    return join_lines(split_lines(replace_all(joined, search, replacement, case_sensitive)))


def matches(name, pattern, ignore_case=False):
    """The tool's filter: `*` any run of characters, `?` one, and `*.*`
    every name, as on Windows."""
    if pattern == "*.*":
        return True
    if ignore_case:
        name, pattern = name.lower(), pattern.lower()
    return fnmatch.fnmatchcase(name, pattern)


def one_at_a_time(files, listing, search, replacement, case_sensitive, backup):
    """The folder `files` (name -> bytes) after processing `listing` one
    file at a time: copy the file's current bytes to its backup name, then
    rewrite it. Binary files are left alone, without a backup."""
    after = dict(files)
    for name in listing:
        data = after[name]
        if is_binary(data):
            continue
        if backup:
            after[name + ".bak"] = data
        after[name] = rewrite(data, search, replacement, case_sensitive)
    return after


def snapshot(folder):
    """name -> bytes of every entry of `folder` (files only are expected)."""
    result = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            result[name] = f.read()
    return result


def write_folder(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def differences(expected, actual, limit=6):
    """Lines that say how `actual` (name -> bytes) differs from `expected`."""
    out = []
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            out.append(f"missing {name!r} (expected {describe(expected[name], expected)})")
        elif name not in expected:
            out.append(f"unexpected {name!r} (holds {describe(actual[name], expected)})")
        elif expected[name] != actual[name]:
            out.append(f"{name!r} holds {describe(actual[name], expected)}, "
                       f"expected {describe(expected[name], expected)}")
    if len(out) > limit:
        out = out[:limit] + [f"... and {len(out) - limit} more"]
    return out


_origins = {}


def label_origins(origins):
    """Names for known contents (bytes -> label), so diffs say "x.txt's
    pre-run bytes" rather than a hash."""
    _origins.clear()
    _origins.update(origins)


def describe(data, _expected=None):
    label = _origins.get(data)
    if label:
        return label
    return f"{len(data)} bytes {data[:24]!r}{'...' if len(data) > 24 else ''}"
