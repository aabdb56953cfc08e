// e2e_values_test.cpp -- parameter values that must reach the server exactly as the
// application gave them: every digit of a fraction of a second the column keeps, each
// text of a parameter array at its own length, text declared as a number arriving as
// that number, and values no column can hold (a NUL inside text, an infinity) refused
// rather than cut or changed; both builds.

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "e2e_db.h"

namespace {

class Values : public DbTest {
 protected:
  // Binds text (UTF-16 when wide) as parameter 1 with the given SQL type and runs sql;
  // answers the first column of its first row, "" for a statement without rows, or
  // "ERR " and the SQLSTATE of a refusal.
  std::string RunWithText(const std::string& sql, const std::string& text, SQLSMALLINT sqlType,
                          bool wide) {
    std::u16string w(text.begin(), text.end());
    SQLLEN len = static_cast<SQLLEN>(wide ? 2 * w.size() : text.size());
    const SQLRETURN bound =
        wide ? SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, 40, 0, w.data(),
                                len, &len)
             : SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 40, 0,
                                const_cast<char*>(text.data()), len, &len);
    EXPECT_EQ(bound, SQL_SUCCESS);
    std::string out;
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
      out = "ERR " + State(SQL_HANDLE_STMT, stmt_);
    } else if (SQLFetch(stmt_) == SQL_SUCCESS) {
      char buf[64] = {};
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
      out = ind == SQL_NULL_DATA ? "NULL" : buf;
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return out;
  }
  // The first column of every row of a query, as text.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      char buf[128] = {};
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
      out.push_back(ind == SQL_NULL_DATA ? "NULL" : buf);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }
};

// The SQL type an application declares decides what its value is: text declared as a
// number compares as that number (where the server would have compared it as text),
// and text that is no number, or a number the type cannot hold, is refused.
TEST_P(Values, TextDeclaredAsANumberIsThatNumber) {
  ASSERT_TRUE(Recreate("vone", "k INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO vone VALUES (1)"));
  const std::string gt = "SELECT COUNT(*) FROM vone WHERE '555' > ?";
  const struct {
    const char* text;
    SQLSMALLINT sqlType;
    const char* want;
  } cases[] = {
      {"6", SQL_INTEGER, "1"},
      {"6", SQL_SMALLINT, "1"},
      {"6", SQL_TINYINT, "1"},
      {"6", SQL_BIGINT, "1"},
      {"6", SQL_DECIMAL, "1"},
      {"6", SQL_NUMERIC, "1"},
      {"6", SQL_DOUBLE, "1"},
      {"6", SQL_FLOAT, "1"},
      {"6", SQL_REAL, "1"},
      {" +6.000 ", SQL_INTEGER, "1"},
      {"6e0", SQL_INTEGER, "1"},
      {"6.5", SQL_INTEGER, "1"},
      {"6.5", SQL_DECIMAL, "1"},
      {"600.5", SQL_DECIMAL, "0"},
      {"1099511627776", SQL_BIGINT, "0"},
      {"-1e3", SQL_DOUBLE, "1"},
      // Declared as text, it is text: '555' sorts before '6'.
      {"6", SQL_VARCHAR, "0"},
      {"abc", SQL_INTEGER, "ERR 22018"},
      {"6 6", SQL_DECIMAL, "ERR 22018"},
      {"inf", SQL_DOUBLE, "ERR 22018"},
      {"99999999999999999999999", SQL_INTEGER, "ERR 22003"},
      {"2147483648", SQL_INTEGER, "ERR 22003"},
      {"40000", SQL_SMALLINT, "ERR 22003"},
      {"1e400", SQL_DOUBLE, "ERR 22003"},
      {"1e39", SQL_REAL, "ERR 22003"},
      {"2", SQL_BIT, "ERR 22003"},
      {"-0.5", SQL_BIT, "ERR 22003"},
  };
  for (bool wide : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.sqlType) +
                   (wide ? " (wide)" : ""));
      EXPECT_EQ(RunWithText(gt, c.text, c.sqlType, wide), c.want) << Diags(SQL_HANDLE_STMT, stmt_);
    }
  }
}

// A number declared as text is that text: it compares as text does, and a column
// stores the number's shortest text, which reads back as the same number.
TEST_P(Values, NumberDeclaredAsTextIsThatText) {
  ASSERT_TRUE(Recreate("vtxt", "k INTEGER, vc VARCHAR(40), f FLOAT"));
  ASSERT_TRUE(Exec("INSERT INTO vtxt (k) VALUES (1)"));
  SQLINTEGER i = 6;
  SQLSMALLINT sh = 6;
  SQLBIGINT big = 6;
  SQLDOUBLE d = 6;
  SQLREAL r = 6;
  unsigned char bit = 1;
  const struct {
    SQLSMALLINT cType;
    void* value;
    const char* sql;
  } values[] = {
      {SQL_C_SLONG, &i, "'555' > ?"},     {SQL_C_SSHORT, &sh, "'555' > ?"},
      {SQL_C_SBIGINT, &big, "'555' > ?"}, {SQL_C_DOUBLE, &d, "'555' > ?"},
      {SQL_C_FLOAT, &r, "'555' > ?"},     {SQL_C_BIT, &bit, "'05' > ?"},
  };
  for (const auto& v : values) {
    for (SQLSMALLINT sqlType : {SQL_VARCHAR, SQL_CHAR, SQL_WVARCHAR, SQL_INTEGER}) {
      SCOPED_TRACE(std::to_string(v.cType) + " as " + std::to_string(sqlType));
      ASSERT_EQ(
          SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, v.cType, sqlType, 20, 0, v.value, 0, nullptr),
          SQL_SUCCESS);
      EXPECT_EQ(Column(std::string("SELECT COUNT(*) FROM vtxt WHERE ") + v.sql),
                std::vector<std::string>{sqlType == SQL_INTEGER ? "1" : "0"});
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    }
  }
  for (double x : {0.1, -2.5e-7, 1e20, 123456789.125}) {
    SCOPED_TRACE(x);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_VARCHAR, 30, 0, &x, 0,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_VARCHAR, 30, 0, &x, 0,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"UPDATE vtxt SET vc = ?, f = ?", SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT vc, f FROM vtxt", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    char text[64] = {};
    double back = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_DOUBLE, &back, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(std::strtod(text, nullptr), x) << text;
    EXPECT_EQ(back, x);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// Random numbers written every way text writes them (signs, blanks, leading zeros,
// fractions, exponents), declared as each numeric type, compared with an integer the
// server reads from text: each answer is checked against the comparison computed
// exactly here. KES_SEED picks another reproducible run.
TEST_P(Values, TextDeclaredAsANumberAgreesWithExactComparison) {
  ASSERT_TRUE(Recreate("vcmp", "k INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO vcmp VALUES (1)"));
  const char* seedText = std::getenv("KES_SEED");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::atoi(seedText)) : 35u;
  std::mt19937 rng(seed);
  const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const SQLSMALLINT types[] = {SQL_INTEGER, SQL_BIGINT, SQL_DECIMAL, SQL_NUMERIC, SQL_DOUBLE};
  for (int step = 0; step < 300; ++step) {
    const SQLSMALLINT type = types[pick(0, 4)];
    const bool integer = type == SQL_INTEGER || type == SQL_BIGINT;
    // The value: m x 10^-f, m of up to 9 whole digits (a double holds every such value
    // closer to its neighbours than the fraction digits are apart).
    const int whole = pick(1, type == SQL_INTEGER ? 11 : 9);
    const int frac = pick(0, 4);
    std::string digits;
    for (int k = 0; k < whole + frac; ++k) digits += static_cast<char>('0' + pick(0, 9));
    const bool neg = pick(0, 1) == 1;
    __int128 m = 0;
    for (char c : digits) m = m * 10 + (c - '0');
    if (neg) m = -m;
    std::string text;
    if (pick(0, 3) == 0) {
      text = std::string(neg ? "-" : "") + digits + "e-" + std::to_string(frac);
    } else {
      text = std::string(neg ? "-" : pick(0, 1) ? "+" : "") + std::string(pick(0, 2), '0') +
             digits.substr(0, whole) + (frac > 0 ? "." + digits.substr(whole) : "");
    }
    text = std::string(pick(0, 2), ' ') + text + std::string(pick(0, 2), ' ');
    // A number compared with an INTEGER converts to one: the server refuses text beyond it.
    const long long y = static_cast<long long>(pick(-999999999, 999999999)) *
                        (type == SQL_INTEGER ? 1 : pick(1, 3));
    __int128 scale = 1;
    for (int k = 0; k < frac; ++k) scale *= 10;
    __int128 wholePart = m / scale;  // toward zero, as the range of a type is judged
    std::string want = static_cast<__int128>(y) * scale > m ? "1" : "0";
    if (integer && type == SQL_INTEGER && (wholePart > INT32_MAX || wholePart < INT32_MIN))
      want = "ERR 22003";
    const bool wide = pick(0, 1) == 1;
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + ": '" +
                 std::to_string(y) + "' > [" + text + "] as " + std::to_string(type) +
                 (wide ? " (wide)" : ""));
    ASSERT_EQ(RunWithText("SELECT COUNT(*) FROM vcmp WHERE '" + std::to_string(y) + "' > ?", text,
                          type, wide),
              want)
        << Diags(SQL_HANDLE_STMT, stmt_);
  }
}

// Each set of an array, and a value sent at execution, is converted the same way.
TEST_P(Values, TextDeclaredAsANumberInArraysAndAtExecution) {
  ASSERT_TRUE(Recreate("vnum", "k INTEGER, d DECIMAL(10,3)"));
  char texts[3][8] = {"7", " 8 ", "9e0"};
  char decimals[3][8] = {"1.25", "-0.5", "3"};
  SQLLEN lens[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0, texts, 8,
                             lens),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 3, decimals,
                             8, lens),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("INSERT INTO vnum VALUES (?, ?)"));
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
  EXPECT_EQ(Column("SELECT k || ' ' || d FROM vnum ORDER BY k"),
            (std::vector<std::string>{"7 1.250", "8 -0.500", "9 3.000"}));

  SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0,
                             (SQLPOINTER)1, 0, &atExec),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT COUNT(*) FROM vnum WHERE '75' > ?", SQL_NTS),
            SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(stmt_, (SQLPOINTER) "8", 1), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  SQLINTEGER count = -1;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 3);  // 75 > 8, where '75' > '8' is false
}

// Informix text cannot hold a NUL: a NUL inside a value is refused, naming the
// parameter, and nothing is stored, where the value used to be cut there without a
// word; NULs that only pad a value to its length end it, and BYTE keeps every byte.
TEST_P(Values, NulInsideTextIsRefused) {
  ASSERT_TRUE(Recreate("vnul", "id INTEGER, v VARCHAR(10), t TEXT, b BYTE"));
  const char inner[] = {'a', '\0', 'b'};
  const SQLWCHAR innerW[] = {u'a', 0, u'b'};
  struct Case {
    const char* column;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
  };
  for (const Case& c : {Case{"v", SQL_C_CHAR, SQL_VARCHAR}, Case{"v", SQL_C_WCHAR, SQL_WVARCHAR},
                        Case{"t", SQL_C_CHAR, SQL_LONGVARCHAR}, Case{"t", SQL_C_WCHAR, SQL_WLONGVARCHAR}}) {
    SCOPED_TRACE(std::string(c.column) + " " + std::to_string(c.cType));
    const bool wide = c.cType == SQL_C_WCHAR;
    SQLLEN len = wide ? sizeof innerW : sizeof inner;
    SQLINTEGER id = 1;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &id, 0,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, 0,
                               wide ? (SQLPOINTER)innerW : (SQLPOINTER)inner, len, &len),
              SQL_SUCCESS);
    const std::string insert = std::string("INSERT INTO vnul (id, ") + c.column + ") VALUES (?, ?)";
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)insert.c_str(), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22018");
    EXPECT_NE(Message(SQL_HANDLE_STMT, stmt_).find("Parameter 2"), std::string::npos)
        << Message(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // Sent at execution, the same value meets the same refusal.
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, 0, (SQLPOINTER)2,
                               0, &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)insert.c_str(), SQL_NTS), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(stmt_, wide ? (SQLPOINTER)innerW : (SQLPOINTER)inner,
                         wide ? sizeof innerW : sizeof inner),
              SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(stmt_, &token), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22018");
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  }
  EXPECT_EQ(Column("SELECT COUNT(*) FROM vnul"), (std::vector<std::string>{"0"}));

  // Padding NULs end the value; BYTE keeps the NUL among its bytes.
  const char padded[] = {'a', 'b', '\0', '\0'};
  SQLLEN padLen = sizeof padded;
  SQLLEN byteLen = sizeof inner;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                             (SQLPOINTER)padded, padLen, &padLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 10, 0,
                             (SQLPOINTER)inner, byteLen, &byteLen),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("INSERT INTO vnul (id, v, b) VALUES (2, ?, ?)"));
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_EQ(Column("SELECT v || '|' || LENGTH(v) FROM vnul"), (std::vector<std::string>{"ab|2"}));
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT b FROM vnul", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char bytes[8] = {};
  SQLLEN got = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_BINARY, bytes, sizeof bytes, &got), SQL_SUCCESS);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(std::string(bytes, 3), std::string(inner, 3));
}

// An infinity is no value of any SQL type: refused as NaN is, on every road (a single
// value, an array, a value sent at execution), and nothing is stored.
TEST_P(Values, InfinitiesAreRefused) {
  ASSERT_TRUE(Recreate("vinf", "f FLOAT, sf SMALLFLOAT"));
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {inf, -inf}) {
    SCOPED_TRACE(v);
    double in = v;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &in, 0,
                               nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"INSERT INTO vinf (f) VALUES (?)", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  }
  float f[2] = {1.5f, std::numeric_limits<float>::infinity()};
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 7, 0, f, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"INSERT INTO vinf (sf) VALUES (?)", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);

  SQLLEN atExec = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                             (SQLPOINTER)1, 0, &atExec),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"INSERT INTO vinf (f) VALUES (?)", SQL_NTS),
            SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  double in = -inf;
  ASSERT_EQ(SQLPutData(stmt_, &in, sizeof in), SQL_SUCCESS);
  EXPECT_EQ(SQLParamData(stmt_, &token), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  // The text "inf" is no number for a floating column either.
  EXPECT_EQ(RunWithText("INSERT INTO vinf (f) VALUES (?)", "inf", SQL_VARCHAR, false), "ERR 22018");
  EXPECT_EQ(Column("SELECT COUNT(*) FROM vinf"), (std::vector<std::string>{"0"}));
}

// A time sent for a timestamp is on the current date, as ODBC converts it; a date for a
// time, a time for a date, or a timestamp that would lose its time of day, is refused
// rather than stored as a midnight or a day 0.
TEST_P(Values, TimeEscapeForATimestampTakesTodaysDate) {
  ASSERT_TRUE(Recreate("vtime", "ts DATETIME YEAR TO SECOND, d DATE, t DATETIME HOUR TO SECOND"));
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(RunWithText("INSERT INTO vtime (ts) VALUES (?)", "{t '10:11:12'}", SQL_TYPE_TIMESTAMP,
                        false),
            "");
  EXPECT_EQ(RunWithText("INSERT INTO vtime (ts) VALUES (?)", "{t '13:14:15'}", SQL_TYPE_TIMESTAMP,
                        true),
            "");
  const std::time_t after = std::time(nullptr);
  std::vector<std::string> want;
  for (const char* clock : {"10:11:12", "13:14:15"}) {
    std::tm day{};
    ASSERT_NE(localtime_r(&before, &day), nullptr);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %s", day.tm_year + 1900, day.tm_mon + 1,
                  day.tm_mday, clock);
    want.push_back(text);
  }
  const std::vector<std::string> got = Column("SELECT CAST(ts AS VARCHAR(40)) FROM vtime ORDER BY ts");
  if (before / 86400 == after / 86400) {
    EXPECT_EQ(got, want);
  }
  for (const auto& c : {std::pair<const char*, const char*>{"d", "{t '10:11:12'}"},
                        {"t", "{d '2001-02-03'}"},
                        {"d", "{ts '2001-02-03 10:11:12'}"}}) {
    SCOPED_TRACE(c.second);
    const SQLSMALLINT type = c.first[0] == 'd' ? SQL_TYPE_DATE : SQL_TYPE_TIME;
    EXPECT_EQ(RunWithText(std::string("INSERT INTO vtime (") + c.first + ") VALUES (?)", c.second,
                          type, false)
                  .rfind("ERR 22", 0),
              0u);
  }
  EXPECT_EQ(Column("SELECT COUNT(*) FROM vtime"), (std::vector<std::string>{"2"}));
}

TEST_P(Values, TimestampKeepsTheFractionDigitsOfItsColumn) {
  ASSERT_TRUE(Recreate("vts", "ts DATETIME YEAR TO FRACTION(5)"));
  SQL_TIMESTAMP_STRUCT in = {2024, 2, 29, 23, 59, 58, 123450000};
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                             25, 5, &in, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("INSERT INTO vts VALUES (?)"));
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT ts FROM vts", SQL_NTS), SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  SQL_TIMESTAMP_STRUCT out = {};
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_TYPE_TIMESTAMP, &out, sizeof out, &ind), SQL_SUCCESS);
  EXPECT_EQ(out.second, 58);
  EXPECT_EQ(out.fraction, 123450000u);
}

// A timestamp whose fields are out of range is refused, whichever field it is; a
// fraction of a billion nanoseconds or more used to be stored as its first digits
// (1,000,000,000 as a tenth of a second).
TEST_P(Values, TimestampFieldsOutOfRangeAreRefused) {
  ASSERT_TRUE(Recreate("vbad", "ts DATETIME YEAR TO FRACTION(5)"));
  const SQL_TIMESTAMP_STRUCT cases[] = {{2023, 1, 1, 0, 0, 0, 1000000000},
                                        {2023, 1, 1, 0, 0, 0, 1500000000},
                                        {2023, 2, 29, 0, 0, 0, 0},
                                        {2023, 1, 1, 24, 0, 0, 0}};
  for (const SQL_TIMESTAMP_STRUCT& c : cases) {
    SCOPED_TRACE(testing::Message() << c.month << "-" << c.day << " " << c.hour << " " << c.fraction);
    SQL_TIMESTAMP_STRUCT in = c;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                               29, 9, &in, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"INSERT INTO vbad VALUES (?)", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22007") << Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  }
  SQL_TIMESTAMP_STRUCT last = {2023, 12, 31, 23, 59, 59, 999999999};
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                             29, 9, &last, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("INSERT INTO vbad VALUES (?)"));
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT ts FROM vbad", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  char text[32] = {};
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
  EXPECT_STREQ(text, "2023-12-31 23:59:59.99999");
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

// Texts of different lengths in one array: none takes the length of the longest.
TEST_P(Values, TextOfAnArrayKeepsItsOwnLength) {
  ASSERT_TRUE(Recreate("vtx", "id INTEGER, tx TEXT"));
  const std::string texts[3] = {"a", "ten chars.", std::string(100, 'x')};
  char buf[3][128] = {};
  SQLLEN len[3];
  SQLINTEGER ids[3] = {1, 2, 3};
  for (int k = 0; k < 3; ++k) {
    texts[k].copy(buf[k], texts[k].size());
    len[k] = static_cast<SQLLEN>(texts[k].size());
  }
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
  ASSERT_EQ(
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, ids, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 1000, 0, buf,
                             128, len),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("INSERT INTO vtx VALUES (?, ?)"));
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT tx FROM vtx ORDER BY id", SQL_NTS), SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  for (const std::string& want : texts) {
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    char got[256] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, got, sizeof got, &ind), SQL_SUCCESS);
    EXPECT_EQ(ind, static_cast<SQLLEN>(want.size()));
    EXPECT_EQ(std::string(got), want);
  }
}

// Text the server's functions make of multibyte text holds whole characters, read as 8-bit
// or wide text and stored by INSERT ... SELECT and UPDATE, where RPAD cut 'café' inside
// its é (invalid UTF-8 on one build, 22001 on the other); '' adds nothing.
TEST_P(Values, FunctionResultsKeepWholeCharacters) {
  ASSERT_TRUE(Recreate("vpad", "k INTEGER, v VARCHAR(20)"));
  // The text goes as a parameter: the SQL text of an 8-bit call is the process locale's.
  const std::string text = "café日本";
  const std::u16string textW = u"café日本";
  SQLLEN len = Wide() ? SQL_NTS : static_cast<SQLLEN>(text.size());
  ASSERT_EQ(Wide() ? SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0,
                                      const_cast<char16_t*>(textW.c_str()), 0, &len)
                   : SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                      const_cast<char*>(text.data()), len, &len),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("INSERT INTO vpad VALUES (1, ?)"));
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_TRUE(Exec("INSERT INTO vpad SELECT 2, RPAD(v, 4, '*') FROM vpad WHERE k = 1"));
  ASSERT_TRUE(Exec("UPDATE vpad SET v = LPAD(v || '', 7, '-') WHERE k = 1"));
  EXPECT_EQ(Column("SELECT v || '|' || LENGTH(v) FROM vpad ORDER BY k"),
            (std::vector<std::string>{"-café日本|12", "café|5"}));
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT v FROM vpad ORDER BY k", SQL_NTS), SQL_SUCCESS);
  for (const std::u16string want : {u"-café日本", u"café"}) {
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    SQLWCHAR buf[16] = {};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_WCHAR, buf, sizeof buf, &ind), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), want);
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

KES_E2E_BUILDS(Values);

}  // namespace
