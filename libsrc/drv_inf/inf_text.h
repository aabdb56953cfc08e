#pragma once
// inf_text.h -- small text helpers the agent's SQL rewriting shares: ASCII case
// folding and white space that never consult the locale, searches that ignore
// case, comments told from the statement, and malloc'd copies of views.

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace inf_text {

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isIdent(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline bool startsWithCi(std::string_view s, std::string_view w) {
  if (s.size() < w.size()) return false;
  for (size_t i = 0; i < w.size(); ++i)
    if (lower(s[i]) != lower(w[i])) return false;
  return true;
}

inline size_t findCi(std::string_view s, std::string_view w, size_t from = 0) {
  for (size_t i = from; i + w.size() <= s.size(); ++i)
    if (startsWithCi(s.substr(i), w)) return i;
  return std::string_view::npos;
}

inline std::string_view skipSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  return s.substr(i);
}
inline std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}
inline std::string_view trim(std::string_view s) { return trimRight(skipSpace(s)); }

// A comment that starts at s[i]: "--" runs to the end of its line, "/*" to the next "*/"
// and, with braces, '{' to the next '}' (in a text whose ODBC escapes were translated
// every brace left opens one). Sets *end just past it (past the text for one left open,
// and *open then) and answers true; false when no comment starts at s[i].
inline bool commentAt(std::string_view s, size_t i, bool braces, size_t* end, bool* open) {
  *open = false;
  size_t e;
  if (s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-') {
    e = s.find('\n', i);
    *end = e == std::string_view::npos ? s.size() : e;
    return true;
  }
  if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
    e = s.find("*/", i + 2);
    *open = e == std::string_view::npos;
    *end = *open ? s.size() : e + 2;
    return true;
  }
  if (braces && s[i] == '{') {
    e = s.find('}', i);
    *open = e == std::string_view::npos;
    *end = *open ? s.size() : e + 1;
    return true;
  }
  return false;
}

// The text with its comments (escapes already translated) and the quoted strings and
// delimited identifiers they might hold apart: each comment becomes as many blanks, so
// that searches for words and markers find only the statement's own.
inline std::string blankComments(std::string_view s) {
  std::string out(s);
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and opens again
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    size_t end = 0;
    bool open = false;
    if (!commentAt(s, i, true, &end, &open)) continue;
    for (size_t k = i; k < end; ++k) out[k] = ' ';
    i = end - 1;
  }
  return out;
}

// A NUL inside text of n bytes (UTF-16 units when wide) with more of the value after
// it. NULs that only pad a value out to its length end it and are no such NUL.
inline bool innerNul(const char* p, size_t n, bool wide) {
  const size_t unit = wide ? 2 : 1;
  bool ended = false;
  for (size_t k = 0; k + unit <= n; k += unit) {
    if (p[k] == 0 && (!wide || p[k + 1] == 0))
      ended = true;
    else if (ended)
      return true;
  }
  return false;
}

// A malloc'd NUL-terminated copy, or null when memory is short.
inline char* dupView(std::string_view s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) {
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
  }
  return p;
}

}  // namespace inf_text
