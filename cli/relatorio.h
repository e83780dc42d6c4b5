// An error's message as the window's error report shows it.
#pragma once

#include <string>
#include <string_view>

// Every maximal ill-formed UTF-8 subsequence becomes one U+FFFD, and a full
// stop is appended unless the message is empty or already ends with one.
std::string MensagemDoRelatorio(std::string_view mensagem);
