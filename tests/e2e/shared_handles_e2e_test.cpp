// shared_handles_e2e_test.cpp -- one connection and one statement shared by several
// threads on each driver library loaded directly, so that nothing serialises the calls
// before the driver: one thread runs failing and succeeding statements and closes the
// cursor, others read and consume the statement's diagnostics, read the connection's,
// allocate, use and free statements of the same connection, and run on the shared
// statement too. Every call answers what ODBC allows (a busy connection refuses or
// waits), and the sanitizers find nothing.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "direct_api.h"
#include "e2e_db.h"

namespace {

// Threads that each repeat a body for a second and a half, and the count of the calls
// they made and of the answers ODBC does not allow on a connection that other threads
// use at the same time.
class Spin {
 public:
  void Check(SQLRETURN rc) {
    ++calls_;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_ERROR &&
        rc != SQL_NO_DATA && rc != SQL_STILL_EXECUTING)
      ++unexpected_;
  }
  void Count() { ++calls_; }
  // Runs body(turn) for turn = 0, 1, ... on a thread of its own until the time is up.
  void Loop(std::function<void(unsigned)> body) {
    threads_.emplace_back([this, body = std::move(body)] {
      for (unsigned turn = 0; std::chrono::steady_clock::now() < until_; ++turn) body(turn);
    });
  }
  // Waits for every thread; then what they did can be judged.
  void Join() {
    for (auto& t : threads_) t.join();
    threads_.clear();
    EXPECT_EQ(unexpected_.load(), 0);
    EXPECT_GT(calls_.load(), 100);
  }

 private:
  const std::chrono::steady_clock::time_point until_ =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::vector<std::thread> threads_;
  std::atomic<int> unexpected_{0};
  std::atomic<long> calls_{0};
};

class SharedHandles : public DmTest {
 public:
  static void SetUpTestSuite() {
    DmTest::SetUpTestSuite();
    MakeDatabase("kes_shared", "shareddb");
  }
};

TEST_P(SharedHandles, ThreadsOnOneConnectionAndOneStatement) {
  const DirectApi api(GetParam());
  SQLHENV env = api.NewEnv();
  SQLHDBC dbc = api.Connect(env, std::string("DSN=") + GetParam().dsn +
                                     ";DATABASE=shareddb@kes_shared");
  ASSERT_NE(dbc, nullptr);
  SQLHSTMT shared = nullptr;
  ASSERT_EQ(api.AllocHandle(SQL_HANDLE_STMT, dbc, &shared), SQL_SUCCESS);

  Spin spin;
  const auto check = [&](SQLRETURN rc) { spin.Check(rc); };
  // Statements that fail (leaving server messages) and succeed, then a close.
  spin.Loop([&](unsigned) {
    check(api.ExecDirect(shared, "select * from no_such_table"));
    check(api.FreeStmt(shared, SQL_CLOSE));
    check(api.ExecDirect(shared, "select tabname from systables where tabid < 5"));
    check(api.Fetch(shared));
    check(api.FreeStmt(shared, SQL_CLOSE));
  });
  // A second thread on the same statement.
  spin.Loop([&](unsigned) {
    check(api.ExecDirect(shared, "update no_such_table set x = 1"));
    check(api.FreeStmt(shared, SQL_CLOSE));
  });
  // Readers of the shared statement's diagnostics, one of them consuming them.
  spin.Loop([&](unsigned) {
    (void)api.DiagRec(SQL_HANDLE_STMT, shared, 1);
    (void)api.DiagRec(SQL_HANDLE_STMT, shared, 2);
    spin.Count();
  });
  spin.Loop([&](unsigned) {
    (void)api.Error(shared);
    spin.Count();
  });
  // The connection's diagnostics, and statements of its own on the same connection.
  spin.Loop([&](unsigned) {
    (void)api.DiagRec(SQL_HANDLE_DBC, dbc, 1);
    SQLHSTMT own = nullptr;
    const SQLRETURN rc = api.AllocHandle(SQL_HANDLE_STMT, dbc, &own);
    check(rc);
    if (rc != SQL_SUCCESS) return;
    check(api.ExecDirect(own, "select tabid from systables where tabid = 1"));
    check(api.Fetch(own));
    (void)api.DiagRec(SQL_HANDLE_STMT, own, 1);
    check(api.FreeHandle(SQL_HANDLE_STMT, own));
  });
  spin.Join();
  // The connection is whole afterwards.
  ASSERT_EQ(api.FreeStmt(shared, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(api.ExecDirect(shared, "select tabid from systables where tabid = 1"), SQL_SUCCESS);
  EXPECT_EQ(api.Fetch(shared), SQL_SUCCESS);
  EXPECT_EQ(api.FreeHandle(SQL_HANDLE_STMT, shared), SQL_SUCCESS);
  api.Release(env, dbc);
}

// The shared statement runs scrollable and forward-only cursors whose rowset size
// changes, while one thread cancels it, another reads and sets its attributes and the
// connection's, and another connection changes the table under it. Every call answers
// what ODBC allows, and each row the other connection was told it inserted is there
// afterwards, once.
TEST_P(SharedHandles, CancelsAttributesAndScrollingBesideRunningCalls) {
  const DirectApi api(GetParam());
  // Each connection is used from several threads.
  const std::string cs = std::string("DSN=") + GetParam().dsn +
                         ";DATABASE=shareddb@kes_shared;FORCEDORMANT=1";
  SQLHENV env = api.NewEnv();
  SQLHDBC dbc = api.Connect(env, cs);
  SQLHDBC other = api.Connect(env, cs);
  ASSERT_NE(dbc, nullptr);
  ASSERT_NE(other, nullptr);
  SQLHSTMT shared = nullptr, writer = nullptr;
  ASSERT_EQ(api.AllocHandle(SQL_HANDLE_STMT, dbc, &shared), SQL_SUCCESS);
  ASSERT_EQ(api.AllocHandle(SQL_HANDLE_STMT, other, &writer), SQL_SUCCESS);
  (void)api.ExecDirect(writer, "drop table spun");
  ASSERT_EQ(api.ExecDirect(writer, "create table spun (id integer primary key, v integer)"),
            SQL_SUCCESS);
  for (int id = 1; id <= 40; ++id)
    ASSERT_EQ(api.ExecDirect(writer, "insert into spun values (" + std::to_string(id) + ", 0)"),
              SQL_SUCCESS);

  using SetPosFn = SQLRETURN (*)(SQLHSTMT, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT);
  using GetConnectAttrFn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER,
                                         SQLINTEGER*);
  using SetConnectAttrFn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  const auto setPos = api.Fn<SetPosFn>("SQLSetPos");
  const auto getConnectAttr = api.TextFn<GetConnectAttrFn>("SQLGetConnectAttr");
  const auto setConnectAttr = api.TextFn<SetConnectAttrFn>("SQLSetConnectAttr");

  Spin spin;
  const auto check = [&](SQLRETURN rc) { spin.Check(rc); };
  spin.Loop([&](unsigned turn) {
    const SQLULEN types[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC,
                             SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC};
    check(api.SetStmtAttr(shared, SQL_ATTR_CURSOR_TYPE,
                          reinterpret_cast<SQLPOINTER>(types[turn % 4])));
    check(api.SetStmtAttr(shared, SQL_ATTR_ROW_ARRAY_SIZE,
                          reinterpret_cast<SQLPOINTER>(SQLULEN{1 + turn % 3})));
    check(api.ExecDirect(shared, "select id, v from spun order by id"));
    check(api.FetchScroll(shared, SQL_FETCH_NEXT, 0));
    check(api.SetStmtAttr(shared, SQL_ATTR_ROW_ARRAY_SIZE,
                          reinterpret_cast<SQLPOINTER>(SQLULEN{2 + turn % 2})));
    check(api.FetchScroll(shared, SQL_FETCH_NEXT, 0));
    if (turn % 4 != 0) {
      check(api.FetchScroll(shared, SQL_FETCH_ABSOLUTE, 5));
      check(api.FetchScroll(shared, SQL_FETCH_PRIOR, 0));
      check(setPos(shared, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE));
    }
    check(api.FreeStmt(shared, SQL_CLOSE));
  });
  spin.Loop([&](unsigned turn) {
    std::this_thread::sleep_for(std::chrono::microseconds(50 + 397 * (turn % 13)));
    check(api.Cancel(shared));
  });
  spin.Loop([&](unsigned turn) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    SQLULEN value = 0;
    check(api.GetStmtAttr(shared, SQL_ATTR_ROW_NUMBER, &value));
    check(api.GetStmtAttr(shared, SQL_ATTR_CURSOR_TYPE, &value));
    check(api.SetStmtAttr(shared, SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(SQLULEN{turn % 2 * 30})));
    SQLUINTEGER ac = 0;
    check(getConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr));
    check(setConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                         reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_AUTOCOMMIT_ON}), 0));
    (void)api.DiagRec(SQL_HANDLE_STMT, shared, 1);
  });
  std::vector<int> inserted;
  spin.Loop([&](unsigned turn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int id = 1000 + static_cast<int>(turn);
    const SQLRETURN rc =
        api.ExecDirect(writer, "insert into spun values (" + std::to_string(id) + ", 1)");
    check(rc);
    if (SQL_SUCCEEDED(rc)) inserted.push_back(id);
    check(api.ExecDirect(writer, "update spun set v = v + 1 where id = " +
                                     std::to_string(1 + turn % 40)));
  });
  spin.Join();
  // Each row the writer was told it inserted is there once, and nothing else of its.
  ASSERT_EQ(api.FreeStmt(shared, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(api.SetStmtAttr(shared, SQL_ATTR_CURSOR_TYPE,
                            reinterpret_cast<SQLPOINTER>(SQLULEN{SQL_CURSOR_FORWARD_ONLY})),
            SQL_SUCCESS);
  ASSERT_EQ(api.SetStmtAttr(shared, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1)),
            SQL_SUCCESS);
  ASSERT_EQ(api.ExecDirect(shared, "select id from spun where id >= 1000 order by id"),
            SQL_SUCCESS)
      << api.DiagRec(SQL_HANDLE_STMT, shared);
  std::vector<int> found;
  SQLINTEGER id = 0;
  while (api.Fetch(shared) == SQL_SUCCESS && api.GetInteger(shared, 1, &id) == SQL_SUCCESS)
    found.push_back(id);
  EXPECT_EQ(found, inserted);
  EXPECT_EQ(api.FreeHandle(SQL_HANDLE_STMT, shared), SQL_SUCCESS);
  EXPECT_EQ(api.FreeHandle(SQL_HANDLE_STMT, writer), SQL_SUCCESS);
  EXPECT_EQ(api.Disconnect(other), SQL_SUCCESS);
  EXPECT_EQ(api.FreeHandle(SQL_HANDLE_DBC, other), SQL_SUCCESS);
  api.Release(env, dbc);
}

KES_E2E_BUILDS(SharedHandles);

}  // namespace
