#pragma once
// utf8_chars.h -- splits UTF-8 text into its characters, each as its bytes, for tests
// that compute by characters what the server answers. The text is taken as valid UTF-8.

#include <string>
#include <vector>

inline std::vector<std::string> Utf8Chars(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}
