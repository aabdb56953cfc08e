// The runtime's XA switch: opening sessions from an open text, the protocol of the
// branch calls state by state, two-phase commit across two servers, read-only branches,
// the guard on what an in-doubt branch changed, recovery by a process other than the one
// that prepared (the first one killed), and the binding of a session to its thread.
#include "platform/informix/ixr_xa.h"
#include "tests/io_faults.h"
#include "tests/platform/informix/ixr_fixture.h"
#include "tests/xa_model.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace ixrtest {
namespace {

const xa_switch_t& sw() { return *ixr_xa_switch(); }

using xamodel::makeXid;
using xamodel::sameXid;

int xaOpen(const std::string& text, int rmid, long flags = TMNOFLAGS) {
  std::string copy = text;
  return sw().xa_open_entry(copy.data(), rmid, flags);
}
int xaClose(int rmid) {
  char empty[1] = {0};
  return sw().xa_close_entry(empty, rmid, TMNOFLAGS);
}
int xaStart(XID x, int rmid, long flags = TMNOFLAGS) {
  return sw().xa_start_entry(&x, rmid, flags);
}
int xaEnd(XID x, int rmid, long flags = TMSUCCESS) { return sw().xa_end_entry(&x, rmid, flags); }
int xaPrepare(XID x, int rmid) { return sw().xa_prepare_entry(&x, rmid, TMNOFLAGS); }
int xaCommit(XID x, int rmid, long flags = TMNOFLAGS) {
  return sw().xa_commit_entry(&x, rmid, flags);
}
int xaRollback(XID x, int rmid) { return sw().xa_rollback_entry(&x, rmid, TMNOFLAGS); }
int xaForget(XID x, int rmid) { return sw().xa_forget_entry(&x, rmid, TMNOFLAGS); }

std::vector<XID> recoverAll(int rmid) {
  std::vector<XID> out(16);
  int n = sw().xa_recover_entry(out.data(), static_cast<long>(out.size()), rmid,
                                TMSTARTRSCAN | TMENDRSCAN);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

// Database a (logged) on server srv with a few rows, database b (logged) on server srv2,
// database plain (not logged) on srv. No connection is left open.
class XaTest : public IxrTest {
 protected:
  void SetUp() override {
    IxrTest::SetUp();
    ASSERT_EQ(ixr_server_create("srv2", IXR_SERVER_ONLINE, nullptr), 0);
    makeDb("a", "log", "maker");
    for (const char* sql :
         {"create table t (id integer, name varchar(20), amount decimal(10,2), price float, "
          "born date)",
          "create unique index t_id on t (id)", "create table u (id integer)",
          "create table s (id serial, v integer)",
          "insert into t (id, name, amount, price, born) values (1, 'one', 1.50, 0.25, "
          "'01/02/2003')",
          "insert into t (id, name) values (2, 'two')", "create database plain"})
      ASSERT_EQ(exec(sql), 0) << sql << " " << ixr_sqlca()->sqlerrm;
    ASSERT_EQ(ixr_disconnect("maker"), 0);
    ASSERT_EQ(ixr_connect("@srv2", "maker"), 0);
    ASSERT_EQ(exec("create database b with log"), 0);
    ASSERT_EQ(exec("create table t (id integer)"), 0);
    ASSERT_EQ(ixr_disconnect("maker"), 0);
  }

  // Runs sql on connection con (made current on this thread).
  int on(const char* con, const std::string& sql) {
    if (int rc = ixr_set_connection(con, 0)) return rc;
    return exec(sql);
  }
  std::string valueOn(const char* con, const std::string& sql) {
    EXPECT_EQ(ixr_set_connection(con, 0), 0) << con;
    return scalar(sql);
  }
  Rows rowsOn(const char* con, const std::string& sql) {
    EXPECT_EQ(ixr_set_connection(con, 0), 0) << con;
    return query(sql);
  }
  // An ordinary session that watches database a.
  void watch() { ASSERT_EQ(ixr_connect("a@srv", "obs"), 0); }

  // Runs work in a child process, which then waits to be killed: answers the child once
  // work is done, and in ok whether it went well.
  pid_t holdInChild(const std::function<bool()>& work, bool& ok) {
    int ready[2];
    ok = false;
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      (void)!write(ready[1], work() ? "r" : "f", 1);
      for (;;) pause();
    }
    close(ready[1]);
    char got = 0;
    ok = child > 0 && read(ready[0], &got, 1) == 1 && got == 'r';
    close(ready[0]);
    return child;
  }
  static void killChild(pid_t child) {
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
  }

  std::string xaDir() { return root_ + "/srv/xa"; }
  size_t recordCount() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(xaDir(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  }
};

TEST_F(XaTest, OpenTextAndRefusedOpens) {
  ASSERT_EQ(ixr_server_create("guarded", IXR_SERVER_ONLINE, "ann:pw"), 0);
  ixr_conninfo()->user = "ann";
  ixr_conninfo()->password = "pw";
  ASSERT_EQ(ixr_connect("@guarded", "maker"), 0);
  ASSERT_EQ(exec("create database g with log"), 0);
  ASSERT_EQ(ixr_disconnect("maker"), 0);
  *ixr_conninfo() = IxrConnInfo{};

  struct Case {
    const char* text;
    int rc;
    int32_t sqlcode;
  };
  const Case cases[] = {
      {"DB=a@srv;CON=x;", XA_OK, 0},
      // The data source's own settings come first; keys are matched without regard to case,
      // and a later pair replaces an earlier one.
      {"DSN=whatever;Timeout=3;db=nosuch@srv;Db=a@srv;con=x;", XA_OK, 0},
      {"DB=g@guarded;USER=ann;PASSWD=pw;CON=x;", XA_OK, 0},
      {"DB=g@guarded;USER=ann;PASSWD=bad;CON=x;", XAER_RMERR, IXR_E_BAD_USER},
      {"DB=nosuch@srv;CON=x;", XAER_RMERR, IXR_E_NO_DATABASE},
      {"DB=a@nosuch;CON=x;", XAER_RMERR, IXR_E_NO_SERVER},
      {"DB=plain@srv;CON=x;", XAER_RMERR, IXR_E_NO_TXN},
      {"DB=@srv;CON=x;", XAER_RMERR, IXR_E_NO_DB_SELECTED},
      {"CON=x;", XAER_RMERR, IXR_E_NO_DB_SELECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(xaOpen(c.text, 7), c.rc);
    EXPECT_EQ(ixr_sqlca()->sqlcode, c.sqlcode);
    if (c.rc == XA_OK) {
      // The session is current under its name, and the name is free again after the close.
      EXPECT_EQ(scalar("select count(*) from systables where tabid = 1"), "1");
      EXPECT_EQ(xaClose(7), XA_OK);
      EXPECT_EQ(ixr_connect("a@srv", "x"), 0);
      EXPECT_EQ(ixr_disconnect("x"), 0);
    }
  }
  EXPECT_EQ(sw().xa_open_entry(nullptr, 7, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(xaOpen("DB=a@srv;CON=x;", 7, TMASYNC), XAER_ASYNC);

  // A connection name in use is refused; opening an open rmid again changes nothing.
  ASSERT_EQ(ixr_connect("a@srv", "taken"), 0);
  EXPECT_EQ(xaOpen("DB=a@srv;CON=taken;", 7), XAER_RMERR);
  EXPECT_EQ(ixr_sqlca()->sqlcode, IXR_E_CONNECTION_IN_USE);
  EXPECT_EQ(xaOpen("DB=a@srv;CON=x;", 7), XA_OK);
  EXPECT_EQ(xaOpen("DB=b@srv2;CON=y;", 7), XA_OK);
  EXPECT_EQ(ixr_set_connection("y", 0), IXR_E_NO_CONNECTION);
  // Without a name the runtime makes one up.
  EXPECT_EQ(xaOpen("DB=a@srv;", 8), XA_OK);
  EXPECT_EQ(xaClose(8), XA_OK);
  EXPECT_EQ(xaClose(7), XA_OK);
  EXPECT_EQ(xaClose(7), XA_OK);  // not open: nothing to do
  EXPECT_EQ(ixr_set_connection("x", 0), IXR_E_NO_CONNECTION);
}

// Every branch call in every state a branch can be in. Each case works on its own XID.
TEST_F(XaTest, ProtocolStateTable) {
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  enum Setup { None, Active, Suspended, Idle, Failed, Prepared };
  enum Call {
    Start,
    Join,
    Resume,
    EndOk,
    EndSuspend,
    EndFail,
    Prep,
    Commit1,
    Commit2,
    Rollback,
    Forget
  };
  struct Case {
    Setup setup;
    Call call;
    int rc;
  };
  const Case cases[] = {
      {None, Start, XA_OK},
      {None, Join, XAER_NOTA},
      {None, Resume, XAER_NOTA},
      {None, EndOk, XAER_PROTO},
      {None, EndSuspend, XAER_PROTO},
      {None, EndFail, XAER_PROTO},
      {None, Prep, XAER_NOTA},
      {None, Commit1, XAER_NOTA},
      {None, Commit2, XAER_NOTA},
      {None, Rollback, XAER_NOTA},
      {None, Forget, XAER_NOTA},

      {Active, Start, XAER_PROTO},
      {Active, Join, XAER_PROTO},
      {Active, Resume, XAER_PROTO},
      {Active, EndOk, XA_OK},
      {Active, EndSuspend, XA_OK},
      {Active, EndFail, XA_OK},
      {Active, Prep, XAER_PROTO},
      {Active, Commit1, XAER_PROTO},
      {Active, Commit2, XAER_PROTO},
      {Active, Rollback, XAER_PROTO},
      {Active, Forget, XAER_NOTA},

      {Suspended, Start, XAER_DUPID},
      {Suspended, Join, XAER_PROTO},
      {Suspended, Resume, XA_OK},
      {Suspended, EndOk, XA_OK},
      {Suspended, EndSuspend, XAER_PROTO},
      {Suspended, EndFail, XA_OK},
      {Suspended, Prep, XAER_PROTO},
      {Suspended, Commit1, XAER_PROTO},
      {Suspended, Commit2, XAER_PROTO},
      {Suspended, Rollback, XAER_PROTO},

      {Idle, Start, XAER_DUPID},
      {Idle, Join, XA_OK},
      {Idle, Resume, XAER_NOTA},
      {Idle, EndOk, XAER_PROTO},
      {Idle, Prep, XA_OK},
      {Idle, Commit1, XA_OK},
      {Idle, Commit2, XAER_PROTO},
      {Idle, Rollback, XA_OK},

      {Failed, Join, XA_RBROLLBACK},
      {Failed, Prep, XA_RBROLLBACK},
      {Failed, Commit1, XA_RBROLLBACK},
      {Failed, Rollback, XA_OK},

      {Prepared, Start, XAER_DUPID},
      {Prepared, Join, XAER_PROTO},
      {Prepared, Resume, XAER_PROTO},
      {Prepared, EndOk, XAER_PROTO},
      {Prepared, Prep, XAER_PROTO},
      {Prepared, Commit1, XAER_PROTO},
      {Prepared, Commit2, XA_OK},
      {Prepared, Rollback, XA_OK},
      {Prepared, Forget, XAER_NOTA},
  };
  int n = 0;
  for (const Case& c : cases) {
    XID x = makeXid(++n);
    SCOPED_TRACE("case " + std::to_string(n) + ": setup " + std::to_string(c.setup) + ", call " +
                 std::to_string(c.call));
    if (c.setup != None) {
      ASSERT_EQ(xaStart(x, 1), XA_OK);
      ASSERT_EQ(exec("insert into u values (" + std::to_string(n) + ")"), 0);
    }
    if (c.setup == Suspended) {
      ASSERT_EQ(xaEnd(x, 1, TMSUSPEND), XA_OK);
    }
    if (c.setup >= Idle) {
      ASSERT_EQ(xaEnd(x, 1, c.setup == Failed ? TMFAIL : TMSUCCESS), XA_OK);
    }
    if (c.setup == Prepared) {
      ASSERT_EQ(xaPrepare(x, 1), XA_OK);
    }
    int rc = 0;
    switch (c.call) {
      case Start: rc = xaStart(x, 1); break;
      case Join: rc = xaStart(x, 1, TMJOIN); break;
      case Resume: rc = xaStart(x, 1, TMRESUME); break;
      case EndOk: rc = xaEnd(x, 1, TMSUCCESS); break;
      case EndSuspend: rc = xaEnd(x, 1, TMSUSPEND); break;
      case EndFail: rc = xaEnd(x, 1, TMFAIL); break;
      case Prep: rc = xaPrepare(x, 1); break;
      case Commit1: rc = xaCommit(x, 1, TMONEPHASE); break;
      case Commit2: rc = xaCommit(x, 1); break;
      case Rollback: rc = xaRollback(x, 1); break;
      case Forget: rc = xaForget(x, 1); break;
    }
    EXPECT_EQ(rc, c.rc);
    // Whatever state the call left, the branch goes away again.
    xaEnd(x, 1, TMSUCCESS);
    xaRollback(x, 1);
    EXPECT_EQ(xaStart(x, 1), XA_OK);
    EXPECT_EQ(xaEnd(x, 1, TMSUCCESS), XA_OK);
    EXPECT_EQ(xaRollback(x, 1), XA_OK);
  }
  // A branch that was completed or rolled back is unknown; what committed stays.
  EXPECT_EQ(xaCommit(makeXid(1), 1), XAER_NOTA);
  EXPECT_EQ(scalar("select count(*) from u"), "2");  // Idle/Commit1 and Prepared/Commit2

  // Arguments before state: asynchronous calls, rmids this thread did not open, bad XIDs
  // and flags.
  XID x = makeXid(900);
  XID bad = x;
  bad.gtrid_length = 0;
  XID tooLong = x;
  tooLong.bqual_length = 65;
  EXPECT_EQ(xaStart(x, 1, TMASYNC), XAER_ASYNC);
  EXPECT_EQ(xaStart(x, 99), XAER_PROTO);
  EXPECT_EQ(xaPrepare(x, 99), XAER_PROTO);
  EXPECT_EQ(sw().xa_start_entry(nullptr, 1, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(xaStart(bad, 1), XAER_INVAL);
  EXPECT_EQ(xaStart(tooLong, 1), XAER_INVAL);
  EXPECT_EQ(xaStart(x, 1, TMJOIN | TMRESUME), XAER_INVAL);
  EXPECT_EQ(xaStart(x, 1, TMSUCCESS), XAER_INVAL);
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  EXPECT_EQ(xaEnd(x, 1, TMSUCCESS | TMFAIL), XAER_INVAL);
  EXPECT_EQ(xaEnd(makeXid(901), 1), XAER_NOTA);
  ASSERT_EQ(xaEnd(x, 1), XA_OK);
  EXPECT_EQ(xaPrepare(x, 1), XA_RDONLY);  // wrote nothing
  EXPECT_EQ(xaCommit(x, 1, TMONEPHASE), XAER_NOTA);
  int handle = 0, retval = 0;
  EXPECT_EQ(sw().xa_complete_entry(&handle, &retval, 1, TMNOFLAGS), XAER_PROTO);
  EXPECT_EQ(std::string(sw().name), "IXR");
}

TEST_F(XaTest, LocalTransactionsAndStatementsOutsideABranch) {
  watch();
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  // Outside a branch a statement commits at once.
  EXPECT_EQ(exec("insert into u values (1)"), 0);
  EXPECT_EQ(valueOn("obs", "select count(*) from u"), "1");
  // Inside one, local transaction statements are refused and the work stays the branch's.
  XID x = makeXid(1);
  ASSERT_EQ(ixr_set_connection("x", 0), 0);
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  EXPECT_EQ(exec("insert into u values (2)"), 0);
  EXPECT_EQ(exec("begin work"), IXR_E_IN_TXN);
  EXPECT_EQ(exec("commit work"), IXR_E_GLOBAL_TXN);
  EXPECT_EQ(exec("rollback work"), IXR_E_GLOBAL_TXN);
  EXPECT_EQ(ixr_commit_work(), IXR_E_GLOBAL_TXN);
  EXPECT_EQ(exec("database b"), IXR_E_TXN_OPEN);
  EXPECT_EQ(scalar("select count(*) from u"), "2");
  EXPECT_EQ(valueOn("obs", "select count(*) from u"), "1");
  // The session cannot go while its branch is associated.
  EXPECT_EQ(xaClose(1), XAER_PROTO);
  ASSERT_EQ(ixr_set_connection("x", 0), 0);
  EXPECT_EQ(ixr_disconnect("x"), IXR_E_TXN_OPEN);
  ASSERT_EQ(xaEnd(x, 1), XA_OK);
  // A statement between the end and the commit is outside the branch again, and the
  // branch still holds its lock.
  EXPECT_EQ(scalar("select count(*) from u"), "1");
  EXPECT_EQ(exec("insert into u values (3)"), IXR_E_INSERT_FAILED);
  ASSERT_EQ(xaCommit(x, 1, TMONEPHASE), XA_OK);
  EXPECT_EQ(exec("insert into u values (3)"), 0);
  EXPECT_EQ(valueOn("obs", "select count(*) from u"), "3");
  // A local transaction keeps a branch from starting.
  ASSERT_EQ(on("x", "begin work"), 0);
  EXPECT_EQ(xaStart(makeXid(2), 1), XAER_OUTSIDE);
  ASSERT_EQ(exec("rollback work"), 0);
  EXPECT_EQ(xaStart(makeXid(2), 1), XA_OK);
  ASSERT_EQ(xaEnd(makeXid(2), 1), XA_OK);
  ASSERT_EQ(xaRollback(makeXid(2), 1), XA_OK);
  // A procedure compiled outside a branch runs its statements inside one once it starts.
  ASSERT_EQ(on("x", "create procedure addu(n integer) insert into u values (n); end procedure"), 0);
  ASSERT_EQ(exec("execute procedure addu(4)"), 0);
  ASSERT_EQ(xaStart(makeXid(4), 1), XA_OK);
  ASSERT_EQ(exec("execute procedure addu(5)"), 0);
  EXPECT_EQ(scalar("select count(*) from u"), "5");
  ASSERT_EQ(xaEnd(makeXid(4), 1), XA_OK);
  ASSERT_EQ(xaRollback(makeXid(4), 1), XA_OK);
  EXPECT_EQ(valueOn("obs", "select count(*) from u"), "4");
  // DISCONNECT of the session forgets its rmid as xa_close would.
  ASSERT_EQ(ixr_set_connection("x", 0), 0);
  EXPECT_EQ(ixr_disconnect("x"), 0);
  EXPECT_EQ(xaStart(makeXid(3), 1), XAER_PROTO);
}

// A branch suspended on one session, resumed there, joined from another session of the same
// database and committed by a third call from the first: its work stays one unit.
TEST_F(XaTest, SuspendResumeAndJoinKeepOneBranch) {
  watch();
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  ASSERT_EQ(xaOpen("DB=a@srv;CON=y;", 2), XA_OK);
  XID x = makeXid(1), other = makeXid(2);
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  ASSERT_EQ(on("x", "insert into s (v) values (10)"), 0);
  ASSERT_EQ(xaEnd(x, 1, TMSUSPEND), XA_OK);
  // While suspended, the session reads outside the branch and starts another one.
  EXPECT_EQ(valueOn("x", "select count(*) from s"), "0");
  ASSERT_EQ(xaStart(other, 1), XA_OK);
  EXPECT_EQ(valueOn("x", "select count(*) from s"), "0");
  ASSERT_EQ(xaEnd(other, 1), XA_OK);
  ASSERT_EQ(xaRollback(other, 1), XA_OK);
  ASSERT_EQ(xaStart(x, 1, TMRESUME), XA_OK);
  ASSERT_EQ(on("x", "insert into s (v) values (20)"), 0);
  ASSERT_EQ(xaEnd(x, 1), XA_OK);
  ASSERT_EQ(xaStart(x, 2, TMJOIN), XA_OK);
  EXPECT_EQ(valueOn("y", "select count(*) from s"), "2");
  ASSERT_EQ(on("y", "insert into s (v) values (30)"), 0);
  ASSERT_EQ(on("y", "update t set name = 'uno' where id = 1"), 0);
  ASSERT_EQ(xaEnd(x, 2), XA_OK);
  // The session that started it is gone; the branch is not.
  ASSERT_EQ(xaClose(1), XA_OK);
  ASSERT_EQ(xaPrepare(x, 2), XA_OK);
  EXPECT_EQ(valueOn("obs", "select count(*) from s"), "0");
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  ASSERT_EQ(xaCommit(x, 1), XA_OK);
  EXPECT_EQ(rowsOn("obs", "select id, v from s order by v"),
            (Rows{{"1", "10"}, {"2", "20"}, {"3", "30"}}));
  EXPECT_EQ(valueOn("obs", "select name from t where id = 1"), "uno");
  // The SERIAL counter went with the rows.
  ASSERT_EQ(on("obs", "insert into s (v) values (40)"), 0);
  EXPECT_EQ(valueOn("obs", "select id from s where v = 40"), "4");
  EXPECT_EQ(recordCount(), 0u);
}

// One global transaction over a database of each of two servers, committed, rolled back,
// and with a branch that only read.
TEST_F(XaTest, TwoPhaseCommitAcrossTwoServers) {
  watch();
  ASSERT_EQ(xaOpen("DB=a@srv;CON=ra;", 1), XA_OK);
  ASSERT_EQ(xaOpen("DB=b@srv2;CON=rb;", 2), XA_OK);
  auto run = [&](int gtrid, bool writeB) {
    XID xa = makeXid(gtrid, 1), xb = makeXid(gtrid, 2);
    EXPECT_EQ(xaStart(xa, 1), XA_OK);
    EXPECT_EQ(xaStart(xb, 2), XA_OK);
    std::string id = std::to_string(gtrid * 10);
    EXPECT_EQ(on("ra", "insert into t (id, name) values (" + id + ", 'g')"), 0);
    EXPECT_EQ(on("ra", "delete from t where id = 2"), 0);
    if (writeB) {
      EXPECT_EQ(on("rb", "insert into t values (" + id + ")"), 0);
    }
    EXPECT_EQ(valueOn("rb", "select count(*) from t where id = " + id), writeB ? "1" : "0");
    EXPECT_EQ(xaEnd(xa, 1), XA_OK);
    EXPECT_EQ(xaEnd(xb, 2), XA_OK);
    EXPECT_EQ(xaPrepare(xa, 1), XA_OK);
    EXPECT_EQ(xaPrepare(xb, 2), writeB ? XA_OK : XA_RDONLY);
    return std::make_pair(xa, xb);
  };

  auto [ca, cb] = run(1, true);
  // In doubt: the changes are invisible, and writers of the tables they touched get the
  // lock error; other tables are free.
  EXPECT_EQ(valueOn("obs", "select count(*) from t"), "2");
  EXPECT_EQ(on("obs", "insert into t (id) values (99)"), IXR_E_INSERT_FAILED);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[1], IXR_ISAM_TABLE_LOCKED);
  EXPECT_EQ(on("obs", "update t set name = 'x' where id = 1"), IXR_E_UPDATE_FAILED);
  EXPECT_EQ(on("obs", "delete from t"), IXR_E_DELETE_FAILED);
  EXPECT_EQ(on("obs", "create index t_name on t (name)"), IXR_E_LOCK_FAILED);
  EXPECT_EQ(on("obs", "insert into u values (1)"), 0);
  EXPECT_EQ(xaCommit(ca, 1), XA_OK);
  EXPECT_EQ(xaCommit(cb, 2), XA_OK);
  EXPECT_EQ(xaCommit(ca, 1), XAER_NOTA);
  EXPECT_EQ(rowsOn("obs", "select id, name from t order by id"), (Rows{{"1", "one"}, {"10", "g"}}));
  EXPECT_EQ(valueOn("rb", "select count(*) from t"), "1");
  EXPECT_EQ(on("obs", "insert into t (id) values (99)"), 0);

  auto [ra, rb] = run(2, true);
  EXPECT_EQ(xaRollback(ra, 1), XA_OK);
  EXPECT_EQ(xaRollback(rb, 2), XA_OK);
  EXPECT_EQ(xaRollback(ra, 1), XAER_NOTA);
  EXPECT_EQ(valueOn("obs", "select count(*) from t where id = 20"), "0");
  EXPECT_EQ(valueOn("rb", "select count(*) from t"), "1");

  // A read-only branch is finished by its prepare; the other one commits alone.
  auto [oa, ob] = run(3, false);
  EXPECT_EQ(xaCommit(ob, 2), XAER_NOTA);
  EXPECT_EQ(xaCommit(oa, 1), XA_OK);
  EXPECT_EQ(valueOn("obs", "select count(*) from t where id = 30"), "1");
  EXPECT_EQ(on("obs", "create index t_name on t (name)"), 0);
  EXPECT_EQ(recordCount(), 0u);
}

// A branch prepared and committed in two phases, or committed in one, while the N-th
// write or sync of its database fails (from then on, as on a full disk) for N from 1 up:
// each branch ends as its last answer says (one a failed commit left in doubt commits once
// the storage is back), and the session's own transactions afterwards commit and roll
// back exactly what they should.
TEST_F(XaTest, FailedWritesAndSyncsEndBranchesCleanly) {
  using kestest::IoFaults;
  IoFaults::Install();
  // A database first opened now, through the failing storage.
  ASSERT_EQ(ixr_connect("@srv", "maker"), 0);
  ASSERT_EQ(exec("create database xf with log"), 0);
  ASSERT_EQ(exec("create table w (id integer)"), 0);
  ASSERT_EQ(ixr_disconnect("maker"), 0);
  ASSERT_EQ(ixr_connect("xf@srv", "obs"), 0);
  ASSERT_EQ(xaOpen("DB=xf@srv;CON=x;", 1), XA_OK);
  std::set<std::string> committed;
  int id = 0, gtrid = 0;
  auto check = [&] {
    std::set<std::string> found;
    for (const auto& row : rowsOn("obs", "select id from w")) found.insert(row[0]);
    EXPECT_EQ(found, committed);
  };
  struct Kind {
    IoFaults::Kind kind;
    int rc;
  };
  for (const Kind kind :
       {Kind{IoFaults::Kind::Write, SQLITE_FULL}, Kind{IoFaults::Kind::Sync, SQLITE_IOERR_FSYNC}}) {
    for (const bool twoPhase : {true, false}) {
      // Runs one branch with the n-th call failing (none for 0); answers the calls seen.
      auto run = [&](int n) {
        SCOPED_TRACE(std::string(twoPhase ? "two phases" : "one phase") + " n " +
                     std::to_string(n));
        XID x = makeXid(++gtrid);
        const std::string mine = std::to_string(++id);
        EXPECT_EQ(ixr_set_connection("x", 0), 0);
        EXPECT_EQ(xaStart(x, 1), XA_OK);
        EXPECT_EQ(exec("insert into w values (" + mine + ")"), 0);
        EXPECT_EQ(xaEnd(x, 1), XA_OK);
        IoFaults::Arm("/xf.db", kind.kind, n > 0 ? n : INT_MAX, kind.rc, true);
        int rc = twoPhase ? xaPrepare(x, 1) : xaCommit(x, 1, TMONEPHASE);
        if (twoPhase && rc == XA_OK) {
          rc = xaCommit(x, 1);
          if (rc == XAER_RMERR || rc == XA_RETRY) {
            IoFaults::Disarm();
            rc = xaCommit(x, 1);  // in doubt until the storage is back
          }
        }
        const int seen = IoFaults::Disarm();
        EXPECT_TRUE(rc == XA_OK || rc == XA_RBROLLBACK) << rc;
        if (rc == XA_OK) committed.insert(mine);
        check();
        // The session's own work afterwards, outside any branch.
        EXPECT_EQ(on("x", "begin work"), 0);
        EXPECT_EQ(exec("insert into w values (" + std::to_string(++id) + ")"), 0);
        EXPECT_EQ(exec("rollback work"), 0);
        EXPECT_EQ(exec("begin work"), 0);
        const std::string kept = std::to_string(++id);
        EXPECT_EQ(exec("insert into w values (" + kept + ")"), 0);
        EXPECT_EQ(exec("commit work"), 0);
        committed.insert(kept);
        check();
        return seen;
      };
      const int calls = run(0);
      ASSERT_GT(calls, 0);
      for (int n = 1; n <= calls + 1; ++n) {
        run(n);
        if (HasFailure()) return;
      }
    }
  }
  // A write that fails while a statement runs (pages leaving a full cache) takes the
  // branch's whole transaction back: the branch says so and can only roll back.
  ASSERT_EQ(on("x", "create table big (id integer, pad lvarchar(30000))"), 0);
  XID x = makeXid(++gtrid);
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  IoFaults::Arm("/xf.db", IoFaults::Kind::Write, 1, SQLITE_IOERR_WRITE, true);
  int rc = 0;
  for (int k = 0; k < 200 && rc == 0; ++k)
    rc = exec("insert into big values (" + std::to_string(k) + ", '" + std::string(30000, 'b') +
              "')");
  IoFaults::Disarm();
  EXPECT_EQ(rc, IXR_E_TXN_ROLLED_BACK);
  EXPECT_EQ(exec("insert into big values (-1, 'x')"), IXR_E_TXN_ROLLED_BACK);
  ASSERT_EQ(xaEnd(x, 1), XA_OK);
  EXPECT_EQ(xaPrepare(x, 1), XA_RBROLLBACK);
  EXPECT_EQ(valueOn("obs", "select count(*) from big"), "0");
  EXPECT_EQ(recordCount(), 0u);
}

// A branch whose database file was moved away after its work neither prepares nor
// commits in one phase: its work never reaches the lost file with success.
TEST_F(XaTest, ABranchOfAVanishedDatabaseRollsBack) {
  for (const bool twoPhase : {true, false}) {
    SCOPED_TRACE(twoPhase ? "two phases" : "one phase");
    const std::string db = twoPhase ? "v2" : "v1";
    ASSERT_EQ(ixr_connect("@srv", "maker"), 0);
    ASSERT_EQ(exec("create database " + db + " with log"), 0);
    ASSERT_EQ(exec("create table w (id integer)"), 0);
    ASSERT_EQ(ixr_disconnect("maker"), 0);
    const int rmid = twoPhase ? 2 : 1;
    ASSERT_EQ(xaOpen("DB=" + db + "@srv;CON=x" + db + ";", rmid), XA_OK);
    XID x = makeXid(rmid);
    ASSERT_EQ(xaStart(x, rmid), XA_OK);
    ASSERT_EQ(exec("insert into w values (1)"), 0);
    ASSERT_EQ(xaEnd(x, rmid), XA_OK);
    const std::string file = root_ + "/srv/" + db + ".db";
    ASSERT_EQ(std::rename(file.c_str(), (file + ".moved").c_str()), 0);
    EXPECT_EQ(twoPhase ? xaPrepare(x, rmid) : xaCommit(x, rmid, TMONEPHASE), XA_RBROLLBACK);
    EXPECT_EQ(ixr_sqlca()->sqlcode, IXR_E_LINK_LOST);
    EXPECT_EQ(recordCount(), 0u);
    EXPECT_EQ(xaClose(rmid), XA_OK);
  }
}

TEST_F(XaTest, SchemaChangesInsideABranchCommitOnlyInOnePhase) {
  watch();
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  XID x = makeXid(1), y = makeXid(2);
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  ASSERT_EQ(on("x", "create table v (id integer)"), 0);
  ASSERT_EQ(on("x", "insert into u values (1)"), 0);
  ASSERT_EQ(xaEnd(x, 1), XA_OK);
  EXPECT_EQ(xaPrepare(x, 1), XA_RBROLLBACK);
  EXPECT_EQ(ixr_sqlca()->sqlcode, IXR_E_UNSUPPORTED);
  EXPECT_EQ(valueOn("obs", "select count(*) from u"), "0");
  EXPECT_EQ(valueOn("obs", "select count(*) from systables where tabname = 'v'"), "0");
  ASSERT_EQ(xaStart(y, 1), XA_OK);
  ASSERT_EQ(on("x", "create table v (id integer)"), 0);
  ASSERT_EQ(xaEnd(y, 1), XA_OK);
  EXPECT_EQ(xaCommit(y, 1, TMONEPHASE), XA_OK);
  EXPECT_EQ(valueOn("obs", "select count(*) from v"), "0");
  // Temporary tables live with the connection they were made on.
  ASSERT_EQ(on("x", "create temp table tmp (id integer)"), 0);
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  EXPECT_EQ(on("x", "insert into tmp values (1)"), IXR_E_NO_TABLE);
  ASSERT_EQ(xaEnd(x, 1), XA_OK);
  ASSERT_EQ(xaRollback(x, 1), XA_OK);
  EXPECT_EQ(on("x", "insert into tmp values (1)"), 0);
}

// The scan of xa_recover goes on where the previous call stopped.
TEST_F(XaTest, RecoverIsAScan) {
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  std::vector<XID> prepared;
  // Each branch changes a table of its own: a prepared branch keeps writers out of its tables.
  const char* const writes[] = {"insert into u values (1)", "insert into s (v) values (2)",
                                "insert into t (id) values (3)"};
  for (int n = 1; n <= 3; ++n) {
    XID x = makeXid(n);
    ASSERT_EQ(xaStart(x, 1), XA_OK);
    ASSERT_EQ(on("x", writes[n - 1]), 0);
    ASSERT_EQ(xaEnd(x, 1), XA_OK);
    ASSERT_EQ(xaPrepare(x, 1), XA_OK);
    prepared.push_back(x);
  }
  XID out[2] = {};
  EXPECT_EQ(sw().xa_recover_entry(out, 2, 1, TMNOFLAGS), XAER_PROTO);
  EXPECT_EQ(sw().xa_recover_entry(out, -1, 1, TMSTARTRSCAN), XAER_INVAL);
  EXPECT_EQ(sw().xa_recover_entry(nullptr, 2, 1, TMSTARTRSCAN), XAER_INVAL);
  EXPECT_EQ(sw().xa_recover_entry(out, 2, 1, TMSTARTRSCAN | TMONEPHASE), XAER_INVAL);
  std::vector<XID> seen;
  ASSERT_EQ(sw().xa_recover_entry(out, 2, 1, TMSTARTRSCAN), 2);
  seen.insert(seen.end(), out, out + 2);
  ASSERT_EQ(sw().xa_recover_entry(out, 2, 1, TMNOFLAGS), 1);
  seen.push_back(out[0]);
  EXPECT_EQ(sw().xa_recover_entry(out, 2, 1, TMENDRSCAN), 0);
  EXPECT_EQ(sw().xa_recover_entry(out, 2, 1, TMNOFLAGS), XAER_PROTO);
  EXPECT_EQ(sw().xa_recover_entry(nullptr, 0, 1, TMSTARTRSCAN | TMENDRSCAN), 0);
  for (const XID& p : prepared)
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [&](const XID& s) { return sameXid(s, p); }),
              1);
  for (const XID& p : prepared) EXPECT_EQ(xaRollback(p, 1), XA_OK);
  EXPECT_TRUE(recoverAll(1).empty());
}

// A process prepares branches in two databases and is killed; this process finds them,
// sees their tables guarded, and commits them: every change arrives exactly once.
TEST_F(XaTest, RecoveryAfterThePreparingProcessWasKilled) {
  bool prepared = false;
  pid_t child = holdInChild(
      [&] {
        XID xa = makeXid(7, 1), xb = makeXid(7, 2);
        return xaOpen("DB=a@srv;CON=ra;", 1) == XA_OK &&
               xaOpen("DB=b@srv2;CON=rb;", 2) == XA_OK && xaStart(xa, 1) == XA_OK &&
               xaStart(xb, 2) == XA_OK &&
               on("ra",
                  "insert into t (id, name, amount, price, born) values (3, 'three', "
                  "12345678.90, -1.5e300, '12/31/1999')") == 0 &&
               on("ra", "insert into t (id, name) values (4, null)") == 0 &&
               on("ra", "update t set id = 5, name = 'one moved' where id = 1") == 0 &&
               on("ra", "delete from t where id = 2") == 0 &&
               on("ra", "insert into t (id, name) values (2, 'two again')") == 0 &&
               on("ra", "insert into s (v) values (1)") == 0 &&
               on("ra", "insert into s (v) values (2)") == 0 &&
               on("rb", "insert into t values (70)") == 0 && xaEnd(xa, 1) == XA_OK &&
               xaEnd(xb, 2) == XA_OK && xaPrepare(xa, 1) == XA_OK && xaPrepare(xb, 2) == XA_OK;
      },
      prepared);
  ASSERT_GT(child, 0);
  killChild(child);
  ASSERT_TRUE(prepared);

  watch();
  const Rows before = {{"1", "one", "1.50"}, {"2", "two", "NULL"}};
  EXPECT_EQ(rowsOn("obs", "select id, name, amount from t order by id"), before);
  EXPECT_EQ(on("obs", "delete from t where id = 1"), IXR_E_DELETE_FAILED);
  EXPECT_EQ(on("obs", "insert into s (v) values (9)"), IXR_E_INSERT_FAILED);

  ASSERT_EQ(xaOpen("DB=a@srv;CON=ra;", 1), XA_OK);
  ASSERT_EQ(xaOpen("DB=b@srv2;CON=rb;", 2), XA_OK);
  std::vector<XID> inA = recoverAll(1), inB = recoverAll(2);
  ASSERT_EQ(inA.size(), 1u);
  ASSERT_EQ(inB.size(), 1u);
  EXPECT_TRUE(sameXid(inA[0], makeXid(7, 1)));
  EXPECT_TRUE(sameXid(inB[0], makeXid(7, 2)));
  EXPECT_EQ(xaStart(inA[0], 1), XAER_DUPID);
  EXPECT_EQ(xaCommit(inA[0], 1), XA_OK);
  EXPECT_EQ(xaCommit(inB[0], 2), XA_OK);
  EXPECT_EQ(xaCommit(inA[0], 1), XAER_NOTA);
  EXPECT_EQ(xaRollback(inB[0], 2), XAER_NOTA);
  EXPECT_TRUE(recoverAll(1).empty());

  EXPECT_EQ(rowsOn("obs", "select id, name, amount, price, born from t order by id"),
            (Rows{{"2", "two again", "NULL", "NULL", "NULL"},
                  {"3", "three", "12345678.90", "-1.5e+300", "12/31/1999"},
                  {"4", "NULL", "NULL", "NULL", "NULL"},
                  {"5", "one moved", "1.50", "0.25", "01/02/2003"}}));
  EXPECT_EQ(rowsOn("obs", "select id, v from s order by id"), (Rows{{"1", "1"}, {"2", "2"}}));
  EXPECT_EQ(valueOn("rb", "select count(*) from t where id = 70"), "1");
  // The guards went with the commit, and the SERIAL counter came along.
  ASSERT_EQ(on("obs", "insert into s (v) values (3)"), 0);
  EXPECT_EQ(valueOn("obs", "select id from s where v = 3"), "3");
  EXPECT_EQ(on("obs", "delete from t where id = 4"), 0);
  EXPECT_EQ(recordCount(), 0u);
}

// A record that cannot be read leaves its branch in doubt instead of committing part of it;
// records without marks are leftovers that the next scan removes.
TEST_F(XaTest, DamagedAndLeftoverRecords) {
  watch();
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  XID x = makeXid(1);
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  ASSERT_EQ(on("x", "insert into u values (1)"), 0);
  ASSERT_EQ(on("x", "insert into t (id) values (3)"), 0);
  ASSERT_EQ(xaEnd(x, 1), XA_OK);
  ASSERT_EQ(xaPrepare(x, 1), XA_OK);
  ASSERT_EQ(recordCount(), 1u);
  std::filesystem::path record = std::filesystem::directory_iterator(xaDir())->path();
  auto size = std::filesystem::file_size(record);
  std::filesystem::resize_file(record, size - 1);
  EXPECT_EQ(xaCommit(x, 1), XAER_RMERR);
  EXPECT_EQ(ixr_sqlca()->sqlcode, IXR_E_UNSUPPORTED);
  EXPECT_EQ(valueOn("obs", "select count(*) from u"), "0");
  EXPECT_EQ(recoverAll(1).size(), 1u);
  EXPECT_EQ(xaRollback(x, 1), XA_OK);
  EXPECT_EQ(on("obs", "insert into u values (2)"), 0);
  EXPECT_EQ(valueOn("obs", "select count(*) from u"), "1");

  std::ofstream(xaDir() + "/a.0123.xa") << "left over";
  std::ofstream(xaDir() + "/a.0456.xa.tmp") << "left over";
  std::ofstream(xaDir() + "/b.0789.xa") << "another database's";
  EXPECT_TRUE(recoverAll(1).empty());
  EXPECT_EQ(recordCount(), 1u);
  EXPECT_TRUE(std::filesystem::exists(xaDir() + "/b.0789.xa"));
}

// Another process holds an XID active, ended or prepared: a start of it here is a
// duplicate, and the calls that could only act on a branch of this process say it is not
// theirs to act on. Once that process dies, an active or ended XID is free again.
TEST_F(XaTest, AnXidIsOneBranchAcrossProcesses) {
  enum Held { Active, Ended, Prepared };
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  for (Held held : {Active, Ended, Prepared}) {
    SCOPED_TRACE("held " + std::to_string(held));
    XID x = makeXid(50 + held);
    bool ready = false;
    pid_t child = holdInChild(
        [&] {
          bool ok = xaOpen("DB=a@srv;CON=c;", 7) == XA_OK && xaStart(x, 7) == XA_OK &&
                    on("c", "insert into u values (" + std::to_string(held) + ")") == 0;
          if (held != Active) ok = ok && xaEnd(x, 7) == XA_OK;
          return held == Prepared ? ok && xaPrepare(x, 7) == XA_OK : ok;
        },
        ready);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(ready);
    EXPECT_EQ(xaStart(x, 1), XAER_DUPID);
    EXPECT_EQ(xaStart(x, 1, TMJOIN | TMNOWAIT), XAER_PROTO);
    EXPECT_EQ(xaStart(x, 1, TMRESUME), held == Prepared ? XAER_PROTO : XAER_NOTA);
    EXPECT_EQ(xaPrepare(x, 1), XAER_PROTO);
    EXPECT_EQ(xaCommit(x, 1, TMONEPHASE), XAER_PROTO);
    if (held != Prepared) {
      EXPECT_EQ(xaCommit(x, 1), XAER_PROTO);
      EXPECT_EQ(xaRollback(x, 1), XAER_PROTO);
    }
    killChild(child);
    if (held == Prepared) {
      EXPECT_EQ(xaStart(x, 1), XAER_DUPID);
      EXPECT_EQ(xaCommit(x, 1), XA_OK);
    }
    ASSERT_EQ(xaStart(x, 1), XA_OK);
    ASSERT_EQ(xaEnd(x, 1), XA_OK);
    EXPECT_EQ(xaPrepare(x, 1), XA_RDONLY);
  }
  EXPECT_EQ(rowsOn("x", "select id from u"), (Rows{{"2"}}));
}

// While another branch holds the database for its writes, completing an XID nobody knows
// answers at once; a branch whose write was refused holds nothing, so the prepared branch
// that refused it commits at once.
TEST_F(XaTest, NoWaitForWhatNoBranchHolds) {
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  ASSERT_EQ(xaOpen("DB=a@srv;CON=y;", 2), XA_OK);
  auto quick = [](const std::function<int()>& call, int want) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(call(), want);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  };
  XID writer = makeXid(1), unknown = makeXid(2);
  ASSERT_EQ(xaStart(writer, 2), XA_OK);
  ASSERT_EQ(on("y", "insert into u values (1)"), 0);
  quick([&] { return xaCommit(unknown, 1); }, XAER_NOTA);
  quick([&] { return xaRollback(unknown, 1); }, XAER_NOTA);
  ASSERT_EQ(xaEnd(writer, 2), XA_OK);
  ASSERT_EQ(xaPrepare(writer, 2), XA_OK);

  XID refused = makeXid(3);
  ASSERT_EQ(xaStart(refused, 1), XA_OK);
  EXPECT_EQ(valueOn("x", "select count(*) from u"), "0");
  EXPECT_EQ(exec("insert into u values (3)"), IXR_E_INSERT_FAILED);
  quick([&] { return xaCommit(writer, 2); }, XA_OK);
  // The refused branch goes on, and its later work is its own.
  ASSERT_EQ(on("x", "insert into u values (4)"), 0);
  ASSERT_EQ(xaEnd(refused, 1), XA_OK);
  ASSERT_EQ(xaPrepare(refused, 1), XA_OK);
  ASSERT_EQ(xaCommit(refused, 1), XA_OK);
  EXPECT_EQ(rowsOn("y", "select id from u order by id"), (Rows{{"1"}, {"4"}}));
}

// With TMNOWAIT, completing a prepared branch while another process's live branch holds the
// database answers XA_RETRY without waiting for it: the holder lets go by itself a while
// later, so a completion that waited would get the lock and answer XA_OK.
TEST_F(XaTest, CompletionWithNoWaitAnswersAtOnce) {
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  XID prepared = makeXid(1);
  ASSERT_EQ(xaStart(prepared, 1), XA_OK);
  ASSERT_EQ(on("x", "insert into u values (1)"), 0);
  ASSERT_EQ(xaEnd(prepared, 1), XA_OK);
  ASSERT_EQ(xaPrepare(prepared, 1), XA_OK);
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    // The holder tells it holds, and lets go of the lock two seconds later.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      XID w = makeXid(2);
      const bool ok = xaOpen("DB=a@srv;CON=c;", 7) == XA_OK && xaStart(w, 7) == XA_OK &&
                      on("c", "insert into t (id) values (9)") == 0;
      (void)!write(ready[1], ok ? "r" : "f", 1);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      (void)xaEnd(w, 7);
      (void)xaRollback(w, 7);
      for (;;) pause();
    }
    close(ready[1]);
    ASSERT_GT(child, 0);
    std::shared_ptr<void> reap(nullptr, [child](void*) { killChild(child); });
    char got = 0;
    const bool holding = read(ready[0], &got, 1) == 1 && got == 'r';
    close(ready[0]);
    ASSERT_TRUE(holding);
    XID x = prepared;
    EXPECT_EQ(commit ? sw().xa_commit_entry(&x, 1, TMNOWAIT)
                     : sw().xa_rollback_entry(&x, 1, TMNOWAIT),
              XA_RETRY);
  }
  EXPECT_EQ(recoverAll(1).size(), 1u);
  EXPECT_EQ(xaCommit(prepared, 1, TMNOWAIT), XA_OK);
  EXPECT_EQ(valueOn("x", "select count(*) from u"), "1");
}

// A branch at the default isolation reads what was committed before each of its
// statements, and writes after another session committed in between; at repeatable read
// it keeps the snapshot of its first read.
TEST_F(XaTest, ABranchReadsAsItsIsolationSays) {
  watch();
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  struct Case {
    const char* isolation;  // set inside the branch; null: the default
    bool repeatable;
  };
  const Case cases[] = {{nullptr, false},
                        {"set isolation to committed read", false},
                        {"set isolation to repeatable read", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isolation ? c.isolation : "default");
    XID x = makeXid(10 + n);
    ASSERT_EQ(xaStart(x, 1), XA_OK);
    if (c.isolation) {
      ASSERT_EQ(on("x", c.isolation), 0);
    }
    const std::string before = valueOn("x", "select count(*) from u");
    ASSERT_EQ(on("obs", "insert into u values (" + std::to_string(100 + n) + ")"), 0);
    const bool repeatable = c.repeatable;
    const std::string after = valueOn("x", "select count(*) from u");
    if (repeatable) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(std::stoi(after), std::stoi(before) + 1);
      EXPECT_EQ(on("x", "insert into u values (" + std::to_string(200 + n) + ")"), 0)
          << ixr_sqlca()->sqlerrm;
    }
    ASSERT_EQ(xaEnd(x, 1), XA_OK);
    EXPECT_EQ(xaCommit(x, 1, TMONEPHASE), XA_OK);
    ++n;
  }
  EXPECT_EQ(valueOn("obs", "select count(*) from u where id >= 200"), "2");
}

// A branch of a MODE ANSI database reads at repeatable read: after another session's
// commit its write is refused, and a refused statement leaves its snapshot as it was, so
// that it reads the same rows again and its writes stay refused, as a session's own
// transaction does.
TEST_F(XaTest, ABranchAtRepeatableReadKeepsItsSnapshotAfterARefusal) {
  makeDb("d", "log mode ansi", "c1");
  ASSERT_EQ(exec("create table q (id integer)"), 0);
  ASSERT_EQ(exec("commit work"), 0);
  ASSERT_EQ(xaOpen("DB=d@srv;CON=x;", 1), XA_OK);
  XID x = makeXid(1);
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  EXPECT_EQ(valueOn("x", "select count(*) from q"), "0");
  ASSERT_EQ(on("c1", "insert into q values (1)"), 0);
  ASSERT_EQ(on("c1", "commit work"), 0);
  for (int id : {2, 3}) {
    EXPECT_EQ(on("x", "insert into q values (" + std::to_string(id) + ")"), IXR_E_INSERT_FAILED)
        << id;
    EXPECT_EQ(valueOn("x", "select count(*) from q"), "0") << id;
  }
  ASSERT_EQ(xaEnd(x, 1), XA_OK);
  EXPECT_EQ(xaRollback(x, 1), XA_OK);
  EXPECT_EQ(valueOn("c1", "select count(*) from q"), "1");
}

// A branch at repeatable read keeps the snapshot it has shown past a refused write, and a
// prepared branch that refused it completes at once. Refused by the prepared branch's hold
// on the table written, it has taken no lock and goes on; refused otherwise once it held
// the write lock, it keeps the lock with the snapshot; refused by such a hold on a table it
// reached from another (a procedure's statement), it lets go and its snapshot with it, so it
// can only roll back: it had changed nothing.
TEST_F(XaTest, ABranchAtRepeatableReadKeepsWhatItShowedPastARefusedWrite) {
  watch();
  ASSERT_EQ(on("obs", "create procedure addu() insert into u values (9); end procedure"), 0);
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  ASSERT_EQ(xaOpen("DB=a@srv;CON=y;", 2), XA_OK);
  enum Refusal { HeldTable, UniqueIndex, HeldTableReached };
  struct Case {
    Refusal refusal;
    const char* write;
    int32_t code;
  };
  const Case cases[] = {{HeldTable, "insert into u values (5)", IXR_E_INSERT_FAILED},
                        {UniqueIndex, "insert into t (id) values (1)", IXR_E_DUPLICATE},
                        {HeldTableReached, "execute procedure addu()", IXR_E_TXN_ROLLED_BACK}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    const XID held = makeXid(20 + n), x = makeXid(30 + n);
    ++n;
    ASSERT_EQ(xaStart(held, 1), XA_OK);
    ASSERT_EQ(on("x", "insert into u values (" + std::to_string(100 + n) + ")"), 0);
    ASSERT_EQ(xaEnd(held, 1), XA_OK);
    ASSERT_EQ(xaPrepare(held, 1), XA_OK);
    ASSERT_EQ(xaStart(x, 2), XA_OK);
    ASSERT_EQ(on("y", "set isolation to repeatable read"), 0);
    const std::string seen = valueOn("y", "select count(*) from t");
    EXPECT_EQ(on("y", c.write), c.code);
    const bool holds = c.refusal == UniqueIndex;
    XID h = held;
    EXPECT_EQ(sw().xa_commit_entry(&h, 1, TMNOWAIT), holds ? XA_RETRY : XA_OK);
    EXPECT_EQ(on("obs", "insert into t (id) values (" + std::to_string(200 + n) + ")"),
              holds ? IXR_E_INSERT_FAILED : 0);
    if (c.refusal == HeldTableReached) {
      EXPECT_EQ(on("y", "select count(*) from t"), IXR_E_TXN_ROLLED_BACK);
      ASSERT_EQ(xaEnd(x, 2), XA_OK);
      EXPECT_EQ(xaPrepare(x, 2), XA_RBROLLBACK);
    } else {
      EXPECT_EQ(valueOn("y", "select count(*) from t"), seen);
      ASSERT_EQ(xaEnd(x, 2), XA_OK);
      EXPECT_EQ(xaRollback(x, 2), XA_OK);
    }
    if (holds) EXPECT_EQ(xaCommit(held, 1), XA_OK);
    ASSERT_EQ(on("y", "set isolation to committed read"), 0);
  }
  EXPECT_EQ(valueOn("obs", "select count(*) from u where id > 100"), "3");
}

// A branch completed while the calling session keeps an older snapshot (its branch's at
// repeatable read, or a transaction of its own) is no longer in doubt for that session's
// XA calls: they look at the database as it stands, not through the snapshot.
TEST_F(XaTest, CallsSeeCompletionsPastTheCallersSnapshot) {
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  ASSERT_EQ(xaOpen("DB=a@srv;CON=y;", 2), XA_OK);
  for (bool inBranch : {true, false}) {
    SCOPED_TRACE(inBranch ? "a branch at repeatable read" : "a transaction of the session's");
    const XID done = makeXid(inBranch ? 1 : 2), mine = makeXid(10);
    ASSERT_EQ(xaStart(done, 1), XA_OK);
    ASSERT_EQ(on("x", "insert into u values (1)"), 0);
    ASSERT_EQ(xaEnd(done, 1), XA_OK);
    ASSERT_EQ(xaPrepare(done, 1), XA_OK);
    if (inBranch) ASSERT_EQ(xaStart(mine, 2), XA_OK);
    ASSERT_EQ(on("y", "set isolation to repeatable read"), 0);
    if (!inBranch) ASSERT_EQ(on("y", "begin work"), 0);
    ASSERT_EQ(valueOn("y", "select count(*) from u"), inBranch ? "0" : "1");
    ASSERT_EQ(xaCommit(done, 1), XA_OK);
    EXPECT_EQ(xaPrepare(done, 2), XAER_NOTA);
    EXPECT_EQ(xaCommit(done, 2, TMONEPHASE), XAER_NOTA);
    EXPECT_EQ(xaCommit(done, 2), XAER_NOTA);
    EXPECT_EQ(xaRollback(done, 2), XAER_NOTA);
    if (inBranch) {
      ASSERT_EQ(xaEnd(mine, 2), XA_OK);
      ASSERT_EQ(xaRollback(mine, 2), XA_OK);
      // The XID is free: a new branch starts under it.
      ASSERT_EQ(xaStart(done, 2), XA_OK);
      ASSERT_EQ(xaEnd(done, 2), XA_OK);
      EXPECT_EQ(xaRollback(done, 2), XA_OK);
    } else {
      ASSERT_EQ(on("y", "rollback work"), 0);
    }
    ASSERT_EQ(on("y", "set isolation to committed read"), 0);
  }
  EXPECT_EQ(valueOn("x", "select count(*) from u"), "2");
}

// A claim whose process died goes as soon as an open, a recover or the start of any XID
// of its database finds it; a live branch's claim, of this process or another, stays.
TEST_F(XaTest, DeadClaimsGoWhenFoundLiveOnesStay) {
  auto claims = [&] {
    std::error_code ec;
    size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(xaDir(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".xid") ++count;
    return count;
  };
  auto childHolding = [&](int number, bool& ok) {
    return holdInChild(
        [number] {
          return xaOpen("DB=a@srv;CON=c;", 7) == XA_OK && xaStart(makeXid(number), 7) == XA_OK;
        },
        ok);
  };
  const std::function<void()> finders[] = {
      [] { EXPECT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK); },
      [] { EXPECT_TRUE(recoverAll(1).empty()); },
      [] {
        EXPECT_EQ(xaStart(makeXid(99), 1), XA_OK);
        EXPECT_EQ(xaEnd(makeXid(99), 1), XA_OK);
        EXPECT_EQ(xaRollback(makeXid(99), 1), XA_OK);
      }};
  int n = 0;
  for (const auto& find : finders) {
    SCOPED_TRACE("finder " + std::to_string(n));
    if (n > 0) {
      ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
    }
    // The live ones first: the dead one's start would otherwise be found by theirs.
    XID mine = makeXid(40 + n);
    if (n > 0) {
      ASSERT_EQ(xaStart(mine, 1), XA_OK);
      ASSERT_EQ(xaEnd(mine, 1), XA_OK);
    }
    bool ok = false;
    pid_t live = childHolding(30 + n, ok);
    std::shared_ptr<void> reap(nullptr, [live](void*) { killChild(live); });
    ASSERT_TRUE(ok);
    pid_t dead = childHolding(20 + n, ok);
    killChild(dead);
    ASSERT_TRUE(ok);
    ASSERT_EQ(claims(), n > 0 ? 3u : 2u);
    find();
    EXPECT_EQ(claims(), n > 0 ? 2u : 1u);
    EXPECT_EQ(xaStart(makeXid(30 + n), 1), XAER_DUPID) << "the live claim stays";
    if (n > 0) {
      ASSERT_EQ(xaRollback(mine, 1), XA_OK);
    }
    ASSERT_EQ(xaClose(1), XA_OK);
    ++n;
  }
}

// A branch held by a session of another thread is joined once that session lets go of it;
// with TMNOWAIT the join answers XA_RETRY at once, and so does a join that would wait for
// a session of the joining thread itself.
TEST_F(XaTest, JoinWaitsForTheHolderToLetGo) {
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  ASSERT_EQ(xaOpen("DB=a@srv;CON=z;", 3), XA_OK);
  XID x = makeXid(1);
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  ASSERT_EQ(on("x", "insert into u values (1)"), 0);
  EXPECT_EQ(xaStart(x, 3, TMJOIN), XA_RETRY);
  std::atomic<int> stage{0};
  std::thread other([&] {
    EXPECT_EQ(xaOpen("DB=a@srv;CON=y;", 2), XA_OK);
    EXPECT_EQ(xaStart(x, 2, TMJOIN | TMNOWAIT), XA_RETRY);
    stage = 1;
    EXPECT_EQ(xaStart(x, 2, TMJOIN), XA_OK);
    stage = 2;
    EXPECT_EQ(on("y", "insert into u values (2)"), 0);
    EXPECT_EQ(xaEnd(x, 2), XA_OK);
    EXPECT_EQ(xaClose(2), XA_OK);
  });
  while (stage.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(stage.load(), 1);
  ASSERT_EQ(xaEnd(x, 1, TMSUSPEND), XA_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(stage.load(), 1);  // suspended is still held
  ASSERT_EQ(xaEnd(x, 1, TMSUCCESS), XA_OK);
  other.join();
  EXPECT_EQ(xaCommit(x, 1, TMONEPHASE), XA_OK);
  EXPECT_EQ(valueOn("z", "select count(*) from u"), "2");

  // Two threads that each hold a suspended branch and join the other's: the second join
  // would wait for its own thread, and answers XA_RETRY instead.
  XID mineX = makeXid(2), theirsX = makeXid(3);
  ASSERT_EQ(xaStart(mineX, 1), XA_OK);
  ASSERT_EQ(xaEnd(mineX, 1, TMSUSPEND), XA_OK);
  stage = 0;
  std::thread crossing([&] {
    EXPECT_EQ(xaOpen("DB=a@srv;CON=v;", 4), XA_OK);
    EXPECT_EQ(xaStart(theirsX, 4), XA_OK);
    EXPECT_EQ(xaEnd(theirsX, 4, TMSUSPEND), XA_OK);
    stage = 1;
    EXPECT_EQ(xaStart(mineX, 4, TMJOIN), XA_OK);
    EXPECT_EQ(xaEnd(mineX, 4), XA_OK);
    EXPECT_EQ(xaEnd(theirsX, 4), XA_OK);
    EXPECT_EQ(xaClose(4), XA_OK);
  });
  while (stage.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(xaStart(theirsX, 1, TMJOIN), XA_RETRY);
  ASSERT_EQ(xaEnd(mineX, 1), XA_OK);
  crossing.join();
  EXPECT_EQ(xaRollback(mineX, 1), XA_OK);
  EXPECT_EQ(xaRollback(theirsX, 1), XA_OK);
}

// ----------------------------------------------------------------- the XA model

// The runtime's switch, with the instance rm's session named m<rm>.
class RuntimeCalls : public xamodel::Calls {
 public:
  static std::string con(int rm) { return "m" + std::to_string(rm); }
  int open(int rm) override { return xaOpen("DB=a@srv;CON=" + con(rm) + ";", rm); }
  int close(int rm) override { return xaClose(rm); }
  int start(int rm, const XID& x, long flags) override { return xaStart(x, rm, flags); }
  int end(int rm, const XID& x, long flags) override { return xaEnd(x, rm, flags); }
  int prepare(int rm, const XID& x) override { return xaPrepare(x, rm); }
  int commit(int rm, const XID& x, long flags) override { return xaCommit(x, rm, flags); }
  int rollback(int rm, const XID& x, long flags) override {
    XID arg = x;
    return sw().xa_rollback_entry(&arg, rm, flags);
  }
  int insert(int rm, const std::string& table, int id) override {
    if (int rc = ixr_set_connection(con(rm).c_str(), 0)) return rc;
    return ixr_execute_immediate(
        ("insert into " + table + " values (" + std::to_string(id) + ")").c_str());
  }
  int read(int rm, const std::string& table) override {
    if (int rc = ixr_set_connection(con(rm).c_str(), 0)) return rc;
    ixrtest::Rows rows;
    // Named apart from the fixture's queries of the same process.
    if (int rc = runQuery("select id from " + table, nullptr, rows, 1000000 + ++queries_))
      return rc;
    std::vector<int> ids;
    for (const auto& row : rows) ids.push_back(std::stoi(row[0]));
    return xamodel::digest(ids);
  }

 private:
  int queries_ = 0;
};

[[maybe_unused]] const bool kIsModelWorker = [] {
  if (std::getenv("KES_XA_MODEL_WORKER")) {
    RuntimeCalls calls;
    xamodel::serve(calls);
  }
  return false;
}();

// The model of the switch (tests/xa_model.h) over the runtime's own switch, with a second
// process. KES_XA_MODEL_SEED and KES_XA_MODEL_STEPS run others.
TEST_F(XaTest, ModelOfTheSwitch) {
  watch();
  ASSERT_EQ(exec("create table w (id integer)"), 0);
  RuntimeCalls calls;
  xamodel::Local here;
  here.calls = &calls;
  here.recover = [](int rm, std::vector<XID>& out) {
    out.resize(8);
    int n = sw().xa_recover_entry(out.data(), 8, rm, TMSTARTRSCAN | TMENDRSCAN);
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return n;
  };
  here.forget = [](int rm, const XID& x) { return xaForget(x, rm); };
  here.otherCommit = [&](const std::string& table, int id) {
    return on("obs", "insert into " + table + " values (" + std::to_string(id) + ")");
  };
  here.claims = [&] {
    std::error_code ec;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator(xaDir(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      count += it->path().extension() == ".xid";
    return count;
  };
  here.committed = [&] {
    xamodel::Rows rows;
    for (const auto& row : rowsOn("obs", "select 'u', id from u union all select 'w', id from w"))
      rows.insert({row[0], std::stoi(row[1])});
    return rows;
  };
  xamodel::Rules rules;
  rules.insertNotOpen = IXR_E_NO_CONNECTION;
  const xamodel::Plan plan = xamodel::plan();
  for (uint64_t seed = plan.first; seed < plan.first + static_cast<uint64_t>(plan.runs); ++seed) {
    SCOPED_TRACE("KES_XA_MODEL_SEED=" + std::to_string(seed));
    xamodel::PipeWorker worker;
    EXPECT_GT(xamodel::run(here, &worker, rules, seed, plan.steps), plan.steps / 2);
    ASSERT_EQ(calls.open(1), XA_OK);
    EXPECT_TRUE(recoverAll(1).empty());
    ASSERT_EQ(calls.close(1), XA_OK);
  }
}

// A session of xa_open belongs to its thread: another thread can neither make it current
// nor drive its rmid, and closing that rmid there touches nothing.
TEST_F(XaTest, SessionsAreBoundToTheOpeningThread) {
  ASSERT_EQ(xaOpen("DB=a@srv;CON=x;", 1), XA_OK);
  ASSERT_EQ(xaOpen("DB=b@srv2;CON=y;", 2), XA_OK);
  ASSERT_EQ(ixr_set_connection("x", 0), 0);
  ASSERT_EQ(ixr_set_connection("x", 1), 0);  // dormant, and still not free for others
  XID x = makeXid(1);
  std::thread other([&] {
    EXPECT_EQ(ixr_set_connection("x", 0), IXR_E_CONNECTION_IN_USE);
    EXPECT_EQ(xaStart(x, 1), XAER_PROTO);
    EXPECT_EQ(xaClose(1), XA_OK);
    EXPECT_EQ(sw().xa_recover_entry(nullptr, 0, 2, TMSTARTRSCAN), XAER_PROTO);
    // The same rmid opened on this thread is a session of its own.
    EXPECT_EQ(xaOpen("DB=a@srv;CON=z;", 1), XA_OK);
    EXPECT_EQ(xaStart(x, 1), XA_OK);
    EXPECT_EQ(xaEnd(x, 1), XA_OK);
    EXPECT_EQ(xaRollback(x, 1), XA_OK);
    EXPECT_EQ(xaClose(1), XA_OK);
  });
  other.join();
  ASSERT_EQ(xaStart(x, 1), XA_OK);
  ASSERT_EQ(on("x", "insert into u values (1)"), 0);
  ASSERT_EQ(xaEnd(x, 1), XA_OK);
  ASSERT_EQ(xaStart(makeXid(1, 2), 2), XA_OK);
  ASSERT_EQ(on("y", "insert into t values (1)"), 0);
  ASSERT_EQ(xaEnd(makeXid(1, 2), 2), XA_OK);
  EXPECT_EQ(xaCommit(x, 1, TMONEPHASE), XA_OK);
  EXPECT_EQ(xaCommit(makeXid(1, 2), 2, TMONEPHASE), XA_OK);
  EXPECT_EQ(valueOn("x", "select count(*) from u"), "1");
  EXPECT_EQ(valueOn("y", "select count(*) from t"), "1");
}

}  // namespace
}  // namespace ixrtest
