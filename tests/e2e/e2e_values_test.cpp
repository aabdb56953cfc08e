// e2e_values_test.cpp -- parameter values that must reach the server exactly as the
// application gave them: every digit of a fraction of a second the column keeps, and
// each text of a parameter array at its own length; both builds.

#include <string>

#include "e2e_db.h"

namespace {

class Values : public DbTest {};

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

KES_E2E_BUILDS(Values);

}  // namespace
