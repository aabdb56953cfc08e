// dsc.cpp -- the dataset cache and the codec of its temporary files.
// A cache owns its data and index files; the Dataset it fills or reloads is the
// caller's.
// Every length read back is checked against the width of its column before
// anything is stored, and every offset is 64-bit, so a damaged or very large
// file is refused rather than written past a slot or wrapped at 4 GiB.
// Threading: a cache is used by one cursor under its connection's call
// serialisation; file names differ by tick count, thread and counter, and the
// exclusive create retries on a clash.

#include "scrs/dsc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "drv/dataset.h"
#include "drv/errtab.h"
#include "drv/layercalls.h"
#include "platform/windows/sysinfo.h"
#include "platform/windows/thread.h"
#include "util/log.h"

namespace kes_dsc {

thread_local uint64_t tBytesCopied = 0;

// A growable byte buffer that reports failure instead of throwing.
struct Buf {
  char* p = nullptr;
  size_t n = 0;
  size_t cap = 0;
  Buf() = default;
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  ~Buf() { std::free(p); }
  bool reserve(size_t more) {
    if (cap - n >= more) return true;
    if (more > SIZE_MAX / 2 - n) return false;
    size_t c = cap < 4096 ? 4096 : cap;
    while (c - n < more) c *= 2;
    void* q = std::realloc(p, c);
    if (q == nullptr) return false;
    tBytesCopied += n;  // at most what realloc has to move
    p = static_cast<char*>(q);
    cap = c;
    return true;
  }
  bool append(const void* b, size_t k) {
    if (cap - n < k && !reserve(k)) return false;
    std::memcpy(p + n, b, k);
    n += k;
    return true;
  }
  void swap(Buf& o) noexcept {
    std::swap(p, o.p);
    std::swap(n, o.n);
    std::swap(cap, o.cap);
  }
};

}  // namespace kes_dsc

// What a cache keeps in memory beside its Dataset: the images of its two files
// while they are small (then it has no files), and the rows replaced since the
// fill, which a window takes in place of the ones stored.
struct DscMemory {
  bool images = false;
  kes_dsc::Buf data;     // header, column entries, rows
  kes_dsc::Buf index;    // one 64-bit offset per row
  kes_dsc::Buf changed;  // replaced rows, encoded one after another
  std::map<int32_t, size_t> changedAt;  // row -> where its latest form begins in `changed`
};

namespace {

using kes_dsc::Buf;
using kes_dsc::tBytesCopied;

constexpr const char* kSrc = "libsrc/scrs/dsc";

// Encoded rows are written once this many bytes wait, so that a large result
// goes to the files in a few large writes.
constexpr size_t kFlushBytes = size_t(1) << 20;
// A window that goes on from the one loaded (a forward or backward scroll)
// reads this many requests' rows ahead, up to the memory limit; a jump reads
// only the rows asked for.
constexpr int64_t kReadAhead = 8;
// The encoded rows a cache keeps in memory before they go to its files.
constexpr size_t kMemoryBytes = size_t(4) << 20;
// The slots of a window read ahead take at most this much memory.
constexpr uint64_t kWindowBytes = uint64_t(4) << 20;
// A result kept whole in the caller's Dataset may take this much more room in
// its slots than twice what its rows hold.
constexpr uint64_t kDenseSlack = uint64_t(64) << 10;

thread_local uint64_t tBytesRead = 0;
// Test hook: the bytes of encoded rows kept in memory before they go to the files.
thread_local size_t tMemoryBytes = 0;

// ---------------------------------------------------------------------------
// File access: positioned reads and writes of whole ranges on the descriptor
// beneath the FILE, which stays the files' owner. Whatever stdio holds is
// flushed first, so that a FILE written through stdio (a test's) reads right.

bool pread_all(FILE* f, void* buf, size_t n, uint64_t at) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fileno(f), p, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    tBytesRead += static_cast<uint64_t>(got);
    p += got;
    n -= static_cast<size_t>(got);
    at += static_cast<uint64_t>(got);
  }
  return true;
}

bool pwrite_all(FILE* f, const void* buf, size_t n, uint64_t at) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t put = ::pwrite(fileno(f), p, n, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
    at += static_cast<uint64_t>(put);
  }
  return true;
}

bool file_size(FILE* f, uint64_t* size) {
  struct stat st {};
  if (::fstat(fileno(f), &st) != 0 || st.st_size < 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}


// ---------------------------------------------------------------------------
// Codec: every routine performs the same step in either direction, appending
// to a buffer when writing and taking from the bytes read when reading.

struct DSC_Stream {
  int32_t direction;  // DSC_WRITE or DSC_READ
  Buf* out;           // writing
  const char* in;     // reading: the next byte and the end
  const char* end;
};

bool raw(DSC_Stream& s, void* bytes, size_t n) {
  if (n == 0) return true;
  if (s.direction == DSC_WRITE) return s.out->append(bytes, n);
  if (s.direction == DSC_READ) {
    if (size_t(s.end - s.in) < n) return false;
    std::memcpy(bytes, s.in, n);
    s.in += n;
    return true;
  }
  return false;
}

// A 4-byte little-endian unit, copied as it lies on this little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the files are little-endian");
inline bool unit32(DSC_Stream& s, uint32_t* v) {
  if (s.direction == DSC_WRITE) return s.out->append(v, 4);
  if (s.direction == DSC_READ) {
    if (s.end - s.in < 4) return false;
    std::memcpy(v, s.in, 4);
    s.in += 4;
    return true;
  }
  return false;
}

bool unit64(DSC_Stream& s, uint64_t* v) {
  uint32_t lo = static_cast<uint32_t>(*v), hi = static_cast<uint32_t>(*v >> 32);
  if (!unit32(s, &lo) || !unit32(s, &hi)) return false;
  *v = uint64_t(hi) << 32 | lo;
  return true;
}

// A scalar of 1, 2 or 4 bytes, stored widened to one unit, narrowed again into p.
bool scalar(DSC_Stream& s, void* p, int bytes) {
  uint32_t u = 0;
  if (!unit32(s, &u)) return false;
  if (bytes == 1) {
    const auto x = static_cast<uint8_t>(u);
    std::memcpy(p, &x, 1);
  } else if (bytes == 2) {
    const auto x = static_cast<uint16_t>(u);
    std::memcpy(p, &x, 2);
  } else {
    std::memcpy(p, &u, 4);
  }
  return true;
}

// A run of 2-byte fields (dates, times).
bool fields16(DSC_Stream& s, char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (!scalar(s, p + 2 * i, 2)) return false;
  return true;
}

// The units the n bytes at b decode to; SIZE_MAX for bytes wide_to_utf8 never writes.
size_t wide_units(const unsigned char* b, size_t n) {
  size_t units = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char c = b[i];
    const size_t len = c < 0x80 ? 1 : c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 0;
    if (len == 0 || n - i < len) return SIZE_MAX;
    for (size_t k = 1; k < len; ++k)
      if ((b[i + k] & 0xC0) != 0x80) return SIZE_MAX;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

// Decodes n bytes checked by wide_units into units at dst.
void get_wide(const unsigned char* b, size_t n, char* dst) {
  for (size_t i = 0; i < n;) {
    const unsigned char c = b[i];
    uint32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if (c < 0xE0) {
      cp = uint32_t(c & 0x1F) << 6 | (b[i + 1] & 0x3F);
      i += 2;
    } else if (c < 0xF0) {
      cp = uint32_t(c & 0x0F) << 12 | uint32_t(b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F);
      i += 3;
    } else {
      cp = uint32_t(c & 0x07) << 18 | uint32_t(b[i + 1] & 0x3F) << 12 |
           uint32_t(b[i + 2] & 0x3F) << 6 | (b[i + 3] & 0x3F);
      i += 4;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      const auto hi = static_cast<char16_t>(0xD800 + (cp >> 10 & 0x3FF));
      std::memcpy(dst, &hi, 2);
      dst += 2;
      cp = 0xDC00 + (cp & 0x3FF);
    }
    const auto u = static_cast<char16_t>(cp);
    std::memcpy(dst, &u, 2);
    dst += 2;
  }
}

// Text stored as its byte count and its 8-bit form, decoded into UTF-16 units at p,
// at most room of them; *units gets the count.
bool wide_text(DSC_Stream& s, char* p, size_t* units, size_t room) {
  uint32_t len = 0;
  if (!unit32(s, &len) || size_t(s.end - s.in) < len) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(s.in);
  const size_t n = wide_units(b, len);
  if (n == SIZE_MAX || n > room) return false;
  get_wide(b, len, p);
  s.in += len;
  *units = n;
  return true;
}

bool is_long(int32_t t) { return t == DS_LONGCHAR || t == DS_LONGBINARY || t == DS_LONGWCHAR; }

// The least width a column of a fixed type needs for its value; 0 for the
// types whose width is their own.
uint32_t least_width(int32_t t) {
  switch (t) {
    case DS_BIT:
    case DS_TINYINT:
    case DS_UTINYINT: return 1;
    case DS_SMALLINT:
    case DS_USMALLINT: return 2;
    case DS_INTEGER:
    case DS_UINTEGER:
    case DS_REAL: return 4;
    case DS_DOUBLE: return 8;
    case DS_DATE:
    case DS_TIME: return 6;
    case DS_TIMESTAMP: return 16;
    case DS_LONGCHAR:
    case DS_LONGBINARY:
    case DS_LONGWCHAR: return sizeof(DatasetLong);
    case DS_VARCHAR1:
    case DS_VARBINARY1: return 1;
    case DS_VARCHAR2:
    case DS_VARBINARY2: return 2;
    case DS_VARCHAR4:
    case DS_VARBINARY4:
    case DS_WVARCHAR4: return 4;
    default: return 0;
  }
}

bool long_value(DSC_Stream& s, const DatasetColumn& col, char* slot) {
  DatasetLong e;
  std::memcpy(&e, slot, sizeof e);
  if (col.type == DS_LONGWCHAR) {
    // The units are counted before the buffer is made to their size.
    uint32_t len = 0;
    DSC_Stream peek = s;
    if (!unit32(peek, &len) || size_t(peek.end - peek.in) < len) return false;
    const size_t units = wide_units(reinterpret_cast<const unsigned char*>(peek.in), len);
    if (units == SIZE_MAX || units > UINT32_MAX) return false;
    if (e.data == nullptr) {
      e.data = std::malloc(2 * (units + 1));
      if (e.data == nullptr) return false;
      std::memcpy(slot, &e, sizeof e);  // the column owns it from here on
    }
    size_t got = 0;
    if (!wide_text(s, static_cast<char*>(e.data), &got, units)) return false;
    std::memset(static_cast<char*>(e.data) + 2 * got, 0, 2);
    e.length = static_cast<uint32_t>(got);
    std::memcpy(slot, &e, sizeof e);
    return true;
  }
  uint32_t len = 0;
  if (!unit32(s, &len) || size_t(s.end - s.in) < len) return false;
  // A binary value of no bytes has no buffer; text always gets its terminator.
  if (e.data == nullptr && (col.type != DS_LONGBINARY || len > 0)) {
    e.data = std::malloc(col.type == DS_LONGCHAR ? size_t(len) + 1 : size_t(len));
    if (e.data == nullptr) return false;
    std::memcpy(slot, &e, sizeof e);
  }
  if (!raw(s, e.data, len)) return false;
  if (col.type == DS_LONGCHAR) static_cast<char*>(e.data)[len] = '\0';
  e.length = len;
  std::memcpy(slot, &e, sizeof e);
  return true;
}

// A value behind its length prefix of `prefix` bytes.
bool prefixed_value(DSC_Stream& s, const DatasetColumn& col, char* slot, uint32_t prefix) {
  uint32_t len = 0;
  if (!unit32(s, &len)) return false;
  if (uint64_t(len) > col.width - prefix) return false;
  if (prefix < 4 && len >> (8 * prefix) != 0) return false;
  std::memcpy(slot, &len, prefix);  // little-endian host
  return raw(s, slot + prefix, len);
}

bool wide_prefixed_value(DSC_Stream& s, const DatasetColumn& col, char* slot) {
  size_t n = 0;
  if (!wide_text(s, slot + 4, &n, (col.width - 4) / 2)) return false;
  const auto units = static_cast<uint32_t>(n);
  std::memcpy(slot, &units, 4);
  return true;
}

// Text filling its slot up to a terminator (or the slot's end), stored by its
// length; read back, it gets its terminator when the slot has room.
bool slot_text(DSC_Stream& s, const DatasetColumn& col, char* slot) {
  if (col.type == DS_CHAR || col.type == DS_STRING) {
    uint32_t len = 0;
    if (!unit32(s, &len) || len > col.width || !raw(s, slot, len)) return false;
    if (len < col.width) slot[len] = '\0';
    return true;
  }
  const size_t room = col.width / 2;
  size_t units = 0;
  if (!wide_text(s, slot, &units, room)) return false;
  if (units < room) std::memset(slot + 2 * units, 0, 2);
  return true;
}

bool DSC_ValueCodec(DSC_Stream& s, DatasetColumn& col, uint32_t r) {
  if (s.direction != DSC_READ) return false;
  uint32_t ind = 0;
  if (!unit32(s, &ind)) return false;
  char* slot = col.data + uint64_t(r) * col.width;
  const auto v = static_cast<int32_t>(ind);
  if (v < INT16_MIN || v > INT16_MAX) return false;
  col.ind[r] = static_cast<int16_t>(v);
  if (v != 0) {
    // A slot without a value starts as an empty one (its length prefix or
    // terminator 0): no reader takes an earlier window's bytes for it. Only
    // that start is cleared, so that a NULL costs the same in every width.
    if (!is_long(col.type)) std::memset(slot, 0, std::min<uint32_t>(col.width, 16));
    return true;
  }
  switch (col.type) {
    case DS_NONE: return true;
    case DS_BIT:
    case DS_UTINYINT:
    case DS_TINYINT: return scalar(s, slot, 1);
    case DS_SMALLINT:
    case DS_USMALLINT: return scalar(s, slot, 2);
    case DS_INTEGER:
    case DS_UINTEGER:
    case DS_REAL: return scalar(s, slot, 4);
    case DS_DOUBLE: return raw(s, slot, 8);
    case DS_DATE:
    case DS_TIME: return fields16(s, slot, 3);
    case DS_TIMESTAMP: return fields16(s, slot, 6) && scalar(s, slot + 12, 4);
    case DS_LONGCHAR:
    case DS_LONGBINARY:
    case DS_LONGWCHAR: return long_value(s, col, slot);
    case DS_VARCHAR1:
    case DS_VARBINARY1: return prefixed_value(s, col, slot, 1);
    case DS_VARCHAR2:
    case DS_VARBINARY2: return prefixed_value(s, col, slot, 2);
    case DS_VARCHAR4:
    case DS_VARBINARY4: return prefixed_value(s, col, slot, 4);
    case DS_WVARCHAR4: return wide_prefixed_value(s, col, slot);
    case DS_CHAR:
    case DS_STRING:
    case DS_WCHAR:
    case DS_WSTRING: return slot_text(s, col, slot);
    case DS_BINARY: return raw(s, slot, col.width);
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// The writing side of the codec: a row's values in one pass straight into the
// buffer, each as DSC_ValueCodec reads it back (the table of the format).

inline char* put32(char* q, uint32_t v) {
  std::memcpy(q, &v, 4);
  return q + 4;
}

// UTF-16 text in its 8-bit form (UTF-8, with an unpaired surrogate as the three
// bytes of its own code), so that text takes the same room in the files of both
// builds and every sequence of units comes back as it was: the units at u up to
// n of them, or up to the first NUL unit when toNul. Answers the end; *used gets
// the units taken. q has room for 3 bytes a unit.
char* wide_to_utf8(char* q, const char* u, size_t n, bool toNul, size_t* used) {
  size_t i = 0;
#if defined(__SSE2__)
  // Runs of eight ASCII units (no NUL among them) are packed eight at a time.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 2 * i));
    int bad = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) ^ 0xFFFF;
    if (toNul) bad |= _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero));
    if (bad != 0) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q), _mm_packus_epi16(v, v));
    q += 8;
  }
#endif
  auto* o = reinterpret_cast<unsigned char*>(q);
  for (; i < n; ++i) {
    char16_t c;
    std::memcpy(&c, u + 2 * i, 2);
    if (c < 0x80) {
      if (c == 0 && toNul) break;
      *o++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | c >> 6);
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      char16_t lo = 0;
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) std::memcpy(&lo, u + 2 * (i + 1), 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        const uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (lo - 0xDC00);
        *o++ = static_cast<unsigned char>(0xF0 | cp >> 18);
        *o++ = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        ++i;
      } else {
        *o++ = static_cast<unsigned char>(0xE0 | c >> 12);
        *o++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
      }
    }
  }
  *used = i;
  return reinterpret_cast<char*>(o);
}

// Wide text behind a length in bytes.
char* put_wide_text(char* q, const char* u, size_t n, bool toNul) {
  size_t used = 0;
  char* end = wide_to_utf8(q + 4, u, n, toNul, &used);
  put32(q, static_cast<uint32_t>(end - q - 4));
  return end;
}

// The most bytes a value of the column takes encoded, its indicator included;
// for the long types the part beside the value's own.
size_t encoded_bound(const DatasetColumn& col) {
  const size_t w = col.width;
  switch (col.type) {
    case DS_DOUBLE: return 12;
    case DS_DATE:
    case DS_TIME: return 16;
    case DS_TIMESTAMP: return 32;
    case DS_LONGCHAR:
    case DS_LONGBINARY:
    case DS_LONGWCHAR: return 8;
    case DS_CHAR:
    case DS_STRING:
    case DS_BINARY:
    case DS_VARCHAR1:
    case DS_VARCHAR2:
    case DS_VARCHAR4:
    case DS_VARBINARY1:
    case DS_VARBINARY2:
    case DS_VARBINARY4: return 8 + w;
    case DS_WCHAR:
    case DS_WSTRING:
    case DS_WVARCHAR4: return 8 + 3 * (w / 2);
    default: return 8;
  }
}

// Row r of column col encoded at q, which has room for encoded_bound bytes and
// the bytes of a long value; null for a value its column cannot hold.
char* encode_value(char* q, const DatasetColumn& col, uint32_t r) {
  const int16_t ind = col.ind[r];
  q = put32(q, static_cast<uint32_t>(static_cast<int32_t>(ind)));
  if (ind != 0) return q;
  const char* slot = col.data + uint64_t(r) * col.width;
  switch (col.type) {
    case DS_NONE: return q;
    case DS_BIT:
    case DS_UTINYINT: return put32(q, static_cast<uint8_t>(*slot));
    case DS_TINYINT: return put32(q, static_cast<uint32_t>(int32_t{static_cast<int8_t>(*slot)}));
    case DS_SMALLINT:
    case DS_USMALLINT:
    case DS_DATE:
    case DS_TIME:
    case DS_TIMESTAMP: {
      // 16-bit fields, the first signed for the signed types and the year.
      const int fields = col.type == DS_TIMESTAMP ? 6 : col.type == DS_DATE || col.type == DS_TIME ? 3 : 1;
      const bool sign = col.type != DS_USMALLINT && col.type != DS_TIME;
      for (int i = 0; i < fields; ++i) {
        uint16_t x;
        std::memcpy(&x, slot + 2 * i, 2);
        q = put32(q, i == 0 && sign ? static_cast<uint32_t>(int32_t{static_cast<int16_t>(x)}) : x);
      }
      if (col.type == DS_TIMESTAMP) {
        std::memcpy(q, slot + 12, 4);
        q += 4;
      }
      return q;
    }
    case DS_INTEGER:
    case DS_UINTEGER:
    case DS_REAL:
      std::memcpy(q, slot, 4);
      return q + 4;
    case DS_DOUBLE:
      std::memcpy(q, slot, 8);
      return q + 8;
    case DS_LONGCHAR:
    case DS_LONGBINARY:
    case DS_LONGWCHAR: {
      DatasetLong e;
      std::memcpy(&e, slot, sizeof e);
      const uint32_t len = e.data != nullptr ? e.length : 0;
      if (col.type == DS_LONGWCHAR) return put_wide_text(q, static_cast<const char*>(e.data), len, false);
      q = put32(q, len);
      if (len > 0) std::memcpy(q, e.data, len);
      return q + len;
    }
    case DS_VARCHAR1:
    case DS_VARBINARY1:
    case DS_VARCHAR2:
    case DS_VARBINARY2:
    case DS_VARCHAR4:
    case DS_VARBINARY4: {
      const uint32_t prefix = DatasetPrefixSize(col.type);
      uint32_t len = 0;
      std::memcpy(&len, slot, prefix);  // little-endian host
      if (uint64_t(len) > col.width - prefix) return nullptr;
      q = put32(q, len);
      std::memcpy(q, slot + prefix, len);
      return q + len;
    }
    case DS_WVARCHAR4: {
      uint32_t units = 0;
      std::memcpy(&units, slot, 4);
      if (units > (col.width - 4) / 2) return nullptr;
      return put_wide_text(q, slot + 4, units, false);
    }
    case DS_CHAR:
    case DS_STRING: {
      const auto len = static_cast<uint32_t>(strnlen(slot, col.width));
      q = put32(q, len);
      std::memcpy(q, slot, len);
      return q + len;
    }
    case DS_WCHAR:
    case DS_WSTRING: return put_wide_text(q, slot, col.width / 2, true);
    case DS_BINARY:
      std::memcpy(q, slot, col.width);
      return q + col.width;
    default: return nullptr;
  }
}

// Room for row r of ds encoded, given the bound of its columns beside their
// long values.
size_t row_room(const Dataset& ds, uint32_t r, size_t fixed) {
  for (uint16_t c = 0; c < ds.colCount; ++c) {
    const DatasetColumn& col = ds.cols[c];
    if (!is_long(col.type) || col.ind[r] != 0) continue;
    DatasetLong e;
    std::memcpy(&e, col.data + uint64_t(r) * col.width, sizeof e);
    fixed += col.type == DS_LONGWCHAR ? 3 * size_t(e.length) : e.length;
  }
  return fixed;
}

size_t fixed_room(const Dataset& ds) {
  size_t n = 0;
  for (uint16_t c = 0; c < ds.colCount; ++c) n += encoded_bound(ds.cols[c]);
  return n;
}

// Row r of ds encoded at the end of out. false for a value its column cannot
// hold, or no memory.
bool encode_row(Buf& out, const Dataset& ds, uint32_t r, size_t fixed) {
  const size_t room = row_room(ds, r, fixed);
  if (room > UINT32_MAX || !out.reserve(room)) return false;
  char* q = out.p + out.n;
  for (uint16_t c = 0; c < ds.colCount && q != nullptr; ++c) q = encode_value(q, ds.cols[c], r);
  if (q == nullptr) return false;
  out.n = static_cast<size_t>(q - out.p);
  return true;
}

// A column entry; reading checks it and says whether the Dataset's column
// already has that layout with room for `rows` rows (*same), or gives it
// storage for them.
bool DSC_ColumnEntry(DSC_Stream& s, DatasetColumn& col, uint32_t rows, bool reuse, bool* same) {
  uint32_t type = static_cast<uint32_t>(col.type);
  uint32_t width = col.width;
  if (!unit32(s, &type) || !unit32(s, &width)) return false;
  if (s.direction == DSC_WRITE) return true;
  const auto t = static_cast<int32_t>(type);
  if (t < DS_NONE || t > DS_WVARCHAR4) return false;
  if (is_long(t)) width = sizeof(DatasetLong);
  if (width < least_width(t)) return false;
  if (reuse) {
    *same = *same && col.type == t && col.width == width && col.data != nullptr;
    return true;
  }
  col = DatasetColumn{t, width, nullptr, nullptr};
  return DatasetColumnAlloc(&col, rows) == 0;
}

// Rows encoded in the byte layout of the cache's files, with their offsets. Until
// the files exist the buffers hold the whole images from offset 0, header and
// column entries first, and dataEnd and indexEnd are 0; once they exist, only the
// rows that wait to be written at dataEnd and indexEnd.
struct Spill {
  Buf data, index;
  uint64_t dataEnd = 0;   // file offset of data.p[0]
  uint64_t indexEnd = 0;  // file offset of index.p[0]
  uint32_t rows = 0;      // rows stored once the buffers are written
};

// Encodes rows first .. first + n - 1 of ds with their offsets.
bool spill_rows(Spill& sp, Dataset* ds, int32_t first, int32_t n) {
  if (uint64_t(sp.rows) + uint64_t(n) > INT32_MAX) return false;
  if (!sp.index.reserve(8 * size_t(n))) return false;
  const size_t before = sp.data.n + sp.index.n;
  const size_t fixed = fixed_room(*ds);
  for (int32_t r = first; r < first + n; ++r) {
    const uint64_t offset = sp.dataEnd + sp.data.n;
    if (!encode_row(sp.data, *ds, static_cast<uint32_t>(r), fixed)) return false;
    std::memcpy(sp.index.p + sp.index.n, &offset, 8);  // little-endian host
    sp.index.n += 8;
  }
  tBytesCopied += sp.data.n + sp.index.n - before;
  sp.rows += static_cast<uint32_t>(n);
  return true;
}

void put_head(unsigned char head[8], uint32_t cols, uint32_t rows) {
  for (int i = 0; i < 4; ++i) {
    head[i] = static_cast<unsigned char>(cols >> (8 * i));
    head[4 + i] = static_cast<unsigned char>(rows >> (8 * i));
  }
}

// Writes what waits and the stored row count.
bool spill_flush(Spill& sp, FILE* data, FILE* index, uint32_t cols) {
  if (!pwrite_all(data, sp.data.p, sp.data.n, sp.dataEnd) ||
      !pwrite_all(index, sp.index.p, sp.index.n, sp.indexEnd))
    return false;
  sp.dataEnd += sp.data.n;
  sp.indexEnd += sp.index.n;
  sp.data.n = 0;
  sp.index.n = 0;
  unsigned char head[8];
  put_head(head, cols, sp.rows);
  return pwrite_all(data, head, 8, 0);
}

// A Spill at the ends of files holding `stored` rows.
bool spill_at_end(Spill& sp, FILE* data, FILE* index, uint32_t stored, uint64_t headerBytes) {
  if (std::fflush(data) != 0 || std::fflush(index) != 0) return false;
  if (!file_size(data, &sp.dataEnd) || !file_size(index, &sp.indexEnd)) return false;
  if (sp.dataEnd < headerBytes) sp.dataEnd = headerBytes;
  sp.rows = stored;
  return true;
}

// Where the bytes of a window come from: the cache's files, read by position, or
// the images of them the cache keeps in memory, read where they lie.
struct Source {
  FILE* data = nullptr;
  FILE* index = nullptr;
  const Buf* mdata = nullptr;
  const Buf* mindex = nullptr;

  bool prepare() const {
    return mdata != nullptr || (std::fflush(data) == 0 && std::fflush(index) == 0);
  }
  bool data_size(uint64_t* n) const {
    if (mdata == nullptr) return file_size(data, n);
    *n = mdata->n;
    return true;
  }
  // n bytes at `at` of the data or index image: where they lie in memory, or in
  // scratch after one positioned read of the file.
  const char* at(bool isIndex, uint64_t pos, size_t n, Buf& scratch) const {
    const Buf* m = isIndex ? mindex : mdata;
    if (m != nullptr) {
      if (pos > m->n || n > m->n - pos) return nullptr;
      tBytesRead += n;
      return m->p + pos;
    }
    scratch.n = 0;
    if (!scratch.reserve(n == 0 ? 1 : n) || !pread_all(isIndex ? index : data, scratch.p, n, pos))
      return nullptr;
    return scratch.p;
  }
};

// Decodes `rows` rows from the bytes [p, end) into ds rows 0, 1, ...
bool decode_rows(Dataset* ds, int32_t rows, const char* p, const char* end) {
  DSC_Stream s{DSC_READ, nullptr, p, end};
  for (int32_t r = 0; r < rows; ++r)
    for (uint16_t c = 0; c < ds->colCount; ++c)
      if (!DSC_ValueCodec(s, ds->cols[c], static_cast<uint32_t>(r))) return false;
  tBytesCopied += static_cast<uint64_t>(s.in - p);
  return true;
}

// A window whose slots are sized by the values they hold, not by the widths
// the columns were declared with: each text column takes the width of the
// longest value among the window's rows (the rows replaced since the fill
// included), and the rows read ahead stop where the slots would pass `limit`
// bytes. The rows asked for are kept whatever they take.
struct Fit {
  const DscMemory* mem = nullptr;  // rows replaced since the fill, or none
  int32_t askFirst = 0;            // the rows asked for, [askFirst, askEnd)
  int32_t askEnd = 0;
  uint64_t limit = 0;
  int32_t first = 0;  // out: the rows the window holds
  int32_t rows = 0;
  bool dropped = false;  // out: rows read ahead were left out
};

// The text and variable binary types, whose slots a window may size by their values.
bool fits_to_value(int32_t t) {
  return t == DS_CHAR || (t >= DS_STRING && t <= DS_WVARCHAR4 && t != DS_LONGWCHAR);
}

// Steps over one encoded value of col and says in *need the width its slot
// takes (0 for a NULL); a text column's slot keeps room for its terminator
// when the declared width had it. UTF-16 text is sized by its bytes in the
// 8-bit form, which are never fewer than its units.
bool value_need(DSC_Stream& s, const DatasetColumn& col, uint32_t* need) {
  uint32_t ind = 0;
  if (!unit32(s, &ind)) return false;
  *need = 0;
  if (ind != 0) return true;
  uint32_t skip = 4;
  uint32_t len = 0;
  if (is_long(col.type) || fits_to_value(col.type)) {
    if (!unit32(s, &len)) return false;
    skip = len;
  } else if (col.type == DS_NONE) {
    skip = 0;
  } else if (col.type == DS_DOUBLE) {
    skip = 8;
  } else if (col.type == DS_DATE || col.type == DS_TIME) {
    skip = 12;
  } else if (col.type == DS_TIMESTAMP) {
    skip = 28;
  } else if (col.type == DS_BINARY) {
    skip = col.width;
  }
  if (size_t(s.end - s.in) < skip) return false;
  s.in += skip;
  uint64_t n = col.width;
  switch (col.type) {
    case DS_CHAR:
    case DS_STRING: n = uint64_t(len) + 1; break;
    case DS_WCHAR:
    case DS_WSTRING: n = 2 * (uint64_t(len) + 1); break;
    case DS_WVARCHAR4: n = 4 + 2 * uint64_t(len); break;
    default:
      if (fits_to_value(col.type)) n = DatasetPrefixSize(col.type) + uint64_t(len);
      break;
  }
  *need = static_cast<uint32_t>(std::min<uint64_t>(n, col.width));
  return true;
}

// The needs of one encoded row into need[0 .. cols).
bool row_need(DSC_Stream& s, const DatasetColumn* shape, uint16_t cols, uint32_t* need) {
  for (uint16_t c = 0; c < cols; ++c)
    if (!value_need(s, shape[c], &need[c])) return false;
  return true;
}

// Sizes the text columns of shape to the rows [first, first + rows) encoded
// at [*p, end), keeping the rows fit asks for and as many rows read ahead
// around them as its limit allows; *p moves to the first row kept.
bool fit_rows(Fit& fit, DatasetColumn* shape, uint16_t cols, int32_t first, int32_t rows,
              const char** p, const char* end) {
  const size_t n = size_t(rows) * cols;
  std::unique_ptr<uint32_t[]> need(new (std::nothrow) uint32_t[n == 0 ? 1 : n]);
  std::unique_ptr<const char*[]> at(new (std::nothrow) const char*[rows == 0 ? 1 : rows]);
  if (!need || !at) return false;
  DSC_Stream s{DSC_READ, nullptr, *p, end};
  auto changed = fit.mem != nullptr ? fit.mem->changedAt.lower_bound(first)
                                    : std::map<int32_t, size_t>::const_iterator{};
  for (int32_t r = 0; r < rows; ++r) {
    at[r] = s.in;
    uint32_t* row = need.get() + size_t(r) * cols;
    if (!row_need(s, shape, cols, row)) return false;
    if (fit.mem == nullptr || changed == fit.mem->changedAt.end() || changed->first != first + r)
      continue;
    // A replaced row is decoded over the stored one: its own values count.
    const Buf& b = fit.mem->changed;
    DSC_Stream c{DSC_READ, nullptr, b.p + changed->second, b.p + b.n};
    if (!row_need(c, shape, cols, row)) return false;
    ++changed;
  }
  std::unique_ptr<uint32_t[]> widest(new (std::nothrow) uint32_t[cols]);
  if (!widest) return false;
  for (uint16_t c = 0; c < cols; ++c)
    widest[c] = fits_to_value(shape[c].type) ? least_width(shape[c].type) : shape[c].width;
  auto take = [&](int32_t r) {
    for (uint16_t c = 0; c < cols; ++c)
      widest[c] = std::max(widest[c], need[size_t(r - first) * cols + c]);
  };
  auto bytes = [&](int64_t k) {
    uint64_t w = 0;
    for (uint16_t c = 0; c < cols; ++c) w += uint64_t(widest[c]) + sizeof(int16_t);
    return uint64_t(k) * w;
  };
  int32_t lo = std::max(fit.askFirst, first);
  int32_t hi = std::min(fit.askEnd, first + rows);
  if (hi < lo) hi = lo;
  for (int32_t r = lo; r < hi; ++r) take(r);
  std::unique_ptr<uint32_t[]> before(new (std::nothrow) uint32_t[cols]);
  if (!before) return false;
  for (;;) {
    const int32_t r = hi < first + rows ? hi : lo > first ? lo - 1 : -1;
    if (r < 0) break;
    std::memcpy(before.get(), widest.get(), sizeof(uint32_t) * cols);
    take(r);
    if (bytes(int64_t(hi) - lo + 1) > fit.limit) {
      std::memcpy(widest.get(), before.get(), sizeof(uint32_t) * cols);
      break;
    }
    if (r == hi) ++hi; else --lo;
  }
  for (uint16_t c = 0; c < cols; ++c) {
    // A slot keeps room for the type's own fields, and text for a terminator.
    uint32_t w = std::max(widest[c], least_width(shape[c].type));
    if (shape[c].type == DS_CHAR || shape[c].type == DS_STRING) w = std::max<uint32_t>(w, 1);
    if (shape[c].type == DS_WCHAR || shape[c].type == DS_WSTRING) w = std::max<uint32_t>(w, 2);
    shape[c].width = std::min(w, shape[c].width);
  }
  fit.dropped = lo > first || hi < first + rows;
  fit.first = lo;
  fit.rows = hi - lo;
  *p = hi > lo ? at[lo - first] : *p;
  return true;
}

// Lays ds out from the stored header (reusing a layout it has with room enough) and
// decodes up to maxRows rows (0: all) from row first. With fit, the window's text
// columns are sized by the values its rows hold and the rows read ahead may
// stop short (fit says which rows it holds). 1 or 0.
int read_window(const Source& src, Dataset* ds, int32_t first, int32_t maxRows,
                Fit* fit = nullptr) {
  if (first < 0 || !src.prepare()) return 0;
  // The header and, in the same read, the column entries of the layout the
  // Dataset has (a window loaded before); other entries are read apart.
  uint64_t size = 0;
  if (!src.data_size(&size) || size < 8) return 0;
  const uint64_t guess = 8 + 8 * uint64_t(ds->cols != nullptr ? ds->colCount : 0);
  Buf head;
  const size_t got = static_cast<size_t>(std::min(size, guess));
  const char* h = src.at(false, 0, got, head);
  if (h == nullptr) return 0;
  uint32_t cols = 0, count = 0;
  for (int i = 0; i < 4; ++i) {
    cols |= uint32_t(static_cast<unsigned char>(h[i])) << (8 * i);
    count |= uint32_t(static_cast<unsigned char>(h[4 + i])) << (8 * i);
  }
  if (cols == 0 || cols > UINT16_MAX || count > INT32_MAX) return 0;
  const auto stored = static_cast<int32_t>(count);
  if (first > stored - 1) return 0;
  int32_t rows = stored - first;
  if (maxRows > 0 && rows > maxRows) rows = maxRows;
  const size_t entries = 8 * size_t(cols);
  Buf more;
  const char* e = h + 8;
  if (8 + entries > got) {
    e = src.at(false, 8, entries, more);
    if (e == nullptr) return 0;
  }
  // The layout the file gives, checked entry by entry before anything is kept.
  std::unique_ptr<DatasetColumn[]> shape(new (std::nothrow) DatasetColumn[cols]);
  if (!shape) return 0;
  DSC_Stream s{DSC_READ, nullptr, e, e + entries};
  bool unused = true;
  for (uint32_t c = 0; c < cols; ++c) {
    shape[c] = DatasetColumn{};
    if (!DSC_ColumnEntry(s, shape[c], 0, false, &unused)) return 0;
  }
  // Where the rows begin and end: one read of their offsets, and the image's end
  // behind the last stored row.
  Buf idx, bytes;
  const char* b = nullptr;
  const char* bend = nullptr;
  if (rows > 0) {
    const bool toEnd = first + rows == stored;
    const size_t offsets = size_t(rows) + (toEnd ? 0 : 1);
    const char* ix = src.at(true, uint64_t(first) * 8, 8 * offsets, idx);
    if (ix == nullptr) return 0;
    DSC_Stream is{DSC_READ, nullptr, ix, ix + 8 * offsets};
    uint64_t at = 0, end = size;
    if (!unit64(is, &at)) return 0;
    if (!toEnd) {
      is.in = ix + 8 * (offsets - 1);
      if (!unit64(is, &end)) return 0;
    }
    if (end < at || end - at > SIZE_MAX / 2) return 0;
    b = src.at(false, at, static_cast<size_t>(end - at), bytes);
    if (b == nullptr) return 0;
    bend = b + (end - at);
  }
  if (fit != nullptr) {
    fit->first = first;
    fit->rows = rows;
    if (rows > 0 && !fit_rows(*fit, shape.get(), static_cast<uint16_t>(cols), first, rows, &b,
                              bend))
      return 0;
    first = fit->first;
    rows = fit->rows;
  }
  // A window of the layout loaded before reuses its storage.
  bool same = ds->colCount == cols && ds->cols != nullptr && ds->rowCapacity >= rows;
  for (uint32_t c = 0; c < cols && same; ++c)
    same = ds->cols[c].type == shape[c].type && ds->cols[c].width == shape[c].width &&
           ds->cols[c].data != nullptr;
  if (same) {
    DatasetResetRows(ds);
  } else {
    DatasetFree(ds);
    if (DatasetInit(ds, static_cast<uint16_t>(cols)) != 0) return 0;
    ds->colCount = static_cast<uint16_t>(cols);
    for (uint16_t c = 0; c < ds->colCount; ++c)
      ds->cols[c] = DatasetColumn{shape[c].type, shape[c].width, nullptr, nullptr};
    // Every row is decoded with its terminators (a NULL clears its slot's start), so
    // slots of long text are not cleared beyond their start for a window of short values.
    if (DatasetSetRowsToFill(ds, rows) != 0) return 0;
  }
  if (rows == 0) return 1;
  if (!decode_rows(ds, rows, b, bend)) {
    ds->rowCount = 0;
    return 0;
  }
  ds->rowCount = rows;
  return 1;
}

// ---------------------------------------------------------------------------
// Temporary files

FILE* dsc_CreateTempFile(uint32_t* counter) {
  char dir[260];
  uint32_t n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n >= sizeof dir) return nullptr;
  if (n > 1 && dir[n - 1] == '/') dir[--n] = '\0';
  for (;;) {
    char name[300];
    std::snprintf(name, sizeof name, "%s/kestmp%x-%x-%x", dir, GetTickCount(),
                  GetCurrentThreadId(), (*counter)++);
    const int fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    (void)::fchmod(fd, 0600);  // whatever the umask took away
    // Nothing else ever opens the file: without a name it goes with its
    // descriptor, however the process ends.
    (void)::unlink(name);
    FILE* f = ::fdopen(fd, "w+b");
    if (f == nullptr) ::close(fd);
    return f;
  }
}

// Says on the cursor what became of its temporary file, from the errno of the
// failure: an application told only "General error" cannot tell a full disk.
void report_temp_failure(DrvHandle hCursor, int err) {
  char dir[260] = "";
  const uint32_t n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n >= sizeof dir) dir[0] = '\0';
  char text[400];
  if (err == ENOSPC || err == EDQUOT || err == EFBIG)
    std::snprintf(text, sizeof text, "No space left for the cursor's temporary file in %s", dir);
  else if (err == ENOENT || err == ENOTDIR)
    std::snprintf(text, sizeof text,
                  "The directory %s for the cursor's temporary file does not exist", dir);
  else if (err == EACCES || err == EPERM || err == EROFS)
    std::snprintf(text, sizeof text,
                  "The cursor's temporary file cannot be made in %s: permission denied", dir);
  else
    std::snprintf(text, sizeof text,
                  "The cursor's temporary file in %s could not be written (error %d)", dir, err);
  INF_CursorSetErrorText(hCursor, text);
}

int32_t dsc_Open(DSC* dsc) {
  uint32_t counter = 0;
  dsc->data = dsc_CreateTempFile(&counter);
  if (dsc->data != nullptr) dsc->index = dsc_CreateTempFile(&counter);
  if (dsc->index == nullptr) {
    const int err = errno;
    if (dsc->data != nullptr) std::fclose(dsc->data);
    dsc->data = nullptr;
    errno = err;
    return ERR_GENERAL;
  }
  log_printf(LOG_DEBUG, kSrc, __LINE__, "dsc_Open: Opened temporary files for pDSC=%p",
             static_cast<void*>(dsc));
  dsc->state = DSC_FILES_OPEN;
  return 0;
}

// Decodes the replaced rows that fall in the window over the ones read from the store.
bool apply_changed(const DscMemory& mem, Dataset* ds, int32_t first) {
  const int64_t end = int64_t(first) + ds->rowCount;
  for (auto it = mem.changedAt.lower_bound(first); it != mem.changedAt.end() && it->first < end;
       ++it) {
    const auto k = static_cast<uint32_t>(it->first - first);
    for (uint16_t c = 0; c < ds->colCount; ++c) {
      DatasetColumn& col = ds->cols[c];
      if (!is_long(col.type)) continue;
      char* slot = col.data + uint64_t(k) * col.width;
      DatasetLong e;
      std::memcpy(&e, slot, sizeof e);
      std::free(e.data);
      e = DatasetLong{};
      std::memcpy(slot, &e, sizeof e);
    }
    DSC_Stream s{DSC_READ, nullptr, mem.changed.p + it->second, mem.changed.p + mem.changed.n};
    for (uint16_t c = 0; c < ds->colCount; ++c)
      if (!DSC_ValueCodec(s, ds->cols[c], k)) return false;
  }
  return true;
}

int32_t dsc_Load(DSC* dsc, Dataset* ds, int32_t first, Fit* fit) {
  if (dsc->state != DSC_SPILLED || ds == nullptr) return ERR_GENERAL;
  Source src;
  if (dsc->mem != nullptr && dsc->mem->images) {
    src.mdata = &dsc->mem->data;
    src.mindex = &dsc->mem->index;
  } else {
    src.data = dsc->data;
    src.index = dsc->index;
    if (src.data == nullptr || src.index == nullptr) return ERR_GENERAL;
  }
  if (read_window(src, ds, first, dsc->windowRows, fit) != 1) return ERR_GENERAL;
  if (fit != nullptr) first = fit->first;
  if (dsc->mem != nullptr && !apply_changed(*dsc->mem, ds, first)) {
    ds->rowCount = 0;
    return ERR_GENERAL;
  }
  return 0;
}

// The header and the column entries of ds, written at the start of an image.
bool put_header(Buf& out, Dataset* ds, uint32_t rows) {
  DSC_Stream s{DSC_WRITE, &out, nullptr, nullptr};
  uint32_t cols = ds->colCount;
  if (!unit32(s, &cols) || !unit32(s, &rows)) return false;
  bool same = true;
  for (uint16_t c = 0; c < ds->colCount; ++c)
    if (!DSC_ColumnEntry(s, ds->cols[c], 0, false, &same)) return false;
  return true;
}

bool same_columns(const Dataset& a, const Dataset& b) {
  if (a.colCount != b.colCount) return false;
  for (uint16_t c = 0; c < a.colCount; ++c)
    if (a.cols[c].type != b.cols[c].type || a.cols[c].width != b.cols[c].width) return false;
  return true;
}

// ds laid out as `like`, without storage or rows.
int32_t layout_only(Dataset* ds, const Dataset& like) {
  DatasetFree(ds);
  if (int32_t rc = DatasetInit(ds, like.colCount); rc != 0) return rc;
  ds->colCount = like.colCount;
  for (uint16_t c = 0; c < like.colCount; ++c)
    ds->cols[c] = DatasetColumn{like.cols[c].type, like.cols[c].width, nullptr, nullptr};
  return 0;
}

// Bytes a row takes in a Dataset of this layout: its slots and indicators.
uint64_t row_bytes(const Dataset& ds) {
  uint64_t n = 0;
  for (uint16_t c = 0; c < ds.colCount; ++c) n += uint64_t(ds.cols[c].width) + sizeof(int16_t);
  return n;
}

void free_mem(DSC* dsc) {
  delete dsc->mem;
  dsc->mem = nullptr;
}

}  // namespace

uint64_t DSC_TestBytesRead() noexcept { return tBytesRead; }
uint64_t DSC_TestBytesCopied() noexcept { return tBytesCopied; }
void DSC_TestSetMemoryBytes(size_t bytes) noexcept { tMemoryBytes = bytes; }

int DSC_StreamRows(int32_t direction, FILE* data, FILE* index, Dataset* ds, int32_t first,
                   int32_t maxRows) {
  if (data == nullptr || index == nullptr || ds == nullptr || first < 0) return 0;
  if (direction == DSC_WRITE) {
    if (ds->colCount == 0 || first > ds->rowCount - 1) return 0;
    int32_t rows = ds->rowCount - first;
    if (maxRows > 0 && rows > maxRows) rows = maxRows;
    Buf head;
    Spill sp;
    if (!put_header(head, ds, 0) || !spill_at_end(sp, data, index, 0, head.n) ||
        !pwrite_all(data, head.p, head.n, 0) || !spill_rows(sp, ds, first, rows))
      return 0;
    return spill_flush(sp, data, index, ds->colCount) ? 1 : 0;
  }
  if (direction != DSC_READ) return 0;
  Source src;
  src.data = data;
  src.index = index;
  return read_window(src, ds, first, maxRows);
}

int DSC_AppendRows(FILE* data, FILE* index, Dataset* ds) {
  if (data == nullptr || index == nullptr || ds == nullptr) return 0;
  if (ds->rowCount == 0) return 1;
  if (std::fflush(data) != 0) return 0;
  unsigned char head[8];
  if (!pread_all(data, head, 8, 0)) return 0;
  uint32_t cols = 0, count = 0;
  for (int i = 0; i < 4; ++i) {
    cols |= uint32_t(head[i]) << (8 * i);
    count |= uint32_t(head[4 + i]) << (8 * i);
  }
  if (cols != ds->colCount || uint64_t(count) + uint64_t(ds->rowCount) > INT32_MAX) return 0;
  Spill sp;
  if (!spill_at_end(sp, data, index, count, 8 + 8 * uint64_t(cols)) ||
      !spill_rows(sp, ds, 0, ds->rowCount))
    return 0;
  return spill_flush(sp, data, index, cols) ? 1 : 0;
}

void DSC_Init(DSC* dsc) {
  *dsc = DSC{DSC_IN_MEMORY, nullptr, nullptr, 0, 0, nullptr, 0, 0, nullptr};
}

void DSC_Close(DSC* dsc) {
  if (dsc == nullptr) return;
  if (dsc->data != nullptr) {
    std::fclose(dsc->data);
    log_printf(LOG_DEBUG, kSrc, __LINE__, "DSC_Close: Closed temporary files for pDSC=%p",
               static_cast<void*>(dsc));
  }
  if (dsc->index != nullptr) std::fclose(dsc->index);
  dsc->data = nullptr;
  dsc->index = nullptr;
  free_mem(dsc);
  dsc->state = DSC_IN_MEMORY;
}

int32_t DSC_Fill(DSC* dsc, DriverRecord* drv, uint32_t hCursor, Dataset* ds, int32_t* total) {
  if (dsc == nullptr || ds == nullptr || drv == nullptr || total == nullptr) return ERR_GENERAL;
  DatasetFree(ds);
  free_mem(dsc);
  dsc->rowBytes = 0;
  dsc->heldRowBytes = 0;
  *total = 0;
  // Each block is encoded as it comes, into images of the files that stay in
  // memory while they are small and are written to the files, and from then on
  // in large writes, once they are not: every row costs the bytes it holds,
  // whatever the widths its columns were declared with, and nothing held is
  // copied again. The first block has a Dataset of its own: a result of one
  // block is kept as the agent delivered it.
  const size_t memoryBytes = tMemoryBytes != 0 ? tMemoryBytes : kMemoryBytes;
  Dataset first{}, batch{};
  Spill sp;
  bool toFiles = false;
  int32_t blocks = 0;
  int32_t rc = 0;
  for (;;) {
    Dataset* block = blocks == 0 ? &first : &batch;
    rc = drv->ops->DRV_Fetch(hCursor, DSC_BATCH_ROWS, block);
    if (rc != 0 || block->rowCount <= 0) break;
    const int32_t got = block->rowCount;
    if (blocks == 0) {
      dsc->rowBytes = static_cast<uint32_t>(std::min<uint64_t>(row_bytes(first), UINT32_MAX));
      if (!put_header(sp.data, &first, 0)) rc = ERR_MEMORY;
    } else if (!same_columns(first, batch)) {
      rc = ERR_GENERAL;
    }
    if (rc == 0 && !spill_rows(sp, block, 0, got)) rc = ERR_MEMORY;
    if (rc != 0) break;
    ++blocks;
    *total += got;
    if (!toFiles && sp.data.n + sp.index.n > memoryBytes) {
      // The images go to the files as they stand; files still holding an
      // earlier result start again empty.
      if (dsc->data == nullptr || dsc->index == nullptr) {
        if (int32_t orc = dsc_Open(dsc); orc != 0) {
          report_temp_failure(hCursor, errno);
          rc = orc;
          break;
        }
      }
      dsc->state = DSC_SPILLED;
      toFiles = true;
      if (::ftruncate(fileno(dsc->data), 0) != 0 || ::ftruncate(fileno(dsc->index), 0) != 0 ||
          !spill_flush(sp, dsc->data, dsc->index, first.colCount)) {
        report_temp_failure(hCursor, errno);
        rc = ERR_GENERAL;
        break;
      }
    } else if (toFiles && sp.data.n >= kFlushBytes &&
               !spill_flush(sp, dsc->data, dsc->index, first.colCount)) {
      report_temp_failure(hCursor, errno);
      rc = ERR_GENERAL;
      break;
    }
  }
  const uint64_t encoded = sp.dataEnd + sp.data.n;
  if (*total > 0)
    dsc->heldRowBytes = static_cast<uint32_t>(std::min<uint64_t>(encoded / uint64_t(*total) + 1, UINT32_MAX));
  if (rc == 0 && toFiles && !spill_flush(sp, dsc->data, dsc->index, first.colCount)) {
    report_temp_failure(hCursor, errno);
    rc = ERR_GENERAL;
  }
  if (rc == 0 && dsc->declared != nullptr) rc = layout_only(dsc->declared, first);
  DatasetFree(&batch);
  if (rc != 0 || toFiles || blocks == 0) {
    // An empty result keeps the layout the agent gave it; a failed read keeps no rows.
    if (rc == 0 && blocks == 0) {
      *ds = first;
      first = Dataset{};
    } else if (rc == 0) {
      rc = layout_only(ds, first);
    }
    DatasetFree(&first);
    return rc;
  }
  unsigned char head[8];
  put_head(head, first.colCount, sp.rows);
  std::memcpy(sp.data.p, head, 8);
  // A result whose slots hold little more than its values stays in the caller's
  // Dataset, every row at hand; any other is read in windows, each value then
  // taking in memory the bytes it holds.
  // Sized by its values, a result of few rows is kept whole whenever those
  // slots take that little room.
  const uint64_t slots = uint64_t(*total) * dsc->rowBytes;
  const uint64_t room = std::max<uint64_t>(kDenseSlack, 2 * uint64_t(sp.data.n));
  const bool dense = *total <= DSC_MEMORY_ROWS && slots <= room;
  const bool fitting = dsc->fitCells != 0 && *total <= DSC_MEMORY_ROWS;
  if (dense && blocks == 1) {
    *ds = first;
    first = Dataset{};
    return 0;
  }
  auto* mem = new (std::nothrow) DscMemory;
  if (mem == nullptr) {
    DatasetFree(&first);
    return ERR_MEMORY;
  }
  mem->images = true;
  mem->data.swap(sp.data);
  mem->index.swap(sp.index);
  dsc->mem = mem;
  bool whole = false;
  if (dense || fitting) {
    Source src;
    src.mdata = &mem->data;
    src.mindex = &mem->index;
    Fit fit;
    fit.limit = room;
    if (read_window(src, ds, 0, 0, fitting ? &fit : nullptr) != 1)
      rc = ERR_MEMORY;
    else
      whole = !fit.dropped;
  }
  if (whole || rc != 0) {
    free_mem(dsc);
  } else {
    dsc->state = DSC_SPILLED;
    rc = layout_only(ds, first);
  }
  DatasetFree(&first);
  return rc;
}

int32_t DSC_GetWindow(DSC* dsc, int32_t first, uint32_t count, int32_t* windowStart,
                      Dataset* ds) {
  if (dsc == nullptr || windowStart == nullptr) return ERR_GENERAL;
  if (dsc->state != DSC_SPILLED) {
    *windowStart = 0;
    return 0;
  }
  if (first < 0) return ERR_GENERAL;
  const int64_t want = count == 0 ? 1 : count > INT32_MAX ? INT32_MAX : int64_t(count);
  const int64_t loadedEnd = int64_t(*windowStart) + dsc->windowRows;
  if (*windowStart != -1 && first >= *windowStart && loadedEnd >= int64_t(first) + want) return 0;
  // A jump reads only the rows asked for; a scroll on from the rows loaded,
  // forward or back, reads ahead in its direction, as far as the memory a
  // window may take allows.
  int64_t rows = want;
  int64_t start = first;
  if (*windowStart != -1 && dsc->windowRows > 0) {
    int64_t most = DSC_MEMORY_ROWS;
    const uint32_t perRow = dsc->fitCells != 0 ? dsc->heldRowBytes : dsc->rowBytes;
    if (perRow > 0) most = std::min<int64_t>(most, int64_t(kWindowBytes / perRow));
    const int64_t ahead = std::max<int64_t>(want, std::min<int64_t>(kReadAhead * want, most));
    if (first == loadedEnd) {
      rows = ahead;
    } else if (int64_t(first) + want == *windowStart) {
      rows = ahead;
      start = std::max<int64_t>(0, int64_t(first) + want - ahead);
    }
  }
  dsc->windowRows = static_cast<int32_t>(rows);
  // Only a window that reads ahead keeps rows past the request for long.
  Fit fit;
  const bool fitting = dsc->fitCells != 0 && rows > want;
  if (fitting) {
    fit.mem = dsc->mem;
    fit.askFirst = first;
    fit.askEnd = static_cast<int32_t>(std::min<int64_t>(int64_t(first) + want, INT32_MAX));
    fit.limit = kWindowBytes;
  }
  if (int32_t rc = dsc_Load(dsc, ds, static_cast<int32_t>(start), fitting ? &fit : nullptr);
      rc != 0) {
    *windowStart = -1;
    return rc;
  }
  if (fitting && fit.dropped) {
    // The rows kept stop short of those read ahead: the window is what it holds.
    start = fit.first;
    dsc->windowRows = fit.rows;
  }
  *windowStart = static_cast<int32_t>(start);
  return 0;
}

int32_t DSC_ReplaceRow(DSC* dsc, int32_t row, Dataset* src, uint32_t srcRow) {
  if (dsc == nullptr || src == nullptr || dsc->state != DSC_SPILLED || row < 0 ||
      srcRow >= uint32_t(src->rowCount < 0 ? 0 : src->rowCount))
    return ERR_GENERAL;
  if (dsc->mem == nullptr) {
    dsc->mem = new (std::nothrow) DscMemory;
    if (dsc->mem == nullptr) return ERR_MEMORY;
  }
  DscMemory& mem = *dsc->mem;
  const size_t at = mem.changed.n;
  if (!encode_row(mem.changed, *src, srcRow, fixed_room(*src))) return ERR_MEMORY;
  try {
    mem.changedAt[row] = at;
  } catch (...) {
    mem.changed.n = at;
    return ERR_MEMORY;
  }
  return 0;
}
