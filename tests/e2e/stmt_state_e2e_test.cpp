// stmt_state_e2e_test.cpp -- what a statement answers in each of its states, through
// the Driver Manager on each driver library: markers counted at prepare (and refused
// beyond the limit), INSERT ... SELECT with markers, and the ODBC 3 answers of a
// statement without a result set or with a cursor open.

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <string>
#include <vector>

#include "direct_api.h"
#include "e2e_db.h"

namespace {

class StmtState : public DbTest {
 protected:
  std::string Markers(int n) {
    std::string sql = "SELECT tabid FROM systables WHERE tabid IN (?";
    for (int k = 1; k < n; ++k) sql += ",?";
    return sql + ")";
  }
  SQLLEN RowCount() {
    SQLLEN n = -7;
    EXPECT_EQ(SQLRowCount(stmt_, &n), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    return n;
  }
  SQLINTEGER Count(const std::string& table) {
    SQLHSTMT s = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s), SQL_SUCCESS);
    SQLINTEGER n = -1;
    EXPECT_EQ(SQLExecDirect(s, (SQLCHAR*)("SELECT COUNT(*) FROM " + table).c_str(), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return n;
  }
  // A statement of a connection of the library loaded directly.
  void Open(const DirectApi& api, SQLHENV* env, SQLHDBC* dbc, SQLHSTMT* s) {
    *env = api.NewEnv();
    *dbc = api.Connect(*env, std::string("DSN=") + GetParam().dsn +
                                 ";DATABASE=e2edata@kes_e2e_data");
    ASSERT_NE(*dbc, nullptr);
    ASSERT_EQ(api.AllocHandle(SQL_HANDLE_STMT, *dbc, s), SQL_SUCCESS);
  }
};

// Up to the limit of 1,024 markers a statement prepares and counts them; beyond it
// the prepare is refused with a message that names the limit, where the count wrapped
// (32,768 answered -32,768, 65,536 answered 0) and the statement could never run.
TEST_P(StmtState, MarkersBeyondTheLimitAreRefusedAtPrepare) {
  for (int n : {1024, 1025, 32768, 65536, 65537}) {
    SCOPED_TRACE(n);
    const std::string sql = Markers(n);
    const SQLRETURN rc = SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (n <= 1024) {
      ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
      SQLSMALLINT count = 0;
      ASSERT_EQ(SQLNumParams(stmt_, &count), SQL_SUCCESS);
      EXPECT_EQ(count, n);
    } else {
      ASSERT_EQ(rc, SQL_ERROR);
      EXPECT_NE(Message(SQL_HANDLE_STMT, stmt_).find("1024"), std::string::npos)
          << Diags(SQL_HANDLE_STMT, stmt_);
      SQLSMALLINT count = 0;
      EXPECT_EQ(SQLNumParams(stmt_, &count), SQL_ERROR);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// An INSERT whose rows come from a SELECT takes markers in the SELECT, as UPDATE and
// DELETE do.
TEST_P(StmtState, InsertSelectTakesMarkers) {
  ASSERT_TRUE(Recreate("ins1", "a INTEGER"));
  ASSERT_TRUE(Recreate("ins2", "a INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO ins1 VALUES (1)"));
  ASSERT_TRUE(Exec("INSERT INTO ins1 VALUES (5)"));
  ASSERT_TRUE(Exec("INSERT INTO ins1 VALUES (9)"));
  const struct {
    const char* sql;
    SQLINTEGER value;
    SQLLEN rows;
  } cases[] = {
      {"INSERT INTO ins2 SELECT a FROM ins1 WHERE a > ?", 4, 2},
      {"INSERT INTO ins2 (a) SELECT a + ? FROM ins1", 100, 3},
      {"INSERT INTO ins2 (a) SELECT a FROM ins1 WHERE a = ? + 0", 9, 1},
  };
  SQLINTEGER total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)c.sql, SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumParams(stmt_, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
    SQLINTEGER v = c.value;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &v, 0,
                               nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(RowCount(), c.rows);
    total += static_cast<SQLINTEGER>(c.rows);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  EXPECT_EQ(Count("ins2"), total);
  EXPECT_TRUE(Exec("DROP TABLE ins1"));
  EXPECT_TRUE(Exec("DROP TABLE ins2"));
}

// A statement that made no result set has no cursor: SQLFetch and SQLCloseCursor
// answer 24000 and the row count of the INSERT stays; a prepared statement that was
// not executed answers the same.
TEST_P(StmtState, NoResultSetMeansNoCursor) {
  ASSERT_TRUE(Recreate("nc", "a INTEGER"));
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"INSERT INTO nc VALUES (1)", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(RowCount(), 1);
  SQLSMALLINT cols = -1;
  EXPECT_EQ(SQLNumResultCols(stmt_, &cols), SQL_SUCCESS);
  EXPECT_EQ(cols, 0);
  EXPECT_EQ(SQLFetch(stmt_), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(SQLCloseCursor(stmt_), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
  EXPECT_EQ(RowCount(), 1);
  // SQLFreeStmt(SQL_CLOSE) is the call that closes whatever is open, and never fails.
  EXPECT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT a FROM nc", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLCloseCursor(stmt_), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  EXPECT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
  EXPECT_EQ(SQLCloseCursor(stmt_), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
  EXPECT_TRUE(Exec("DROP TABLE nc"));
}

// A statement whose cursor is open, fetched from or not, is not executed, prepared or
// given a catalog result again: 24000, and the open result stays readable; past its
// last result (SQLMoreResults) the cursor is closed. Through the Driver Manager (which takes the
// statement back to prepared on the refusal) and with the driver loaded directly.
TEST_P(StmtState, ExecuteOnAnOpenCursorIsRefused) {
  ASSERT_TRUE(Recreate("oc", "a INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO oc VALUES (1)"));
  ASSERT_TRUE(Exec("INSERT INTO oc VALUES (2)"));
  const char* sql = "SELECT a FROM oc ORDER BY a";
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "ExecDirect" : "Execute");
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
    EXPECT_EQ(direct ? SQLExecDirect(stmt_, (SQLCHAR*)sql, SQL_NTS) : SQLExecute(stmt_),
              SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
    EXPECT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  }
  DirectApi api(GetParam());
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT s = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open(api, &env, &dbc, &s));
  const auto execute = api.Fn<SQLRETURN (*)(SQLHSTMT)>("SQLExecute");
  // Every call that would start another result on the statement.
  const struct {
    const char* name;
    std::function<SQLRETURN()> call;
  } calls[] = {
      {"Execute", [&] { return execute(s); }},
      {"ExecDirect", [&] { return api.ExecDirect(s, sql); }},
      {"Prepare", [&] { return api.Prepare(s, sql); }},
      {"Tables", [&] { return api.Tables(s, "oc", SQL_NTS); }},
  };
  for (int fetched = 0; fetched < 2; ++fetched) {
    for (const auto& c : calls) {
      SCOPED_TRACE(std::to_string(fetched) + " fetched, loaded, " + c.name);
      ASSERT_EQ(api.Prepare(s, sql), SQL_SUCCESS);
      ASSERT_EQ(execute(s), SQL_SUCCESS);
      for (int k = 0; k < fetched; ++k) ASSERT_EQ(api.Fetch(s), SQL_SUCCESS);
      EXPECT_EQ(c.call(), SQL_ERROR);
      EXPECT_EQ(api.State(SQL_HANDLE_STMT, s), "24000");
      SQLINTEGER a = 0;
      ASSERT_EQ(api.Fetch(s), SQL_SUCCESS);
      EXPECT_EQ(api.GetInteger(s, 1, &a), SQL_SUCCESS);
      EXPECT_EQ(a, fetched + 1);
      EXPECT_EQ(api.Fn<SQLRETURN (*)(SQLHSTMT)>("SQLCloseCursor")(s), SQL_SUCCESS);
    }
  }
  // Past its last result the cursor is closed: nothing to fetch, free to run again.
  ASSERT_EQ(api.Prepare(s, sql), SQL_SUCCESS);
  ASSERT_EQ(execute(s), SQL_SUCCESS);
  EXPECT_EQ(api.Fn<SQLRETURN (*)(SQLHSTMT)>("SQLMoreResults")(s), SQL_NO_DATA);
  // As the Driver Manager answers a statement prepared and not executed.
  EXPECT_EQ(api.Fetch(s), SQL_ERROR);
  EXPECT_EQ(api.State(SQL_HANDLE_STMT, s), "HY010");
  EXPECT_EQ(execute(s), SQL_SUCCESS);
  EXPECT_EQ(api.FreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  api.Release(env, dbc);
  EXPECT_TRUE(Exec("DROP TABLE oc"));
}

// Only a statement SQLPrepare made is executed again: one run by SQLExecDirect, or a
// catalog result, answers HY010 to SQLExecute whether its result is open, closed or
// was a count, and runs nothing. Loaded directly, where no Driver Manager tracks it.
TEST_P(StmtState, ExecuteRunsOnlyWhatWasPrepared) {
  ASSERT_TRUE(Recreate("np", "a INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO np VALUES (1)"));
  DirectApi api(GetParam());
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT s = nullptr;
  ASSERT_NO_FATAL_FAILURE(Open(api, &env, &dbc, &s));
  const auto execute = api.Fn<SQLRETURN (*)(SQLHSTMT)>("SQLExecute");
  const auto closeCursor = api.Fn<SQLRETURN (*)(SQLHSTMT)>("SQLCloseCursor");
  const struct {
    const char* name;
    std::function<SQLRETURN()> run;
    bool close;
  } cases[] = {
      {"count", [&] { return api.ExecDirect(s, "INSERT INTO np VALUES (2)"); }, false},
      {"cursor open", [&] { return api.ExecDirect(s, "SELECT a FROM np"); }, false},
      {"cursor closed", [&] { return api.ExecDirect(s, "SELECT a FROM np"); }, true},
      {"catalog closed", [&] { return api.Tables(s, "np", SQL_NTS); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.run(), SQL_SUCCESS);
    if (c.close) ASSERT_EQ(closeCursor(s), SQL_SUCCESS);
    EXPECT_EQ(execute(s), SQL_ERROR);
    EXPECT_EQ(api.State(SQL_HANDLE_STMT, s), "HY010");
    ASSERT_EQ(api.FreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
  }
  EXPECT_EQ(Count("np"), 2);
  EXPECT_EQ(api.FreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  api.Release(env, dbc);
  EXPECT_TRUE(Exec("DROP TABLE np"));
}

// SQL_RESET_PARAMS empties the parameter descriptor as SQL_UNBIND empties the row
// descriptor: no stale binding is read or copied from it.
TEST_P(StmtState, ResetParamsEmptiesTheParameterDescriptor) {
  SQLINTEGER v = 1;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &v, 0,
                             nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
  for (SQLINTEGER which : {SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_APP_ROW_DESC}) {
    SQLHDESC d = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, which, &d, 0, nullptr), SQL_SUCCESS);
    SQLSMALLINT count = -7;
    EXPECT_EQ(SQLGetDescField(d, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 0) << which;
    SQLPOINTER data = &v;
    EXPECT_EQ(SQLGetDescField(d, 1, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_NO_DATA) << which;
  }
}

KES_E2E_BUILDS(StmtState);

}  // namespace
