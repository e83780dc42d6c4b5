/*
 * Holds the parts of the file layer that are the same on each platform: ownership of a handle,
 * whole-file reads and writes, and the names of temporary files. Reads and writes go through the
 * table of calls in seam, and the two loops rely only on the counts it returns. The maker and the
 * test of temporary names share one prefix and one length, so they must change together.
 */
#include <cstdint>
#include <random>

#include "platform/files.h"
#include "platform/replace_session.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"

namespace plat {

namespace seam {
Calls calls = System();
}  // namespace seam

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }

File& File::operator=(File&& other) noexcept {
  // Without this check, assigning a file to itself would close the handle it should keep.
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

File::~File() { Close(); }

std::ptrdiff_t File::Read(void* buffer, std::size_t size) { return seam::calls.read(handle_, buffer, size); }

std::ptrdiff_t File::Write(const void* data, std::size_t size) {
  return seam::calls.write(handle_, data, size);
}

bool ReadAll(File& file, std::string& out) {
  constexpr std::size_t kBlock = 1 << 16;
  for (;;) {
    // Appends to what `out` already holds. A short read is not the end: a file of 100 bytes takes
    // two passes, one giving 100 and one giving 0.
    std::size_t used = out.size();
    out.resize(used + kBlock);
    std::ptrdiff_t got = file.Read(out.data() + used, kBlock);
    if (got < 0) {
      out.resize(used);
      return false;
    }
    out.resize(used + static_cast<std::size_t>(got));
    if (got == 0) return true;
  }
}

bool WriteAll(File& file, const void* data, std::size_t size) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    std::ptrdiff_t put = file.Write(bytes, size);
    // Zero is a failure too, since repeating a write that stores nothing might never end.
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

namespace {
// Today's form: ".zr-" and nine letters or digits: thirteen characters, one
// long-name entry on FAT.
constexpr char kTempPrefix[] = ".zr-";
constexpr std::size_t kTempPrefixLength = sizeof(kTempPrefix) - 1;
constexpr std::size_t kTempRandomLength = 9;
// Older builds named temporary files `<file>.zr-tmp-` and six letters or
// digits (`<file>.zr-tmp-backup` for a backup being staged); what they left
// must stay out of every walk.
constexpr char kOldMarker[] = ".zr-tmp-";
constexpr std::size_t kOldMarkerLength = sizeof(kOldMarker) - 1;
constexpr std::size_t kOldSuffixLength = 6;

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool AllAlnum(const std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i)
    if (!IsAlnum(text[i])) return false;
  return true;
}
}  // namespace

bool IsTemporaryName(const std::string& name) {
  if (name.size() == kTempPrefixLength + kTempRandomLength &&
      name.compare(0, kTempPrefixLength, kTempPrefix) == 0)
    return AllAlnum(name, kTempPrefixLength);
  // The shortest old name is 1 + 8 + 6 = 15 characters: in `a.zr-tmp-abc123` the marker starts at
  // 15 - 6 - 8 = 1.
  if (name.size() < kOldMarkerLength + kOldSuffixLength + 1) return false;
  std::size_t marker = name.size() - kOldSuffixLength - kOldMarkerLength;
  if (name.compare(marker, kOldMarkerLength, kOldMarker) != 0) return false;
  return AllAlnum(name, name.size() - kOldSuffixLength);
}

std::string RandomTemporaryName() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One per thread: folders of a tree are worked on in parallel.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = kTempPrefix;
  for (std::size_t i = 0; i < kTempRandomLength; ++i) name += kAlphabet[random() % (sizeof(kAlphabet) - 1)];
  return name;
}

std::string FolderPartOf(const std::string& path) {
  // The separator is kept, so a name can be appended directly: `a/b.txt` gives `a/`, and `b.txt`
  // gives an empty string.
  std::size_t cut = path.find_last_of(kSeparator == '/' ? "/" : "\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace plat
