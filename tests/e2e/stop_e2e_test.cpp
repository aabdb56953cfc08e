// stop_e2e_test.cpp -- a statement that would run for many seconds, stopped: SQLCancel
// from another thread ends it with HY008, and a query timeout ends it with HYT00 once
// the timeout expires; the statement and its connection go on working afterwards. Each
// driver library is loaded directly, so that the cancel reaches the driver while the
// statement's call runs.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "direct_api.h"
#include "e2e_db.h"

namespace {

// Many seconds of work on six copies of the system catalog.
const char* const kSlow =
    "select count(*) from systables a, systables b, systables c, systables d, systables e, "
    "systables f where a.tabid + b.tabid + c.tabid + d.tabid + e.tabid + f.tabid > 0";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

class StopRunning : public DmTest {
 public:
  static void SetUpTestSuite() {
    DmTest::SetUpTestSuite();
    MakeDatabase("kes_stop", "stopdb");
  }

 protected:
  void SetUp() override {
    DmTest::SetUp();
    denv_ = api_.NewEnv();
    conn_ = api_.Connect(denv_, std::string("DSN=") + GetParam().dsn + ";DATABASE=stopdb@kes_stop");
    ASSERT_NE(conn_, nullptr);
    ASSERT_EQ(api_.AllocHandle(SQL_HANDLE_STMT, conn_, &stmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (stmt_ != nullptr) {
      EXPECT_EQ(api_.FreeHandle(SQL_HANDLE_STMT, stmt_), SQL_SUCCESS);
    }
    if (conn_ != nullptr) api_.Release(denv_, conn_);
    DmTest::TearDown();
  }
  // The slow statement run to its first row: the call's answer.
  SQLRETURN RunSlow() {
    SQLRETURN rc = api_.ExecDirect(stmt_, kSlow);
    if (SQL_SUCCEEDED(rc)) rc = api_.Fetch(stmt_);
    return rc;
  }
  // A short statement on the same statement handle still runs.
  void ExpectStillWorking() {
    ASSERT_EQ(api_.FreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(api_.ExecDirect(stmt_, "select count(*) from systables a, systables b"),
              SQL_SUCCESS)
        << api_.DiagRec(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(api_.Fetch(stmt_), SQL_SUCCESS);
    EXPECT_EQ(api_.FreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  }

  DirectApi api_{GetParam()};
  SQLHENV denv_ = nullptr;
  SQLHDBC conn_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

TEST_P(StopRunning, CancelFromAnotherThreadEndsTheStatement) {
  std::atomic<bool> done{false};
  SQLRETURN rc = SQL_SUCCESS;
  const Clock::time_point started = Clock::now();
  std::thread runner([&] {
    rc = RunSlow();
    done = true;
  });
  // Cancelled about every 100 ms until it ends: a cancel that comes before the call
  // starts running closes an idle statement and changes nothing.
  while (!done.load() && Seconds(started) < 30) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done.load()) {
      EXPECT_TRUE(SQL_SUCCEEDED(api_.Cancel(stmt_)));
    }
  }
  runner.join();
  EXPECT_LT(Seconds(started), 5.0);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(api_.State(SQL_HANDLE_STMT, stmt_), "HY008") << api_.DiagRec(SQL_HANDLE_STMT, stmt_);
  ExpectStillWorking();
}

// A cancel that comes while SQLExecDirect still prepares its text (a long IN list here)
// stops the call as one that comes during the execute does: whenever the cancel found
// the call running (it answered SQL_SUCCESS, not the SQL_SUCCESS_WITH_INFO of an idle
// statement it closed), the call answers HY008, within moments.
TEST_P(StopRunning, CancelDuringThePrepareEndsTheStatement) {
  std::string sql = std::string(kSlow) + " and a.tabid not in (-1";
  for (int k = 2; k <= 4000; ++k) sql += ", -" + std::to_string(k);
  sql += ")";
  int reached = 0;
  for (int delayUs : {0, 0, 10, 20, 50, 100, 200, 500, 1000, 2000}) {
    SCOPED_TRACE(delayUs);
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    SQLRETURN cancelled = SQL_ERROR;
    std::thread canceller([&] {
      while (!started.load()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      cancelled = api_.Cancel(stmt_);
      // One that came before the call began closed the idle statement: the call is
      // stopped by later ones, so that it does not run its many seconds.
      while (cancelled != SQL_SUCCESS && !done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done.load()) (void)api_.Cancel(stmt_);
      }
    });
    const Clock::time_point begun = Clock::now();
    started = true;
    const SQLRETURN rc = RunSlow();
    done = true;
    const double took = Seconds(begun);
    canceller.join();
    EXPECT_TRUE(SQL_SUCCEEDED(cancelled));
    if (cancelled == SQL_SUCCESS) {
      ++reached;
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(api_.State(SQL_HANDLE_STMT, stmt_), "HY008")
          << api_.DiagRec(SQL_HANDLE_STMT, stmt_);
      EXPECT_LT(took, 5.0);
    }
    ASSERT_EQ(api_.FreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  }
  // Most cancels come while the call runs; the statement still works afterwards.
  EXPECT_GE(reached, 5);
  ExpectStillWorking();
}

TEST_P(StopRunning, QueryTimeoutEndsTheStatement) {
  ASSERT_EQ(api_.SetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1), SQL_SUCCESS)
      << api_.DiagRec(SQL_HANDLE_STMT, stmt_);
  SQLULEN timeout = 0;
  ASSERT_EQ(api_.GetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, &timeout), SQL_SUCCESS);
  EXPECT_EQ(timeout, 1u);
  const Clock::time_point started = Clock::now();
  EXPECT_EQ(RunSlow(), SQL_ERROR);
  const double took = Seconds(started);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(api_.State(SQL_HANDLE_STMT, stmt_), "HYT00") << api_.DiagRec(SQL_HANDLE_STMT, stmt_);
  // A statement shorter than the timeout is not touched by it.
  ExpectStillWorking();
}

// A static or keyset-driven cursor reads its whole result (or its keys) at execute, in
// many fetches of the server's cursor: a cancel at any moment of the read, and a query
// timeout counted from the execute's start, end it as they end a single statement,
// where the read went on to its end (a timeout) or stopped only when the cancel fell
// inside one of its fetches. The statement runs on the test's thread, the cancels come
// from another.
TEST_P(StopRunning, ScrollableCursorsStopWhileTheyReadTheirResult) {
  auto exec = [&](const std::string& sql) {
    const SQLRETURN rc = api_.ExecDirect(stmt_, sql);
    EXPECT_EQ(rc, SQL_SUCCESS) << sql << ": " << api_.DiagRec(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(api_.FreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  };
  exec("create table many (id integer primary key)");
  exec("insert into many values (1)");
  for (int k = 0; k < 10; ++k)
    exec("insert into many select id + " + std::to_string(1 << k) + " from many");
  // Five million rows, each at once: most of the read is the cursor's own work
  // between the server's fetches, where a cancel used to fall without effect. And ten
  // thousand rows, each after some thousands of the server's steps: every fetch takes
  // well under the timeout, the whole read many times it.
  const char* many = "select first 5000000 a.id, b.id, c.id from many a, many b, many c";
  const char* slow =
      "select a.id, b.id from many a, many b where b.id <= 10 and (select count(*) "
      "from many c, many d where d.id <= 8 and c.id + d.id > a.id + b.id) > 0";
  for (SQLULEN type : {SQLULEN{SQL_CURSOR_STATIC}, SQLULEN{SQL_CURSOR_KEYSET_DRIVEN}}) {
    for (bool cancel : {true, false}) {
      SCOPED_TRACE(std::string(type == SQL_CURSOR_STATIC ? "static" : "keyset-driven") +
                   (cancel ? ", cancelled" : ", timed out"));
      ASSERT_TRUE(
          SQL_SUCCEEDED(api_.SetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type)));
      ASSERT_EQ(api_.SetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)(SQLULEN)(cancel ? 0 : 1)),
                SQL_SUCCESS);
      std::atomic<bool> done{false};
      const Clock::time_point started = Clock::now();
      // Cancelled once, when the read is well under way.
      std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (cancel && !done.load()) {
          EXPECT_TRUE(SQL_SUCCEEDED(api_.Cancel(stmt_)));
        }
      });
      SQLRETURN rc = api_.ExecDirect(stmt_, cancel ? many : slow);
      if (SQL_SUCCEEDED(rc)) rc = api_.FetchScroll(stmt_, SQL_FETCH_LAST, 0);
      done = true;
      canceller.join();
      const double took = Seconds(started);
      if (!cancel) {
        EXPECT_GE(took, 0.9);
      }
      EXPECT_LT(took, 5.0);
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(api_.State(SQL_HANDLE_STMT, stmt_), cancel ? "HY008" : "HYT00")
          << api_.DiagRec(SQL_HANDLE_STMT, stmt_);
      // The statement and its connection go on working.
      ASSERT_EQ(api_.FreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
      ASSERT_EQ(api_.SetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)0), SQL_SUCCESS);
      ASSERT_EQ(api_.ExecDirect(stmt_, "select id from many where id < 3"), SQL_SUCCESS)
          << api_.DiagRec(SQL_HANDLE_STMT, stmt_);
      EXPECT_EQ(api_.FetchScroll(stmt_, SQL_FETCH_LAST, 0), SQL_SUCCESS);
      SQLINTEGER id = 0;
      EXPECT_EQ(api_.GetInteger(stmt_, 1, &id), SQL_SUCCESS);
      EXPECT_EQ(id, 2);
      ASSERT_EQ(api_.FreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    }
  }
  ASSERT_EQ(
      api_.SetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY),
      SQL_SUCCESS);
  exec("drop table many");
}

// A watchdog cancelling a statement while its worker runs it and frees it: one thread
// allocates, runs, reads and frees statements, two others cancel whichever handle was
// last published. Every call answers what ODBC defines for it: the execute runs or is
// cancelled (HY008), a fetch reads, is cancelled or finds its cursor closed by a cancel
// (HY010), the free succeeds, and a cancel that falls on a handle being freed
// answers success or SQL_INVALID_HANDLE and touches nothing of the freed statement (the
// sanitizers see any read of it). KES_CANCEL_FREE_ROUNDS sets the number of statements.
TEST_P(StopRunning, CancelBesideExecuteAndFreeOfTheSameStatement) {
  const int rounds = std::getenv("KES_CANCEL_FREE_ROUNDS") != nullptr
                         ? std::atoi(std::getenv("KES_CANCEL_FREE_ROUNDS"))
                         : 200;
  std::atomic<SQLHSTMT> current{nullptr};
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  auto cancel = [&] {
    while (!done.load()) {
      SQLHSTMT h = current.load();
      if (h == nullptr) continue;
      const SQLRETURN rc = api_.Cancel(h);
      if (!SQL_SUCCEEDED(rc) && rc != SQL_INVALID_HANDLE) ++odd;
      std::this_thread::yield();
    }
  };
  std::thread a(cancel);
  std::thread b(cancel);
  const Clock::time_point started = Clock::now();
  // The first wrong answer of each call, with its diagnostic.
  std::string wrong;
  const auto expect = [&](const char* call, SQLRETURN rc, SQLHSTMT h,
                          std::initializer_list<const char*> states) {
    if (rc == SQL_SUCCESS || !wrong.empty()) return;
    const std::string state = rc == SQL_ERROR ? api_.State(SQL_HANDLE_STMT, h) : "";
    for (const char* s : states)
      if (state == s) return;
    wrong = std::string(call) + " answered " + std::to_string(rc) + " " +
            api_.DiagRec(SQL_HANDLE_STMT, h);
  };
  for (int k = 0; k < rounds && wrong.empty(); ++k) {
    SQLHSTMT h = nullptr;
    const SQLRETURN made = api_.AllocHandle(SQL_HANDLE_STMT, conn_, &h);
    ASSERT_EQ(made, SQL_SUCCESS);
    current = h;
    const SQLRETURN ran = api_.ExecDirect(h, "select tabid from systables where tabid < 3");
    expect("SQLExecDirect", ran, h, {"HY008"});
    if (ran == SQL_SUCCESS) {
      SQLRETURN rc;
      while ((rc = api_.Fetch(h)) == SQL_SUCCESS) {
      }
      if (rc != SQL_NO_DATA) expect("SQLFetch", rc, h, {"HY008", "HY010"});
    }
    const SQLRETURN freed = api_.FreeHandle(SQL_HANDLE_STMT, h);
    if (freed != SQL_SUCCESS && wrong.empty())
      wrong = "SQLFreeHandle answered " + std::to_string(freed);
  }
  done = true;
  a.join();
  b.join();
  EXPECT_EQ(wrong, "");
  EXPECT_EQ(odd.load(), 0);
  EXPECT_LT(Seconds(started), 60.0);
  // The connection still serves its statements.
  ExpectStillWorking();
}

KES_E2E_BUILDS(StopRunning);

}  // namespace
