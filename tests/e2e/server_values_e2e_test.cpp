// server_values_e2e_test.cpp -- what the server does with values at the edges of their
// types, as an application sees it through the Driver Manager on both builds: a float
// beyond its target's range is 22003, never 0, NULL or an infinity; a DECIMAL far from
// its point reads back by every road; text longer than its column is cut to it (22001 in a
// MODE ANSI database, by every route, with 8-bit and wide buffers alike).

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "e2e_db.h"
#include "platform/informix/ixr_api.h"

namespace {

constexpr const char* kServer = "kes_e2e_data";

class ServerValues : public DbTest {
 public:
  static void SetUpTestSuite() {
    DbTest::SetUpTestSuite();
    static bool made = false;
    if (made) return;
    made = true;
    ASSERT_EQ(ixr_connect((std::string("@") + kServer).c_str(), "sv_setup"), 0);
    ASSERT_EQ(ixr_execute_immediate("CREATE DATABASE sv_ansi WITH LOG MODE ANSI"), 0);
    ASSERT_EQ(ixr_disconnect("sv_setup"), 0);
  }

 protected:
  void TearDown() override {
    if (ansi_ != nullptr) {
      SQLDisconnect(ansi_);
      SQLFreeHandle(SQL_HANDLE_DBC, ansi_);
    }
    DbTest::TearDown();
  }

  // A statement on a connection to the MODE ANSI database (autocommit on).
  SQLHSTMT AnsiStmt() {
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &ansi_), SQL_SUCCESS);
    const std::string in = std::string("DSN=") + GetParam().dsn + ";DATABASE=sv_ansi@" + kServer;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(ansi_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, ansi_);
    SQLHSTMT st = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, ansi_, &st), SQL_SUCCESS);
    return st;
  }

  // Runs sql on st and fetches every row: "" when all succeeds, else the SQLSTATE of the
  // first failure (at execute or at a fetch).
  static std::string RunAll(SQLHSTMT st, const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    while (SQL_SUCCEEDED(rc)) {
      SQLSMALLINT cols = 0;
      SQLNumResultCols(st, &cols);
      if (cols == 0) break;
      rc = SQLFetch(st);
      if (rc == SQL_NO_DATA) break;
    }
    const std::string out = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? "" : State(SQL_HANDLE_STMT, st);
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    return out;
  }

  // Runs sql with one text parameter, in an 8-bit or a wide buffer.
  std::string RunWithText(SQLHSTMT st, const std::string& sql, const std::string& text,
                          bool wide) {
    std::u16string w;
    for (size_t k = 0; k < text.size();) {
      // UTF-8 to UTF-16, surrogate pairs included.
      const unsigned char c = static_cast<unsigned char>(text[k]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
      for (int j = 1; j < n; ++j) cp = cp << 6 | (static_cast<unsigned char>(text[k + j]) & 0x3F);
      if (cp >= 0x10000) {
        w.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        w.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        w.push_back(static_cast<char16_t>(cp));
      }
      k += static_cast<size_t>(n);
    }
    SQLLEN len = static_cast<SQLLEN>(wide ? 2 * w.size() : text.size());
    const SQLRETURN bound =
        wide ? SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0,
                                w.data(), len, &len)
             : SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0,
                                const_cast<char*>(text.data()), len, &len);
    EXPECT_EQ(bound, SQL_SUCCESS);
    return RunAll(st, sql);
  }

  // The first column of every row, as UTF-8 text.
  static std::vector<std::string> Column(SQLHSTMT st, const std::string& sql) {
    std::vector<std::string> out;
    EXPECT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    while (SQLFetch(st) == SQL_SUCCESS) {
      char buf[512] = {};
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
      out.push_back(ind == SQL_NULL_DATA ? "NULL" : buf);
    }
    SQLFreeStmt(st, SQL_CLOSE);
    return out;
  }

  SQLHDBC ansi_ = nullptr;
};

// A float beyond the range of what it is stored or converted into answers 22003 by every
// road, and nothing is stored.
TEST_P(ServerValues, FloatsBeyondTheirTargetsRangeAre22003) {
  ASSERT_TRUE(Recreate("sv_f", "id INTEGER, f FLOAT, sf SMALLFLOAT, d DECIMAL(10,2)"));
  ASSERT_TRUE(Exec("INSERT INTO sv_f (id, f) VALUES (1, 1e300)"));
  for (const char* sql : {"INSERT INTO sv_f (id, d) VALUES (2, 1e300)",
                          "INSERT INTO sv_f (id, sf) VALUES (2, 1e300)",
                          "UPDATE sv_f SET sf = f", "UPDATE sv_f SET d = f",
                          "UPDATE sv_f SET f = f * f",
                          "SELECT CAST(f AS DECIMAL(10,2)) FROM sv_f",
                          "SELECT CAST(f AS SMALLFLOAT) FROM sv_f",
                          "SELECT {fn CONVERT(f, SQL_REAL)} FROM sv_f",
                          "SELECT f * f FROM sv_f"}) {
    EXPECT_EQ(RunAll(stmt_, sql), "22003") << sql;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Param {
    const char* sql;
    double value;
    SQLSMALLINT type;
  } params[] = {{"INSERT INTO sv_f (id, sf) VALUES (3, ?)", 1e300, SQL_DOUBLE},
                {"INSERT INTO sv_f (id, sf) VALUES (3, ?)", -1e39, SQL_FLOAT},
                {"INSERT INTO sv_f (id, d) VALUES (3, ?)", 1e300, SQL_DOUBLE},
                {"INSERT INTO sv_f (id, f) VALUES (3, ?)", nan, SQL_DOUBLE}};
  for (const Param& p : params) {
    double v = p.value;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, p.type, 15, 0, &v, 0,
                               nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(RunAll(stmt_, p.sql), "22003") << p.sql << " " << p.value;
  }
  EXPECT_EQ(Column(stmt_, "SELECT COUNT(*) FROM sv_f"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Column(stmt_, "SELECT COUNT(*) FROM sv_f WHERE sf IS NULL AND d IS NULL"),
            (std::vector<std::string>{"1"}));
}

// A DECIMAL of 1e95 and more is fetched (nothing bound too), read as text within the
// described display size, as a double, and as SQL_C_NUMERIC with 22003 where it does not
// fit.
TEST_P(ServerValues, DecimalsFarFromTheirPointReadByEveryRoad) {
  ASSERT_TRUE(Recreate("sv_d", "id INTEGER, d DECIMAL(32)"));
  ASSERT_TRUE(Exec("INSERT INTO sv_d VALUES (1, 1e95)"));
  ASSERT_TRUE(Exec("INSERT INTO sv_d VALUES (2, '-1.2345678901234567890123456789012e120')"));
  ASSERT_TRUE(Exec("INSERT INTO sv_d VALUES (3, '1.5e-100')"));
  const double want[] = {1e95, -1.2345678901234567890123456789012e120, 1.5e-100};
  // Each road on a query of its own: a column is read once per row.
  for (SQLSMALLINT ctype : {SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_NUMERIC}) {
    SCOPED_TRACE(ctype);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT d FROM sv_d ORDER BY id", SQL_NTS),
              SQL_SUCCESS);
    SQLLEN display = 0;
    ASSERT_EQ(SQLColAttribute(stmt_, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display),
              SQL_SUCCESS);
    for (double w : want) {
      ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
      if (ctype == SQL_C_CHAR) {
        char text[128] = {};
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, stmt_);
        EXPECT_LE(ind, display) << text;
        EXPECT_DOUBLE_EQ(std::strtod(text, nullptr), w) << text;
      } else if (ctype == SQL_C_DOUBLE) {
        double d = 0;
        ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &d, 0, nullptr), SQL_SUCCESS);
        EXPECT_DOUBLE_EQ(d, w);
      } else {
        SQL_NUMERIC_STRUCT num{};
        const SQLRETURN rc = SQLGetData(stmt_, 1, SQL_C_NUMERIC, &num, sizeof num, nullptr);
        if (std::fabs(w) > 1e38) {
          EXPECT_EQ(rc, SQL_ERROR) << w;
          EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
        } else {
          EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, stmt_);
        }
      }
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  // Nothing bound, every row fetches.
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id, d FROM sv_d", SQL_NTS), SQL_SUCCESS);
  int rows = 0;
  for (SQLRETURN rc; (rc = SQLFetch(stmt_)) != SQL_NO_DATA; ++rows)
    ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(rows, 3);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(RunAll(stmt_, "INSERT INTO sv_d VALUES (4, '1e131')"), "22003");
}

// The most negative value of every numeric type, and of the date and time types at their
// limits, fits a buffer of the column's display size as SQL_C_CHAR: clients that bind so
// (PHP's odbc, DBD::ODBC, RODBC) read the whole value, never one cut with 01004. A scale
// of every digit writes a zero before the point ("-0.99999").
TEST_P(ServerValues, TheLeastValueOfEveryTypeFitsItsDisplaySize) {
  const struct {
    const char* type;
    const char* literal;
    const char* text;
  } cases[] = {
      {"DECIMAL(5,5)", "-0.99999", "-0.99999"},
      {"DECIMAL(32,32)", "-0.99999999999999999999999999999999", "-0.99999999999999999999999999999999"},
      {"DECIMAL(1,1)", "-0.9", "-0.9"},
      {"MONEY(4,4)", "-0.9999", "-0.9999"},
      {"DECIMAL(32,0)", "-99999999999999999999999999999999", "-99999999999999999999999999999999"},
      {"MONEY(32,2)", "-999999999999999999999999999999.99", "-999999999999999999999999999999.99"},
      {"DECIMAL(1,0)", "-9", "-9"},
      {"SMALLINT", "-32767", "-32767"},
      {"INTEGER", "-2147483647", "-2147483647"},
      {"FLOAT", "-2.2250738585072014e-308", "-2.2250738585072014e-308"},
      {"SMALLFLOAT", "-1.17549435e-38", "-1.1754944e-38"},
      {"INTERVAL DAY(9) TO FRACTION(5)", "'-999999999 23:59:59.99999'", "-999999999 23:59:59.99999"},
      {"INTERVAL YEAR(9) TO MONTH", "'-999999999-11'", "-999999999-11"},
      {"DATETIME YEAR TO FRACTION(5)", "'9999-12-31 23:59:59.99999'", "9999-12-31 23:59:59.99999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(Recreate("sv_least", std::string("v ") + c.type));
    ASSERT_TRUE(Exec(std::string("INSERT INTO sv_least VALUES (") + c.literal + ")"));
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT v FROM sv_least", SQL_NTS), SQL_SUCCESS);
    SQLLEN display = 0;
    ASSERT_EQ(SQLColAttribute(stmt_, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display),
              SQL_SUCCESS);
    std::vector<char> buf(static_cast<size_t>(display) + 1);
    SQLLEN len = 0;
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, buf.data(), display + 1, &len), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    EXPECT_STREQ(buf.data(), c.text);
    EXPECT_LE(len, display);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
  }
}

// Every character type takes no more than its length by every route: a logged database
// cuts at a whole character, a MODE ANSI one answers 22001 and keeps the row as it was.
TEST_P(ServerValues, LongerTextIsCutOrRefusedByTheDatabasesMode) {
  SQLHSTMT ansi = AnsiStmt();
  const char* cols = "id INTEGER, c CHAR(3), v VARCHAR(3), lv LVARCHAR(3), src VARCHAR(20)";
  ASSERT_TRUE(Recreate("sv_s", cols));
  SQLExecDirect(ansi, (SQLCHAR*)"DROP TABLE sv_s", SQL_NTS);
  SQLFreeStmt(ansi, SQL_CLOSE);
  ASSERT_EQ(RunAll(ansi, std::string("CREATE TABLE sv_s (") + cols + ")"), "");
  for (SQLHSTMT st : {stmt_, ansi}) {
    const bool strict = st == ansi;
    SCOPED_TRACE(strict ? "MODE ANSI" : "logged");
    ASSERT_EQ(RunAll(st, "INSERT INTO sv_s (id, src) VALUES (1, 'ab\xF0\x9F\x98\x80')"), "");
    const std::string cut = strict ? "22001" : "";
    for (const char* col : {"c", "v", "lv"}) {
      SCOPED_TRACE(col);
      const std::string c(col);
      EXPECT_EQ(RunAll(st, "UPDATE sv_s SET " + c + " = 'abcdef' WHERE id = 1"), cut);
      EXPECT_EQ(RunAll(st, "UPDATE sv_s SET " + c + " = src WHERE id = 1"), cut);
      EXPECT_EQ(RunAll(st, "UPDATE sv_s SET " + c + " = 'a' || src WHERE id = 1"), cut);
      EXPECT_EQ(RunAll(st, "INSERT INTO sv_s (id, " + c + ") SELECT 2, src FROM sv_s WHERE id = 1"),
                cut);
      for (bool wide : {false, true})
        EXPECT_EQ(RunWithText(st, "UPDATE sv_s SET " + c + " = ? WHERE id = 1", "a\xF0\x9F\x98\x80",
                              wide),
                  cut);
      // What fits, and text whose excess is only blanks, is taken either way.
      EXPECT_EQ(RunAll(st, "UPDATE sv_s SET " + c + " = 'xy ' WHERE id = 1"), "");
      EXPECT_EQ(RunAll(st, "UPDATE sv_s SET " + c + " = 'xyz   ' WHERE id = 1"), "");
      EXPECT_EQ(Column(st, "SELECT " + c + " FROM sv_s WHERE id = 1"),
                (std::vector<std::string>{"xyz"}));
      EXPECT_EQ(RunAll(st, "DELETE FROM sv_s WHERE id = 2"), "");
    }
    if (!strict) {
      // Cut at the last whole character: the 4-byte one does not fit after "ab".
      ASSERT_EQ(RunAll(st, "UPDATE sv_s SET v = src, lv = src || 'XYZ' WHERE id = 1"), "");
      EXPECT_EQ(Column(st, "SELECT v || '|' || lv FROM sv_s WHERE id = 1"),
                (std::vector<std::string>{"ab|ab"}));
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, ansi);
}

// CAST of a long TEXT to LVARCHAR(n) is cut to n; to the longest LVARCHAR, which would
// have to cut it, it is refused; to TEXT it reads back whole.
TEST_P(ServerValues, CastOfLongTextToLvarcharIsCutToItsLength) {
  ASSERT_TRUE(Recreate("sv_t", "id INTEGER, t TEXT"));
  std::string big(40000, 'q');
  SQLLEN len = static_cast<SQLLEN>(big.size());
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, big.size(), 0,
                             big.data(), len, &len),
            SQL_SUCCESS);
  ASSERT_EQ(RunAll(stmt_, "INSERT INTO sv_t VALUES (1, ?)"), "");
  ASSERT_EQ(SQLExecDirect(stmt_,
                          (SQLCHAR*)"SELECT CAST(t AS LVARCHAR(100)), LENGTH(CAST(t AS LVARCHAR(100))) "
                                    "FROM sv_t",
                          SQL_NTS),
            SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  std::vector<char> buf(50000);
  SQLLEN ind = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &ind),
            SQL_SUCCESS);
  EXPECT_EQ(ind, 100);
  SQLINTEGER n = 0;
  ASSERT_EQ(SQLGetData(stmt_, 2, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(n, 100);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // The longest LVARCHAR cannot hold it: refused, not cut to look whole. TEXT keeps it.
  EXPECT_EQ(RunAll(stmt_, "SELECT CAST(t AS LVARCHAR(32739)) FROM sv_t"), "22001");
  EXPECT_EQ(RunAll(stmt_, "SELECT CAST(t AS LVARCHAR) FROM sv_t"), "");
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT CAST(t AS TEXT) FROM sv_t", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, buf.data(), static_cast<SQLLEN>(buf.size()), &ind),
            SQL_SUCCESS);
  EXPECT_EQ(std::string(buf.data()), big);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

KES_E2E_BUILDS(ServerValues);

}  // namespace
