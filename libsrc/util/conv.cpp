// conv.cpp -- UTF-16, UTF-8 and ANSI (UTF-8 here) conversions.
// One decoder per encoding serves both the measuring and the converting
// functions, so a text always converts into exactly the room measured for it.
// Owns nothing; allocating forms hand their malloc'ed result to the caller.
// Threading: no state.
#include "util/conv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/utf8_decode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using conv_detail::decode_utf8;
using conv_detail::utf8_size;
using conv_detail::Utf8Char;

// Stands in for an unbounded length when the text is NUL-terminated, and for unbounded room when a
// call only measures, so neither of them ever ends a conversion loop.
constexpr int64_t kUnlimited = INT64_MAX;

// One decoded UTF-16 character: its code point and the units it took, 2 for a surrogate pair and 1
// otherwise.
struct Utf16Char {
  char32_t cp;
  int units;
};

// A high surrogate followed by a low one is one character; any other unit,
// a lone surrogate included, is a character of its own.
template <class W>
Utf16Char decode_utf16(const W* p, int64_t avail) {
  uint32_t u = p[0];
  // The pair is checked only when a second unit lies within avail, so a high surrogate at the end
  // of an explicit length stands alone instead of reading past it.
  if (u >= 0xD800 && u <= 0xDBFF && avail >= 2) {
    uint32_t v = p[1];
    // Example: D801 DC37 gives 0x10000 + (1 << 10) + 0x37 = 0x10437.
    if (v >= 0xDC00 && v <= 0xDFFF) return {0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00), 2};
  }
  return {u, 1};
}

// Units that put_utf16 writes for cp; to_utf16 checks this against the room left before it writes
// anything.
int utf16_size(char32_t cp) { return cp < 0x10000 ? 1 : 2; }

template <class W>
void put_utf16(char32_t cp, W* out) {
  if (cp < 0x10000) {
    out[0] = static_cast<W>(cp);
  } else {
    // Reverses decode_utf16: 0x10437 becomes 0x437, then D800 + 1 = D801 and DC00 + 0x37 = DC37.
    cp -= 0x10000;
    out[0] = static_cast<W>(0xD800 + (cp >> 10));
    out[1] = static_cast<W>(0xDC00 + (cp & 0x3FF));
  }
}

// ASCII runs, the bulk of most text, are found and moved sixteen characters at a
// time, so that a long value costs a few instructions a character rather than a
// decoding of each.

// The end of the run of ASCII characters that begins at i and ends before end at
// the latest.
template <class W>
int64_t ascii_run(const W* text, int64_t i, int64_t end) {
  static_assert(sizeof(W) == 1 || sizeof(W) == 2);
#if defined(__SSE2__)
  constexpr int64_t kBlock = 16;
  // A unit is ASCII when none of its bits above the low seven are set. The mask covers bit 7 of
  // each byte, or bits 7 to 15 of each 16-bit unit.
  const __m128i high = sizeof(W) == 1 ? _mm_set1_epi8(static_cast<char>(0x80))
                                      : _mm_set1_epi16(static_cast<short>(0xFF80));
  while (end - i >= kBlock) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    // Sixteen 16-bit units span two loads. OR-ing them lets one test cover both, since a high bit
    // in either survives the OR.
    if constexpr (sizeof(W) == 2)
      v = _mm_or_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 8)));
    // Each masked byte is compared with zero. A mask of 0xFFFF means all sixteen units were ASCII;
    // anything else ends the block scan, and the unit-by-unit loop below finds the exact stop.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF)
      break;
    i += kBlock;
  }
#endif
  while (i < end && static_cast<uint32_t>(text[i]) < 0x80) ++i;
  return i;
}

// n ASCII units as bytes.
template <class W>
void narrow_ascii(const W* text, char* out, int64_t n) {
  int64_t i = 0;
#if defined(__SSE2__)
  // Callers pass only units that ascii_run accepted, so each value is below 0x80.
  for (; n - i >= 16; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 8));
    // Packing with unsigned saturation keeps each 16-bit unit's low byte as it is, because every
    // value is below 0x80. Eight units from a and eight from b give sixteen bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<char>(text[i]);
}

// n ASCII bytes as units.
template <class W>
void widen_ascii(const unsigned char* text, W* out, int64_t n) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    // Interleaving each byte with a zero byte gives 16-bit units on little-endian x86. The low
    // eight bytes fill out[i..i+7] and the high eight fill out[i+8..i+15].
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<W>(text[i]);
}

// UTF-16 to UTF-8. length: units or CONV_NTS (stop at the NUL unit). size:
// bytes of room; out null only measures. Stops before a character that does
// not fit whole. Answers the bytes produced.
template <class W>
int64_t to_utf8(const W* text, int64_t length, char* out, int64_t size, int64_t* consumed) {
  bool nts = length == CONV_NTS;
  // With CONV_NTS the loop is bounded by the NUL unit instead, which is checked before each
  // character.
  int64_t avail = nts ? kUnlimited : length;
  int64_t i = 0;
  int64_t n = 0;
  while (i < avail && !(nts && text[i] == 0)) {
    // The fast path needs an explicit length, because a block scan over a NUL-terminated text
    // could read past its NUL.
    if (!nts && text[i] < 0x80) {
      // The run is capped by the room left as well as by the text, since each ASCII unit becomes
      // one byte. Example: with 10 units left and 4 bytes of room, the run stops after 4.
      const int64_t j = ascii_run(text, i, i + std::min(avail - i, size - n));
      // No ASCII unit fits because the room is used up, so the conversion stops here.
      if (j == i) break;
      if (out != nullptr) narrow_ascii(text + i, out + n, j - i);
      n += j - i;
      i = j;
      continue;
    }
    // Non-ASCII or NUL-terminated input is taken one character at a time. A lone surrogate reaches
    // utf8_size and put_utf8 as its own code point.
    Utf16Char c = decode_utf16(text + i, avail - i);
    int need = utf8_size(c.cp);
    // Only whole characters are written. A 3-byte character facing 2 bytes of room ends the loop,
    // and consumed then points at that character.
    if (need > size - n) break;
    if (out != nullptr) conv_detail::put_utf8(c.cp, reinterpret_cast<unsigned char*>(out + n));
    n += need;
    i += c.units;
  }
  // consumed counts the source units taken, so a caller can resume with the rest after a cut.
  if (consumed != nullptr) *consumed = i;
  return n;
}

// UTF-8 to UTF-16. length: bytes or CONV_NTS. maxUnits: room; out null only
// measures. A character cut by an explicit length is left for the caller's
// next piece; an invalid sequence becomes U+FFFD. Answers the units produced.
template <class W>
int64_t to_utf16(const char* text, int64_t length, W* out, int64_t maxUnits, int64_t* consumed) {
  bool nts = length == CONV_NTS;
  int64_t avail = nts ? kUnlimited : length;
  auto* p = reinterpret_cast<const unsigned char*>(text);
  int64_t i = 0;
  int64_t n = 0;
  while (i < avail && !(nts && p[i] == 0)) {
    if (!nts && p[i] < 0x80) {
      // Same cap as in to_utf8: one ASCII byte becomes one unit.
      const int64_t j = ascii_run(p, i, i + std::min(avail - i, maxUnits - n));
      if (j == i) break;
      if (out != nullptr) widen_ascii(p + i, out + n, j - i);
      n += j - i;
      i = j;
      continue;
    }
    Utf8Char c = decode_utf8(p + i, avail - i);
    // A sequence cut by the explicit length ends the loop unconsumed, so consumed leaves its bytes
    // for the caller's next piece.
    if (c.incomplete) break;
    int need = utf16_size(c.cp);
    // A character beyond the BMP needs two units. With one unit of room left it is left out rather
    // than split.
    if (need > maxUnits - n) break;
    if (out != nullptr) put_utf16(c.cp, out + n);
    n += need;
    i += c.bytes;
  }
  if (consumed != nullptr) *consumed = i;
  return n;
}

// The values passed here are never negative; an oversized one clamps, so 40000 becomes 32767.
int16_t saturate16(int64_t v) { return v > INT16_MAX ? INT16_MAX : static_cast<int16_t>(v); }

uint16_t saturateU16(int64_t v) { return v > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(v); }

template <class W>
int64_t units_of(const W* text) {
  int64_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Measures first with a null out and unlimited room, then converts into exactly n bytes. The
// shared decoder makes the second pass produce the same n bytes, so the NUL at out[n] falls within
// the n + 1 allocated.
template <class W>
char* utf8_dup(const W* text, int64_t length) {
  if (text == nullptr) return nullptr;
  if (length < 0 && length != CONV_NTS) return nullptr;
  int64_t n = to_utf8(text, length, static_cast<char*>(nullptr), kUnlimited, nullptr);
  char* out = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (out == nullptr) return nullptr;
  to_utf8(text, length, out, n, nullptr);
  out[n] = 0;
  return out;
}

// Measures in units, then allocates at least allocUnits + 1. calloc zeroes the buffer, so every
// unit past n is NUL as well as out[n].
template <class W>
W* utf16_dup(const char* text, int64_t length, int64_t allocUnits) {
  if (text == nullptr) return nullptr;
  if (length < 0 && length != CONV_NTS) return nullptr;
  int64_t n = to_utf16(text, length, static_cast<W*>(nullptr), kUnlimited, nullptr);
  if (allocUnits < n) allocUnits = n;
  auto* out = static_cast<W*>(calloc(static_cast<size_t>(allocUnits) + 1, sizeof(W)));
  if (out == nullptr) return nullptr;
  to_utf16(text, length, out, n, nullptr);
  out[n] = 0;
  return out;
}

// Answers 0 only when the whole text fit. full is the unlimited measure and n is what fit in size
// - 1 bytes, the last byte being kept for the NUL. Example: "aé" measures 3 bytes; with size 3
// only 'a' fits, so out is "a" and the answer is -1.
template <class W>
int utf8_buf(const W* text, char* out, int64_t size, int16_t* outLen) {
  if (outLen != nullptr) *outLen = 0;
  if (text == nullptr || out == nullptr || size <= 0) return -1;
  int64_t full = to_utf8(text, CONV_NTS, static_cast<char*>(nullptr), kUnlimited, nullptr);
  int64_t n = to_utf8(text, CONV_NTS, out, size - 1, nullptr);
  out[n] = 0;
  if (outLen != nullptr) *outLen = saturate16(n);
  return n == full ? 0 : -1;
}

// Writes at most size - 1 units and a NUL. A cut is not reported: the buffer is returned either
// way.
template <class W>
W* utf16_copy(W* out, const char* text, int64_t size) {
  if (out == nullptr || text == nullptr || size <= 0) return out;
  int64_t n = to_utf16(text, CONV_NTS, out, size - 1, nullptr);
  out[n] = 0;
  return out;
}

// Copies whole characters of a UTF-16 text into room units.
template <class W>
int64_t copy_units(const W* text, W* out, int64_t room) {
  int64_t i = 0;
  while (text[i] != 0) {
    Utf16Char c = decode_utf16(text + i, kUnlimited);
    // A surrogate pair that would end past room stops the copy, so the prefix never ends in half a
    // pair. Example: with room 3, "ab" followed by a pair copies 2 units.
    if (c.units > room - i) break;
    for (int k = 0; k < c.units; ++k) out[i + k] = text[i + k];
    i += c.units;
  }
  return i;
}

}  // namespace

// Measuring.

int64_t wcs_utf8_len(const char16_t* text, int64_t length) noexcept {
  if (text == nullptr || (length < 0 && length != CONV_NTS)) return 0;
  return to_utf8(text, length, static_cast<char*>(nullptr), kUnlimited, nullptr);
}

// Steps back from limit over continuation bytes (10xxxxxx) until text[n] begins a character, so
// the first n bytes end on a boundary. text[limit] is readable because limit < len once the early
// return is passed.
size_t utf8_whole_prefix(const char* text, size_t len, size_t limit) noexcept {
  if (len <= limit) return len;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

int64_t utf8_char_count(const char* text, int64_t length) noexcept {
  // A text whose first byte is NUL counts 0 before any decoding, whatever the length given.
  if (text == nullptr || text[0] == 0 || (length < 0 && length != CONV_NTS)) return 0;
  return to_utf16(text, length, static_cast<char16_t*>(nullptr), kUnlimited, nullptr);
}

int64_t wcs_len(const char16_t* text) noexcept { return text == nullptr ? 0 : units_of(text); }

// UTF-16 to UTF-8.

int64_t wcs_to_utf8(const char16_t* text, char* out, int64_t size) noexcept {
  // Writes up to size bytes with no NUL and answers the bytes written.
  if (text == nullptr || out == nullptr || size <= 0) return 0;
  return to_utf8(text, CONV_NTS, out, size, nullptr);
}

int64_t wcsn_to_utf8(const char16_t* text, char* out, int64_t length, int64_t size,
                     int64_t* consumed) noexcept {
  if (text == nullptr) return 0;
  // Invalid arguments report nothing consumed, so a caller resuming from consumed does not move
  // forward.
  if ((length < 0 && length != CONV_NTS) || out == nullptr || size <= 0) {
    if (consumed != nullptr) *consumed = 0;
    return 0;
  }
  return to_utf8(text, length, out, size, consumed);
}

char* wcs_to_utf8_dup(const char16_t* text) noexcept { return utf8_dup(text, CONV_NTS); }

char* wcsn_to_utf8_dup(const char16_t* text, int64_t length) noexcept {
  return utf8_dup(text, length);
}

int wcs_to_utf8_buf(const char16_t* text, char* out, int64_t size, int16_t* outLen) noexcept {
  return utf8_buf(text, out, size, outLen);
}

// UTF-8 to UTF-16.

int64_t utf8_to_wcs(const char* text, char16_t* out, int64_t maxUnits) noexcept {
  // Converts up to maxUnits units, writes no NUL and answers the units written.
  if (text == nullptr || out == nullptr || maxUnits <= 0) return 0;
  return to_utf16(text, CONV_NTS, out, maxUnits, nullptr);
}

int64_t utf8n_to_wcs(const char* text, char16_t* out, int64_t length, int64_t maxUnits,
                     int64_t* consumed) noexcept {
  if (text == nullptr || out == nullptr || maxUnits <= 0 || (length < 0 && length != CONV_NTS)) {
    if (consumed != nullptr) *consumed = 0;
    return 0;
  }
  return to_utf16(text, length, out, maxUnits, consumed);
}

char16_t* utf8_to_wcs_dup(const char* text) noexcept {
  return utf16_dup<char16_t>(text, CONV_NTS, 0);
}

char16_t* utf8n_to_wcs_dup(const char* text, int64_t length) noexcept {
  return utf16_dup<char16_t>(text, length, 0);
}

int utf8_to_wcs_buf(const char* text, char16_t* out, int64_t size, int16_t* outLen) noexcept {
  if (outLen != nullptr) *outLen = 0;
  if (text == nullptr || out == nullptr || size <= 0) return -1;
  int64_t full = to_utf16(text, CONV_NTS, static_cast<char16_t*>(nullptr), kUnlimited, nullptr);
  int64_t n = to_utf16(text, CONV_NTS, out, size - 1, nullptr);
  out[n] = 0;
  if (outLen != nullptr) *outLen = saturate16(n);
  return n == full ? 0 : -1;
}

int utf8_to_wcs_buf_len(const char* text, char16_t* out, int64_t size, int16_t* fullLen) noexcept {
  if (text == nullptr) return -1;
  int64_t full = to_utf16(text, CONV_NTS, static_cast<char16_t*>(nullptr), kUnlimited, nullptr);
  if (fullLen != nullptr) *fullLen = saturate16(full);
  if (out == nullptr) return 0;
  if (size <= 0) return -1;
  int64_t n = to_utf16(text, CONV_NTS, out, size - 1, nullptr);
  out[n] = 0;
  return n == full ? 0 : -1;
}

char16_t* utf8_to_wcs_copy(char16_t* out, const char* text, int64_t size) noexcept {
  return utf16_copy(out, text, size);
}

char16_t* utf8_to_wcs_copy_all(char16_t* out, const char* text) noexcept {
  return utf16_copy(out, text, kUnlimited);
}

// UTF-16 to UTF-16.

int wcs_copy_buf(const char16_t* text, char16_t* out, int64_t size, uint16_t* outLen) noexcept {
  // The full count in units is what tells a cut from a whole copy; copy_units is given size - 1 so
  // the NUL always has room.
  if (outLen != nullptr) *outLen = 0;
  if (text == nullptr || out == nullptr || size <= 0) return -1;
  int64_t full = units_of(text);
  int64_t n = copy_units(text, out, size - 1);
  out[n] = 0;
  if (outLen != nullptr) *outLen = saturateU16(n);
  return n == full ? 0 : -1;
}

int wcs_copy_buf_len(const char16_t* text, char16_t* out, int64_t size,
                     uint16_t* fullLen) noexcept {
  if (text == nullptr) return -1;
  int64_t full = units_of(text);
  if (fullLen != nullptr) *fullLen = saturateU16(full);
  if (out == nullptr) return 0;
  if (size <= 0) return -1;
  int64_t n = copy_units(text, out, size - 1);
  out[n] = 0;
  return n == full ? 0 : -1;
}

// ANSI code page: UTF-8 on this platform, so the ANSI forms share the UTF-8
// decoder and encoder; every size follows the real length of the text.

char16_t* ansi_to_wcs_dup(const char* text, int64_t length) noexcept {
  if (text == nullptr) return nullptr;
  // Resolving CONV_NTS to a byte count here lets the same number serve as the length to convert
  // and as the allocation floor.
  int64_t bytes = length == CONV_NTS ? static_cast<int64_t>(strlen(text)) : length;
  if (bytes < 0) return nullptr;
  // A byte never decodes to more than one unit, so length + 1 units always hold it.
  return utf16_dup<char16_t>(text, bytes, bytes);
}

int ansi_to_wcs_buf(const char* text, char16_t* out, int64_t sizeBytes,
                    int16_t* outLenBytes) noexcept {
  if (text == nullptr) return -1;
  int64_t full = to_utf16(text, CONV_NTS, static_cast<char16_t*>(nullptr), kUnlimited, nullptr);
  // The length reported is the whole text's, in bytes, even when the buffer cuts the text or is
  // absent.
  if (outLenBytes != nullptr) *outLenBytes = saturate16(2 * full);
  if (out == nullptr) return 0;
  // Example: 7 bytes give 3 units, room for two characters and a NUL; an odd last byte goes
  // unused.
  int64_t room = sizeBytes / 2;
  if (room < 1) return -1;
  int64_t n = to_utf16(text, CONV_NTS, out, room - 1, nullptr);
  out[n] = 0;
  return n == full ? 0 : -1;
}

char16_t* ansi_to_wcs_copy_all(char16_t* out, const char* text) noexcept {
  return utf16_copy(out, text, kUnlimited);
}

char16_t* ansi_to_wcs_copy(char16_t* out, const char* text, int64_t size) noexcept {
  if (out == nullptr || text == nullptr || size <= 0) return out;
  int64_t full = to_utf16(text, CONV_NTS, static_cast<char16_t*>(nullptr), kUnlimited, nullptr);
  // Unlike the buffer forms, all size units may take characters, so no unit is kept for a NUL.
  int64_t n = to_utf16(text, CONV_NTS, out, size, nullptr);
  // The NUL is written only when the whole text converted and a unit is left over. Five ASCII
  // bytes into size 5 fill it with no NUL.
  if (n == full && n < size) out[n] = 0;
  return out;
}

char* wcs_to_ansi_strdup(const char16_t* text) noexcept { return utf8_dup(text, CONV_NTS); }

char* wcs_to_ansi_dup(const char16_t* text, int64_t length) noexcept {
  return utf8_dup(text, length);
}

char* wcs_to_ansi_copy(char* out, const char16_t* text, int64_t size) noexcept {
  if (out == nullptr || text == nullptr || size <= 0) return out;
  int64_t full = to_utf8(text, CONV_NTS, static_cast<char*>(nullptr), kUnlimited, nullptr);
  int64_t n = to_utf8(text, CONV_NTS, out, size, nullptr);
  // Same rule in bytes: a text measuring exactly size bytes is written whole, without a NUL.
  if (n == full && n < size) out[n] = 0;
  return out;
}

char* ansi_to_utf8_copy(char* out, const char* text, int64_t size) noexcept {
  if (out == nullptr || text == nullptr) return out;
  // The ANSI text goes through UTF-16 and back, so invalid bytes come out as the UTF-8 of U+FFFD.
  // A failed allocation leaves out untouched.
  char16_t* wide = ansi_to_wcs_dup(text, CONV_NTS);
  if (wide == nullptr) return out;
  if (size > 0) {
    // size - 1 keeps a byte for the NUL. With size 0 or less nothing is written, though the UTF-16
    // copy is still made and freed.
    int64_t n = to_utf8(wide, CONV_NTS, out, size - 1, nullptr);
    out[n] = 0;
  }
  free(wide);
  return out;
}

// Twins for unsigned short.

int64_t wcs_utf8_len_us(const unsigned short* text, int64_t length) noexcept {
  // The unsigned short twins go through the same templates as the char16_t forms, so their results
  // match unit for unit.
  if (text == nullptr || (length < 0 && length != CONV_NTS)) return 0;
  return to_utf8(text, length, static_cast<char*>(nullptr), kUnlimited, nullptr);
}

int64_t wcs_to_utf8_us(const unsigned short* text, char* out, int64_t size) noexcept {
  if (text == nullptr || out == nullptr || size <= 0) return 0;
  return to_utf8(text, CONV_NTS, out, size, nullptr);
}

int wcs_to_utf8_buf_us(const unsigned short* text, char* out, int64_t size,
                       int16_t* outLen) noexcept {
  return utf8_buf(text, out, size, outLen);
}

char* wcs_to_utf8_dup_us(const unsigned short* text) noexcept { return utf8_dup(text, CONV_NTS); }

int64_t utf8_to_wcs_us(const char* text, unsigned short* out, int64_t maxUnits) noexcept {
  if (text == nullptr || out == nullptr || maxUnits <= 0) return 0;
  return to_utf16(text, CONV_NTS, out, maxUnits, nullptr);
}

unsigned short* utf8_to_wcs_dup_us(const char* text) noexcept {
  return utf16_dup<unsigned short>(text, CONV_NTS, 0);
}
