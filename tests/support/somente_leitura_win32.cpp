/*
 * Marks a file read-only, replacing whatever other attributes it had on Windows.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/win32/utf16.h"
#include "support/falhas.h"

void SomenteLeitura(const std::string& caminho) {
  ASSERT_TRUE(SetFileAttributesW(plat::WidenPath(caminho).c_str(), FILE_ATTRIBUTE_READONLY));
}
