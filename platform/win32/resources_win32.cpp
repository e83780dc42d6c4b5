#include <windows.h>

#include <exception>

#include "platform/resources.h"

namespace plat {

namespace {

// RT_RCDATA in its 8-bit form: the project builds with UNICODE defined.
const LPCSTR kRawData = MAKEINTRESOURCEA(10);

struct Enumeration {
  const std::function<bool(const char*)>* each;
  std::exception_ptr error;
};

// No exception may cross the system's callback frame: it is kept and thrown
// again once EnumResourceNamesA has returned.
BOOL CALLBACK OnName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
  auto* enumeration = reinterpret_cast<Enumeration*>(param);
  if (IS_INTRESOURCE(name)) return TRUE;
  try {
    return (*enumeration->each)(name) ? TRUE : FALSE;
  } catch (...) {
    enumeration->error = std::current_exception();
    return FALSE;
  }
}

}  // namespace

void EnumRawResourceNames(const std::function<bool(const char* name)>& each) {
  Enumeration enumeration{&each, nullptr};
  // Fails with ERROR_RESOURCE_TYPE_NOT_FOUND when there is no raw data at all,
  // which simply means no names.
  EnumResourceNamesA(GetModuleHandleA(nullptr), kRawData, OnName, reinterpret_cast<LONG_PTR>(&enumeration));
  if (enumeration.error) std::rethrow_exception(enumeration.error);
}

std::optional<std::string_view> FindRawResource(const std::string& name) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(module, name.c_str(), kRawData);
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return std::nullopt;
  const void* data = LockResource(loaded);
  DWORD size = SizeofResource(module, found);
  if (data == nullptr && size != 0) return std::nullopt;
  return std::string_view(static_cast<const char*>(data), size);
}

}  // namespace plat
