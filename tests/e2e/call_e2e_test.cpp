// call_e2e_test.cpp -- "{? = call f(...)}" through the Driver Manager on each driver
// library: the function's value reaches the buffer bound for the leading marker, with
// its length or SQL_NULL_DATA, and the rows it returned stay the statement's result;
// for one call, a parameter array and arguments sent at execution.

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "e2e_db.h"

namespace {

class Call : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    for (const char* drop : {"DROP FUNCTION dbl", "DROP FUNCTION upto", "DROP FUNCTION nada",
                             "DROP FUNCTION seven"}) {
      SQLExecDirect(stmt_, (SQLCHAR*)drop, SQL_NTS);
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    ASSERT_TRUE(
        Exec("CREATE FUNCTION dbl(x INTEGER) RETURNING INTEGER; RETURN x * 2; END FUNCTION"));
    ASSERT_TRUE(Exec("CREATE FUNCTION upto(n INTEGER) RETURNING INTEGER; DEFINE i INTEGER; "
                     "FOR i = 1 TO n RETURN i * 10 WITH RESUME; END FOR; END FUNCTION"));
    ASSERT_TRUE(
        Exec("CREATE FUNCTION nada(x INTEGER) RETURNING INTEGER; RETURN NULL; END FUNCTION"));
    ASSERT_TRUE(Exec("CREATE FUNCTION seven() RETURNING INTEGER; RETURN 7; END FUNCTION"));
  }
  // Binds the function's value to out and its argument to arg (or its length).
  ::testing::AssertionResult BindCall(SQLINTEGER* out, SQLLEN* outInd, SQLPOINTER arg,
                                      SQLLEN* argLen = nullptr) {
    if (SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, out, 0,
                         outInd) != SQL_SUCCESS ||
        SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, arg, 0,
                         argLen) != SQL_SUCCESS)
      return ::testing::AssertionFailure() << Diags(SQL_HANDLE_STMT, stmt_);
    return ::testing::AssertionSuccess();
  }
  // The first column of every row of the statement's result, as text.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      char buf[32] = {};
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
      out.push_back(ind == SQL_NULL_DATA ? "NULL" : buf);
    }
    return out;
  }
};

TEST_P(Call, ReturnValueReachesTheLeadingMarker) {
  struct Case {
    const char* sql;
    SQLINTEGER arg;
    SQLINTEGER value;                // when not NULL
    SQLLEN ind;                      // 4, or SQL_NULL_DATA
    std::vector<std::string> rows;   // the result that stays
  };
  const Case cases[] = {
      {"{? = call dbl(?)}", 21, 42, 4, {"42"}},
      {"{?= CALL upto(?)}", 3, 10, 4, {"10", "20", "30"}},
      {"{ ? = call nada(?) }", 1, 0, SQL_NULL_DATA, {"NULL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    SQLINTEGER out = -1;
    SQLLEN outInd = 99;
    SQLINTEGER arg = c.arg;
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumParams(stmt_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 2);
    ASSERT_TRUE(BindCall(&out, &outInd, &arg));
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(outInd, c.ind);
    if (c.ind != SQL_NULL_DATA) {
      EXPECT_EQ(out, c.value);
    }
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
    EXPECT_EQ(outInd, c.ind);
    if (c.ind != SQL_NULL_DATA) {
      EXPECT_EQ(out, c.value);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
}

// A call whose only marker takes the value: arguments written as literals, none, or
// no argument list at all.
TEST_P(Call, ReturnValueIsTheOnlyMarker) {
  const struct {
    const char* sql;
    SQLINTEGER value;
  } cases[] = {{"{? = call dbl(21)}", 42}, {"{? = call seven()}", 7}, {"{? = call seven}", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    SQLINTEGER out = -1;
    SQLLEN outInd = 99;
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumParams(stmt_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &out,
                               0, &outInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(outInd, 4);
    EXPECT_EQ(out, c.value);
    EXPECT_EQ(Rows(), std::vector<std::string>{std::to_string(c.value)});
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    // Run directly as well.
    out = -1;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &out,
                               0, &outInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(out, c.value);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
}

// A scrollable cursor over the call's rows: the value is written, and the rows scroll.
TEST_P(Call, ReturnValueWithAStaticCursor) {
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0),
            SQL_SUCCESS);
  SQLINTEGER out = -1;
  SQLLEN outInd = 99;
  SQLINTEGER arg = 3;
  ASSERT_TRUE(BindCall(&out, &outInd, &arg));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)"{? = call upto(?)}", SQL_NTS)))
      << Diags(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(out, 10);
  EXPECT_EQ(outInd, 4);
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  SQLINTEGER v = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 30);
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 10);
}

// The value converts to the C type bound for it, text with its length.
TEST_P(Call, ReturnValueTakesTheBoundCType) {
  char out[16] = {};
  SQLLEN outLen = 0;
  SQLINTEGER arg = 50;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, out,
                             sizeof out, &outLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &arg, 0,
                             nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"{? = call dbl(?)}", SQL_NTS), SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  EXPECT_STREQ(out, "100");
  EXPECT_EQ(outLen, 3);
}

// Each set of a parameter array writes its own element, a set whose function returned
// no row a NULL; the last set's rows stay.
TEST_P(Call, EachSetOfAnArrayGetsItsValue) {
  const struct {
    const char* sql;
    SQLINTEGER args[3];
    SQLLEN ind[3];
    SQLINTEGER values[3];
    std::vector<std::string> rows;
  } cases[] = {
      {"{? = call dbl(?)}", {1, 2, 3}, {4, 4, 4}, {2, 4, 6}, {"6"}},
      {"{? = call upto(?)}", {0, 2, 1}, {SQL_NULL_DATA, 4, 4}, {0, 10, 10}, {"10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    SQLINTEGER out[3] = {-1, -1, -1};
    SQLLEN outInd[3] = {99, 99, 99};
    SQLINTEGER args[3] = {c.args[0], c.args[1], c.args[2]};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_TRUE(BindCall(out, outInd, args));
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(processed, 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(outInd[k], c.ind[k]) << k;
      if (c.ind[k] != SQL_NULL_DATA) {
        EXPECT_EQ(out[k], c.values[k]) << k;
      }
    }
    EXPECT_EQ(Rows(), c.rows);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// An argument sent at execution: the value arrives once the last piece is in.
TEST_P(Call, ArgumentSentAtExecution) {
  SQLINTEGER out = -1;
  SQLLEN outInd = 99;
  SQLLEN atExec = SQL_DATA_AT_EXEC;
  ASSERT_TRUE(BindCall(&out, &outInd, (SQLPOINTER)2, &atExec));
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"{? = call dbl(?)}", SQL_NTS), SQL_NEED_DATA)
      << Diags(SQL_HANDLE_STMT, stmt_);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, (SQLPOINTER)2);
  SQLINTEGER arg = 8;
  ASSERT_EQ(SQLPutData(stmt_, &arg, sizeof arg), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt_, &token), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(out, 16);
  EXPECT_EQ(outInd, 4);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"16"}));
}

KES_E2E_BUILDS(Call);

}  // namespace
