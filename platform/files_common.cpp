#include <cstdint>
#include <random>

#include "platform/files.h"
#include "platform/replace_session.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"

namespace plat {

namespace seam {
ReadFn read = &SystemRead;
WriteFn write = &SystemWrite;
FlushFn flush = &SystemFlush;
ReplaceFn replace = &SystemReplace;
}  // namespace seam

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

File::~File() { Close(); }

std::ptrdiff_t File::Read(void* buffer, std::size_t size) { return seam::read(handle_, buffer, size); }

std::ptrdiff_t File::Write(const void* data, std::size_t size) { return seam::write(handle_, data, size); }

bool ReadAll(File& file, std::string& out) {
  constexpr std::size_t kBlock = 1 << 16;
  for (;;) {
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
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

namespace {
constexpr char kTempMarker[] = ".zr-tmp-";
constexpr std::size_t kTempMarkerLength = sizeof(kTempMarker) - 1;
constexpr std::size_t kTempSuffixLength = 6;

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

bool IsTemporaryName(const std::string& name) {
  if (name.size() < kTempMarkerLength + kTempSuffixLength + 1) return false;
  std::size_t marker = name.size() - kTempSuffixLength - kTempMarkerLength;
  if (name.compare(marker, kTempMarkerLength, kTempMarker) != 0) return false;
  for (std::size_t i = name.size() - kTempSuffixLength; i < name.size(); ++i)
    if (!IsAlnum(name[i])) return false;
  return true;
}

std::string RandomTemporaryName(const std::string& target) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random{std::random_device{}()};
  std::string name = target + kTempMarker;
  for (std::size_t i = 0; i < kTempSuffixLength; ++i) name += kAlphabet[random() % (sizeof(kAlphabet) - 1)];
  return name;
}

std::string BackupStagingName(const std::string& target) { return target + kTempMarker + "backup"; }

std::size_t ReplaceSession::FlushBatch(const std::vector<std::string>& temps, CommitResult& result) {
  if (temps.empty()) return 0;
  std::size_t failed = 0;
  result.error = seam::flush(temps, failed);
  if (!result.error) return temps.size();
  result.flushing = true;
  return failed;
}

}  // namespace plat
