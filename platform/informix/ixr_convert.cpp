// ixr_convert.cpp -- conversions between Informix types, and host variables to and from
// values. Numbers are parsed and printed without the C locale (from_chars/to_chars and
// the decimal module), so a process locale never changes a value.
// Threading: pure functions.
#include "platform/informix/ixr_convert.h"

#include "platform/informix/ixr_datetime.h"
#include "platform/informix/ixr_db.h"
#include "platform/informix/ixr_decimal.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ixr {
namespace {

// Strips leading blanks and tabs, and trailing blanks, tabs and newlines, and returns a view into
// p without copying. "  \t12\n" gives "12". A leading newline is kept.
std::string_view trimmed(const char* p, int n) {
  int b = 0, e = n;
  while (b < e && (p[b] == ' ' || p[b] == '\t')) ++b;
  while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\t' || p[e - 1] == '\n')) --e;
  return std::string_view(p + b, static_cast<size_t>(e - b));
}

// Whether a float fits the floating type: finite, and for a SMALLFLOAT one that rounds to
// a float short of infinity. Halfway between FLT_MAX and 2^128 rounds up: the text a
// SMALLFLOAT of FLT_MAX prints ("3.4028235e+38") lies beyond FLT_MAX and reads back.
bool realFits(double r, bool single) {
  // A FLOAT target needs only a finite value. For a SMALLFLOAT, 3.4028235e+38 is just above
  // FLT_MAX but below the bound, so it passes and the later cast to float gives FLT_MAX.
  return std::isfinite(r) && (!single || std::fabs(r) < 0x1.ffffffp+127);
}

// to_chars with no format prints the shortest text that reads back as the same value. A SMALLFLOAT
// is cast to float first, so 0.1f prints "0.1" rather than the double's "0.10000000149011612".
std::string realText(double r, bool single) {
  char buf[64];
  auto res = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(r))
                    : std::to_chars(buf, buf + sizeof buf, r);
  return std::string(buf, res.ptr);
}

// A value as an exact decimal; answers 0, IXR_E_CHAR_TO_NUMBER, or 1 for an empty text (NULL).
int toDec(const Val& in, Dec& d) {
  // Blob bytes are parsed as text too. A kind with no value, NULL, answers 1 as an empty text
  // does. Text " 12.5 " is trimmed and then parsed as "12.5".
  switch (in.kind) {
    case Val::Int: d = decFromInt(in.intValue); return 0;
    case Val::Real: return decFromReal(in.realValue, d);
    case Val::Text:
    case Val::Blob: {
      std::string_view t = trimmed(in.data, in.size);
      if (t.empty()) return 1;
      return decParse(t, d);
    }
    default: return 1;
  }
}

// A real is truncated toward zero (2.9 gives 2, -2.9 gives -2) once it is known to be finite and
// within 9.2e18, inside the int64 range, so the cast is defined. Text goes through the exact
// decimal, and a nonzero answer from decToInt64 is reported as overflow.
int toInt(const Val& in, const IxType& from, int64_t& v) {
  if (in.kind == Val::Int) {
    v = in.intValue;
    return 0;
  }
  if (in.kind == Val::Real) {
    if (!std::isfinite(in.realValue) || std::fabs(in.realValue) > 9.2e18) return IXR_E_INT_OVERFLOW;
    v = static_cast<int64_t>(in.realValue);
    return 0;
  }
  Dec d;
  int rc = toDec(in, d);
  if (rc) return rc;
  return decToInt64(d, v) ? IXR_E_INT_OVERFLOW : 0;
}

// Text is first read with from_chars, which takes no locale into account. A range error ("1e999"),
// leftover characters or a form from_chars rejects falls through to the decimal parser below. That
// parser's error, or 1 for empty text, is passed back.
int toReal(const Val& in, const IxType& from, double& r) {
  if (in.kind == Val::Real) {
    r = in.realValue;
    return 0;
  }
  if (in.kind == Val::Int) {
    r = static_cast<double>(in.intValue);
    return 0;
  }
  std::string_view t = trimmed(in.data, in.size);
  if (t.empty()) return 1;
  auto res = std::from_chars(t.data(), t.data() + t.size(), r);
  // "nan" and "inf" are no numbers, and SQLite would keep NULL or the text for them.
  if (res.ec == std::errc() && res.ptr == t.data() + t.size())
    return std::isfinite(r) ? 0 : IXR_E_CHAR_TO_NUMBER;
  Dec d;
  int rc = toDec(in, d);
  if (rc) return rc;
  r = decToDouble(d);
  return 0;
}

// A DATETIME source is parsed by its own qualifier and extended to YEAR TO DAY, so its year, month
// and day become a day count. Any other source tries dateParse first and falls back to reading the
// text as a DATETIME.
IxError textToDate(std::string_view t, const IxType& from, int32_t& out) {
  if (baseType(from.code) == IXR_TYPE_DATETIME) {
    DtFields f, g;
    if (int rc = dtParse(t, from.len, f)) return ixErr(rc);
    if (int rc = dtExtend(f, from.len, qualMake(IXR_TU_YEAR, IXR_TU_DAY, 0, false), g))
      return ixErr(rc);
    out = static_cast<int32_t>(daysFromCivil(g.field[0], g.field[1], g.field[2]));
    return {};
  }
  int rc = dateParse(t, nullptr, out);
  if (rc == 0) return {};
  // A DATETIME's text names the date only when it holds the day: "12" or "2024-05" would
  // otherwise be read with the missing fields as 1, a date the text never said.
  DtFields f;
  if (std::count(t.begin(), t.end(), '-') >= 2 && dtParse(t, IXR_QUAL_YEAR_TO_F5, f) == 0 &&
      validYmd(f.field[0], f.field[1], f.field[2])) {
    out = static_cast<int32_t>(daysFromCivil(f.field[0], f.field[1], f.field[2]));
    return {};
  }
  // When both readings fail, dateParse's error is reported, not the DATETIME parser's.
  return ixErr(rc);
}

// The length of text of `size` bytes cut to at most n, never inside a UTF-8 sequence.
size_t cutLength(const char* s, size_t size, size_t n) {
  // The cut backs up while s[cut] is a continuation byte (10xxxxxx), so it lands just before a
  // lead byte. For "é" (C3 A9) with n = 1, s[1] is A9 and cut falls to 0. Text of size n or less
  // is returned whole.
  if (size <= n) return size;
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Cuts s to at most n bytes on a character boundary. When pad is set, it then fills with blanks to
// exactly n bytes, so a cut that backed up before a multibyte character leaves room that the
// blanks fill.
void padTo(std::string& s, size_t n, bool pad) {
  s.resize(cutLength(s.data(), s.size(), n));
  if (pad && s.size() < n) s.append(n - s.size(), ' ');
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether t is the text the conversion to DECIMAL(p,s) would make of it: an optional
// minus sign before a value that is not zero, integer digits without leading zeros
// (a lone 0 when there are none) that fit the precision, and exactly s decimals.
bool isDecimalForm(std::string_view t, int p, int s) {
  // A floating-scale or malformed type is never taken as matching, so such targets always go
  // through convertValue.
  if (p <= 0 || p > kDecMaxDigits || s == kDecFloating || s > p) return false;
  size_t i = 0;
  const bool neg = !t.empty() && t[0] == '-';
  if (neg) ++i;
  const size_t intStart = i;
  while (i < t.size() && isDigit(t[i])) ++i;
  const size_t intDigits = i - intStart;
  // At least one integer digit is needed, and no leading zero before another digit. ".5" and "007"
  // are refused, since the conversion would print "0.5" and "7".
  if (intDigits == 0 || (intDigits > 1 && t[intStart] == '0')) return false;
  // A lone 0 counts as no significant digit, so DECIMAL(5,5) accepts "0.12345", where p - s is 0.
  const size_t significant = t[intStart] == '0' ? 0 : intDigits;
  if (significant > static_cast<size_t>(p - s)) return false;
  bool nonZero = significant > 0;
  // For DECIMAL(5,2): "123.45" passes; "123.4" and "123.456" fail the decimal count; "1234.00"
  // fails the limit of p - s = 3 integer digits.
  if (s > 0) {
    if (i >= t.size() || t[i] != '.') return false;
    ++i;
    for (int k = 0; k < s; ++k, ++i) {
      if (i >= t.size() || !isDigit(t[i])) return false;
      nonZero = nonZero || t[i] != '0';
    }
  }
  // Nothing may follow the decimals. A negative zero such as "-0.00" is refused, because the form
  // puts no sign on zero.
  return i == t.size() && (!neg || nonZero);
}

}  // namespace

// Text and blobs come back as views of SQLite's buffer for this value; keep them only while the
// value lives. The text is fetched before the byte count, so the count is that of the UTF-8 form
// just produced.
Val fromSqliteValue(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Val::ofInt(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return Val::ofReal(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return Val::view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                       sqlite3_value_bytes(v));
    case SQLITE_BLOB: {
      const void* p = sqlite3_value_blob(v);
      return Val::view(static_cast<const char*>(p), sqlite3_value_bytes(v), Val::Blob);
    }
    default: return Val::null();
  }
}

// As fromSqliteValue, for a result column. The views last until the statement is stepped again,
// reset or finalized.
Val fromColumn(sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: return Val::ofInt(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT: return Val::ofReal(sqlite3_column_double(st, col));
    case SQLITE_TEXT:
      return Val::view(reinterpret_cast<const char*>(sqlite3_column_text(st, col)),
                       sqlite3_column_bytes(st, col));
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(st, col);
      return Val::view(static_cast<const char*>(p), sqlite3_column_bytes(st, col), Val::Blob);
    }
    default: return Val::null();
  }
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so v may go away right after the
// call. A null data pointer is bound as an empty text or blob rather than SQL NULL, which
// sqlite3_bind_text would make of a null pointer.
void bindVal(sqlite3_stmt* st, int idx, const Val& v) {
  switch (v.kind) {
    case Val::Null: sqlite3_bind_null(st, idx); break;
    case Val::Int: sqlite3_bind_int64(st, idx, v.intValue); break;
    case Val::Real: sqlite3_bind_double(st, idx, v.realValue); break;
    case Val::Text:
      sqlite3_bind_text(st, idx, v.data ? v.data : "", v.size, SQLITE_TRANSIENT);
      break;
    case Val::Blob:
      sqlite3_bind_blob(st, idx, v.data ? v.data : "", v.size, SQLITE_TRANSIENT);
      break;
  }
}

// The same mapping as bindVal, for the result of a SQL function.
void resultVal(sqlite3_context* ctx, const Val& v) {
  switch (v.kind) {
    case Val::Null: sqlite3_result_null(ctx); break;
    case Val::Int: sqlite3_result_int64(ctx, v.intValue); break;
    case Val::Real: sqlite3_result_double(ctx, v.realValue); break;
    case Val::Text: sqlite3_result_text(ctx, v.data ? v.data : "", v.size, SQLITE_TRANSIENT); break;
    case Val::Blob: sqlite3_result_blob(ctx, v.data ? v.data : "", v.size, SQLITE_TRANSIENT); break;
  }
}

namespace {

// Binds host text straight into the statement only where convertValue would store the same bytes,
// which spares building a Val. Two cases qualify: varying text, cut to the column's length on a
// character boundary, and DECIMAL text already in canonical form. Padded CHAR and every other
// store answer false, so the caller runs the full conversion. With borrow the bytes are bound
// SQLITE_STATIC, so the caller's buffer must stay unchanged while the binding lasts.
bool bindTextAsIs(sqlite3_stmt* st, int idx, const char* data, size_t n, const IxType& to,
                  bool borrow, bool strict) {
  const int tc = baseType(to.code);
  switch (storeOf(tc)) {
    case Store::Text:
      if (isPaddedChar(tc)) return false;
      // In strict mode any overlong text goes back to the slow path, even text with only trailing
      // blanks past the length, so storeValue decides whether it is refused.
      if (strict && n > static_cast<size_t>(charLength(to))) return false;
      n = cutLength(data, n, static_cast<size_t>(charLength(to)));
      break;
    case Store::Decimal:
      if (!isDecimalForm(std::string_view(data, n), decPrecision(to), decScale(to))) return false;
      break;
    default: return false;
  }
  sqlite3_bind_text(st, idx, data, static_cast<int>(n), borrow ? SQLITE_STATIC : SQLITE_TRANSIENT);
  return true;
}

// An integer host value into an integer or floating column, bound where convertValue would
// store the same number; false for what it would refuse (out of range) or treat otherwise.
bool bindIntAsIs(sqlite3_stmt* st, int idx, int64_t v, const IxType& to) {
  const int tc = baseType(to.code);
  switch (storeOf(tc)) {
    case Store::Int:
      // DATE and INTERVAL integers are range-checked or scaled by convertValue, so they take that
      // path.
      if (tc == IXR_TYPE_DATE || tc == IXR_TYPE_INTERVAL) return false;
      // The ranges are symmetric, as in convertValue: -32768 and -2147483648 are not bound here.
      if (tc == IXR_TYPE_SMALLINT ? (v < -32767 || v > 32767) : (v < -2147483647 || v > 2147483647))
        return false;
      sqlite3_bind_int64(st, idx, v);
      return true;
    case Store::Real: {
      double r = static_cast<double>(v);
      // Rounding through float binds the double a SMALLFLOAT column would keep. For example,
      // 16777217 becomes 16777216.
      if (tc == IXR_TYPE_SMALLFLOAT) r = static_cast<float>(r);
      sqlite3_bind_double(st, idx, r);
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Only Text with data qualifies: NULL, numbers and blobs answer false and go through convertValue.
bool bindTextAsIs(sqlite3_stmt* st, int idx, const Val& in, const IxType& to, bool borrow,
                  bool strict) {
  if (in.kind != Val::Text || !in.data) return false;
  // Text the value made for itself goes with the value: only a view may be borrowed.
  const bool made = in.data == in.own.data();
  return bindTextAsIs(st, idx, in.data, static_cast<size_t>(in.size), to, borrow && !made,
                      strict);
}

// Binds a host variable directly when no conversion is needed, and returns false to send it
// through hostToVal and storeValue otherwise. A null `to` stands for a Number marker: integers and
// floats bind as they are, while text and decimals refuse. A null indicator leaves the switch and
// binds SQL NULL.
bool bindHostAsIs(sqlite3_stmt* st, int idx, const IxrSqlVar& var, const IxType* to,
                  bool borrow, bool strict) {
  const char* d = var.sqldata;
  if (!d) return false;
  const bool null = var.sqlind && *var.sqlind == -1;
  switch (var.sqltype) {
    case IXR_HOST_CHAR:
    case IXR_HOST_STRING:
    case IXR_HOST_FIXCHAR: {
      if (null) break;
      if (!to) return false;
      // sqllen bounds the scan, so a fixed buffer without a terminator is not read past its
      // length. A sqllen of 0 or less relies on a terminator.
      size_t n = var.sqllen > 0 ? strnlen(d, static_cast<size_t>(var.sqllen)) : std::strlen(d);
      return bindTextAsIs(st, idx, d, n, *to, borrow, strict);
    }
    case IXR_HOST_SHORT:
    case IXR_HOST_INT:
    case IXR_HOST_LONG: {
      if (null) break;
      // The host type picks the width read from sqldata (2, 4 or 8 bytes), and each is
      // sign-extended to int64.
      const int64_t v = var.sqltype == IXR_HOST_SHORT ? *reinterpret_cast<const int16_t*>(d)
                        : var.sqltype == IXR_HOST_INT ? *reinterpret_cast<const int32_t*>(d)
                                                      : *reinterpret_cast<const int64_t*>(d);
      if (!to) {
        sqlite3_bind_int64(st, idx, v);
        return true;
      }
      return bindIntAsIs(st, idx, v, *to);
    }
    case IXR_HOST_DECIMAL:
      if (null) break;
      if (!to) return false;
      // A decimal host value arrives as terminated text and binds only when it is in the canonical
      // DECIMAL form of the target.
      return bindTextAsIs(st, idx, d, std::strlen(d), *to, borrow, strict);
    case IXR_HOST_FLOAT:
    case IXR_HOST_DOUBLE: {
      if (null) break;
      double r = var.sqltype == IXR_HOST_FLOAT ? *reinterpret_cast<const float*>(d)
                                               : *reinterpret_cast<const double*>(d);
      // NaN, an infinity or a value beyond the column's float go where they are refused.
      const bool single = to && baseType(to->code) == IXR_TYPE_SMALLFLOAT;
      if (!realFits(r, single)) return false;
      if (to) {
        // A float binds directly only into FLOAT or SMALLFLOAT; DECIMAL and character targets need
        // convertValue's formatting.
        if (storeOf(to->code) != Store::Real) return false;
        if (single) r = static_cast<float>(r);
      }
      sqlite3_bind_double(st, idx, r);
      return true;
    }
    case IXR_HOST_DATE: {
      const int32_t v = *reinterpret_cast<const int32_t*>(d);
      // The day count is read before the null test because kNullDate in the buffer also means
      // NULL.
      if (null || v == kNullDate) break;
      // A date binds directly only into a DATE column and within the same day range convertValue
      // accepts for DATE.
      if (to && (baseType(to->code) != IXR_TYPE_DATE || v < -693594 || v > 2958464)) return false;
      sqlite3_bind_int64(st, idx, v);
      return true;
    }
    default: return false;
  }
  sqlite3_bind_null(st, idx);
  return true;
}

// Prints a value as the type `from` says it is. An integer is a day count for DATE, a count of
// units for INTERVAL, and digits at the type's scale for a fixed-scale DECIMAL. Text and blobs are
// copied byte for byte. NULL gives empty text and no error.
IxError valueToText(const Val& in, const IxType& from, std::string& out) {
  out.clear();
  int fc = baseType(from.code);
  switch (in.kind) {
    case Val::Null: return {};
    case Val::Int:
      if (fc == IXR_TYPE_DATE) {
        char buf[16];
        int n = dateFormat(static_cast<int32_t>(in.intValue), buf);
        if (n < 0) return ixErr(IXR_E_BAD_DATE);
        out.assign(buf, static_cast<size_t>(n));
      } else if (fc == IXR_TYPE_INTERVAL) {
        ivFormat(in.intValue, from.len, out);
      } else if (isDecimalType(fc) && decScale(from) != kDecFloating) {
        decFormatTo(decFromInt(in.intValue), decScale(from), out);
      } else {
        out = std::to_string(in.intValue);
      }
      return {};
    case Val::Real:
      // Infinity and NaN have no decimal text, so they are refused as overflow.
      if (!std::isfinite(in.realValue)) return ixErr(IXR_E_DECIMAL_OVERFLOW);
      if (isDecimalType(fc)) {
        Dec d;
        if (int rc = decFromReal(in.realValue, d)) return ixErr(rc);
        // A floating-scale DECIMAL passes -1 to decFormatTo in place of a scale.
        decFormatTo(d, decScale(from) == kDecFloating ? -1 : decScale(from), out);
      } else {
        out = realText(in.realValue, fc == IXR_TYPE_SMALLFLOAT);
      }
      return {};
    case Val::Text:
    case Val::Blob: out.assign(in.data ? in.data : "", static_cast<size_t>(in.size)); return {};
  }
  return {};
}

// Turns a value of type `from` into the form stored for type `to`, as storeOf(to) picks: integers
// for integer, DATE and INTERVAL types, doubles for floats, canonical text for DECIMAL and
// DATETIME, and text or blob for character and byte types. NULL stays NULL whatever the types.
// Empty or blank text becomes NULL for numeric, date, interval and datetime targets.
IxError convertValue(const Val& in, const IxType& from, const IxType& to, Val& out) {
  if (in.kind == Val::Null) {
    out = Val::null();
    return {};
  }
  int tc = baseType(to.code), fc = baseType(from.code);
  switch (storeOf(tc)) {
    case Store::Int: {
      if (tc == IXR_TYPE_DATE) {
        if (in.kind == Val::Text || in.kind == Val::Blob) {
          std::string_view t = trimmed(in.data, in.size);
          if (t.empty()) {
            out = Val::null();
            return {};
          }
          int32_t d;
          if (auto e = textToDate(t, from, d)) return e;
          out = Val::ofInt(d);
          return {};
        }
        int64_t v;
        if (int rc = toInt(in, from, v)) return ixErr(rc);
        // The same day range that bindHostAsIs and bindIntAsIs check before binding a DATE
        // directly.
        if (v < -693594 || v > 2958464) return ixErr(IXR_E_BAD_YEAR);
        out = Val::ofInt(v);
        return {};
      }
      if (tc == IXR_TYPE_INTERVAL) {
        // Between INTERVALs, year-month and day-time kinds never mix. The count is truncated
        // toward zero to a whole multiple of u, the size of the target's last field, so finer
        // fields are dropped rather than rounded.
        if (fc == IXR_TYPE_INTERVAL && in.kind == Val::Int) {
          if (ivIsMonths(from.len) != ivIsMonths(to.len)) return ixErr(IXR_E_DT_INCOMPATIBLE);
          int64_t u = ivUnit(IXR_QUAL_LAST(to.len));
          if (!ivFits(in.intValue, to.len)) return ixErr(IXR_E_DT_OVERFLOW);
          out = Val::ofInt(in.intValue / u * u);
          return {};
        }
        if (in.kind == Val::Text || in.kind == Val::Blob) {
          std::string_view t = trimmed(in.data, in.size);
          if (t.empty()) {
            out = Val::null();
            return {};
          }
          int64_t v;
          int rc = ivParse(t, to.len, v);
          // Text that fails under the target's qualifier is retried under the source INTERVAL's
          // own qualifier, in which that column's text is written.
          if (rc && fc == IXR_TYPE_INTERVAL && from.len != to.len && ivParse(t, from.len, v) == 0)
            rc = 0;
          if (rc) return ixErr(rc);
          if (!ivFits(v, to.len)) return ixErr(IXR_E_DT_OVERFLOW);
          out = Val::ofInt(v);
          return {};
        }
        double r;
        if (int rc = toReal(in, from, r)) return ixErr(rc == 1 ? 0 : rc);
        // A plain number counts the target's last field: 1.5 for an interval ending in DAY becomes
        // 1.5 times ivUnit of DAY, truncated toward zero by the cast.
        const double units = r * static_cast<double>(ivUnit(IXR_QUAL_LAST(to.len)));
        // A double past the int64 range has no integer value at all.
        if (!(units > -9.2e18 && units < 9.2e18) || !ivFits(static_cast<int64_t>(units), to.len))
          return ixErr(IXR_E_DT_OVERFLOW);
        out = Val::ofInt(static_cast<int64_t>(units));
        return {};
      }
      // A DATETIME, or an INTERVAL that is not held as an integer, never becomes a plain integer.
      if (fc == IXR_TYPE_DATETIME || (fc == IXR_TYPE_INTERVAL && in.kind != Val::Int))
        return ixErr(IXR_E_BAD_CONVERSION);
      int64_t v;
      int rc = toInt(in, from, v);
      // Empty text (answer 1) stores NULL rather than failing.
      if (rc == 1) {
        out = Val::null();
        return {};
      }
      if (rc) return ixErr(rc);
      // SMALLINT takes -32767 to 32767 and the other integer types take -2147483647 to 2147483647.
      if (tc == IXR_TYPE_SMALLINT && (v < -32767 || v > 32767))
        return ixErr(IXR_E_SMALLINT_OVERFLOW);
      if (tc != IXR_TYPE_SMALLINT && (v < -2147483647 || v > 2147483647))
        return ixErr(IXR_E_INT_OVERFLOW);
      out = Val::ofInt(v);
      return {};
    }
    case Store::Real: {
      if (fc == IXR_TYPE_DATETIME || fc == IXR_TYPE_INTERVAL) return ixErr(IXR_E_BAD_CONVERSION);
      double r;
      int rc = toReal(in, from, r);
      if (rc == 1) {
        out = Val::null();
        return {};
      }
      if (rc) return ixErr(rc);
      // The range is tested on the double before rounding to float, so a value just past FLT_MAX
      // still rounds to FLT_MAX.
      if (!realFits(r, tc == IXR_TYPE_SMALLFLOAT)) return ixErr(IXR_E_DECIMAL_OVERFLOW);
      if (tc == IXR_TYPE_SMALLFLOAT) r = static_cast<float>(r);
      out = Val::ofReal(r);
      return {};
    }
    case Store::Decimal: {
      if (fc == IXR_TYPE_DATETIME || fc == IXR_TYPE_INTERVAL) return ixErr(IXR_E_BAD_CONVERSION);
      Dec d, f;
      int rc = toDec(in, d);
      if (rc == 1) {
        out = Val::null();
        return {};
      }
      if (rc) return ixErr(rc);
      int p = decPrecision(to), s = decScale(to);
      // decFit puts d into f under the target's precision and scale, or returns the error code
      // passed on here. The result is then printed at scale s.
      if (int e = decFit(d, p, s, f)) return ixErr(e);
      std::string t;
      decFormatTo(f, s == kDecFloating ? -1 : s, t);
      out = Val::ofText(std::move(t));
      return {};
    }
    case Store::DateTime: {
      DtFields f, g;
      // An integer is a day count when its source is DATE, INTEGER or SMALLINT. That date is
      // extended from YEAR TO DAY to the target's qualifier. An integer of any other non-character
      // type is refused.
      if (in.kind == Val::Int && (fc == IXR_TYPE_DATE || !isCharType(fc))) {
        if (fc != IXR_TYPE_DATE && fc != IXR_TYPE_INTEGER && fc != IXR_TYPE_SMALLINT)
          return ixErr(IXR_E_BAD_CONVERSION);
        civilFromDays(in.intValue, f.field[0], f.field[1], f.field[2]);
        if (int rc = dtExtend(f, qualMake(IXR_TU_YEAR, IXR_TU_DAY, 0, false), to.len, g))
          return ixErr(rc);
      } else if (in.kind == Val::Text || in.kind == Val::Blob) {
        std::string_view t = trimmed(in.data, in.size);
        if (t.empty()) {
          out = Val::null();
          return {};
        }
        // Text from a DATETIME of another qualifier is parsed by its own qualifier and then
        // extended. Any other text is parsed by dtParseAny under the target's qualifier.
        if (fc == IXR_TYPE_DATETIME && from.len != to.len) {
          if (int rc = dtParse(t, from.len, f)) return ixErr(rc);
          if (int rc = dtExtend(f, from.len, to.len, g)) return ixErr(rc);
        } else if (int rc = dtParseAny(t, to.len, g)) {
          return ixErr(rc);
        }
      } else {
        return ixErr(IXR_E_BAD_CONVERSION);
      }
      std::string s;
      dtFormat(g, to.len, s);
      out = Val::ofText(std::move(s));
      return {};
    }
    case Store::Blob:
      // A blob stays as its bytes; any other value is stored as its text, kept with Blob kind.
      if (in.kind == Val::Blob) {
        out = in;
      } else {
        std::string s;
        if (auto e = valueToText(in, from, s)) return e;
        out = Val::ofText(std::move(s), Val::Blob);
      }
      return {};
    case Store::Text: {
      std::string s;
      if (auto e = valueToText(in, from, s)) return e;
      // A number longer than its text keeps its whole digits, losing only fraction
      // digits, or is refused: cut anywhere else it would read as another number.
      if (isNumericType(fc) && tc != IXR_TYPE_TEXT) {
        // The room is to.len for a padded CHAR and charLength otherwise. Into CHAR(6): 123.4567
        // keeps "123.45"; 12345.6 is cut to "12345." and loses the point; 1234567.5 and any
        // exponent form are refused.
        const size_t room = static_cast<size_t>(isPaddedChar(tc) ? to.len : charLength(to));
        if (s.size() > room) {
          const size_t point = s.find('.');
          if (s.find_first_of("eE") != std::string::npos || point == std::string::npos || point > room)
            return ixErr(IXR_E_CONVERT_FIT);
          s.resize(room);
          if (!s.empty() && s.back() == '.') s.pop_back();
        }
      }
      // A padded CHAR is cut or blank-filled to exactly to.len, varying text is only cut, and TEXT
      // is kept whole.
      if (isPaddedChar(tc))
        padTo(s, static_cast<size_t>(to.len), true);
      else if (tc != IXR_TYPE_TEXT)
        padTo(s, static_cast<size_t>(charLength(to)), false);
      out = Val::ofText(std::move(s));
      return {};
    }
  }
  return ixErr(IXR_E_BAD_CONVERSION);
}

// Strict mode only tightens character columns other than TEXT. Overlong text is refused unless
// everything past the cut is blanks; other values are printed first to measure them. The test runs
// before convertValue's trimming, so 12.345 into CHAR(4) is refused here, where convertValue alone
// would keep "12.3". "ab  " into CHAR(2) passes.
IxError storeValue(const Val& in, const IxType& from, const IxType& to, bool strict, Val& out) {
  const int tc = baseType(to.code);
  if (strict && isCharType(tc) && tc != IXR_TYPE_TEXT && in.kind != Val::Null) {
    std::string own;
    std::string_view t;
    if (in.kind == Val::Text || in.kind == Val::Blob) {
      t = std::string_view(in.data ? in.data : "", static_cast<size_t>(in.size));
    } else {
      if (auto e = valueToText(in, from, own)) return e;
      t = own;
    }
    const size_t cap = static_cast<size_t>(charLength(to));
    if (t.size() > cap) {
      // Blanks past the length go as they do in standard SQL; anything else is refused.
      const size_t cut = cutLength(t.data(), t.size(), cap);
      if (t.find_first_not_of(' ', cut) != std::string_view::npos)
        return ixErr(IXR_E_STRING_TOO_LONG);
    }
  }
  return convertValue(in, from, to, out);
}

namespace {

// A marker that is not stored keeps its value whole: the type it met picks the kind.
enum class MarkerKind { AsTyped, Text, Number, Decimal };

// A stored marker always takes the column's type. TEXT, DATE, INTERVAL, SMALLFLOAT and the
// remaining stores also keep the type they met. Other character types take text, INTEGER, SMALLINT
// and FLOAT take a plain number, and DECIMAL takes a floating decimal.
MarkerKind markerKind(const IxType& to, bool store) {
  if (store) return MarkerKind::AsTyped;
  const int tc = baseType(to.code);
  switch (storeOf(tc)) {
    case Store::Text: return tc == IXR_TYPE_TEXT ? MarkerKind::AsTyped : MarkerKind::Text;
    case Store::Int:
      return tc == IXR_TYPE_DATE || tc == IXR_TYPE_INTERVAL ? MarkerKind::AsTyped
                                                            : MarkerKind::Number;
    // A SMALLFLOAT holds a float: a value of more digits never equals the one stored
    // from it, so a marker beside one takes its type, as a constant does.
    case Store::Real: return tc == IXR_TYPE_SMALLFLOAT ? MarkerKind::AsTyped : MarkerKind::Number;
    case Store::Decimal: return MarkerKind::Decimal;
    default: return MarkerKind::AsTyped;
  }
}

}  // namespace

// Makes the value a marker carries, by the kind markerKind picks for the type it meets. Stored
// markers convert as a store does; compared markers keep as much of their value as the comparison
// can use.
IxError markerValue(const Val& in, const IxType& from, const IxType& to, bool store, Val& out,
                    bool strict) {
  switch (markerKind(to, store)) {
    case MarkerKind::AsTyped: {
      IxError e = store ? storeValue(in, from, to, strict, out) : convertValue(in, from, to, out);
      // Compared with a SMALLFLOAT, a number beyond a float's range is still a number:
      // the comparison takes it as a FLOAT.
      if (e.code == IXR_E_DECIMAL_OVERFLOW && !store && baseType(to.code) == IXR_TYPE_SMALLFLOAT)
        return convertValue(in, from, tFloat(), out);
      return e;
    }
    case MarkerKind::Text:
      // Text and NULL pass through untouched. Other values become TEXT, so no CHAR length pads or
      // cuts the value being compared.
      if (in.kind == Val::Text || in.kind == Val::Null) {
        out = in;
        return {};
      }
      return convertValue(in, from, tText(), out);
    case MarkerKind::Decimal:
      // A floating DECIMAL of the most digits keeps every digit the marker's value has.
      return convertValue(in, from, tDecimal(kDecMaxDigits, kDecFloating), out);
    case MarkerKind::Number: {
      // Integers, reals and NULL already are numbers and pass as they are.
      if (in.kind == Val::Int || in.kind == Val::Real || in.kind == Val::Null) {
        out = in;
        return {};
      }
      const int fc = baseType(from.code);
      // DATETIME and INTERVAL sources convert to the target type, which refuses them or turns them
      // into that type's number.
      if (fc == IXR_TYPE_DATETIME || fc == IXR_TYPE_INTERVAL) return convertValue(in, from, to, out);
      Dec d;
      const int rc = toDec(in, d);
      if (rc == 1) {
        out = Val::null();  // empty text
        return {};
      }
      // Text of a number beyond a DECIMAL's range is still a FLOAT's value (1e300).
      if (rc == IXR_E_DECIMAL_OVERFLOW && (in.kind == Val::Text || in.kind == Val::Blob)) {
        double r = 0;
        if (toReal(in, from, r) == 0) {
          out = Val::ofReal(r);
          return {};
        }
      }
      if (rc) return ixErr(rc);
      int64_t v = 0;
      // Beside an integer column, an exact integer stays an integer: "42" gives 42, while "42.5"
      // fails the decCmp and goes on as a double.
      if (storeOf(to.code) == Store::Int && decToInt64(d, v) == 0 && decCmp(decFromInt(v), d) == 0) {
        out = Val::ofInt(v);
        return {};
      }
      double r = decToDouble(d);
      // Beside an integer a fraction must stay one: rounded to a whole double
      // (2147483647.0000000001 to 2147483647.0) it would equal that integer. The double
      // next to it on the decimal's side lies between the same two integers.
      if (storeOf(to.code) == Store::Int && r == std::floor(r) && std::fabs(r) < 4503599627370496.0)
        r = std::nextafter(r, decCmp(d, decFromDouble(r)) > 0 ? HUGE_VAL : -HUGE_VAL);
      out = Val::ofReal(r);
      return {};
    }
  }
  return convertValue(in, from, to, out);
}

// Gives the type a marker's host value is bound as, matching markerValue. It is either `to`
// itself, or a TEXT or floating DECIMAL written into room, which must outlive the returned
// pointer. For a plain number it is null, which bindHostAsIs takes as binding numbers unchanged.
const IxType* markerBindType(const IxType& to, bool store, IxType& room) {
  switch (markerKind(to, store)) {
    case MarkerKind::AsTyped: return &to;
    case MarkerKind::Text: room = tText(); return &room;
    case MarkerKind::Decimal: room = tDecimal(kDecMaxDigits, kDecFloating); return &room;
    case MarkerKind::Number: return nullptr;
  }
  return &to;
}

// Types a host variable as a marker would see it. IxType{-1, 0} means no declared type. That is
// what text of up to 255 bytes, null text, a missing or invalid DATETIME, a small or null locator,
// and any other host type give.
IxType hostDeclaredType(const IxrSqlVar& var) {
  switch (var.sqltype) {
    case IXR_HOST_SHORT: return tSmallint();
    case IXR_HOST_INT: return tInteger();
    // An 8-byte integer is typed DECIMAL(19,0), which has room for every digit of any int64 value.
    case IXR_HOST_LONG: return tDecimal(19, 0);
    case IXR_HOST_DECIMAL: return tDecimal(kDecMaxDigits, kDecFloating);
    case IXR_HOST_FLOAT: return tSmallfloat();
    case IXR_HOST_DOUBLE: return tFloat();
    case IXR_HOST_DATE: return tDate();
    case IXR_HOST_DATETIME: {
      const auto* r = reinterpret_cast<const IxrDateTime*>(var.sqldata);
      if (r && qualValid(r->qual, false)) return tDatetime(r->qual);
      break;
    }
    case IXR_HOST_CHAR:
    case IXR_HOST_STRING:
    case IXR_HOST_FIXCHAR: {
      // A marker's own VARCHAR(255) holds shorter text whole.
      const char* d = var.sqldata;
      if (!d || (var.sqlind && *var.sqlind == -1)) break;
      const size_t cap = var.sqllen > 0 ? static_cast<size_t>(var.sqllen) : SIZE_MAX;
      // The scan stops at 32740 bytes, one past the LVARCHAR bound, which is enough to tell
      // whether the text exceeds 32739 without reading all of it.
      const size_t n = strnlen(d, std::min<size_t>(cap, 32740));
      // Text too long for any other text type is TEXT, which holds it whole.
      if (n > 32739) return tText();
      if (n > 255) return tLvarchar(32739);
      break;
    }
    case IXR_HOST_LOCATOR: {
      // Text sent in a locator is typed by its length as text in a buffer is.
      const auto* l = reinterpret_cast<const IxrLocator*>(var.sqldata);
      if (!l || l->blobtype != IXR_TYPE_TEXT || l->indicator == -1 ||
          (var.sqlind && *var.sqlind == -1))
        break;
      if (l->size > 32739) return tText();
      if (l->size > 255) return tLvarchar(32739);
      break;
    }
    default: break;
  }
  return IxType{-1, 0};
}

// Renders a value as SQL text that SQLite reads back as the same value. A non-finite double
// becomes NULL.
std::string sqlLiteral(const Val& v) {
  switch (v.kind) {
    case Val::Null: return "NULL";
    case Val::Int: return std::to_string(v.intValue);
    case Val::Real: {
      if (!std::isfinite(v.realValue)) return "NULL";
      // SQLite reads some decimal texts as the double next to the one they name
      // (-5.319576442392e-27): a value that is not a small whole number goes by its bits.
      if (v.realValue == std::trunc(v.realValue) && std::fabs(v.realValue) < 9007199254740992.0) {
        std::string s = realText(v.realValue, false);
        if (s.find_first_of(".e") == std::string::npos) s += ".0";
        return s;
      }
      uint64_t bits = 0;
      std::memcpy(&bits, &v.realValue, sizeof bits);
      // Any other double is written as its 64-bit pattern, read as a signed integer and passed to
      // the SQL function ix_f64.
      return "(ix_f64(" + std::to_string(static_cast<int64_t>(bits)) + "))";
    }
    case Val::Text: return quoteStr(std::string_view(v.data, static_cast<size_t>(v.size)));
    case Val::Blob: {
      // A blob becomes a hex literal with two uppercase digits per byte: bytes 0A FF give X'0AFF'.
      static const char* kHex = "0123456789ABCDEF";
      std::string s = "X'";
      for (int k = 0; k < v.size; ++k) {
        unsigned char c = static_cast<unsigned char>(v.data[k]);
        s.push_back(kHex[c >> 4]);
        s.push_back(kHex[c & 15]);
      }
      return s + "'";
    }
  }
  return "NULL";
}

// Reads a host variable into a Val and always reports its type, even for NULL. Text, decimal text
// and locator buffers become views into the host's memory, so out holds only while that memory is
// unchanged. A null indicator or missing data gives NULL, except that a missing DATETIME or
// locator record is an error.
IxError hostToVal(const IxrSqlVar& var, Val& out, IxType& type) {
  const char* d = var.sqldata;
  bool null = var.sqlind && *var.sqlind == -1;
  switch (var.sqltype) {
    case IXR_HOST_CHAR:
    case IXR_HOST_STRING:
    case IXR_HOST_FIXCHAR: {
      type = tText();
      if (null || !d) break;
      size_t n = var.sqllen > 0 ? strnlen(d, static_cast<size_t>(var.sqllen)) : std::strlen(d);
      out = Val::view(d, static_cast<int>(n));
      return {};
    }
    case IXR_HOST_SHORT:
      // SHORT is typed INTEGER here, while hostDeclaredType gives SMALLINT for it.
      type = tInteger();
      if (null || !d) break;
      out = Val::ofInt(*reinterpret_cast<const int16_t*>(d));
      return {};
    case IXR_HOST_INT:
      type = tInteger();
      if (null || !d) break;
      out = Val::ofInt(*reinterpret_cast<const int32_t*>(d));
      return {};
    case IXR_HOST_LONG:
      type = tDecimal(19, 0);
      if (null || !d) break;
      out = Val::ofInt(*reinterpret_cast<const int64_t*>(d));
      return {};
    case IXR_HOST_DECIMAL:
      type = tDecimal(kDecMaxDigits, kDecFloating);
      if (null || !d) break;
      out = Val::view(d, static_cast<int>(std::strlen(d)));
      return {};
    case IXR_HOST_FLOAT:
    case IXR_HOST_DOUBLE: {
      const bool single = var.sqltype == IXR_HOST_FLOAT;
      type = single ? tSmallfloat() : tFloat();
      if (null || !d) break;
      const double r = single ? *reinterpret_cast<const float*>(d)
                              : *reinterpret_cast<const double*>(d);
      // No column or expression holds NaN or an infinity: SQLite would make NULL of one.
      if (!std::isfinite(r)) return ixErr(IXR_E_DECIMAL_OVERFLOW);
      out = Val::ofReal(r);
      return {};
    }
    case IXR_HOST_DATE: {
      type = tDate();
      if (null || !d) break;
      int32_t v = *reinterpret_cast<const int32_t*>(d);
      // kNullDate stored in the buffer counts as NULL, as the indicator does.
      if (v == kNullDate) break;
      out = Val::ofInt(v);
      return {};
    }
    case IXR_HOST_DATETIME: {
      const IxrDateTime* r = reinterpret_cast<const IxrDateTime*>(d);
      if (!r) return ixErr(IXR_E_BAD_CONVERSION);
      type = tDatetime(r->qual);
      if (null || r->isnull) break;
      // The qualifier and then the fields are validated before formatting, so bad host records
      // fail here rather than as text later.
      if (!qualValid(r->qual, false)) return ixErr(IXR_E_DT_BAD_FIELD);
      DtFields f;
      dtFromRecord(*r, f);
      if (int rc = dtValidate(f, r->qual)) return ixErr(rc);
      std::string s;
      dtFormat(f, r->qual, s);
      out = Val::ofText(std::move(s));
      return {};
    }
    case IXR_HOST_LOCATOR: {
      const IxrLocator* l = reinterpret_cast<const IxrLocator*>(d);
      if (!l) return ixErr(IXR_E_BAD_CONVERSION);
      bool bytes = l->blobtype == IXR_TYPE_BYTE;
      type = bytes ? tByte() : tText();
      if (null || l->indicator == -1) break;
      // A locator with no buffer gives an empty value of size 0 rather than NULL.
      out = Val::view(l->buffer ? l->buffer : "", l->buffer ? l->size : 0,
                      bytes ? Val::Blob : Val::Text);
      return {};
    }
    default: return ixErr(IXR_E_BAD_CONVERSION);
  }
  out = Val::null();
  return {};
}

namespace {
// The text of an integer, float, date or interval into buf (64 bytes); -1 for others.
int smallText(const Val& in, const IxType& from, char* buf) {
  // Decimal-typed values answer -1, so valueToText prints them at their scale. An int64 prints in
  // at most 20 characters, well within 63.
  int fc = baseType(from.code);
  if (in.kind == Val::Int) {
    if (fc == IXR_TYPE_DATE) return dateFormat(static_cast<int32_t>(in.intValue), buf);
    if (fc == IXR_TYPE_INTERVAL) return ivFormatTo(in.intValue, from.len, buf);
    if (isDecimalType(fc)) return -1;
    auto res = std::to_chars(buf, buf + 63, in.intValue);
    return static_cast<int>(res.ptr - buf);
  }
  if (in.kind == Val::Real && !isDecimalType(fc)) {
    auto res = fc == IXR_TYPE_SMALLFLOAT
                   ? std::to_chars(buf, buf + 63, static_cast<float>(in.realValue))
                   : std::to_chars(buf, buf + 63, in.realValue);
    return res.ec == std::errc() ? static_cast<int>(res.ptr - buf) : -1;
  }
  return -1;
}

// The indicator is an int16, so a length above 32767 is clamped to 32767.
void setInd(IxrSqlVar& var, int v) {
  if (var.sqlind) *var.sqlind = static_cast<int16_t>(v > 32767 ? 32767 : v);
}

// Sets the indicator to -1 and also writes each host type's own null form into the buffer: empty,
// blanks, zero, kNullDate, the record's null flag, or an empty locator.
void nullHost(IxrSqlVar& var) {
  setInd(var, -1);
  char* d = var.sqldata;
  if (!d) return;
  switch (var.sqltype) {
    case IXR_HOST_CHAR:
    case IXR_HOST_STRING:
      if (var.sqllen > 0) d[0] = 0;
      break;
    case IXR_HOST_FIXCHAR:
      if (var.sqllen > 0) std::memset(d, ' ', static_cast<size_t>(var.sqllen));
      break;
    case IXR_HOST_SHORT: *reinterpret_cast<int16_t*>(d) = 0; break;
    case IXR_HOST_INT: *reinterpret_cast<int32_t*>(d) = 0; break;
    case IXR_HOST_LONG: *reinterpret_cast<int64_t*>(d) = 0; break;
    case IXR_HOST_FLOAT: *reinterpret_cast<float*>(d) = 0; break;
    case IXR_HOST_DOUBLE: *reinterpret_cast<double*>(d) = 0; break;
    case IXR_HOST_DATE: *reinterpret_cast<int32_t*>(d) = kNullDate; break;
    case IXR_HOST_DATETIME: reinterpret_cast<IxrDateTime*>(d)->isnull = 1; break;
    case IXR_HOST_LOCATOR: {
      auto* l = reinterpret_cast<IxrLocator*>(d);
      l->indicator = -1;
      l->size = 0;
      break;
    }
    default: break;
  }
}
}  // namespace

// Writes a value into a host variable by the host's type and sets the indicator. It is 0 for a
// whole value, -1 for NULL, and the full length when text was cut. Empty text becomes NULL for
// numeric and date hosts.
IxError valToHost(const Val& in, const IxType& from, IxrSqlVar& var) {
  if (in.kind == Val::Null) {
    nullHost(var);
    return {};
  }
  // Float arithmetic that overflowed (f * f) is no value of any type.
  if (in.kind == Val::Real && !std::isfinite(in.realValue)) return ixErr(IXR_E_DECIMAL_OVERFLOW);
  char* d = var.sqldata;
  if (!d) return ixErr(IXR_E_BAD_CONVERSION);
  int fc = baseType(from.code);
  switch (var.sqltype) {
    case IXR_HOST_CHAR:
    case IXR_HOST_STRING:
    case IXR_HOST_FIXCHAR: {
      std::string tmp;
      char small[64];
      const char* p;
      size_t n;
      // Text already in its stored form (character, DECIMAL, DATETIME or BYTE) is copied as it is.
      // Only numbers, dates and intervals are printed.
      if ((in.kind == Val::Text || in.kind == Val::Blob) &&
          (storeOf(fc) == Store::Text || storeOf(fc) == Store::Decimal ||
           storeOf(fc) == Store::DateTime || fc == IXR_TYPE_BYTE)) {
        p = in.data ? in.data : "";
        n = static_cast<size_t>(in.size);
      } else if (int k = smallText(in, from, small); k >= 0) {
        // Numbers, dates and intervals print without heap memory (FETCH runs per row).
        p = small;
        n = static_cast<size_t>(k);
      } else {
        if (auto e = valueToText(in, from, tmp)) return e;
        p = tmp.data();
        n = tmp.size();
      }
      // A STRING host drops a padded CHAR's trailing blanks, while a CHAR host gets blanks again
      // from the fill below.
      if (var.sqltype == IXR_HOST_STRING && isPaddedChar(fc))
        while (n > 0 && p[n - 1] == ' ') --n;
      size_t cap = var.sqllen > 0 ? static_cast<size_t>(var.sqllen) : 0;
      // A DECIMAL whose digits lie far from its point does not fit the width its type
      // describes (a DECIMAL(5) holding 1e-20, a quotient of 40 places): in exponent form
      // it keeps every digit in far fewer characters.
      const size_t room = var.sqltype == IXR_HOST_FIXCHAR ? cap : cap > 0 ? cap - 1 : 0;
      Dec dv;
      // Tried only when the plain text would be cut, and kept only when the exponent form fits.
      if (n > room && storeOf(fc) == Store::Decimal && decParse(std::string_view(p, n), dv) == 0) {
        std::string exp;
        decFormatExp(dv, exp);
        if (exp.size() <= room) {
          tmp = std::move(exp);
          p = tmp.data();
          n = tmp.size();
        }
      }
      if (var.sqltype != IXR_HOST_FIXCHAR) {
        // A terminated buffer needs at least one byte.
        if (cap == 0) return ixErr(IXR_E_BAD_CONVERSION);
        // A STRING with sqllen 4 and text "hello" gets "hel" and a terminator, and its indicator
        // is set to 5, the full length.
        size_t c = n < cap - 1 ? n : cap - 1;
        std::memcpy(d, p, c);
        if (var.sqltype == IXR_HOST_CHAR) {
          std::memset(d + c, ' ', cap - 1 - c);
          d[cap - 1] = 0;
        } else {
          d[c] = 0;
        }
        setInd(var, c < n ? static_cast<int>(n) : 0);
      } else {
        size_t c = n < cap ? n : cap;
        std::memcpy(d, p, c);
        std::memset(d + c, ' ', cap - c);
        setInd(var, c < n ? static_cast<int>(n) : 0);
      }
      return {};
    }
    case IXR_HOST_SHORT:
    case IXR_HOST_INT:
    case IXR_HOST_LONG: {
      int64_t v;
      int rc;
      if (fc == IXR_TYPE_DATETIME) return ixErr(IXR_E_BAD_CONVERSION);
      rc = toInt(in, from, v);
      if (rc == 1) {
        nullHost(var);
        return {};
      }
      if (rc) return ixErr(rc);
      if (var.sqltype == IXR_HOST_SHORT) {
        // A host SHORT takes -32768, one more than the SMALLINT column range.
        if (v < -32768 || v > 32767) return ixErr(IXR_E_SMALLINT_OVERFLOW);
        *reinterpret_cast<int16_t*>(d) = static_cast<int16_t>(v);
      } else if (var.sqltype == IXR_HOST_INT) {
        if (v < INT32_MIN || v > INT32_MAX) return ixErr(IXR_E_INT_OVERFLOW);
        *reinterpret_cast<int32_t*>(d) = static_cast<int32_t>(v);
      } else {
        *reinterpret_cast<int64_t*>(d) = v;
      }
      setInd(var, 0);
      return {};
    }
    case IXR_HOST_FLOAT:
    case IXR_HOST_DOUBLE: {
      if (fc == IXR_TYPE_DATETIME) return ixErr(IXR_E_BAD_CONVERSION);
      double r;
      int rc = toReal(in, from, r);
      if (rc == 1) {
        nullHost(var);
        return {};
      }
      if (rc) return ixErr(rc);
      // A FLOAT host is held to the SMALLFLOAT range, a DOUBLE only to being finite.
      if (!realFits(r, var.sqltype == IXR_HOST_FLOAT)) return ixErr(IXR_E_DECIMAL_OVERFLOW);
      if (var.sqltype == IXR_HOST_FLOAT)
        *reinterpret_cast<float*>(d) = static_cast<float>(r);
      else
        *reinterpret_cast<double*>(d) = r;
      setInd(var, 0);
      return {};
    }
    case IXR_HOST_DATE: {
      Val v;
      if (auto e = convertValue(in, from, tDate(), v)) return e;
      if (v.kind == Val::Null) {
        nullHost(var);
        return {};
      }
      *reinterpret_cast<int32_t*>(d) = static_cast<int32_t>(v.intValue);
      setInd(var, 0);
      return {};
    }
    case IXR_HOST_DATETIME: {
      auto* r = reinterpret_cast<IxrDateTime*>(d);
      int q = r->qual;
      // A record with no valid qualifier takes the source DATETIME's qualifier, or
      // IXR_QUAL_YEAR_TO_F5 for any other source.
      if (q == 0 || !qualValid(q, false))
        q = fc == IXR_TYPE_DATETIME ? from.len : IXR_QUAL_YEAR_TO_F5;
      // DATETIME and DATE columns go straight into the record.
      DtFields f, g;
      // DATETIME text read by its own qualifier, and DATE day counts, are extended straight into
      // the record's qualifier without a text round trip.
      if (in.kind == Val::Text && fc == IXR_TYPE_DATETIME &&
          dtParse(std::string_view(in.data, static_cast<size_t>(in.size)), from.len, f) == 0) {
        if (int rc = dtExtend(f, from.len, q, g)) return ixErr(rc);
        dtToRecord(g, q, *r);
        setInd(var, 0);
        return {};
      }
      if (in.kind == Val::Int && fc == IXR_TYPE_DATE) {
        civilFromDays(in.intValue, f.field[0], f.field[1], f.field[2]);
        if (int rc = dtExtend(f, qualMake(IXR_TU_YEAR, IXR_TU_DAY, 0, false), q, g))
          return ixErr(rc);
        dtToRecord(g, q, *r);
        setInd(var, 0);
        return {};
      }
      // Anything else converts to a DATETIME of the record's qualifier, and that text is parsed
      // into the fields.
      Val v;
      if (auto e = convertValue(in, from, tDatetime(q), v)) return e;
      if (v.kind == Val::Null) {
        nullHost(var);
        return {};
      }
      if (int rc = dtParse(std::string_view(v.data, static_cast<size_t>(v.size)), q, f))
        return ixErr(rc);
      dtToRecord(f, q, *r);
      setInd(var, 0);
      return {};
    }
    case IXR_HOST_LOCATOR: {
      auto* l = reinterpret_cast<IxrLocator*>(d);
      std::string tmp;
      const char* p;
      size_t n;
      if (in.kind == Val::Text || in.kind == Val::Blob) {
        p = in.data ? in.data : "";
        n = static_cast<size_t>(in.size);
      } else {
        if (auto e = valueToText(in, from, tmp)) return e;
        p = tmp.data();
        n = tmp.size();
      }
      l->blobtype = static_cast<int16_t>(fc == IXR_TYPE_BYTE ? IXR_TYPE_BYTE : IXR_TYPE_TEXT);
      l->status = 0;
      // A negative bufsize or no buffer asks for a new buffer of n + 1 bytes ending in a
      // terminator; bufsize and size are both set to n.
      if (l->bufsize < 0 || !l->buffer) {
        // The caller owns the buffer from here and frees it with free().
        char* b = static_cast<char*>(std::malloc(n + 1));
        if (!b) return ixErr(IXR_E_NO_MEMORY);
        std::memcpy(b, p, n);
        b[n] = 0;
        l->buffer = b;
        l->bufsize = static_cast<int32_t>(n);
        l->size = static_cast<int32_t>(n);
        l->indicator = 0;
      } else {
        // Otherwise at most bufsize bytes are copied, and indicator gets the full length when the
        // value was cut.
        size_t cap = static_cast<size_t>(l->bufsize);
        size_t c = n < cap ? n : cap;
        std::memcpy(l->buffer, p, c);
        l->size = static_cast<int32_t>(c);
        l->indicator = c < n ? static_cast<int32_t>(n) : 0;
      }
      // The variable's own indicator mirrors the locator's.
      setInd(var, l->indicator);
      return {};
    }
    default: return ixErr(IXR_E_BAD_CONVERSION);
  }
}

}  // namespace ixr
