// cvt_parse_test.cpp -- application values on their way to the back end
// (date-time literals, numeric structs, GUIDs) and the reading of Dataset cells.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cvt_test.h"
#include "drv/dataset.h"
#include "drv/errtab.h"
#include "odbc/cvt.h"

namespace {

using namespace cvt_test;

// One case for ParseDateTimeLiteral: the literal's text, the SQL type passed in, the cell's
// length, and the column type and cell bytes expected once the call returns.
struct LiteralCase {
  std::string text;
  // Zero leaves the kind of value to the literal's own keyword: with 0, "{d" gives a date, "{ts" a
  // timestamp and "{fn now()}" stays text.
  int32_t sqlType;
  uint64_t len;     // the cell
  int32_t dsType;   // the column afterwards (it starts as DS_CHAR of width len)
  // Only the first out.size() bytes of the cell are compared. For a converted value these are the
  // struct's bytes.
  std::string out;  // the cell afterwards
};

TEST(CvtParse, ParseDateTimeLiteral) {
  // The same date is expected whether the literal uses dashes or slashes, and from a timestamp
  // whose time of day is 00:00:00 read as SQL_DATE.
  const SQL_DATE_STRUCT day{2024, 2, 9};
  // A time for a timestamp is on the current date.
  const std::time_t now = std::time(nullptr);
  // The local calendar date is taken here so it can be compared with the date the parser puts on a
  // bare time that is read as a timestamp.
  std::tm local{};
  ASSERT_NE(localtime_r(&now, &local), nullptr);
  const SQL_TIMESTAMP_STRUCT todayAt{static_cast<SQLSMALLINT>(local.tm_year + 1900),
                                     static_cast<SQLUSMALLINT>(local.tm_mon + 1),
                                     static_cast<SQLUSMALLINT>(local.tm_mday), 10, 11, 12, 0};
  // Parsed fields are stored as they read: month 13 stays 13, and "{d '2024'}" leaves month and
  // day at 0. A fraction is scaled to nanoseconds, so ".5" becomes 500000000. A timestamp converts
  // to SQL_DATE only when its time is midnight, and to SQL_TIME only when it has no fraction.
  const LiteralCase kCases[] = {
      {"{d '2024-02-09'}", SQL_DATE, 8, DS_DATE, le(day)},
      {"{d '2024/02/09'}", SQL_TYPE_DATE, 8, DS_DATE, le(day)},
      {"{D '2024-02-09'}", 0, 8, DS_DATE, le(day)},
      {"{ts '2024-02-09 10:11:12.123456789'}", 0, 16, DS_TIMESTAMP,
       le(SQL_TIMESTAMP_STRUCT{2024, 2, 9, 10, 11, 12, 123456789})},
      {"{ts '2024-02-09 10:11:12.5'}", SQL_TYPE_TIMESTAMP, 16, DS_TIMESTAMP,
       le(SQL_TIMESTAMP_STRUCT{2024, 2, 9, 10, 11, 12, 500000000})},
      {"{ts '2024-02-09 10:11:12'}", SQL_TIMESTAMP, 16, DS_TIMESTAMP,
       le(SQL_TIMESTAMP_STRUCT{2024, 2, 9, 10, 11, 12, 0})},
      {"{t '10:11:12'}", SQL_TIMESTAMP, 16, DS_TIMESTAMP, le(todayAt)},
      {"{t '10:11:12'}", SQL_TYPE_TIME, 6, DS_TIME, le(SQL_TIME_STRUCT{10, 11, 12})},
      {"{ts '2024-02-09 00:00:00'}", SQL_DATE, 6, DS_DATE, le(day)},
      {"{ts '2024-02-09 10:11:12'}", SQL_TIME, 6, DS_TIME, le(SQL_TIME_STRUCT{10, 11, 12})},
      {"{d '2024-13-09'}", SQL_DATE, 6, DS_DATE, le(SQL_DATE_STRUCT{2024, 13, 9})},
      {"{d '2024'}", SQL_DATE, 6, DS_DATE, le(SQL_DATE_STRUCT{2024, 0, 0})},
      // Copied as they stand (the cell's tail zeroed), for the server to refuse what no
      // struct of the SQL type holds: a date for a time, a time for a date, a time of day
      // or a fraction that would be lost.
      {"{d '2024-02-09'}", SQL_TYPE_TIME, 6, DS_CHAR, "{d '20"},
      {"{t '10:11:12'}", SQL_DATE, 6, DS_CHAR, "{t '10"},
      {"{ts '2024-02-09 10:11:12'}", SQL_DATE, 6, DS_CHAR, "{ts '2"},
      {"{ts '2024-02-09 10:11:12.5'}", SQL_TYPE_TIME, 6, DS_CHAR, "{ts '2"},
      {"{d '2024-02-09'}", SQL_TIMESTAMP, 8, DS_CHAR, "{d '2024"},
      {"{fn now()}", 0, 12, DS_CHAR, "{fn now()}\0\0"s},
      {"{d '2024-02-09'}", SQL_VARCHAR, 16, DS_CHAR, "{d '2024-02-09'}"},
      {"{x}", SQL_DATE, 8, DS_CHAR, "{x}\0\0\0\0\0"s},
      {"{", SQL_DATE, 4, DS_CHAR, "{\0\0\0"s},
  };
  for (const LiteralCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.text << " as SQL type " << c.sqlType);
    // The text lives in a buffer of exactly its length, so that a read past it
    // is caught.
    auto text = std::make_unique<char[]>(c.text.size());
    // No terminating NUL is copied, so the parser can find the end of the text only through the
    // length argument.
    std::memcpy(text.get(), c.text.data(), c.text.size());
    // The cell is prefilled with a marker byte, so any byte the parser does not write stays
    // visible. In the text cases below, the bytes after the copied text must come out zero.
    std::vector<char> cell(c.len, '\x55');
    DatasetColumn col{DS_CHAR, static_cast<uint32_t>(c.len), nullptr, nullptr};
    // The arguments are the destination cell, the text, the text length, the cell length, the
    // column to retype and the SQL type.
    ParseDateTimeLiteral(cell.data(), text.get(), c.text.size(), c.len, &col, c.sqlType);
    EXPECT_EQ(col.type, c.dsType);
    // A text cell keeps its full width. A converted cell's width becomes the struct size: a date
    // in an 8-byte cell ends with width 6.
    EXPECT_EQ(col.width, c.dsType == DS_CHAR ? c.len : c.out.size());
    EXPECT_EQ(std::string(cell.data(), c.out.size()), c.out);
  }
}

TEST(CvtParse, WParseDateTimeLiteral) {
  const std::u16string stamp = u"{ts '2024-02-09 10:11:12.25'}";
  std::vector<char> cell(16);
  DatasetColumn col{DS_WCHAR, 16, nullptr, nullptr};
  // The text length is given in UTF-16 units while the cell length is given in bytes.
  WParseDateTimeLiteral(cell.data(), stamp.data(), stamp.size(), cell.size(), &col, 0);
  EXPECT_EQ(col.type, DS_TIMESTAMP);
  // The fraction ".25" is scaled to 250000000 nanoseconds, as in the narrow parser.
  EXPECT_EQ(std::string(cell.data(), 16),
            le(SQL_TIMESTAMP_STRUCT{2024, 2, 9, 10, 11, 12, 250000000}));

  // An unrecognised literal keeps its UTF-16 bytes.
  const std::u16string other = u"{fn \u00e9}";
  std::vector<char> raw(20, '\x55');
  DatasetColumn wide{DS_WCHAR, 20, nullptr, nullptr};
  WParseDateTimeLiteral(raw.data(), other.data(), other.size(), raw.size(), &wide, SQL_DATE);
  EXPECT_EQ(wide.type, DS_WCHAR);
  EXPECT_EQ(std::memcmp(raw.data(), other.data(), other.size() * 2), 0);
  EXPECT_EQ(raw[other.size() * 2], 0);
}

// Many threads parse at once; each must see only its own literal.
TEST(CvtParse, LiteralsParseOnManyThreads) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      // For t = 1 this builds "{ts '2011-02-11 01:30:45.5'}", so each thread's literal and its
      // expected struct differ from those of every other thread.
      const std::string text = "{ts '20" + std::to_string(10 + t) + "-0" + std::to_string(1 + t) +
                               "-1" + std::to_string(t) + " 0" + std::to_string(t) + ":30:45.5'}";
      const SQL_TIMESTAMP_STRUCT want{static_cast<SQLSMALLINT>(2010 + t),
                                      static_cast<SQLUSMALLINT>(1 + t),
                                      static_cast<SQLUSMALLINT>(10 + t),
                                      static_cast<SQLUSMALLINT>(t),
                                      30,
                                      45,
                                      500000000};
      for (int i = 0; i < 2000; ++i) {
        SQL_TIMESTAMP_STRUCT got{};
        // Here there is no column and the SQL type is 0, so only the struct is written, straight
        // into a stack variable of its exact size.
        ParseDateTimeLiteral(&got, text.data(), text.size(), sizeof got, nullptr, 0);
        // Each thread counts only into its own slot of failures, so the counters need no locking.
        if (std::memcmp(&got, &want, sizeof got) != 0) ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Builds a numeric struct with precision 38 and the given scale and sign. The magnitude bytes fill
// val from index 0, least significant first, and the remaining bytes stay zero from value
// initialisation.
SQL_NUMERIC_STRUCT makeNumeric(int scale, int sign, std::initializer_list<uint8_t> mag) {
  SQL_NUMERIC_STRUCT n{};
  n.precision = 38;
  n.scale = static_cast<SQLSCHAR>(scale);
  // A sign of 1 means positive and 0 means negative, as the "negative" case uses.
  n.sign = static_cast<SQLCHAR>(sign);
  int i = 0;
  for (uint8_t b : mag) n.val[i++] = b;
  return n;
}

TEST(CvtParse, NumericStructs) {
  struct Case {
    const char* name;
    SQL_NUMERIC_STRUCT value;
    double asDouble;
    const char* asText;
  };
  // 12345 = 0x3039; 2^64 = 1 in byte 8; 10^38 - 1 = 0x4B3B4CA85A86C47A098A223FFFFFFFFF.
  const Case kCases[] = {
      {"negative", makeNumeric(2, 0, {0x39, 0x30}), -123.45, "-123.45"},
      {"negative scale", makeNumeric(-2, 1, {0x39, 0x30}), 1234500.0, "1234500"},
      {"small", makeNumeric(7, 1, {0x39, 0x30}), 0.0012345, "0.0012345"},
      {"zero", makeNumeric(4, 0, {}), 0.0, "0"},
      {"beyond 64 bits", makeNumeric(0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 1}), 18446744073709551616.0,
       "18446744073709551616"},
      {"38 nines",
       makeNumeric(0, 1,
                   {0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x22, 0x8A, 0x09, 0x7A, 0xC4, 0x86, 0x5A, 0xA8,
                    0x4C, 0x3B, 0x4B}),
       1e38, "99999999999999999999999999999999999999"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starting from -1 shows whether the conversion wrote the double at all.
    double d = -1;
    // For example, scale 2 on magnitude 12345 gives 123.45, and scale -2 multiplies instead,
    // giving 1234500.
    NumericToDouble(&d, &c.value, sizeof d, nullptr);
    EXPECT_EQ(d, c.asDouble);
    char text[NUMERIC_TEXT_SIZE];
    // NumericToText returns the length of the text without its terminator: 7 for "-123.45".
    EXPECT_EQ(NumericToText(&c.value, text, sizeof text), static_cast<int64_t>(strlen(c.asText)));
    EXPECT_STREQ(text, c.asText);
  }
  const SQL_NUMERIC_STRUCT n = makeNumeric(2, 0, {0x39, 0x30});
  char small[7];
  // "-123.45" needs 8 bytes with its terminator, so a 7-byte buffer gets -1.
  EXPECT_EQ(NumericToText(&n, small, sizeof small), -1);
  // A cell shorter than a double gets only its own bytes.
  char cell[4] = {1, 2, 3, 4};
  // Only 3 bytes are requested, so byte 3 of the cell must keep its old value.
  NumericToDouble(cell, &n, 3, nullptr);
  EXPECT_EQ(cell[3], 4);
}

TEST(CvtParse, GuidToText) {
  struct Case {
    SQLGUID g;
    const char* text;
  };
  const Case kCases[] = {
      {{1, 0, 0, {}}, "00000001-0000-0000-0000-000000000000"},
      {{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
       "01234567-89AB-CDEF-0123-456789ABCDEF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    char buf[40];
    // The marker fill shows that GuidToText writes exactly 36 characters and no terminator.
    std::memset(buf, 0x55, sizeof buf);
    // The text has five upper-case hex groups. The first two bytes of Data4 make up the fourth
    // group.
    GuidToText(buf, &c.g);
    EXPECT_EQ(std::string(buf, 36), c.text);
    EXPECT_EQ(buf[36], 0x55);
    // Text and GUID agree both ways.
    SQLGUID back{};
    int32_t err = 0;
    // CharToGUID returns 0 when the 36 characters parse back into a GUID.
    EXPECT_EQ(CharToGUID(buf, 36, &back, &err), 0);
    EXPECT_EQ(std::memcmp(&back, &c.g, sizeof back), 0);
  }
}

// One case for CellValue: a Dataset column type, the bytes of one row's slot, and the value and
// length CellValue must report for it.
struct CellCase {
  const char* name;
  int32_t type;
  // The slot's size becomes the column width.
  std::string slot;  // one row
  std::string value;
};

TEST(CvtParse, CellValue) {
  char longText[] = "long text";
  // For a long character cell the DatasetLong holds a length of 9 bytes and a pointer to the text.
  const DatasetLong longChar{9, longText};
  const DatasetLong longWide{2, longText};  // two UTF-16 units: four bytes
  // A one-byte length prefix bigger than the slot, like 0xC8 ahead of 4 bytes, is cut to the bytes
  // the slot has. A DS_WVARCHAR4 prefix counts UTF-16 units, so 1 gives 2 bytes. Binary and
  // integer slots keep every byte, zeros included.
  const CellCase kCases[] = {
      {"char ends at its terminator", DS_CHAR, "ab\0\0\0"s, "ab"},
      {"char filling its slot", DS_CHAR, "abcde", "abcde"},
      {"string", DS_STRING, "xy\0z"s, "xy"},
      {"varchar1", DS_VARCHAR1,
       "\x03"
       "abcd"s,
       "abc"},
      {"varchar1 prefix past the slot", DS_VARCHAR1,
       "\xC8"
       "abcd"s,
       "abcd"},
      {"varchar4", DS_VARCHAR4, le<uint32_t>(2) + "abc", "ab"},
      {"wchar ends at its terminator", DS_WCHAR, "a\0b\0\0\0\0\0"s, "a\0b\0"s},
      {"wvarchar4 counts units", DS_WVARCHAR4, le<uint32_t>(1) + "a\0b\0"s, "a\0"s},
      {"binary keeps zeros", DS_BINARY, "\0\1\0"s, "\0\1\0"s},
      {"integer slot", DS_INTEGER, le<int32_t>(7), le<int32_t>(7)},
      {"long char", DS_LONGCHAR, le(longChar), "long text"},
      {"long wide", DS_LONGWCHAR, le(longWide), "long"},
  };
  for (const CellCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Row 1 of two, the row before filled with junk.
    std::string rows = std::string(c.slot.size(), '\x7f') + c.slot;
    DatasetColumn col{c.type, static_cast<uint32_t>(c.slot.size()), nullptr, rows.data()};
    const void* value = nullptr;
    uint64_t length = 0;
    // CellValue sets a pointer into the cell's data and the length of its value. It does not copy
    // the value.
    CellValue(&col, 1, &value, &length);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(value), length), c.value);
  }
}

TEST(CvtParse, ConvertCellValue) {
  int32_t err = 0;
  int32_t v = 0;
  SQLLEN outLen = 0;
  // A DECIMAL delivered as NUL-padded text reads as an integer.
  std::string slot = "12.00\0\0\0"s;
  DatasetColumn col{DS_CHAR, static_cast<uint32_t>(slot.size()), nullptr, slot.data()};
  const void* value = nullptr;
  uint64_t length = 0;
  CellValue(&col, 0, &value, &length);
  // The arguments are the Dataset type, the value, its length (given twice here), the C type
  // wanted, the target buffer and its size, the output length, the error code and three trailing
  // values.
  EXPECT_EQ(ConvertCellValue(DS_CHAR, value, length, static_cast<SQLLEN>(length), SQL_C_LONG, &v, 0,
                             &outLen, &err, 0, 0, 0),
            SQL_SUCCESS);
  EXPECT_EQ(v, 12);
  char text[16];
  const int32_t i = -5;
  EXPECT_EQ(
      ConvertCellValue(DS_INTEGER, &i, 4, 4, SQL_C_CHAR, text, sizeof text, &outLen, &err, 0, 0, 0),
      SQL_SUCCESS);
  // Converting the integer -5 to SQL_C_CHAR gives "-5" with a terminator.
  EXPECT_STREQ(text, "-5");
  const SQL_TIMESTAMP_STRUCT ts{2024, 2, 9, 10, 11, 12, 500000000};
  EXPECT_EQ(ConvertCellValue(DS_TIMESTAMP, &ts, sizeof ts, 16, SQL_C_CHAR, text, sizeof text,
                             &outLen, &err, 0, 0, 1),
            SQL_ERROR);  // 21 characters do not fit 16 bytes
  EXPECT_EQ(err, ERR_NUMERIC_RANGE);
  EXPECT_EQ(
      ConvertCellValue(DS_NONE, &i, 4, 4, SQL_C_CHAR, text, sizeof text, &outLen, &err, 0, 0, 0),
      SQL_ERROR);
  // DS_NONE has no conversion and is refused with ERR_RESTRICTED_TYPE.
  EXPECT_EQ(err, ERR_RESTRICTED_TYPE);
  EXPECT_EQ(
      ConvertCellValue(DS_DOUBLE, &i, 4, 4, SQL_C_CHAR, text, sizeof text, &outLen, &err, 0, 0, 0),
      SQL_ERROR);  // a slot too short for its type
  EXPECT_EQ(err, ERR_GENERAL);
}

}  // namespace
