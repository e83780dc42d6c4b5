"""The power-cut guest: a Debian kernel booted by QEMU (KVM where it works,
software emulation otherwise) on a microvm machine with one virtio disk and a serial
console, and the cut itself: SIGKILL to the emulator at a chosen moment.

Killing the emulator while the host lives on is a power cut in which every
write the guest had handed to its disk survives and nothing else does: what
sat in the guest's page cache, or in ext4's open journal transaction, is
lost. It cannot show a missing cache flush of the disk itself.
"""
import glob
import lzma
import os
import queue
import re
import signal
import subprocess
import threading
import time
import zlib

QEMU = "qemu-system-x86_64"


class HarnessError(Exception):
    pass


class BootFailed(HarnessError):
    """The guest never started its command. Under KVM, the cue to boot it
    under software emulation instead: some nested hypervisors fail to
    emulate an instruction the guest kernel uses, and QEMU then pauses the
    guest for good."""


def _version_key(version):
    return [int(p) if p.isdigit() else p for p in re.split(r"(\d+)", version)]


def kernel_version(requested=None):
    """The newest kernel in /boot whose modules are installed."""
    if requested:
        versions = [requested]
    else:
        versions = sorted((os.path.basename(p)[len("vmlinuz-"):] for p in glob.glob("/boot/vmlinuz-*")),
                          key=_version_key, reverse=True)
    for version in versions:
        if os.path.isfile(f"/boot/vmlinuz-{version}") and os.path.isfile(f"/lib/modules/{version}/modules.dep"):
            return version
    raise HarnessError("no /boot/vmlinuz-* with its /lib/modules (install linux-image-amd64)")


def _decompress(data, at, kind):
    if kind == "xz":
        return lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[at:])
    if kind == "lzma":
        return lzma.LZMADecompressor(format=lzma.FORMAT_ALONE).decompress(data[at:])
    if kind == "gzip":
        return zlib.decompressobj(wbits=31).decompress(data[at:])
    result = subprocess.run(["zstd", "-qdc"], input=data[at:], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    return result.stdout


def _extract_elf(vmlinuz):
    """The ELF image inside a compressed bzImage, or None."""
    with open(vmlinuz, "rb") as f:
        data = f.read()
    magics = [("xz", b"\xfd7zXZ\x00"), ("zstd", b"\x28\xb5\x2f\xfd"), ("gzip", b"\x1f\x8b\x08"),
              ("lzma", b"\x5d\x00\x00")]
    for kind, magic in magics:
        at = data.find(magic)
        while at >= 0:
            try:
                out = _decompress(data, at, kind)
            except (lzma.LZMAError, zlib.error, OSError):
                out = b""
            if out.startswith(b"\x7fELF"):
                return out
            at = data.find(magic, at + 1)
    return None


def boot_image(version, cache):
    """An uncompressed kernel QEMU can start directly (PVH): the guest then
    skips unpacking itself, seconds under emulation. Kept in `cache`."""
    vmlinuz = f"/boot/vmlinuz-{version}"
    config = f"/boot/config-{version}"
    if os.path.isfile(config):
        with open(config) as f:
            if "CONFIG_PVH=y" not in f.read().split("\n"):
                raise HarnessError(f"{vmlinuz} cannot be started directly (no CONFIG_PVH)")
    os.makedirs(cache, exist_ok=True)
    st = os.stat(vmlinuz)
    target = os.path.join(cache, f"vmlinux-{version}-{st.st_size}-{int(st.st_mtime)}")
    if not os.path.exists(target):
        elf = _extract_elf(vmlinuz)
        if elf is None:
            raise HarnessError(f"no kernel image found inside {vmlinuz}")
        part = f"{target}.{os.getpid()}"
        with open(part, "wb") as out:
            out.write(elf)
        os.replace(part, target)
        for stale in glob.glob(os.path.join(cache, f"vmlinux-{version}-*")):
            if stale != target and not re.search(r"\.\d+$", stale):
                os.unlink(stale)
    return target


def kvm_usable():
    return os.access("/dev/kvm", os.R_OK | os.W_OK)


def qemu_command(kernel, initramfs, image, mode, memory=256, fs="ext4", kvm=None):
    # tsc_early_khz: microvm has no timer the kernel can calibrate the TSC
    # against, and the boot stalls without it. -cpu max gives RDRAND, so the
    # guest's random pool is ready at once and getrandom() does not block.
    append = f"console=ttyS0 quiet panic=-1 tsc_early_khz=2000000 zr.mode={mode} zr.fs={fs}"
    # KVM where the machine offers it (and the caller has not seen it fail),
    # software emulation otherwise.
    if kvm is None:
        kvm = kvm_usable()
    accel = ["-accel", "kvm", "-accel", "tcg"] if kvm else ["-accel", "tcg"]
    return [
        QEMU, "-M", "microvm,pit=on,pic=on,rtc=on", *accel, "-cpu", "max", "-m", str(memory),
        "-smp", "1", "-nographic", "-nodefaults", "-no-user-config", "-serial", "stdio",
        "-monitor", "none", "-no-reboot",
        "-kernel", kernel, "-initrd", initramfs, "-append", append,
        "-drive", f"id=disk,file={image},format=raw,if=none,cache=unsafe",
        "-device", "virtio-blk-device,drive=disk",
    ]


class Cut:
    """What one boot-run-cut saw. `phase` is "during" (killed before the
    command ended; `offset` seconds after it started) or "after" (`offset`
    seconds after it ended, with `exit_code`, and the first lines of its
    errors in `message` when that is not 0)."""

    def __init__(self):
        self.phase = None
        self.offset = None
        self.boot_seconds = None
        self.run_seconds = None
        self.exit_code = None
        self.message = ""
        self.error = None
        self.console = []


_live = set()
_live_lock = threading.Lock()


def kill_all():
    """Kills every emulator this process started and has not yet reaped."""
    with _live_lock:
        for process in list(_live):
            try:
                process.send_signal(signal.SIGKILL)
            except ProcessLookupError:
                pass


def run_and_cut(command, plan, estimate, boot_timeout, run_timeout):
    """Boots, runs the guest's command and kills the emulator as `plan` says:
    ("during", f) kills f x `estimate` seconds after the command started (or
    later, if the command ended first); ("after", d) kills d seconds after it
    ended."""
    cut = Cut()
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    with _live_lock:
        _live.add(process)
    lines = queue.Queue()

    def reader():
        for raw in process.stdout:
            lines.put((time.monotonic(), raw.decode(errors="replace").rstrip("\r\n")))
        lines.put((time.monotonic(), None))

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()

    def next_line(deadline, what):
        """The next console line by `deadline`, or None when the deadline
        passed first; a harness error when the emulator ended."""
        try:
            when, line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None, None
        if line is None:
            raise HarnessError(f"the emulator ended by itself {what}")
        cut.console.append(line)
        del cut.console[:-40]
        if "ZR-FAIL" in line:
            raise HarnessError(f"the guest failed {what}: {line}")
        if "Kernel panic" in line:
            raise HarnessError(f"kernel panic {what}: {line}")
        if start is None and (line.startswith("KVM internal error") or line.startswith("KVM: entry failed")):
            raise BootFailed(f"{line} {what}")
        return when, line

    ready = start = end = None
    try:
        deadline = started + boot_timeout
        while start is None:
            when, line = next_line(deadline, "while booting")
            if when is None:
                raise BootFailed(f"no command start within {boot_timeout} s of boot")
            if line.startswith("ZR-READY"):
                ready = when
            elif line.startswith("ZR-START"):
                start = when
        cut.boot_seconds = (ready or start) - started

        kind, value = plan
        kill_at = start + value * estimate if kind == "during" else None
        run_deadline = start + run_timeout
        while end is None:
            limit = min(kill_at, run_deadline) if kill_at is not None else run_deadline
            when, line = next_line(limit, "during the command")
            if when is None:
                if kill_at is not None and time.monotonic() >= kill_at:
                    break
                raise HarnessError(f"the command did not end within {run_timeout} s")
            match = re.match(r"ZR-END (\d+)", line)
            if match:
                end = when
                cut.run_seconds = end - start
                cut.exit_code = int(match.group(1))
        if end is None:
            cut.phase, cut.offset = "during", time.monotonic() - start
        else:
            if kill_at is None:
                kill_at = end + value
            # Watch the console until the cut: a guest that dies early is
            # no cut at all. What it prints now is the command's errors.
            while True:
                when, line = next_line(kill_at, "before the cut")
                if when is None:
                    break
                if cut.exit_code and len(cut.message) < 400:
                    cut.message = (cut.message + " " + line.strip()).strip()
            cut.phase, cut.offset = "after", time.monotonic() - end
    except BootFailed as error:
        cut.error = str(error)
        error.cut = cut
        raise
    except HarnessError as error:
        cut.error = str(error)
    finally:
        try:
            process.send_signal(signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        thread.join(timeout=5)
        process.stdout.close()
        with _live_lock:
            _live.discard(process)
    return cut
