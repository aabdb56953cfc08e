// The model of an XA resource manager (tests/xa_model.h) over the driver's exported switch,
// as a transaction monitor drives it: each instance's statements go through the ODBC
// connection SQLGetXaConnect gives for it, and a second process holds XIDs of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver_support.h"
#include "tests/xa_model.h"
#include "xa/xa_switch.h"

extern "C" xa_switch_t* kes_xa_switch();
extern "C" SQLRETURN SQLGetXaConnect(SQLHDBC* out);

namespace {

// The driver's switch; the instances open data source dsn.
class DriverCalls : public xamodel::Calls {
 public:
  explicit DriverCalls(std::string dsn) : info_("DSN=" + std::move(dsn) + ";") {}
  int open(int rm) override {
    std::string info = info_;
    const bool known = dbc_.count(rm) != 0;
    const int rc = sw_->xa_open_entry(info.data(), rm, TMNOFLAGS);
    SQLHDBC h = nullptr;
    // The calling thread's latest instance is the one just opened.
    if (rc == XA_OK && !known && SQLGetXaConnect(&h) == SQL_SUCCESS) dbc_[rm] = h;
    return rc;
  }
  int close(int rm) override {
    std::string info = info_;
    const int rc = sw_->xa_close_entry(info.data(), rm, TMNOFLAGS);
    if (rc == XA_OK) dbc_.erase(rm);
    return rc;
  }
  int start(int rm, const XID& x, long flags) override {
    return sw_->xa_start_entry(arg(x), rm, flags);
  }
  int end(int rm, const XID& x, long flags) override {
    return sw_->xa_end_entry(arg(x), rm, flags);
  }
  int prepare(int rm, const XID& x) override {
    return sw_->xa_prepare_entry(arg(x), rm, TMNOFLAGS);
  }
  int commit(int rm, const XID& x, long flags) override {
    return sw_->xa_commit_entry(arg(x), rm, flags);
  }
  int rollback(int rm, const XID& x, long flags) override {
    return sw_->xa_rollback_entry(arg(x), rm, flags);
  }
  int recover(int rm, std::vector<XID>& out) {
    out.resize(8);
    const int n = sw_->xa_recover_entry(out.data(), 8, rm, TMSTARTRSCAN | TMENDRSCAN);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return n;
  }
  int forget(int rm, const XID& x) { return sw_->xa_forget_entry(arg(x), rm, TMNOFLAGS); }
  int txn(int rm, int kind) {
    auto it = dbc_.find(rm);
    if (it == dbc_.end()) return -2;
    SQLRETURN rc;
    if (kind == 4) {
      SQLULEN mode = 99;
      rc = SQLGetConnectAttr(it->second, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr);
      if (rc == SQL_SUCCESS && mode != SQL_AUTOCOMMIT_ON) return -4;
    } else if (kind < 2) {
      rc = SQLSetConnectAttr(it->second, SQL_ATTR_AUTOCOMMIT,
                             (SQLPOINTER)(kind == 0 ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON),
                             SQL_IS_UINTEGER);
      SQLULEN mode = 99;
      SQLGetConnectAttr(it->second, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr);
      if (mode != SQL_AUTOCOMMIT_ON) return -4;  // a mode that does not hold
    } else {
      rc = SQLEndTran(SQL_HANDLE_DBC, it->second, kind == 2 ? SQL_COMMIT : SQL_ROLLBACK);
    }
    return rc == SQL_SUCCESS ? 0 : -1;
  }
  int insert(int rm, const std::string& table, int id) override {
    auto it = dbc_.find(rm);
    if (it == dbc_.end()) return -2;
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, it->second, &st) != SQL_SUCCESS) return -3;
    const std::string sql = "insert into " + table + " values (" + std::to_string(id) + ")";
    const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    (void)SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rc == SQL_SUCCESS ? 0 : -1;
  }
  // A read fetches the ids, or the count and sum, whose cursor is closed before it reports
  // its end, as an application that reads one row does; and then, every third time when
  // KES_XA_MODEL_UNFETCHED is set, opens a cursor and closes it without a fetch.
  int read(int rm, const std::string& table) override {
    auto it = dbc_.find(rm);
    if (it == dbc_.end()) return -2;
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, it->second, &st) != SQL_SUCCESS) return -3;
    const int kind = ++reads_ % 3;
    const bool whole = kind == 0;
    const std::string sql =
        whole ? "select id from " + table : "select count(*), sum(id) from " + table;
    std::vector<int> ids;
    SQLINTEGER id = 0;
    SQLBIGINT count = 0, sum = 0;
    SQLLEN sumInd = 0;
    SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    int answer = -1;
    if (whole) {
      if (rc == SQL_SUCCESS) rc = SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, nullptr);
      while (rc == SQL_SUCCESS && (rc = SQLFetch(st)) == SQL_SUCCESS) ids.push_back(id);
      if (rc == SQL_NO_DATA) answer = xamodel::digest(ids);
    } else {
      if (rc == SQL_SUCCESS) rc = SQLBindCol(st, 1, SQL_C_SBIGINT, &count, 0, nullptr);
      if (rc == SQL_SUCCESS) rc = SQLBindCol(st, 2, SQL_C_SBIGINT, &sum, 0, &sumInd);
      if (rc == SQL_SUCCESS) rc = SQLFetch(st);
      if (rc == SQL_SUCCESS) answer = xamodel::digest(count, sumInd == SQL_NULL_DATA ? 0 : sum);
    }
    if (kind == 2 && answer >= 0 && std::getenv("KES_XA_MODEL_UNFETCHED") != nullptr &&
        (SQLFreeStmt(st, SQL_CLOSE) != SQL_SUCCESS ||
         SQLExecDirect(st, (SQLCHAR*)("select id from " + table).c_str(), SQL_NTS) != SQL_SUCCESS))
      answer = -4;
    (void)SQLFreeHandle(SQL_HANDLE_STMT, st);
    return answer;
  }


 private:
  // The switch takes its XID by a pointer to something it may change.
  XID* arg(const XID& x) {
    xid_ = x;
    return &xid_;
  }
  std::string info_;
  int reads_ = 0;
  XID xid_{};
  xa_switch_t* sw_ = kes_xa_switch();
  std::map<int, SQLHDBC> dbc_;
};

// The second process of the model, started by it alone: its instances open the data
// source the model names in KES_XA_MODEL_DSN.
TEST(XaModelWorker, Serve) {
  const char* dsn = std::getenv("KES_XA_MODEL_DSN");
  if (std::getenv("KES_XA_MODEL_WORKER") == nullptr || dsn == nullptr)
    GTEST_SKIP() << "the model's own process";
  DriverTest::StartDriver();
  DriverCalls calls(dsn);
  xamodel::serve(calls);
}

// A kind of database, and the data source the instances open on it.
struct Kind {
  const char* name;
  const char* dsn;
  const char* database;  // of server xa_one
  bool ansi;
  int runs;  // seeds the bounded run drives
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class XaModel : public DriverTest, public ::testing::WithParamInterface<Kind> {};

// The claims of database db in the server directory.
int claimsOf(const std::string& db) {
  std::error_code ec;
  int count = 0;
  const std::string prefix = db + ".";
  for (auto it = std::filesystem::directory_iterator(DriverTest::ServersDir() + "/xa_one/xa", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && it->path().extension() == ".xid") ++count;
  }
  return count;
}

// KES_XA_MODEL_SEED and KES_XA_MODEL_STEPS run others.
TEST_P(XaModel, TheDriversSwitchAnswersAsTheStateTables) {
  const Kind& kind = GetParam();
  // The observer commits each statement, whatever the data source says.
  SQLHDBC plain = connect(("DSN=" + std::string(kind.dsn) + ";NOAC=0;").c_str());
  ASSERT_NE(plain, nullptr);
  SQLULEN mode = 0;
  ASSERT_EQ(SQLGetConnectAttr(plain, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(mode, static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
  // Its insert is refused at once while a branch holds the lock, as the instances' are.
  ASSERT_EQ(exec(plain, "set lock mode to not wait"), SQL_SUCCESS);
  DriverCalls calls(kind.dsn);
  xamodel::Local here;
  // Names of the model's own: the other tests of the program may share its database.
  here.tables = {"xm_u", "xm_w"};
  for (const std::string& t : here.tables)
    ASSERT_EQ(exec(plain, "create table " + t + " (id integer)"), SQL_SUCCESS);
  here.calls = &calls;
  here.recover = [&](int rm, std::vector<XID>& out) { return calls.recover(rm, out); };
  here.forget = [&](int rm, const XID& x) { return calls.forget(rm, x); };
  here.txn = [&](int rm, int kind) { return calls.txn(rm, kind); };
  here.otherCommit = [&](const std::string& table, int id) {
    const std::string sql = "insert into " + table + " values (" + std::to_string(id) + ")";
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, plain, &st) != SQL_SUCCESS) return -3;
    const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    (void)SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rc == SQL_SUCCESS ? 0 : -1;
  };
  here.claims = [&] { return claimsOf(kind.database); };
  here.committed = [&] {
    xamodel::Rows rows;
    SQLHSTMT st = nullptr;
    const std::string sql = "select 'xm_u', id from xm_u union all select 'xm_w', id from xm_w";
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, plain, &st), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << State(SQL_HANDLE_STMT, st);
    char table[8] = {};
    SQLINTEGER id = 0;
    SQLBindCol(st, 1, SQL_C_CHAR, table, sizeof table, nullptr);
    SQLBindCol(st, 2, SQL_C_SLONG, &id, 0, nullptr);
    while (SQLFetch(st) == SQL_SUCCESS) rows.insert({table, id});
    (void)SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rows;
  };
  // An rmid the thread has not opened has no instance to answer for it.
  xamodel::Rules rules;
  rules.notOpen = XAER_RMERR;
  rules.closeNotOpen = XAER_RMERR;
  rules.repeatableRead = kind.ansi;
  setenv("KES_XA_MODEL_DSN", kind.dsn, 1);
  xamodel::Plan plan = xamodel::plan();
  if (std::getenv("KES_XA_MODEL_SEED") == nullptr) plan.runs = kind.runs;
  for (uint64_t seed = plan.first; seed < plan.first + static_cast<uint64_t>(plan.runs); ++seed) {
    SCOPED_TRACE("KES_XA_MODEL_SEED=" + std::to_string(seed));
    xamodel::PipeWorker worker("XaModelWorker.Serve");
    EXPECT_GT(xamodel::run(here, &worker, rules, seed, plan.steps), plan.steps / 2);
    // The run ends by killing the other process: a recover finds what its branches left.
    ASSERT_EQ(calls.open(1), XA_OK);
    std::vector<XID> left;
    EXPECT_EQ(calls.recover(1, left), 0);
    EXPECT_EQ(claimsOf(kind.database), 0);
    ASSERT_EQ(calls.close(1), XA_OK);
  }
  disconnect(plain);
}

// Logged, buffered and MODE ANSI databases; the last two with data sources that ask for
// manual commit, which a resource manager's connection outside a branch does not keep.
INSTANTIATE_TEST_SUITE_P(Databases, XaModel,
                         ::testing::Values(Kind{"logged", "xa1", "one", false, 2},
                                           Kind{"buffered", "xa_buf", "buf", false, 1},
                                           Kind{"ansi", "xa_ansi", "ansi", true, 2},
                                           Kind{"logged_manual", "xa_manual", "manual", false, 1},
                                           Kind{"ansi_manual", "xa_ansi_manual", "ansimanual",
                                                true, 1}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
