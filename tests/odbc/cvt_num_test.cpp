// cvt_num_test.cpp -- integers, floats, binary values, dates, times and
// timestamps to every C type.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "cvt_test.h"
#include "drv/errtab.h"
#include "odbc/cvt.h"

namespace {

using namespace cvt_test;

// Picks the converter a case goes through and, for the integer pairs, the signed flag passed with
// the raw bits; S and U of one width share one function.
enum class Src { S8, U8, S16, U16, S32, U32, Float, Double };

// One row of the numbers table. The value is held as a double for every source, which stays exact
// for the small integers the integer rows use. Scale and precision are passed through for NUMERIC
// targets, and want holds the expected return code, error, length and buffer bytes.
struct NumCase {
  Src src;
  double value;
  int32_t cType;
  SQLLEN bufLen;
  int32_t scale, precision;
  Expect want;
};

// Indexes kNames by the enum's underlying value, so the names must stay in the order of Src, and a
// new source needs its name added here.
const char* srcName(Src s) {
  constexpr const char* kNames[] = {"s8", "u8", "s16", "u16", "s32", "u32", "float", "double"};
  return kNames[static_cast<int>(s)];
}

// Narrows the double to the source's width and hands it to the matching converter. The integer
// converters take unsigned bits plus a signed flag. For example, S16 -1 becomes int64 -1, then
// uint16 0xFFFF with the flag set, and is read back as -1. U16 65535 has the same bits with the
// flag clear.
SQLRETURN convert(const NumCase& c, void* buf, SQLLEN* outLen, int32_t* err) {
  // Integer sources hold small integral values; the floating ones may not fit.
  const bool integral = c.src != Src::Float && c.src != Src::Double;
  // Floating sources skip the int64 cast, which would be undefined for NaN or for values such as
  // 1e300 that fall outside int64; their branches read c.value instead.
  const auto i = integral ? static_cast<int64_t>(c.value) : 0;
  switch (c.src) {
    case Src::S8:
    case Src::U8:
      // S8 -128 travels as 0x80 with the flag set; U8 200 is 0xC8 with it clear.
      return ConvertBYTE(static_cast<uint8_t>(i), c.src == Src::S8, c.cType, buf, c.bufLen, outLen,
                         err, c.scale, c.precision);
    case Src::S16:
    case Src::U16:
      return ConvertSHORT(static_cast<uint16_t>(i), c.src == Src::S16, c.cType, buf, c.bufLen,
                          outLen, err, c.scale, c.precision);
    case Src::S32:
    case Src::U32:
      // U32 4294967295 reaches the converter as 0xFFFFFFFF with the flag clear. That is why
      // SQL_C_LONG gives 22003 while SQL_C_SBIGINT holds it.
      return ConvertLONG(static_cast<uint32_t>(i), c.src == Src::S32, c.cType, buf, c.bufLen,
                         outLen, err, c.scale, c.precision);
    case Src::Float:
      // Narrowing to float happens here. Float 0.1 therefore arrives as the float nearest 0.1, and
      // the expected "0.1" text and the NUMERIC 0.100 both depend on the float's own shortest
      // form, not the double's.
      return ConvertFLOAT(static_cast<float>(c.value), c.cType, buf, c.bufLen, outLen, err, c.scale,
                          c.precision);
    // Reached only by Src::Double, the last enumerator.
    default:
      return ConvertDOUBLE(c.value, c.cType, buf, c.bufLen, outLen, err, c.scale, c.precision);
  }
}

TEST(CvtNum, NumbersToEveryTarget) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // kUnset as the expected length means the converter must leave outLen untouched; an empty
  // expected string means no bytes may be written.
  const NumCase kCases[] = {
      // Signed and unsigned limits are exact.
      {Src::S16, -1, SQL_C_USHORT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::S16, -1, SQL_C_ULONG, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::S16, -1, SQL_C_UBIGINT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::S16, -1, SQL_C_LONG, 0, 0, 0, {OK, 0, 4, le<int32_t>(-1)}},
      {Src::S16, -1, SQL_C_CHAR, 10, 0, 0, {OK, 0, 2, "-1\0"s}},
      {Src::U16, 65535, SQL_C_SHORT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::U32, 4294967295.0, SQL_C_SBIGINT, 0, 0, 0, {OK, 0, 8, le<int64_t>(4294967295)}},
      {Src::U32, 4294967295.0, SQL_C_LONG, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::S32, 300, SQL_C_TINYINT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::S32, 300, SQL_C_UTINYINT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::S32, 255, SQL_C_UTINYINT, 0, 0, 0, {OK, 0, 1, le<uint8_t>(255)}},
      {Src::S8, -128, SQL_C_SHORT, 0, 0, 0, {OK, 0, 2, le<int16_t>(-128)}},
      {Src::U8, 2, SQL_C_BIT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::U8, 1, SQL_C_BIT, 0, 0, 0, {OK, 0, 1, le<uint8_t>(1)}},
      {Src::S32, 7, SQL_C_DOUBLE, 0, 0, 0, {OK, 0, 8, le<double>(7)}},
      // Floating values reach integers by their integral part, 01S07 for a fraction.
      {Src::Double, 127.9, SQL_C_TINYINT, 0, 0, 0, {INFO, ERR_FRACTION_TRUNC, 1, le<int8_t>(127)}},
      {Src::Double, 127.0, SQL_C_TINYINT, 0, 0, 0, {OK, 0, 1, le<int8_t>(127)}},
      {Src::Double, 128.0, SQL_C_TINYINT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::Double, -3.7, SQL_C_SHORT, 0, 0, 0, {INFO, ERR_FRACTION_TRUNC, 2, le<int16_t>(-3)}},
      {Src::Double, 2.0, SQL_C_BIT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::Double, 2147483648.0, SQL_C_LONG, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::Double,
       9223372036854775808.0,
       SQL_C_SBIGINT,
       0,
       0,
       0,
       {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::Double,
       9223372036854775808.0,
       SQL_C_UBIGINT,
       0,
       0,
       0,
       {OK, 0, 8, le<uint64_t>(9223372036854775808ull)}},
      {Src::Double,
       18446744073709551616.0,
       SQL_C_UBIGINT,
       0,
       0,
       0,
       {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::Double, nan, SQL_C_LONG, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      // Narrowing to float outside its range.
      {Src::Double, 1e300, SQL_C_FLOAT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::Double, -1e300, SQL_C_FLOAT, 0, 0, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::Double, 0.5, SQL_C_FLOAT, 0, 0, 0, {OK, 0, 4, le<float>(0.5f)}},
      {Src::Float, 0.5, SQL_C_DOUBLE, 0, 0, 0, {OK, 0, 8, le<double>(0.5)}},
      // Text: the shortest form that reads back as the same value, plain between
      // 1e-4 and the type's round-trip digits; a number that does not fit is
      // 22003, only fraction digits may be cut.
      {Src::Double, 0.1, SQL_C_CHAR, 32, 0, 0, {OK, 0, 3, "0.1\0"s}},
      {Src::Double, 4.6, SQL_C_CHAR, 32, 0, 0, {OK, 0, 3, "4.6\0"s}},
      {Src::Double, 0.0001, SQL_C_CHAR, 32, 0, 0, {OK, 0, 6, "0.0001\0"s}},
      {Src::Double, 1e-5, SQL_C_CHAR, 32, 0, 0, {OK, 0, 5, "1e-05\0"s}},
      {Src::Double, 1e16, SQL_C_CHAR, 32, 0, 0, {OK, 0, 17, "10000000000000000\0"s}},
      {Src::Double, 1e17, SQL_C_CHAR, 32, 0, 0, {OK, 0, 5, "1e+17\0"s}},
      {Src::Double, -2.5e-300, SQL_C_CHAR, 32, 0, 0, {OK, 0, 9, "-2.5e-300\0"s}},
      {Src::Float, 0.1, SQL_C_CHAR, 32, 0, 0, {OK, 0, 3, "0.1\0"s}},
      {Src::Float, 4.6, SQL_C_CHAR, 32, 0, 0, {OK, 0, 3, "4.6\0"s}},
      {Src::Float, 16777216, SQL_C_CHAR, 32, 0, 0, {OK, 0, 8, "16777216\0"s}},
      {Src::Float, 1e9, SQL_C_CHAR, 32, 0, 0, {OK, 0, 5, "1e+09\0"s}},
      {Src::Double, 1.5, SQL_C_WCHAR, 32, 0, 0, {OK, 0, 6, bytes16(u"1.5\0"s)}},
      {Src::Double, 123.456, SQL_C_CHAR, 5, 0, 0, {INFO, ERR_TRUNCATED, 7, "123.\0"s}},
      {Src::Double, 123.456, SQL_C_CHAR, 4, 0, 0, {INFO, ERR_TRUNCATED, 7, "123\0"s}},
      {Src::Double, 123.456, SQL_C_CHAR, 3, 0, 0, {ERR, ERR_NUMERIC_RANGE, 7, ""}},
      {Src::Double, 1e20, SQL_C_CHAR, 5, 0, 0, {ERR, ERR_NUMERIC_RANGE, 5, ""}},
      {Src::S32, 123456, SQL_C_CHAR, 4, 0, 0, {ERR, ERR_NUMERIC_RANGE, 6, ""}},
      {Src::S32, 123456, SQL_C_WCHAR, 12, 0, 0, {ERR, ERR_NUMERIC_RANGE, 12, ""}},
      {Src::S32, 123456, SQL_C_CHAR, 0, 0, 0, {INFO, ERR_TRUNCATED, 6, ""}},
      // The value's own bytes; all of them or nothing.
      {Src::S32, 1, SQL_C_BINARY, 4, 0, 0, {OK, 0, 4, le<int32_t>(1)}},
      {Src::S32, 1, SQL_C_BINARY, 2, 0, 0, {ERR, ERR_NUMERIC_RANGE, 4, ""}},
      {Src::S32, 1, SQL_C_BINARY, 0, 0, 0, {INFO, ERR_TRUNCATED, 4, ""}},
      {Src::Double, 1.0, SQL_C_BINARY, 8, 0, 0, {OK, 0, 8, le<double>(1.0)}},
      // NUMERIC: exact for integers, labelled with the digits the type holds.
      {Src::S32, 12345, SQL_C_NUMERIC, 0, 2, 0, {OK, 0, 19, numeric(10, 2, 1, 1234500)}},
      {Src::S32, 12345, SQL_C_NUMERIC, 0, 2, 18, {OK, 0, 19, numeric(18, 2, 1, 1234500)}},
      {Src::S32,
       -12345,
       SQL_C_NUMERIC,
       0,
       -2,
       0,
       {INFO, ERR_FRACTION_TRUNC, 19, numeric(10, -2, 0, 123)}},
      {Src::U8, 200, SQL_C_NUMERIC, 0, 0, 0, {OK, 0, 19, numeric(3, 0, 1, 200)}},
      {Src::S16, -300, SQL_C_NUMERIC, 0, 0, 0, {OK, 0, 19, numeric(5, 0, 0, 300)}},
      // Doubles by their shortest decimal form, rounded to nearest at the scale.
      {Src::Double, 0.29, SQL_C_NUMERIC, 0, 2, 0, {OK, 0, 19, numeric(15, 2, 1, 29)}},
      {Src::Double,
       1.2345,
       SQL_C_NUMERIC,
       0,
       2,
       0,
       {INFO, ERR_FRACTION_TRUNC, 19, numeric(15, 2, 1, 123)}},
      {Src::Double,
       4294967296.0,
       SQL_C_NUMERIC,
       0,
       0,
       0,
       {OK, 0, 19, numeric(15, 0, 1, 4294967296ull)}},
      {Src::Double, 1e30, SQL_C_NUMERIC, 0, 10, 0, {ERR, ERR_NUMERIC_RANGE, kUnset, ""}},
      {Src::Float, 0.1, SQL_C_NUMERIC, 0, 3, 0, {OK, 0, 19, numeric(7, 3, 1, 100)}},
      // More digits at the scale than the precision the application set: given whole,
      // with 01S07 as a text source is.
      {Src::S32, 2147483647, SQL_C_NUMERIC, 0, 0, 5, {INFO, ERR_FRACTION_TRUNC, 19, numeric(5, 0, 1, 2147483647)}},
      {Src::Double, -12345678.0, SQL_C_NUMERIC, 0, 2, 8, {INFO, ERR_FRACTION_TRUNC, 19, numeric(8, 2, 0, 1234567800)}},
      {Src::Double, 123.0, SQL_C_NUMERIC, 0, 2, 5, {OK, 0, 19, numeric(5, 2, 1, 12300)}},
      // Unreachable targets.
      {Src::S32, 1, SQL_C_TYPE_DATE, 0, 0, 0, {ERR, ERR_RESTRICTED_TYPE, kUnset, ""}},
      {Src::Double, 1, SQL_C_GUID, 0, 0, 0, {ERR, ERR_RESTRICTED_TYPE, kUnset, ""}},
  };
  // Each row starts from the same state, so a row cannot see what an earlier row wrote.
  for (const NumCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << srcName(c.src) << ' ' << c.value << " to "
                                    << CTypeName(c.cType) << " bufLen " << c.bufLen);
    unsigned char buf[64];
    // Filling with kFill lets check tell written bytes from untouched ones, so a converter that
    // writes past its output or writes on an error is caught.
    std::memset(buf, kFill, sizeof buf);
    // Starting at kUnset shows whether the converter stored a length at all, which the error rows
    // with kUnset rely on.
    SQLLEN outLen = kUnset;
    int32_t err = 0;
    const SQLRETURN rc = convert(c, buf, &outLen, &err);
    // check compares the return code, the error slot, the length and the whole 64-byte buffer
    // against want.
    check(c.want, rc, err, outLen, buf, sizeof buf);
  }
}

// Every text a FLOAT or SMALLFLOAT gives reads back as the same value and fits
// the display size described for its column (24 and 15), whatever the bits.
TEST(CvtNum, FloatingTextRoundTripsWithinTheDisplaySize) {
  // A xorshift generator with a fixed seed, so the 20000 bit patterns are the same on every run
  // and a failure can be reproduced.
  uint64_t bits = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 20000; ++k) {
    // The shifts 13, 7 and 17 move the state; each new state is used whole as a double's bits and
    // its low 32 bits as a float's.
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    float f;
    const uint32_t low = static_cast<uint32_t>(bits);
    std::memcpy(&f, &low, sizeof f);
    // Infinities and NaNs are skipped because they have no number text to read back. A pattern is
    // dropped when either view is non-finite, so some finite doubles or floats go untried.
    if (!std::isfinite(d) || !std::isfinite(f)) continue;
    char buf[64];
    SQLLEN len = 0;
    int32_t err = 0;
    // The 64-byte buffer is far above the 24-character limit, so success here depends only on the
    // text, never on room.
    ASSERT_EQ(ConvertDOUBLE(d, SQL_C_CHAR, buf, sizeof buf, &len, &err, 0, 0), SQL_SUCCESS);
    EXPECT_LE(len, 24) << buf;
    // strtod and strtof read in the process locale, which is the C locale in this test, so a point
    // in the text reads as the decimal separator.
    EXPECT_EQ(std::strtod(buf, nullptr), d) << buf;
    ASSERT_EQ(ConvertFLOAT(f, SQL_C_CHAR, buf, sizeof buf, &len, &err, 0, 0), SQL_SUCCESS);
    EXPECT_LE(len, 15) << buf;
    EXPECT_EQ(std::strtof(buf, nullptr), f) << buf;
  }
}

// 2^60 is 1152921504606846976, exactly a double, and its digits exceed the 2^53 integers a double
// counts one by one. The magnitude must still come out digit for digit.
TEST(CvtNum, DoubleToNumericKeepsDigitsBeyondTwoToThe53) {
  // 2^60 + 1 does not fit a double, but 2^60 does and travels exactly.
  SQL_NUMERIC_STRUCT n{};
  int32_t err = 0;
  EXPECT_EQ(DoubleToNumeric(1152921504606846976.0, &n, 0, 0, &err), 0);
  uint64_t mag = 0;
  // ODBC stores val little-endian, so the first 8 bytes read as a uint64 equal the magnitude on a
  // little-endian host.
  std::memcpy(&mag, n.val, 8);
  EXPECT_EQ(mag, 1152921504606846976ull);
  // An infinite double has no decimal form; the converter answers -1 and sets 22003 in the error
  // slot.
  EXPECT_EQ(DoubleToNumeric(std::numeric_limits<double>::infinity(), &n, 0, 0, &err), -1);
  EXPECT_EQ(err, ERR_NUMERIC_RANGE);
}

// The exponent is an integer: a negative one gives the reciprocal power (2^-2 = 0.25) and zero
// gives 1.
TEST(CvtNum, IntPower) {
  EXPECT_EQ(IntPower(10, 3), 1000.0);
  EXPECT_EQ(IntPower(2, -2), 0.25);
  EXPECT_EQ(IntPower(5, 0), 1.0);
}

// Binary values go to text as two hex digits per byte, so the two bytes 0A FF become four
// characters, and the converter delivers whole bytes only. With bufLen 4 there is room for three
// characters plus the NUL, but only "0A" is given and used is 1. With total 6 the length reported
// is 12, two characters per source byte.
TEST(CvtNum, ConvertBINARY) {
  struct Case {
    int32_t cType;
    SQLLEN bufLen;
    // Passed straight through; the rows use 0 for the value's own length, 6 for a longer value
    // whose remaining bytes come later, and SQL_NO_TOTAL, which is reported back as the length.
    SQLLEN total;  // 0: the value's length
    Expect want;
    // The count of source bytes delivered, which a piecewise caller advances by.
    uint64_t used;
  };
  const unsigned char value[] = {0x0A, 0xFF};
  const Case kCases[] = {
      {SQL_C_CHAR, 5, 0, {OK, 0, 4, "0AFF\0"s}, 2},
      {SQL_C_CHAR, 4, 0, {INFO, ERR_TRUNCATED, 4, "0A\0"s}, 1},
      {SQL_C_CHAR, 0, 0, {INFO, ERR_TRUNCATED, 4, ""}, 0},
      {SQL_C_CHAR, 5, 6, {INFO, ERR_TRUNCATED, 12, "0AFF\0"s}, 2},
      {SQL_C_CHAR, 5, SQL_NO_TOTAL, {OK, 0, SQL_NO_TOTAL, "0AFF\0"s}, 2},
      {SQL_C_WCHAR, 10, 0, {OK, 0, 8, bytes16(u"0AFF\0"s)}, 2},
      {SQL_C_WCHAR, 9, 0, {INFO, ERR_TRUNCATED, 8, bytes16(u"0A\0"s)}, 1},
      {SQL_C_WCHAR, 1, 0, {INFO, ERR_TRUNCATED, 8, ""}, 0},
      {SQL_C_BINARY, 1, 0, {INFO, ERR_TRUNCATED, 2, "\x0A"}, 1},
      {SQL_C_BINARY, -5, 0, {ERR, ERR_BUFFER_LENGTH, kUnset, ""}, 0},
      {SQL_C_LONG, 4, 0, {ERR, ERR_RESTRICTED_TYPE, kUnset, ""}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << CTypeName(c.cType) << " bufLen " << c.bufLen << " total " << c.total);
    unsigned char buf[32];
    std::memset(buf, kFill, sizeof buf);
    SQLLEN outLen = kUnset;
    int32_t err = 0;
    // 99 is none of the expected counts, so a row expecting 0 proves the converter wrote used even
    // when it delivered nothing or failed.
    uint64_t used = 99;
    const SQLRETURN rc =
        ConvertBINARY(value, sizeof value, c.total, c.cType, buf, c.bufLen, &outLen, &err, &used);
    check(c.want, rc, err, outLen, buf, sizeof buf);
    EXPECT_EQ(used, c.used);
  }
}

// Chooses which converter a case calls and which struct is built from its fields.
enum class Temporal { Date, Time, Stamp };

// Scale is read only for timestamps; the date and time converters take none.
struct TemporalCase {
  const char* name;
  Temporal src;
  SQL_TIMESTAMP_STRUCT v;  // the date or time fields of it for the other sources
  uint16_t scale;
  int32_t cType;
  SQLLEN bufLen;
  Expect want;
};

TEST(CvtNum, DatesTimesAndTimestamps) {
  const SQL_TIMESTAMP_STRUCT day{2024, 2, 9, 0, 0, 0, 0};
  const SQL_TIMESTAMP_STRUCT clock{0, 0, 0, 10, 11, 12, 0};
  const SQL_TIMESTAMP_STRUCT half{2024, 2, 9, 10, 11, 12, 500000000};
  const SQL_TIMESTAMP_STRUCT nanos{2024, 2, 9, 10, 11, 12, 123456789};
  // Year -44 and year 12000 check the year's text: the rows expect 0044 and 9999, four digits in
  // each case.
  const SQL_TIMESTAMP_STRUCT bc{-44, 3, 15, 0, 0, 0, 0};
  const SQL_TIMESTAMP_STRUCT far{12000, 1, 1, 0, 0, 0, 0};
  // Date text needs 11 bytes, ten characters and the NUL. One byte less is 22003, not a truncation
  // warning, because no fraction digits can be cut. A timestamp may lose only fraction digits
  // before 22003: with 22 bytes it gives ".5", with 19 it fails.
  const TemporalCase kCases[] = {
      {"date text", Temporal::Date, day, 0, SQL_C_CHAR, 11, {OK, 0, 10, "2024-02-09\0"s}},
      {"date text one short",
       Temporal::Date,
       day,
       0,
       SQL_C_CHAR,
       10,
       {ERR, ERR_NUMERIC_RANGE, 10, ""}},
      {"date text length only",
       Temporal::Date,
       day,
       0,
       SQL_C_CHAR,
       0,
       {INFO, ERR_TRUNCATED, 10, ""}},
      {"date wide",
       Temporal::Date,
       day,
       0,
       SQL_C_WCHAR,
       22,
       {OK, 0, 20, bytes16(u"2024-02-09\0"s)}},
      {"date wide one short",
       Temporal::Date,
       day,
       0,
       SQL_C_WCHAR,
       21,
       {ERR, ERR_NUMERIC_RANGE, 20, ""}},
      {"negative year", Temporal::Date, bc, 0, SQL_C_CHAR, 11, {OK, 0, 10, "0044-03-15\0"s}},
      {"year above 9999", Temporal::Date, far, 0, SQL_C_CHAR, 11, {OK, 0, 10, "9999-01-01\0"s}},
      {"date struct",
       Temporal::Date,
       day,
       0,
       SQL_C_TYPE_DATE,
       0,
       {OK, 0, 6, le(SQL_DATE_STRUCT{2024, 2, 9})}},
      {"date to timestamp",
       Temporal::Date,
       day,
       0,
       SQL_C_TIMESTAMP,
       0,
       {OK, 0, 16, le(SQL_TIMESTAMP_STRUCT{2024, 2, 9, 0, 0, 0, 0})}},
      {"date to time",
       Temporal::Date,
       day,
       0,
       SQL_C_TYPE_TIME,
       0,
       {ERR, ERR_RESTRICTED_TYPE, kUnset, ""}},
      {"date bytes",
       Temporal::Date,
       day,
       0,
       SQL_C_BINARY,
       6,
       {OK, 0, 6, le(SQL_DATE_STRUCT{2024, 2, 9})}},
      {"date bytes short",
       Temporal::Date,
       day,
       0,
       SQL_C_BINARY,
       5,
       {ERR, ERR_NUMERIC_RANGE, 6, ""}},
      {"time text", Temporal::Time, clock, 0, SQL_C_CHAR, 9, {OK, 0, 8, "10:11:12\0"s}},
      {"time to timestamp",
       Temporal::Time,
       clock,
       0,
       SQL_C_TYPE_TIMESTAMP,
       0,
       {OK, 0, 16, le(SQL_TIMESTAMP_STRUCT{0, 0, 0, 10, 11, 12, 0})}},
      {"time to date",
       Temporal::Time,
       clock,
       0,
       SQL_C_DATE,
       0,
       {ERR, ERR_RESTRICTED_TYPE, kUnset, ""}},
      {"stamp scale 3",
       Temporal::Stamp,
       half,
       3,
       SQL_C_CHAR,
       32,
       {OK, 0, 23, "2024-02-09 10:11:12.500\0"s}},
      {"stamp scale 1",
       Temporal::Stamp,
       half,
       1,
       SQL_C_CHAR,
       32,
       {OK, 0, 21, "2024-02-09 10:11:12.5\0"s}},
      {"stamp digits beyond scale",
       Temporal::Stamp,
       nanos,
       3,
       SQL_C_CHAR,
       32,
       {OK, 0, 29, "2024-02-09 10:11:12.123456789\0"s}},
      {"stamp scale 0",
       Temporal::Stamp,
       nanos,
       0,
       SQL_C_CHAR,
       32,
       {OK, 0, 19, "2024-02-09 10:11:12\0"s}},
      {"stamp fraction cut",
       Temporal::Stamp,
       half,
       3,
       SQL_C_CHAR,
       22,
       {INFO, ERR_TRUNCATED, 23, "2024-02-09 10:11:12.5\0"s}},
      {"stamp seconds do not fit",
       Temporal::Stamp,
       half,
       3,
       SQL_C_CHAR,
       19,
       {ERR, ERR_NUMERIC_RANGE, 23, ""}},
      {"stamp to date drops time",
       Temporal::Stamp,
       half,
       0,
       SQL_C_TYPE_DATE,
       0,
       {INFO, ERR_FRACTION_TRUNC, 6, le(SQL_DATE_STRUCT{2024, 2, 9})}},
      {"midnight to date",
       Temporal::Stamp,
       day,
       0,
       SQL_C_DATE,
       0,
       {OK, 0, 6, le(SQL_DATE_STRUCT{2024, 2, 9})}},
      {"stamp to time drops fraction",
       Temporal::Stamp,
       half,
       0,
       SQL_C_TIME,
       0,
       {INFO, ERR_FRACTION_TRUNC, 6, le(SQL_TIME_STRUCT{10, 11, 12})}},
      {"stamp bytes", Temporal::Stamp, half, 0, SQL_C_BINARY, 16, {OK, 0, 16, le(half)}},
      {"stamp to long",
       Temporal::Stamp,
       half,
       0,
       SQL_C_LONG,
       0,
       {ERR, ERR_RESTRICTED_TYPE, kUnset, ""}},
  };
  for (const TemporalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    unsigned char buf[64];
    std::memset(buf, kFill, sizeof buf);
    SQLLEN outLen = kUnset;
    int32_t err = 0;
    SQLRETURN rc;
    if (c.src == Temporal::Date) {
      // Only year, month and day of v reach ConvertDATE; the time fields of the fixture are
      // ignored.
      const SQL_DATE_STRUCT d{c.v.year, c.v.month, c.v.day};
      rc = ConvertDATE(&d, c.cType, buf, c.bufLen, &outLen, &err);
    } else if (c.src == Temporal::Time) {
      // Only hour, minute and second of v reach ConvertTIME.
      const SQL_TIME_STRUCT t{c.v.hour, c.v.minute, c.v.second};
      rc = ConvertTIME(&t, c.cType, buf, c.bufLen, &outLen, &err);
    } else {
      // Unlike the date and time converters, the timestamp converter takes the column scale, and
      // it comes before the error slot in the argument list.
      rc = ConvertTIMESTAMP(&c.v, c.cType, buf, c.bufLen, &outLen, c.scale, &err);
    }
    check(c.want, rc, err, outLen, buf, sizeof buf);
  }
}

}  // namespace
