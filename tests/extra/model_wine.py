"""What the model checker needs of Wine beyond starting the Windows build:
the Linux process that is the Windows program (to end it as abruptly as a
power cut would), another program holding a file open with a chosen
sharing, and the folder where runs keep their journals."""
import glob
import os
import select
import signal
import subprocess
import time

HOLDER = "zr_segurar_arquivo.exe"

# The sharing a holder allows -> what a run does with a file held so:
#   "unread": the file cannot be opened for reading (after about two
#     seconds of retries, three times with backups on): it fails as in use
#     by another program, nothing of it touched, and the run ends there;
#   "unwritten": it is read and backed up, but can be neither replaced nor
#     written: after about two seconds of retries it fails the same way,
#     its backup made;
#   None: rewritten (in place where removal is not allowed).
# A held name that a backup must take (a chain's `x.bak`) is written over
# like a file: refused unless writing is allowed.
# Wine honours every one of these modes (tried: each behaves as Windows
# documents it, a file held without write sharing refuses both the replace
# and the write in place), so the model needs no Wine exceptions.
SHARING = {"nenhum": "unread", "leitura": "unwritten", "leitura+gravacao": None, "tudo": None}


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def holder_of(cli):
    """The holder built beside the tool (build/windows/tests), or None."""
    path = os.path.join(os.path.dirname(os.path.dirname(cli)), "tests", HOLDER)
    return path if os.path.isfile(path) else None


class Holder:
    """Another program holding one file open until released."""

    def __init__(self, holder, path, mode):
        self.path, self.mode = path, mode
        self.process = subprocess.Popen(["wine", holder, windows_path(path), mode], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def wait_held(self, timeout=30):
        """None once the file is held, else what the holder said."""
        end, said = time.monotonic() + timeout, b""
        fd = self.process.stdout.fileno()
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                break
            chunk = os.read(fd, 256)
            if not chunk:
                break
            said += chunk
            if b"pronto" in said:
                return None
        return said.decode(errors="replace").strip() or "no answer"

    def release(self):
        try:
            self.process.stdin.write(b"\n")
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


def _children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(x) for x in f.read().split()]
    except OSError:
        return []


def _comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def windows_program(process, exe, cwd):
    """The pid of the Linux process that runs `exe` for `process` (a
    `wine exe ...` started in `cwd`). Wine 8 runs a program started from a
    Linux shell in the launcher's own process, which takes the program's
    name; a launcher that hands it to another process, and may exit before
    it, is looked through: its descendants first, then any process of that
    name working in `cwd`. None when none is found."""
    name = os.path.basename(exe)[:15]  # what the kernel keeps of a name
    stack = [process.pid]
    while stack:
        pid = stack.pop()
        if _comm(pid) == name:
            return pid
        stack.extend(_children(pid))
    for entry in os.listdir("/proc"):
        if entry.isdigit() and _comm(int(entry)) == name:
            try:
                if os.path.realpath(f"/proc/{entry}/cwd") == os.path.realpath(cwd):
                    return int(entry)
            except OSError:
                continue
    return None


def kill_abruptly(process, exe, cwd):
    """SIGKILL to the Windows program: it ends between any two system calls
    of its own, with nothing of it run on the way out. The launcher itself
    while the program is not yet found. Whether the launcher was the one
    killed, which tells what its exit code may be."""
    pid = windows_program(process, exe, cwd) or process.pid
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return pid == process.pid


def journal_folder():
    """Where a Windows run keeps its journals (%LOCALAPPDATA%\\zreplace)."""
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    return glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local", "zreplace"))


def journals():
    """Every journal of every run under this prefix."""
    out = set()
    for folder in journal_folder():
        out.update(os.path.join(folder, name) for name in os.listdir(folder))
    return out
