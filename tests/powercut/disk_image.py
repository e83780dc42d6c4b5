"""The guest's disk: an ext4 image made and read on the host with e2fsprogs
alone (mkfs.ext4 -d, e2fsck, debugfs), no mount needed.

The image is 1 GiB, sparse: below 512 MiB mkfs.ext4 would pick its "small"
type (1 KiB blocks) rather than the defaults every ordinary disk gets.
"""
import os
import shutil
import subprocess
import tempfile

IMAGE_SIZE = 1 << 30
DATA = "data"


class ImageError(Exception):
    pass


def _run(command, ok=(0,)):
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    if result.returncode not in ok:
        out = result.stdout.decode(errors="replace").strip()[-2000:]
        raise ImageError(f"{' '.join(command)} ended with {result.returncode}: {out}")
    return result


def make(image, files, scratch):
    """Makes `image` holding `files` ({name: bytes}) in /data, with
    mkfs.ext4's defaults, and checks it: e2fsck finds nothing and every
    file reads back byte for byte."""
    root = tempfile.mkdtemp(prefix="root-", dir=scratch)
    try:
        os.mkdir(os.path.join(root, DATA))
        for name, data in files.items():
            with open(os.path.join(root, DATA, name), "wb") as out:
                out.write(data)
        with open(image, "wb") as out:
            out.truncate(IMAGE_SIZE)
        _run(["mkfs.ext4", "-q", "-F", "-d", root, image])
    finally:
        shutil.rmtree(root, ignore_errors=True)
    _run(["e2fsck", "-fn", image])
    back = read(image, scratch)
    if back.files != files:
        raise ImageError(f"{image} does not read back as written")


def copy(template, image):
    _run(["cp", "--sparse=always", template, image])


def repair(image):
    """e2fsck -fy; returns (exit code, output). 0-2: the file system is now
    consistent; 4 and above: errors left or e2fsck failed."""
    result = _run(["e2fsck", "-fy", image], ok=range(0, 256))
    return result.returncode, result.stdout.decode(errors="replace")


class Contents:
    def __init__(self, files, lost_found):
        self.files = files  # {name: bytes} of /data
        self.lost_found = lost_found  # names e2fsck put in /lost+found


def read(image, scratch):
    out = tempfile.mkdtemp(prefix="dump-", dir=scratch)
    try:
        _run(["debugfs", "-R", f"rdump /{DATA} {out}", image])
        folder = os.path.join(out, DATA)
        if not os.path.isdir(folder):
            raise ImageError(f"/{DATA} could not be read from {image}")
        files = {}
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    files[name] = f.read()
            else:
                files[name] = None
        listing = _run(["debugfs", "-R", "ls -p /lost+found", image]).stdout.decode(errors="replace")
        lost = [line.split("/")[5] for line in listing.splitlines()
                if line.count("/") >= 6 and line.split("/")[5] not in ("", ".", "..")]
        return Contents(files, lost)
    finally:
        shutil.rmtree(out, ignore_errors=True)
