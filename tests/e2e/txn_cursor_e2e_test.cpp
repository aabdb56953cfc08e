// txn_cursor_e2e_test.cpp -- forward-only cursors and statements in progress when their
// connection's transaction ends, through the Driver Manager on both builds and every kind
// of database: a cursor goes on delivering the rows of its execute, none lost or repeated,
// whichever way the transaction ended; a positioned write after the end reaches no row the
// cursor no longer holds; what the table holds is what another session reads.

#include <string>
#include <vector>

#include "e2e_db.h"

namespace {

constexpr const char* kServer = "kes_e2e_data";

class TxnCursor : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    if (Logged()) {
      ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    }
    ASSERT_TRUE(Recreate("tc", "id INTEGER, v INTEGER"));
    for (int id = 1; id <= 6; ++id)
      ASSERT_TRUE(Exec("INSERT INTO tc VALUES (" + std::to_string(id) + ", " + std::to_string(id * 10) + ")"));
    End(true);
  }
  void TearDown() override {
    for (SQLHSTMT h : stmts_) SQLFreeHandle(SQL_HANDLE_STMT, h);
    if (peer_ != nullptr) {
      SQLDisconnect(peer_);
      SQLFreeHandle(SQL_HANDLE_DBC, peer_);
    }
    if (dbc_ != nullptr) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    DbTest::TearDown();
  }

  const char* Database() const {
    switch (DatabaseKind()) {
      case DbKind::Buffered: return "e2ebuf";
      case DbKind::Ansi: return "e2eansi";
      case DbKind::Unlogged: return "e2enolog";
      case DbKind::Switched: return "e2eswitched";
      default: return "e2edata";
    }
  }

  SQLHSTMT Stmt() {
    SQLHSTMT h = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
    stmts_.push_back(h);
    return h;
  }

  void End(bool commit) {
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_SUCCESS)
        << Diags(SQL_HANDLE_DBC, dbc_);
  }

  // The table as another session reads it: "id:v" ordered by id.
  std::string PeerTable() {
    if (peer_ == nullptr) {
      EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &peer_), SQL_SUCCESS);
      const std::string in = std::string("DSN=") + GetParam().dsn + ";DATABASE=" + Database() + "@" + kServer;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(peer_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                                 nullptr, SQL_DRIVER_NOPROMPT)))
          << Diags(SQL_HANDLE_DBC, peer_);
    }
    SQLHSTMT h = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, peer_, &h);
    std::string out = Rows(h, "SELECT id, v FROM tc ORDER BY id");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    SQLEndTran(SQL_HANDLE_DBC, peer_, SQL_COMMIT);
    return out;
  }

  std::string Rows(SQLHSTMT h, const std::string& sql) {
    if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS))) return "error " + Diags(SQL_HANDLE_STMT, h);
    return Drain(h);
  }

  // The rest of a cursor of (id, v), one row at a time.
  std::string Drain(SQLHSTMT h) {
    std::string out;
    SQLRETURN rc;
    while ((rc = SQLFetch(h)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      SQLINTEGER id = 0, v = 0;
      SQLLEN ind = 0;
      SQLGetData(h, 1, SQL_C_SLONG, &id, 0, &ind);
      SQLGetData(h, 2, SQL_C_SLONG, &v, 0, &ind);
      out += (out.empty() ? "" : " ") + std::to_string(id) + ":" + std::to_string(v);
    }
    if (rc != SQL_NO_DATA) out += " fetch answered " + std::to_string(rc) + " " + Diags(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
  }

  void Run(SQLHSTMT h, const std::string& sql) {
    const SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_NO_DATA) << sql << " answered " << rc << "\n" << Diags(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
  }

  SQLHDBC peer_ = nullptr;
  std::vector<SQLHSTMT> stmts_;
};

// A FOR UPDATE cursor positioned on a row its transaction inserted: after a rollback the
// row is gone, and a positioned UPDATE or DELETE may not reach the row a later insert put
// in its place; it is refused (no current row) until the cursor is opened again.
TEST_P(TxnCursor, PositionedWriteAfterRollbackReachesNoOtherRow) {
  if (!Logged()) GTEST_SKIP() << "no transactions";
  const struct {
    const char* name;
    const char* write;
  } kWrites[] = {{"c_up", "UPDATE tc SET v = -1 WHERE CURRENT OF c_up"},
                 {"c_del", "DELETE FROM tc WHERE CURRENT OF c_del"}};
  for (const auto& w : kWrites) {
    SCOPED_TRACE(w.write);
    SQLHSTMT other = Stmt(), cur = Stmt(), pos = Stmt();
    Run(other, "INSERT INTO tc VALUES (7, 70)");
    ASSERT_EQ(SQLSetCursorName(cur, (SQLCHAR*)w.name, SQL_NTS), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(cur, (SQLCHAR*)"SELECT id, v FROM tc WHERE id >= 6 FOR UPDATE", SQL_NTS)))
        << Diags(SQL_HANDLE_STMT, cur);
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    End(false);
    Run(other, "INSERT INTO tc VALUES (8, 80)");
    End(true);
    // The current row was undone; so may be any row the cursor delivers after the rollback.
    EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)w.write, SQL_NTS), SQL_ERROR);
    SQLFreeStmt(pos, SQL_CLOSE);
    EXPECT_EQ(SQLFetch(cur), SQL_NO_DATA);
    EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)w.write, SQL_NTS), SQL_ERROR);
    SQLFreeStmt(pos, SQL_CLOSE);
    End(true);
    EXPECT_EQ(PeerTable(), "1:10 2:20 3:30 4:40 5:50 6:60 8:80");
    // Opened again, the cursor reaches its rows once more.
    SQLFreeStmt(cur, SQL_CLOSE);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(cur, (SQLCHAR*)"SELECT id, v FROM tc WHERE id = 8 FOR UPDATE", SQL_NTS)));
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(pos, (SQLCHAR*)w.write, SQL_NTS))) << Diags(SQL_HANDLE_STMT, pos);
    SQLFreeStmt(pos, SQL_CLOSE);
    SQLFreeStmt(cur, SQL_CLOSE);
    Run(other, "DELETE FROM tc WHERE id = 8");
    End(true);
  }
}

// A cursor partly fetched when its transaction ends delivers the rest of the rows of its
// execute, whichever way the transaction ended, in rowsets of one or three and under a
// row limit: none lost, none repeated. The table is what the end left.
TEST_P(TxnCursor, PartlyFetchedCursorDeliversTheRestOfItsRows) {
  if (!Logged()) GTEST_SKIP() << "no transactions";
  const char* const kEnds[] = {"commit", "rollback", "COMMIT WORK", "ROLLBACK WORK"};
  for (const char* how : kEnds) {
    const std::string h = how;
    const bool commit = h == "commit" || h == "COMMIT WORK";
    for (SQLULEN rowset : {1, 3}) {
      for (SQLULEN maxRows : {0, 5}) {
        SCOPED_TRACE(h + " rowset " + std::to_string(rowset) + " max rows " + std::to_string(maxRows));
        SQLHSTMT other = Stmt(), cur = Stmt();
        Run(other, "INSERT INTO tc VALUES (7, 70)");
        Run(other, "UPDATE tc SET v = 21 WHERE id = 2");
        Run(other, "DELETE FROM tc WHERE id = 3");
        ASSERT_EQ(SQLSetStmtAttr(cur, SQL_ATTR_MAX_ROWS, (SQLPOINTER)maxRows, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(cur, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0), SQL_SUCCESS);
        SQLINTEGER ids[3] = {}, vs[3] = {};
        SQLULEN fetched = 0;
        SQLSetStmtAttr(cur, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(cur, (SQLCHAR*)"SELECT id, v FROM tc ORDER BY id", SQL_NTS)));
        SQLBindCol(cur, 1, SQL_C_SLONG, ids, 0, nullptr);
        SQLBindCol(cur, 2, SQL_C_SLONG, vs, 0, nullptr);
        std::string got;
        const auto take = [&] {
          for (SQLULEN i = 0; i < fetched; ++i)
            got += (got.empty() ? "" : " ") + std::to_string(ids[i]) + ":" + std::to_string(vs[i]);
        };
        ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        take();
        if (h == "commit" || h == "rollback") {
          End(commit);
        } else {
          Run(other, how);
        }
        SQLRETURN rc;
        while ((rc = SQLFetch(cur)) == SQL_SUCCESS) take();
        EXPECT_EQ(rc, SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, cur);
        EXPECT_EQ(got, maxRows ? "1:10 2:21 4:40 5:50 6:60" : "1:10 2:21 4:40 5:50 6:60 7:70");
        EXPECT_EQ(PeerTable(), commit ? "1:10 2:21 4:40 5:50 6:60 7:70" : "1:10 2:20 3:30 4:40 5:50 6:60");
        SQLFreeStmt(cur, SQL_CLOSE);
        SQLFreeStmt(cur, SQL_UNBIND);
        Run(other, "DELETE FROM tc WHERE id > 6");
        Run(other, "UPDATE tc SET v = 20 WHERE id = 2");
        Run(other, "DELETE FROM tc WHERE id = 3");
        Run(other, "INSERT INTO tc VALUES (3, 30)");
        End(true);
      }
    }
  }
}

KES_E2E_BUILDS(TxnCursor);
KES_E2E_KINDS(TxnCursor);

}  // namespace
