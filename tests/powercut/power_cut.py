#!/usr/bin/env python3
"""Power cuts under a replace run, in a virtual machine.

Boots a Debian kernel under QEMU (software emulation) on a fresh image of
each file system asked for (--fs: ext4, xfs, btrfs, vfat, each with its
mkfs's and mount's defaults; ext4's are ordered data, auto_da_alloc, 5 s
commits), runs one command over the files in it, and kills the emulator
with SIGKILL at a chosen moment: during the command, or some seconds after
it ended (the guest says on its serial console when it ends). Then the
image is read back on the host as the next boot would find it (see
disk_image.py: ext4 by e2fsck -fy and debugfs, xfs and btrfs by a read-only
mount that replays their log, vfat by fsck.fat -a and mtools), and each
file is judged: old bytes, new bytes (worked out by corpus.py from the
rules, never by the project's code), or damaged.

A cut after the command reported done (exit code 0) asks more of the
program (not of sed): every file must hold its new bytes ("old after done"
counts the ones that do not) and no name of its temporary form may be left
("litter"; verdict.TEMPORARY_NAME). A command that fails counts as a fault
of its own.

Variants (--variants, comma separated):
  cli         zreplace-cli --no-backup --case-sensitive DIR '*' alpha omega
  cli-backup  the same with backups: each X.bak must hold X's original bytes,
              or be absent while X still holds its old bytes (each backup
              counts as a file checked: "old" when it is right)
  settings    the window's close: four saves of each settings file (one per
              key); each key must hold its old or its new value and every
              other line must be kept
  sed         sed -i s/alpha/omega/g over the same files, as a baseline:
              measured, but its damage fails no run

Timing: a share of the cuts (--during-share) fall during the command, at a
random moment in the first 80% of its expected length (--run-estimate until
a run has been measured, then the shortest measured run; runs vary, so the
output says where each cut really fell); the others fall after it, at a
uniform random delay in --after LO:HI seconds. Everything random (files,
which cuts land where, the delays) follows --seed.

Exit code: 0 nothing damaged and no fault; 1 damage, old after done,
litter or a failed command found; 2 wrong usage or a missing tool; 3 none of
those, but some cuts failed in the harness (a boot that failed or hung, an
image that could not be repaired).
"""
import argparse
import collections
import concurrent.futures
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import corpus  # noqa: E402
import disk_image  # noqa: E402
import verdict  # noqa: E402
import vm  # noqa: E402


class Variant:
    def __init__(self, key, label, mode, tool, new_bytes=None, backups=False, baseline=False):
        self.key = key
        self.label = label
        self.mode = mode  # guest_init.sh's zr.mode
        self.tool = tool  # the initramfs program it runs
        self.new_bytes = new_bytes
        self.backups = backups
        # A baseline is only measured: it promises neither that done means
        # on disk nor that nothing is left, and its damage fails no run.
        self.baseline = baseline


VARIANTS = {
    "cli": Variant("cli", "zreplace-cli", "cli", "zreplace-cli", corpus.zreplace_new_bytes),
    "cli-backup": Variant("cli-backup", "zreplace-cli, backups", "cli-backup", "zreplace-cli",
                          corpus.zreplace_new_bytes, backups=True),
    "settings": Variant("settings", "settings save", "settings", "save-settings"),
    "sed": Variant("sed", "sed -i", "sed", "sed", corpus.sed_new_bytes, baseline=True),
}


class Case:
    """One variant on one file system, with the files it starts from."""

    def __init__(self, fs, variant):
        self.fs = fs
        self.variant = variant
        self.key = f"{fs}-{variant.key}"
        self.label = f"{fs} {variant.label}"
        self.template = None
        self.old = None
        self.expected = None


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--variants", default="cli,cli-backup,settings",
                        help="comma-separated: " + ", ".join(VARIANTS))
    parser.add_argument("--fs", default="ext4",
                        help="comma-separated file systems, each with every variant: "
                             + ", ".join(disk_image.FILE_SYSTEMS) + ", or all; FS:N gives one its own "
                             "number of cuts (ext4:4,vfat:2)")
    parser.add_argument("--cuts", type=int, default=50, help="cuts per variant and file system")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--files", type=int, default=300, help="text files per image")
    parser.add_argument("--settings-files", type=int, default=100, help="settings files per image")
    parser.add_argument("--during-share", type=float, default=0.2, help="share of cuts during the command")
    parser.add_argument("--after", default="0:30", help="LO:HI seconds after the command for the other cuts")
    parser.add_argument("--run-estimate", type=float, default=2.0,
                        help="seconds the command is guessed to take until one is measured")
    parser.add_argument("--jobs", type=int, default=2, help="virtual machines at once")
    parser.add_argument("--cli", default=os.environ.get("ZR_CLI", os.path.join(ROOT, "build/native/cli/zreplace-cli")))
    parser.add_argument("--settings-tool", default=os.path.join(ROOT, "build/native/tests/powercut_save_settings"))
    parser.add_argument("--sed", default=shutil.which("sed") or "/bin/sed")
    parser.add_argument("--kernel-version", default=None, help="default: the newest in /boot")
    parser.add_argument("--work", default=None, help="where the images go (default: /dev/shm when roomy)")
    parser.add_argument("--keep", default=None,
                        help="a folder where the image of each cut that damaged files is kept, as the cut left it")
    parser.add_argument("--cache", default=os.path.join(ROOT, "build/powercut"),
                        help="where the unpacked kernel is kept")
    parser.add_argument("--boot-timeout", type=float, default=120)
    parser.add_argument("--run-timeout", type=float, default=300)
    parser.add_argument("--memory", type=int, default=256, help="guest memory, MiB")
    args = parser.parse_args()
    try:
        lo, hi = (float(x) for x in args.after.split(":"))
        if not 0 <= lo <= hi:
            raise ValueError
        args.after = (lo, hi)
    except ValueError:
        parser.error("--after takes LO:HI seconds, 0 <= LO <= HI")
    args.variants = [v.strip() for v in args.variants.split(",") if v.strip()]
    unknown = [v for v in args.variants if v not in VARIANTS]
    if unknown or not args.variants:
        parser.error(f"unknown variant {unknown}; choose from {', '.join(VARIANTS)}")
    if args.cuts < 1 or args.jobs < 1 or not 0 <= args.during_share <= 1:
        parser.error("--cuts and --jobs take 1 or more, --during-share 0 to 1")
    args.fs_cuts = {}
    for word in (w.strip() for w in args.fs.split(",") if w.strip()):
        name, _, count = word.partition(":")
        names = disk_image.FILE_SYSTEMS if name == "all" else [name]
        if name != "all" and name not in disk_image.FILE_SYSTEMS:
            parser.error(f"unknown file system {name}; choose from {', '.join(disk_image.FILE_SYSTEMS)} or all")
        try:
            cuts = int(count) if count else args.cuts
        except ValueError:
            cuts = 0
        if cuts < 1:
            parser.error(f"--fs {word}: the number of cuts must be 1 or more")
        for fs in names:
            args.fs_cuts[fs] = cuts
    if not args.fs_cuts:
        parser.error("--fs names no file system")
    return args


def need(condition, message):
    if not condition:
        print(f"power cut: {message}", file=sys.stderr)
        sys.exit(2)


def work_root(requested):
    if requested:
        return requested
    try:
        st = os.statvfs("/dev/shm")
        if os.access("/dev/shm", os.W_OK) and st.f_bavail * st.f_frsize > (2 << 30):
            return "/dev/shm"
    except OSError:
        pass
    return tempfile.gettempdir()


def plan_cuts(args, cases):
    """(case, index, plan) for every cut. The cuts during the command come
    last in each case, so that they use a measured run length; the file
    systems take turns, so that each one's figures come in early."""
    lo, hi = args.after
    queues = []
    for case in cases:
        cuts = args.fs_cuts[case.fs]
        during = round(cuts * args.during_share)
        # ext4 keeps the seeds it had before there were other file systems.
        prefix = f"{args.seed}-{case.variant.key}" if case.fs == "ext4" else f"{args.seed}-{case.key}"
        plans = []
        for i in range(cuts):
            rng = random.Random(f"{prefix}-{i}")
            if i >= cuts - during:
                plans.append((case, i, ("during", rng.uniform(0, 0.8))))
            else:
                plans.append((case, i, ("after", rng.uniform(lo, hi))))
        queues.append(plans)
    order = []
    while any(queues):
        for plans in queues:
            if plans:
                order.append(plans.pop(0))
    return order


def prepare(case, args, work):
    if case.variant.mode == "settings":
        old = corpus.settings_corpus(args.seed, args.settings_files)
        files = {name: data for name, (data, _) in old.items()}
    else:
        old = corpus.text_corpus(args.seed, args.files)
        files = old
        case.expected = {name: case.variant.new_bytes(data) for name, data in old.items()}
    case.old = old
    case.template = disk_image.Template(case.fs, os.path.join(work, f"template-{case.key}.img"), files, work)


def judge(case, contents, done):
    done = done and not case.variant.baseline
    if case.variant.mode == "settings":
        return verdict.settings_variant(contents, case.old, done)
    return verdict.replace_variant(contents, case.old, case.expected, case.variant.backups, done)


class Runner:
    def __init__(self, args, kernel, initramfs, work):
        self.args = args
        self.kernel = kernel
        self.initramfs = initramfs
        self.work = work
        self.estimates = {}
        self.lock = threading.Lock()
        self.stopping = False
        self.kvm = vm.kvm_usable()

    def boot_and_cut(self, case, image, plan, estimate):
        """One cut under KVM while KVM works, else under software emulation;
        the first KVM failure moves this cut and every later one there."""
        while True:
            kvm = self.kvm
            command = vm.qemu_command(self.kernel, self.initramfs, image, case.variant.mode, self.args.memory,
                                      case.fs, kvm=kvm)
            case.template.instance(image)
            try:
                return vm.run_and_cut(command, plan, estimate, self.args.boot_timeout, self.args.run_timeout)
            except vm.BootFailed as error:
                if not kvm:
                    return error.cut
                with self.lock:
                    if self.kvm:
                        self.kvm = False
                        print(f"power cut: KVM failed ({error}); software emulation from now on", flush=True)

    def cut(self, case, index, plan):
        started = time.monotonic()
        record = {"case": case, "index": index, "plan": plan, "tally": None, "error": None}
        if self.stopping:
            record["error"] = "stopped"
            return record
        image = os.path.join(self.work, f"cut-{case.key}-{index}.img")
        try:
            with self.lock:
                estimate = self.estimates.get(case.key, self.args.run_estimate)
            cut = self.boot_and_cut(case, image, plan, estimate)
            record["cut"] = cut
            if cut.run_seconds is not None:
                # The shortest run seen: runs slow down when the machine is
                # busy, and a cut meant for the run should not miss its end.
                with self.lock:
                    seen = self.estimates.get(case.key)
                    self.estimates[case.key] = min(seen or cut.run_seconds, cut.run_seconds)
            if cut.error:
                tail = "\n".join("    | " + line for line in cut.console[-12:])
                record["error"] = cut.error + ("\n" + tail if tail else "")
                return record
            if self.args.keep:
                kept = os.path.join(self.work, f"as-cut-{case.key}-{index}.img")
                disk_image.copy(image, kept)
            back = disk_image.recover(case.fs, image, self.work)
            record["check"] = back.check
            done = cut.phase == "after" and cut.exit_code == 0
            record["tally"] = judge(case, back.contents, done)
            if self.args.keep and record["tally"].counts["damaged"]:
                os.makedirs(self.args.keep, exist_ok=True)
                shutil.move(kept, os.path.join(self.args.keep, os.path.basename(image)))
        except (vm.HarnessError, disk_image.ImageError, OSError) as error:
            record["error"] = str(error)
        finally:
            for path in (image, os.path.join(self.work, f"as-cut-{case.key}-{index}.img")):
                if os.path.exists(path):
                    os.unlink(path)
            record["seconds"] = time.monotonic() - started
        return record


def describe(record, width):
    case = record["case"]
    head = f"{case.label:<{width}} cut {record['index'] + 1:>3}"
    cut = record.get("cut")
    if record["error"]:
        return f"{head}: HARNESS ERROR: {record['error']}"
    when = f"{cut.phase} +{cut.offset:5.2f} s"
    tally = record["tally"]
    c = tally.counts
    run = f"{cut.run_seconds:4.1f} s" if cut.run_seconds is not None else "  cut"
    text = (f"{head}: {when:<15} boot {cut.boot_seconds:4.1f} s, run {run}, "
            f"{record['check']}: {tally.files} files: {c['old']} old, {c['new']} new, ")
    if case.variant.mode == "settings":
        text += f"{c['mixed']} mixed, "
    text += f"{c['damaged']} damaged"
    if tally.damage:
        text += " (" + ", ".join(f"{n} {k}" for k, n in tally.damage.most_common()) + ")"
    if cut.exit_code:
        text += f"; COMMAND FAILED (exit {cut.exit_code}): {cut.message[:200]}"
    if tally.faults:
        text += "; " + ", ".join(f"{k.upper()} {n}" for k, n in sorted(tally.faults.items()))
    if tally.notes:
        text += "; " + ", ".join(f"{k} {n}" for k, n in sorted(tally.notes.items()))
    return text


def summary(records, cases, elapsed):
    """Prints the table; returns ({fault: count}, cuts failed in the
    harness)."""
    rows = []
    kinds = []
    faults = collections.Counter()
    errors = 0
    for case in cases:
        mine = [r for r in records if r["case"] is case]
        judged = [r for r in mine if r["tally"] is not None]
        tally = verdict.Tally()
        for r in judged:
            tally.add(r["tally"])
        phases = collections.Counter(r["cut"].phase for r in judged)
        failed = sum(1 for r in judged if r["cut"].exit_code)
        errors += len(mine) - len(judged)
        if not case.variant.baseline:
            faults["damaged"] += tally.counts["damaged"]
            faults["old after done"] += tally.faults["old after done"]
            faults["litter"] += tally.faults["litter"]
            faults["commands failed"] += failed
        mixed = tally.counts["mixed"] if case.variant.mode == "settings" else "-"
        hit = sum(1 for r in judged if r["tally"].counts["damaged"] or r["tally"].faults or r["cut"].exit_code)
        rows.append((case.fs, case.variant.label, len(judged), f"{phases['during']}/{phases['after']}", hit,
                     tally.files, tally.counts["old"], tally.counts["new"], mixed, tally.counts["damaged"],
                     tally.faults["old after done"], tally.faults["litter"], tally.notes["temporary files"],
                     failed, len(mine) - len(judged)))
        if tally.damage:
            kinds.append(f"  {case.label}: " + ", ".join(f"{n} {k}" for k, n in tally.damage.most_common()))
    header = ("fs", "tool", "cuts", "during/after", "cuts failing", "files checked", "old", "new", "mixed",
              "damaged", "old after done", "litter", "temporaries (not done)", "command failed",
              "harness errors")
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    print()
    for row in [header] + rows:
        print("  ".join(str(v).ljust(w) for v, w in zip(row, widths)).rstrip())
    if kinds:
        print("damage by kind:")
        print("\n".join(kinds))
    for fs in dict.fromkeys(case.fs for case in cases):
        seconds = [r["seconds"] for r in records if r["tally"] is not None and r["case"].fs == fs]
        if seconds:
            print(f"{fs}: one cut (boot, run, wait, read back) takes {statistics.median(seconds):.1f} s (median "
                  f"of {len(seconds)})")
    print(f"{len(records)} cuts in {elapsed:.0f} s")
    return faults, errors


def main():
    args = parse_args()
    variants = [VARIANTS[key] for key in args.variants]
    cases = [Case(fs, variant) for fs in args.fs_cuts for variant in variants]
    for program in ("qemu-system-x86_64", "cpio", "busybox"):
        need(shutil.which(program) or os.path.exists(f"/sbin/{program}"), f"{program} not found (scripts/setup)")
    for fs in args.fs_cuts:
        missing = disk_image.missing_programs(fs)
        need(not missing, f"{', '.join(missing)} not found, needed for {fs} (scripts/setup)")
        need(fs in ("ext4", "vfat") or os.geteuid() == 0,
             f"{fs} images are read back through a loop mount, which needs root")
    programs = {}
    for variant in variants:
        path = {"zreplace-cli": args.cli, "save-settings": args.settings_tool, "sed": args.sed}[variant.tool]
        need(os.path.isfile(path) and os.access(path, os.X_OK),
             f"{path} is not an executable (build it: cmake --build --preset native "
             f"--target zreplace-cli powercut_save_settings)")
        programs[variant.tool] = os.path.abspath(path)
    if "sed" in programs:
        version = subprocess.run([programs["sed"], "--version"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL).stdout
        need(b"GNU sed" in version, f"{programs['sed']} is not GNU sed")

    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="zr-powercut-", dir=work_root(args.work))
    runner = None

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    try:
        try:
            version = vm.kernel_version(args.kernel_version)
            kernel = vm.boot_image(version, args.cache)
            initramfs = os.path.join(work, "initramfs.cpio")
            subprocess.run(["bash", os.path.join(HERE, "build_initramfs.sh"), initramfs, version]
                           + [f"{name}={path}" for name, path in programs.items()], check=True)
            for case in cases:
                prepare(case, args, work)
        except (vm.HarnessError, disk_image.ImageError, subprocess.CalledProcessError) as error:
            print(f"power cut: HARNESS ERROR while preparing: {error}", file=sys.stderr)
            return 3
        counts = ", ".join(f"{fs} {n}" for fs, n in args.fs_cuts.items())
        print(f"power cut: kernel {version}, cuts per variant: {counts} ({', '.join(args.variants)}), "
              f"seed {args.seed}, {args.jobs} at once, cuts after the command at {args.after[0]:g}-"
              f"{args.after[1]:g} s, {args.during_share:.0%} during it")
        runner = Runner(args, kernel, initramfs, work)
        width = max(len(c.label) for c in cases)
        records = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = [pool.submit(runner.cut, *plan) for plan in plan_cuts(args, cases)]
            try:
                for future in concurrent.futures.as_completed(futures):
                    record = future.result()
                    records.append(record)
                    print(describe(record, width), flush=True)
            except KeyboardInterrupt:
                runner.stopping = True
                vm.kill_all()
                pool.shutdown(cancel_futures=True)
                raise
        faults, errors = summary(records, cases, time.monotonic() - started)
        if sum(faults.values()):
            found = ", ".join(f"{n} {k}" for k, n in faults.items() if n)
            print(f"power cut: FAILED: {found}")
            return 1
        if errors:
            print(f"power cut: {errors} cuts failed in the harness (nothing wrong among the others)")
            return 3
        print("power cut: every file holds its old or its new bytes, its new bytes once done, and nothing "
              "is left behind")
        return 0
    except KeyboardInterrupt:
        print("power cut: interrupted", file=sys.stderr)
        return 130
    finally:
        if runner:
            runner.stopping = True
        vm.kill_all()
        for case in cases:
            if case.template:
                case.template.remove()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
