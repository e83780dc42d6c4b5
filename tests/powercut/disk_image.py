"""The guest's disk: a 1 GiB sparse image of ext4, xfs, btrfs or vfat, made
on the host, and read back after the cut.

Each is made with its mkfs's defaults, the files in /data:
  ext4   mkfs.ext4 -d (below 512 MiB it would pick its "small" type, 1 KiB
         blocks, rather than the defaults every ordinary disk gets)
  xfs    mkfs.xfs -p with a prototype file listing the files
  btrfs  mkfs.btrfs, then the files copied in through a loop mount. A folder
         made by mkfs.btrfs --rootdir (btrfs-progs 6.2) is not one the
         kernel would write: cut early in a run that replaces its files,
         the guest's kernel replays the log to a folder missing most of its
         names, which never happens to a folder the kernel wrote.
  vfat   mkfs.vfat (FAT32 at this size), then mmd and mcopy from mtools

Reading back is what the next boot would do, then a look at every file:
  ext4   e2fsck -fy replays the journal and repairs; debugfs reads
  xfs    mounted read-only through a loop device (the mount replays the
         log); xfs_repair only when the mount fails
  btrfs  the same (the mount replays the log tree); btrfs check --repair
         only when the mount fails. Every cut's image is a copy of one
         template, so all share one file-system id, which the kernel mounts
         only once: they are read one at a time, each forgotten after.
  vfat   fsck.fat -a repairs (FAT has no journal); mtools reads
"""
import contextlib
import os
import shutil
import subprocess
import tempfile
import threading
import uuid

FILE_SYSTEMS = ("ext4", "xfs", "btrfs", "vfat")
IMAGE_SIZE = 1 << 30
DATA = "data"
MTOOLS = dict(os.environ, MTOOLS_SKIP_CHECK="1")

# What each file system needs on the host.
PROGRAMS = {
    "ext4": ("mkfs.ext4", "e2fsck", "debugfs"),
    "xfs": ("mkfs.xfs", "xfs_repair", "losetup", "mount", "umount"),
    "btrfs": ("mkfs.btrfs", "btrfs", "losetup", "mount", "umount"),
    "vfat": ("mkfs.vfat", "fsck.fat", "mmd", "mcopy", "mdir"),
}


class ImageError(Exception):
    pass


def _run(command, ok=(0,), env=None):
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=env)
    if result.returncode not in ok:
        out = result.stdout.decode(errors="replace").strip()[-2000:]
        raise ImageError(f"{' '.join(command)} ended with {result.returncode}: {out}")
    return result


def missing_programs(fs):
    return [p for p in PROGRAMS[fs] if not (shutil.which(p) or os.path.exists(f"/sbin/{p}"))]


class Contents:
    def __init__(self, files, lost_found):
        self.files = files  # {name: bytes} of /data; None for what is not a regular file
        self.lost_found = lost_found  # names the repair put aside (lost+found, FSCK*.REC)


class Recovery:
    """What reading an image back took: `check` is a short account (the
    checker's exit code, or that a repair was needed), `contents` what
    /data holds."""

    def __init__(self, check, contents):
        self.check = check
        self.contents = contents


def _empty_image(image):
    with open(image, "wb") as out:
        out.truncate(IMAGE_SIZE)


def _fill_root(root, files):
    os.mkdir(os.path.join(root, DATA))
    for name, data in files.items():
        with open(os.path.join(root, DATA, name), "wb") as out:
            out.write(data)


def _read_folder(folder):
    files = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                files[name] = f.read()
        else:
            files[name] = None
    return files


class Template:
    """One file system holding `files` ({name: bytes}) in /data, checked to
    read back byte for byte; instance() gives each cut its own image."""

    def __init__(self, fs, path, files, scratch):
        self.fs = fs
        self.path = path
        self.scratch = scratch
        self.root = tempfile.mkdtemp(prefix=f"root-{fs}-", dir=scratch)
        _fill_root(self.root, files)
        self._make(path)
        back = recover(fs, path, scratch)
        if back.contents.files != files:
            raise ImageError(f"{path} ({fs}) does not read back as written")

    def _make(self, image):
        _empty_image(image)
        folder = os.path.join(self.root, DATA)
        if self.fs == "ext4":
            _run(["mkfs.ext4", "-q", "-F", "-d", self.root, image])
        elif self.fs == "xfs":
            proto = os.path.join(self.scratch, f"proto-{os.path.basename(image)}")
            lines = ["/dev/null", "0 0", "d--755 0 0", f"{DATA} d--755 0 0"]
            lines += [f"{name} ---644 0 0 {os.path.join(folder, name)}" for name in sorted(os.listdir(folder))]
            lines += ["$", "$"]
            with open(proto, "w") as out:
                out.write("\n".join(lines) + "\n")
            try:
                _run(["mkfs.xfs", "-q", "-f", "-p", proto, image])
            finally:
                os.unlink(proto)
        elif self.fs == "btrfs":
            _run(["mkfs.btrfs", "-q", "-f", "-U", str(uuid.uuid4()), image])
            _copy_in_mounted(self.fs, image, self.root, self.scratch)
        elif self.fs == "vfat":
            _run(["mkfs.vfat", image])
            _run(["mmd", "-i", image, f"::/{DATA}"], env=MTOOLS)
            names = sorted(os.listdir(folder))
            for at in range(0, len(names), 200):
                _run(["mcopy", "-i", image] + [os.path.join(folder, n) for n in names[at:at + 200]]
                     + [f"::/{DATA}/"], env=MTOOLS)
        else:
            raise ImageError(f"unknown file system {self.fs}")

    def instance(self, image):
        copy(self.path, image)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def copy(image, to):
    _run(["cp", "--sparse=always", image, to])


# btrfs keeps a list of the devices it has seen; mounting and forgetting one
# at a time keeps two cuts' images from meeting in it.
_mount_lock = threading.Lock()


@contextlib.contextmanager
def _loop_mounted(fs, image, scratch, options=None, must_mount=True):
    """`image` mounted through a loop device, one at a time: yields the
    mount point and "", or (unless `must_mount`) None and the mount's own
    words when it fails. Unmounted and detached afterwards."""
    mountpoint = tempfile.mkdtemp(prefix="mnt-", dir=scratch)
    device = None
    try:
        with _mount_lock:
            device = _run(["losetup", "--find", "--show", image]).stdout.decode().strip()
            command = ["mount", "-t", fs] + (["-o", options] if options else []) + [device, mountpoint]
            mounted = _run(command, ok=(0,) if must_mount else range(0, 256))
            if mounted.returncode != 0:
                yield None, mounted.stdout.decode(errors="replace").strip()
                return
            try:
                yield mountpoint, ""
            finally:
                _run(["umount", mountpoint])
                if fs == "btrfs":
                    _run(["btrfs", "device", "scan", "--forget", device], ok=range(0, 256))
    finally:
        if device:
            _run(["losetup", "-d", device], ok=range(0, 256))
        os.rmdir(mountpoint)


def _copy_in_mounted(fs, image, root, scratch):
    with _loop_mounted(fs, image, scratch) as (mountpoint, _):
        shutil.copytree(os.path.join(root, DATA), os.path.join(mountpoint, DATA))


def recover(fs, image, scratch):
    if fs == "ext4":
        return _recover_ext4(image, scratch)
    if fs == "vfat":
        return _recover_vfat(image, scratch)
    return _recover_mounted(fs, image, scratch)


def _recover_ext4(image, scratch):
    # 0-2: consistent now; 4 and above: errors left or e2fsck failed.
    result = _run(["e2fsck", "-fy", image], ok=range(0, 256))
    if result.returncode >= 4:
        raise ImageError(f"e2fsck -fy could not repair the image (exit {result.returncode}): "
                         f"{result.stdout.decode(errors='replace').strip()[-600:]}")
    out = tempfile.mkdtemp(prefix="dump-", dir=scratch)
    try:
        _run(["debugfs", "-R", f"rdump /{DATA} {out}", image])
        folder = os.path.join(out, DATA)
        if not os.path.isdir(folder):
            raise ImageError(f"/{DATA} could not be read from {image}")
        files = _read_folder(folder)
        listing = _run(["debugfs", "-R", "ls -p /lost+found", image]).stdout.decode(errors="replace")
        lost = [line.split("/")[5] for line in listing.splitlines()
                if line.count("/") >= 6 and line.split("/")[5] not in ("", ".", "..")]
        return Recovery(f"e2fsck {result.returncode}", Contents(files, lost))
    finally:
        shutil.rmtree(out, ignore_errors=True)


def _recover_vfat(image, scratch):
    # 0: no errors; 1: errors found and corrected; anything else: failed.
    result = _run(["fsck.fat", "-a", "-w", image], ok=range(0, 256))
    if result.returncode > 1:
        raise ImageError(f"fsck.fat -a could not repair the image (exit {result.returncode}): "
                         f"{result.stdout.decode(errors='replace').strip()[-600:]}")
    out = tempfile.mkdtemp(prefix="dump-", dir=scratch)
    try:
        _run(["mcopy", "-s", "-n", "-m", "-i", image, f"::/{DATA}", out], env=MTOOLS)
        folder = os.path.join(out, DATA)
        if not os.path.isdir(folder):
            raise ImageError(f"/{DATA} could not be read from {image}")
        files = _read_folder(folder)
        listing = _run(["mdir", "-b", "-i", image, "::/"], env=MTOOLS).stdout.decode(errors="replace")
        lost = [line.rsplit("/", 1)[-1] for line in listing.splitlines() if line.upper().startswith("::/FSCK")]
        check = "fsck.fat 0" if result.returncode == 0 else "fsck.fat repaired"
        return Recovery(check, Contents(files, lost))
    finally:
        shutil.rmtree(out, ignore_errors=True)


def _mount_and_read(fs, image, scratch):
    """/data's files of a read-only mount, or None when the mount fails."""
    # A read-write loop device: replaying the log writes to it.
    options = "ro,nouuid" if fs == "xfs" else "ro"
    with _loop_mounted(fs, image, scratch, options, must_mount=False) as (mountpoint, why):
        if mountpoint is None:
            return None, why
        folder = os.path.join(mountpoint, DATA)
        if not os.path.isdir(folder):
            raise ImageError(f"/{DATA} is gone from {image}")
        files = _read_folder(folder)
        lost = os.listdir(os.path.join(mountpoint, "lost+found")) \
            if os.path.isdir(os.path.join(mountpoint, "lost+found")) else []
        return Contents(files, lost), ""


def _recover_mounted(fs, image, scratch):
    contents, why = _mount_and_read(fs, image, scratch)
    if contents is not None:
        return Recovery("mounted", contents)
    if fs == "xfs":
        repair = _run(["xfs_repair", image], ok=range(0, 256))
        if repair.returncode == 2:  # a log that a mount could not replay
            repair = _run(["xfs_repair", "-L", image], ok=range(0, 256))
    else:
        repair = _run(["btrfs", "check", "--repair", "--force", image], ok=range(0, 256))
    contents, why_again = _mount_and_read(fs, image, scratch)
    if contents is None:
        raise ImageError(f"{fs} image does not mount even after repair ({why}; repair exit "
                         f"{repair.returncode}; {why_again})")
    return Recovery(f"repaired (exit {repair.returncode})", contents)
