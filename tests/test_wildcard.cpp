/*
 * Runs a table of pattern and name pairs through plat::WildcardMatch, in which a star may take
 * nothing, letter case counts and a semicolon is an ordinary character.
 */
#include <gtest/gtest.h>

#include "platform/wildcard.h"

TEST(Wildcard, StarsAndQuestionMarks) {
  // The pair *.* and semponto expects a match although the name has no dot.
  struct Caso {
    const char* padrao;
    const char* nome;
    bool casa;
  } casos[] = {
      {"*.*", "semponto", true},
      {"*.*", ".oculto", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "A.TXT", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "aéc", true},
      {"*", "", true},
      {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybz", false},
      {"*.txt;*.ini", "a.txt", false},
      {"*.txt;*.ini", "x.txt;y.ini", true},
      {"", "a", false},
      {"a**b", "ab", true},
  };
  for (const Caso& caso : casos)
    EXPECT_EQ(plat::WildcardMatch(caso.padrao, caso.nome), caso.casa) << caso.padrao << " ~ " << caso.nome;
}
