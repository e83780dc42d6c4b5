/*
 * Makes a file read-only by setting its mode to 0444 for everybody.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/falhas.h"

void SomenteLeitura(const std::string& caminho) { ASSERT_EQ(chmod(caminho.c_str(), 0444), 0); }
