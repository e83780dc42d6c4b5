/* A failing disk, from outside the program: an LD_PRELOAD library for Linux
 * (glibc) that makes chosen file-system calls fail, once or from some call
 * on, in any build of zreplace-cli (or any other program), old or new.
 *
 *   cc -shared -fPIC -O2 -o build/fault_inject.so tests/extra/fault_inject.c -ldl
 *   ZR_FAULT=fsync,fdatasync,syncfs ZR_FAULT_AT=3 ZR_FAULT_MODE=from \
 *     LD_PRELOAD=$PWD/build/fault_inject.so zreplace-cli ...
 *
 * ZR_FAULT        the calls that fail, separated by commas:
 *                   fsync fdatasync syncfs
 *                   renameat2 renameat rename   (each its own name)
 *                   linkat link unlinkat unlink
 *                   write pwrite writev         (pwrite: pwrite and pwrite64;
 *                                                writev: writev and pwritev)
 *                   openat                      (open, open64, openat,
 *                                                openat64, creat)
 *                 Unset or empty: the library does nothing.
 * ZR_FAULT_ERRNO  EIO (default), ENOSPC, EROFS, EDQUOT, EPERM, or a number.
 * ZR_FAULT_AT     n, 1-based (default 1): the n-th call of the set is the
 *                 first to fail. 0 fails nothing and only counts (see the log).
 * ZR_FAULT_MODE   once (only the n-th call fails) or from (default: the n-th
 *                 and every later call fail, as a disk that has gone does).
 * ZR_FAULT_LOG    a file that gets one line per failed call,
 *                 "fail <pid> <call> <n> <errno> <path>" (the file or folder
 *                 the call was about, as /proc/self/fd tells, or "?"), and
 *                 when the process ends "count <pid> <calls of the set made>"
 *                 and, per call of the set, "calls <pid> <call> <made>"
 *                 (ZR_FAULT_AT=0 with every call: one run tells how many of
 *                 each a clean run makes, to choose n landing mid-run).
 *
 * Counting: the calls named in ZR_FAULT share ONE counter per process (so
 * "fsync,fdatasync,syncfs" with ZR_FAULT_AT=5 fails the fifth flush of any
 * kind). Only calls that could meet a failing disk count:
 *   - write, pwrite, writev: only on a regular file (never a pipe, a
 *     terminal or /dev/null, so the program's messages still come out);
 *   - opens: only those that may create or write (O_CREAT, O_WRONLY, O_RDWR,
 *     O_TMPFILE); O_PATH and read-only opens pass untouched.
 * Calls glibc makes inside itself (stdio's writes, rename's system call)
 * do not pass through here; zreplace-cli calls each of these by its own
 * symbol (strace -f and nm -D agree on the list).
 * Every other call, and every call outside the set, goes to the real
 * function (dlsym(RTLD_NEXT)), untouched. The counter is atomic: the
 * program's worker threads and helper threads count as one.
 *
 * Under AddressSanitizer the sanitizer runtime must come first:
 *   LD_PRELOAD=$(cc -print-file-name=libasan.so):build/fault_inject.so
 * (or ASAN_OPTIONS=verify_asan_link_order=0 with this library alone). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum {
  C_FSYNC = 1 << 0,
  C_FDATASYNC = 1 << 1,
  C_SYNCFS = 1 << 2,
  C_RENAMEAT2 = 1 << 3,
  C_RENAMEAT = 1 << 4,
  C_RENAME = 1 << 5,
  C_LINKAT = 1 << 6,
  C_LINK = 1 << 7,
  C_UNLINKAT = 1 << 8,
  C_UNLINK = 1 << 9,
  C_WRITE = 1 << 10,
  C_PWRITE = 1 << 11,
  C_WRITEV = 1 << 12,
  C_OPENAT = 1 << 13,
};

static const struct {
  const char* name;
  unsigned bit;
} names[] = {
    {"fsync", C_FSYNC},       {"fdatasync", C_FDATASYNC}, {"syncfs", C_SYNCFS}, {"renameat2", C_RENAMEAT2},
    {"renameat", C_RENAMEAT}, {"rename", C_RENAME},       {"linkat", C_LINKAT}, {"link", C_LINK},
    {"unlinkat", C_UNLINKAT}, {"unlink", C_UNLINK},       {"write", C_WRITE},   {"pwrite", C_PWRITE},
    {"writev", C_WRITEV},     {"openat", C_OPENAT},
};

static unsigned chosen; /* the set: C_* bits */
static int fault_errno = EIO;
static long fault_at = 1; /* 0: count only */
static int fault_once;    /* else from the n-th call on */
static char log_path[4096];
static atomic_long calls;
static atomic_long made[sizeof names / sizeof names[0]];

static void Log(const char* line) {
  if (!log_path[0]) return;
  /* Raw calls: the log must neither recurse into the wrappers nor count. */
  int fd = (int)syscall(SYS_openat, AT_FDCWD, log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)syscall(SYS_write, fd, line, strlen(line));
  (void)syscall(SYS_close, fd);
}

static int ErrnoNamed(const char* text) {
  if (!text || !*text) return EIO;
  if (!strcmp(text, "EIO")) return EIO;
  if (!strcmp(text, "ENOSPC")) return ENOSPC;
  if (!strcmp(text, "EROFS")) return EROFS;
  if (!strcmp(text, "EDQUOT")) return EDQUOT;
  if (!strcmp(text, "EPERM")) return EPERM;
  int number = atoi(text);
  return number > 0 ? number : EIO;
}

__attribute__((constructor)) static void Setup(void) {
  const char* set = getenv("ZR_FAULT");
  if (set) {
    char copy[512];
    snprintf(copy, sizeof copy, "%s", set);
    for (char *save = NULL, *word = strtok_r(copy, ", ", &save); word; word = strtok_r(NULL, ", ", &save)) {
      int known = 0;
      for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (!strcmp(word, names[i].name)) chosen |= names[i].bit, known = 1;
      if (!known) {
        char line[600];
        snprintf(line, sizeof line, "fault_inject: unknown call '%s' in ZR_FAULT\n", word);
        (void)syscall(SYS_write, 2, line, strlen(line));
        _exit(125);
      }
    }
  }
  fault_errno = ErrnoNamed(getenv("ZR_FAULT_ERRNO"));
  const char* at = getenv("ZR_FAULT_AT");
  if (at && *at) fault_at = atol(at);
  const char* mode = getenv("ZR_FAULT_MODE");
  fault_once = mode && !strcmp(mode, "once");
  const char* path = getenv("ZR_FAULT_LOG");
  if (path) snprintf(log_path, sizeof log_path, "%s", path);
}

__attribute__((destructor)) static void Finish(void) {
  if (!chosen) return;
  char line[96];
  snprintf(line, sizeof line, "count %ld %ld\n", (long)getpid(), atomic_load(&calls));
  Log(line);
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (!(chosen & names[i].bit)) continue;
    snprintf(line, sizeof line, "calls %ld %s %ld\n", (long)getpid(), names[i].name, atomic_load(&made[i]));
    Log(line);
  }
}

/* What a call was about: a descriptor's path, or a name under a folder's
 * descriptor (AT_FDCWD and absolute names as they are). */
static void Describe(char* out, size_t size, int fd, const char* name) {
  char link[64], folder[4096];
  if (name && (name[0] == '/' || fd == AT_FDCWD)) {
    snprintf(out, size, "%s", name);
    return;
  }
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long got = syscall(SYS_readlinkat, AT_FDCWD, link, folder, sizeof folder - 1);
  if (got <= 0) {
    snprintf(out, size, "?");
    return;
  }
  folder[got] = 0;
  if (name)
    snprintf(out, size, "%s/%s", folder, name);
  else
    snprintf(out, size, "%s", folder);
}

/* Counts one call of the set; true when this one is to fail. */
static int Fails(unsigned bit, const char* call, int fd, const char* name) {
  if (!(chosen & bit)) return 0;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (names[i].bit == bit) atomic_fetch_add(&made[i], 1);
  long n = atomic_fetch_add(&calls, 1) + 1;
  if (fault_at <= 0 || n < fault_at || (fault_once && n != fault_at)) return 0;
  if (log_path[0]) {
    char target[4200], line[4400];
    Describe(target, sizeof target, fd, name);
    snprintf(line, sizeof line, "fail %ld %s %ld %d %s\n", (long)getpid(), call, n, fault_errno, target);
    Log(line);
  }
  return 1;
}

static int RegularFile(int fd) {
  struct stat st;
  return syscall(SYS_fstat, fd, &st) == 0 && S_ISREG(st.st_mode);
}

static int OpensForWriting(int flags) {
  if (flags & O_PATH) return 0;
  return (flags & (O_CREAT | O_WRONLY | O_RDWR)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

static int NeedsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

#define REAL(type, name, ...)       \
  static type (*real)(__VA_ARGS__); \
  if (!real) real = (type(*)(__VA_ARGS__))dlsym(RTLD_NEXT, name)

#define FAIL_IF(bit, call, fd, name) \
  if (Fails(bit, call, fd, name)) {  \
    errno = fault_errno;             \
    return -1;                       \
  }

int fsync(int fd) {
  REAL(int, "fsync", int);
  FAIL_IF(C_FSYNC, "fsync", fd, NULL);
  return real(fd);
}

int fdatasync(int fd) {
  REAL(int, "fdatasync", int);
  FAIL_IF(C_FDATASYNC, "fdatasync", fd, NULL);
  return real(fd);
}

int syncfs(int fd) {
  REAL(int, "syncfs", int);
  FAIL_IF(C_SYNCFS, "syncfs", fd, NULL);
  return real ? real(fd) : (int)syscall(SYS_syncfs, fd);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  REAL(int, "renameat2", int, const char*, int, const char*, unsigned);
  FAIL_IF(C_RENAMEAT2, "renameat2", from_dir, from);
  if (!real) return (int)syscall(SYS_renameat2, from_dir, from, to_dir, to, flags);
  return real(from_dir, from, to_dir, to, flags);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  REAL(int, "renameat", int, const char*, int, const char*);
  FAIL_IF(C_RENAMEAT, "renameat", from_dir, from);
  return real(from_dir, from, to_dir, to);
}

int rename(const char* from, const char* to) {
  REAL(int, "rename", const char*, const char*);
  FAIL_IF(C_RENAME, "rename", AT_FDCWD, from);
  return real(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  REAL(int, "linkat", int, const char*, int, const char*, int);
  FAIL_IF(C_LINKAT, "linkat", to_dir, to);
  return real(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
  REAL(int, "link", const char*, const char*);
  FAIL_IF(C_LINK, "link", AT_FDCWD, to);
  return real(from, to);
}

int unlinkat(int dir, const char* name, int flags) {
  REAL(int, "unlinkat", int, const char*, int);
  FAIL_IF(C_UNLINKAT, "unlinkat", dir, name);
  return real(dir, name, flags);
}

int unlink(const char* name) {
  REAL(int, "unlink", const char*);
  FAIL_IF(C_UNLINK, "unlink", AT_FDCWD, name);
  return real(name);
}

ssize_t write(int fd, const void* data, size_t size) {
  REAL(ssize_t, "write", int, const void*, size_t);
  if ((chosen & C_WRITE) && RegularFile(fd)) FAIL_IF(C_WRITE, "write", fd, NULL);
  return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  REAL(ssize_t, "pwrite", int, const void*, size_t, off_t);
  if ((chosen & C_PWRITE) && RegularFile(fd)) FAIL_IF(C_PWRITE, "pwrite", fd, NULL);
  return real(fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
  REAL(ssize_t, "pwrite64", int, const void*, size_t, off64_t);
  if ((chosen & C_PWRITE) && RegularFile(fd)) FAIL_IF(C_PWRITE, "pwrite64", fd, NULL);
  return real(fd, data, size, at);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  REAL(ssize_t, "writev", int, const struct iovec*, int);
  if ((chosen & C_WRITEV) && RegularFile(fd)) FAIL_IF(C_WRITEV, "writev", fd, NULL);
  return real(fd, parts, count);
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t at) {
  REAL(ssize_t, "pwritev", int, const struct iovec*, int, off_t);
  if ((chosen & C_WRITEV) && RegularFile(fd)) FAIL_IF(C_WRITEV, "pwritev", fd, NULL);
  return real(fd, parts, count, at);
}

/* The opens: one body, the real function named by the caller; open and
 * open64 take no folder. */
enum { kNoFolder = -0x7fffffff };
static int Open(const char* call, int dir, const char* path, int flags, mode_t mode) {
  if ((chosen & C_OPENAT) && OpensForWriting(flags))
    FAIL_IF(C_OPENAT, call, dir == kNoFolder ? AT_FDCWD : dir, path);
  if (dir == kNoFolder) {
    static int (*real_open)(const char*, int, ...);
    static int (*real_open64)(const char*, int, ...);
    int (**slot)(const char*, int, ...) = strcmp(call, "open64") ? &real_open : &real_open64;
    if (!*slot) *slot = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, call);
    return (*slot)(path, flags, mode);
  }
  static int (*real_openat)(int, const char*, int, ...);
  static int (*real_openat64)(int, const char*, int, ...);
  int (**slot)(int, const char*, int, ...) = strcmp(call, "openat64") ? &real_openat : &real_openat64;
  if (!*slot) *slot = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, call);
  return (*slot)(dir, path, flags, mode);
}

#define MODE_ARG(flags)          \
  mode_t mode = 0;               \
  if (NeedsMode(flags)) {        \
    va_list list;                \
    va_start(list, flags);       \
    mode = va_arg(list, mode_t); \
    va_end(list);                \
  }

int open(const char* path, int flags, ...) {
  MODE_ARG(flags);
  return Open("open", kNoFolder, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_ARG(flags);
  return Open("open64", kNoFolder, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  MODE_ARG(flags);
  return Open("openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  MODE_ARG(flags);
  return Open("openat64", dir, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  return Open("open", kNoFolder, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

/* Fortified builds call these when the flags are not known at compile time. */
int __open_2(const char* path, int flags) { return Open("open", kNoFolder, path, flags, 0); }
int __open64_2(const char* path, int flags) { return Open("open64", kNoFolder, path, flags, 0); }
int __openat_2(int dir, const char* path, int flags) { return Open("openat", dir, path, flags, 0); }
int __openat64_2(int dir, const char* path, int flags) { return Open("openat64", dir, path, flags, 0); }
