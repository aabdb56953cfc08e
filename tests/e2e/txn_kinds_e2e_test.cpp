// txn_kinds_e2e_test.cpp -- transactions on every kind of database through the Driver
// Manager, both builds: a connection takes the logging and ANSI mode of the database it
// switches to in SQL, and SQLGetInfo says so; an ANSI database's transaction is open after any statement; a
// database without a log offers autocommit alone; a statement that changed nothing leaves
// no lock; a parameter array under autocommit is one commit whose failure every row reports.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "e2e_db.h"
#include "platform/informix/ixr_api.h"
#include "tests/io_faults.h"

namespace {

using kestest::IoFaults;

constexpr const char* kServer = "kes_e2e_data";

class TxnKinds : public DbTest {
 public:
  static void SetUpTestSuite() {
    DbTest::SetUpTestSuite();
    static bool made = false;
    if (made) return;
    made = true;
    ASSERT_EQ(ixr_connect((std::string("@") + kServer).c_str(), "tk_setup"), 0);
    for (const char* sql :
         {"CREATE DATABASE tk_ansi WITH LOG MODE ANSI", "CREATE DATABASE tk_none"})
      ASSERT_EQ(ixr_execute_immediate(sql), 0) << sql;
    ASSERT_EQ(ixr_disconnect("tk_setup"), 0);
  }

 protected:
  void TearDown() override {
    for (SQLHDBC h : opened_) {
      SQLDisconnect(h);
      SQLFreeHandle(SQL_HANDLE_DBC, h);
    }
    DbTest::TearDown();
  }

  // A new connection: `target` is a DATABASE=...; part and any other keywords.
  SQLHDBC Open(const std::string& target, SQLRETURN want = SQL_SUCCESS) {
    SQLHDBC h = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &h), SQL_SUCCESS);
    opened_.push_back(h);
    const std::string in = std::string("DSN=") + GetParam().dsn + ";" + target;
    EXPECT_EQ(SQLDriverConnect(h, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              want)
        << in << "\n"
        << Diags(SQL_HANDLE_DBC, h);
    return h;
  }
  static std::string In(const std::string& db) { return "DATABASE=" + db + "@" + kServer; }

  // Runs one statement on a fresh statement of h: its answer, and its diagnostics in *diags.
  static SQLRETURN Run(SQLHDBC h, const std::string& sql, std::string* diags = nullptr) {
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, h, &st);
    const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (diags != nullptr) *diags = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rc;
  }

  // The first column of a query's rows as a connection of its own sees them; {-1} when
  // the query fails.
  std::set<int> Seen(const std::string& db, const std::string& sql) {
    SQLHDBC peer = Open(In(db));
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, peer, &st);
    std::set<int> out;
    if (!SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) out.insert(-1);
    SQLINTEGER k = 0;
    SQLBindCol(st, 1, SQL_C_SLONG, &k, 0, nullptr);
    while (SQL_SUCCEEDED(SQLFetch(st))) out.insert(k);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
  }

  static SQLUINTEGER Autocommit(SQLHDBC h) {
    SQLUINTEGER ac = 99;
    EXPECT_EQ(SQLGetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr), SQL_SUCCESS);
    return ac;
  }

  // A database of its own for this build, made afresh.
  std::string Fresh(const std::string& stem, const char* kind = " WITH LOG") {
    const std::string db = stem + "_" + GetParam().name;
    EXPECT_EQ(ixr_connect((std::string("@") + kServer).c_str(), "tk_fresh"), 0);
    ixr_execute_immediate(("DROP DATABASE " + db).c_str());
    EXPECT_EQ(ixr_execute_immediate(("CREATE DATABASE " + db + kind).c_str()), 0);
    EXPECT_EQ(ixr_disconnect("tk_fresh"), 0);
    return db;
  }

  std::vector<SQLHDBC> opened_;
};

// A connection that switches in SQL to a logged database (from none, or from one without
// a log) commits each statement there under autocommit: another connection sees the table
// and the row at once, CLOSE DATABASE finds no transaction open, and the disconnect keeps
// them.
TEST_P(TxnKinds, AutocommitHoldsInTheDatabaseASwitchOpens) {
  struct Case {
    const char* start;
    bool create;  // CREATE DATABASE, else DATABASE of an existing one
  };
  const Case cases[] = {{"DATABASE=;INFSERVER=kes_e2e_data", true},
                        {"DATABASE=;INFSERVER=kes_e2e_data", false},
                        {"DATABASE=tk_none@kes_e2e_data", true},
                        {"DATABASE=tk_none@kes_e2e_data", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + (c.create ? ", CREATE DATABASE" : ", DATABASE"));
    const std::string db = "tk_switch" + std::to_string(n++) + "_" + GetParam().name;
    ASSERT_EQ(ixr_connect((std::string("@") + kServer).c_str(), "tk_fresh"), 0);
    ixr_execute_immediate(("DROP DATABASE " + db).c_str());
    if (!c.create)
      ASSERT_EQ(ixr_execute_immediate(("CREATE DATABASE " + db + " WITH LOG").c_str()), 0);
    ASSERT_EQ(ixr_disconnect("tk_fresh"), 0);

    SQLHDBC h = Open(c.start);
    ASSERT_EQ(Autocommit(h), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
    const std::string sw = c.create ? "CREATE DATABASE " + db + " WITH LOG" : "DATABASE " + db;
    ASSERT_EQ(Run(h, sw), SQL_SUCCESS);
    ASSERT_EQ(Run(h, "CREATE TABLE z (k INTEGER)"), SQL_SUCCESS);
    ASSERT_EQ(Run(h, "INSERT INTO z VALUES (7)"), SQL_SUCCESS);
    EXPECT_EQ(Seen(db, "SELECT k FROM z"), std::set<int>{7});
    std::string diags;
    EXPECT_EQ(Run(h, "CLOSE DATABASE", &diags), SQL_SUCCESS) << diags;
    EXPECT_EQ(Autocommit(h), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
    SQLDisconnect(h);
    EXPECT_EQ(Seen(db, "SELECT k FROM z"), std::set<int>{7});
  }
}

// Manual commit taken into a database without a log cannot hold there: the connection
// reads autocommit on from then on, and a logged database it goes to next still commits
// each statement.
TEST_P(TxnKinds, ASwitchToADatabaseWithoutALogEndsManualCommit) {
  const std::string db = Fresh("tk_back");
  SQLHDBC h = Open(In(db));
  ASSERT_EQ(Run(h, "CREATE TABLE y (k INTEGER)"), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  // Work in progress is never left behind by a switch: in SQL or by the attribute.
  ASSERT_EQ(Run(h, "INSERT INTO y VALUES (1)"), SQL_SUCCESS);
  std::string diags;
  EXPECT_EQ(Run(h, "DATABASE tk_none", &diags), SQL_ERROR);
  EXPECT_NE(diags.find("(-377)"), std::string::npos) << diags;
  EXPECT_EQ(SQLSetConnectAttr(h, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "tk_none", SQL_NTS),
            SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, h), "25000");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, h, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(Seen(db, "SELECT k FROM y"), std::set<int>{1});
  ASSERT_EQ(Run(h, "DATABASE tk_none"), SQL_SUCCESS);
  EXPECT_EQ(Autocommit(h), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  ASSERT_EQ(Run(h, "DATABASE " + db), SQL_SUCCESS);
  EXPECT_EQ(Autocommit(h), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  ASSERT_EQ(Run(h, "INSERT INTO y VALUES (3)"), SQL_SUCCESS);
  EXPECT_EQ(Seen(db, "SELECT k FROM y"), (std::set<int>{1, 3}));
}

// What SQLGetInfo says of transactions and of the database's mode follows the database a
// switch in SQL opened, whichever database the connection first asked in.
TEST_P(TxnKinds, GetInfoFollowsTheDatabaseASwitchOpens) {
  const std::string logged = Fresh("tk_info");
  struct Want {
    std::string db;
    SQLUSMALLINT capable, quoteCase;
    SQLUINTEGER isolations;
    const char* keywords;
  };
  const Want logging{logged, SQL_TC_ALL, SQL_IC_MIXED, 15, ""};
  const Want none{"tk_none", SQL_TC_NONE, SQL_IC_MIXED, SQL_TXN_READ_UNCOMMITTED, ""};
  const Want ansi{"tk_ansi", SQL_TC_ALL, SQL_IC_SENSITIVE, 15, "INT,REAL"};
  for (const Want* first : {&logging, &none, &ansi}) {
    SQLHDBC h = Open(In(first->db));
    for (const Want* w : {first, &none, &ansi, &logging, first}) {
      SCOPED_TRACE("from " + first->db + " in " + w->db);
      ASSERT_EQ(Run(h, "DATABASE " + w->db), SQL_SUCCESS);
      SQLUSMALLINT capable = 99, quoteCase = 99;
      SQLUINTEGER isolations = 99;
      char name[64] = "", keywords[64] = "?";
      EXPECT_EQ(SQLGetInfo(h, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr), SQL_SUCCESS);
      EXPECT_EQ(SQLGetInfo(h, SQL_TXN_ISOLATION_OPTION, &isolations, sizeof isolations, nullptr),
                SQL_SUCCESS);
      EXPECT_EQ(SQLGetInfo(h, SQL_QUOTED_IDENTIFIER_CASE, &quoteCase, sizeof quoteCase, nullptr),
                SQL_SUCCESS);
      EXPECT_EQ(SQLGetInfo(h, SQL_KEYWORDS, keywords, sizeof keywords, nullptr), SQL_SUCCESS);
      EXPECT_EQ(SQLGetInfo(h, SQL_DATABASE_NAME, name, sizeof name, nullptr), SQL_SUCCESS);
      EXPECT_EQ(capable, w->capable);
      EXPECT_EQ(isolations, w->isolations);
      EXPECT_EQ(quoteCase, w->quoteCase);
      EXPECT_STREQ(keywords, w->keywords);
      EXPECT_EQ(name, w->db);
    }
  }
}

// On an ANSI database every statement, a read as much as a write, opens the transaction:
// in manual commit the isolation level then stays (HY011) and BEGIN WORK is refused
// (-535) until COMMIT or ROLLBACK ends it.
TEST_P(TxnKinds, AnsiTransactionIsOpenAfterAnyStatement) {
  SQLHDBC setup = Open(In("tk_ansi"));
  Run(setup, "DROP TABLE a");
  ASSERT_EQ(Run(setup, "CREATE TABLE a (k INTEGER)"), SQL_SUCCESS);
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, setup, SQL_COMMIT), SQL_SUCCESS);
  for (const char* first : {"UPDATE a SET k = 1 WHERE k = 0", "SELECT k FROM a"}) {
    SCOPED_TRACE(first);
    SQLHDBC h = Open(In("tk_ansi"));
    ASSERT_EQ(SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    SQLUINTEGER level = 0;
    ASSERT_EQ(SQLGetConnectAttr(h, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
    const SQLUINTEGER other =
        level == SQL_TXN_SERIALIZABLE ? SQL_TXN_READ_COMMITTED : SQL_TXN_SERIALIZABLE;
    const SQLRETURN rc = Run(h, first);
    ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << rc;
    EXPECT_EQ(SQLSetConnectAttr(h, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)(uintptr_t)other, 0),
              SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, h), "HY011");
    std::string diags;
    EXPECT_EQ(Run(h, "BEGIN WORK", &diags), SQL_ERROR);
    EXPECT_NE(diags.find("(-535)"), std::string::npos) << diags;
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, h, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(h, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)(uintptr_t)other, 0),
              SQL_SUCCESS);
    EXPECT_EQ(Run(h, "BEGIN WORK"), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h, SQL_ROLLBACK), SQL_SUCCESS);
  }
  // Under autocommit the transaction a cursor's SELECT opened holds none of the
  // application's work: BEGIN WORK and DATABASE go ahead while the cursor is open.
  SQLHDBC h = Open(In("tk_ansi"));
  SQLHSTMT cur = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h, &cur), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(cur, (SQLCHAR*)"SELECT k FROM a", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Run(h, "BEGIN WORK"), SQL_SUCCESS);
  EXPECT_EQ(Run(h, "ROLLBACK WORK"), SQL_SUCCESS);
  SQLFreeStmt(cur, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(cur, (SQLCHAR*)"SELECT k FROM a", SQL_NTS), SQL_SUCCESS);
  std::string diags;
  EXPECT_EQ(Run(h, "DATABASE e2edata", &diags), SQL_SUCCESS) << diags;
  SQLFreeHandle(SQL_HANDLE_STMT, cur);
}

// A database without a log has no transactions: SQL_TXN_CAPABLE says none, manual commit
// is refused (HYC00, or a warning of the connect that asked for it) and autocommit reads
// on; BEGIN WORK is refused; SQLEndTran has nothing to end, and a row inserted stays.
TEST_P(TxnKinds, DatabaseWithoutALogHasAutocommitAlone) {
  SQLHDBC h = Open(In("tk_none"));
  SQLUSMALLINT capable = 99;
  ASSERT_EQ(SQLGetInfo(h, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr), SQL_SUCCESS);
  EXPECT_EQ(capable, SQL_TC_NONE);
  EXPECT_EQ(SQLSetConnectAttr(h, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, h), "HYC00");
  EXPECT_EQ(Autocommit(h), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  Run(h, "DROP TABLE n");
  ASSERT_EQ(Run(h, "CREATE TABLE n (k INTEGER)"), SQL_SUCCESS);
  std::string diags;
  EXPECT_EQ(Run(h, "BEGIN WORK", &diags), SQL_ERROR);
  EXPECT_NE(diags.find("(-256)"), std::string::npos) << diags;
  ASSERT_EQ(Run(h, "INSERT INTO n VALUES (5)"), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(Seen("tk_none", "SELECT k FROM n"), std::set<int>{5});

  // Asked for at the connect, by the data source's keyword or before connecting.
  SQLHDBC noac = Open(In("tk_none") + ";NOAC=1", SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_DBC, noac), "01S02");
  EXPECT_EQ(Autocommit(noac), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  SQLHDBC preset = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &preset), SQL_SUCCESS);
  opened_.push_back(preset);
  ASSERT_EQ(SQLSetConnectAttr(preset, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  const std::string in = std::string("DSN=") + GetParam().dsn + ";" + In("tk_none");
  EXPECT_EQ(SQLDriverConnect(preset, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_DBC, preset), "01S02");
  EXPECT_EQ(Autocommit(preset), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
}

// In manual commit a statement that changed nothing (it failed, or found no row) leaves
// the database's write lock behind when its transaction has written nothing before it:
// another session writes at once. After a write of its own, the lock stays.
TEST_P(TxnKinds, AStatementThatChangedNothingLeavesNoLock) {
  ASSERT_TRUE(Recreate("tk_lock", "k INTEGER PRIMARY KEY"));
  ASSERT_TRUE(Exec("INSERT INTO tk_lock VALUES (1)"));
  SQLHDBC other = Open(In("e2edata"));
  ASSERT_EQ(Run(other, "SET LOCK MODE TO NOT WAIT"), SQL_SUCCESS);
  struct Case {
    const char* before;  // a write of the same transaction first, or nothing
    const char* sql;
    SQLRETURN rc;
    bool locked;  // the other session's write meets the lock
  };
  const Case cases[] = {
      {nullptr, "DROP TABLE tk_missing", SQL_ERROR, false},
      {nullptr, "INSERT INTO tk_lock VALUES (1)", SQL_ERROR, false},
      {nullptr, "UPDATE tk_lock SET k = 5 WHERE k = 9", SQL_NO_DATA, false},
      {nullptr, "DELETE FROM tk_lock WHERE k = 9", SQL_NO_DATA, false},
      {"INSERT INTO tk_lock VALUES (2)", "INSERT INTO tk_lock VALUES (1)", SQL_ERROR, true},
  };
  int k = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before ? c.before : "") + " / " + c.sql);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
              SQL_SUCCESS);
    if (c.before != nullptr) ASSERT_EQ(Run(dbc_, c.before), SQL_SUCCESS);
    EXPECT_EQ(Run(dbc_, c.sql), c.rc);
    std::string diags;
    const SQLRETURN rc =
        Run(other, "INSERT INTO tk_lock VALUES (" + std::to_string(++k) + ")", &diags);
    if (c.locked) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_NE(diags.find("(-107)"), std::string::npos) << diags;
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS) << diags;
    }
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0),
              SQL_SUCCESS);
  }
}

// A parameter array under autocommit is one transaction: a failing row takes back only
// its own work, the rows before it are committed and reported so, the rows after it are
// not run; when the one commit fails, every row reports it and none stays.
TEST_P(TxnKinds, AutocommitArrayIsOneCommit) {
  const std::string db = Fresh("tk_array");
  IoFaults::Install();
  SQLHDBC h = Open(In(db));
  ASSERT_EQ(Run(h, "CREATE TABLE t (k INTEGER PRIMARY KEY)"), SQL_SUCCESS);
  ASSERT_EQ(Run(h, "INSERT INTO t VALUES (3)"), SQL_SUCCESS);
  SQLHSTMT st = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h, &st), SQL_SUCCESS);
  SQLINTEGER ids[4] = {1, 2, 3, 4};
  SQLUSMALLINT status[4] = {};
  SQLULEN processed = 0;
  SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)4, 0);
  SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
  SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  ASSERT_EQ(
      SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ids, 0, nullptr),
      SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(st, (SQLCHAR*)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);

  EXPECT_EQ(SQLExecute(st), SQL_ERROR);
  const std::vector<SQLUSMALLINT> failingRow = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS,
                                                SQL_PARAM_ERROR, SQL_PARAM_UNUSED};
  EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), failingRow);
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(Seen(db, "SELECT k FROM t"), (std::set<int>{1, 2, 3}));

  ids[0] = 11, ids[1] = 12, ids[2] = 13, ids[3] = 14;
  IoFaults::Arm("/" + db + ".db", IoFaults::Kind::Write, 1, SQLITE_FULL, true);
  EXPECT_EQ(SQLExecute(st), SQL_ERROR);
  EXPECT_GT(IoFaults::Disarm(), 0);
  const std::string diags = Diags(SQL_HANDLE_STMT, st);
  EXPECT_NE(diags.find("rolled back"), std::string::npos) << diags;
  const std::vector<SQLUSMALLINT> allFailed(4, SQL_PARAM_ERROR);
  EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 4), allFailed);
  EXPECT_EQ(processed, 4u);
  EXPECT_EQ(Seen(db, "SELECT k FROM t"), (std::set<int>{1, 2, 3}));

  // The connection goes on committing.
  EXPECT_EQ(SQLExecute(st), SQL_SUCCESS);
  EXPECT_EQ(Seen(db, "SELECT k FROM t"), (std::set<int>{1, 2, 3, 11, 12, 13, 14}));
  SQLFreeHandle(SQL_HANDLE_STMT, st);
}

KES_E2E_BUILDS(TxnKinds);

}  // namespace
