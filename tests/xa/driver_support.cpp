// driver_support.cpp -- the whole driver in one process for the XA tests.

#include "driver_support.h"

#include "odbc_calls.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "drv_inf/inf_ops.h"
#include "odbc/conn.h"
#include "odbc/dispatch.h"
#include "platform/informix/ixr_api.h"
#include "scrs/scr_ops.h"
#include "tests/tmpdir.h"
#include "xa/xap.h"

namespace {

// Empty until setUpOnce runs, and again when no temporary directory can be made; ServersDir
// returns it as it stands.
std::string g_dir;
// The first setup failure; once set, later makeDatabase calls return at once and every fixture's
// SetUp skips with this text.
std::string g_problem;

// The composition the driver library makes at start-up and at every connect.
int32_t bind(DriverRecord* rec) {
  // The cursor layer and then the XA proxy are installed over the core's ops in this order; their
  // results are dropped, so the binder answers 0 in every case.
  rec->ops = &INF_Ops;
  rec->caps = DRV_CAP_THREADSAFE;
  (void)SCR_Interpose(rec);
  (void)XAP_Install(rec);
  return 0;
}

// Creates database on server (and the server first when asked) with the given log.
void makeDatabase(const char* server, const char* database, const std::string& log = "log",
                  bool newServer = true) {
  if (!g_problem.empty()) return;
  // With newServer false the server must already exist and is only connected to; a failed create
  // skips the connect.
  if ((newServer && ixr_server_create(server, IXR_SERVER_ONLINE, nullptr) != 0) ||
      ixr_connect((std::string("@") + server).c_str(), "setup") != 0) {
    g_problem = std::string("server ") + server;
    return;
  }
  const std::string db = std::string(database) + "@" + server;
  // For a log text containing "ansi", an explicit commit work follows the table's creation, before
  // the disconnect.
  if (ixr_execute_immediate(("create database " + std::string(database) + " with " + log).c_str()) !=
          0 ||
      ixr_execute_immediate("create table t (a integer, b varchar(20))") != 0 ||
      (log.find("ansi") != std::string::npos && ixr_execute_immediate("commit work") != 0))
    g_problem = "database " + db;
  (void)ixr_disconnect("setup");
}

void setUpOnce() {
  g_dir = MakeProcessTempDir("kes_xa_");
  if (g_dir.empty()) {
    g_problem = "no temporary directory";
    return;
  }
  setenv("KES_INFORMIX_SERVERS", g_dir.c_str(), 1);
  // Seven data sources; xa_long repeats xa1's database with an XaInfo of 240 'x' characters.
  std::ofstream(g_dir + "/odbc.ini")
      << "[xa1]\nDriver=Kestrane XA\nDatabase=one@xa_one\n\n"
         "[xa2]\nDriver=Kestrane XA\nDatabase=two@xa_two\n\n"
         "[xa_buf]\nDriver=Kestrane XA\nDatabase=buf@xa_one\n\n"
         "[xa_ansi]\nDriver=Kestrane XA\nDatabase=ansi@xa_one\n\n"
         "[xa_manual]\nDriver=Kestrane XA\nDatabase=manual@xa_one\nNoAutoCommit=1\n\n"
         "[xa_ansi_manual]\nDriver=Kestrane XA\nDatabase=ansimanual@xa_one\nNoAutoCommit=1\n\n"
         "[xa_long]\nDriver=Kestrane XA\nDatabase=one@xa_one\nXaInfo="
      << std::string(240, 'x') << "\n";
  std::ofstream(g_dir + "/odbcinst.ini") << "[Kestrane XA]\nDriver=" << kXaDriverFile << "\n";
  // The Driver Manager's ini lookups now resolve to the private files just written.
  setenv("ODBCSYSINI", g_dir.c_str(), 1);
  setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
  // xa_one is created once, by this first call, and its other databases reuse it (newServer
  // false); xa_two gets its own server.
  makeDatabase("xa_one", "one");
  makeDatabase("xa_one", "buf", "buffered log", false);
  makeDatabase("xa_one", "ansi", "log mode ansi", false);
  makeDatabase("xa_one", "manual", "log", false);
  makeDatabase("xa_one", "ansimanual", "log mode ansi", false);
  makeDatabase("xa_two", "two");
}

}  // namespace

void DriverTest::SetUpTestSuite() {
  // Runs the whole setup once per process, however many suites call SetUpTestSuite.
  static std::once_flag once;
  std::call_once(once, setUpOnce);
}

std::string DriverTest::ServersDir() { return g_dir; }

void DriverTest::StartDriver() {
  ASSERT_EQ(HandlesInit(), 0);
  DriverSetBinder(bind);
}

void DriverTest::SetUp() {
  if (!g_problem.empty()) GTEST_SKIP() << g_problem;
  StartDriver();
  // An ASSERT failing inside StartDriver returns only from StartDriver, so the fixture checks
  // again before going on.
  if (HasFatalFailure()) return;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
  ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
}

void DriverTest::TearDown() {
  // Undoes SetUp in reverse: environment, then the handle tables, then the binder.
  if (env_ != nullptr) (void)SQLFreeHandle(SQL_HANDLE_ENV, env_);
  env_ = nullptr;
  (void)HandlesTerm();
  DriverSetBinder(nullptr);
}

SQLHDBC DriverTest::connect(const char* connStr) {
  SQLHDBC dbc = nullptr;
  if (SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc) != SQL_SUCCESS) return nullptr;
  const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connStr, SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT);
  // Success with info counts as connected; on failure the handle is freed so nothing leaks and the
  // caller gets null.
  if (!SQL_SUCCEEDED(rc)) {
    ADD_FAILURE() << connStr << ": " << State(SQL_HANDLE_DBC, dbc);
    (void)SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return nullptr;
  }
  return dbc;
}

void DriverTest::disconnect(SQLHDBC dbc) { DisconnectAndFree(dbc); }

SQLRETURN DriverTest::exec(SQLHDBC dbc, const std::string& sql) { return ExecNoRows(dbc, sql); }

int DriverTest::rows(const char* dsn, const std::string& where) {
  SQLHDBC dbc = connect((std::string("DSN=") + dsn + ";").c_str());
  // -1 here and from CountRowsOfT look the same to the caller.
  if (dbc == nullptr) return -1;
  const int n = CountRowsOfT(dbc, where);
  disconnect(dbc);
  return n;
}

std::string DriverTest::State(SQLSMALLINT type, SQLHANDLE h) { return DiagText(type, h); }
