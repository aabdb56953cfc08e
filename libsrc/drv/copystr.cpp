// copystr.cpp -- copying driver text into a caller's buffer with the cut rule
// of the ODBC string outputs.

#include "drv/copystr.h"

#include <cstring>

#include "util/conv.h"

// A null src counts as empty text. With size 4 and src "abcdef", dst gets "abc", *outLen is 3 and
// the result is -1.
int CopyStrOut(const char* src, char* dst, uint16_t size, uint16_t* outLen) {
  if (src == nullptr) src = "";
  size_t len = std::strlen(src);
  // Without a buffer, *outLen is 0, since no bytes were copied, yet -1 still tells the caller that
  // text existed.
  if (dst == nullptr || size == 0) {
    if (outLen != nullptr) *outLen = 0;
    return len == 0 ? 0 : -1;
  }
  const size_t n = utf8_whole_prefix(src, len, size - 1u);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  if (outLen != nullptr) *outLen = static_cast<uint16_t>(n);
  return n < len ? -1 : 0;
}

// *fullLen is set before any copy, so it holds the whole length even when the text is cut.
int CopyStrOutLen(const char* src, char* dst, int64_t size, int64_t* fullLen) {
  if (src == nullptr) src = "";
  size_t len = std::strlen(src);
  if (fullLen != nullptr) *fullLen = static_cast<int64_t>(len);
  // A size of zero or below counts as no buffer, so size - 1 below is never negative.
  if (dst == nullptr || size <= 0) return len == 0 ? 0 : -1;
  const size_t n = utf8_whole_prefix(src, len, static_cast<size_t>(size - 1));
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  return n < len ? -1 : 0;
}
