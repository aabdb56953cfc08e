// convert_oracle_e2e_test.cpp -- an oracle of values through every conversion, on both
// builds through the Driver Manager: a value reaches a server type (a column it is stored
// in by a literal, a parameter or a copy, a CAST, a CONVERT escape the connection claims)
// and is read as every C type. The test computes the answer itself, with exact decimal
// arithmetic: the value (exactly, or as the target's precision rounds it), or the SQLSTATE
// due. Boundary values of every type run each time; random ones from a seed follow
// (KES_ORACLE_SEED, KES_ORACLE_COUNT). A mismatch prints the case whole.

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "e2e_db.h"
#include "tests/utf8_chars.h"

namespace {

// ---------------------------------------------------------------------------------------
// Exact decimals: value = 0.dig * 10^exp, dig without leading or trailing zeros (empty is
// zero). Enough arithmetic to round, cut and compare as the types' rules say.
struct Dec {
  bool neg = false;
  std::string dig;
  int exp = 0;

  bool Zero() const { return dig.empty(); }
  // Digits before the point.
  int IntDigits() const { return Zero() ? 0 : std::max(exp, 0); }
  bool IsInt() const { return Zero() || static_cast<int>(dig.size()) <= exp; }
};

Dec Normal(bool neg, std::string dig, int exp) {
  size_t lead = dig.find_first_not_of('0');
  if (lead == std::string::npos) return Dec{};
  exp -= static_cast<int>(lead);
  dig.erase(0, lead);
  dig.erase(dig.find_last_not_of('0') + 1);
  return Dec{neg, dig, exp};
}

// A number as SQL writes it: sign, digits, point, exponent; blanks around are allowed.
std::optional<Dec> ParseDec(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  std::string dig;
  int point = -1, seen = 0;
  for (; i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      if (point >= 0) return std::nullopt;
      point = static_cast<int>(dig.size());
    } else {
      dig += s[i];
      ++seen;
    }
  }
  if (seen == 0) return std::nullopt;
  long e = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    char* end = nullptr;
    e = std::strtol(s.c_str() + i + 1, &end, 10);
    if (end == s.c_str() + i + 1) return std::nullopt;
    i = static_cast<size_t>(end - s.c_str());
  }
  if (i != s.size()) return std::nullopt;
  const int intLen = point >= 0 ? point : static_cast<int>(dig.size());
  return Normal(neg, dig, intLen + static_cast<int>(e));
}

int CmpAbs(const Dec& a, const Dec& b) {
  if (a.Zero() || b.Zero()) return a.Zero() == b.Zero() ? 0 : a.Zero() ? -1 : 1;
  if (a.exp != b.exp) return a.exp < b.exp ? -1 : 1;
  const int c = a.dig.compare(b.dig);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int Cmp(const Dec& a, const Dec& b) {
  const bool an = a.neg && !a.Zero(), bn = b.neg && !b.Zero();
  if (an != bn) return an ? -1 : 1;
  const int c = CmpAbs(a, b);
  return an ? -c : c;
}

// Keeps `keep` leading digits (at least none), rounding half away from zero or cutting.
Dec KeepDigits(const Dec& v, long keep, bool round) {
  if (v.Zero() || keep >= static_cast<long>(v.dig.size())) return v;
  if (keep < 0) return Dec{};
  std::string d = v.dig.substr(0, static_cast<size_t>(keep));
  int exp = v.exp;
  if (round && v.dig[static_cast<size_t>(keep)] >= '5') {
    int k = static_cast<int>(d.size()) - 1;
    while (k >= 0 && d[static_cast<size_t>(k)] == '9') d[static_cast<size_t>(k--)] = '0';
    if (k < 0) {
      d.insert(d.begin(), '1');
      ++exp;
    } else {
      ++d[static_cast<size_t>(k)];
    }
  }
  return Normal(v.neg, d, exp);
}
// To s places after the point.
Dec AtScale(const Dec& v, int s, bool round) { return KeepDigits(v, static_cast<long>(v.exp) + s, round); }
Dec AtDigits(const Dec& v, int n) { return KeepDigits(v, n, true); }

std::string Plain(const Dec& v) {
  if (v.Zero()) return "0";
  std::string out = v.neg ? "-" : "";
  if (v.exp <= 0) {
    out += "0." + std::string(static_cast<size_t>(-v.exp), '0') + v.dig;
  } else if (static_cast<int>(v.dig.size()) <= v.exp) {
    out += v.dig + std::string(static_cast<size_t>(v.exp) - v.dig.size(), '0');
  } else {
    out += v.dig.substr(0, static_cast<size_t>(v.exp)) + "." + v.dig.substr(static_cast<size_t>(v.exp));
  }
  return out;
}

std::string Sci(const Dec& v) {
  if (v.Zero()) return "0";
  std::string out = v.neg ? "-" : "";
  out += v.dig.substr(0, 1);
  if (v.dig.size() > 1) out += "." + v.dig.substr(1);
  return out + "e" + std::to_string(v.exp - 1);
}

// The exact value of a double (every double is a finite decimal).
Dec FromDouble(double d) {
  char buf[1200];
  std::snprintf(buf, sizeof buf, "%.800e", d);
  return *ParseDec(buf);
}
double ToDouble(const Dec& v) { return std::strtod(Sci(v).c_str(), nullptr); }

// The shortest decimal that reads back as the same float (24 bits) or double.
Dec Shortest(const Dec& v, int bits) {
  char buf[64];
  const double x = ToDouble(v);
  const auto r = bits == 24 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(x))
                            : std::to_chars(buf, buf + sizeof buf, x);
  return *ParseDec(std::string(buf, r.ptr));
}

Dec FromInt(long long n) { return *ParseDec(std::to_string(n)); }

// ---------------------------------------------------------------------------------------
// Server types and the values they hold.
enum class K { SmallInt, Int, SmallFloat, Float, Decimal, Char, VarChar, LVarChar, Text };

struct SType {
  K k;
  std::string sql;
  int p = 0;   // DECIMAL precision, text length
  int s = -1;  // DECIMAL scale; -1 floating
  bool Numeric() const { return k <= K::Decimal; }
  bool Exact() const { return k == K::SmallInt || k == K::Int || (k == K::Decimal); }
};

SType TSmallInt() { return {K::SmallInt, "SMALLINT"}; }
SType TInt() { return {K::Int, "INTEGER"}; }
SType TReal() { return {K::SmallFloat, "SMALLFLOAT"}; }
SType TFloat() { return {K::Float, "FLOAT"}; }
SType TDec(int p, int s = -1) {
  return {K::Decimal, "DECIMAL(" + std::to_string(p) + (s >= 0 ? "," + std::to_string(s) : "") + ")", p, s};
}
SType TMoney(int p, int s) {
  return {K::Decimal, "MONEY(" + std::to_string(p) + "," + std::to_string(s) + ")", p, s};
}
SType TText(K k, const std::string& name, int n) {
  return {k, n > 0 ? name + "(" + std::to_string(n) + ")" : name, n};
}

// A value as the server holds it, or the SQLSTATE that refuses it.
struct Val {
  enum Kind { Null, Num, Str, Err } kind = Null;
  Dec num;         // the exact number held (a float's exact binary value)
  int bits = 0;    // 24 or 53 for a float, 0 for an exact number
  bool asText = false;  // a number held as text (written by the server its own way)
  bool padded = false;  // text of a CHAR, whose trailing blanks may or may not be read
  bool narrow = false;  // text the driver reads as 8-bit text on both builds (an INTERVAL's)
  std::string text;
  std::string state;
};

Val Refused(const char* state) {
  Val v;
  v.kind = Val::Err;
  v.state = state;
  return v;
}
Val Number(const Dec& d, int bits = 0) {
  Val v;
  v.kind = Val::Num;
  v.num = d;
  v.bits = bits;
  return v;
}
Val String(const std::string& s) {
  Val v;
  v.kind = Val::Str;
  v.text = s;
  return v;
}

// What a number becomes in a server type: rounded to the type's precision, or refused
// beyond its range. Integers take the whole part; DECIMAL rounds half away from zero, and
// takes a float (REAL or FLOAT) by the shortest text that reads back as its double.
Val NumberAs(const Dec& exact, const SType& t, int bits = 0) {
  // A REAL widens to a double exactly: both are written with a double's digits.
  const Dec d = bits != 0 && t.k == K::Decimal ? Shortest(exact, 53) : exact;
  switch (t.k) {
    case K::SmallInt:
    case K::Int: {
      const Dec w = AtScale(d, 0, false);
      const long long lim = t.k == K::SmallInt ? 32767 : 2147483647;
      if (CmpAbs(w, FromInt(lim)) > 0) return Refused("22003");
      return Number(w);
    }
    case K::SmallFloat: {
      const double x = ToDouble(d);
      if (std::fabs(x) > FLT_MAX) return Refused("22003");
      return Number(FromDouble(static_cast<double>(static_cast<float>(x))), 24);
    }
    case K::Float: {
      const double x = ToDouble(d);
      if (std::isinf(x)) return Refused("22003");
      return Number(FromDouble(x), 53);
    }
    case K::Decimal: {
      Dec r = t.s >= 0 ? AtScale(AtDigits(d, 32), t.s, true) : AtDigits(d, t.p);
      if (t.s >= 0 ? r.IntDigits() > t.p - t.s : r.exp > 130) return Refused("22003");
      return Number(r);
    }
    default: {
      // Text: the number written out; what it must read back as is checked by value.
      Val v = Number(d);
      v.asText = true;
      return v;
    }
  }
}

// Text cut at the last whole character within n bytes.
std::string CutWhole(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// What text becomes in a server type. A column of a MODE ANSI database (ansi) refuses
// text longer than its character type unless only blanks lie past the length; the other
// databases, and a CAST in any, cut it.
Val TextAs(const std::string& s, const SType& t, bool ansi = false) {
  switch (t.k) {
    case K::Char:
    case K::VarChar:
    case K::LVarChar: {
      const std::string kept = CutWhole(s, static_cast<size_t>(t.p));
      if (ansi && s.find_first_not_of(' ', kept.size()) != std::string::npos) return Refused("22001");
      return String(kept);
    }
    case K::Text: return String(s);
    default: {
      // Blank text is no number: NULL.
      if (s.find_first_not_of(' ') == std::string::npos) return Val{};
      const std::optional<Dec> d = ParseDec(s);
      if (!d) return Refused("22018");
      return NumberAs(*d, t);
    }
  }
}

// What a server value becomes in another server type.
Val ValueAs(const Val& v, const SType& t) {
  if (v.kind == Val::Num && !t.Numeric()) {
    // A number written as text: a float by its shortest digits (a REAL's as a float's).
    // A text type too short for it is not met here.
    Val out = Number(v.bits != 0 ? Shortest(v.num, v.bits) : v.num);
    out.asText = true;
    return out;
  }
  if (v.kind == Val::Num) return NumberAs(v.num, t, v.bits);
  if (v.kind == Val::Str) return TextAs(v.text, t);
  return v;
}

// ---------------------------------------------------------------------------------------
// The C types and what ODBC lets each read of a server value.
struct CType {
  SQLSMALLINT c;
  const char* name;
};
const CType kCTypes[] = {
    {SQL_C_CHAR, "SQL_C_CHAR"},         {SQL_C_WCHAR, "SQL_C_WCHAR"},
    {SQL_C_STINYINT, "SQL_C_STINYINT"}, {SQL_C_UTINYINT, "SQL_C_UTINYINT"},
    {SQL_C_TINYINT, "SQL_C_TINYINT"},   {SQL_C_SSHORT, "SQL_C_SSHORT"},
    {SQL_C_USHORT, "SQL_C_USHORT"},     {SQL_C_SHORT, "SQL_C_SHORT"},
    {SQL_C_SLONG, "SQL_C_SLONG"},       {SQL_C_ULONG, "SQL_C_ULONG"},
    {SQL_C_LONG, "SQL_C_LONG"},         {SQL_C_SBIGINT, "SQL_C_SBIGINT"},
    {SQL_C_UBIGINT, "SQL_C_UBIGINT"},   {SQL_C_FLOAT, "SQL_C_FLOAT"},
    {SQL_C_DOUBLE, "SQL_C_DOUBLE"},     {SQL_C_NUMERIC, "SQL_C_NUMERIC"},
    {SQL_C_BIT, "SQL_C_BIT"},           {SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE"},
    {SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME"}, {SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP"},
    {SQL_C_INTERVAL_DAY_TO_SECOND, "SQL_C_INTERVAL_DAY_TO_SECOND"},
    {SQL_C_INTERVAL_YEAR_TO_MONTH, "SQL_C_INTERVAL_YEAR_TO_MONTH"},
    {SQL_C_BINARY, "SQL_C_BINARY"},
};

// The integer C types: signed?, bytes.
bool IntegerC(SQLSMALLINT c, bool* isSigned, int* bytes) {
  switch (c) {
    case SQL_C_STINYINT:
    case SQL_C_TINYINT: *isSigned = true, *bytes = 1; return true;
    case SQL_C_UTINYINT: *isSigned = false, *bytes = 1; return true;
    case SQL_C_SSHORT:
    case SQL_C_SHORT: *isSigned = true, *bytes = 2; return true;
    case SQL_C_USHORT: *isSigned = false, *bytes = 2; return true;
    case SQL_C_SLONG:
    case SQL_C_LONG: *isSigned = true, *bytes = 4; return true;
    case SQL_C_ULONG: *isSigned = false, *bytes = 4; return true;
    case SQL_C_SBIGINT: *isSigned = true, *bytes = 8; return true;
    case SQL_C_UBIGINT: *isSigned = false, *bytes = 8; return true;
    default: return false;
  }
}

// What one SQLGetData read: its answer, first SQLSTATE, and the value as text.
struct Read {
  SQLRETURN rc = SQL_ERROR;
  std::string state;
  std::string value;  // numbers exactly ("%.800e" of a float), text as UTF-8
  SQLLEN ind = 0;
};

std::string Hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

std::string Describe(const Read& r) {
  std::string rc = r.rc == SQL_SUCCESS ? "OK" : r.rc == SQL_SUCCESS_WITH_INFO ? "INFO" : r.rc == SQL_ERROR ? "ERR" : std::to_string(r.rc);
  std::string v = r.value.size() > 80 ? r.value.substr(0, 80) + "...(" + std::to_string(r.value.size()) + " bytes)" : r.value;
  return rc + (r.state.empty() ? "" : " " + r.state) + " [" + v + "] ind " + std::to_string(r.ind);
}

bool IntervalC(SQLSMALLINT c) { return c >= SQL_C_INTERVAL_YEAR && c <= SQL_C_INTERVAL_MINUTE_TO_SECOND; }

// Text that is no date read as a date, time or interval: refused as such. The driver
// reads no text as an interval (07006), which refuses what ODBC would allow but never
// answers a wrong value.
std::string TextNoDate(const Read& r, SQLSMALLINT c) {
  if (r.rc == SQL_ERROR && (r.state == "22018" || r.state == "22007" || r.state == "22008")) return "";
  if (IntervalC(c) && r.rc == SQL_ERROR && r.state == "07006") return "";
  return "due ERR 22018";
}

// A numeric struct's value as "[-]digits e-scale".
std::string NumericText(const SQL_NUMERIC_STRUCT& n) {
  // The 128-bit little-endian magnitude as decimal digits.
  std::string digits = "0";
  for (int k = SQL_MAX_NUMERIC_LEN - 1; k >= 0; --k) {
    int carry = n.val[k];
    for (int j = static_cast<int>(digits.size()) - 1; j >= 0; --j) {
      const int x = (digits[static_cast<size_t>(j)] - '0') * 256 + carry;
      digits[static_cast<size_t>(j)] = static_cast<char>('0' + x % 10);
      carry = x / 10;
    }
    while (carry > 0) {
      digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
      carry /= 10;
    }
  }
  return (n.sign == 1 ? "" : "-") + digits + "e" + std::to_string(-static_cast<int>(n.scale));
}

// Text as the build reads it: UTF-16 on the Unicode build, UTF-8 on the ANSI one.
std::string TextBytes(const std::string& s, bool wide) {
  if (!wide) return s;
  const std::u16string u = Utf8ToUtf16(s);
  return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2);
}

// A binary read of bytes `want`, whole, with their length; a CHAR's trailing blanks (of
// `blank` bytes each, 0 for none) may be read or left off.
std::string JudgeBinary(const std::string& want, const Read& r, size_t blank) {
  std::string got = r.value;
  if (blank > 0) {
    const std::string pad = blank == 1 ? std::string(" ") : std::string(" \0", 2);
    while (got.size() >= blank && got.compare(got.size() - blank, blank, pad) == 0) got.resize(got.size() - blank);
  }
  if (r.rc == SQL_SUCCESS && got == want && (blank > 0 || r.ind == static_cast<SQLLEN>(want.size()))) return "";
  return "due OK binary " + Hex(want.substr(0, 40)) + (want.size() > 40 ? "..." : "") + " (" +
         std::to_string(want.size()) + " bytes), read " + Hex(r.value.substr(0, 40));
}

// The verdict on one read: empty when it is what ODBC lets the application see.
std::string Judge(const Val& sv, const SType& t, SQLSMALLINT c, const Read& r, bool wide) {
  auto expectErr = [&](const char* state) -> std::string {
    if (r.rc == SQL_ERROR && r.state == state) return "";
    return std::string("due ERR ") + state;
  };
  if (sv.kind == Val::Null) {
    if (SQL_SUCCEEDED(r.rc) && r.ind == SQL_NULL_DATA) return "";
    return "due NULL";
  }
  if (sv.kind == Val::Str && !sv.asText) {
    const std::string& s = sv.text;
    // CHAR(n) holds n bytes, blank-padded; the driver reads it without the blanks.
    std::string want = s;
    if (t.k == K::Char || sv.padded) {
      while (!want.empty() && want.back() == ' ') want.pop_back();
    }
    if (c == SQL_C_CHAR || c == SQL_C_WCHAR) {
      std::string got = r.value;
      if (sv.padded)
        while (!got.empty() && got.back() == ' ') got.pop_back();
      if (r.rc == SQL_SUCCESS && got == want) return "";
      return "due OK [" + (want.size() > 80 ? want.substr(0, 80) + "..." : want) + "]";
    }
    if (c == SQL_C_BINARY) return JudgeBinary(TextBytes(want, wide && !sv.narrow), r, t.k == K::Char || sv.padded ? (wide ? 2 : 1) : 0);
    if (c == SQL_C_TYPE_DATE || c == SQL_C_TYPE_TIME || c == SQL_C_TYPE_TIMESTAMP ||
        IntervalC(c))
      return TextNoDate(r, c);
    const std::optional<Dec> d = ParseDec(want);
    if (!d) return expectErr("22018");
    Val n = Number(*d);
    return Judge(n, TDec(32), c, r, wide);
  }
  if (sv.kind != Val::Num) return "bad case";
  const Dec& v = sv.num;
  if (sv.asText && (c == SQL_C_TYPE_DATE || c == SQL_C_TYPE_TIME || c == SQL_C_TYPE_TIMESTAMP ||
                    IntervalC(c)))
    return TextNoDate(r, c);
  bool isSigned = false;
  int bytes = 0;
  if (IntegerC(c, &isSigned, &bytes)) {
    const Dec w = AtScale(v, 0, false);
    Dec lo, hi;
    if (isSigned) {
      const long long m = bytes == 8 ? std::numeric_limits<long long>::max() : (1LL << (bytes * 8 - 1)) - 1;
      hi = FromInt(m);
      lo = *ParseDec(bytes == 8 ? "-9223372036854775808" : std::to_string(-m - 1));
    } else {
      hi = *ParseDec(bytes == 8 ? "18446744073709551615" : std::to_string((1ULL << (bytes * 8)) - 1));
      lo = Dec{};
    }
    if (Cmp(w, lo) < 0 || Cmp(w, hi) > 0) return expectErr("22003");
    const bool cut = !v.IsInt();
    const SQLRETURN due = cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (r.rc != due || (cut && r.state != "01S07")) return std::string("due ") + (cut ? "INFO 01S07 " : "OK ") + Plain(w);
    const std::optional<Dec> got = ParseDec(r.value);
    if (!got || Cmp(*got, w) != 0) return "due value " + Plain(w);
    return "";
  }
  switch (c) {
    case SQL_C_BIT: {
      if (v.neg && !v.Zero()) return expectErr("22003");
      if (Cmp(v, FromInt(2)) >= 0) return expectErr("22003");
      const Dec w = AtScale(v, 0, false);
      const bool cut = !v.IsInt();
      if (r.rc != (cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) || (cut && r.state != "01S07"))
        return std::string("due ") + (cut ? "INFO 01S07 " : "OK ") + Plain(w);
      if (r.value != Plain(w)) return "due value " + Plain(w);
      return "";
    }
    case SQL_C_DOUBLE: {
      const double want = ToDouble(v);
      if (std::isinf(want)) return expectErr("22003");
      if (r.rc != SQL_SUCCESS) return "due OK";
      const double got = std::strtod(r.value.c_str(), nullptr);
      // A float's value is exact; a decimal's is the double nearest it.
      if (got == want) return "";
      if (sv.bits == 0 && std::nextafter(want, got) == got) return "";  // one unit off a decimal
      char b[64];
      std::snprintf(b, sizeof b, "%.17g", want);
      return std::string("due value ") + b;
    }
    case SQL_C_FLOAT: {
      const double x = ToDouble(v);
      // Beyond REAL's range, or rounded to its largest value where that is within half a unit.
      if (std::fabs(x) > FLT_MAX && (std::isinf(static_cast<float>(x)) || r.rc == SQL_ERROR))
        return expectErr("22003");
      const float want = static_cast<float>(x);
      if (r.rc != SQL_SUCCESS) return "due OK";
      const float got = static_cast<float>(std::strtod(r.value.c_str(), nullptr));
      if (got == want || std::nextafter(want, got) == got) return "";
      char b[64];
      std::snprintf(b, sizeof b, "%.9g", static_cast<double>(want));
      return std::string("due value ") + b;
    }
    case SQL_C_NUMERIC: {
      // The value at the struct's scale, rounded or cut, with 01S07 when digits went;
      // 22003 beyond 38 digits. A float counts by its shortest text (17 digits).
      const Dec src = sv.bits == 0 ? v : Shortest(v, sv.bits);
      if (r.rc == SQL_ERROR) {
        if (r.state == "22003" && src.IntDigits() > 38) return "";
        return "due success (" + Plain(src) + " fits 38 digits)";
      }
      const size_t e = r.value.find('e');
      const int scale = -std::atoi(r.value.c_str() + e + 1);
      const std::optional<Dec> got = ParseDec(r.value);
      if (!got) return "unreadable numeric";
      const Dec rounded = AtScale(src, scale, true), cut = AtScale(src, scale, false);
      if (Cmp(*got, rounded) != 0 && Cmp(*got, cut) != 0)
        return "due value " + Plain(rounded) + " at scale " + std::to_string(scale);
      if (sv.bits == 0 && Cmp(*got, v) != 0 && (r.rc != SQL_SUCCESS_WITH_INFO || r.state != "01S07"))
        return "due INFO 01S07";
      if (sv.bits == 0 && Cmp(*got, v) == 0 && r.rc != SQL_SUCCESS) return "due OK";
      return "";
    }
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      if (r.rc != SQL_SUCCESS) return "due OK";
      const std::optional<Dec> got = ParseDec(r.value);
      if (!got) return "due a number";
      if (sv.bits == 0) return Cmp(*got, v) == 0 ? "" : "due value " + Plain(v);
      // A float's text reads back as the same float.
      const double gd = std::strtod(r.value.c_str(), nullptr);
      const double want = ToDouble(v);
      if (sv.bits == 53 ? gd == want : static_cast<float>(gd) == static_cast<float>(want)) return "";
      return "due value " + Sci(v);
    }
    case SQL_C_BINARY: {
      // A number written as text is the build's text; a DECIMAL travels as 8-bit text
      // on both builds: read back, it is the number. An integer's or float's own bytes.
      if (!SQL_SUCCEEDED(r.rc)) return "due success";
      if (sv.asText || t.k == K::Decimal) {
        std::string text = r.value;
        if (sv.asText && wide) text = Utf16ToUtf8(reinterpret_cast<const char16_t*>(r.value.data()), r.value.size() / 2);
        Read asChar = r;
        asChar.value = text;
        const std::string verdict = Judge(sv, t, SQL_C_CHAR, asChar, wide);
        return verdict.empty() ? "" : "as text " + verdict;
      }
      std::string want;
      if (t.k == K::SmallInt || t.k == K::Int) {
        const long long n = std::strtoll(Plain(v).c_str(), nullptr, 10);
        const int16_t s16 = static_cast<int16_t>(n);
        const int32_t s32 = static_cast<int32_t>(n);
        want = t.k == K::SmallInt ? std::string(reinterpret_cast<const char*>(&s16), 2)
                                  : std::string(reinterpret_cast<const char*>(&s32), 4);
      } else if (t.k == K::SmallFloat) {
        const float f = static_cast<float>(ToDouble(v));
        want.assign(reinterpret_cast<const char*>(&f), 4);
        // A negative number too small for a float is a zero of either sign.
        float got = 1;
        if (r.value.size() == 4) std::memcpy(&got, r.value.data(), 4);
        if (f == 0 && got == 0 && r.rc == SQL_SUCCESS && r.ind == 4) return "";
      } else {
        const double d = ToDouble(v);
        want.assign(reinterpret_cast<const char*>(&d), 8);
        double got = 1;
        if (r.value.size() == 8) std::memcpy(&got, r.value.data(), 8);
        if (d == 0 && got == 0 && r.rc == SQL_SUCCESS && r.ind == 8) return "";
      }
      return JudgeBinary(want, r, 0);
    }
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_INTERVAL_DAY_TO_SECOND:
    case SQL_C_INTERVAL_YEAR_TO_MONTH:
      // A DECIMAL travels as its text, which is no date: refused as such.
      if (t.k == K::Decimal && r.rc == SQL_ERROR && r.state == "22018") return "";
      return expectErr("07006");
    default: return "";
  }
}

// A parameter every marker of a statement takes: text, a double or a float.
struct Param {
  enum Kind { None, Text, Double, Float } kind = None;
  std::string text;
  double d = 0;
  float f = 0;
  SQLSMALLINT sqlType = SQL_VARCHAR;
};

class ConvertOracle : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Recreate("co_one", "k INTEGER"));
    ASSERT_TRUE(Exec("INSERT INTO co_one VALUES (1)"));
  }
  // Runs the rest as one transaction, rolled back at the end: a commit of a logged
  // database waits for the disk.
  void OneTransaction() {
    if (!Logged()) return;  // autocommit is the only mode there
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
  }
  void TearDown() override {
    if (dbc_ != nullptr) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    DbTest::TearDown();
  }

  // Reads column `col` of the current row as C type c into r.
  Read Get(SQLUSMALLINT col, SQLSMALLINT c) {
    Read r;
    std::vector<unsigned char>& buf = buf_;
    std::memset(buf.data(), 0, 64);
    r.rc = SQLGetData(stmt_, col, c, buf.data(), static_cast<SQLLEN>(buf.size()), &r.ind);
    if (r.rc != SQL_SUCCESS) r.state = State(SQL_HANDLE_STMT, stmt_);
    if (!SQL_SUCCEEDED(r.rc) || r.ind == SQL_NULL_DATA) return r;
    bool isSigned = false;
    int bytes = 0;
    char b[1200];
    if (IntegerC(c, &isSigned, &bytes)) {
      long long sv = 0;
      unsigned long long uv = 0;
      if (isSigned) {
        if (bytes == 1) sv = static_cast<signed char>(buf[0]);
        else if (bytes == 2) { int16_t x; std::memcpy(&x, buf.data(), 2); sv = x; }
        else if (bytes == 4) { int32_t x; std::memcpy(&x, buf.data(), 4); sv = x; }
        else std::memcpy(&sv, buf.data(), 8);
        r.value = std::to_string(sv);
      } else {
        if (bytes == 1) uv = buf[0];
        else if (bytes == 2) { uint16_t x; std::memcpy(&x, buf.data(), 2); uv = x; }
        else if (bytes == 4) { uint32_t x; std::memcpy(&x, buf.data(), 4); uv = x; }
        else std::memcpy(&uv, buf.data(), 8);
        r.value = std::to_string(uv);
      }
      return r;
    }
    switch (c) {
      case SQL_C_CHAR: r.value.assign(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(r.ind)); break;
      case SQL_C_WCHAR: {
        std::u16string u(reinterpret_cast<char16_t*>(buf.data()), static_cast<size_t>(r.ind) / 2);
        r.value = Utf16ToUtf8(u.data(), u.size());
        break;
      }
      case SQL_C_BIT: r.value = std::to_string(buf[0]); break;
      case SQL_C_DOUBLE: {
        double d;
        std::memcpy(&d, buf.data(), 8);
        std::snprintf(b, sizeof b, "%.17g", d);
        r.value = b;
        break;
      }
      case SQL_C_FLOAT: {
        float f;
        std::memcpy(&f, buf.data(), 4);
        std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
        r.value = b;
        break;
      }
      case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT n;
        std::memcpy(&n, buf.data(), sizeof n);
        r.value = NumericText(n);
        break;
      }
      case SQL_C_BINARY:
        r.value.assign(reinterpret_cast<char*>(buf.data()), std::min<size_t>(static_cast<size_t>(r.ind), buf.size()));
        break;
      default: r.value = Hex(std::string(reinterpret_cast<char*>(buf.data()), std::min<size_t>(static_cast<size_t>(r.ind), 64)));
    }
    return r;
  }


  void BindAll(Param& p, int markers) {
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    if (p.kind == Param::None) return;
    len_ = p.kind == Param::Text ? static_cast<SQLLEN>(p.text.size()) : 0;
    for (int k = 1; k <= markers; ++k) {
      const SQLRETURN rc =
          p.kind == Param::Text
              ? SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(k), SQL_PARAM_INPUT, SQL_C_CHAR, p.sqlType,
                                 std::max<SQLULEN>(1, p.text.size()), 0, p.text.data(), 0, &len_)
          : p.kind == Param::Double
              ? SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(k), SQL_PARAM_INPUT, SQL_C_DOUBLE, p.sqlType,
                                 15, 0, &p.d, 0, nullptr)
              : SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(k), SQL_PARAM_INPUT, SQL_C_FLOAT, p.sqlType,
                                 7, 0, &p.f, 0, nullptr);
      ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    }
  }

  // Runs SELECT of `expr` (one column per C type, each the same value of server type t)
  // FROM `from`, and judges every read against the value `sv` the server is due to hold,
  // or its refusal. Returns the number of mismatches; each is printed with `what`.
  int Check(const std::string& what, const std::string& expr, const Val& sv, const SType& t,
            Param p = {}, const std::string& from = "co_one") {
    ++cases_;
    std::vector<CType> types;
    for (const CType& c : kCTypes)
      if (only_.empty() || std::find(only_.begin(), only_.end(), c.c) != only_.end()) types.push_back(c);
    std::string sql = "SELECT ";
    for (size_t k = 0; k < types.size(); ++k) sql += (k ? ", " : "") + expr;
    sql += " FROM " + from;
    BindAll(p, p.kind == Param::None ? 0 : static_cast<int>(types.size()));
    SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (rc == SQL_SUCCESS) rc = SQLFetch(stmt_);
    int bad = 0;
    if (sv.kind == Val::Err) {
      const std::string state = rc == SQL_ERROR ? State(SQL_HANDLE_STMT, stmt_) : "";
      if (rc != SQL_ERROR || state != sv.state) {
        ADD_FAILURE() << what << "\n  SELECT " << expr << " FROM " << from << "\n  due ERR " << sv.state
                      << ", answered " << rc << " " << (SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, stmt_));
        ++bad;
      }
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
      return bad;
    }
    if (rc != SQL_SUCCESS) {
      ADD_FAILURE() << what << "\n  SELECT " << expr << " FROM " << from << "\n  due a row, answered " << rc
                    << " " << Diags(SQL_HANDLE_STMT, stmt_);
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
      return 1;
    }
    for (size_t k = 0; k < types.size(); ++k) {
      const Read r = Get(static_cast<SQLUSMALLINT>(k + 1), types[k].c);
      const std::string verdict = Judge(sv, t, types[k].c, r, Wide());
      ++reads_;
      if (!verdict.empty()) {
        ADD_FAILURE() << what << " read as " << types[k].name << ": " << verdict << ", read "
                      << Describe(r) << "\n  SELECT " << expr << " FROM " << from;
        if (++bad > 6) break;
      }
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return bad;
  }

  // Runs a statement that stores (INSERT or UPDATE) with parameter p; its answer and state.
  std::pair<SQLRETURN, std::string> Run(const std::string& sql, Param p = {}, int markers = 0) {
    BindAll(p, markers);
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    std::string state = rc == SQL_SUCCESS || rc == SQL_NO_DATA ? "" : State(SQL_HANDLE_STMT, stmt_);
    if (rc == SQL_ERROR && state.empty()) state = "?";
    const std::string diags = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : Diags(SQL_HANDLE_STMT, stmt_);
    last_ = diags;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return {rc, state};
  }

  // Stores a value into column v of a fresh row of the type's table by `sql` and judges
  // it: a refusal must store nothing, a stored value reads back as the oracle says.
  int Store(const std::string& what, const std::string& table, const std::string& sql, const Val& sv,
            const SType& t, Param p = {}, int markers = 0) {
    Exec("DELETE FROM " + table + " WHERE id = 2");
    const auto [rc, state] = Run(sql, p, markers);
    if (sv.kind == Val::Err) {
      ++cases_;
      return Refusal(what, table, sql, rc, state, sv);
    }
    if (!SQL_SUCCEEDED(rc)) {
      ++cases_;
      ADD_FAILURE() << what << "\n  " << sql << "\n  due stored, answered " << rc << " " << last_;
      return 1;
    }
    return Check(what, "v", sv, t, {}, table + " WHERE id = 2");
  }

  // A statement that was due to refuse storing into v of row 2 of table (answered rc,
  // state): the refusal due, and nothing stored. The mismatches.
  int Refusal(const std::string& what, const std::string& table, const std::string& sql, SQLRETURN rc,
              const std::string& state, const Val& due) {
    if (rc != SQL_ERROR || state != due.state) {
      ADD_FAILURE() << what << "\n  " << sql << "\n  due ERR " << due.state << ", answered " << rc << " " << last_;
      return 1;
    }
    if (Count("SELECT COUNT(*) FROM " + table + " WHERE id = 2 AND v IS NOT NULL") != 0) {
      ADD_FAILURE() << what << "\n  " << sql << "\n  refused, yet stored";
      return 1;
    }
    return 0;
  }

  int Count(const std::string& sql) {
    SQLINTEGER n = -1;
    if (SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS)) && SQLFetch(stmt_) == SQL_SUCCESS)
      SQLGetData(stmt_, 1, SQL_C_SLONG, &n, 0, nullptr);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return n;
  }

  // Whether case n runs on this database: every case on the logged one, and on every
  // kind with KES_ORACLE_FULL=1; otherwise each other kind takes every fourth case, each
  // kind another fourth, so that together they run what the logged one runs.
  bool Runs(unsigned long n) const {
    if (DatabaseKind() == DbKind::Logged || EnvNumber("KES_ORACLE_FULL", 0) != 0) return true;
    return n % 4 == static_cast<unsigned long>(DatabaseKind()) - 1;
  }

  long cases_ = 0, reads_ = 0;
  // The C types read (every one when empty).
  std::vector<SQLSMALLINT> only_;
  SQLLEN len_ = 0;
  std::string last_;
  std::vector<unsigned char> buf_ = std::vector<unsigned char>(140000);
};

// What a numeric literal is: one with an exponent is a FLOAT, refused beyond its range;
// one without is the exact decimal it writes.
Val LiteralAs(const std::string& lit, const SType& t) {
  const Dec d = *ParseDec(lit);
  if (lit.find_first_of("eE") == std::string::npos) return NumberAs(d, t);
  const double x = ToDouble(d);
  if (std::isinf(x)) return Refused("22003");
  return NumberAs(FromDouble(x), t, 53);
}

const std::vector<SType>& NumericTypes() {
  static const std::vector<SType> types = {TSmallInt(), TInt(),       TReal(),      TFloat(),
                                           TDec(32),    TDec(16),     TDec(5),      TDec(32, 0),
                                           TDec(10, 2), TDec(32, 20), TDec(32, 32), TDec(5, 5),
                                           TMoney(16, 2), TMoney(8, 4)};
  return types;
}

// Each type's limits, just beyond them, many digits, the smallest magnitudes.
std::vector<std::string> BoundaryNumbers() {
  return {"0", "1", "-1", "0.5", "-0.5", "1.5", "1.99999", "2", "127", "128", "-128", "-129",
          "255", "256", "32767", "32767.9", "32768", "-32767", "-32768", "65535", "65536",
          "2147483647", "2147483648", "-2147483647", "-2147483648", "-2147483649", "4294967295",
          "4294967296", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
          "-9223372036854775809", "18446744073709551615", "18446744073709551616",
          "99999999.99", "100000000", "99999999.995", "-99999999.995", "0.005", "-0.005",
          "12345678901234567890.25", "0.12345678901234567891", "0.12345678901234567890123456789012",
          "12345678901234567890123456789012", "-99999999999999999999999999999999",
          "123456789012345678901234567890123", "1e20", "1e38", "3.4028234663852886e38",
          "3.4028236e38", "3.5e38", "-3.5e38", "1.1754943508222875e-38", "1e-45", "1e-50",
          "1e95", "1.5e95", "9.9999999999999999999999999999999e129", "1e130", "-1e130",
          "1e300", "-1e300", "1.7976931348623157e308", "1.8e308", "-1e309", "4.9e-324", "1e-100", "1e-20", "0.1", "0.3"};
}

// The roads a number takes into a server type.
enum Road {
  kCastLiteral,
  kCastText,
  kCastDouble,
  kInsertLiteral,
  kInsertText,
  kInsertDouble,
  kInsertReal,
  kCopyDecimal,
  kCopyFloat,
  kUpdateDecimal,
  kFloatSum,
  kBigintParam,
  kNumericParam,
  kRoads
};
const char* const kRoadNames[] = {"CAST of a literal",  "CAST of a text parameter", "CAST of a double parameter",
                                  "INSERT of a literal", "INSERT of a text parameter", "INSERT of a double parameter",
                                  "INSERT of a REAL parameter", "INSERT ... SELECT of a DECIMAL(32)",
                                  "INSERT ... SELECT of a FLOAT", "UPDATE from a DECIMAL(32)",
                                  "INSERT ... SELECT of a FLOAT sum", "INSERT of a BIGINT parameter",
                                  "INSERT of a NUMERIC parameter"};

// Reproducible choices: the seed and count of the random part, and whether every road
// takes every value (otherwise each value takes one road in turn).
class NumberRoads : public ConvertOracle {
 protected:
  void SetUp() override {
    ConvertOracle::SetUp();
    if (HasFatalFailure()) return;
    for (size_t k = 0; k < NumericTypes().size(); ++k)
      ASSERT_TRUE(Recreate(Table(k), "id INTEGER, v " + NumericTypes()[k].sql + ", d DECIMAL(32), f FLOAT"));
    ASSERT_TRUE(Recreate("co_n_src", "id INTEGER, d DECIMAL(32), f FLOAT"));
    OneTransaction();
  }
  static std::string Table(size_t k) { return "co_n" + std::to_string(k); }

  // One number into type k by one road; the mismatches.
  int Road(int road, size_t k, const std::string& text) {
    const SType& t = NumericTypes()[k];
    const Dec d = *ParseDec(text);
    const std::string lit = d.exp <= 40 && d.exp >= -40 && text.find_first_of("eE") == std::string::npos ? Plain(d) : text;
    const std::string plainText = d.exp <= 40 && d.exp >= -40 ? Plain(d) : Sci(d);
    const double x = ToDouble(d);
    const std::string what = std::string(kRoadNames[road]) + " " + (road == kCastLiteral || road == kInsertLiteral ? lit : plainText) + " to " + t.sql;
    const std::string table = Table(k);
    Param text_;
    text_.kind = Param::Text;
    text_.text = plainText;
    Param dbl;
    dbl.kind = Param::Double;
    dbl.d = x;
    dbl.sqlType = SQL_DOUBLE;
    const Val viaDouble = std::isinf(x) ? Refused("22003") : NumberAs(FromDouble(x), t, 53);
    // What a DECIMAL(32) column holds of the value: the copy's source.
    const Val dec32 = NumberAs(d, TDec(32));
    switch (road) {
      case kCastLiteral: return Check(what, "CAST(" + lit + " AS " + t.sql + ")", LiteralAs(lit, t), t);
      case kCastText: return Check(what, "CAST(? AS " + t.sql + ")", TextAs(plainText, t), t, text_);
      case kCastDouble: return Check(what, "CAST(? AS " + t.sql + ")", viaDouble, t, dbl);
      case kInsertLiteral:
        return Store(what, table, "INSERT INTO " + table + " (id, v) VALUES (2, " + lit + ")", LiteralAs(lit, t), t);
      case kInsertText:
        return Store(what, table, "INSERT INTO " + table + " (id, v) VALUES (2, ?)", TextAs(plainText, t, Ansi()), t, text_, 1);
      case kInsertDouble:
        return Store(what, table, "INSERT INTO " + table + " (id, v) VALUES (2, ?)", viaDouble, t, dbl, 1);
      case kInsertReal: {
        // A float parameter: the value as a float first (beyond a float it is not sent),
        // then exactly that value, as a double holds it.
        if (std::fabs(x) > FLT_MAX) return 0;
        Param f;
        f.kind = Param::Float;
        f.f = static_cast<float>(x);
        f.sqlType = SQL_REAL;
        const Val due = NumberAs(FromDouble(static_cast<double>(f.f)), t, 53);
        return Store(what, table, "INSERT INTO " + table + " (id, v) VALUES (2, ?)", due, t, f, 1);
      }
      case kCopyDecimal:
      case kUpdateDecimal: {
        if (dec32.kind == Val::Err) return 0;
        const bool copy = road == kCopyDecimal;
        const std::string src = copy ? "co_n_src" : table;
        if (copy) {
          Exec("DELETE FROM co_n_src");
        }
        Exec("DELETE FROM " + table + " WHERE id = 2");
        if (!Exec("INSERT INTO " + src + " (id, d) VALUES (" + (copy ? "1" : "2") + ", " + Plain(dec32.num) + ")"))
          return 1;
        const std::string sql = copy ? "INSERT INTO " + table + " (id, v) SELECT 2, d FROM co_n_src"
                                     : "UPDATE " + table + " SET v = d WHERE id = 2";
        return StoreKept(what, table, sql, NumberAs(dec32.num, t), t);
      }
      case kFloatSum: {
        // Float arithmetic: half the value added to itself, and twice that, which a
        // double may not hold.
        if (std::isinf(x)) return 0;
        Exec("DELETE FROM co_n_src");
        Param f = dbl;
        f.d = x / 2;
        if (Run("INSERT INTO co_n_src (id, f) VALUES (1, ?)", f, 1).first != SQL_SUCCESS) return 1;
        const double sum = f.d + f.d, twice = sum + sum;
        int bad = Store(what, table, "INSERT INTO " + table + " (id, v) SELECT 2, f + f FROM co_n_src",
                        NumberAs(FromDouble(sum), t, 53), t);
        bad += Store(what + ", doubled", table, "INSERT INTO " + table + " (id, v) SELECT 2, (f + f) * 2 FROM co_n_src",
                     std::isinf(twice) ? Refused("22003") : NumberAs(FromDouble(twice), t, 53), t);
        return bad;
      }
      case kBigintParam: {
        // A 64-bit integer parameter, where the value is one.
        if (!d.IsInt() || d.IntDigits() > 19) return 0;
        const std::string digits = Plain(d);
        errno = 0;
        const long long n = std::strtoll(digits.c_str(), nullptr, 10);
        if (errno == ERANGE) return 0;
        bigint_ = n;
        Exec("DELETE FROM " + table + " WHERE id = 2");
        SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &bigint_, 0, nullptr);
        return StoreBound(what, table, "INSERT INTO " + table + " (id, v) VALUES (2, ?)", NumberAs(d, t), t);
      }
      case kNumericParam: {
        // SQL_C_NUMERIC of the value's own digits and scale, where 38 digits hold it.
        const int scale = std::max(0, static_cast<int>(d.dig.size()) - d.exp);
        const int digits = std::max(d.exp, 0) + scale;
        if (d.Zero() || digits > 38 || scale > 38) return 0;
        SQL_NUMERIC_STRUCT& num = numeric_;
        std::memset(&num, 0, sizeof num);
        // ODBC reads no precision or scale of the struct on input, only the record's: every
        // other value leaves them 0.
        num.precision = static_cast<SQLCHAR>(digits % 2 == 0 ? digits : 0);
        num.scale = static_cast<SQLSCHAR>(digits % 2 == 0 ? scale : 0);
        num.sign = d.neg ? 0 : 1;
        // The digits times 10^scale as a 128-bit little-endian integer.
        std::string all = d.dig + std::string(static_cast<size_t>(std::max(0, d.exp - static_cast<int>(d.dig.size()))), '0');
        for (const char ch : all) {
          int carry = ch - '0';
          for (int k = 0; k < SQL_MAX_NUMERIC_LEN; ++k) {
            const int x = num.val[k] * 10 + carry;
            num.val[k] = static_cast<SQLCHAR>(x & 0xFF);
            carry = x >> 8;
          }
        }
        Exec("DELETE FROM " + table + " WHERE id = 2");
        SQLHDESC apd = nullptr;
        SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr);
        SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, static_cast<SQLULEN>(digits),
                         static_cast<SQLSMALLINT>(scale), &num, 0, nullptr);
        SQLSetDescField(apd, 1, SQL_DESC_PRECISION, (SQLPOINTER)(SQLLEN)digits, 0);
        SQLSetDescField(apd, 1, SQL_DESC_SCALE, (SQLPOINTER)(SQLLEN)scale, 0);
        SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &num, 0);
        return StoreBound(what, table, "INSERT INTO " + table + " (id, v) VALUES (2, ?)", NumberAs(d, t), t);
      }
      case kCopyFloat: {
        if (std::isinf(x)) return 0;
        Exec("DELETE FROM co_n_src");
        Param f = dbl;
        if (Run("INSERT INTO co_n_src (id, f) VALUES (1, ?)", f, 1).first != SQL_SUCCESS) return 1;
        return Store(what, table, "INSERT INTO " + table + " (id, v) SELECT 2, f FROM co_n_src", viaDouble, t);
      }
    }
    return 0;
  }

  // Runs a store with the parameters already bound, then judges it as StoreKept does.
  int StoreBound(const std::string& what, const std::string& table, const std::string& sql, const Val& sv,
                 const SType& t) {
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    const std::string state = rc == SQL_ERROR ? State(SQL_HANDLE_STMT, stmt_) : "";
    last_ = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ++cases_;
    if (sv.kind == Val::Err) {
      if (rc != SQL_ERROR || state != sv.state) {
        ADD_FAILURE() << what << "\n  " << sql << "\n  due ERR " << sv.state << ", answered " << rc << " " << last_;
        return 1;
      }
      return Count("SELECT COUNT(*) FROM " + table + " WHERE id = 2") == 0 ? 0 : 1;
    }
    if (!SQL_SUCCEEDED(rc)) {
      ADD_FAILURE() << what << "\n  " << sql << "\n  due stored, answered " << rc << " " << last_;
      return 1;
    }
    return Check(what, "v", sv, t, {}, table + " WHERE id = 2");
  }

  long long bigint_ = 0;
  SQL_NUMERIC_STRUCT numeric_{};

  // Store without the DELETE before it (the row is there to be updated).
  int StoreKept(const std::string& what, const std::string& table, const std::string& sql, const Val& sv,
                const SType& t) {
    const auto [rc, state] = Run(sql);
    ++cases_;
    if (sv.kind == Val::Err) return Refusal(what, table, sql, rc, state, sv);
    if (!SQL_SUCCEEDED(rc)) {
      ADD_FAILURE() << what << "\n  " << sql << "\n  due stored, answered " << rc << " " << last_;
      return 1;
    }
    return Check(what, "v", sv, t, {}, table + " WHERE id = 2");
  }

  void Report(const char* name) {
    RecordProperty("cases", static_cast<int>(cases_));
    std::printf("[ oracle ] %s: %ld cases, %ld reads\n", name, cases_, reads_);
  }

  void Boundaries();
  void NaNs();
  void RandomNumbers();
  void NumericPrecisions();
};

// Every numeric type and every boundary number, by every road (KES_ORACLE_FULL=1) or by
// one road in turn, read as every C type.
void NumberRoads::Boundaries() {
  const bool full = EnvNumber("KES_ORACLE_FULL", 0) != 0;
  int bad = 0, turn = 0;
  for (size_t k = 0; k < NumericTypes().size(); ++k) {
    for (const std::string& text : BoundaryNumbers()) {
      for (int road = 0; road < kRoads && Runs(static_cast<unsigned long>(turn)); ++road) {
        if (!full && road != turn % kRoads) continue;
        bad += Road(road, k, text);
        ASSERT_LT(bad, 40) << "too many mismatches";
      }
      ++turn;
    }
  }
  Report("boundary numbers");
}

// NaN and the infinities are refused with 22003 as every type's parameter, CAST or stored,
// and store nothing.
void NumberRoads::NaNs() {
  int bad = 0;
  for (size_t k = 0; k < NumericTypes().size(); ++k) {
    if (!Runs(k)) continue;
    const SType& t = NumericTypes()[k];
    for (const double x : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
      for (const SQLSMALLINT sqlType : {SQL_DOUBLE, SQL_REAL, SQL_DECIMAL, SQL_VARCHAR}) {
        Param p;
        p.kind = Param::Double;
        p.d = x;
        p.sqlType = sqlType;
        const std::string what = "parameter " + std::to_string(x) + " as SQL type " + std::to_string(sqlType) + " to " + t.sql;
        bad += Check("CAST of " + what, "CAST(? AS " + t.sql + ")", Refused("22003"), t, p);
        bad += Store("INSERT of " + what, Table(k), "INSERT INTO " + Table(k) + " (id, v) VALUES (2, ?)",
                     Refused("22003"), t, p, 1);
        Param f;
        f.kind = Param::Float;
        f.f = static_cast<float>(x);
        f.sqlType = sqlType;
        bad += Store("INSERT of float " + what, Table(k), "INSERT INTO " + Table(k) + " (id, v) VALUES (2, ?)",
                     Refused("22003"), t, f, 1);
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

// Random numbers from a reproducible seed: random digits at random places, into random
// types by random roads. KES_ORACLE_SEED and KES_ORACLE_COUNT choose the run.
void NumberRoads::RandomNumbers() {
  const unsigned long seed = EnvNumber("KES_ORACLE_SEED", 53);
  const unsigned long count = EnvNumber("KES_ORACLE_COUNT", 500);
  std::mt19937_64 rng(seed);
  int bad = 0;
  for (unsigned long n = 0; n < count; ++n) {
    // Digits 1..34, the leading digit's place -45..45, now and then at a type's edge.
    const int digits = 1 + static_cast<int>(rng() % 34);
    std::string dig;
    for (int i = 0; i < digits; ++i) dig += static_cast<char>('0' + rng() % 10);
    const int place = static_cast<int>(rng() % 91) - 45;
    Dec d = Normal(rng() % 2 == 0, dig, place < -20 || place > 20 ? place : place / 3);
    std::string text = d.exp <= 40 && d.exp >= -40 ? Plain(d) : Sci(d);
    if (rng() % 4 == 0) {
      // Beside one of the boundaries.
      const auto& b = BoundaryNumbers();
      text = b[rng() % b.size()];
    }
    const size_t k = rng() % NumericTypes().size();
    const int road = static_cast<int>(rng() % kRoads);
    if (!Runs(n)) continue;
    const int before = bad;
    bad += Road(road, k, text);
    if (bad != before) std::printf("[ oracle ] seed %lu case %lu: %s into %s\n", seed, n, text.c_str(), NumericTypes()[k].sql.c_str());
    ASSERT_LT(bad, 40) << "too many mismatches (seed " << seed << ")";
  }
  Report("random numbers");
}

// The precisions and scales an application sets on the ARD for SQL_C_NUMERIC.
const int kPrecisionScale[][2] = {{38, 0}, {38, 12}, {18, 4}, {10, 2}, {5, 2}, {3, 0}, {1, 0}, {4, 4}};

// A read as SQL_C_NUMERIC at precision p and scale s of a value whose exact digits are
// src (a float's shortest ones), from a source the driver reads as text (`text`: DECIMAL
// and MONEY) or as a binary number: the value at scale s, rounded or cut, with 01S07
// where digits went or the precision is short of it; 22003 beyond 38 digits. Whole digits
// beyond the precision are refused (22003) from text, and given whole with 01S07 from a
// binary number.
std::string JudgeNumeric(const Dec& src, bool text, int p, int s, SQLRETURN rc, const std::string& state,
                         const SQL_NUMERIC_STRUCT& n) {
  const Dec rounded = AtScale(src, s, true), cut = AtScale(src, s, false);
  auto digitsAt = [s](const Dec& x) { return x.Zero() ? 0 : x.exp + s; };
  const bool beyond38 = digitsAt(rounded) > 38 || digitsAt(cut) > 38;
  const bool wholeShort = src.IntDigits() > p - s && src.IntDigits() > 0;
  if (rc == SQL_ERROR) {
    if (state == "22003" && (beyond38 || (text && src.IntDigits() > p))) return "";
    return "due success, refused with " + state;
  }
  if (beyond38) return "due ERR 22003";
  const std::optional<Dec> got = ParseDec(NumericText(n));
  if (!got) return "unreadable numeric";
  if (n.scale != s || n.precision != p)
    return "due precision " + std::to_string(p) + " scale " + std::to_string(s) + ", read " +
           std::to_string(n.precision) + " " + std::to_string(static_cast<int>(n.scale));
  if (Cmp(*got, rounded) != 0 && Cmp(*got, cut) != 0)
    return "due " + Plain(rounded) + " (or cut " + Plain(cut) + "), read " + Plain(*got);
  const bool info = Cmp(*got, src) != 0 || digitsAt(*got) > p || wholeShort;
  if (rc != (info ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) || (info && state != "01S07"))
    return std::string("due ") + (info ? "INFO 01S07" : "OK") + " " + Plain(*got) + ", answered " +
           std::to_string(rc) + " " + state;
  return "";
}

// ---------------------------------------------------------------------------------------
// CONVERT: every pair SQLGetInfo's SQL_CONVERT_* masks claim, from a column of each server
// type to each target, read as every C type. The target's meaning is ODBC's: an integer
// or float type holds the value or refuses it (22003), a decimal type keeps it, a text
// type writes it.
struct Target {
  SQLUINTEGER bit;
  const char* name;
  SType as;  // what the target keeps of a value
};
const Target kTargets[] = {
    {SQL_CVT_CHAR, "SQL_CHAR", TText(K::LVarChar, "LVARCHAR", 32739)},
    {SQL_CVT_VARCHAR, "SQL_VARCHAR", TText(K::LVarChar, "LVARCHAR", 32739)},
    {SQL_CVT_LONGVARCHAR, "SQL_LONGVARCHAR", TText(K::Text, "TEXT", 0)},
    {SQL_CVT_WCHAR, "SQL_WCHAR", TText(K::LVarChar, "LVARCHAR", 32739)},
    {SQL_CVT_WVARCHAR, "SQL_WVARCHAR", TText(K::LVarChar, "LVARCHAR", 32739)},
    {SQL_CVT_WLONGVARCHAR, "SQL_WLONGVARCHAR", TText(K::Text, "TEXT", 0)},
    {SQL_CVT_SMALLINT, "SQL_SMALLINT", TSmallInt()},
    {SQL_CVT_INTEGER, "SQL_INTEGER", TInt()},
    {SQL_CVT_REAL, "SQL_REAL", TReal()},
    {SQL_CVT_FLOAT, "SQL_FLOAT", TFloat()},
    {SQL_CVT_DOUBLE, "SQL_DOUBLE", TFloat()},
    {SQL_CVT_DECIMAL, "SQL_DECIMAL", TDec(32)},
    {SQL_CVT_NUMERIC, "SQL_NUMERIC", TDec(32)},
    {SQL_CVT_BIGINT, "SQL_BIGINT", TDec(19, 0)},
    {SQL_CVT_TINYINT, "SQL_TINYINT", TDec(3, 0)},
    {SQL_CVT_BIT, "SQL_BIT", TDec(1, 0)},
};

SQLUSMALLINT ConvertItem(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_CHAR: return SQL_CONVERT_CHAR;
    case SQL_VARCHAR: return SQL_CONVERT_VARCHAR;
    case SQL_LONGVARCHAR: return SQL_CONVERT_LONGVARCHAR;
    case SQL_WCHAR: return SQL_CONVERT_WCHAR;
    case SQL_WVARCHAR: return SQL_CONVERT_WVARCHAR;
    case SQL_WLONGVARCHAR: return SQL_CONVERT_WLONGVARCHAR;
    case SQL_SMALLINT: return SQL_CONVERT_SMALLINT;
    case SQL_INTEGER: return SQL_CONVERT_INTEGER;
    case SQL_REAL: return SQL_CONVERT_REAL;
    case SQL_FLOAT: return SQL_CONVERT_FLOAT;
    case SQL_DOUBLE: return SQL_CONVERT_DOUBLE;
    case SQL_DECIMAL: return SQL_CONVERT_DECIMAL;
    case SQL_NUMERIC: return SQL_CONVERT_NUMERIC;
    case SQL_TYPE_DATE: return SQL_CONVERT_DATE;
    case SQL_TYPE_TIME: return SQL_CONVERT_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_CONVERT_TIMESTAMP;
    default: return 0;
  }
}

class ConvertPairs : public ConvertOracle {
 protected:
  void SetUp() override {
    ConvertOracle::SetUp();
    if (HasFatalFailure()) return;
    OneTransaction();
  }
  void Pairs();
};

// A column of each server type holding values at its edges; every claimed CONVERT of it.
void ConvertPairs::Pairs() {
  const std::string mixed = "a\xC3\xA9" "b\xE2\x82\xAC\xF0\x9F\x98\x80" "c";
  struct Source {
    SType t;
    std::vector<std::string> texts;  // values, as text parameters
  };
  const std::vector<std::string> numbers = {"0", "-1", "127.5", "32767", "-32767", "2147483647", "-2147483647",
                                            "99999999999999.99", "0.005", "1e20", "-3.4e38", "1e300", "1e-300",
                                            "12345678901234567890.25", "0.12345678901234567891"};
  const std::vector<std::string> texts = {"42", " -7 ", "1.5e3", "abc", "", mixed, "32768", "1e40",
                                          "12345678901234567890123456789012345"};
  const std::vector<Source> sources = {
      {TSmallInt(), numbers},       {TInt(), numbers},   {TReal(), numbers},
      {TFloat(), numbers},          {TDec(30, 2), numbers}, {TDec(32), numbers},
      {TDec(16), numbers},          {TMoney(16, 2), numbers},
      {TText(K::Char, "CHAR", 40), texts},   {TText(K::VarChar, "VARCHAR", 255), texts},
      {TText(K::Char, "NCHAR", 40), texts},  {TText(K::VarChar, "NVARCHAR", 255), texts},
      {TText(K::LVarChar, "LVARCHAR", 2000), texts},
  };
  // Each pair with every third (or sixth) value in turn, every value with
  // KES_ORACLE_FULL=1; read as the C types of each kind (the number roads read every one).
  const bool full = EnvNumber("KES_ORACLE_FULL", 0) != 0;
  if (!full)
    only_ = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_UTINYINT, SQL_C_SLONG, SQL_C_SBIGINT, SQL_C_FLOAT,
             SQL_C_DOUBLE, SQL_C_NUMERIC, SQL_C_BIT, SQL_C_TYPE_DATE, SQL_C_BINARY};
  int bad = 0;
  unsigned long pair = 0;
  for (const Source& src : sources) {
    ASSERT_TRUE(Recreate("co_cv", "id INTEGER, v " + src.t.sql));
    SQLSMALLINT sqlType = 0;
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT v FROM co_cv", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLDescribeCol(stmt_, 1, nullptr, 0, nullptr, &sqlType, nullptr, nullptr, nullptr), SQL_SUCCESS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLUINTEGER mask = 0;
    ASSERT_EQ(SQLGetInfo(dbc_, ConvertItem(sqlType), &mask, sizeof mask, nullptr), SQL_SUCCESS) << src.t.sql;
    ASSERT_NE(mask, 0u) << src.t.sql << " claims no conversion";
    for (size_t n = 0; n < src.texts.size(); ++n) {
      Param p;
      p.kind = Param::Text;
      p.text = src.texts[n];
      const Val held = TextAs(p.text, src.t, Ansi());
      if (held.kind == Val::Err) continue;  // not storable: the number roads judge that
      ASSERT_EQ(Run("INSERT INTO co_cv VALUES (" + std::to_string(n) + ", ?)", p, 1).first, SQL_SUCCESS)
          << src.t.sql << " " << p.text << " " << last_;
      Val sv = held;
      if (src.t.k == K::Char && sv.kind == Val::Str) {
        sv.text.resize(std::max<size_t>(sv.text.size(), static_cast<size_t>(src.t.p)), ' ');
        sv.padded = true;
      }
      if (src.t.k == K::SmallFloat || src.t.k == K::Float) sv.bits = src.t.k == K::SmallFloat ? 24 : 53;
      for (size_t g = 0; g < std::size(kTargets); ++g) {
        const Target& target = kTargets[g];
        // Text targets are read with a buffer of the longest text for each C type: fewer
        // values of them keep the run short.
        const size_t every = target.as.Numeric() ? 3 : 6;
        if ((mask & target.bit) == 0 || (!full && (n + g) % every != 0) || !Runs(pair++)) continue;
        Val due = ValueAs(sv, target.as);
        due.padded = sv.padded;
        // A column of the longest text takes a buffer of its longest value for each C
        // type read: four kinds of them tell what the text holds.
        const std::vector<SQLSMALLINT> all = only_;
        if (!full && !target.as.Numeric()) only_ = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_BINARY};
        bad += Check("CONVERT of " + src.t.sql + " holding '" + p.text + "' to " + target.name,
                     std::string("{fn CONVERT(v, ") + target.name + ")}", due, target.as, {},
                     "co_cv WHERE id = " + std::to_string(n));
        only_ = all;
        ASSERT_LT(bad, 40) << "too many mismatches";
      }
    }
  }
  std::printf("[ oracle ] CONVERT: %ld cases, %ld reads\n", cases_, reads_);
}

// ---------------------------------------------------------------------------------------
// Text: 1- to 4-byte characters (surrogate pairs in UTF-16), empty text and text past
// 32 KB, into every text type by every road, read whole as every C type and in pieces.

// Characters of each UTF-8 length, and a mix of them.
const char* const kChars[] = {"a", "Z", " ", "7", "\xC3\xA9", "\xD0\x96", "\xE2\x82\xAC", "\xE4\xB8\xAD",
                              "\xF0\x9F\x98\x80", "\xF0\x9D\x84\x9E"};

enum TextRoad { kTextParam, kWideParam, kTextCast, kTextCopy, kTextUpdate, kTextConcat, kTextRoads };
const char* const kTextRoadNames[] = {"INSERT of a text parameter", "INSERT of a wide parameter",
                                      "CAST of a text parameter", "INSERT ... SELECT of a TEXT",
                                      "UPDATE from a TEXT", "INSERT of an expression"};

class TextOracle : public ConvertOracle {
 protected:
  void SetUp() override {
    ConvertOracle::SetUp();
    if (HasFatalFailure()) return;
    for (size_t k = 0; k < Types().size(); ++k)
      ASSERT_TRUE(Recreate("co_t" + std::to_string(k), "id INTEGER, v " + Types()[k].sql + ", src TEXT"));
    OneTransaction();
    only_ = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_SLONG, SQL_C_DOUBLE, SQL_C_BIT, SQL_C_TYPE_DATE, SQL_C_BINARY};
  }
  static const std::vector<SType>& Types() {
    static const std::vector<SType> types = {
        TText(K::Char, "CHAR", 1),          TText(K::Char, "CHAR", 10),
        TText(K::VarChar, "VARCHAR", 10),   TText(K::VarChar, "VARCHAR", 255),
        TText(K::Char, "NCHAR", 7),         TText(K::VarChar, "NVARCHAR", 9),
        TText(K::LVarChar, "LVARCHAR", 5),  TText(K::LVarChar, "LVARCHAR", 32739),
        TText(K::Text, "TEXT", 0)};
    return types;
  }

  // One text into type k by one road; the mismatches.
  int Road(int road, size_t k, const std::string& text) {
    const SType& t = Types()[k];
    const std::string table = "co_t" + std::to_string(k);
    const std::string what = std::string(kTextRoadNames[road]) + " of " + std::to_string(text.size()) +
                             " bytes [" + text.substr(0, 40) + "] to " + t.sql;
    Val due = TextAs(text, t, Ansi());
    if (t.k == K::Char && due.kind == Val::Str) {
      due.text.resize(std::max<size_t>(due.text.size(), static_cast<size_t>(t.p)), ' ');
    }
    Param p;
    p.kind = Param::Text;
    p.text = text;
    p.sqlType = text.size() > 32000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
    switch (road) {
      case kTextParam:
        return StoreAndRead(what, table, "INSERT INTO " + table + " (id, v) VALUES (2, ?)", due, t, p);
      case kWideParam: {
        // UTF-16 from the application, surrogate pairs and all.
        std::u16string w = Utf8ToUtf16(text);
        SQLLEN len = static_cast<SQLLEN>(w.size() * 2);
        Exec("DELETE FROM " + table + " WHERE id = 2");
        SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, text.size() > 32000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                         std::max<SQLULEN>(1, w.size()), 0, w.data(), 0, &len);
        const std::string sql = "INSERT INTO " + table + " (id, v) VALUES (2, ?)";
        const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
        const std::string state = rc == SQL_ERROR ? State(SQL_HANDLE_STMT, stmt_) : "";
        last_ = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, stmt_);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
        return Stored(what, table, sql, rc, state, due, t);
      }
      case kTextCast: {
        Val cut = TextAs(text, t);
        // LVARCHAR(32739) is the longest text the type holds: a marker cast to it takes no
        // longer value (the server refuses it, as CONVERT to a text type relies on) where a
        // shorter length cuts.
        if (t.k == K::LVarChar && t.p == 32739 && text.size() > 32739) cut = Refused("22001");
        if (t.k == K::Char && cut.kind == Val::Str)
          cut.text.resize(std::max<size_t>(cut.text.size(), static_cast<size_t>(t.p)), ' ');
        return Check(what, "CAST(? AS " + t.sql + ")", cut, t, p);
      }
      case kTextCopy:
      case kTextUpdate: {
        Exec("DELETE FROM " + table + " WHERE id = 2");
        Exec("DELETE FROM " + table + " WHERE id = 3");
        if (Run("INSERT INTO " + table + " (id, src) VALUES (" + (road == kTextCopy ? "3" : "2") + ", ?)", p, 1)
                .first != SQL_SUCCESS) {
          ADD_FAILURE() << what << ": the source row was not stored " << last_;
          return 1;
        }
        const std::string sql = road == kTextCopy
                                    ? "INSERT INTO " + table + " (id, v) SELECT 2, src FROM " + table + " WHERE id = 3"
                                    : "UPDATE " + table + " SET v = src WHERE id = 2";
        const auto [rc, state] = Run(sql);
        return Stored(what, table, sql, rc, state, due, t);
      }
      case kTextConcat:
        // An expression: the text joined to itself is cut as the value alone would be.
        due = TextAs(text + text, t, Ansi());
        if (t.k == K::Char && due.kind == Val::Str)
          due.text.resize(std::max<size_t>(due.text.size(), static_cast<size_t>(t.p)), ' ');
        if (text.size() > 16000) return 0;
        return StoreAndRead(what + " joined to itself", table, "INSERT INTO " + table + " (id, v) VALUES (2, ? || ?)",
                            due, t, p, 2);
    }
    return 0;
  }

  int StoreAndRead(const std::string& what, const std::string& table, const std::string& sql, const Val& due,
                   const SType& t, Param p, int markers = 1) {
    Exec("DELETE FROM " + table + " WHERE id = 2");
    const auto [rc, state] = Run(sql, p, markers);
    return Stored(what, table, sql, rc, state, due, t);
  }

  // Judges a statement that stored into v of row 2 (answered rc, state): a refusal due
  // must leave v of that row NULL or the row absent; a value due reads back as it.
  int Stored(const std::string& what, const std::string& table, const std::string& sql, SQLRETURN rc,
             const std::string& state, const Val& due, const SType& t) {
    ++cases_;
    if (due.kind == Val::Err) return Refusal(what, table, sql, rc, state, due);
    if (rc != SQL_SUCCESS) {
      ADD_FAILURE() << what << "\n  " << sql << "\n  due stored, answered " << rc << " " << last_;
      return 1;
    }
    return Read(what, table, due, t);
  }

  // The stored value read whole as the C types, then in pieces as text and wide text.
  int Read(const std::string& what, const std::string& table, const Val& due, const SType& t) {
    int bad = Check(what, "v", due, t, {}, table + " WHERE id = 2");
    if (due.kind != Val::Str) return bad;
    std::string want = due.text;
    while (t.k == K::Char && !want.empty() && want.back() == ' ') want.pop_back();
    for (const SQLSMALLINT c : {SQL_C_CHAR, SQL_C_WCHAR}) {
      const std::string wantC = c == SQL_C_CHAR ? want : Utf16Bytes(want);
      const size_t unit = c == SQL_C_CHAR ? 1 : 2;
      // A piece of a few characters: each call fills the buffer, the pieces join to the value.
      const SQLLEN room = static_cast<SQLLEN>(unit * (want.size() > 1000 ? 4099 : 3));
      const std::string sql = "SELECT v FROM " + table + " WHERE id = 2";
      if (SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS) != SQL_SUCCESS || SQLFetch(stmt_) != SQL_SUCCESS) {
        ADD_FAILURE() << what << ": reading in pieces " << Diags(SQL_HANDLE_STMT, stmt_);
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return bad + 1;
      }
      std::string got;
      std::vector<char> piece(static_cast<size_t>(room) + 8);
      for (int calls = 0;; ++calls) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt_, 1, c, piece.data(), room, &ind);
        if (rc == SQL_NO_DATA) break;
        const size_t left = wantC.size() - got.size();
        if (!SQL_SUCCEEDED(rc) || (ind != SQL_NO_TOTAL && ind != static_cast<SQLLEN>(left)) || calls > 200000) {
          ADD_FAILURE() << what << ": piece " << calls << " as C type " << c << " answered " << rc << " ind " << ind
                        << ", due " << left << " " << Diags(SQL_HANDLE_STMT, stmt_);
          ++bad;
          break;
        }
        const size_t took = std::min(left, static_cast<size_t>(room) - unit);
        if ((rc == SQL_SUCCESS_WITH_INFO) != (took < left)) {
          ADD_FAILURE() << what << ": piece " << calls << " as C type " << c << " answered " << rc << " with "
                        << left << " bytes left";
          ++bad;
          break;
        }
        got.append(piece.data(), took);
        if (rc == SQL_SUCCESS) break;
      }
      if (got != wantC) {
        ADD_FAILURE() << what << ": the pieces as C type " << c << " join to " << got.size() << " bytes, due "
                      << wantC.size();
        ++bad;
      }
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    return bad;
  }

  static std::string Utf16Bytes(const std::string& s) {
    const std::u16string u = Utf8ToUtf16(s);
    return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2);
  }

  void Edges();
  void RandomTexts();
};

// Every text type, the texts at its edges, every road.
void TextOracle::Edges() {
  std::string mixed;
  for (const char* ch : kChars) mixed += ch;
  std::string longText;
  for (size_t n = 0; longText.size() < 40000; ++n) longText += kChars[n % std::size(kChars)];
  const std::vector<std::string> texts = {"", "a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", mixed,
                                          "abcdefghi\xF0\x9F\x98\x80", "42", " -7 ", "1e3",
                                          std::string(32739, 'x'), std::string(32738, 'x') + "\xC3\xA9", longText};
  const bool full = EnvNumber("KES_ORACLE_FULL", 0) != 0;
  int bad = 0, turn = 0;
  for (size_t k = 0; k < Types().size(); ++k) {
    for (const std::string& text : texts) {
      for (int road = 0; road < kTextRoads && Runs(static_cast<unsigned long>(turn)); ++road) {
        if (!full && road != turn % kTextRoads) continue;
        if (road == kWideParam && text.empty()) continue;
        bad += Road(road, k, text);
        ASSERT_LT(bad, 40) << "too many mismatches";
      }
      ++turn;
    }
  }
  std::printf("[ oracle ] texts: %ld cases, %ld reads\n", cases_, reads_);
}

// Random texts from a reproducible seed (KES_ORACLE_SEED, KES_ORACLE_COUNT).
void TextOracle::RandomTexts() {
  const unsigned long seed = EnvNumber("KES_ORACLE_SEED", 53);
  const unsigned long count = EnvNumber("KES_ORACLE_COUNT", 500) / 5;
  std::mt19937_64 rng(seed);
  int bad = 0;
  for (unsigned long n = 0; n < count; ++n) {
    const size_t chars = rng() % 16 == 0 ? 8000 + rng() % 4000 : rng() % 14;
    std::string text;
    for (size_t i = 0; i < chars; ++i) text += kChars[rng() % std::size(kChars)];
    const size_t k = rng() % Types().size();
    const int road = static_cast<int>(rng() % kTextRoads);
    if ((road == kWideParam && text.empty()) || !Runs(n)) continue;
    const int before = bad;
    bad += Road(road, k, text);
    if (bad != before) std::printf("[ oracle ] seed %lu case %lu\n", seed, n);
    ASSERT_LT(bad, 40) << "too many mismatches (seed " << seed << ")";
  }
  std::printf("[ oracle ] random texts: %ld cases, %ld reads\n", cases_, reads_);
}

// ---------------------------------------------------------------------------------------
// Dates and datetimes at their edges: by literal, parameter and CONVERT, read as text, as
// each date and time struct (01S07 where a part is cut), and refused as numbers (07006).
struct Moment {
  int y, mo, d, h, mi, s;
  long frac;  // nanoseconds
};

std::string MomentText(const Moment& m, bool withTime, int fracDigits) {
  char b[64];
  if (!withTime) {
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", m.y, m.mo, m.d);
    return b;
  }
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", m.y, m.mo, m.d, m.h, m.mi, m.s);
  std::string out = b;
  if (fracDigits > 0) {
    std::snprintf(b, sizeof b, "%09ld", m.frac);
    out += "." + std::string(b).substr(0, static_cast<size_t>(fracDigits));
  }
  return out;
}

class TemporalOracle : public ConvertPairs {
 protected:
  // Runs sql and reads its one value as C type c; false (and a failure) without a row.
  bool ReadOne(const std::string& what, const std::string& sql, SQLSMALLINT c, void* buf, SQLLEN size,
               SQLLEN* ind, SQLRETURN* rc, std::string* state) {
    ++reads_;
    if (SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS) != SQL_SUCCESS || SQLFetch(stmt_) != SQL_SUCCESS) {
      ADD_FAILURE() << what << "\n  " << sql << "\n  due a row: " << Diags(SQL_HANDLE_STMT, stmt_);
      SQLFreeStmt(stmt_, SQL_CLOSE);
      return false;
    }
    *rc = SQLGetData(stmt_, 1, c, buf, size, ind);
    *state = *rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return true;
  }

  // Reads the one value of `sql` (a row of co_one, or of co_tm) as each C type and judges it
  // against moment m of a DATE (withTime false) or a DATETIME YEAR TO FRACTION(digits).
  int Judge(const std::string& what, const std::string& sql, const Moment& m, bool withTime, int digits,
            const std::vector<std::string>& texts = {}) {
    int bad = 0;
    const SQLSMALLINT types[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIME,
                                 SQL_C_SLONG, SQL_C_DOUBLE, SQL_C_BINARY};
    for (const SQLSMALLINT c : types) {
      unsigned char buf[256] = {};
      SQLLEN ind = 0;
      SQLRETURN rc = SQL_ERROR;
      std::string state;
      if (!ReadOne(what, sql, c, buf, sizeof buf, &ind, &rc, &state)) return bad + 1;
      std::string verdict;
      const bool timeCut = withTime && (m.h != 0 || m.mi != 0 || m.s != 0 || m.frac != 0);
      switch (c) {
        case SQL_C_CHAR:
        case SQL_C_WCHAR: {
          const std::string got = c == SQL_C_CHAR ? std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(std::max<SQLLEN>(ind, 0)))
                                                  : Utf16ToUtf8(reinterpret_cast<char16_t*>(buf), static_cast<size_t>(std::max<SQLLEN>(ind, 0)) / 2);
          std::vector<std::string> ok = texts;
          if (ok.empty()) ok.push_back(MomentText(m, withTime, digits));
          if (rc != SQL_SUCCESS || std::find(ok.begin(), ok.end(), got) == ok.end())
            verdict = "due [" + ok[0] + "], read " + std::to_string(rc) + " " + state + " [" + got + "]";
          break;
        }
        case SQL_C_TYPE_DATE: {
          SQL_DATE_STRUCT d;
          std::memcpy(&d, buf, sizeof d);
          const SQLRETURN due = timeCut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
          if (rc != due || (timeCut && state != "01S07") || d.year != m.y || d.month != m.mo || d.day != m.d)
            verdict = "due " + MomentText(m, false, 0) + (timeCut ? " with 01S07" : "") + ", read " + std::to_string(rc) +
                      " " + state + " " + std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
          break;
        }
        case SQL_C_TYPE_TIMESTAMP: {
          SQL_TIMESTAMP_STRUCT t;
          std::memcpy(&t, buf, sizeof t);
          if (rc != SQL_SUCCESS || t.year != m.y || t.month != m.mo || t.day != m.d || t.hour != (withTime ? m.h : 0) ||
              t.minute != (withTime ? m.mi : 0) || t.second != (withTime ? m.s : 0) ||
              static_cast<long>(t.fraction) != (withTime ? m.frac : 0))
            verdict = "due " + MomentText(m, true, 9) + ", read " + std::to_string(rc) + " " + state + " " +
                      std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
                      std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second) + "." +
                      std::to_string(t.fraction);
          break;
        }
        case SQL_C_TYPE_TIME: {
          // A date has no time to give; a timestamp's time, with 01S07 for a fraction cut.
          SQL_TIME_STRUCT t;
          std::memcpy(&t, buf, sizeof t);
          if (!withTime) {
            if (rc != SQL_ERROR || state != "07006") verdict = "due ERR 07006, read " + std::to_string(rc) + " " + state;
            break;
          }
          const bool cut = m.frac != 0;
          if (rc != (cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) || (cut && state != "01S07") || t.hour != m.h ||
              t.minute != m.mi || t.second != m.s)
            verdict = "due time " + std::to_string(m.h) + ":" + std::to_string(m.mi) + ":" + std::to_string(m.s) +
                      (cut ? " with 01S07" : "") + ", read " + std::to_string(rc) + " " + state;
          break;
        }
        case SQL_C_BINARY:
          if (!SQL_SUCCEEDED(rc)) verdict = "due success, read " + std::to_string(rc) + " " + state;
          break;
        default:
          if (rc != SQL_ERROR || state != "07006") verdict = "due ERR 07006, read " + std::to_string(rc) + " " + state;
      }
      if (!verdict.empty()) {
        ADD_FAILURE() << what << " read as C type " << c << ": " << verdict << "\n  " << sql;
        ++bad;
      }
    }
    ++cases_;
    return bad;
  }
  int JudgeText(const std::string& what, const std::string& sql, const std::vector<std::string>& texts,
                const Moment& m, bool withTime);
  void Dates();
  void Serials();
  void Intervals();
  int Fields(const struct Qualifier& q, long long count, const std::string& what, const std::string& from);

  // Runs sql, an INSERT of row `row` with parameter p, and judges it: a refusal due leaves
  // no such row; a value due reads back as text.
  int StoreOne(const std::string& what, const std::string& table, const std::string& sql, const Val& due, Param p,
               const std::string& row) {
    const auto [rc, state] = Run(sql, p, 1);
    ++cases_;
    if (due.kind == Val::Err) {
      if (rc == SQL_ERROR && state == due.state && Count("SELECT COUNT(*) FROM " + table + " WHERE id = " + row) == 0)
        return 0;
      ADD_FAILURE() << what << "\n  " << sql << "\n  due ERR " << due.state << " and no row, answered " << rc << " "
                    << last_;
      return 1;
    }
    if (rc != SQL_SUCCESS) {
      ADD_FAILURE() << what << "\n  " << sql << "\n  due stored, answered " << rc << " " << last_;
      return 1;
    }
    return Check(what, "v", due, TText(K::VarChar, "VARCHAR", 255), {}, table + " WHERE id = " + row);
  }
};

// A date or datetime written as text by CONVERT: one of the texts it may be written as;
// read back as a date or timestamp it is that moment, or refused as no date, never another.
int TemporalOracle::JudgeText(const std::string& what, const std::string& sql, const std::vector<std::string>& texts,
                              const Moment& m, bool withTime) {
  int bad = 0;
  for (const SQLSMALLINT c : {SQL_C_CHAR, SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP}) {
    unsigned char buf[256] = {};
    SQLLEN ind = 0;
    SQLRETURN rc = SQL_ERROR;
    std::string state;
    if (!ReadOne(what, sql, c, buf, sizeof buf, &ind, &rc, &state)) return bad + 1;
    std::string verdict;
    if (c == SQL_C_CHAR) {
      const std::string got(reinterpret_cast<char*>(buf), static_cast<size_t>(std::max<SQLLEN>(ind, 0)));
      if (rc != SQL_SUCCESS || std::find(texts.begin(), texts.end(), got) == texts.end())
        verdict = "due [" + texts[0] + "], read " + std::to_string(rc) + " " + state + " [" + got + "]";
    } else if (rc == SQL_ERROR) {
      if (state != "22018" && state != "22007" && state != "22008") verdict = "refused with " + state;
    } else {
      SQL_TIMESTAMP_STRUCT t{};
      if (c == SQL_C_TYPE_DATE) {
        SQL_DATE_STRUCT d;
        std::memcpy(&d, buf, sizeof d);
        t.year = d.year, t.month = d.month, t.day = d.day;
      } else {
        std::memcpy(&t, buf, sizeof t);
      }
      const bool time = c == SQL_C_TYPE_TIMESTAMP && withTime;
      if (t.year != m.y || t.month != m.mo || t.day != m.d || t.hour != (time ? m.h : 0) ||
          t.minute != (time ? m.mi : 0) || t.second != (time ? m.s : 0))
        verdict = "read as another moment: " + std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
                  std::to_string(t.day) + " " + std::to_string(t.hour) + ":" + std::to_string(t.minute);
    }
    if (!verdict.empty()) {
      ADD_FAILURE() << what << " read as C type " << c << ": " << verdict << "\n  " << sql;
      ++bad;
    }
  }
  ++cases_;
  return bad;
}

void TemporalOracle::Dates() {
  ASSERT_TRUE(Recreate("co_tm", "id INTEGER, d DATE, ts DATETIME YEAR TO FRACTION(5), ss DATETIME YEAR TO SECOND"));
  const Moment moments[] = {{1, 1, 1, 0, 0, 0, 0},
                            {2024, 2, 29, 13, 14, 15, 123450000},
                            {1999, 12, 31, 23, 59, 59, 999990000},
                            {2000, 3, 1, 0, 0, 0, 0},
                            {9999, 12, 31, 23, 59, 59, 999990000}};
  int bad = 0;
  int id = 0;
  for (const Moment& m : moments) {
    const std::string date = MomentText(m, false, 0), ts = MomentText(m, true, 5);
    const Moment whole{m.y, m.mo, m.d, m.h, m.mi, m.s, 0};
    // Literals cast, and stored.
    bad += Judge("CAST of '" + date + "'", "SELECT CAST('" + date + "' AS DATE) FROM co_one", m, false, 0);
    bad += Judge("CAST of '" + ts + "'", "SELECT CAST('" + ts + "' AS DATETIME YEAR TO FRACTION(5)) FROM co_one", m,
                 true, 5);
    // Parameters as the date and timestamp structs, stored in each kind of column.
    SQL_DATE_STRUCT dp{static_cast<SQLSMALLINT>(m.y), static_cast<SQLUSMALLINT>(m.mo), static_cast<SQLUSMALLINT>(m.d)};
    SQL_TIMESTAMP_STRUCT tp{static_cast<SQLSMALLINT>(m.y), static_cast<SQLUSMALLINT>(m.mo), static_cast<SQLUSMALLINT>(m.d),
                            static_cast<SQLUSMALLINT>(m.h), static_cast<SQLUSMALLINT>(m.mi), static_cast<SQLUSMALLINT>(m.s),
                            static_cast<SQLUINTEGER>(m.frac)};
    ++id;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &dp, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 25, 5, &tp, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &tp, 0, nullptr),
              SQL_SUCCESS);
    // The seconds column takes the whole seconds: ODBC cuts the fraction a parameter of
    // no fraction digits would not carry, or the server drops it.
    SQL_TIMESTAMP_STRUCT tpWhole = tp;
    tpWhole.fraction = 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &tpWhole, 0, nullptr),
              SQL_SUCCESS);
    const std::string ins = "INSERT INTO co_tm VALUES (" + std::to_string(id) + ", ?, ?, ?)";
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)ins.c_str(), SQL_NTS);
    ASSERT_EQ(rc, SQL_SUCCESS) << ins << " " << Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    const std::string row = " FROM co_tm WHERE id = " + std::to_string(id);
    bad += Judge("DATE parameter " + date, "SELECT d" + row, m, false, 0);
    bad += Judge("TIMESTAMP parameter " + ts, "SELECT ts" + row, m, true, 5);
    bad += Judge("TIMESTAMP parameter " + ts + " into seconds", "SELECT ss" + row, whole, true, 0,
                 {MomentText(whole, true, 0), MomentText(whole, true, 5)});
    // CONVERT between them, and to text: a date written as text reads back as that date.
    bad += Judge("CONVERT of DATE to SQL_TIMESTAMP", "SELECT {fn CONVERT(d, SQL_TIMESTAMP)}" + row,
                 Moment{m.y, m.mo, m.d, 0, 0, 0, 0}, true, 5);
    bad += Judge("CONVERT of DATETIME to SQL_DATE", "SELECT {fn CONVERT(ts, SQL_DATE)}" + row, m, false, 0);
    char mdy[16];
    std::snprintf(mdy, sizeof mdy, "%02d/%02d/%04d", m.mo, m.d, m.y);
    for (const char* target : {"SQL_CHAR", "SQL_VARCHAR", "SQL_WVARCHAR", "SQL_LONGVARCHAR"}) {
      bad += JudgeText("CONVERT of DATE to " + std::string(target), "SELECT {fn CONVERT(d, " + std::string(target) + ")}" + row,
                       {date, mdy}, m, false);
      bad += JudgeText("CONVERT of DATETIME to " + std::string(target),
                       "SELECT {fn CONVERT(ts, " + std::string(target) + ")}" + row, {ts}, m, true);
    }
    ASSERT_LT(bad, 40);
  }
  // Dates that are none, and dates beyond the range: refused, never another date.
  for (const char* no : {"2023-02-29", "2024-13-01", "2024-04-31", "0000-12-31", "10000-01-01", "2024-02-30"}) {
    ++cases_;
    const std::string sql = std::string("SELECT CAST('") + no + "' AS DATE) FROM co_one";
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    const SQLRETURN f = rc == SQL_SUCCESS ? SQLFetch(stmt_) : rc;
    const std::string state = f == SQL_ERROR ? State(SQL_HANDLE_STMT, stmt_) : "";
    EXPECT_TRUE(f == SQL_ERROR && (state == "22007" || state == "22008" || state == "22018")) << sql << " answered " << f << " " << state;
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  for (const SQL_DATE_STRUCT no : {SQL_DATE_STRUCT{2023, 2, 29}, SQL_DATE_STRUCT{2024, 0, 1}, SQL_DATE_STRUCT{0, 1, 1},
                                   SQL_DATE_STRUCT{2024, 4, 31}}) {
    ++cases_;
    SQL_DATE_STRUCT d = no;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &d, 0, nullptr), SQL_SUCCESS);
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)"INSERT INTO co_tm (id, d) VALUES (99, ?)", SQL_NTS);
    EXPECT_EQ(rc, SQL_ERROR) << d.year << "-" << d.month << "-" << d.day;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM co_tm WHERE id = 99"), 0);
  std::printf("[ oracle ] dates: %ld cases, %ld reads\n", cases_, reads_);
}

// Every numeric type holding each boundary number, read as SQL_C_NUMERIC at each
// precision and scale set on the ARD: by SQLGetData with SQL_ARD_TYPE, and through a
// bound column whose descriptor record was given them after SQLBindCol.
void NumberRoads::NumericPrecisions() {
  const size_t pairs = std::size(kPrecisionScale);
  std::string list;
  for (size_t j = 0; j < pairs; ++j) list += (j ? ", v" : "v");
  int bad = 0;
  unsigned long turn = 0;
  for (size_t k = 0; k < NumericTypes().size(); ++k) {
    const SType& t = NumericTypes()[k];
    for (const std::string& number : BoundaryNumbers()) {
      if (!Runs(turn++)) continue;
      const Dec d = *ParseDec(number);
      Param text;
      text.kind = Param::Text;
      text.text = d.exp <= 40 && d.exp >= -40 ? Plain(d) : Sci(d);
      const Val held = TextAs(text.text, t);
      if (held.kind != Val::Num) continue;
      Exec("DELETE FROM " + Table(k) + " WHERE id = 2");
      if (Run("INSERT INTO " + Table(k) + " (id, v) VALUES (2, ?)", text, 1).first != SQL_SUCCESS) {
        ADD_FAILURE() << text.text << " into " << t.sql << " not stored: " << last_;
        ++bad;
        continue;
      }
      const int bits = t.k == K::SmallFloat ? 24 : t.k == K::Float ? 53 : 0;
      const Dec src = bits == 0 ? held.num : Shortest(held.num, bits);
      const std::string sql = "SELECT " + list + " FROM " + Table(k) + " WHERE id = 2";
      for (const bool bound : {false, true}) {
        std::vector<SQL_NUMERIC_STRUCT> out(pairs);
        std::vector<SQLLEN> ind(pairs, 0);
        SQLHDESC ard = nullptr;
        SQLGetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
        for (size_t j = 0; j < pairs && bound; ++j) {
          const auto col = static_cast<SQLUSMALLINT>(j + 1);
          SQLBindCol(stmt_, col, SQL_C_NUMERIC, &out[j], sizeof out[j], &ind[j]);
          SQLSetDescField(ard, col, SQL_DESC_PRECISION, (SQLPOINTER)(SQLLEN)kPrecisionScale[j][0], 0);
          SQLSetDescField(ard, col, SQL_DESC_SCALE, (SQLPOINTER)(SQLLEN)kPrecisionScale[j][1], 0);
          SQLSetDescField(ard, col, SQL_DESC_DATA_PTR, &out[j], 0);
        }
        SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (rc == SQL_SUCCESS) rc = SQLFetch(stmt_);
        const std::string fetched = rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_STMT, stmt_);
        const std::string what = Plain(src) + " in " + t.sql + " read as SQL_C_NUMERIC";
        if (bound && rc == SQL_ERROR) {
          // The row's fetch fails as its worst column: one of them must be due to refuse.
          bool due = false;
          for (size_t j = 0; j < pairs; ++j)
            due = due || JudgeNumeric(src, t.k == K::Decimal, kPrecisionScale[j][0], kPrecisionScale[j][1],
                                      SQL_ERROR, "22003", out[j]).empty();
          if (!due || fetched != "22003") {
            ADD_FAILURE() << what << " bound: no column is due to refuse, the fetch answered " << fetched;
            ++bad;
          }
        }
        bool dueInfo = false;
        for (size_t j = 0; j < pairs && !(bound && rc == SQL_ERROR); ++j) {
          const int p = kPrecisionScale[j][0], sc = kPrecisionScale[j][1];
          const auto col = static_cast<SQLUSMALLINT>(j + 1);
          std::string verdict;
          ++reads_;
          if (!bound) {
            SQLSetDescField(ard, col, SQL_DESC_TYPE, (SQLPOINTER)(SQLLEN)SQL_C_NUMERIC, 0);
            SQLSetDescField(ard, col, SQL_DESC_PRECISION, (SQLPOINTER)(SQLLEN)p, 0);
            SQLSetDescField(ard, col, SQL_DESC_SCALE, (SQLPOINTER)(SQLLEN)sc, 0);
            const SQLRETURN got = SQLGetData(stmt_, col, SQL_ARD_TYPE, &out[j], sizeof out[j], &ind[j]);
            verdict = JudgeNumeric(src, t.k == K::Decimal, p, sc, got, got == SQL_SUCCESS ? "" : State(SQL_HANDLE_STMT, stmt_),
                                   out[j]);
          } else {
            // The fetch answers for the row: each column's value is judged alone.
            verdict = JudgeNumeric(src, t.k == K::Decimal, p, sc, SQL_SUCCESS, "", out[j]);
            if (!verdict.empty() &&
                JudgeNumeric(src, t.k == K::Decimal, p, sc, SQL_SUCCESS_WITH_INFO, "01S07", out[j]).empty()) {
              verdict.clear();
              dueInfo = true;
            }
          }
          if (!verdict.empty()) {
            ADD_FAILURE() << what << "(" << p << "," << sc << ")" << (bound ? " bound" : " by SQL_ARD_TYPE") << ": "
                          << verdict;
            ++bad;
          }
        }
        if (bound && dueInfo && (rc != SQL_SUCCESS_WITH_INFO || fetched != "01S07")) {
          ADD_FAILURE() << what << " bound: due INFO 01S07 from the fetch, answered " << rc << " " << fetched;
          ++bad;
        }
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeStmt(stmt_, SQL_UNBIND);
        ASSERT_LT(bad, 40) << "too many mismatches";
      }
      ++cases_;
    }
  }
  Report("numeric precisions");
}

// SERIAL at its edges, against a model of its counter: 0, NULL and a missing value take
// the next value, an explicit one is kept and moves the counter past it, a negative one,
// one beyond INTEGER and the next value past 2147483647 are refused (22003) and store
// nothing; by literal, text and integer parameters, now and then on a table made afresh
// with another start. SERIAL8, BIGSERIAL, INT8 and BIGINT are refused: the server has none.
void TemporalOracle::Serials() {
  for (const char* big : {"SERIAL8", "BIGSERIAL", "INT8", "BIGINT"}) {
    ++cases_;
    const auto made = Run(std::string("CREATE TABLE co_big (v ") + big + ")");
    EXPECT_TRUE(made.first == SQL_ERROR && made.second == "42000") << big << " answered " << made.first << " " << last_;
    EXPECT_EQ(Run("SELECT COUNT(*) FROM co_big").second, "42S02") << big << " made a table";
  }
  const unsigned long seed = EnvNumber("KES_ORACLE_SEED", 53);
  const unsigned long count = std::max<unsigned long>(20, EnvNumber("KES_ORACLE_COUNT", 500) / 8);
  std::mt19937_64 rng(seed);
  const char* const values[] = {"0", "NULL", "", "1", "2", "7", "-1", "2147483646", "2147483647", "2147483648",
                                "-2147483648", "0", ""};
  const long long starts[] = {1, 100, 2147483646, 2147483647};
  long long last = -1;  // the counter: the next value is one more
  int bad = 0;
  for (unsigned long n = 0; n < count; ++n) {
    if (last < 0 || rng() % 12 == 0) {
      const long long start = starts[rng() % std::size(starts)];
      ASSERT_TRUE(Recreate("co_se", "id INTEGER, v SERIAL(" + std::to_string(start) + ")"));
      last = start - 1;
    }
    const std::string x = values[rng() % std::size(values)];
    const int road = static_cast<int>(rng() % 4);  // literal, text, SLONG, SBIGINT parameter
    if (!Runs(n)) continue;
    const bool next = x == "0" || x == "NULL" || x.empty();
    const long long given = next ? 0 : std::stoll(x);
    Val due;
    if (next ? last + 1 > 2147483647 : given < 0 || given > 2147483647) {
      due = Refused("22003");
    } else {
      due = Number(FromInt(next ? last + 1 : given));
    }
    const std::string id = std::to_string(n);
    std::string sql = x.empty() ? "INSERT INTO co_se (id) VALUES (" + id + ")"
                                : "INSERT INTO co_se (id, v) VALUES (" + id + ", " + (road == 0 ? x : "?") + ")";
    SQLLEN ind = x == "NULL" ? SQL_NULL_DATA : 0;
    SQLINTEGER i32 = static_cast<SQLINTEGER>(given);
    SQLBIGINT i64 = given;
    std::string text = x;
    SQLLEN textLen = x == "NULL" ? SQL_NULL_DATA : static_cast<SQLLEN>(text.size());
    const bool fits32 = given >= INT32_MIN && given <= INT32_MAX;
    if (!x.empty() && road == 1)
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text.data(), 0, &textLen);
    else if (!x.empty() && road == 2 && fits32)
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &i32, 0, &ind);
    else if (!x.empty() && road != 0)
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &i64, 0, &ind);
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    const std::string state = rc == SQL_ERROR ? State(SQL_HANDLE_STMT, stmt_) : "";
    last_ = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    const std::string what = "SERIAL given [" + x + "] by road " + std::to_string(road) + " with the counter at " +
                             std::to_string(last) + " (seed " + std::to_string(seed) + " case " + id + ")";
    ++cases_;
    if (due.kind == Val::Err) {
      if (rc != SQL_ERROR || state != "22003" || Count("SELECT COUNT(*) FROM co_se WHERE id = " + id) != 0) {
        ADD_FAILURE() << what << "\n  " << sql << "\n  due ERR 22003 and no row, answered " << rc << " " << last_;
        ++bad;
      }
    } else if (rc != SQL_SUCCESS) {
      ADD_FAILURE() << what << "\n  " << sql << "\n  due stored, answered " << rc << " " << last_;
      ++bad;
    } else {
      last = std::max(last, next ? last + 1 : given);
      bad += Check(what, "v", due, TInt(), {}, "co_se WHERE id = " + id);
    }
    ASSERT_LT(bad, 20) << "too many mismatches";
  }
  std::printf("[ oracle ] serials: %ld cases, %ld reads\n", cases_, reads_);
}

// An INTERVAL qualifier: its first and last fields (0 year .. 5 second, 6 fraction), the
// digits of its first field, and of its fraction.
struct Qualifier {
  const char* sql;
  int first, last, lead, frac;
};
const Qualifier kQualifiers[] = {
    {"INTERVAL YEAR TO MONTH", 0, 1, 4, 0},          {"INTERVAL YEAR(9) TO MONTH", 0, 1, 9, 0},
    {"INTERVAL MONTH(3) TO MONTH", 1, 1, 3, 0},      {"INTERVAL DAY TO SECOND", 2, 5, 2, 0},
    {"INTERVAL DAY(9) TO FRACTION(5)", 2, 6, 9, 5},  {"INTERVAL HOUR(3) TO MINUTE", 3, 4, 3, 0},
    {"INTERVAL MINUTE(5) TO FRACTION(3)", 4, 6, 5, 3}, {"INTERVAL SECOND(9) TO FRACTION(5)", 5, 6, 9, 5},
};

// Units of each field in the smallest unit of its class (months; 1e-5 seconds).
long long FieldUnit(int f) {
  static const long long units[] = {12, 1, 8640000000LL, 360000000LL, 6000000LL, 100000LL, 1};
  return units[f];
}
long long LastUnit(const Qualifier& q) {
  if (q.last < 6) return FieldUnit(q.last);
  long long u = 1;
  for (int k = q.frac; k < 5; ++k) u *= 10;
  return u;
}
// The first count (in units of the last field) the qualifier cannot hold.
long long IntervalLimit(const Qualifier& q) {
  long long lim = FieldUnit(q.first) / LastUnit(q);
  for (int k = 0; k < q.lead; ++k) lim *= 10;
  return lim;
}
// The server's text of a count: the first field without padding, the others in two digits
// (the fraction in its own), each after its separator.
std::string IntervalText(const Qualifier& q, long long count) {
  std::string out = count < 0 ? "-" : "";
  unsigned long long rem = static_cast<unsigned long long>(count < 0 ? -count : count);
  for (int f = q.first; f <= q.last; ++f) {
    if (f > q.first) out += f == 1 ? "-" : f == 3 ? " " : f == 6 ? "." : ":";
    const unsigned long long unit = static_cast<unsigned long long>((f == 6 ? 1 : FieldUnit(f)) / (f == 6 ? 1 : LastUnit(q)));
    char b[32];
    if (f == 6) {
      std::snprintf(b, sizeof b, "%0*llu", q.frac, rem);
    } else {
      std::snprintf(b, sizeof b, f == q.first ? "%llu" : "%02llu", rem / unit);
      rem %= unit;
    }
    out += b;
  }
  return out;
}

// INTERVAL columns of each class at their qualifiers' limits, just beyond them (22015) and
// with a field out of its range (22007): by literal, text parameter and CAST, read as text
// and wide text, as the driver's binary image (its 8-bit text on both builds) and as every
// other C type; SQL_C_INTERVAL_* reads and parameters are refused (07006).
// Every field of the interval by EXTRACT: the leading field counts every unit of the value,
// the others what is left below the field before them, signed as the value, seconds with
// five fraction digits, 0 for a field finer than the last; a field of the other class or
// coarser than the leading one is refused.
int TemporalOracle::Fields(const Qualifier& q, long long count, const std::string& what, const std::string& from) {
  static const char* const names[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
  const long long v = count * LastUnit(q);
  int bad = 0;
  // A few C types of each kind; every one in the full run.
  const std::vector<SQLSMALLINT> saved = only_;
  if (EnvNumber("KES_ORACLE_FULL", 0) == 0) only_ = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_NUMERIC};
  for (int f = 0; f <= 5; ++f) {
    const std::string expr = std::string("{fn EXTRACT(") + names[f] + " FROM v)}";
    if ((f <= 1) != (q.first <= 1) || f < q.first) {
      bad += Check(what + " by " + expr, expr, Refused("22018"), TInt(), {}, from);
      continue;
    }
    long long n = 0;
    if (f > std::min(q.last, 5))
      n = 0;
    else if (f == q.first)
      n = f == 5 ? v : v / FieldUnit(f);
    else
      n = f == 5 ? v % FieldUnit(f - 1) : v % FieldUnit(f - 1) / FieldUnit(f);
    std::string text = std::to_string(n < 0 ? -n : n);
    if (f == 5) {
      text.insert(0, std::string(text.size() < 6 ? 6 - text.size() : 0, '0'));
      text.insert(text.size() - 5, ".");
    }
    if (n < 0) text.insert(0, "-");
    const SType t = f < 5 ? TInt() : f == q.first ? TDec(14, 5) : TDec(7, 5);
    bad += Check(what + " by " + expr, expr, Number(*ParseDec(text)), t, {}, from);
  }
  only_ = saved;
  return bad;
}

void TemporalOracle::Intervals() {
  const unsigned long seed = EnvNumber("KES_ORACLE_SEED", 53);
  std::mt19937_64 rng(seed);
  int bad = 0;
  unsigned long turn = 0;
  for (const Qualifier& q : kQualifiers) {
    ASSERT_TRUE(Recreate("co_iv", std::string("id INTEGER, v ") + q.sql));
    const long long lim = IntervalLimit(q);
    std::vector<long long> counts = {0, 1, -1, lim - 1, -(lim - 1), lim / 2};
    for (int k = 0; k < 3; ++k) counts.push_back(static_cast<long long>(rng() % static_cast<unsigned long long>(lim)) * (k == 1 ? -1 : 1));
    int id = 0;
    for (const long long count : counts) {
      if (!Runs(turn++)) continue;
      Val due = String(IntervalText(q, count));
      due.narrow = true;
      const std::string what = std::string(q.sql) + " holding " + due.text;
      Param p;
      p.kind = Param::Text;
      p.text = due.text;
      const std::string row = std::to_string(++id);
      ++cases_;
      if (!Exec("INSERT INTO co_iv VALUES (" + row + ", '" + due.text + "')")) {
        ADD_FAILURE() << what << " by literal not stored";
        ++bad;
      } else {
        bad += Check(what + " by literal", "v", due, TText(K::VarChar, "VARCHAR", 255), {}, "co_iv WHERE id = " + row);
        bad += Fields(q, count, what, "co_iv WHERE id = " + row);
      }
      const std::string row2 = std::to_string(++id);
      bad += StoreOne(what + " by text parameter", "co_iv", "INSERT INTO co_iv VALUES (" + row2 + ", ?)", due, p, row2);
      bad += Check(what + " by CAST", std::string("CAST(? AS ") + q.sql + ")", due, TText(K::VarChar, "VARCHAR", 255), p);
      ASSERT_LT(bad, 30) << "too many mismatches";
    }
    // Just beyond the first field's digits, and a field out of its range.
    std::string beyond = "1" + std::string(static_cast<size_t>(q.lead), '0');
    for (int f = q.first + 1; f <= q.last; ++f)
      beyond += std::string(f == 1 ? "-" : f == 3 ? " " : f == 6 ? "." : ":") + (f == 6 ? std::string(static_cast<size_t>(q.frac), '0') : "00");
    Param p;
    p.kind = Param::Text;
    p.text = beyond;
    const std::string row = std::to_string(++id);
    bad += StoreOne(std::string(q.sql) + " given " + beyond, "co_iv", "INSERT INTO co_iv VALUES (" + row + ", ?)",
                  Refused("22015"), p, row);
    bad += Check(std::string(q.sql) + " cast from " + beyond, std::string("CAST(? AS ") + q.sql + ")", Refused("22015"),
                 TText(K::VarChar, "VARCHAR", 255), p);
    if (q.last != q.first && q.last < 6) {
      p.text = IntervalText(q, 0);
      p.text.replace(p.text.size() - 2, 2, q.last == 1 ? "12" : q.last == 3 ? "24" : "60");
      const std::string row2 = std::to_string(++id);
      bad += StoreOne(std::string(q.sql) + " given " + p.text, "co_iv", "INSERT INTO co_iv VALUES (" + row2 + ", ?)",
                    Refused("22007"), p, row2);
    }
    // An interval struct parameter is refused where it is bound, and nothing runs.
    ++cases_;
    SQL_INTERVAL_STRUCT iv{};
    iv.interval_type = q.first < 2 ? SQL_IS_YEAR_TO_MONTH : SQL_IS_DAY_TO_SECOND;
    const SQLSMALLINT c = q.first < 2 ? SQL_C_INTERVAL_YEAR_TO_MONTH : SQL_C_INTERVAL_DAY_TO_SECOND;
    const SQLRETURN rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, c, c, 9, 0, &iv, 0, nullptr);
    EXPECT_TRUE(rc == SQL_ERROR && State(SQL_HANDLE_STMT, stmt_) == "07006") << q.sql << " struct parameter bound: " << rc;
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  std::printf("[ oracle ] intervals: %ld cases, %ld reads\n", cases_, reads_);
}

// ---------------------------------------------------------------------------------------
TEST_P(NumberRoads, BoundaryNumbersByEveryRoad) { Boundaries(); }
TEST_P(NumberRoads, NumericAtThePrecisionAndScaleOfTheArd) { NumericPrecisions(); }
TEST_P(NumberRoads, NaNAndInfinitiesAreRefused) { NaNs(); }
TEST_P(NumberRoads, RandomNumbersByRandomRoads) { RandomNumbers(); }
TEST_P(ConvertPairs, EveryClaimedPairKeepsItsValue) { Pairs(); }
TEST_P(TextOracle, TextsAtTheirEdgesByEveryRoad) { Edges(); }
TEST_P(TextOracle, RandomTextsByRandomRoads) { RandomTexts(); }
TEST_P(TemporalOracle, DatesAndDatetimesAtTheirEdges) { Dates(); }
TEST_P(TemporalOracle, SerialsAtTheirEdges) { Serials(); }
TEST_P(TemporalOracle, IntervalsAtTheirQualifiersLimits) { Intervals(); }

// The other kinds of database, each with its share of the cases (every case with
// KES_ORACLE_FULL=1), in one test for each subject so that few processes start.
class NumbersOnEveryKind : public NumberRoads {};
TEST_P(NumbersOnEveryKind, BoundaryNaNRandomAndNumeric) {
  Boundaries();
  if (HasFatalFailure()) return;
  NaNs();
  if (HasFatalFailure()) return;
  RandomNumbers();
  if (HasFatalFailure()) return;
  NumericPrecisions();
}

class TextsOnEveryKind : public TextOracle {};
TEST_P(TextsOnEveryKind, EdgesAndRandom) {
  Edges();
  if (HasFatalFailure()) return;
  RandomTexts();
}

class ConvertsOnEveryKind : public TemporalOracle {};
TEST_P(ConvertsOnEveryKind, PairsDatesSerialsAndIntervals) {
  Pairs();
  if (HasFatalFailure()) return;
  Dates();
  if (HasFatalFailure()) return;
  Serials();
  if (HasFatalFailure()) return;
  Intervals();
}
}  // namespace

KES_E2E_BUILDS(NumberRoads);
KES_E2E_BUILDS(ConvertPairs);
KES_E2E_BUILDS(TextOracle);
KES_E2E_BUILDS(TemporalOracle);
KES_E2E_KINDS(NumbersOnEveryKind);
KES_E2E_KINDS(TextsOnEveryKind);
KES_E2E_KINDS(ConvertsOnEveryKind);
