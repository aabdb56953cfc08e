// cursor_rollback_e2e_test.cpp -- scrollable cursors that live across a rollback, through
// the Driver Manager on both builds: what each cursor type reports and compares against
// afterwards is what the table holds, its own rolled-back writes undone for it too,
// whichever way the transaction ended (SQLEndTran on the connection or the environment,
// ROLLBACK WORK in SQL) and on a logged, a buffered and an ANSI database. Cursors whose
// database a DATABASE statement closed reach no other.

#include <string>
#include <vector>

#include "e2e_db.h"
#include "platform/informix/ixr_api.h"
#include "tests/io_faults.h"

namespace {

constexpr const char* kServer = "kes_e2e_data";

enum class End { Dbc, Env, Sql };
const End kEnds[] = {End::Dbc, End::Env, End::Sql};
const char* EndName(End e) { return e == End::Dbc ? "SQLEndTran(dbc)" : e == End::Env ? "SQLEndTran(env)" : "ROLLBACK WORK"; }

// The databases a rollback means something in.
const char* const kDatabases[] = {"cr_log", "cr_buf", "cr_ansi"};

class CursorRollback : public DbTest {
 public:
  static void SetUpTestSuite() {
    DbTest::SetUpTestSuite();
    // Storage that fails on request, under every connection of the suite.
    kestest::IoFaults::Install();
    static bool made = false;
    if (made) return;
    made = true;
    ASSERT_EQ(ixr_connect((std::string("@") + kServer).c_str(), "cr_setup"), 0);
    for (const char* sql : {"CREATE DATABASE cr_log WITH LOG", "CREATE DATABASE cr_buf WITH BUFFERED LOG",
                            "CREATE DATABASE cr_ansi WITH LOG MODE ANSI"})
      ASSERT_EQ(ixr_execute_immediate(sql), 0) << sql;
    ASSERT_EQ(ixr_disconnect("cr_setup"), 0);
  }

 protected:
  void TearDown() override {
    for (SQLHSTMT h : stmts_) SQLFreeHandle(SQL_HANDLE_STMT, h);
    if (conn_ != nullptr) {
      SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_ROLLBACK);
      SQLDisconnect(conn_);
      SQLFreeHandle(SQL_HANDLE_DBC, conn_);
    }
    DbTest::TearDown();
  }

  // A connection of its own to `db` in manual commit, with the table cr(id, v) holding
  // (1, 10), (2, 20), (3, 30), committed.
  void Begin(const char* db) {
    for (SQLHSTMT h : stmts_) SQLFreeHandle(SQL_HANDLE_STMT, h);
    stmts_.clear();
    if (conn_ != nullptr) {
      SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_ROLLBACK);
      SQLDisconnect(conn_);
      SQLFreeHandle(SQL_HANDLE_DBC, conn_);
    }
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &conn_), SQL_SUCCESS);
    const std::string in = std::string("DSN=") + GetParam().dsn + ";DATABASE=" + db + "@" + kServer;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(conn_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                               nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, conn_);
    ASSERT_EQ(SQLSetConnectAttr(conn_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    other_ = Stmt();
    Run("DROP TABLE cr", true);
    Run("CREATE TABLE cr (id INTEGER PRIMARY KEY, v INTEGER)");
    Run("INSERT INTO cr VALUES (1, 10)");
    Run("INSERT INTO cr VALUES (2, 20)");
    Run("INSERT INTO cr VALUES (3, 30)");
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_COMMIT), SQL_SUCCESS);
  }

  SQLHSTMT Stmt() {
    SQLHSTMT h = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, conn_, &h), SQL_SUCCESS);
    stmts_.push_back(h);
    return h;
  }

  // A statement on the cursor's connection, beside the cursor.
  void Run(const std::string& sql, bool mayFail = false) {
    const SQLRETURN rc = SQLExecDirect(other_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!mayFail) EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << "\n" << Diags(SQL_HANDLE_STMT, other_);
    SQLFreeStmt(other_, SQL_CLOSE);
  }

  void Rollback(End how) {
    if (how == End::Dbc) {
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_ROLLBACK), SQL_SUCCESS);
    } else if (how == End::Env) {
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, SQL_ROLLBACK), SQL_SUCCESS);
    } else {
      Run("ROLLBACK WORK");
    }
  }

  // A cursor over cr ordered by id, rowset 3, id and v bound.
  SQLHSTMT Cursor(SQLULEN type, SQLULEN keyset = 0) {
    SQLHSTMT h = Stmt();
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0), SQL_SUCCESS);
    if (keyset != 0) EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)keyset, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)"SELECT id, v FROM cr ORDER BY id", SQL_NTS)))
        << Diags(SQL_HANDLE_STMT, h);
    EXPECT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, id_, 0, idInd_), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(h, 2, SQL_C_SLONG, v_, 0, vInd_), SQL_SUCCESS);
    return h;
  }

  // SetPos of row `row` writing v (id left alone).
  SQLRETURN Update(SQLHSTMT h, int row, SQLINTEGER v) {
    idInd_[row - 1] = SQL_COLUMN_IGNORE;
    v_[row - 1] = v;
    vInd_[row - 1] = 4;
    return SQLSetPos(h, SQLSETPOSIROW(row), SQL_UPDATE, SQL_LOCK_NO_CHANGE);
  }

  // The rowset as "id:v/status ..." (status 0 success, 1 deleted, 2 updated, ...).
  std::string Shown(int rows = 3) const {
    std::string out;
    for (int i = 0; i < rows; ++i) {
      if (!out.empty()) out += ' ';
      if (status_[i] == SQL_ROW_DELETED) out += "deleted";
      else out += std::to_string(id_[i]) + ":" + std::to_string(v_[i]) + "/" + std::to_string(status_[i]);
    }
    return out;
  }

  int TableV(int id) {
    SQLHSTMT h = Stmt();
    SQLINTEGER v = -1;
    SQLLEN ind = 0;
    const std::string sql = "SELECT v FROM cr WHERE id = " + std::to_string(id);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS)));
    SQLBindCol(h, 1, SQL_C_SLONG, &v, 0, &ind);
    if (SQLFetch(h) != SQL_SUCCESS) v = -1;
    SQLFreeStmt(h, SQL_CLOSE);
    return v;
  }

  SQLHDBC conn_ = nullptr;
  SQLHSTMT other_ = nullptr;
  std::vector<SQLHSTMT> stmts_;
  SQLUSMALLINT status_[3] = {};
  SQLINTEGER id_[3] = {}, v_[3] = {};
  SQLLEN idInd_[3] = {}, vInd_[3] = {};
};

// A keyset row deleted in a transaction that is rolled back, by the cursor itself or by
// another statement, is back: every fetch and REFRESH shows it, and SetPos reaches it.
TEST_P(CursorRollback, KeysetRowDeletedAndRolledBackIsBack) {
  for (const char* db : kDatabases)
    for (End how : kEnds)
      for (bool own : {true, false}) {
        SCOPED_TRACE(std::string(db) + ", " + EndName(how) + (own ? ", SetPos delete" : ", DELETE"));
        Begin(db);
        SQLHSTMT h = Cursor(SQL_CURSOR_KEYSET_DRIVEN);
        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        if (own) {
          ASSERT_EQ(SQLSetPos(h, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        } else {
          Run("DELETE FROM cr WHERE id = 2");
        }
        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
        EXPECT_EQ(Shown(), "1:10/0 deleted 3:30/0");
        Rollback(how);
        ASSERT_EQ(SQLSetPos(h, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        EXPECT_EQ(Shown(), "1:10/0 2:20/0 3:30/0");
        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
        EXPECT_EQ(Shown(), "1:10/0 2:20/0 3:30/0");
        EXPECT_EQ(Update(h, 2, 21), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        EXPECT_EQ(TableV(2), 21);
      }
}

// A deletion committed before the rollback stays: the rollback undoes only its own
// transaction's writes.
TEST_P(CursorRollback, KeysetRowDeletedInACommittedTransactionStaysDeleted) {
  Begin(kDatabases[0]);
  SQLHSTMT h = Cursor(SQL_CURSOR_KEYSET_DRIVEN);
  ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(h, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(h, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_ROLLBACK), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  EXPECT_EQ(Shown(), "deleted 2:20/0 3:30/0");
  EXPECT_EQ(TableV(1), -1);
}

// A static cursor under value concurrency compares against what the table holds after
// the rollback, not against the value it wrote before it.
TEST_P(CursorRollback, StaticComparesAgainstRestoredValues) {
  for (const char* db : kDatabases)
    for (End how : kEnds) {
      SCOPED_TRACE(std::string(db) + ", " + EndName(how));
      Begin(db);
      SQLHSTMT h = Cursor(SQL_CURSOR_STATIC);
      ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
      ASSERT_EQ(Update(h, 1, 11), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
      ASSERT_EQ(SQLSetPos(h, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
      Rollback(how);
      EXPECT_EQ(TableV(1), 10);
      ASSERT_EQ(SQLSetPos(h, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
      EXPECT_EQ(Shown(), "1:10/0 2:20/0 3:30/0");
      EXPECT_EQ(Update(h, 1, 12), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
      EXPECT_EQ(Update(h, 2, 22), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
      EXPECT_EQ(TableV(1), 12);
      EXPECT_EQ(TableV(2), 22);
    }
}

// Dynamic and mixed cursors: REFRESH right after the rollback shows the restored row.
TEST_P(CursorRollback, DynamicAndMixedRefreshShowsTheRestoredRow) {
  for (SQLULEN keyset : {SQLULEN(0), SQLULEN(5)})
    for (const char* db : kDatabases)
      for (End how : kEnds) {
        SCOPED_TRACE(std::string(keyset ? "mixed, " : "dynamic, ") + db + ", " + EndName(how));
        Begin(db);
        SQLHSTMT h = keyset ? Cursor(SQL_CURSOR_KEYSET_DRIVEN, keyset) : Cursor(SQL_CURSOR_DYNAMIC);
        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetPos(h, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        ASSERT_EQ(Update(h, 3, 33), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        Rollback(how);
        ASSERT_EQ(SQLSetPos(h, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        EXPECT_EQ(Shown(), "1:10/0 2:20/0 3:30/0");
        EXPECT_EQ(Update(h, 2, 23), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        EXPECT_EQ(Update(h, 3, 34), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        EXPECT_EQ(TableV(3), 34);
      }
}

// SetPos right after the rollback, before any fetch or REFRESH, reaches a row the
// cursor deleted in the transaction: the rowset's status is back with the row.
TEST_P(CursorRollback, SetPosRightAfterTheRollbackReachesTheRestoredRow) {
  struct Type {
    const char* name;
    SQLULEN type, keyset;
  };
  const Type types[] = {{"static", SQL_CURSOR_STATIC, 0},
                        {"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0},
                        {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 5},
                        {"dynamic", SQL_CURSOR_DYNAMIC, 0}};
  for (const Type& t : types)
    for (End how : kEnds) {
      SCOPED_TRACE(std::string(t.name) + ", " + EndName(how));
      Begin(kDatabases[0]);
      SQLHSTMT h = Cursor(t.type, t.keyset);
      ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
      ASSERT_EQ(SQLSetPos(h, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
      Rollback(how);
      EXPECT_EQ(Update(h, 2, 21), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
      EXPECT_EQ(TableV(2), 21);
    }
}

// A COMMIT the server cannot write takes the work back (-458): for the cursors that is
// a rollback like any other, whichever way the commit was asked for.
TEST_P(CursorRollback, CommitTheServerTookBackIsARollbackForTheCursors) {
  using kestest::IoFaults;
  enum class Commit { Dbc, Sql, Autocommit };
  for (const char* db : kDatabases)
    for (Commit how : {Commit::Dbc, Commit::Sql, Commit::Autocommit})
      for (SQLULEN type : {SQLULEN(SQL_CURSOR_STATIC), SQLULEN(SQL_CURSOR_KEYSET_DRIVEN)}) {
        SCOPED_TRACE(std::string(db) + (type == SQL_CURSOR_STATIC ? ", static" : ", keyset") +
                     (how == Commit::Dbc ? ", SQLEndTran" : how == Commit::Sql ? ", COMMIT WORK" : ", autocommit on"));
        Begin(db);
        SQLHSTMT h = Cursor(type);
        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        ASSERT_EQ(Update(h, 1, 11), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        ASSERT_EQ(SQLSetPos(h, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        IoFaults::Arm(std::string("/") + db + ".db", IoFaults::Kind::Write, 1, SQLITE_FULL, true);
        SQLRETURN rc = SQL_SUCCESS;
        std::string diags;
        if (how == Commit::Dbc) {
          rc = SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_COMMIT);
          diags = Diags(SQL_HANDLE_DBC, conn_);
        } else if (how == Commit::Sql) {
          rc = SQLExecDirect(other_, (SQLCHAR*)"COMMIT WORK", SQL_NTS);
          diags = Diags(SQL_HANDLE_STMT, other_);
          SQLFreeStmt(other_, SQL_CLOSE);
        } else {
          rc = SQLSetConnectAttr(conn_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
          diags = Diags(SQL_HANDLE_DBC, conn_);
        }
        EXPECT_GT(IoFaults::Disarm(), 0);
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_NE(diags.find("-458"), std::string::npos) << diags;
        EXPECT_EQ(TableV(1), 10);
        EXPECT_EQ(TableV(2), 20);
        ASSERT_EQ(SQLSetPos(h, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        EXPECT_EQ(Shown(), "1:10/0 2:20/0 3:30/0");
        EXPECT_EQ(Update(h, 1, 12), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        EXPECT_EQ(Update(h, 2, 22), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_COMMIT), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, conn_);
        EXPECT_EQ(TableV(1), 12);
        EXPECT_EQ(TableV(2), 22);
      }
}

// A write the query timeout stops takes the whole transaction back on the server
// (-458): for the cursors of the connection that is a rollback too.
TEST_P(CursorRollback, WriteStoppedByTheTimeoutIsARollbackForTheCursors) {
  const char* const slow =
      "UPDATE cr SET v = v WHERE id IN (SELECT COUNT(*) FROM systables a, systables b, systables c, "
      "systables d, systables e, systables f WHERE a.tabid + b.tabid + c.tabid + d.tabid + e.tabid + "
      "f.tabid > 0)";
  for (const char* db : kDatabases) {
    SCOPED_TRACE(db);
    Begin(db);
    SQLHSTMT h = Cursor(SQL_CURSOR_KEYSET_DRIVEN);
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLSetPos(h, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
    SQLHSTMT w = Stmt();
    ASSERT_EQ(SQLSetStmtAttr(w, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(w, (SQLCHAR*)slow, SQL_NTS), SQL_ERROR);
    EXPECT_NE(Diags(SQL_HANDLE_STMT, w).find("HYT00"), std::string::npos) << Diags(SQL_HANDLE_STMT, w);
    EXPECT_EQ(TableV(2), 20);
    EXPECT_EQ(Update(h, 2, 21), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_COMMIT), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, conn_);
    EXPECT_EQ(TableV(2), 21);
  }
}

// A DATABASE statement closes the database the cursors were opened in, and the server
// frees its cursors. A scrollable cursor keeps rows and keys of its own, and its
// positioned changes run as statements of their own: none of them may reach the
// database opened since, where a table of the same name holds the same keys.
TEST_P(CursorRollback, CursorOfADatabaseASwitchClosedReachesNoOtherDatabase) {
  Begin("cr_buf");  // the same table, keys and values in the database switched to
  for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN,
                       SQL_CURSOR_DYNAMIC}) {
    SCOPED_TRACE("cursor type " + std::to_string(type));
    Begin("cr_log");
    SQLHSTMT h = Cursor(type);
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_COMMIT), SQL_SUCCESS);
    Run("DATABASE cr_buf");
    const auto gone = [&](SQLRETURN rc, const char* what) {
      EXPECT_EQ(rc, SQL_ERROR) << what;
      if (type != SQL_CURSOR_FORWARD_ONLY)  // SetPos on it is refused before it is asked
        EXPECT_NE(Diags(SQL_HANDLE_STMT, h).find("-404"), std::string::npos) << what;
    };
    gone(Update(h, 2, 99), "SQLSetPos(SQL_UPDATE)");
    gone(SQLSetPos(h, 3, SQL_DELETE, SQL_LOCK_NO_CHANGE), "SQLSetPos(SQL_DELETE)");
    gone(SQLSetPos(h, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "SQLSetPos(SQL_REFRESH)");
    const SQLSMALLINT back = type == SQL_CURSOR_FORWARD_ONLY ? SQL_FETCH_NEXT : SQL_FETCH_FIRST;
    EXPECT_EQ(SQLFetchScroll(h, back, 0), SQL_ERROR);
    EXPECT_NE(Diags(SQL_HANDLE_STMT, h).find("-404"), std::string::npos) << Diags(SQL_HANDLE_STMT, h);
    EXPECT_EQ(SQLFreeStmt(h, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(TableV(2), 20);
    EXPECT_EQ(TableV(3), 30);
    Run("DATABASE cr_log");
    EXPECT_EQ(TableV(2), 20);
    EXPECT_EQ(TableV(3), 30);
    // A cursor opened after the switch reaches its own database as any other does.
    h = Cursor(type);
    ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
    if (type != SQL_CURSOR_FORWARD_ONLY) {
      EXPECT_EQ(Update(h, 2, 22), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
      ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, conn_, SQL_COMMIT), SQL_SUCCESS);
      EXPECT_EQ(TableV(2), 22);
    }
  }
}

KES_E2E_BUILDS(CursorRollback);

}  // namespace
