// ixr_sqlfn.cpp -- SQL functions of the embedded server. A function that fails raises an
// SQLite error whose message carries the Informix code ("ixr:<code>:<name>"), which
// fromSqlite turns back into that code.
// Threading: per-connection registration; the state pointer is the session's.
#include "platform/informix/ixr_sqlfn.h"

#include "platform/informix/ixr_convert.h"
#include "platform/informix/ixr_datetime.h"
#include "platform/informix/ixr_decimal.h"
#include "platform/informix/ixr_types.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace ixr {
namespace {

void raise(sqlite3_context* ctx, int code) {
  std::string m = functionError(code);
  sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
}

bool anyNull(int argc, sqlite3_value** argv) {
  for (int k = 0; k < argc; ++k)
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return true;
  return false;
}

int valDec(const Val& x, Dec& d) {
  switch (x.kind) {
    case Val::Int: d = decFromInt(x.intValue); return 0;
    case Val::Real: d = decFromDouble(x.realValue); return 0;
    default:
      return decParse(std::string_view(x.data ? x.data : "", static_cast<size_t>(x.size)), d);
  }
}

int argDec(sqlite3_value* v, Dec& d) { return valDec(fromSqliteValue(v), d); }

// A decimal result as text: at its own scale, or with no trailing zeros (natural).
std::string decResultText(const Dec& d, bool natural) {
  std::string s;
  decFormatTo(d, natural ? -1 : (d.scale > 0 ? d.scale : 0), s);
  return s;
}

void resultDec(sqlite3_context* ctx, const Dec& d, bool natural) {
  const std::string s = decResultText(d, natural);
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fnConv(sqlite3_context* ctx, int, sqlite3_value** argv) {
  IxType from{static_cast<int16_t>(sqlite3_value_int(argv[1])), sqlite3_value_int(argv[2])};
  IxType to{static_cast<int16_t>(sqlite3_value_int(argv[3])), sqlite3_value_int(argv[4])};
  Val in = fromSqliteValue(argv[0]), out;
  if (auto e = convertValue(in, from, to, out)) return raise(ctx, e.code);
  resultVal(ctx, out);
}

// A value stored into a character column of a MODE ANSI database: refused when longer.
void fnStore(sqlite3_context* ctx, int, sqlite3_value** argv) {
  IxType from{static_cast<int16_t>(sqlite3_value_int(argv[1])), sqlite3_value_int(argv[2])};
  IxType to{static_cast<int16_t>(sqlite3_value_int(argv[3])), sqlite3_value_int(argv[4])};
  Val in = fromSqliteValue(argv[0]), out;
  if (auto e = storeValue(in, from, to, true, out)) return raise(ctx, e.code);
  resultVal(ctx, out);
}

template <int (*Op)(const Dec&, const Dec&, Dec&), bool Natural>
void fnDecBin(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  Dec a, b, r;
  if (int rc = argDec(argv[0], a)) return raise(ctx, rc);
  if (int rc = argDec(argv[1], b)) return raise(ctx, rc);
  if (int rc = Op(a, b, r)) return raise(ctx, rc);
  resultDec(ctx, r, Natural);
}

void fnDecNeg(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  Dec a;
  if (int rc = argDec(argv[0], a)) return raise(ctx, rc);
  resultDec(ctx, decNeg(a), false);
}

void fnDecAbs(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  Dec a;
  if (int rc = argDec(argv[0], a)) return raise(ctx, rc);
  a.neg = false;
  resultDec(ctx, a, false);
}

void fnDecCmp(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  Dec a, b;
  if (int rc = argDec(argv[0], a)) return raise(ctx, rc);
  if (int rc = argDec(argv[1], b)) return raise(ctx, rc);
  sqlite3_result_int(ctx, decCmp(a, b));
}

template <bool Truncate>
void fnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  Dec a;
  if (int rc = argDec(argv[0], a)) return raise(ctx, rc);
  int n = sqlite3_value_int(argv[1]);
  if (n < -32 || n > 32) return raise(ctx, IXR_E_SYNTAX);
  Dec r = decRound(a, n, Truncate);
  std::string s;
  decFormatTo(r, n > 0 ? n : 0, s);
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// CEIL (Up) or FLOOR of a DECIMAL, exactly: the integer part, one further out when a
// fraction is left on that side.
template <bool Up>
void fnDecCeil(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  Dec a;
  if (int rc = argDec(argv[0], a)) return raise(ctx, rc);
  const Dec whole = decRound(a, 0, true);
  Dec r = whole;
  const int side = decCmp(a, whole);
  if (side != 0 && (side > 0) == Up)
    if (int rc = (Up ? decAdd : decSub)(whole, decFromInt(1), r)) return raise(ctx, rc);
  std::string s;
  decFormatTo(r, 0, s);
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fnToday(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, dateToday()); }

// A double from the 64 bits that hold it: the constants the translation writes, which
// SQLite's reading of decimal text can take for the double next to them.
void fnF64(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const uint64_t bits = static_cast<uint64_t>(sqlite3_value_int64(argv[0]));
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  sqlite3_result_double(ctx, d);
}

// ix_divisor(y): y unchanged, where a zero that would divide is refused (-1202); SQLite's
// own / and % answer NULL for it, a value the server never gives.
void fnDivisor(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int t = sqlite3_value_numeric_type(argv[0]);
  if ((t == SQLITE_INTEGER && sqlite3_value_int64(argv[0]) == 0) ||
      (t == SQLITE_FLOAT && sqlite3_value_double(argv[0]) == 0))
    return raise(ctx, IXR_E_DIVIDE_BY_ZERO);
  sqlite3_result_value(ctx, argv[0]);
}

void fnCurrent(sqlite3_context* ctx, int, sqlite3_value** argv) {
  int q = sqlite3_value_int(argv[0]);
  DtFields now = dtNow(), f;
  dtExtend(now, IXR_QUAL_YEAR_TO_F5, q, f);
  char buf[40];
  int n = dtFormatTo(f, q, buf);
  sqlite3_result_text(ctx, buf, n, SQLITE_TRANSIENT);
}

void fnPart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  int q = sqlite3_value_int(argv[1]), part = sqlite3_value_int(argv[2]);
  int y, m, d;
  int64_t days;
  if (q == 0) {
    days = sqlite3_value_int64(argv[0]);
    civilFromDays(days, y, m, d);
  } else {
    DtFields f, g;
    const char* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (int rc = dtParse(t ? t : "", q, f)) return raise(ctx, rc);
    if (int rc = dtExtend(f, q, qualMake(IXR_TU_YEAR, IXR_TU_DAY, 0, false), g))
      return raise(ctx, rc);
    y = g.field[0];
    m = g.field[1];
    d = g.field[2];
    days = daysFromCivil(y, m, d);
  }
  int v = part == 0 ? y : part == 1 ? m : part == 2 ? d : dateWeekday(static_cast<int32_t>(days));
  sqlite3_result_int(ctx, v);
}

void fnMdy(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  int m = sqlite3_value_int(argv[0]), d = sqlite3_value_int(argv[1]),
      y = sqlite3_value_int(argv[2]);
  if (y < 1 || y > 9999) return raise(ctx, IXR_E_BAD_YEAR);
  if (m < 1 || m > 12) return raise(ctx, IXR_E_BAD_MONTH);
  if (d < 1 || d > daysInMonth(y, m)) return raise(ctx, IXR_E_BAD_DAY);
  sqlite3_result_int64(ctx, daysFromCivil(y, m, d));
}

// Length of the UTF-8 character starting at p.
int charLen(const char* p, const char* end) {
  unsigned char c = static_cast<unsigned char>(*p);
  int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return p + n <= end ? n : static_cast<int>(end - p);
}

// The code point of the UTF-8 character starting at p (its bytes as they are when it is cut
// short).
char32_t codePoint(const char* p, const char* end) {
  const int n = charLen(p, end);
  const auto b = [&](int k) { return static_cast<char32_t>(static_cast<unsigned char>(p[k])); };
  if (n == 1) return b(0);
  static const char32_t kLead[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t c = b(0) & kLead[n];
  for (int k = 1; k < n; ++k) c = c << 6 | (b(k) & 0x3F);
  return c;
}

// LIKE (% and _) or MATCHES (*, ?, [set], [^set] with ranges); case-sensitive, with an
// escape character, on UTF-8 text.
bool patternMatch(const char* s, const char* se, const char* p, const char* pe, char esc,
                  bool matches) {
  const char any = matches ? '*' : '%', one = matches ? '?' : '_';
  while (p < pe) {
    char c = *p;
    if (c == esc && p + 1 < pe) {
      int n = charLen(p + 1, pe);
      if (se - s < n || std::memcmp(s, p + 1, static_cast<size_t>(n)) != 0) return false;
      s += n;
      p += 1 + n;
    } else if (c == any) {
      while (p < pe && *p == any) ++p;
      if (p == pe) return true;
      for (const char* t = s; t <= se; t += (t < se ? charLen(t, se) : 1))
        if (patternMatch(t, se, p, pe, esc, matches)) return true;
      return false;
    } else if (c == one) {
      if (s >= se) return false;
      s += charLen(s, se);
      ++p;
    } else if (c == '[' && matches) {
      if (s >= se) return false;
      const char* q = p + 1;
      bool negate = q < pe && *q == '^';
      if (negate) ++q;
      // A set's members and ranges are characters, compared by their code points.
      bool hit = false;
      const char32_t sc = codePoint(s, se);
      bool first = true;
      while (q < pe && (*q != ']' || first)) {
        first = false;
        const char32_t lo = codePoint(q, pe);
        q += charLen(q, pe);
        if (q + 1 < pe && *q == '-' && q[1] != ']') {
          const char32_t hi = codePoint(q + 1, pe);
          if (sc >= lo && sc <= hi) hit = true;
          q += 1 + charLen(q + 1, pe);
        } else if (sc == lo) {
          hit = true;
        }
      }
      if (q >= pe) return false;  // an unclosed set matches nothing
      if (hit == negate) return false;
      s += charLen(s, se);
      p = q + 1;
    } else {
      int n = charLen(p, pe);
      if (se - s < n || std::memcmp(s, p, static_cast<size_t>(n)) != 0) return false;
      s += n;
      p += n;
    }
  }
  return s == se;
}

// The pattern's length without its trailing blanks, keeping a blank that an escape makes
// a character to match.
int patternEnd(const char* p, int pn, char esc) {
  int i = 0, end = 0;
  while (i < pn) {
    if (p[i] == esc && i + 1 < pn) {
      i += 1 + charLen(p + i + 1, p + pn);
      end = i;
    } else {
      const bool blank = p[i] == ' ';
      i += charLen(p + i, p + pn);
      if (!blank) end = i;
    }
  }
  return end;
}

template <bool Matches>
void fnLike(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  const char* s = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  int sn = sqlite3_value_bytes(argv[0]);
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  int pn = sqlite3_value_bytes(argv[1]);
  char esc = '\\';
  if (sqlite3_value_type(argv[2]) != SQLITE_NULL) {
    const char* e = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    esc = e && *e ? *e : 0;
  }
  if (sqlite3_value_int(argv[3])) {
    // CHAR values are compared without their padding.
    while (sn > 0 && s[sn - 1] == ' ') --sn;
    pn = patternEnd(p, pn, esc);
  }
  bool r = patternMatch(s, s + sn, p, p + pn, esc, Matches);
  sqlite3_result_int(ctx, r);
}

// The byte length of the first n characters of s (all of s when it has fewer).
size_t charsPrefix(std::string_view s, size_t n) {
  size_t at = 0;
  for (; n > 0 && at < s.size(); --n)
    at += static_cast<size_t>(charLen(s.data() + at, s.data() + s.size()));
  return at;
}

size_t charCount(std::string_view s) {
  size_t n = 0;
  for (size_t at = 0; at < s.size(); ++n)
    at += static_cast<size_t>(charLen(s.data() + at, s.data() + s.size()));
  return n;
}

// LPAD and RPAD count and cut whole characters: a character is never split.
template <bool Left>
void fnPad(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  std::string_view pad(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])),
                       static_cast<size_t>(sqlite3_value_bytes(argv[2])));
  int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0 || n > 32739) return raise(ctx, IXR_E_SYNTAX);
  const size_t want = static_cast<size_t>(n), have = charCount(s);
  if (have >= want || pad.empty()) {
    s.resize(charsPrefix(s, want));
  } else {
    std::string fill;
    const size_t padChars = charCount(pad);
    for (size_t left = want - have; left > 0;) {
      const size_t take = std::min(left, padChars);
      fill.append(pad.substr(0, charsPrefix(pad, take)));
      left -= take;
    }
    s = Left ? fill + s : s + fill;
  }
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// ix_substr(x, start, standard[, length]), by characters. SUBSTRING (standard) starts at
// start, positions before the first taking their share of the length; SUBSTR takes a start
// of 0 for 1 and a negative one as counted back from the end, and a negative length as the
// characters before the start (the driver's RIGHT escape names each argument once so).
void fnSubstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const std::string_view s(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                           static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  int64_t from = sqlite3_value_int64(argv[1]);
  const int64_t chars = static_cast<int64_t>(charCount(s));
  const bool standard = sqlite3_value_int(argv[2]) != 0;
  if (!standard) {
    if (from == 0) from = 1;
    if (from < 0) from += chars + 1;
  }
  // The characters from..end-1, counted from 1; past the text on either side, none.
  int64_t end = INT64_MAX;
  if (argc == 4) {
    const int64_t n = sqlite3_value_int64(argv[3]);
    if (n < 0 && !standard) {
      // Bounded first, so that the sum cannot overflow; a text has far fewer characters.
      constexpr int64_t kFar = int64_t{1} << 40;
      end = from;
      from = std::max(from, -kFar) + std::max(n, -kFar);
    } else {
      end = n <= 0 ? from : (from > INT64_MAX - n ? INT64_MAX : from + n);
    }
  }
  const int64_t a = std::clamp<int64_t>(from, 1, chars + 1),
                b = std::clamp<int64_t>(end, a, chars + 1);
  const size_t at = charsPrefix(s, static_cast<size_t>(a - 1));
  const size_t len = charsPrefix(s.substr(at), static_cast<size_t>(b - a));
  sqlite3_result_text(ctx, s.data() + at, static_cast<int>(len), SQLITE_TRANSIENT);
}

// LENGTH counts the bytes of a value without its trailing blanks.
void fnLength(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  int n = sqlite3_value_bytes(argv[0]);
  while (n > 0 && p[n - 1] == ' ') --n;
  sqlite3_result_int(ctx, n);
}

void fnInitcap(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  bool start = true;
  for (char& c : s) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alpha) c = start ? static_cast<char>(c & ~0x20) : static_cast<char>(c | 0x20);
    // A character beyond ASCII (any byte of it) keeps its word going: é in élan.
    start = !alpha && !(c >= '0' && c <= '9') && static_cast<unsigned char>(c) < 0x80;
  }
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fnSerial(sqlite3_context* ctx, int, sqlite3_value** argv) {
  FnState* st = static_cast<FnSlot*>(sqlite3_user_data(ctx))->state;
  int64_t v = sqlite3_value_type(argv[0]) == SQLITE_NULL ? 0 : sqlite3_value_int64(argv[0]);
  if (v < 0) return raise(ctx, IXR_E_INT_OVERFLOW);
  if (v == 0) {
    v = ++st->serialLast;
    st->serialChanged = true;
  } else if (v > st->serialLast) {
    st->serialLast = v;
    st->serialChanged = true;
  }
  if (v > 2147483647) return raise(ctx, IXR_E_INT_OVERFLOW);
  st->serialAssigned = v;
  sqlite3_result_int64(ctx, v);
}

void fnDbinfo(sqlite3_context* ctx, int, sqlite3_value** argv) {
  FnState* st = static_cast<FnSlot*>(sqlite3_user_data(ctx))->state;
  const char* k = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string key = k ? k : "";
  if (key == "sqlca.sqlerrd1") return sqlite3_result_int64(ctx, st->lastSerial);
  if (key == "sqlca.sqlerrd2") return sqlite3_result_int64(ctx, st->lastRows);
  if (key == "sessionid") return sqlite3_result_int64(ctx, st->sessionId);
  if (key == "utc_current") return sqlite3_result_int64(ctx, static_cast<int64_t>(time(nullptr)));
  sqlite3_result_null(ctx);
}

void fnUser(sqlite3_context* ctx, int, sqlite3_value**) {
  FnState* st = static_cast<FnSlot*>(sqlite3_user_data(ctx))->state;
  sqlite3_result_text(ctx, st->user.data(), static_cast<int>(st->user.size()), SQLITE_TRANSIENT);
}

struct SumState {
  bool any = false;
  bool real = false;
  double r = 0;
  Dec d;
  int64_t n = 0;
  bool failed = false;
};

void sumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, sizeof(SumState)));
  if (!s || s->failed || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  if (!s->any) new (s) SumState();
  s->any = true;
  s->n++;
  if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT || s->real) {
    if (!s->real) {
      s->real = true;
      s->r = decToDouble(s->d);
    }
    s->r += sqlite3_value_double(argv[0]);
    return;
  }
  Dec v, r;
  if (int rc = argDec(argv[0], v)) {
    s->failed = true;
    return raise(ctx, rc);
  }
  if (int rc = decAdd(s->d, v, r)) {
    s->failed = true;
    return raise(ctx, rc);
  }
  s->d = r;
}

template <bool Avg>
void sumFinal(sqlite3_context* ctx) {
  auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
  if (!s || !s->any) return sqlite3_result_null(ctx);
  if (s->failed) return;
  if (s->real) return sqlite3_result_double(ctx, Avg ? s->r / static_cast<double>(s->n) : s->r);
  if (!Avg) return resultDec(ctx, s->d, false);
  Dec r;
  decDiv(s->d, decFromInt(s->n), r);
  resultDec(ctx, r, true);
}

// ix_one(v): the one value of a scalar subquery's rows, NULL for none; a second row is
// Informix's -284, where SQLite would answer the first row's value.
struct OneState {
  sqlite3_value* value;
  int64_t rows;
};

void oneStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* s = static_cast<OneState*>(sqlite3_aggregate_context(ctx, sizeof(OneState)));
  if (!s) return sqlite3_result_error_nomem(ctx);
  if (++s->rows == 1) {
    s->value = sqlite3_value_dup(argv[0]);
    if (!s->value) return sqlite3_result_error_nomem(ctx);
  } else {
    raise(ctx, IXR_E_SUBQUERY_ROWS);
  }
}

void oneFinal(sqlite3_context* ctx) {
  auto* s = static_cast<OneState*>(sqlite3_aggregate_context(ctx, 0));
  if (!s || s->rows == 0) return sqlite3_result_null(ctx);
  if (s->rows == 1 && s->value)
    sqlite3_result_value(ctx, s->value);
  else
    raise(ctx, IXR_E_SUBQUERY_ROWS);
  sqlite3_value_free(s->value);
}

// strftime-like formats of TO_CHAR and TO_DATE: %Y %y %m %d %H %M %S %F[n] %b %B %a %A %p %I %%.
const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                       "Thursday", "Friday", "Saturday"};

void fnToChar(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  IxType from{static_cast<int16_t>(sqlite3_value_int(argv[1])), sqlite3_value_int(argv[2])};
  Val in = fromSqliteValue(argv[0]);
  int fc = baseType(from.code);
  if ((fc != IXR_TYPE_DATE && fc != IXR_TYPE_DATETIME) ||
      sqlite3_value_type(argv[3]) == SQLITE_NULL) {
    std::string s;
    if (auto e = valueToText(in, from, s)) return raise(ctx, e.code);
    return sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  Val dt;
  int q = IXR_QUAL_YEAR_TO_F5;
  if (auto e = convertValue(in, from, tDatetime(q), dt)) return raise(ctx, e.code);
  DtFields f;
  dtParse(std::string_view(dt.data, static_cast<size_t>(dt.size)), q, f);
  const char* fmt = reinterpret_cast<const char*>(sqlite3_value_text(argv[3]));
  std::string out;
  char buf[32];
  int64_t days = daysFromCivil(f.field[0], f.field[1], f.field[2]);
  for (const char* p = fmt; *p; ++p) {
    if (*p != '%' || !p[1]) {
      out.push_back(*p);
      continue;
    }
    char c = *++p;
    switch (c) {
      case 'Y': std::snprintf(buf, sizeof buf, "%04d", f.field[0]); break;
      case 'y': std::snprintf(buf, sizeof buf, "%02d", f.field[0] % 100); break;
      case 'm': std::snprintf(buf, sizeof buf, "%02d", f.field[1]); break;
      case 'd': std::snprintf(buf, sizeof buf, "%02d", f.field[2]); break;
      case 'H': std::snprintf(buf, sizeof buf, "%02d", f.field[3]); break;
      case 'I':
        std::snprintf(buf, sizeof buf, "%02d", f.field[3] % 12 == 0 ? 12 : f.field[3] % 12);
        break;
      case 'M': std::snprintf(buf, sizeof buf, "%02d", f.field[4]); break;
      case 'S': std::snprintf(buf, sizeof buf, "%02d", f.field[5]); break;
      case 'p': std::snprintf(buf, sizeof buf, "%s", f.field[3] < 12 ? "AM" : "PM"); break;
      case 'b': std::snprintf(buf, sizeof buf, "%.3s", kMonths[f.field[1] - 1]); break;
      case 'B': std::snprintf(buf, sizeof buf, "%s", kMonths[f.field[1] - 1]); break;
      case 'a':
        std::snprintf(buf, sizeof buf, "%.3s", kDays[dateWeekday(static_cast<int32_t>(days))]);
        break;
      case 'A':
        std::snprintf(buf, sizeof buf, "%s", kDays[dateWeekday(static_cast<int32_t>(days))]);
        break;
      case 'F': {
        int n = 3;
        if (p[1] >= '1' && p[1] <= '5') n = *++p - '0';
        static const int kDiv[6] = {100000, 10000, 1000, 100, 10, 1};
        std::snprintf(buf, sizeof buf, "%0*d", n, f.field[6] / kDiv[n]);
        break;
      }
      case '%': std::snprintf(buf, sizeof buf, "%%"); break;
      default: std::snprintf(buf, sizeof buf, "%%%c", c); break;
    }
    out += buf;
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void fnToDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  DtFields f;
  f.field[0] = 1;
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    if (int rc = dtParseAny(s, IXR_QUAL_YEAR_TO_F5, f)) return raise(ctx, rc);
  } else {
    const char* fmt = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    size_t i = 0;
    auto num = [&](int maxd, int& out) {
      int n = 0, v = 0;
      while (i < s.size() && n < maxd && s[i] >= '0' && s[i] <= '9')
        v = v * 10 + (s[i++] - '0'), ++n;
      out = v;
      return n > 0;
    };
    for (const char* p = fmt; *p; ++p) {
      if (*p != '%' || !p[1]) {
        if (i < s.size()) ++i;
        continue;
      }
      char c = *++p;
      bool ok = true;
      int v = 0;
      switch (c) {
        case 'Y': ok = num(4, f.field[0]); break;
        case 'y': ok = num(2, v), f.field[0] = 2000 + v; break;
        case 'm': ok = num(2, f.field[1]); break;
        case 'd': ok = num(2, f.field[2]); break;
        case 'H': ok = num(2, f.field[3]); break;
        case 'M': ok = num(2, f.field[4]); break;
        case 'S': ok = num(2, f.field[5]); break;
        case 'F': {
          int n = 0;
          while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 5)
            v = v * 10 + (s[i++] - '0'), ++n;
          while (n++ < 5) v *= 10;
          f.field[6] = v;
          if (p[1] >= '1' && p[1] <= '5') ++p;
          break;
        }
        default: ok = false; break;
      }
      if (!ok) return raise(ctx, IXR_E_BAD_DATE);
    }
    if (int rc = dtValidate(f, IXR_QUAL_YEAR_TO_F5)) return raise(ctx, rc);
  }
  char buf[40];
  int n = dtFormatTo(f, IXR_QUAL_YEAR_TO_F5, buf);
  sqlite3_result_text(ctx, buf, n, SQLITE_TRANSIENT);
}

int decCollate(void*, int na, const void* a, int nb, const void* b) {
  return decTextCmp(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

// ------------------------------------------------------------ chains of one operator

// A chain (a + b - c ..., a || b || c ...) is one call that applies its links in order,
// where a call or parenthesis per link would nest as deep as the chain is long. Up to
// SQLite's limit of arguments the operands are the call's own; a longer chain hands them
// over packed into a blob by ix_pack, a hundred at a time, and packs of packs by ix_packs.
enum : unsigned char { kPackNull, kPackInt, kPackReal, kPackText, kPackBlob };

void packValue(std::string& out, sqlite3_value* v) {
  const int t = sqlite3_value_type(v);
  if (t == SQLITE_NULL) {
    out += static_cast<char>(kPackNull);
  } else if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
    const int64_t i = sqlite3_value_int64(v);
    const double r = sqlite3_value_double(v);
    out += static_cast<char>(t == SQLITE_INTEGER ? kPackInt : kPackReal);
    out.append(reinterpret_cast<const char*>(t == SQLITE_INTEGER ? static_cast<const void*>(&i)
                                                                 : static_cast<const void*>(&r)),
               8);
  } else {
    const void* p = t == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(v))
                                     : sqlite3_value_blob(v);
    const auto n = static_cast<uint32_t>(sqlite3_value_bytes(v));
    out += static_cast<char>(t == SQLITE_TEXT ? kPackText : kPackBlob);
    out.append(reinterpret_cast<const char*>(&n), 4);
    if (n) out.append(static_cast<const char*>(p), n);
  }
}

void fnPack(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string out;
  for (int k = 0; k < argc; ++k) packValue(out, argv[k]);
  sqlite3_result_blob(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void fnPacks(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string out;
  for (int k = 0; k < argc; ++k)
    if (const void* p = sqlite3_value_blob(argv[k]))
      out.append(static_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(argv[k])));
  sqlite3_result_blob(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// The text of a chain call's first argument (its operators or steps); false for a call
// no chain makes.
bool chainHead(int argc, sqlite3_value** argv, std::string_view& head) {
  if (argc < 2 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) return false;
  head = std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                          static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  return true;
}

// The operands of a chain call of `links` links: the first, then the rest as they stand or
// packed; false for a call no chain makes. The values view SQLite's memory, valid for the
// call.
bool chainValues(int argc, sqlite3_value** argv, size_t links, std::vector<Val>& vals) {
  vals.reserve(links + 1);
  vals.push_back(fromSqliteValue(argv[1]));
  if (static_cast<size_t>(argc) == links + 2) {
    for (int k = 2; k < argc; ++k) vals.push_back(fromSqliteValue(argv[k]));
    return true;
  }
  if (argc != 3 || sqlite3_value_type(argv[2]) != SQLITE_BLOB) return false;
  const char* p = static_cast<const char*>(sqlite3_value_blob(argv[2]));
  const char* end = p + sqlite3_value_bytes(argv[2]);
  while (p && p < end) {
    const unsigned char tag = static_cast<unsigned char>(*p++);
    if (tag == kPackNull) {
      vals.push_back(Val::null());
    } else if ((tag == kPackInt || tag == kPackReal) && end - p >= 8) {
      int64_t i;
      double r;
      std::memcpy(tag == kPackInt ? static_cast<void*>(&i) : static_cast<void*>(&r), p, 8);
      vals.push_back(tag == kPackInt ? Val::ofInt(i) : Val::ofReal(r));
      p += 8;
    } else if ((tag == kPackText || tag == kPackBlob) && end - p >= 4) {
      uint32_t n;
      std::memcpy(&n, p, 4);
      p += 4;
      if (static_cast<size_t>(end - p) < n) return false;
      vals.push_back(Val::view(p, static_cast<int>(n), tag == kPackText ? Val::Text : Val::Blob));
      p += n;
    } else {
      return false;
    }
  }
  return vals.size() == links + 1;
}

bool chainOperands(int argc, sqlite3_value** argv, std::string_view& ops, std::vector<Val>& vals) {
  return chainHead(argc, argv, ops) && chainValues(argc, argv, ops.size(), vals);
}

// A value as SQLite's arithmetic reads it: an integer stays one, text and blobs count as
// the number they begin with (an integer when it is one exactly), anything else as a real.
struct Num {
  bool isInt = false;
  int64_t i = 0;
  double r = 0;
};

Num numOf(const Val& v) {
  Num n;
  if (v.kind == Val::Int) {
    n.isInt = true;
    n.i = v.intValue;
    n.r = static_cast<double>(v.intValue);
    return n;
  }
  if (v.kind == Val::Real) {
    n.r = v.realValue;
    return n;
  }
  const char* b = v.data ? v.data : "";
  const char* e = b + v.size;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (b < e && space(*b)) ++b;
  while (e > b && space(e[-1])) --e;
  const char* digits = b < e && (*b == '+' || *b == '-') ? b + 1 : b;
  if (digits < e && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
    const char* from = *b == '+' ? b + 1 : b;
    std::from_chars(from, e, n.r);
    int64_t i;
    const auto [at, ec] = std::from_chars(from, e, i);
    if (ec == std::errc() && at == e) {
      n.isInt = true;
      n.i = i;
      return n;
    }
  }
  // As SQLite takes a real that an integer holds exactly for that integer.
  constexpr double kExact = 2251799813685248.0;  // 2^51
  if (n.r == 0 || (n.r > -kExact && n.r < kExact && n.r == std::trunc(n.r))) {
    n.isInt = true;
    n.i = static_cast<int64_t>(n.r);
  }
  return n;
}

// A real as SQLite's CAST(... AS INTEGER) makes it: cut toward zero, saturating at the
// ends of the range.
int64_t realToInt64(double r) {
  if (std::isnan(r)) return 0;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  if (r >= 9223372036854775807.0) return INT64_MAX;
  return static_cast<int64_t>(r);
}

// One link of SQLite's arithmetic (+ - * /): integers while they hold the result, reals
// beyond; NULL for a NULL operand, for division by zero and for a result that is no number.
Val arith(char op, const Val& a, const Val& b) {
  if (a.kind == Val::Null || b.kind == Val::Null) return Val::null();
  const Num x = numOf(a), y = numOf(b);
  if (x.isInt && y.isInt) {
    int64_t r = 0;
    bool over = false;
    switch (op) {
      case '+': over = __builtin_add_overflow(x.i, y.i, &r); break;
      case '-': over = __builtin_sub_overflow(x.i, y.i, &r); break;
      case '*': over = __builtin_mul_overflow(x.i, y.i, &r); break;
      default:
        if (y.i == 0) return Val::null();
        over = y.i == -1 && x.i == INT64_MIN;
        if (!over) r = x.i / y.i;
        break;
    }
    if (!over) return Val::ofInt(r);
  }
  double r;
  switch (op) {
    case '+': r = x.r + y.r; break;
    case '-': r = x.r - y.r; break;
    case '*': r = x.r * y.r; break;
    default:
      if (y.r == 0) return Val::null();
      r = x.r / y.r;
      break;
  }
  return std::isnan(r) ? Val::null() : Val::ofReal(r);
}

// A value as SQLite's || makes it text: integers in full, reals to 15 significant digits.
void appendText(std::string& out, const Val& v) {
  if (v.kind == Val::Int) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v.intValue).ptr);
  } else if (v.kind == Val::Real) {
    char buf[40];
    sqlite3_snprintf(sizeof buf, buf, "%!.15g", v.realValue);
    out += buf;
  } else if (v.data) {
    out.append(v.data, static_cast<size_t>(v.size));
  }
}

// ix_chain(ops, a, b, ...): a op1 b op2 ... left to right with SQLite's own + - * / and ||.
void fnChain(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string_view ops;
  std::vector<Val> vals;
  if (!chainOperands(argc, argv, ops, vals)) return raise(ctx, IXR_E_SYNTAX);
  Val acc = vals[0];
  std::string text;  // acc's text, once a || made it
  for (size_t k = 0; k < ops.size(); ++k) {
    const Val& b = vals[k + 1];
    if (ops[k] != '|') {
      acc = arith(ops[k], acc, b);
      continue;
    }
    if (acc.kind == Val::Null || b.kind == Val::Null) {
      acc = Val::null();
      continue;
    }
    if (acc.data != text.data() || acc.kind != Val::Text) {
      std::string t;
      appendText(t, acc);
      text.swap(t);
    }
    appendText(text, b);
    acc = Val::view(text.data(), static_cast<int>(text.size()));
  }
  resultVal(ctx, acc);
}

// ix_dchain(ops, a, b, ...): the links of a DECIMAL chain in order, each as ix_dadd,
// ix_dsub, ix_dmul or ix_ddiv computes it, its result passed on as the text they answer.
void fnDecChain(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string_view ops;
  std::vector<Val> vals;
  if (!chainOperands(argc, argv, ops, vals)) return raise(ctx, IXR_E_SYNTAX);
  Val acc = vals[0];
  std::string text;
  for (size_t k = 0; k < ops.size(); ++k) {
    const Val& y = vals[k + 1];
    if (acc.kind == Val::Null || y.kind == Val::Null) return sqlite3_result_null(ctx);
    Dec a, b, r;
    if (int rc = valDec(acc, a)) return raise(ctx, rc);
    if (int rc = valDec(y, b)) return raise(ctx, rc);
    const char op = ops[k];
    const int rc = op == '+'   ? decAdd(a, b, r)
                   : op == '-' ? decSub(a, b, r)
                   : op == '*' ? decMul(a, b, r)
                               : decDiv(a, b, r);
    if (rc) return raise(ctx, rc);
    text = decResultText(r, op == '/');
    acc = Val::view(text.data(), static_cast<int>(text.size()));
  }
  resultVal(ctx, acc);
}

// What sqlite3_value_int64 reads from a value: reals and numeric text cut toward zero,
// saturating at the ends of the range.
int64_t int64Of(const Val& v) {
  if (v.kind == Val::Int) return v.intValue;
  const Num n = numOf(v);
  if (n.isInt) return n.i;
  return realToInt64(n.r);
}

// A value as text, as sqlite3_value_text reads it.
std::string_view textOf(const Val& v, std::string& buf) {
  if (v.kind == Val::Text || v.kind == Val::Blob)
    return {v.data ? v.data : "", static_cast<size_t>(v.size)};
  buf.clear();
  appendText(buf, v);
  return buf;
}

// An interval computed by SQLite arithmetic, checked against its qualifier: a sum past
// the int64 range comes back as a real number, a product as a saturated integer.
int ivChecked(const Val& v, int q, Val& out) {
  if (v.kind == Val::Null) {
    out = Val::null();
    return 0;
  }
  int64_t i = 0;
  if (v.kind == Val::Int) {
    i = v.intValue;
  } else {
    const double d = v.kind == Val::Real ? v.realValue : numOf(v).r;
    if (!(d > -9.2e18 && d < 9.2e18)) return IXR_E_DT_OVERFLOW;
    i = static_cast<int64_t>(d);
  }
  if (!ivFits(i, q)) return IXR_E_DT_OVERFLOW;
  out = Val::ofInt(i);
  return 0;
}

// ix_ivchk(CAST(iv op CAST(n AS REAL) AS INTEGER), q).
int ivScaled(char op, const Val& iv, const Val& n, int q, Val& out) {
  if (iv.kind == Val::Null || n.kind == Val::Null) {
    out = Val::null();
    return 0;
  }
  const double r = n.kind == Val::Int ? static_cast<double>(n.intValue)
                   : n.kind == Val::Real ? n.realValue
                                         : numOf(n).r;
  const Val v = arith(op, iv, Val::ofReal(r));
  return ivChecked(v.kind == Val::Real ? Val::ofInt(realToInt64(v.realValue)) : v, q, out);
}

// A DATETIME of qualifier q plus or minus (sign) an INTERVAL of qualifier ivq.
int dtAdded(const Val& dt, int q, const Val& iv, int ivq, int sign, Val& out) {
  if (dt.kind == Val::Null || iv.kind == Val::Null) {
    out = Val::null();
    return 0;
  }
  std::string buf;
  DtFields f, r;
  if (int rc = dtParse(textOf(dt, buf), q, f)) return rc;
  if (int rc = dtAddInterval(f, q, int64Of(iv), ivq, sign, r)) return rc;
  char text[40];
  out = Val::ofText(std::string(text, static_cast<size_t>(dtFormatTo(r, q, text))));
  return 0;
}

// The interval from b to a, in the units of its qualifier qr.
int dtDiffed(const Val& a, int qa, const Val& b, int qb, int qr, Val& out) {
  if (a.kind == Val::Null || b.kind == Val::Null) {
    out = Val::null();
    return 0;
  }
  std::string ba, bb;
  DtFields fa, fb;
  if (int rc = dtParse(textOf(a, ba), qa, fa)) return rc;
  if (int rc = dtParse(textOf(b, bb), qb, fb)) return rc;
  int64_t v;
  if (int rc = dtDiff(fa, qa, fb, qb, v)) return rc;
  const int64_t u = ivUnit(IXR_QUAL_LAST(qr));
  out = Val::ofInt(v / u * u);
  return 0;
}

void resultOr(sqlite3_context* ctx, int rc, const Val& v) {
  if (rc) return raise(ctx, rc);
  resultVal(ctx, v);
}

// ix_dtadd(dt, q, iv, ivq, sign), ix_ivchk(v, q) and ix_dtdiff(a, qa, b, qb, qr): one link
// each, as a chain's steps compute it.
void fnDtAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Val out;
  resultOr(ctx,
           dtAdded(fromSqliteValue(argv[0]), sqlite3_value_int(argv[1]), fromSqliteValue(argv[2]),
                   sqlite3_value_int(argv[3]), sqlite3_value_int(argv[4]), out),
           out);
}

void fnIvCheck(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Val out;
  resultOr(ctx, ivChecked(fromSqliteValue(argv[0]), sqlite3_value_int(argv[1]), out), out);
}

void fnDtDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Val out;
  resultOr(ctx,
           dtDiffed(fromSqliteValue(argv[0]), sqlite3_value_int(argv[1]), fromSqliteValue(argv[2]),
                    sqlite3_value_int(argv[3]), sqlite3_value_int(argv[4]), out),
           out);
}

// ix_tchain(steps, a, y1, y2, ...): a DATETIME or INTERVAL chain's links in order, each
// step as the scalar function it stands for computes it (TemporalStep).
void fnTemporalChain(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string_view text;
  std::vector<TemporalStep> steps;
  if (!chainHead(argc, argv, text) || !parseTemporalSteps(text, steps))
    return raise(ctx, IXR_E_SYNTAX);
  const auto links = static_cast<size_t>(std::count_if(
      steps.begin(), steps.end(), [](const TemporalStep& s) { return s.takesOperand(); }));
  std::vector<Val> vals;
  if (!chainValues(argc, argv, links, vals)) return raise(ctx, IXR_E_SYNTAX);
  Val acc = vals[0], next;
  size_t k = 1;
  for (const TemporalStep& s : steps) {
    const Val* y = s.takesOperand() ? &vals[k++] : nullptr;
    int rc = 0;
    switch (s.kind) {
      case 'c':
        if (auto e = convertValue(acc, IxType{static_cast<int16_t>(s.arg[0]), s.arg[1]},
                                  IxType{static_cast<int16_t>(s.arg[2]), s.arg[3]}, next))
          rc = e.code;
        break;
      case 'a': rc = dtAdded(acc, s.arg[0], *y, s.arg[1], s.arg[2], next); break;
      case 'b': rc = dtAdded(*y, s.arg[0], acc, s.arg[1], s.arg[2], next); break;
      case 'f': rc = dtDiffed(acc, s.arg[0], *y, s.arg[0], s.arg[1], next); break;
      case 'm': rc = ivScaled(s.op, acc, *y, s.arg[0], next); break;
      case 'n': rc = ivScaled(s.op, *y, acc, s.arg[0], next); break;
      default: rc = ivChecked(arith(s.op, acc, *y), s.arg[0], next); break;
    }
    if (rc) return raise(ctx, rc);
    acc = next;
  }
  resultVal(ctx, acc);
}

}  // namespace

void appendTemporalStep(std::string& out, const TemporalStep& s) {
  out += s.kind;
  const int n = s.kind == 'c' ? 4 : s.kind == 'a' || s.kind == 'b' ? 3 : s.kind == 'f' ? 2 : 1;
  if (n == 1) out += s.op;
  for (int k = 0; k < n; ++k) {
    if (k) out += ',';
    out += std::to_string(s.arg[k]);
  }
  out += ';';
}

bool parseTemporalSteps(std::string_view text, std::vector<TemporalStep>& steps) {
  while (!text.empty()) {
    TemporalStep s;
    s.kind = text[0];
    text.remove_prefix(1);
    int n = 1;
    switch (s.kind) {
      case 'c': n = 4; break;
      case 'a':
      case 'b': n = 3; break;
      case 'f': n = 2; break;
      case 'm':
      case 'n':
      case 'i':
        if (text.empty() || std::string_view("+-*/").find(text[0]) == std::string_view::npos)
          return false;
        s.op = text[0];
        text.remove_prefix(1);
        break;
      default: return false;
    }
    for (int k = 0; k < n; ++k) {
      if (k) {
        if (text.empty() || text[0] != ',') return false;
        text.remove_prefix(1);
      }
      const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), s.arg[k]);
      if (ec != std::errc()) return false;
      text.remove_prefix(static_cast<size_t>(at - text.data()));
    }
    if (text.empty() || text[0] != ';') return false;
    text.remove_prefix(1);
    steps.push_back(s);
  }
  return !steps.empty();
}

namespace {

// The three session functions share their slot; the last of them to go frees it.
void releaseSlot(void* p) {
  auto* slot = static_cast<FnSlot*>(p);
  if (--slot->users == 0) delete slot;
}

// A computed integer stored into a SMALLINT, INTEGER, SERIAL or DATE: checked against the
// target's range where it already is an integer, converted as ix_conv converts otherwise.
void fnIntFit(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) return fnConv(ctx, argc, argv);
  const int64_t v = sqlite3_value_int64(argv[0]);
  int64_t lo = -2147483647, hi = 2147483647;
  int over = IXR_E_INT_OVERFLOW;
  switch (baseType(sqlite3_value_int(argv[3]))) {
    case IXR_TYPE_SMALLINT: lo = -32767, hi = 32767, over = IXR_E_SMALLINT_OVERFLOW; break;
    case IXR_TYPE_DATE: lo = -693594, hi = 2958464, over = IXR_E_BAD_YEAR; break;
    default: break;
  }
  if (v < lo || v > hi) return raise(ctx, over);
  sqlite3_result_value(ctx, argv[0]);
}

}  // namespace

int registerFunctions(sqlite3* db, FnState* state, FnSlot** slotOut) {
  const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  const int vol = SQLITE_UTF8 | SQLITE_INNOCUOUS;
  struct Fn {
    const char* name;
    int argc;
    int flags;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  const Fn fns[] = {
      {"ix_conv", 5, det, fnConv},
      {"ix_ifit", 5, det, fnIntFit},
      {"ix_f64", 1, det, fnF64},
      {"ix_divisor", 1, det, fnDivisor},
      {"ix_store", 5, det, fnStore},
      {"ix_dadd", 2, det, fnDecBin<decAdd, false>},
      {"ix_dsub", 2, det, fnDecBin<decSub, false>},
      {"ix_dmul", 2, det, fnDecBin<decMul, false>},
      {"ix_ddiv", 2, det, fnDecBin<decDiv, true>},
      {"ix_dneg", 1, det, fnDecNeg},
      {"ix_dabs", 1, det, fnDecAbs},
      {"ix_dcmp", 2, det, fnDecCmp},
      {"ix_round", 2, det, fnRound<false>},
      {"ix_trunc", 2, det, fnRound<true>},
      {"ix_today", 0, vol, fnToday},
      {"ix_current", 1, vol, fnCurrent},
      {"ix_dtadd", 5, det, fnDtAdd},
      {"ix_dtdiff", 5, det, fnDtDiff},
      {"ix_ivchk", 2, det, fnIvCheck},
      {"ix_part", 3, det, fnPart},
      {"ix_mdy", 3, det, fnMdy},
      {"ix_like", 4, det, fnLike<false>},
      {"ix_matches", 4, det, fnLike<true>},
      {"ix_lpad", 3, det, fnPad<true>},
      {"ix_rpad", 3, det, fnPad<false>},
      {"ix_initcap", 1, det, fnInitcap},
      {"ix_length", 1, det, fnLength},
      {"ix_substr", 3, det, fnSubstr},
      {"ix_substr", 4, det, fnSubstr},
      {"ix_ceil", 1, det, fnDecCeil<true>},
      {"ix_floor", 1, det, fnDecCeil<false>},
      {"ix_tochar", 4, det, fnToChar},
      {"ix_todate", 2, det, fnToDate},
      {"ix_chain", -1, det, fnChain},
      {"ix_dchain", -1, det, fnDecChain},
      {"ix_tchain", -1, det, fnTemporalChain},
      {"ix_pack", -1, det, fnPack},
      {"ix_packs", -1, det, fnPacks},
  };
  for (const Fn& f : fns) {
    int rc = sqlite3_create_function_v2(db, f.name, f.argc, f.flags, nullptr, f.fn, nullptr,
                                        nullptr, nullptr);
    if (rc) return rc;
  }
  auto* slot = new FnSlot{state, 3};
  const struct {
    const char* name;
    int argc;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  } session[] = {{"ix_serial", 1, fnSerial}, {"ix_dbinfo", 1, fnDbinfo}, {"ix_user", 0, fnUser}};
  int rc = SQLITE_OK;
  for (const auto& f : session) {
    // SQLite calls the destructor when registering fails too.
    const int one = sqlite3_create_function_v2(db, f.name, f.argc, SQLITE_UTF8, slot, f.fn,
                                               nullptr, nullptr, releaseSlot);
    if (rc == SQLITE_OK) rc = one;
  }
  if (slotOut != nullptr) *slotOut = rc == SQLITE_OK ? slot : nullptr;
  if (!rc)
    rc = sqlite3_create_function_v2(db, "ix_sum", 1, det, nullptr, nullptr, sumStep,
                                    sumFinal<false>, nullptr);
  if (!rc)
    rc = sqlite3_create_function_v2(db, "ix_avg", 1, det, nullptr, nullptr, sumStep, sumFinal<true>,
                                    nullptr);
  if (!rc)
    rc = sqlite3_create_function_v2(db, "ix_one", 1, det, nullptr, nullptr, oneStep, oneFinal,
                                    nullptr);
  if (!rc) rc = sqlite3_create_collation_v2(db, "IXDEC", SQLITE_UTF8, nullptr, decCollate, nullptr);
  return rc;
}

}  // namespace ixr
