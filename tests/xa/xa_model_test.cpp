// The model of an XA resource manager (tests/xa_model.h) over the driver's exported switch,
// as a transaction monitor drives it: each instance's statements go through the ODBC
// connection SQLGetXaConnect gives for it, and a second process holds XIDs of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "driver_support.h"
#include "tests/xa_model.h"
#include "xa/xa_switch.h"

extern "C" xa_switch_t* kes_xa_switch();
extern "C" SQLRETURN SQLGetXaConnect(SQLHDBC* out);

namespace {

// The driver's switch; the instances open data source xa1 (database one@xa_one).
class DriverCalls : public xamodel::Calls {
 public:
  int open(int rm) override {
    std::string info = "DSN=xa1;";
    const bool known = dbc_.count(rm) != 0;
    const int rc = sw_->xa_open_entry(info.data(), rm, TMNOFLAGS);
    SQLHDBC h = nullptr;
    // The calling thread's latest instance is the one just opened.
    if (rc == XA_OK && !known && SQLGetXaConnect(&h) == SQL_SUCCESS) dbc_[rm] = h;
    return rc;
  }
  int close(int rm) override {
    std::string info = "DSN=xa1;";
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
  int rollback(int rm, const XID& x) override {
    return sw_->xa_rollback_entry(arg(x), rm, TMNOFLAGS);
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
    if (kind < 2) {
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

 private:
  // The switch takes its XID by a pointer to something it may change.
  XID* arg(const XID& x) {
    xid_ = x;
    return &xid_;
  }
  XID xid_{};
  xa_switch_t* sw_ = kes_xa_switch();
  std::map<int, SQLHDBC> dbc_;
};

// The second process of the model, started by it alone.
TEST(XaModelWorker, Serve) {
  if (std::getenv("KES_XA_MODEL_WORKER") == nullptr) GTEST_SKIP() << "the model's own process";
  DriverTest::StartDriver();
  DriverCalls calls;
  xamodel::serve(calls);
}

class XaModel : public DriverTest {};

// KES_XA_MODEL_SEED and KES_XA_MODEL_STEPS run others.
TEST_F(XaModel, TheDriversSwitchAnswersAsTheStateTables) {
  SQLHDBC plain = connect("DSN=xa1;");
  ASSERT_NE(plain, nullptr);
  DriverCalls calls;
  xamodel::Local here;
  // Names of the model's own: the other tests of the program may share its database.
  here.tables = {"xm_u", "xm_w"};
  for (const std::string& t : here.tables)
    ASSERT_EQ(exec(plain, "create table " + t + " (id integer)"), SQL_SUCCESS);
  here.calls = &calls;
  here.recover = [&](int rm, std::vector<XID>& out) { return calls.recover(rm, out); };
  here.forget = [&](int rm, const XID& x) { return calls.forget(rm, x); };
  here.txn = [&](int rm, int kind) { return calls.txn(rm, kind); };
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
  const xamodel::Plan plan = xamodel::plan();
  for (uint64_t seed = plan.first; seed < plan.first + static_cast<uint64_t>(plan.runs); ++seed) {
    SCOPED_TRACE("KES_XA_MODEL_SEED=" + std::to_string(seed));
    xamodel::PipeWorker worker("XaModelWorker.Serve");
    EXPECT_GT(xamodel::run(here, &worker, rules, seed, plan.steps), plan.steps / 2);
  }
  disconnect(plain);
}

}  // namespace
