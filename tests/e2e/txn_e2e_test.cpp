// txn_e2e_test.cpp -- what a transaction promises an application through the Driver
// Manager, both builds: work acknowledged in autocommit is committed whatever BEGIN,
// COMMIT or ROLLBACK WORK ran before it; cursors outlive commits, rollbacks and other
// statements' failures as SQLGetInfo says; each statement reads what was committed before
// it began; a cursor shows one state of its result; isolation answers say what holds and a
// level set in SQL is the connection's; a repeatable read write waits for the lock.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_db.h"

namespace {

class Txn : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Recreate(table_, "k INTEGER PRIMARY KEY"));
  }

  // A second connection to the same database, autocommit, NOT WAIT on locks.
  void ConnectOther() {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &other_), SQL_SUCCESS);
    std::string in =
        std::string("DSN=") + GetParam().dsn + ";DATABASE=e2edata@kes_e2e_data";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(other_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, other_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other_, &otherStmt_), SQL_SUCCESS);
    ASSERT_TRUE(Run(otherStmt_, "SET LOCK MODE TO NOT WAIT"));
  }

  void TearDown() override {
    if (otherStmt_ != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, otherStmt_);
    if (other_ != nullptr) {
      SQLDisconnect(other_);
      SQLFreeHandle(SQL_HANDLE_DBC, other_);
    }
    DbTest::TearDown();
  }

  static ::testing::AssertionResult Run(SQLHSTMT h, const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    std::string diags = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sql << " answered " << rc << "\n" << diags;
  }

  // The rest of an executed result's first column.
  static std::vector<int> Rest(SQLHSTMT h) {
    std::vector<int> out;
    SQLINTEGER k = 0;
    SQLLEN len = 0;
    while (SQLFetch(h) == SQL_SUCCESS) {
      if (!SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_SLONG, &k, 0, &len))) break;
      out.push_back(k);
    }
    return out;
  }

  static std::vector<int> Select(SQLHSTMT h, const std::string& sql) {
    if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS)))
      return {-1};
    std::vector<int> out = Rest(h);
    SQLFreeStmt(h, SQL_CLOSE);
    return out;
  }

  std::vector<int> Committed() {
    if (otherStmt_ == nullptr) ConnectOther();
    return Select(otherStmt_, "SELECT k FROM " + table_ + " ORDER BY k");
  }

  SQLHSTMT NewStmt() {
    SQLHSTMT h = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
    return h;
  }

  std::string table_ = std::string("tx_") + GetParam().name;
  SQLHDBC other_ = nullptr;
  SQLHSTMT otherStmt_ = nullptr;
};

// After BEGIN WORK ... COMMIT/ROLLBACK WORK, or a COMMIT/ROLLBACK WORK with nothing to end,
// an autocommit connection commits each statement again: another connection sees it at
// once, and the disconnect keeps it.
TEST_P(Txn, AutocommitResumesAfterTheSqlTransactionEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // run before INSERT 2
    std::vector<int> expect;
  };
  const Case kCases[] = {
      {"BEGIN, INSERT 1, ROLLBACK WORK", {"BEGIN WORK", "INSERT INTO @ VALUES (1)", "ROLLBACK WORK"}, {2}},
      {"BEGIN, INSERT 1, COMMIT WORK", {"BEGIN WORK", "INSERT INTO @ VALUES (1)", "COMMIT WORK"}, {1, 2}},
      {"stray COMMIT WORK", {"COMMIT WORK"}, {2}},
      {"stray ROLLBACK WORK", {"ROLLBACK WORK"}, {2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Exec("DELETE FROM " + table_));
    for (std::string sql : c.before) {
      if (size_t at = sql.find('@'); at != std::string::npos) sql.replace(at, 1, table_);
      ASSERT_TRUE(Exec(sql));
    }
    ASSERT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (2)"));
    SQLUINTEGER ac = 0;
    ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(ac, SQL_AUTOCOMMIT_ON);
    EXPECT_EQ(Committed(), c.expect);
    // Nobody holds the database's write lock.
    EXPECT_TRUE(Run(otherStmt_, "INSERT INTO " + table_ + " VALUES (3)"));
    EXPECT_TRUE(Run(otherStmt_, "DELETE FROM " + table_ + " WHERE k = 3"));
  }
  // The work of the last statement before the disconnect stays.
  ASSERT_TRUE(Exec("BEGIN WORK"));
  ASSERT_TRUE(Exec("COMMIT WORK"));
  ASSERT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (4)"));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  stmt_ = nullptr;
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  EXPECT_EQ(Committed(), (std::vector<int>{2, 4}));
}

// SQL_CB_PRESERVE holds for a cursor executed and not yet fetched: across SQLEndTran on
// the connection and the environment, ROLLBACK WORK, and another statement's failure.
TEST_P(Txn, CursorsLiveAsGetInfoSays) {
  SQLUSMALLINT commit = 0, rollback = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_CURSOR_COMMIT_BEHAVIOR, &commit, sizeof commit, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_CURSOR_ROLLBACK_BEHAVIOR, &rollback, sizeof rollback, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(commit, SQL_CB_PRESERVE);
  ASSERT_EQ(rollback, SQL_CB_PRESERVE);
  ASSERT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (1)"));
  ASSERT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (2)"));
  struct Case {
    const char* name;
    bool autocommit;
    int end;  // 0: a failing INSERT on another statement, 1: SQLEndTran(dbc),
              // 2: SQLEndTran(env), 3: ROLLBACK WORK, 4: a failing parameter array
    SQLSMALLINT how;
  };
  const Case kCases[] = {
      {"autocommit, duplicate key elsewhere", true, 0, 0},
      {"autocommit, failing row of an array elsewhere", true, 4, 0},
      {"manual, SQLEndTran rollback", false, 1, SQL_ROLLBACK},
      {"manual, SQLEndTran commit", false, 1, SQL_COMMIT},
      {"manual, environment rollback", false, 2, SQL_ROLLBACK},
      {"manual, ROLLBACK WORK", false, 3, 0},
      {"manual, duplicate key elsewhere", false, 0, 0},
  };
  SQLHSTMT other = NewStmt();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                (SQLPOINTER)(c.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    // Manual commit: the transaction has work to end.
    if (!c.autocommit) ASSERT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (5)"));
    const std::string sql = "SELECT k FROM " + table_ + " ORDER BY k";
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS);
    switch (c.end) {
      case 0:
        EXPECT_EQ(SQLExecDirect(other, (SQLCHAR*)("INSERT INTO " + table_ + " VALUES (1)").c_str(),
                                SQL_NTS),
                  SQL_ERROR);
        break;
      case 1: EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, c.how), SQL_SUCCESS); break;
      case 2: EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, c.how), SQL_SUCCESS); break;
      case 3: EXPECT_TRUE(Run(other, "ROLLBACK WORK")); break;
      case 4: {
        SQLINTEGER ids[3] = {7, 1, 8};
        SQLUSMALLINT status[3] = {};
        SQLSetStmtAttr(other, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0);
        SQLSetStmtAttr(other, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
        SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ids, 0, nullptr);
        EXPECT_NE(SQLExecDirect(other, (SQLCHAR*)("INSERT INTO " + table_ + " VALUES (?)").c_str(),
                                SQL_NTS),
                  SQL_SUCCESS);
        SQLFreeStmt(other, SQL_RESET_PARAMS);
        SQLSetStmtAttr(other, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
        SQLSetStmtAttr(other, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
        break;
      }
    }
    SQLFreeStmt(other, SQL_CLOSE);
    std::vector<int> rows = Rest(stmt_);
    const std::vector<int> want = c.autocommit ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 5};
    EXPECT_EQ(rows, want)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    if (!c.autocommit) ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_TRUE(Exec("DELETE FROM " + table_ + " WHERE k > 2"));
    if (!c.autocommit) ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, other);
}

// A statement reads what was committed before it began: neither a cursor left open nor an
// earlier read of the transaction holds it on an older snapshot, and a write that met
// another session's lock succeeds once the lock is gone.
TEST_P(Txn, EachStatementReadsWhatWasCommittedBeforeIt) {
  ConnectOther();
  ASSERT_TRUE(Exec("SET LOCK MODE TO NOT WAIT"));
  ASSERT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (1)"));
  const std::string count = "SELECT COUNT(*) FROM " + table_;
  SQLHSTMT open = NewStmt();
  // Autocommit, a cursor executed and not fetched.
  ASSERT_EQ(SQLExecDirect(open, (SQLCHAR*)("SELECT k FROM " + table_).c_str(), SQL_NTS), SQL_SUCCESS);
  ASSERT_TRUE(Run(otherStmt_, "INSERT INTO " + table_ + " VALUES (2)"));
  EXPECT_EQ(Select(stmt_, count), std::vector<int>{2});
  EXPECT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (3)"));
  // Manual commit: the cursor left open across the commit holds no snapshot.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_TRUE(Run(otherStmt_, "INSERT INTO " + table_ + " VALUES (4)"));
  EXPECT_EQ(Select(stmt_, count), std::vector<int>{4});
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  SQLFreeStmt(open, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(open, (SQLCHAR*)("SELECT k FROM " + table_).c_str(), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_TRUE(Run(otherStmt_, "INSERT INTO " + table_ + " VALUES (5)"));
  EXPECT_EQ(Select(stmt_, count), std::vector<int>{5});
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  // A write that met the other session's lock, then a read, then the lock goes.
  ASSERT_EQ(SQLSetConnectAttr(other_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_TRUE(Run(otherStmt_, "INSERT INTO " + table_ + " VALUES (6)"));
  EXPECT_FALSE(Exec("INSERT INTO " + table_ + " VALUES (7)"));
  EXPECT_EQ(Select(stmt_, count), std::vector<int>{5});
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(Select(stmt_, count), std::vector<int>{6});
  EXPECT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (7)"));
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(other_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0),
            SQL_SUCCESS);
  EXPECT_EQ(Committed(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  SQLFreeHandle(SQL_HANDLE_STMT, open);
}

// A cursor whose sensitivity reads SQL_INSENSITIVE delivers its result as of its execute,
// whatever statements of the same connection change meanwhile.
TEST_P(Txn, InsensitiveCursorShowsOneStateOfItsResult) {
  struct Case {
    const char* name;
    std::vector<int> before;
    std::vector<std::string> changes;
  };
  const Case kCases[] = {
      {"inserts around the row", {6}, {"INSERT INTO @ VALUES (1)", "INSERT INTO @ VALUES (9)"}},
      {"a delete and an insert", {1, 5, 9}, {"DELETE FROM @ WHERE k = 9", "INSERT INTO @ VALUES (7)"}},
  };
  SQLHSTMT writer = NewStmt();
  for (bool autocommit : {true, false}) {
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                (SQLPOINTER)(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (autocommit ? ", autocommit" : ", manual"));
      ASSERT_TRUE(Exec("DELETE FROM " + table_));
      for (int k : c.before)
        ASSERT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (" + std::to_string(k) + ")"));
      const std::string sql = "SELECT k FROM " + table_ + " ORDER BY k";
      ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS);
      SQLULEN sensitivity = 0;
      ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_SENSITIVITY, &sensitivity, 0, nullptr),
                SQL_SUCCESS);
      for (std::string change : c.changes) {
        change.replace(change.find('@'), 1, table_);
        ASSERT_TRUE(Run(writer, change));
      }
      std::vector<int> seen = Rest(stmt_);
      SQLFreeStmt(stmt_, SQL_CLOSE);
      if (sensitivity == SQL_INSENSITIVE) EXPECT_EQ(seen, c.before);
      if (!autocommit) ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, writer);
}

// A level autocommit cannot run answers SQL_SUCCESS_WITH_INFO (01S02), each time it is asked,
// and reads back the one in force; a transaction with work pending keeps its level (HY011).
TEST_P(Txn, IsolationAnswersSayWhatHolds) {
  auto level = [&] {
    SQLUINTEGER now = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &now, 0, nullptr), SQL_SUCCESS);
    return now;
  };
  auto set = [&](SQLULEN v) {
    SQLRETURN rc = SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)v, 0);
    return rc == SQL_SUCCESS ? std::string("ok") : std::to_string(rc) + " " + State(SQL_HANDLE_DBC, dbc_);
  };
  EXPECT_EQ(set(SQL_TXN_REPEATABLE_READ), "1 01S02");
  EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
  EXPECT_EQ(set(SQL_TXN_SERIALIZABLE), "1 01S02");
  EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
  // Asked again, the level is still not the one in force.
  EXPECT_EQ(set(SQL_TXN_SERIALIZABLE), "1 01S02");
  ASSERT_EQ(set(SQL_TXN_READ_COMMITTED), "ok");
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (1)"));
  EXPECT_EQ(set(SQL_TXN_SERIALIZABLE), "-1 HY011");
  EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(set(SQL_TXN_SERIALIZABLE), "ok");
  EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
}

// A level set in SQL is the connection's: the attribute reads it, setting the attribute
// afterwards reaches the server, and the statement begins no transaction, as SET LOCK MODE
// begins none.
TEST_P(Txn, IsolationSetInSqlIsTheConnections) {
  ConnectOther();
  auto level = [&] {
    SQLUINTEGER now = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &now, 0, nullptr), SQL_SUCCESS);
    return now;
  };
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_READ_UNCOMMITTED, 0),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("SET LOCK MODE TO NOT WAIT"));
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_READ_COMMITTED, 0),
            SQL_SUCCESS)
      << Diags(SQL_HANDLE_DBC, dbc_);
  ASSERT_TRUE(Exec("SET ISOLATION TO REPEATABLE READ"));
  EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_REPEATABLE_READ));
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_READ_COMMITTED, 0),
            SQL_SUCCESS)
      << Diags(SQL_HANDLE_DBC, dbc_);
  // At committed read each statement sees what another session committed before it.
  EXPECT_EQ(Select(stmt_, "SELECT k FROM " + table_), std::vector<int>{});
  ASSERT_TRUE(Run(otherStmt_, "INSERT INTO " + table_ + " VALUES (2)"));
  EXPECT_EQ(Select(stmt_, "SELECT k FROM " + table_), std::vector<int>{2});
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  // Under autocommit the stricter levels run as committed read, set either way.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"));
  EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
  ASSERT_TRUE(Exec("SET ISOLATION TO DIRTY READ"));
  EXPECT_EQ(level(), static_cast<SQLUINTEGER>(SQL_TXN_READ_UNCOMMITTED));
}

// A repeatable read transaction that has read waits for the write lock as its lock mode says,
// and writes once the holder lets it go without having changed anything.
TEST_P(Txn, RepeatableReadWriteWaitsForTheLock) {
  ConnectOther();
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_REPEATABLE_READ, 0),
            SQL_SUCCESS);
  ASSERT_TRUE(Exec("SET LOCK MODE TO WAIT 10"));
  EXPECT_EQ(Select(stmt_, "SELECT k FROM " + table_), std::vector<int>{});
  ASSERT_EQ(SQLSetConnectAttr(other_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  ASSERT_TRUE(Run(otherStmt_, "INSERT INTO " + table_ + " VALUES (1)"));
  SQLRETURN ended = SQL_ERROR;
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = SQLEndTran(SQL_HANDLE_DBC, other_, SQL_ROLLBACK);
  });
  EXPECT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (2)"));
  ender.join();
  EXPECT_EQ(ended, SQL_SUCCESS);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(other_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0),
            SQL_SUCCESS);
  EXPECT_EQ(Committed(), std::vector<int>{2});
}

KES_E2E_BUILDS(Txn);

}  // namespace
