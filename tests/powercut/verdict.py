"""Sorts what a cut left into old, new, mixed (settings only: some keys
saved, the others not yet) and damaged, with the kind of damage.

A backup slot counts as a file of its own: it is "old" when it holds the
file's original bytes, or is absent while the file still holds its old
bytes (the backup was not made yet); anything else is damage.

When the cut fell after the command reported done (exit code 0) and the
command promises durability, two more faults count, apart from damage:
"old after done", a file (or backup slot, or settings key) still old; and
"litter", a name of the program's temporary form still there. During the
command such names are only counted.
"""
import collections
import re

import corpus

# The names the program gives its temporary files: today
# `<name>.zr-tmp-XXXXXX` and `<name>.zr-tmp-backup`; a short random name
# starting with ".zr" is matched as well. The one place to change them.
TEMPORARY_NAME = re.compile(r"\.zr-tmp-|^\.zr")
# sed -i's own temporary files.
SED_TEMPORARY = re.compile(r"^sed[A-Za-z0-9]{6}$")


class Tally:
    def __init__(self):
        self.counts = collections.Counter()  # old, new, mixed, damaged
        self.damage = collections.Counter()  # kind of damage -> files
        self.faults = collections.Counter()  # old after done, litter -> files
        self.notes = collections.Counter()  # temporaries during the run, lost+found, backups...
        self.examples = []  # a few damaged names with their kind

    @property
    def files(self):
        return sum(self.counts.values())

    def add(self, other):
        self.counts.update(other.counts)
        self.damage.update(other.damage)
        self.faults.update(other.faults)
        self.notes.update(other.notes)
        self.examples = (self.examples + other.examples)[:8]

    def damaged(self, name, kind):
        self.counts["damaged"] += 1
        self.damage[kind] += 1
        if len(self.examples) < 8:
            self.examples.append(f"{name}: {kind}")


BLOCK = 4096


class Blocks:
    """Every 4 KiB block of every file's old and new bytes, the last one of
    each padded with zeros as it lies on disk, so that a block found under
    the wrong name can be traced."""

    def __init__(self, contents):
        self.owner = {}
        for name, data in contents:
            for at in range(0, len(data), BLOCK):
                self.owner.setdefault(data[at:at + BLOCK].ljust(BLOCK, b"\0"), set()).add(name)

    def others_than(self, block, name):
        return bool(self.owner.get(block.ljust(BLOCK, b"\0"), set()) - {name})


def _describe(name, data, old, new, blocks):
    """The kind of damage of `data`, neither `old` nor `new`: block by
    block, what each 4 KiB holds (new or old bytes in their place, zeros,
    another file's bytes, other bytes), runs of one kind told once."""
    if data is None:
        return "missing"
    if not data:
        return "empty"
    kinds = []
    for at in range(0, len(data), BLOCK):
        block = data[at:at + BLOCK]
        if new[at:at + BLOCK].startswith(block):
            kind = "new bytes"
        elif old[at:at + BLOCK].startswith(block):
            kind = "old bytes"
        elif block.count(0) == len(block):
            kind = "zeros"
        elif blocks.others_than(block, name):
            kind = "another file's bytes"
        else:
            kind = "other bytes"
        if not kinds or kinds[-1] != kind:
            kinds.append(kind)
    if kinds == ["new bytes"] and len(data) < len(new):
        return "new bytes cut short"
    if kinds == ["old bytes"] and len(data) < len(old):
        return "old bytes cut short"
    if kinds == ["zeros"]:
        return "zeros"
    return ", then ".join(kinds)


def replace_variant(contents, old, expected, backups, done=False):
    """`old` and `expected` map each file's name to its old and new bytes;
    `done`: the cut fell after the command reported done, durably."""
    tally = Tally()
    blocks = Blocks([(n, d) for n, d in old.items()] + [(n, d) for n, d in expected.items()])
    for name in old:
        data = contents.files.get(name)
        is_old = data == old[name]
        if is_old:
            tally.counts["old"] += 1
            if done:
                tally.faults["old after done"] += 1
        elif data == expected[name]:
            tally.counts["new"] += 1
        else:
            tally.damaged(name, _describe(name, data, old[name], expected[name], blocks))
        if backups:
            bak = contents.files.get(name + ".bak")
            if bak == old[name]:
                tally.counts["old"] += 1
                tally.notes["backups holding the original"] += 1
            elif bak is None and is_old:
                tally.counts["old"] += 1
                tally.notes["backups not made yet"] += 1
                if done:
                    tally.faults["old after done"] += 1
            elif bak is None:
                tally.damaged(name + ".bak", "backup missing, file not old")
            else:
                tally.damaged(name + ".bak", "backup: " + _describe(name, bak, old[name], expected[name], blocks))
    _extras(tally, contents, set(old) | ({n + ".bak" for n in old} if backups else set()), done,
            {"old": set(old.values()), "new": set(expected.values())})
    return tally


def settings_variant(contents, old, done=False):
    """`old` maps each settings file's name to (old bytes, old values);
    `done` as for replace_variant."""
    tally = Tally()
    for name, (old_bytes, old_values) in old.items():
        data = contents.files.get(name)
        if data is None or not data or data.count(0) == len(data):
            tally.damaged(name, "missing" if data is None else "empty" if not data else "zeros")
            continue
        parsed = corpus.parse_settings(data)
        if parsed is None:
            tally.damaged(name, "unreadable")
            continue
        values, others = parsed
        _, old_others = corpus.parse_settings(old_bytes)
        if others != old_others:
            tally.damaged(name, "other lines lost or changed")
            continue
        state = set()
        for key in corpus.SETTINGS_KEYS:
            found = values.get(key)
            if found == corpus.NEW_SETTINGS[key]:
                state.add("new")
            elif found == old_values[key]:
                state.add("old")
            else:
                state.add("bad")
        if "bad" in state:
            tally.damaged(name, "a value neither old nor new")
        else:
            kind = "old" if state == {"old"} else "new" if state == {"new"} else "mixed"
            tally.counts[kind] += 1
            if done and kind != "new":
                tally.faults["old after done"] += 1
    _extras(tally, contents, set(old), done, {"old": {data for data, _ in old.values()}})
    return tally


def _extras(tally, contents, known, done, versions):
    """Counts the names that are not the files' own. `versions` maps "old"
    and "new" to the sets of whole files' bytes, to tell what a temporary
    holds."""
    for name, data in contents.files.items():
        if name in known:
            continue
        if TEMPORARY_NAME.search(name):
            if done:
                tally.faults["litter"] += 1
            else:
                tally.notes["temporary files"] += 1
            held = next((k for k, v in versions.items() if data in v), "other")
            tally.notes[f"temporaries holding {held} bytes"] += 1
        elif SED_TEMPORARY.search(name):
            tally.notes["sed's temporary files"] += 1
        else:
            tally.notes["unexpected names"] += 1
    if contents.lost_found:
        tally.notes["entries in lost+found"] += len(contents.lost_found)
