/*
 * Gives a test its own folder under the system's temporary directory and deletes it when the
 * object is destroyed. The path is kept as a UTF-8 string and becomes a filesystem path only where
 * a library call needs one. Reading and writing go through the whole-file helpers, which throw on
 * failure, while cleanup ignores errors because a destructor must not throw.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// The char8_t string makes the library read the bytes as UTF-8, not in the Windows code page.
fs::path U8(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string FromPath(const fs::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  // The clock tells runs apart; the counter tells apart folders made by one process within the
  // same tick.
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path base =
      fs::temp_directory_path() / ("zr-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(base);
  path_ = FromPath(base);
  while (path_.size() > 1 && (path_.back() == '/' || path_.back() == '\\')) path_.pop_back();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only files would stop the removal on Windows.
  for (auto it = fs::recursive_directory_iterator(U8(path_), ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(U8(path_), ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + plat::kSeparator + std::string(name);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const { WriteBytes(*this / name, bytes); }
std::string TempDir::Read(std::string_view name) const { return ReadBytes(*this / name); }
bool TempDir::Exists(std::string_view name) const {
  std::error_code ignored;
  // The link itself is examined, so a link whose target is gone still counts as existing.
  return fs::exists(fs::symlink_status(U8(*this / name), ignored));
}
void TempDir::MakeFolder(std::string_view name) const { fs::create_directories(U8(*this / name)); }

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(U8(path_)))
    names.push_back(FromPath(entry.path().filename()));
  // Directory iteration has no defined order, and callers compare the result with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(U8(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(U8(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
