// txn_cursor_e2e_test.cpp -- forward-only cursors and statements in progress when their
// connection's transaction ends, through the Driver Manager on both builds and every kind
// of database: a cursor goes on delivering the rows of its execute, none lost or repeated,
// whichever way the transaction ended; a positioned write after the end reaches no row the
// cursor no longer holds; what the table holds is what another session reads.

#include <algorithm>
#include <map>
#include <random>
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

// The row a FOR UPDATE cursor stands on deleted by another statement of the connection,
// and a row inserted after it taking its rowid: a positioned UPDATE or DELETE changes no
// row and says so, with or without the insert, in a transaction or not.
TEST_P(TxnCursor, PositionedWriteOnADeletedRowChangesNothing) {
  for (bool insertAfter : {false, true}) {
    for (const char* verb : {"UPDATE tc SET v = -1", "DELETE FROM tc"}) {
      SCOPED_TRACE(std::string(verb) + (insertAfter ? " after delete and insert" : " after delete"));
      SQLHSTMT other = Stmt(), cur = Stmt(), pos = Stmt();
      const std::string name = "c_gone" + std::to_string(stmts_.size());
      ASSERT_EQ(SQLSetCursorName(cur, (SQLCHAR*)name.c_str(), SQL_NTS), SQL_SUCCESS);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(cur, (SQLCHAR*)"SELECT id, v FROM tc WHERE id = 6 FOR UPDATE", SQL_NTS)))
          << Diags(SQL_HANDLE_STMT, cur);
      ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
      Run(other, "DELETE FROM tc WHERE id = 6");
      if (insertAfter) Run(other, "INSERT INTO tc VALUES (9, 90)");
      const std::string write = std::string(verb) + " WHERE CURRENT OF " + name;
      EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)write.c_str(), SQL_NTS), SQL_ERROR);
      SQLFreeStmt(pos, SQL_CLOSE);
      SQLFreeStmt(cur, SQL_CLOSE);
      End(true);
      EXPECT_EQ(PeerTable(), insertAfter ? "1:10 2:20 3:30 4:40 5:50 9:90" : "1:10 2:20 3:30 4:40 5:50");
      Run(other, "DELETE FROM tc WHERE id = 9");
      Run(other, "INSERT INTO tc VALUES (6, 60)");
      End(true);
    }
  }
}

// The same for a row the cursor read ahead: deleted and its rowid taken by an insert
// before the fetch that delivers it.
TEST_P(TxnCursor, PositionedWriteOnARowReplacedBeforeItsFetchChangesNothing) {
  SQLHSTMT other = Stmt(), cur = Stmt(), pos = Stmt();
  ASSERT_EQ(SQLSetCursorName(cur, (SQLCHAR*)"c_ahead", SQL_NTS), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(cur, (SQLCHAR*)"SELECT id, v FROM tc WHERE id >= 5 FOR UPDATE", SQL_NTS)))
      << Diags(SQL_HANDLE_STMT, cur);
  SQLINTEGER id = 0;
  ASSERT_EQ(SQLBindCol(cur, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
  ASSERT_EQ(id, 5);
  Run(other, "DELETE FROM tc WHERE id = 6");
  Run(other, "INSERT INTO tc VALUES (9, 90)");
  ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
  ASSERT_EQ(id, 6);
  EXPECT_EQ(SQLExecDirect(pos, (SQLCHAR*)"UPDATE tc SET v = -1 WHERE CURRENT OF c_ahead", SQL_NTS), SQL_ERROR);
  SQLFreeStmt(pos, SQL_CLOSE);
  SQLFreeStmt(cur, SQL_CLOSE);
  End(true);
  EXPECT_EQ(PeerTable(), "1:10 2:20 3:30 4:40 5:50 9:90");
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

// Statements in the middle of their work when the transaction ends: a long value read in
// pieces goes on whole, as its execute saw it; a statement still taking its parameters at
// execution keeps the transaction from ending (HY010), and its row, once all is sent, is
// the transaction's.
TEST_P(TxnCursor, StatementsInTheMiddleOfTheirWork) {
  ASSERT_TRUE(Recreate("tc_long", "id INTEGER, t TEXT"));
  End(true);
  std::string big(100000, ' ');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  SQLHSTMT other = Stmt(), cur = Stmt();
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    SQLLEN len = static_cast<SQLLEN>(big.size());
    ASSERT_EQ(SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, big.size(), 0, big.data(),
                               len, &len),
              SQL_SUCCESS);
    Run(other, "INSERT INTO tc_long VALUES (1, ?)");
    SQLFreeStmt(other, SQL_RESET_PARAMS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(cur, (SQLCHAR*)"SELECT t FROM tc_long WHERE id = 1", SQL_NTS)));
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    std::vector<char> piece(10001);
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(cur, 1, SQL_C_CHAR, piece.data(), static_cast<SQLLEN>(piece.size()), &ind),
              SQL_SUCCESS_WITH_INFO);
    std::string got = piece.data();
    End(commit);
    SQLRETURN rc;
    while ((rc = SQLGetData(cur, 1, SQL_C_CHAR, piece.data(), static_cast<SQLLEN>(piece.size()), &ind)) ==
           SQL_SUCCESS_WITH_INFO)
      got += piece.data();
    ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, cur);
    got += piece.data();
    EXPECT_TRUE(got == big) << "read " << got.size() << " bytes";
    SQLFreeStmt(cur, SQL_CLOSE);
    Run(other, "DELETE FROM tc_long");
    End(true);
  }
  // Parameters at execution: the transaction cannot end in the middle of them.
  SQLLEN dae = SQL_DATA_AT_EXEC;
  SQLINTEGER token = 1;
  ASSERT_EQ(SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0, &token, 0, &dae),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(other, (SQLCHAR*)"INSERT INTO tc_long VALUES (2, ?)", SQL_NTS), SQL_NEED_DATA);
  SQLPOINTER which = nullptr;
  ASSERT_EQ(SQLParamData(other, &which), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(other, (SQLPOINTER) "hello", 5), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "HY010");
  ASSERT_EQ(SQLPutData(other, (SQLPOINTER) " world", 6), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(other, &which), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, other);
  SQLFreeStmt(other, SQL_RESET_PARAMS);
  End(false);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(cur, (SQLCHAR*)"SELECT count(*) FROM tc_long", SQL_NTS)));
  SQLINTEGER rows = -1;
  ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
  SQLGetData(cur, 1, SQL_C_SLONG, &rows, 0, nullptr);
  SQLFreeStmt(cur, SQL_CLOSE);
  // Without a log the row was committed as it was written.
  EXPECT_EQ(rows, Logged() ? 0 : 1);
}

// A model of what one connection sees through forward-only cursors left open while it
// writes on another statement and ends transactions every way: random steps on two cursors
// with rowsets of one to three rows, row limits and FOR UPDATE, compared after every step
// with the model. A cursor delivers the rows of its execute, in its rowsets, to its end; a
// positioned write through it changes the row it delivered last, or is refused once that
// row is gone or a rollback it outlived took work back; another session reads what was
// committed, the connection what it wrote too. Reproducible: KES_TXNCUR_SEED,
// KES_TXNCUR_CASES and KES_TXNCUR_STEPS pick the runs, KES_TXNCUR_VERBOSE prints the steps.
TEST_P(TxnCursor, RandomStepsMatchTheModel) {
  using Table = std::map<int, int>;
  struct Cur {
    SQLHSTMT h = nullptr;
    std::string name;
    bool open = false, forUpdate = false;
    bool undone = false;  // a rollback it outlived took work back
    SQLULEN rowset = 1;
    std::vector<std::pair<int, int>> rest;
    std::vector<int> restBirth;  // the insert that made each row of rest
    int current = 0;  // the id of the row a positioned write names, 0 for none
    int currentBirth = 0;  // and the insert that made that row
    size_t left = 0;  // rows the row limit lets through yet
  };
  const uint64_t first = EnvNumber("KES_TXNCUR_SEED", 1);
  const uint64_t cases = EnvNumber("KES_TXNCUR_CASES", 8);
  const uint64_t steps = EnvNumber("KES_TXNCUR_STEPS", 80);
  SQLHSTMT other = Stmt();
  const auto show = [](const Table& t) {
    std::string out;
    for (auto [id, v] : t) out += (out.empty() ? "" : " ") + std::to_string(id) + ":" + std::to_string(v);
    return out;
  };
  for (uint64_t seed = first; seed < first + cases; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    Run(other, "DELETE FROM tc");
    End(true);
    Table committed, view;
    // Each row's insert: a row deleted and inserted again under its id is another row.
    std::map<int, int> born, bornCommitted;
    int births = 0;
    bool wrote = false;  // the transaction changed a row
    bool autocommit = !Logged();
    if (Logged()) SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    Cur curs[2];
    for (int k = 0; k < 2; ++k) {
      curs[k].h = Stmt();
      curs[k].name = "c_m" + std::to_string(seed) + "_" + std::to_string(k);
      ASSERT_EQ(SQLSetCursorName(curs[k].h, (SQLCHAR*)curs[k].name.c_str(), SQL_NTS), SQL_SUCCESS);
    }
    std::string trail;
    for (uint64_t step = 0; step < steps; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + trail);
      const int op = pick(13);
      Cur& c = curs[pick(2)];
      const int id = 1 + pick(8);
      const int v = pick(1000);
      const auto write = [&](const std::string& sql, bool changes) {
        Run(other, sql);
        if (autocommit && changes) committed = view;
        wrote = wrote || (!autocommit && changes);
      };
      std::string what;
      if (op <= 1) {  // insert
        what = "insert " + std::to_string(id);
        if (view.count(id)) continue;
        view[id] = v;
        born[id] = ++births;
        if (autocommit) bornCommitted = born;
        write("INSERT INTO tc VALUES (" + std::to_string(id) + ", " + std::to_string(v) + ")", true);
      } else if (op == 2) {
        what = "update " + std::to_string(id);
        const bool has = view.count(id) != 0;
        if (has) view[id] = v;
        write("UPDATE tc SET v = " + std::to_string(v) + " WHERE id = " + std::to_string(id), has);
      } else if (op == 3) {
        what = "delete " + std::to_string(id);
        const bool has = view.erase(id) != 0;
        write("DELETE FROM tc WHERE id = " + std::to_string(id), has);
      } else if (op <= 5) {  // open
        SQLFreeStmt(c.h, SQL_CLOSE);
        c.forUpdate = pick(2) == 0;
        c.rowset = c.forUpdate ? 1 : 1 + pick(3);
        const SQLULEN maxRows = pick(3) == 0 ? 1 + pick(4) : 0;
        what = "open " + c.name + (c.forUpdate ? " for update" : "") + " rowset " + std::to_string(c.rowset) +
               " max " + std::to_string(maxRows);
        SQLSetStmtAttr(c.h, SQL_ATTR_MAX_ROWS, (SQLPOINTER)maxRows, 0);
        SQLSetStmtAttr(c.h, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)c.rowset, 0);
        const std::string sql = std::string("SELECT id, v FROM tc ") + (c.forUpdate ? "FOR UPDATE" : "ORDER BY id");
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(c.h, (SQLCHAR*)sql.c_str(), SQL_NTS))) << Diags(SQL_HANDLE_STMT, c.h);
        c.open = true;
        c.undone = false;
        c.current = 0;
        // Without ORDER BY, the rows a limit lets through are any of them.
        c.rest.assign(view.begin(), view.end());
        c.restBirth.clear();
        for (auto [k, w] : view) c.restBirth.push_back(born[k]);
        c.left = maxRows ? maxRows : c.rest.size();
      } else if (op <= 8) {  // fetch a rowset
        what = "fetch " + c.name;
        if (!c.open) continue;
        SQLINTEGER ids[3] = {}, vs[3] = {};
        SQLULEN fetched = 0;
        SQLSetStmtAttr(c.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        SQLBindCol(c.h, 1, SQL_C_SLONG, ids, 0, nullptr);
        SQLBindCol(c.h, 2, SQL_C_SLONG, vs, 0, nullptr);
        const SQLRETURN rc = SQLFetch(c.h);
        SQLSetStmtAttr(c.h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLFreeStmt(c.h, SQL_UNBIND);
        if (c.rest.empty() || c.left == 0) {
          ASSERT_EQ(rc, SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, c.h);
          c.current = 0;
        } else {
          ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, c.h);
          const size_t n = std::min<size_t>({c.rowset, c.rest.size(), c.left});
          c.left -= n;
          ASSERT_EQ(fetched, n);
          // A FOR UPDATE cursor has no order: it delivers each row of its execute once.
          for (size_t i = 0; i < n; ++i) {
            auto it = std::find(c.rest.begin(), c.forUpdate ? c.rest.end() : c.rest.begin() + 1,
                                std::make_pair(int{ids[i]}, int{vs[i]}));
            ASSERT_TRUE(it != c.rest.end() && (c.forUpdate || it == c.rest.begin()))
                << c.name << " delivered " << ids[i] << ":" << vs[i] << ", its execute saw " << [&] {
                     std::string out;
                     for (auto [k, w] : c.rest) out += " " + std::to_string(k) + ":" + std::to_string(w);
                     return out;
                   }() << "; the table holds " << PeerTable();
            c.current = ids[i];
            c.currentBirth = c.restBirth[static_cast<size_t>(it - c.rest.begin())];
            c.restBirth.erase(c.restBirth.begin() + (it - c.rest.begin()));
            if (std::getenv("KES_TXNCUR_VERBOSE")) std::fprintf(stderr, "%s got %d:%d\n", c.name.c_str(), ids[i], vs[i]);
            c.rest.erase(it);
          }
        }
      } else if (op == 9) {  // positioned write
        what = "positioned " + c.name;
        if (!c.open || !c.forUpdate || c.current == 0) continue;
        const bool del = pick(2) == 0;
        const std::string sql = del ? "DELETE FROM tc WHERE CURRENT OF " + c.name
                                    : "UPDATE tc SET v = " + std::to_string(v) + " WHERE CURRENT OF " + c.name;
        what += del ? " delete" : " update";
        const SQLRETURN rc = SQLExecDirect(other, (SQLCHAR*)sql.c_str(), SQL_NTS);
        const std::string diags = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, other);
        SQLFreeStmt(other, SQL_CLOSE);
        if (c.undone || view.count(c.current) == 0 || born[c.current] != c.currentBirth) {
          // The row it names is gone, or a rollback may have taken it back: no other row changes.
          ASSERT_NE(rc, SQL_SUCCESS) << sql;
        } else {
          ASSERT_EQ(rc, SQL_SUCCESS) << sql << "\n" << diags;
          if (del) view.erase(c.current);
          else view[c.current] = v;
          if (autocommit) committed = view;
          wrote = wrote || !autocommit;
        }
      } else if (op == 10 || op == 11) {  // end the transaction
        const bool commit = op == 10;
        const int how = pick(3);
        what = std::string(commit ? "commit" : "rollback") + (how == 0 ? " dbc" : how == 1 ? " env" : " sql");
        if (how == 0) {
          ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_SUCCESS);
        } else if (how == 1) {
          ASSERT_EQ(SQLEndTran(SQL_HANDLE_ENV, env_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_SUCCESS);
        } else {
          Run(other, commit ? "COMMIT WORK" : "ROLLBACK WORK");
        }
        if (commit) {
          committed = view;
          bornCommitted = born;
        } else {
          view = committed;
          born = bornCommitted;
        }
        if (!commit && wrote)
          for (Cur& k : curs) k.undone = k.undone || k.open;
        wrote = false;
      } else {  // autocommit switch
        if (!Logged()) continue;
        autocommit = !autocommit;
        what = autocommit ? "autocommit on" : "autocommit off";
        ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                    (SQLPOINTER)(autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
        // Turning autocommit on commits the transaction.
        if (autocommit) {
          committed = view;
          bornCommitted = born;
          wrote = false;
        }
      }
      trail += "\n  " + what;
      if (std::getenv("KES_TXNCUR_VERBOSE")) std::fprintf(stderr, "%s | %s\n", what.c_str(), show(view).c_str());
      ASSERT_EQ(PeerTable(), show(committed));
    }
    for (Cur& k : curs) SQLFreeStmt(k.h, SQL_CLOSE);
    End(false);
    if (Logged()) SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  }
}


KES_E2E_BUILDS(TxnCursor);
KES_E2E_KINDS(TxnCursor);

}  // namespace
