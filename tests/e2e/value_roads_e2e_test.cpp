// value_roads_e2e_test.cpp -- values that must survive every road through the Driver
// Manager on both builds: text cut to fit a buffer at whole characters (bound columns,
// diagnostics, translated statements), the escapes that convert, cut or extract (CONVERT,
// RIGHT, EXTRACT, {oj}), floating values beyond their target's range, and how text
// expressions are described.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "e2e_db.h"
#include "tests/utf8_chars.h"

namespace {

// Two-, three- and four-byte characters between ASCII ones: every cut lands inside one.
const std::string kMixed =
    "a\xC3\xA9"
    "b\xE2\x82\xAC\xF0\x9F\x98\x80"
    "c\xE4\xB8\xAD\xF0\x9D\x84\x9E\xC3\xBC";

// UTF-16 of UTF-8 text, as the bytes of a little-endian buffer.
std::string Utf16(const std::string& s) {
  // Converts to UTF-16 and then writes each code unit low byte first, so the string is a
  // little-endian buffer. A character outside the BMP arrives as two units (four bytes). For
  // example "€" (U+20AC) becomes the bytes AC 20.
  const std::u16string u = Utf8ToUtf16(s);
  std::string out;
  for (const char16_t c : u) {
    // Low byte before high byte. That order is what later lets WholePrefix read a unit's high byte
    // at the odd offset.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// The bytes a buffer of `room` bytes takes of text in the C type's encoding: whole
// characters only.
size_t WholePrefix(SQLSMALLINT cType, const std::string& c, size_t room) {
  // Starts from the most bytes the room allows. The value is never longer than the text itself, so
  // a room past the end yields the whole text.
  size_t n = std::min(room, c.size());
  if (cType == SQL_C_WCHAR) {
    // Rounds down to an even count so that no UTF-16 unit is split. For example, a room of 7 bytes
    // keeps 6.
    n &= ~size_t{1};
    // Applies only when the cut falls inside the text. The unit just kept has its high byte at n -
    // 1 because the buffer is little-endian. A value of 0xD8 to 0xDB there marks a high surrogate
    // whose low half was cut off. That unit is dropped as well, so a pair is kept whole or not at
    // all.
    if (n < c.size() && n >= 2 && static_cast<unsigned char>(c[n - 1]) >= 0xD8 &&
        static_cast<unsigned char>(c[n - 1]) <= 0xDB)
      n -= 2;
    return n;
  }
  while (n > 0 && n < c.size() && (static_cast<unsigned char>(c[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Fixture for every test below. It builds on DbTest's statement and connection handles with two
// helpers that run a statement and tidy the handle afterwards.
class ValueRoads : public DbTest {
 protected:
  // Runs sql with one UTF-8 text parameter.
  ::testing::AssertionResult ExecText(const std::string& sql, const std::string& text) {
    // The length lives in a local that the binding points at. The binding must therefore be undone
    // before this function returns.
    SQLLEN len = static_cast<SQLLEN>(text.size());
    // Column size is at least 1, so empty text still declares a positive size.
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                     std::max<SQLULEN>(1, text.size()), 0, const_cast<char*>(text.data()), 0, &len);
    const ::testing::AssertionResult r = Exec(sql);
    // Resets the parameters on every path. Otherwise the statement handle would keep a pointer to
    // len, which stops existing once this function returns.
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return r;
  }
  // The first column of the first row as text, "NULL", or "ERR <state>" (at execute)
  // or "FETCH <state>".
  std::string One(const std::string& sql) {
    std::string out;
    // An execute failure is reported with the statement's SQLSTATE. Callers compare the whole
    // string, such as "ERR 22003".
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      out = "ERR " + State(SQL_HANDLE_STMT, stmt_);
    } else if (const SQLRETURN f = SQLFetch(stmt_); f != SQL_SUCCESS) {
      out = f == SQL_NO_DATA ? "NO ROW" : "FETCH " + State(SQL_HANDLE_STMT, stmt_);
    } else {
      // 70000 bytes holds the 40000-plus-byte texts the tests read back, so one SQLGetData call
      // gets them whole.
      std::vector<char> buf(70000);
      SQLLEN ind = 0;
      const SQLRETURN g = SQLGetData(stmt_, 1, SQL_C_CHAR, buf.data(),
                                     static_cast<SQLLEN>(buf.size()), &ind);
      // A truncated read (01004) is not SQL_SUCCESS, so it is reported as "GETDATA <state>" rather
      // than returned cut. The text is exactly ind bytes, which leaves out the terminator.
      out = g != SQL_SUCCESS         ? "GETDATA " + State(SQL_HANDLE_STMT, stmt_)
            : ind == SQL_NULL_DATA ? "NULL"
                                   : std::string(buf.data(), static_cast<size_t>(ind));
    }
    // Closes the cursor whatever happened, so the next statement on stmt_ can run.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }
};

// A value cut to fit a bound buffer keeps whole characters, NUL-terminated, with 01004
// and the whole length in the indicator, at every buffer size around every character.
TEST_P(ValueRoads, BoundBuffersKeepWholeCharacters) {
  ASSERT_TRUE(Recreate("vr_cut", "v VARCHAR(40), n NVARCHAR(40), lv LVARCHAR(100)"));
  const std::string three = kMixed + "?";
  ASSERT_EQ(three.back(), '?');
  // One length and one buffer serve all three markers, so VARCHAR, NVARCHAR and LVARCHAR all store
  // the same 21 bytes of kMixed.
  SQLLEN len = static_cast<SQLLEN>(kMixed.size());
  for (SQLUSMALLINT p = 1; p <= 3; ++p)
    SQLBindParameter(stmt_, p, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                     const_cast<char*>(kMixed.data()), 0, &len);
  ASSERT_TRUE(Exec("INSERT INTO vr_cut VALUES (?, ?, ?)"));
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  // The indicator and the buffer contents are in the C type's own encoding. Wide reads are
  // therefore compared with the UTF-16LE bytes, and their terminator is two bytes.
  for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
    const std::string want = cType == SQL_C_CHAR ? kMixed : Utf16(kMixed);
    const size_t term = cType == SQL_C_CHAR ? 1 : 2;
    for (SQLUSMALLINT col = 1; col <= 3; ++col) {
      // Every buffer size from 1 up to the whole value plus its terminator. Only the last size
      // fits without a cut. For SQL_C_CHAR that is 1 to 22 (21 bytes). For SQL_C_WCHAR it is 1 to
      // 24 (11 units, two of them surrogate pairs).
      for (size_t size = 1; size <= want.size() + term; ++size) {
        SCOPED_TRACE("C type " + std::to_string(cType) + ", column " + std::to_string(col) +
                     ", buffer " + std::to_string(size));
        // Eight spare bytes filled with 0xAB show any write past the terminator.
        std::vector<unsigned char> buf(size + 8, 0xAB);
        // A sentinel, so the test fails if the driver leaves the indicator unset.
        SQLLEN ind = -7;
        ASSERT_EQ(SQLBindCol(stmt_, col, cType, buf.data(), static_cast<SQLLEN>(size), &ind),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT v, n, lv FROM vr_cut", SQL_NTS),
                  SQL_SUCCESS);
        const SQLRETURN rc = SQLFetch(stmt_);
        // A cut happens exactly when the value plus its terminator does not fit.
        const bool cut = size < want.size() + term;
        EXPECT_EQ(rc, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        if (cut) EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01004");
        // Even when cut, the indicator reports the whole length in bytes of the C type, not what
        // was written.
        EXPECT_EQ(ind, static_cast<SQLLEN>(want.size()));
        // A wide buffer of 1 byte cannot even hold the two-byte terminator, so its contents are
        // not checked.
        if (size >= term) {
          // The expected prefix is the whole characters that fit before the terminator. For
          // example, SQL_C_CHAR with size 6 leaves room 5. That cut falls inside "€", so n is 4
          // and the buffer must hold "aéb" followed by NUL.
          const size_t n = WholePrefix(cType, want, size - term);
          EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), n + term),
                    want.substr(0, n) + std::string(term, '\0'));
          // ASSERT rather than EXPECT, so the first byte found overwritten ends this size's checks
          // instead of reporting every following byte.
          for (size_t k = n + term; k < buf.size(); ++k) ASSERT_EQ(buf[k], 0xAB) << k;
        }
        // Closes and unbinds before the next size binds the column to a new buffer.
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeStmt(stmt_, SQL_UNBIND);
      }
    }
  }
}

// Text the driver writes itself is cut at whole characters too: a statement translated
// by SQLNativeSql and the message of a diagnostic.
TEST_P(ValueRoads, DriverTextIsCutAtWholeCharacters) {
  // The literal puts every kind of multi-byte character inside the translated statement. Every cut
  // therefore lands inside or around one.
  const std::string sql = "SELECT '" + kMixed + "' FROM systables";
  const std::string wantW = Utf16(sql);
  // Sizes are counted in characters for the wide call. The UTF-8 byte count is at least the UTF-16
  // unit count, so this range also passes the point where the wide text fits.
  for (size_t size = 1; size <= sql.size() + 1; ++size) {
    SCOPED_TRACE("buffer " + std::to_string(size));
    if (Wide()) {
      // The wide call: the Driver Manager hands the UTF-16 buffer through.
      std::vector<SQLWCHAR> in(wantW.size() / 2 + 1, 0), out(size + 4, 0xABAB);
      std::memcpy(in.data(), wantW.data(), wantW.size());
      SQLINTEGER outLen = -7;
      const SQLRETURN rc =
          SQLNativeSqlW(dbc_, in.data(), SQL_NTS, out.data(), static_cast<SQLINTEGER>(size), &outLen);
      const size_t units = wantW.size() / 2;
      // Success needs room for every unit plus the terminator. Any smaller size must be
      // truncation.
      EXPECT_EQ(rc, size > units ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
      // The reported length is the full translation in units, whatever the buffer size.
      EXPECT_EQ(outLen, static_cast<SQLINTEGER>(units));
      // size - 1 units remain for text. WholePrefix works in bytes, so they are doubled, and a
      // high surrogate left alone at the cut is dropped.
      const size_t n = WholePrefix(SQL_C_WCHAR, wantW, 2 * (size - 1));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n + 2),
                wantW.substr(0, n) + std::string(2, '\0'));
    } else {
      std::vector<char> out(size + 4, '\x7f');
      SQLINTEGER outLen = -7;
      const SQLRETURN rc = SQLNativeSql(dbc_, (SQLCHAR*)sql.c_str(), SQL_NTS, (SQLCHAR*)out.data(),
                                        static_cast<SQLINTEGER>(size), &outLen);
      // The narrow call counts bytes, and the rule is the same as the wide one: success only with
      // room for the terminator.
      EXPECT_EQ(rc, size > sql.size() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(outLen, static_cast<SQLINTEGER>(sql.size()));
      const size_t n = WholePrefix(SQL_C_CHAR, sql, size - 1);
      EXPECT_EQ(std::string(out.data(), n + 1), sql.substr(0, n) + std::string(1, '\0'));
    }
  }
  // The diagnostic part runs only on the narrow build, through SQLGetDiagRec.
  if (Wide()) return;
  // A message naming a table the statement named.
  const std::string bad = "SELECT * FROM \"" + kMixed + "\"";
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)bad.c_str(), SQL_NTS), SQL_ERROR);
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  std::vector<char> full(1024);
  SQLSMALLINT fullLen = 0;
  // First reads the whole message into 1 KiB to learn its text and length.
  ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, &native, (SQLCHAR*)full.data(),
                          static_cast<SQLSMALLINT>(full.size()), &fullLen),
            SQL_SUCCESS);
  const std::string msg(full.data(), static_cast<size_t>(fullLen));
  // Cuts are only checked around the name, so the message must contain it.
  ASSERT_NE(msg.find(kMixed), std::string::npos) << msg;
  // Sizes run from where the name starts to one past where it ends, which puts every cut inside
  // the name or at its edges. Every size must still report truncation. This assumes the message
  // continues after the name for at least two more bytes.
  for (size_t size = msg.find(kMixed); size <= msg.find(kMixed) + kMixed.size() + 1; ++size) {
    std::vector<char> out(size + 4, '\x7f');
    SQLSMALLINT len = -7;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, &native, (SQLCHAR*)out.data(),
                            static_cast<SQLSMALLINT>(size), &len),
              SQL_SUCCESS_WITH_INFO);
    // The length stays that of the full message at every size.
    EXPECT_EQ(len, fullLen);
    const size_t n = WholePrefix(SQL_C_CHAR, msg, size - 1);
    EXPECT_EQ(std::string(out.data(), n + 1), msg.substr(0, n) + std::string(1, '\0'))
        << "buffer " << size;
  }
}

// CONVERT to a decimal type keeps every DECIMAL value and a float inside DECIMAL's range,
// described as the decimal asked for; CONVERT of long text to a long text type keeps all
// of it.
TEST_P(ValueRoads, ConvertKeepsDecimalsAndLongText) {
  // d30 has 20 integer digits and d32 has 20 fraction digits, both past what a double can carry
  // exactly. f holds 1e20, inside DECIMAL's range.
  ASSERT_TRUE(Recreate("vr_cvt", "id INTEGER, d30 DECIMAL(30,2), d32 DECIMAL(32,20), f FLOAT, tx TEXT"));
  ASSERT_TRUE(Exec("INSERT INTO vr_cvt VALUES (1, 12345678901234567890.25, "
                   "0.12345678901234567891, 1e20, NULL)"));
  // 40007 bytes, past the longest LVARCHAR, with a four-byte character near the end. A cut or a
  // byte-by-byte mix-up would show there.
  const std::string longText = std::string(40000, 'q') + "\xF0\x9F\x98\x80" + "end";
  SQLLEN len = static_cast<SQLLEN>(longText.size());
  // Declared as long text with a column size equal to its length, so the full value reaches the
  // TEXT column.
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                             longText.size(), 0, const_cast<char*>(longText.data()), 0, &len),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("UPDATE vr_cvt SET tx = ? WHERE id = 1"));
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  const struct {
    const char* column;
    const char* want;
  } decimals[] = {{"d30", "12345678901234567890.25"},
                  {"d32", "0.12345678901234567891"},
                  {"f", "100000000000000000000"}};
  for (const char* type : {"SQL_DECIMAL", "SQL_NUMERIC"}) {
    for (const auto& d : decimals) {
      const std::string sql = std::string("SELECT {fn CONVERT(") + d.column + ", " + type +
                              ")} FROM vr_cvt WHERE id = 1";
      SCOPED_TRACE(sql);
      // First the value, read whole through One, must match exactly.
      EXPECT_EQ(One(sql), d.want);
      // Then the same statement is prepared and described. Both SQL_DECIMAL and SQL_NUMERIC
      // targets must be described as SQL_DECIMAL.
      ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS);
      SQLSMALLINT sqlType = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      ASSERT_EQ(SQLDescribeCol(stmt_, 1, nullptr, 0, nullptr, &sqlType, &size, &digits, &nullable),
                SQL_SUCCESS);
      EXPECT_EQ(sqlType, SQL_DECIMAL);
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
  }
  // CONVERT to either long text type must return all 40007 bytes. One's 70000-byte buffer takes
  // them in one read.
  for (const char* type : {"SQL_LONGVARCHAR", "SQL_WLONGVARCHAR"}) {
    const std::string sql =
        std::string("SELECT {fn CONVERT(tx, ") + type + ")} FROM vr_cvt WHERE id = 1";
    SCOPED_TRACE(sql);
    EXPECT_EQ(One(sql), longText);
  }
}

// RIGHT with a negative count answers as LEFT does: nothing; the counts around the
// text's length take what ODBC says, a marker's as a literal's.
TEST_P(ValueRoads, RightTakesWhatLeftTakesOfACount) {
  ASSERT_TRUE(Recreate("vr_one", "k INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO vr_one VALUES (1)"));
  const struct {
    int n;
    const char* right;
  } cases[] = {{-5, ""}, {-1, ""}, {0, ""}, {1, "c"}, {2, "bc"}, {3, "abc"}, {40000, "abc"}};
  for (const auto& c : cases) {
    const std::string n = std::to_string(c.n);
    SCOPED_TRACE(n);
    // The count is first written as a literal into the statement.
    EXPECT_EQ(One("SELECT {fn RIGHT('abc', " + n + ")} FROM vr_one"), c.right);
    // Then the same count is sent as an integer marker. A null indicator pointer is allowed
    // because SQL_C_SLONG has a fixed length. The answer must match the literal's.
    SQLINTEGER count = c.n;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &count,
                               0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(One("SELECT {fn RIGHT('abc', ?)} FROM vr_one"), c.right);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // For negative counts, LEFT must answer the same empty text that RIGHT does.
    if (c.n < 0) EXPECT_EQ(One("SELECT {fn LEFT('abc', " + n + ")} FROM vr_one"), c.right);
  }
}

// EXTRACT takes every field of a timestamp parameter, the time's as the date's.
TEST_P(ValueRoads, ExtractTakesEveryFieldOfAParameter) {
  ASSERT_TRUE(Recreate("vr_one", "k INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO vr_one VALUES (1)"));
  // A leap day with no fraction. The fields are chosen so that each one is distinct.
  SQL_TIMESTAMP_STRUCT ts{2024, 2, 29, 13, 14, 15, 0};
  const struct {
    const char* field;
    const char* want;
  } fields[] = {{"YEAR", "2024"}, {"MONTH", "2"},   {"DAY", "29"},
                {"HOUR", "13"},   {"MINUTE", "14"}, {"SECOND", "15.00000"}};
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    // Column size 19 is the length of "yyyy-mm-dd hh:mm:ss". The binding is made anew each time
    // because it is reset after every field.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                               19, 0, &ts, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(One(std::string("SELECT {fn EXTRACT(") + f.field + " FROM ?)} FROM vr_one"), f.want);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
}

// An outer join written without OUTER (which SQL allows) is translated whole by
// SQLNativeSql and runs; an escape that cannot be read is refused by both calls.
TEST_P(ValueRoads, JoinEscapesAreTranslatedOrRefused) {
  ASSERT_TRUE(Recreate("vr_ja", "k INTEGER"));
  ASSERT_TRUE(Recreate("vr_jb", "k INTEGER, v VARCHAR(4)"));
  ASSERT_TRUE(Exec("INSERT INTO vr_ja VALUES (1)"));
  ASSERT_TRUE(Exec("INSERT INTO vr_ja VALUES (2)"));
  ASSERT_TRUE(Exec("INSERT INTO vr_jb VALUES (1, 'b1')"));
  // LEFT JOIN without OUTER, inside an {oj} escape.
  const std::string sql =
      "SELECT vr_ja.k, vr_jb.v FROM {oj vr_ja LEFT JOIN vr_jb ON vr_ja.k = vr_jb.k} ORDER BY 1";
  char out[512] = {};
  SQLINTEGER outLen = 0;
  ASSERT_EQ(SQLNativeSql(dbc_, (SQLCHAR*)sql.c_str(), SQL_NTS, (SQLCHAR*)out, sizeof out, &outLen),
            SQL_SUCCESS);
  // The translation only takes away the escape braces and the oj keyword. Everything else is left
  // as written.
  EXPECT_EQ(std::string(out),
            "SELECT vr_ja.k, vr_jb.v FROM vr_ja LEFT JOIN vr_jb ON vr_ja.k = vr_jb.k ORDER BY 1");
  // Two rows are expected in k order. vr_ja holds 1 and 2, and vr_jb only 1. Key 2 therefore meets
  // no vr_jb row and its v is NULL.
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  SQLINTEGER k = 0;
  char v[8] = {};
  SQLLEN kInd = 0, vInd = 0;
  SQLBindCol(stmt_, 1, SQL_C_SLONG, &k, 0, &kInd);
  SQLBindCol(stmt_, 2, SQL_C_CHAR, v, sizeof v, &vInd);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(k, 1);
  EXPECT_STREQ(v, "b1");
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_EQ(k, 2);
  // The missing match shows only in the indicator. The buffer is not checked for this row.
  EXPECT_EQ(vInd, SQL_NULL_DATA);
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  // A comma list inside {oj} is not a join. The escape cannot be read, so translating it is an
  // error.
  const std::string bad = "SELECT vr_ja.k FROM {oj vr_ja, vr_jb} WHERE vr_ja.k = vr_jb.k";
  EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR*)bad.c_str(), SQL_NTS, (SQLCHAR*)out, sizeof out, &outLen),
            SQL_ERROR);
  // SQLNativeSql runs on the connection, so its diagnostic is read from dbc_.
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "42000");
  // Executing the same text must fail with the same state on the statement handle.
  EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)bad.c_str(), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "42000");
}

// A double sent for a parameter declared REAL is refused beyond REAL's range (22003)
// and stores nothing, whatever column it meets; at REAL's limits it is stored. NaN and
// infinities are refused for every declared type, exact, floating or text.
TEST_P(ValueRoads, FloatsBeyondTheirDeclaredTypeAreRefused) {
  ASSERT_TRUE(Recreate("vr_real", "sf SMALLFLOAT, f FLOAT, d DECIMAL(10,2), v VARCHAR(40)"));
  // FLT_MAX widened exactly to a double. It is the largest value that must still be stored as
  // REAL.
  const double big = static_cast<double>(std::numeric_limits<float>::max());
  const struct {
    const char* column;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    double value;
    bool refused;
  } cases[] = {
      {"sf", SQL_C_DOUBLE, SQL_REAL, 1e300, true},
      {"f", SQL_C_DOUBLE, SQL_REAL, -1e300, true},
      {"sf", SQL_C_DOUBLE, SQL_REAL, 3.5e38, true},
      {"sf", SQL_C_DOUBLE, SQL_REAL, big, false},
      {"sf", SQL_C_DOUBLE, SQL_REAL, -big, false},
      {"f", SQL_C_DOUBLE, SQL_REAL, 1.5, false},
      {"f", SQL_C_DOUBLE, SQL_DOUBLE, std::nan(""), true},
      {"sf", SQL_C_FLOAT, SQL_REAL, std::nan(""), true},
      {"d", SQL_C_DOUBLE, SQL_DECIMAL, std::nan(""), true},
      {"v", SQL_C_DOUBLE, SQL_VARCHAR, std::numeric_limits<double>::infinity(), true},
      {"v", SQL_C_FLOAT, SQL_CHAR, -std::numeric_limits<double>::infinity(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.cType) + " as " +
                 std::to_string(c.sqlType) + " " + std::to_string(c.value));
    // The table is emptied before each case, so the row count read afterwards is 0 or 1 for that
    // case alone.
    ASSERT_TRUE(Exec("DELETE FROM vr_real"));
    double d = c.value;
    float f = static_cast<float>(c.value);
    // The C type picks which of the two locals is bound. Column size 15 with 2 decimal digits is
    // declared for every SQL type.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 15, 2,
                               c.cType == SQL_C_FLOAT ? static_cast<void*>(&f) : &d, 0, nullptr),
              SQL_SUCCESS);
    const std::string sql = std::string("INSERT INTO vr_real (") + c.column + ") VALUES (?)";
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    // A refusal must be an error with 22003, NaN included, not a silent store.
    if (c.refused) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    }
    // Closes and resets before the count query, which runs on the same handle through One.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // One returns the count as text. That checks that a refused value left no row behind.
    const std::string stored = One(std::string("SELECT COUNT(*) FROM vr_real"));
    EXPECT_EQ(stored, c.refused ? "0" : "1");
    if (!c.refused) {
      double back = 0;
      ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)(std::string("SELECT ") + c.column + " FROM vr_real").c_str(), SQL_NTS),
                SQL_SUCCESS);
      ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
      ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &back, 0, nullptr), SQL_SUCCESS);
      // The expected value is the sent one rounded to float, because the parameter was declared
      // REAL. For 1.5 and ±FLT_MAX the rounding changes nothing, so they come back exactly.
      EXPECT_EQ(back, static_cast<double>(static_cast<float>(c.value)));
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
  }
}

// A text expression is described as a column is: its octet length holds every value it
// answers (4 bytes a character on either build), so a buffer sized from the description
// never gets 01004, bound (a row at a time and in a block) or read with SQLGetData, in the
// default C type of the described type and as wide characters sized from its column size.
TEST_P(ValueRoads, TextExpressionsAreDescribedByTheBytesTheyHold) {
  ASSERT_TRUE(Recreate("vr_expr", "k INTEGER, v VARCHAR(16), c CHAR(16), lv LVARCHAR(40)"));
  // 15 bytes in 6 characters, two of them surrogate pairs in UTF-16.
  const std::string v =
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
      "a\xF0\x9D\x84\x9E"
      "b";
  SQLLEN len = static_cast<SQLLEN>(v.size());
  // The same 15 bytes go into VARCHAR, CHAR(16) and LVARCHAR. Both rows inserted below hold
  // identical text.
  for (SQLUSMALLINT p = 1; p <= 3; ++p)
    SQLBindParameter(stmt_, p, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                     const_cast<char*>(v.data()), 0, &len);
  ASSERT_TRUE(Exec("INSERT INTO vr_expr VALUES (1, ?, ?, ?)"));
  ASSERT_TRUE(Exec("INSERT INTO vr_expr VALUES (2, ?, ?, ?)"));
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  // Characters of v at indices 0 to 5: é, €, 😀, a, 𝄞, b. Those at indices 2 and 4 take two UTF-16
  // units each, so v is 8 units.
  const std::vector<std::string> ch = Utf8Chars(v);
  // Joins the entries of ch from index from, stopping at n entries or the end of ch. For example,
  // RIGHT(v, 3) expects chars(3, 3), which is "a𝄞b".
  auto chars = [&](size_t from, size_t n) {
    std::string out;
    for (size_t i = from; i < from + n && i < ch.size(); ++i) out += ch[i];
    return out;
  };
  const struct {
    const char* expr;
    std::string want;  // empty: whatever the widest buffer reads
  } cases[] = {
      {"{fn LEFT(v, 4)}", chars(0, 4)},
      {"{fn LEFT(c, 3)}", chars(0, 3)},
      {"{fn RIGHT(v, 3)}", chars(3, 3)},
      {"SUBSTR(v, 2, 3)", chars(1, 3)},
      {"{fn SUBSTRING(lv, 1, 5)}", chars(0, 5)},
      {"SUBSTRING(v FROM 1 FOR 4)", chars(0, 4)},
      {"v || 'x'", v + "x"},
      {"{fn CONCAT(v, v)}", v + v},
      {"{fn CONVERT(v, SQL_CHAR)}", v},
      {"{fn CONVERT(v, SQL_VARCHAR)}", v},
      {"{fn CONVERT(v, SQL_WCHAR)}", v},
      {"{fn CONVERT(v, SQL_WVARCHAR)}", v},
      {"{fn UCASE(v)}", ""},
      {"{fn LCASE(c)}", ""},
      {"{fn LTRIM(v)}", v},
      {"{fn RTRIM(c)}", v},
      {"TRIM(c)", v},
      {"LPAD(v, 8, '\xF0\x9F\x98\x80')", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80" + v},
      {"RPAD('a', 4, '\xE2\x82\xAC')", "a\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
      {"{fn REPLACE(v, 'a', '\xF0\x9F\x98\x80')}", ""},
      {"NVL(v, 'x')", v},
      {"DECODE(k, 0, 'zz', v)", v},
      {"CASE WHEN k > 0 THEN v ELSE 'q' END", v},
      {"CAST(v AS CHAR(20))", v},
      {"CAST(v AS VARCHAR(30))", v},
  };
  for (const auto& c : cases) {
    // Two rows, so the block fetch below has a second element to fill.
    const std::string sql =
        std::string("SELECT ") + c.expr + " FROM vr_expr WHERE k = 1 OR k = 2 ORDER BY k";
    SCOPED_TRACE(sql);
    // The wide call carries the literals' characters through the Driver Manager whole.
    const std::u16string sqlW = Utf8ToUtf16(sql);
    // On the wide build the statement is sent as UTF-16. Characters in the literals such as the
    // LPAD pad then travel whole.
    ASSERT_EQ(Wide() ? SQLPrepareW(stmt_, (SQLWCHAR*)sqlW.c_str(), SQL_NTS)
                     : SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    // The described column size is compared below with the UTF-16 length of the value. It also
    // sizes the wide buffer.
    ASSERT_EQ(SQLDescribeCol(stmt_, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr),
              SQL_SUCCESS);
    SQLLEN octets = 0;
    // The octet length is the figure a caller would use to size a buffer for the default C type.
    ASSERT_EQ(SQLColAttribute(stmt_, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets),
              SQL_SUCCESS);
    // Only the four plain text types are accepted. Any other described type stops the case.
    const bool wideType = type == SQL_WCHAR || type == SQL_WVARCHAR;
    ASSERT_TRUE(wideType || type == SQL_CHAR || type == SQL_VARCHAR) << type;
    // The whole value, read with room to spare.
    std::string whole;
    {
      // The value is read once with far more room than needed. That reference then decides what
      // every sized read below must produce.
      ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
      ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
      std::vector<char> buf(70000);
      SQLLEN ind = 0;
      ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &ind),
                SQL_SUCCESS);
      whole.assign(buf.data(), static_cast<size_t>(ind));
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    // Cases with an empty want only require the sized reads to agree with this read.
    if (!c.want.empty()) EXPECT_EQ(whole, c.want);
    const std::string wholeW = Utf16(whole);
    // The column size must count at least every UTF-16 unit of the value. For v that is 8,
    // although it has 6 characters.
    EXPECT_LE(wholeW.size() / 2, size);
    const struct {
      SQLSMALLINT cType;
      SQLLEN room;
      std::string want;
    } reads[] = {{wideType ? SQL_C_WCHAR : SQL_C_CHAR, octets + (wideType ? 2 : 1),
                  wideType ? wholeW : whole},
                 {SQL_C_WCHAR, static_cast<SQLLEN>(2 * (size + 1)), wholeW}};
    for (const auto& r : reads) {
      SCOPED_TRACE("C type " + std::to_string(r.cType) + " buffer " + std::to_string(r.room) +
                   " of size " + std::to_string(size) + " octets " + std::to_string(octets));
      // Bound, two rows in one block.
      std::vector<char> block(2 * static_cast<size_t>(r.room), '\x7f');
      SQLLEN inds[2] = {0, 0};
      SQLULEN fetched = 0;
      // A rowset of two rows. fetched receives how many rows were filled.
      SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
      SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
      ASSERT_EQ(SQLBindCol(stmt_, 1, r.cType, block.data(), r.room, inds), SQL_SUCCESS);
      ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
      EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
      EXPECT_EQ(fetched, 2u);
      // The value must fit with room left for its terminator. That is the claim that the described
      // size never leads to 01004.
      ASSERT_LT(r.want.size(), static_cast<size_t>(r.room));
      for (int row = 0; row < 2; ++row) {
        // Each row's indicator is the full byte length, and its bytes match the wide read.
        EXPECT_EQ(inds[row], static_cast<SQLLEN>(r.want.size()));
        EXPECT_EQ(std::string(block.data() + row * r.room, r.want.size()), r.want);
      }
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_UNBIND);
      // Back to single rows and no fetched pointer before the SQLGetData part and the next case.
      SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
      SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
      // SQLGetData into the same room.
      ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
      ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
      std::vector<char> one(static_cast<size_t>(r.room), '\x7f');
      SQLLEN ind = 0;
      // SQLGetData into the same room must return plain SQL_SUCCESS, with no truncation warning.
      EXPECT_EQ(SQLGetData(stmt_, 1, r.cType, one.data(), r.room, &ind), SQL_SUCCESS)
          << Diags(SQL_HANDLE_STMT, stmt_);
      EXPECT_EQ(std::string(one.data(), r.want.size()), r.want);
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
  }
}

// SPACEPADCHAR=1 fills CHAR and NCHAR values out to their width with blanks on both
// builds, whatever the C type: bound a row at a time and in a block, through a static
// cursor, and read with SQLGetData whole and in pieces. Without it the blanks are left out.
TEST_P(ValueRoads, SpacePadCharFillsCharValuesOnEveryRoad) {
  ASSERT_TRUE(Recreate("vr_pad", "k INTEGER, c CHAR(6), nc NCHAR(8), v VARCHAR(8)"));
  // Row 2 holds empty text. Row 3 fills CHAR(6) exactly and puts a lone blank in NCHAR. The
  // VARCHAR value "x " keeps its own trailing blank.
  const char* const values[][3] = {
      {"ab", "\xC3\xA9", "x "}, {"", "\xF0\x9F\x98\x80\xE2\x82\xAC", ""}, {"abcdef", " ", "y"}};
  for (int k = 0; k < 3; ++k) {
    SQLLEN lens[3];
    for (SQLUSMALLINT p = 0; p < 3; ++p) {
      // Each value is NUL-terminated, so SQL_NTS lets the driver measure it.
      lens[p] = SQL_NTS;
      SQLBindParameter(stmt_, p + 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0,
                       const_cast<char*>(values[k][p]), 0, &lens[p]);
    }
    ASSERT_TRUE(Exec("INSERT INTO vr_pad VALUES (" + std::to_string(k + 1) + ", ?, ?, ?)"));
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  // The widths count bytes: "é" is 2 bytes plus 6 blanks, and "😀€" is 7 bytes plus 1 blank. Both
  // make the 8 of NCHAR(8). VARCHAR values are listed as stored.
  const std::vector<std::vector<std::string>> padded = {
      {"ab    ", "\xC3\xA9      ", "x "},
      {"      ", "\xF0\x9F\x98\x80\xE2\x82\xAC ", ""},
      {"abcdef", "        ", "y"}};
  // Takes off trailing blanks only, which is what the unpadded setting expects of CHAR and NCHAR.
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  for (const bool pad : {true, false}) {
    // The setting is part of the connection string. The statement is freed and the connection
    // dropped so it can be opened again with the other value.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    SQLDisconnect(dbc_);
    const std::string in = std::string("DSN=") + GetParam().dsn +
                           ";DATABASE=e2edata@kes_e2e_data;SPACEPADCHAR=" + (pad ? "1" : "0");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, dbc_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    // The catalog's names are varying text: never padded.
    ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)"vr_pad", SQL_NTS, (SQLCHAR*)"nc",
                         SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    for (const SQLUSMALLINT col : {SQLUSMALLINT{3}, SQLUSMALLINT{4}}) {
      char name[64] = {};
      SQLLEN ind = 0;
      ASSERT_EQ(SQLGetData(stmt_, col, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
      EXPECT_STREQ(name, col == 3 ? "vr_pad" : "nc");
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    auto want = [&](size_t row, size_t col, SQLSMALLINT cType) {
      const std::string& p = padded[row][col];
      // VARCHAR (index 2) is never trimmed, so its own blank in "x " stays. Padded CHAR and NCHAR
      // keep the listed blanks. Unpadded ones lose them, which turns row 2's CHAR into empty text.
      const std::string s = pad || col == 2 ? p : trimmed(p);
      return cType == SQL_C_WCHAR ? Utf16(s) : s;
    };
    for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
      for (const SQLULEN cursor : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        for (const SQLULEN rows : {SQLULEN{1}, SQLULEN{3}}) {
          SCOPED_TRACE(std::string(pad ? "padded" : "trimmed") + " C type " +
                       std::to_string(cType) + " cursor " + std::to_string(cursor) + " rowset " +
                       std::to_string(rows));
          constexpr SQLLEN kRoom = 64;
          // Three columns, each an array of three 64-byte elements. Column col starts at col * 3 *
          // kRoom and row r at r * kRoom within it.
          std::vector<char> bufs(3 * 3 * kRoom, '\x7f');
          SQLLEN inds[3][3] = {};
          // The cursor type and the rowset size are set before execute, so they apply to this
          // result set.
          SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0);
          SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0);
          for (SQLUSMALLINT col = 0; col < 3; ++col)
            ASSERT_EQ(SQLBindCol(stmt_, col + 1, cType, &bufs[col * 3 * kRoom], kRoom, inds[col]),
                      SQL_SUCCESS);
          ASSERT_EQ(
              SQLExecDirect(stmt_, (SQLCHAR*)"SELECT c, nc, v FROM vr_pad ORDER BY k", SQL_NTS),
              SQL_SUCCESS)
              << Diags(SQL_HANDLE_STMT, stmt_);
          // With one-row rowsets this makes three fetches. With three-row rowsets it is one fetch
          // that fills every element.
          for (size_t first = 0; first < 3; first += rows) {
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
            for (size_t r = 0; r < rows; ++r) {
              for (size_t col = 0; col < 3; ++col) {
                const std::string w = want(first + r, col, cType);
                // The indicator is the expected length in bytes of the C type, blanks included.
                EXPECT_EQ(inds[col][r], static_cast<SQLLEN>(w.size())) << first + r << " " << col;
                EXPECT_EQ(std::string(&bufs[(col * 3 + r) * kRoom], w.size()), w)
                    << first + r << " " << col;
              }
            }
          }
          SQLFreeStmt(stmt_, SQL_CLOSE);
          SQLFreeStmt(stmt_, SQL_UNBIND);
          // Back to single rows before reading with SQLGetData.
          SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
          // SQLGetData: whole, then in pieces of three units.
          ASSERT_EQ(
              SQLExecDirect(stmt_, (SQLCHAR*)"SELECT c, nc, v FROM vr_pad ORDER BY k", SQL_NTS),
              SQL_SUCCESS);
          const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
          for (size_t row = 0; row < 3; ++row) {
            ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
            for (size_t col = 0; col < 3; ++col) {
              const std::string w = want(row, col, cType);
              std::string got;
              // The first row is read whole in one call. The others are read in pieces, to check
              // that padding survives being split.
              if (row == 0) {
                char buf[kRoom];
                SQLLEN ind = 0;
                ASSERT_EQ(
                    SQLGetData(stmt_, static_cast<SQLUSMALLINT>(col + 1), cType, buf, kRoom, &ind),
                    SQL_SUCCESS);
                got.assign(buf, static_cast<size_t>(ind));
              } else {
                // A buffer of four units takes three units of data and the terminator each time.
                // The 40-call limit keeps a misbehaving driver from looping forever.
                for (int call = 0; call < 40; ++call) {
                  char buf[16];
                  SQLLEN ind = 0;
                  const SQLRETURN rc = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(col + 1), cType,
                                                  buf, static_cast<SQLLEN>(4 * unit), &ind);
                  // SQL_NO_DATA means a previous call already returned the rest.
                  if (rc == SQL_NO_DATA) break;
                  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, stmt_);
                  // On truncation each piece is exactly three units. On success ind holds what
                  // remained. For example, "ab    " comes as "ab " with truncation, then "   "
                  // with success and ind 3.
                  const size_t n = rc == SQL_SUCCESS ? static_cast<size_t>(ind) : 3 * unit;
                  got.append(buf, n);
                  if (rc == SQL_SUCCESS) break;
                }
              }
              EXPECT_EQ(got, w) << row << " " << col;
            }
          }
          SQLFreeStmt(stmt_, SQL_CLOSE);
          // Restores a forward-only cursor so the next combination starts from the default.
          SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0);
        }
      }
    }
  }
}

// EXTRACT takes every field of a DATETIME and a DATE, and of an INTERVAL the fields its
// qualifier holds, signed as the interval: never a value made from the span read as a
// date (YEAR of INTERVAL(3-7) as 1900), never an error from a fetch. A field of the other
// class is refused when the statement is prepared. SQLNativeSql, which knows no types,
// translates it whole.
TEST_P(ValueRoads, ExtractOfIntervalsAndDatetimes) {
  ASSERT_TRUE(Recreate("vr_iv",
                       "k INTEGER, ds INTERVAL DAY TO SECOND, ym INTERVAL YEAR TO MONTH, "
                       "hm INTERVAL HOUR TO MINUTE, dt DATETIME YEAR TO SECOND, d DATE"));
  // Row 1 holds positive intervals and row 2 the same intervals negated. DAY TO SECOND, YEAR TO
  // MONTH and HOUR TO MINUTE cover both interval classes, and HOUR can exceed 23.
  ASSERT_TRUE(
      Exec("INSERT INTO vr_iv VALUES (1, INTERVAL(5 13:14:15) DAY TO SECOND, "
           "INTERVAL(3-7) YEAR TO MONTH, INTERVAL(27:45) HOUR TO MINUTE, "
           "DATETIME(2024-02-29 13:14:15) YEAR TO SECOND, DATE('02/29/2024'))"));
  ASSERT_TRUE(
      Exec("INSERT INTO vr_iv VALUES (2, INTERVAL(-5 13:14:15) DAY TO SECOND, "
           "INTERVAL(-3-7) YEAR TO MONTH, INTERVAL(-27:45) HOUR TO MINUTE, "
           "DATETIME(1999-12-31 23:59:58) YEAR TO SECOND, DATE('12/31/1999'))"));
  const struct {
    const char* field;
    const char* column;
    const char* want1;  // nullptr: refused
    const char* want2;
  } cases[] = {
      {"YEAR", "dt", "2024", "1999"},   {"MONTH", "dt", "2", "12"},
      {"DAY", "dt", "29", "31"},        {"HOUR", "dt", "13", "23"},
      {"MINUTE", "dt", "14", "59"},     {"SECOND", "dt", "15.00000", "58.00000"},
      {"YEAR", "d", "2024", "1999"},    {"MONTH", "d", "2", "12"},
      {"DAY", "d", "29", "31"},         {"HOUR", "d", "0", "0"},
      {"DAY", "ds", "5", "-5"},         {"HOUR", "ds", "13", "-13"},
      {"MINUTE", "ds", "14", "-14"},    {"SECOND", "ds", "15.00000", "-15.00000"},
      {"YEAR", "ym", "3", "-3"},        {"MONTH", "ym", "7", "-7"},
      {"HOUR", "hm", "27", "-27"},      {"MINUTE", "hm", "45", "-45"},
      {"HOUR", "ym", nullptr, nullptr}, {"YEAR", "hm", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("SELECT {fn EXTRACT(") + c.field + " FROM " + c.column +
                            ")} FROM vr_iv ORDER BY k";
    SCOPED_TRACE(sql);
    char out[512] = {};
    SQLINTEGER outLen = 0;
    // SQLNativeSql must succeed for every case, refused ones included, since the refusal needs the
    // column's type.
    EXPECT_EQ(
        SQLNativeSql(dbc_, (SQLCHAR*)sql.c_str(), SQL_NTS, (SQLCHAR*)out, sizeof out, &outLen),
        SQL_SUCCESS);
    // The translated text must still name the column after a blank, a light check that the column
    // was not dropped.
    EXPECT_NE(std::string(out).find(std::string(" ") + c.column), std::string::npos) << out;
    const SQLRETURN rc = SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    // A refused case is checked at prepare and again through SQLExecDirect. It then goes on
    // without fetching.
    if (c.want1 == nullptr) {
      EXPECT_EQ(rc, SQL_ERROR);
      // 22018 comes from the driver's own message, which names the interval class. That text is
      // looked for below.
      EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22018") << Diags(SQL_HANDLE_STMT, stmt_);
      // The refusal says why: the server's own message names no INTERVAL.
      EXPECT_NE(
          Diags(SQL_HANDLE_STMT, stmt_).find("EXTRACT reads a field of an INTERVAL's own class"),
          std::string::npos)
          << Diags(SQL_HANDLE_STMT, stmt_);
      EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_ERROR);
      EXPECT_NE(Diags(SQL_HANDLE_STMT, stmt_).find("own class"), std::string::npos);
      SQLFreeStmt(stmt_, SQL_CLOSE);
      continue;
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    // Rows come in k order: the first fetch must give want1 and the second want2.
    for (const char* want : {c.want1, c.want2}) {
      ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
      char buf[32] = {};
      SQLLEN ind = 0;
      ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
      EXPECT_STREQ(buf, want);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// Outer joins written outside ODBC's grammar are translated to SQL that gives the rows
// the join means, or refused with 42000 by SQLNativeSql and execute alike; never answered
// with text dropped.
TEST_P(ValueRoads, JoinEscapesOutsideTheGrammar) {
  ASSERT_TRUE(Recreate("vr_ja", "k INTEGER"));
  ASSERT_TRUE(Recreate("vr_jb", "k INTEGER, v VARCHAR(4)"));
  ASSERT_TRUE(Recreate("vr_jc", "k INTEGER, w VARCHAR(4)"));
  // vr_ja holds 1, 2 and 3. vr_jb holds 1, 2 and 4. vr_jc holds 1 and 4. Each join below therefore
  // gives a different set of rows.
  for (const char* sql :
       {"INSERT INTO vr_ja VALUES (1)", "INSERT INTO vr_ja VALUES (2)",
        "INSERT INTO vr_ja VALUES (3)", "INSERT INTO vr_jb VALUES (1, 'b1')",
        "INSERT INTO vr_jb VALUES (2, 'b2')", "INSERT INTO vr_jb VALUES (4, 'b4')",
        "INSERT INTO vr_jc VALUES (1, 'c1')", "INSERT INTO vr_jc VALUES (4, 'c4')"})
    ASSERT_TRUE(Exec(sql));
  const std::string sel = "SELECT vr_ja.k, vr_jb.k, vr_jc.k FROM ";
  const std::string order = " ORDER BY 1, 2, 3";
  const struct {
    std::string from;
    // Rows are joined by ";" and columns by ",", and NULL prints as "-". In the RIGHT JOIN case
    // the unmatched vr_jb row 4 meets vr_jc 4 and sorts first because its first key is NULL. With
    // a nested INNER JOIN only key 1 survives the inner join, so 2 and 3 lose both partners. A
    // WHERE or ORDER BY inside the braces and FULL joins must be refused.
    const char* rows;  // nullptr: refused with 42000
  } cases[] = {
      {"{oj vr_ja LEFT JOIN vr_jb ON vr_ja.k = vr_jb.k LEFT JOIN vr_jc ON vr_jb.k = vr_jc.k}",
       "1,1,1;2,2,-;3,-,-"},
      {"{oj vr_ja RIGHT JOIN vr_jb ON vr_ja.k = vr_jb.k LEFT OUTER JOIN vr_jc ON vr_jb.k = "
       "vr_jc.k}",
       "-,4,4;1,1,1;2,2,-"},
      {"{oj vr_ja INNER JOIN vr_jb ON vr_ja.k = vr_jb.k LEFT JOIN vr_jc ON vr_jb.k = vr_jc.k}",
       "1,1,1;2,2,-"},
      {"{oj vr_ja LEFT JOIN {oj vr_jb LEFT JOIN vr_jc ON vr_jb.k = vr_jc.k} ON vr_ja.k = vr_jb.k}",
       "1,1,1;2,2,-;3,-,-"},
      {"{oj vr_ja LEFT OUTER JOIN {oj vr_jb INNER JOIN vr_jc ON vr_jb.k = vr_jc.k} "
       "ON vr_ja.k = vr_jb.k}",
       "1,1,1;2,-,-;3,-,-"},
      {"{oj vr_ja LEFT JOIN vr_jb ON vr_ja.k = vr_jb.k LEFT JOIN vr_jc ON vr_jb.k = vr_jc.k} "
       "WHERE vr_ja.k > 1",
       "2,2,-;3,-,-"},
      {"{oj vr_ja LEFT JOIN vr_jb ON vr_ja.k = vr_jb.k LEFT JOIN vr_jc ON vr_jb.k = vr_jc.k "
       "WHERE vr_ja.k > 1}",
       nullptr},
      {"{oj vr_ja FULL OUTER JOIN vr_jb ON vr_ja.k = vr_jb.k LEFT JOIN vr_jc ON vr_jb.k = vr_jc.k}",
       nullptr},
      {"{oj vr_ja FULL JOIN vr_jb ON vr_ja.k = vr_jb.k LEFT JOIN vr_jc ON vr_jb.k = vr_jc.k}",
       nullptr},
      {"{oj vr_ja, vr_jb LEFT JOIN vr_jc ON vr_jb.k = vr_jc.k}",
       "1,1,1;1,2,-;1,4,4;2,1,1;2,2,-;2,4,4;3,1,1;3,2,-;3,4,4"},
      {"{oj vr_ja LEFT JOIN vr_jb ON vr_ja.k = vr_jb.k LEFT JOIN vr_jc ON vr_jb.k = vr_jc.k "
       "ORDER BY 1}",
       nullptr},
  };
  for (const auto& c : cases) {
    const std::string sql = sel + c.from + order;
    SCOPED_TRACE(sql);
    char out[1024] = {};
    SQLINTEGER outLen = 0;
    // Both the translation and the execute run for every case, so they can be compared.
    const SQLRETURN nrc =
        SQLNativeSql(dbc_, (SQLCHAR*)sql.c_str(), SQL_NTS, (SQLCHAR*)out, sizeof out, &outLen);
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (c.rows == nullptr) {
      // The state is read only after an error, so a stale diagnostic is never compared.
      EXPECT_EQ(nrc, SQL_ERROR) << out;
      if (nrc == SQL_ERROR) EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "42000");
      EXPECT_EQ(rc, SQL_ERROR);
      if (rc == SQL_ERROR) EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "42000");
      SQLFreeStmt(stmt_, SQL_CLOSE);
      continue;
    }
    EXPECT_EQ(nrc, SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, dbc_);
    // An accepted translation keeps no escape brace, so nothing of the escape is passed through.
    EXPECT_EQ(std::string(out).find('{'), std::string::npos) << out;
    ASSERT_EQ(rc, SQL_SUCCESS) << out << "\n" << Diags(SQL_HANDLE_STMT, stmt_);
    std::string rows;
    // Collects every row as text in the format of the expected string.
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      if (!rows.empty()) rows += ';';
      for (SQLUSMALLINT col = 1; col <= 3; ++col) {
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        // SQL_C_SLONG has a fixed length, so the buffer length of 0 is not used. A NULL shows only
        // in ind.
        SQLGetData(stmt_, col, SQL_C_SLONG, &v, 0, &ind);
        if (col > 1) rows += ',';
        rows += ind == SQL_NULL_DATA ? "-" : std::to_string(v);
      }
    }
    EXPECT_EQ(rows, c.rows) << out;
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// A float beyond its target's range answers 22003 by every road into a DECIMAL(10,2)
// or a SMALLFLOAT, and nothing is stored: a literal, a double parameter of every declared
// type, its text, INSERT ... SELECT, UPDATE from a column or an expression, CAST of a
// marker and CONVERT. NaN and the infinities are refused as doubles, floats and text.
// REAL's largest value is stored and read back exactly.
TEST_P(ValueRoads, FloatsBeyondRangeByEveryRoad) {
  ASSERT_TRUE(Recreate("vr_big", "id INTEGER, f FLOAT, sf SMALLFLOAT, d DECIMAL(10,2)"));
  ASSERT_TRUE(Exec("INSERT INTO vr_big (id, f) VALUES (1, 1e300)"));
  ASSERT_TRUE(Exec("INSERT INTO vr_big (id, f) VALUES (2, -1e300)"));
  // Each row prints as id|f|sf|d. sf and d are NULL and print as empty. This is the table every
  // refusal below must leave unchanged.
  const std::string untouched = "1|1e+300||;2|-1e+300||";
  // Reads every row as text, columns joined by "|" and rows by ";", and NULL as empty.
  auto table = [&] {
    std::string out;
    EXPECT_EQ(
        SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id, f, sf, d FROM vr_big ORDER BY id", SQL_NTS),
        SQL_SUCCESS);
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      if (!out.empty()) out += ';';
      for (SQLUSMALLINT col = 1; col <= 4; ++col) {
        char buf[64] = {};
        SQLLEN ind = 0;
        SQLGetData(stmt_, col, SQL_C_CHAR, buf, sizeof buf, &ind);
        out += (col > 1 ? "|" : "") + std::string(ind == SQL_NULL_DATA ? "" : buf);
      }
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  };
  // The state of the first failure, at execute or at a fetch; "" when every call succeeds.
  auto run = [&](const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLSMALLINT cols = 0;
    // The column count is read only after success. INSERT and UPDATE have no columns and skip the
    // fetch loop.
    if (SQL_SUCCEEDED(rc)) SQLNumResultCols(stmt_, &cols);
    // Each row is fetched and its first column read as text. A range error raised at fetch or at
    // conversion is therefore caught as well as one at execute.
    while (SQL_SUCCEEDED(rc) && cols > 0) {
      rc = SQLFetch(stmt_);
      if (rc == SQL_NO_DATA) break;
      char buf[64];
      SQLLEN ind = 0;
      if (SQL_SUCCEEDED(rc)) rc = SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
    }
    // SQL_NO_DATA after the last row counts as success. So does an UPDATE that matches no row.
    const std::string out =
        SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : State(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // Also resets parameters, so the binding loops below leave nothing bound between cases.
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return out;
  };
  for (const char* sql : {
           "INSERT INTO vr_big (id, d) VALUES (3, 1e300)",
           "INSERT INTO vr_big (id, sf) VALUES (3, 1e300)",
           "INSERT INTO vr_big (id, sf) VALUES (3, -3.5e38)",
           // Halfway between REAL's largest value and 2^128, which rounds to infinity.
           "INSERT INTO vr_big (id, sf) VALUES (3, 3.4028235677973366e38)",
           "INSERT INTO vr_big (id, d) VALUES (3, '1e300')",
           "INSERT INTO vr_big (id, sf) SELECT 3, f FROM vr_big WHERE id = 1",
           "INSERT INTO vr_big (id, d) SELECT 3, f FROM vr_big WHERE id = 2",
           "UPDATE vr_big SET sf = f",
           "UPDATE vr_big SET d = f WHERE id = 2",
           "UPDATE vr_big SET sf = f / 3 WHERE id = 1",
           "UPDATE vr_big SET d = f + 1 WHERE id = 1",
           "SELECT {fn CONVERT(f, SQL_DECIMAL)} FROM vr_big WHERE id = 1",
           "SELECT {fn CONVERT(f, SQL_DECIMAL)} FROM vr_big WHERE id = 2",
           "SELECT {fn CONVERT(f, SQL_NUMERIC)} FROM vr_big WHERE id = 2",
           "SELECT {fn CONVERT(f, SQL_REAL)} FROM vr_big WHERE id = 1",
           "SELECT {fn CONVERT(f, SQL_REAL)} FROM vr_big WHERE id = 2",
           "SELECT {fn CONVERT(1e300, SQL_REAL)} FROM vr_big WHERE id = 1",
           "SELECT {fn CONVERT(-1e300, SQL_DECIMAL)} FROM vr_big WHERE id = 1",
           "SELECT CAST(f AS DECIMAL(10,2)) FROM vr_big WHERE id = 1",
       }) {
    // Every statement must stop with 22003. That includes UPDATE over both rows, f / 3 (still
    // about 3.3e299) and CONVERT of a negative value.
    EXPECT_EQ(run(sql), "22003") << sql;
  }
  // No refused statement stored a row or changed a value, even in part.
  EXPECT_EQ(table(), untouched);

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // value is bound for SQL_C_DOUBLE and SQL_C_FLOAT, and text for SQL_C_CHAR. Text that is not a
  // number, such as "inf" or "NaN", is refused as 22018 rather than 22003. 1e20 declared NUMERIC
  // is still beyond DECIMAL(10,2), which keeps only 8 integer digits.
  const struct {
    const char* sql;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    double value;      // for SQL_C_DOUBLE and SQL_C_FLOAT
    const char* text;  // for SQL_C_CHAR
    const char* state;
  } params[] = {
      {"INSERT INTO vr_big (id, sf) VALUES (3, ?)", SQL_C_DOUBLE, SQL_DOUBLE, 1e300, "", "22003"},
      {"INSERT INTO vr_big (id, sf) VALUES (3, ?)", SQL_C_DOUBLE, SQL_FLOAT, -1e300, "", "22003"},
      {"INSERT INTO vr_big (id, sf) VALUES (3, ?)", SQL_C_DOUBLE, SQL_REAL, 1e300, "", "22003"},
      {"INSERT INTO vr_big (id, sf) VALUES (3, ?)", SQL_C_DOUBLE, SQL_DECIMAL, 1e300, "", "22003"},
      {"INSERT INTO vr_big (id, sf) VALUES (3, ?)", SQL_C_DOUBLE, SQL_CHAR, 1e300, "", "22003"},
      {"INSERT INTO vr_big (id, sf) VALUES (3, ?)", SQL_C_CHAR, SQL_CHAR, 0, "1e300", "22003"},
      {"INSERT INTO vr_big (id, sf) VALUES (3, ?)", SQL_C_CHAR, SQL_DOUBLE, 0, "-1e300", "22003"},
      {"INSERT INTO vr_big (id, d) VALUES (3, ?)", SQL_C_DOUBLE, SQL_DOUBLE, 1e300, "", "22003"},
      {"INSERT INTO vr_big (id, d) VALUES (3, ?)", SQL_C_DOUBLE, SQL_FLOAT, -1e300, "", "22003"},
      {"INSERT INTO vr_big (id, d) VALUES (3, ?)", SQL_C_DOUBLE, SQL_REAL, 1e300, "", "22003"},
      {"INSERT INTO vr_big (id, d) VALUES (3, ?)", SQL_C_DOUBLE, SQL_DECIMAL, 1e300, "", "22003"},
      {"INSERT INTO vr_big (id, d) VALUES (3, ?)", SQL_C_DOUBLE, SQL_NUMERIC, 1e20, "", "22003"},
      {"INSERT INTO vr_big (id, d) VALUES (3, ?)", SQL_C_DOUBLE, SQL_VARCHAR, 1e300, "", "22003"},
      {"INSERT INTO vr_big (id, d) VALUES (3, ?)", SQL_C_CHAR, SQL_DECIMAL, 0, "1e300", "22003"},
      {"UPDATE vr_big SET sf = ? WHERE id = 1", SQL_C_DOUBLE, SQL_DOUBLE, 3.5e38, "", "22003"},
      {"UPDATE vr_big SET sf = ? WHERE id = 1", SQL_C_DOUBLE, SQL_REAL, 3.4028235677973366e38, "",
       "22003"},
      {"UPDATE vr_big SET sf = ? WHERE id = 1", SQL_C_CHAR, SQL_REAL, 0, "3.4028235677973366e38",
       "22003"},
      {"SELECT CAST(? AS SMALLFLOAT) FROM vr_big", SQL_C_DOUBLE, SQL_DOUBLE, 1e300, "", "22003"},
      {"SELECT CAST(? AS DECIMAL(10,2)) FROM vr_big", SQL_C_DOUBLE, SQL_DOUBLE, 1e300, "", "22003"},
      {"SELECT CAST(? AS DECIMAL(10,2)) FROM vr_big", SQL_C_DOUBLE, SQL_FLOAT, -1e20, "", "22003"},
      {"INSERT INTO vr_big (id, f) VALUES (3, ?)", SQL_C_DOUBLE, SQL_DOUBLE, inf, "", "22003"},
      {"INSERT INTO vr_big (id, f) VALUES (3, ?)", SQL_C_DOUBLE, SQL_FLOAT, -inf, "", "22003"},
      {"INSERT INTO vr_big (id, f) VALUES (3, ?)", SQL_C_DOUBLE, SQL_DOUBLE, nan, "", "22003"},
      {"INSERT INTO vr_big (id, sf) VALUES (3, ?)", SQL_C_FLOAT, SQL_REAL, inf, "", "22003"},
      {"INSERT INTO vr_big (id, f) VALUES (3, ?)", SQL_C_FLOAT, SQL_DOUBLE, nan, "", "22003"},
      {"INSERT INTO vr_big (id, d) VALUES (3, ?)", SQL_C_FLOAT, SQL_DECIMAL, -inf, "", "22003"},
      {"INSERT INTO vr_big (id, f) VALUES (3, ?)", SQL_C_CHAR, SQL_CHAR, 0, "inf", "22018"},
      {"INSERT INTO vr_big (id, f) VALUES (3, ?)", SQL_C_CHAR, SQL_VARCHAR, 0, "nan", "22018"},
      {"INSERT INTO vr_big (id, f) VALUES (3, ?)", SQL_C_CHAR, SQL_DOUBLE, 0, "-Infinity", "22018"},
      {"INSERT INTO vr_big (id, f) VALUES (3, ?)", SQL_C_CHAR, SQL_FLOAT, 0, "NaN", "22018"},
      {"INSERT INTO vr_big (id, sf) VALUES (3, ?)", SQL_C_CHAR, SQL_REAL, 0, "inf", "22018"},
      {"INSERT INTO vr_big (id, d) VALUES (3, ?)", SQL_C_CHAR, SQL_DECIMAL, 0, "nan", "22018"},
  };
  for (const auto& p : params) {
    SCOPED_TRACE(std::string(p.sql) + " C type " + std::to_string(p.cType) + " as " +
                 std::to_string(p.sqlType) + " " + std::to_string(p.value) + " [" + p.text + "]");
    double d = p.value;
    float f = static_cast<float>(p.value);
    // SQL_NTS applies only to the text cases. Fixed-length C types get a null length pointer.
    SQLLEN len = SQL_NTS;
    void* data = p.cType == SQL_C_DOUBLE  ? static_cast<void*>(&d)
                 : p.cType == SQL_C_FLOAT ? static_cast<void*>(&f)
                                          : const_cast<char*>(p.text);
    // Column size 30 with 2 decimal digits, whatever the declared type.
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, p.cType, p.sqlType, 30, 2, data, 0,
                               p.cType == SQL_C_CHAR ? &len : nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(run(p.sql), p.state);
  }
  // Again no value was stored or changed by any refused parameter.
  EXPECT_EQ(table(), untouched);

  // REAL's largest value by every declared type, and as text: stored whole, read back as
  // a double and as a float exactly.
  const double top = static_cast<double>(std::numeric_limits<float>::max());
  // 3.4028234663852886e38 is FLT_MAX written with 17 significant digits. It and its negation must
  // be stored.
  ASSERT_TRUE(Exec("INSERT INTO vr_big (id, sf) VALUES (10, 3.4028234663852886e38)"));
  ASSERT_TRUE(Exec("INSERT INTO vr_big (id, sf) VALUES (11, -3.4028234663852886e38)"));
  // The text REAL's maximum prints as lies beyond it, and reads back into a REAL.
  ASSERT_TRUE(Exec("INSERT INTO vr_big (id, sf) VALUES (27, 3.4028235e+38)"));
  // Five declared types by three C types make 15 inserts with ids 12 to 26. With ids 10, 11 and 27
  // that gives the 18 rows counted at the end.
  int id = 12;
  for (const SQLSMALLINT sqlType : {SQL_REAL, SQL_FLOAT, SQL_DOUBLE, SQL_DECIMAL, SQL_CHAR}) {
    for (const SQLSMALLINT cType : {SQL_C_DOUBLE, SQL_C_FLOAT, SQL_C_CHAR}) {
      SCOPED_TRACE("REAL's max as " + std::to_string(cType) + " declared " +
                   std::to_string(sqlType));
      double d = top;
      float f = std::numeric_limits<float>::max();
      // Text that reads back to exactly FLT_MAX. It is a writable array because the binding takes
      // a non-const pointer.
      char text[] = "3.4028234663852886e38";
      SQLLEN len = SQL_NTS;
      void* data = cType == SQL_C_DOUBLE  ? static_cast<void*>(&d)
                   : cType == SQL_C_FLOAT ? static_cast<void*>(&f)
                                          : text;
      ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, cType, sqlType, 40, 0, data, 0,
                                 cType == SQL_C_CHAR ? &len : nullptr),
                SQL_SUCCESS);
      // run returns an empty state only when execute succeeded.
      EXPECT_EQ(run("INSERT INTO vr_big (id, sf) VALUES (" + std::to_string(id++) + ", ?)"), "");
    }
  }
  // sf is selected twice, so one read converts to double and the other to float.
  ASSERT_EQ(
      SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id, sf, sf FROM vr_big WHERE id >= 10 ORDER BY id",
                    SQL_NTS),
      SQL_SUCCESS);
  SQLINTEGER rid = 0;
  double back = 0;
  float backF = 0;
  SQLBindCol(stmt_, 1, SQL_C_SLONG, &rid, 0, nullptr);
  SQLBindCol(stmt_, 2, SQL_C_DOUBLE, &back, 0, nullptr);
  SQLBindCol(stmt_, 3, SQL_C_FLOAT, &backF, 0, nullptr);
  int rows = 0;
  while (SQLFetch(stmt_) == SQL_SUCCESS) {
    // Only id 11 was inserted negative. Every other row, 27 included, must read back as exactly
    // FLT_MAX.
    EXPECT_EQ(back, rid == 11 ? -top : top) << rid;
    EXPECT_EQ(backF, static_cast<float>(rid == 11 ? -top : top)) << rid;
    ++rows;
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeStmt(stmt_, SQL_UNBIND);
  EXPECT_EQ(rows, 18);
}

// A marker cast is the cast of its value, as a literal's is: a DECIMAL rounded to its
// scale and refused beyond its precision, text cut to its length.
TEST_P(ValueRoads, CastOfAMarkerIsTheCastOfItsValue) {
  ASSERT_TRUE(Recreate("vr_one", "k INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO vr_one VALUES (1)"));
  const struct {
    const char* type;
    const char* value;  // as a literal and as the text of a parameter
    const char* want;   // "ERR <state>" when refused
  } cases[] = {
      {"DECIMAL(10,2)", "1.23456", "1.23"},
      {"DECIMAL(10,2)", "-1.235", "-1.24"},
      {"DECIMAL(10,2)", "-1e20", "ERR 22003"},
      {"DECIMAL(3,0)", "12345", "ERR 22003"},
      {"DECIMAL(5,4)", "9.99996", "ERR 22003"},
      {"MONEY(6,2)", "12.345", "12.35"},
      {"INTEGER", "2.7", "2"},
      {"SMALLINT", "70000", "ERR 22003"},
      {"SMALLFLOAT", "1e300", "ERR 22003"},
      {"CHAR(3)", "'abcdef'", "abc"},
      {"VARCHAR(2)", "'xyz'", "xy"},
      {"LVARCHAR(2)", "'xyz'", "xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " of " + c.value);
    // First the literal cast. Rounding is half away from zero: -1.235 becomes -1.24. DECIMAL(5,4)
    // allows one integer digit, so 9.99996, which rounds to 10.0000, is refused. INTEGER drops the
    // fraction of 2.7, and SMALLINT cannot hold 70000.
    EXPECT_EQ(One(std::string("SELECT CAST(") + c.value + " AS " + c.type + ") FROM vr_one"),
              c.want);
    std::string text = c.value;
    // Quoted literals lose their quotes, because the marker carries the bare text.
    if (text.front() == '\'') text = text.substr(1, text.size() - 2);
    SQLLEN len = SQL_NTS;
    for (const SQLSMALLINT sqlType : {SQL_CHAR, SQL_DECIMAL}) {
      // Text values are sent only as SQL_CHAR. Numbers are also sent declared SQL_DECIMAL.
      if (sqlType == SQL_DECIMAL && c.value[0] == '\'') continue;
      // Column size 30 and 10 decimal digits are wide enough that the declaration itself neither
      // rounds nor refuses. The cast must do that. text is NUL-terminated, which SQL_NTS needs.
      ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 30, 10,
                                 text.data(), 0, &len),
                SQL_SUCCESS);
      EXPECT_EQ(One(std::string("SELECT CAST(? AS ") + c.type + ") FROM vr_one"), c.want)
          << sqlType;
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    }
  }
  // Text past the longest LVARCHAR, cast or converted to it, is refused whole (22001),
  // never cut with success; TEXT keeps it.
  const std::string longText = std::string(40000, 'q') + "end";
  // The two LVARCHAR targets must refuse the 40003 bytes whole with 22001, while TEXT returns them
  // all.
  for (const char* sql :
       {"SELECT CAST(? AS LVARCHAR(32739)) FROM vr_one",
        "SELECT {fn CONVERT(?, SQL_VARCHAR)} FROM vr_one", "SELECT CAST(? AS TEXT) FROM vr_one"}) {
    SCOPED_TRACE(sql);
    const bool keeps = std::strstr(sql, "TEXT") != nullptr;
    SQLLEN len = static_cast<SQLLEN>(longText.size());
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                               longText.size(), 0, const_cast<char*>(longText.data()), 0, &len),
              SQL_SUCCESS);
    EXPECT_EQ(One(sql), keeps ? longText : "ERR 22001");
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
}

// The same floats beyond REAL's range by the neighbouring roads: a parameter array with
// one such row, data at execution as text and as a double, and a block fetch into
// SQL_C_FLOAT where one row of three is beyond it. Only the rows that fit are stored or
// read, and each status says which.
TEST_P(ValueRoads, FloatsBeyondRangeInArraysPiecesAndBlocks) {
  ASSERT_TRUE(Recreate("vr_arr", "id INTEGER, sf SMALLFLOAT, f FLOAT"));
  {
    // The middle row sends 1e300 into SMALLFLOAT. The other two fit.
    SQLINTEGER ids[3] = {1, 2, 3};
    double vals[3] = {1.5, 1e300, 2.5};
    // 9 is no status value, so a row the driver never marks still shows.
    SQLUSMALLINT status[3] = {9, 9, 9};
    SQLULEN processed = 0;
    // Three parameter sets in one execute, with per-row status and a processed count.
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr);
    SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, vals, 0, nullptr);
    const SQLRETURN rc =
        SQLExecDirect(stmt_, (SQLCHAR*)"INSERT INTO vr_arr (id, sf) VALUES (?, ?)", SQL_NTS);
    // Not plain success: at least one row failed.
    EXPECT_NE(rc, SQL_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // Back to single parameter sets with no status pointers before the next statement.
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    // Every row said to succeed is stored as sent; the row refused is not.
    std::string want;
    // The expected ids are those within the processed count whose status is success. Rows the
    // driver stopped before are not expected.
    for (int r = 0; r < 3; ++r)
      if (r < static_cast<int>(processed) && status[r] == SQL_PARAM_SUCCESS)
        want += (want.empty() ? "" : ";") + std::to_string(ids[r]);
    std::string got;
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id, sf FROM vr_arr ORDER BY id", SQL_NTS),
              SQL_SUCCESS);
    SQLINTEGER id = 0;
    double sf = 0;
    SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr);
    SQLBindCol(stmt_, 2, SQL_C_DOUBLE, &sf, 0, nullptr);
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      got += (got.empty() ? "" : ";") + std::to_string(id);
      // Each stored value equals the one sent. 1.5 and 2.5 are exact in a float.
      EXPECT_EQ(sf, vals[id - 1]);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    EXPECT_EQ(got, want);
    // Id 2 is never stored.
    EXPECT_EQ(got.find('2'), std::string::npos);
  }
  ASSERT_TRUE(Exec("DELETE FROM vr_arr"));
  // Data at execution: text in two pieces, and a double.
  for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_DOUBLE}) {
    SCOPED_TRACE(cType);
    // SQL_DATA_AT_EXEC defers the value. The data pointer (SQLPOINTER)1 is only the token
    // SQLParamData returns for this marker.
    SQLLEN ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, cType, SQL_REAL, 15, 0, (SQLPOINTER)1,
                               0, &ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"INSERT INTO vr_arr (id, sf) VALUES (9, ?)", SQL_NTS),
              SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    // The first SQLParamData names the marker needing data. The value is then sent with
    // SQLPutData.
    ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
    double big = -1e300;
    if (cType == SQL_C_CHAR) {
      // Text in two pieces, "-1e" and "300", which the driver joins into -1e300.
      ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER) "-1e", 3), SQL_SUCCESS);
      ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER) "300", 3), SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLPutData(stmt_, &big, sizeof big), SQL_SUCCESS);
    }
    // The last SQLParamData runs the statement and must fail with 22003.
    EXPECT_EQ(SQLParamData(stmt_, &token), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // Nothing was stored by either form.
    EXPECT_EQ(One("SELECT COUNT(*) FROM vr_arr"), "0");
  }
  // A block of three rows read into SQL_C_FLOAT: the middle one is beyond REAL's range.
  ASSERT_TRUE(Exec("INSERT INTO vr_arr (id, f) VALUES (1, 1.5)"));
  ASSERT_TRUE(Exec("INSERT INTO vr_arr (id, f) VALUES (2, 1e300)"));
  ASSERT_TRUE(Exec("INSERT INTO vr_arr (id, f) VALUES (3, 3.4028235e+38)"));
  for (const SQLULEN cursor : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
    SCOPED_TRACE(cursor);
    float fs[3] = {0, 0, 0};
    SQLLEN inds[3] = {0, 0, 0};
    // 9 marks row statuses the driver did not write.
    SQLUSMALLINT rows[3] = {9, 9, 9};
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, rows, 0);
    // Column-wise binding, so each row's float and indicator are consecutive array elements.
    SQLBindCol(stmt_, 1, SQL_C_FLOAT, fs, 0, inds);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT f FROM vr_arr ORDER BY id", SQL_NTS),
              SQL_SUCCESS);
    // The block as a whole succeeds with information. Only the middle row is marked as an error
    // with 22003.
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
    EXPECT_EQ(rows[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(rows[1], SQL_ROW_ERROR);
    EXPECT_EQ(rows[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(fs[0], 1.5f);
    EXPECT_EQ(fs[2], std::numeric_limits<float>::max());
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    // Restores single rows, no status array and a forward-only cursor for anything run after.
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0);
  }
}

// A SQL_C_NUMERIC parameter takes the scale set on its APD record, as ODBC reads no
// precision or scale of the struct on input; a record left at scale 0 keeps the struct's
// own. Bound directly and sent at execution alike.
TEST_P(ValueRoads, NumericParametersTakeTheScaleOfTheirRecord) {
  ASSERT_TRUE(Recreate("vr_num", "id INTEGER, d DECIMAL(12,4)"));
  SQLHDESC apd = nullptr;
  // The statement's implicit APD, whose record 1 is adjusted below after SQLBindParameter.
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
  struct Case {
    int structScale, recordScale;
    bool atExec;
    const char* due;
  } const cases[] = {{0, 2, false, "123.4500"}, {3, 0, false, "12.3450"}, {3, 2, false, "123.4500"},
                     {0, 2, true, "123.4500"},  {3, 0, true, "12.3450"}};
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "struct scale " << c.structScale << ", record scale " << c.recordScale
                                      << (c.atExec ? ", at execution" : ""));
    SQL_NUMERIC_STRUCT n{};
    n.precision = 10;
    n.scale = static_cast<SQLSCHAR>(c.structScale);
    n.sign = 1;
    // The struct holds the unscaled value little-endian: 12345 is 0x3039, so val[0] is 0x39 and
    // val[1] is 0x30.
    n.val[0] = 12345 & 0xFF;
    n.val[1] = 12345 >> 8;
    SQLLEN len = c.atExec ? SQL_DATA_AT_EXEC : 0;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 12, 4, &n, 0, &len),
              SQL_SUCCESS);
    // Setting any field other than the deferred pointers unbinds the record. SQL_DESC_DATA_PTR is
    // therefore set last, to bind &n again.
    if (c.recordScale != 0) {
      ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_PRECISION, (SQLPOINTER)10, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_SCALE, (SQLPOINTER)(SQLLEN)c.recordScale, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &n, 0), SQL_SUCCESS);
    }
    const std::string sql = "INSERT INTO vr_num VALUES (" + std::to_string(++id) + ", ?)";
    SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (c.atExec) {
      ASSERT_EQ(rc, SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, stmt_);
      SQLPOINTER token = nullptr;
      ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
      // The whole struct is sent in one piece. Its scale field is read under the same rule as when
      // bound directly.
      ASSERT_EQ(SQLPutData(stmt_, &n, sizeof n), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
      rc = SQLParamData(stmt_, &token);
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // One reads the stored DECIMAL(12,4) as text, such as "123.4500".
    EXPECT_EQ(One("SELECT d FROM vr_num WHERE id = " + std::to_string(id)), c.due);
  }
}

}  // namespace

KES_E2E_BUILDS(ValueRoads);
