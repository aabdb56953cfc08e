// comments_e2e_test.cpp -- a '?' or a quote inside a comment ("--" to the end of the
// line, "/* */", "{ }"), a string literal or a quoted name is text on every road that
// counts or places markers: the number of parameters, their descriptions, the
// statement the server runs and the cursor layer's analysis of it, for each cursor
// type; both builds.

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "e2e_db.h"

namespace {

class Comments : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_TRUE(Recreate("cm", "k INTEGER PRIMARY KEY, name VARCHAR(20), note TEXT"));
    for (int k = 1; k <= 3; ++k)
      ASSERT_TRUE(Exec("INSERT INTO cm VALUES (" + std::to_string(k) + ", 'n" + std::to_string(k) +
                       "', 'note')"));
  }
};

// Each statement has one marker of its own, bound to 2; the rest is text.
TEST_P(Comments, MarkersInCommentsAndLiteralsAreText) {
  struct Case {
    const char* sql;
    SQLLEN rows;  // rows a SELECT returns, or rows an UPDATE or INSERT changes
  };
  const Case cases[] = {
      {"SELECT k FROM cm WHERE k = ? -- which one?", 1},
      {"SELECT k FROM cm /* a ? here, and it's */ WHERE k = ?", 1},
      {"SELECT k FROM cm { a ? here, and it's } WHERE k = ?", 1},
      {"SELECT k FROM cm WHERE k = ? -- it's ?\n AND k > 0", 1},
      {"SELECT k FROM cm WHERE name <> 'n?' AND '?' = '?' AND k = ?", 1},
      {"SELECT k FROM cm WHERE \"?\" <> 'x' AND k = ?", 1},
      {"SELECT k FROM cm WHERE k = {fn abs(?)} /* ? */ ORDER BY k", 1},
      {"SELECT k, name FROM cm --+ a ? to the end\nWHERE k >= ? ORDER BY k", 2},
      {"-- it's ?\n/* ? */ SELECT k FROM cm WHERE k = ?", 1},
      {"UPDATE cm SET name = 'n?' /* ? */ WHERE k = ?", 1},
      // The TEXT literal travels as a hidden parameter of its own, placed among the
      // statement's own markers only.
      {"UPDATE cm SET note = 'long ? text' /* it's ? */ WHERE k = ? -- ?", 1},
      {"INSERT INTO cm VALUES (? + 8, /* ? */ 'x?', 'text ?') -- ?", 1},
  };
  const SQLULEN cursors[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC,
                             SQL_CURSOR_KEYSET_DRIVEN};
  for (const Case& c : cases) {
    for (SQLULEN cursor : cursors) {
      const bool select = std::string(c.sql).find("SELECT") != std::string::npos;
      if (!select && cursor != SQL_CURSOR_FORWARD_ONLY) continue;
      SCOPED_TRACE(std::string(c.sql) + " cursor " + std::to_string(cursor));
      SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS)
          << Diags(SQL_HANDLE_STMT, stmt_);
      SQLSMALLINT n = -1;
      ASSERT_EQ(SQLNumParams(stmt_, &n), SQL_SUCCESS);
      EXPECT_EQ(n, 1);
      SQLSMALLINT type = 0;
      SQLULEN size = 0;
      SQLSMALLINT digits = 0, nullable = 0;
      EXPECT_EQ(SQLDescribeParam(stmt_, 1, &type, &size, &digits, &nullable), SQL_SUCCESS)
          << Diags(SQL_HANDLE_STMT, stmt_);
      if (select) {
        EXPECT_EQ(type, SQL_INTEGER);
      }
      SQLINTEGER k = 2;
      ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &k, 0,
                                 nullptr),
                SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << Diags(SQL_HANDLE_STMT, stmt_);
      SQLINTEGER function = 0;
      ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE,
                                &function, 0, nullptr),
                SQL_SUCCESS);
      EXPECT_EQ(function, select ? SQL_DIAG_SELECT_CURSOR : 0);
      SQLLEN rows = 0;
      if (select) {
        while (SQL_SUCCEEDED(SQLFetch(stmt_))) ++rows;
      } else {
        ASSERT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
      }
      EXPECT_EQ(rows, c.rows);
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  // What the literals held arrived as written.
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT name, note FROM cm WHERE k IN (2, 10) ORDER BY k",
                          SQL_NTS),
            SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  const char* want[2][2] = {{"n?", "long ? text"}, {"x?", "text ?"}};
  for (const auto& row : want) {
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    for (SQLUSMALLINT col = 1; col <= 2; ++col) {
      char buf[32] = {};
      SQLLEN len = 0;
      ASSERT_EQ(SQLGetData(stmt_, col, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
      EXPECT_STREQ(buf, row[col - 1]);
    }
  }
}

// Comments reach the server as written (an optimizer directive among them), and a
// comment left open is refused rather than taking the rest of the statement.
TEST_P(Comments, NativeSqlKeepsCommentsAndRefusesOneLeftOpen) {
  const std::string sql = "SELECT k FROM cm {+ a ? } WHERE k = {fn abs(?)} /* it's */";
  SQLCHAR out[256] = {};
  SQLINTEGER len = 0;
  ASSERT_EQ(SQLNativeSql(dbc_, (SQLCHAR*)sql.c_str(), SQL_NTS, out, sizeof out, &len), SQL_SUCCESS)
      << Diags(SQL_HANDLE_DBC, dbc_);
  EXPECT_STREQ(reinterpret_cast<char*>(out),
               "SELECT k FROM cm {+ a ? } WHERE k =  abs(?) /* it's */");
  for (const char* open : {"SELECT k FROM cm /* it's ?", "SELECT k FROM cm { it's ? WHERE k = 1"}) {
    SCOPED_TRACE(open);
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)open, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "42000");
  }
}

KES_E2E_BUILDS(Comments);

}  // namespace
