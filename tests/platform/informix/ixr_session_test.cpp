// Connections and transactions of the embedded runtime: connect errors, the current
// connection per thread, transactions by database kind, sessions seeing each other's
// work, bounded lock waits, interrupts from another thread, and the test support.
#include "tests/io_faults.h"
#include "tests/platform/informix/ixr_fixture.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

namespace ixrtest {
namespace {

class SessionTest : public IxrTest {
 protected:
  // Takes sysmaster's list of sessions away, as a sysmaster of an earlier release lacks it.
  void dropSessionList() {
    sqlite3* m = nullptr;
    ASSERT_EQ(sqlite3_open((root_ + "/srv/sysmaster.db").c_str(), &m), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(m,
                           "DROP TABLE syssessions; DELETE FROM syscolumns WHERE tabid = 4; "
                           "DELETE FROM systables WHERE tabname = 'syssessions'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(m);
  }
};

TEST_F(SessionTest, ConnectErrorsAndWarnings) {
  ASSERT_EQ(ixr_server_create("se", IXR_SERVER_SE, "ann:pw,bob:"), 0);
  struct Case {
    const char* target;
    const char* user;
    const char* password;
    int rc;
    const char* sqlerrm;
  };
  const Case cases[] = {
      {"nodb@srv", nullptr, nullptr, IXR_E_NO_DATABASE, "nodb"},
      {"@se", "ann", "bad", IXR_E_BAD_USER, "ann"},
      {"@se", "eve", "pw", IXR_E_BAD_USER, "eve"},
      {"@se", "ann", "pw", 0, ""},
      {"@se", "bob", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ixr_conninfo()->user = c.user;
    ixr_conninfo()->password = c.password;
    EXPECT_EQ(ixr_connect(c.target, "x"), c.rc);
    EXPECT_STREQ(ixr_sqlca()->sqlerrm, c.sqlerrm);
    if (c.rc == 0) {
      EXPECT_EQ(ixr_disconnect("x"), 0);
    }
  }
  *ixr_conninfo() = IxrConnInfo{};
  // A server that is not there is looked for in one directory: the message names it
  // and the variable that names another.
  EXPECT_EQ(ixr_connect("db@nosuch", "x"), IXR_E_NO_SERVER);
  EXPECT_EQ(std::string(ixr_sqlca()->sqlerrm), "nosuch (no server of that name in " + root_ +
                                                   ", the directory KES_INFORMIX_SERVERS names)");
  const std::string home = root_ + "/home";
  const char* const homeWas = std::getenv("HOME");
  const std::string oldHome = homeWas != nullptr ? homeWas : "";
  unsetenv("KES_INFORMIX_SERVERS");
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(ixr_connect("db@srv", "x"), IXR_E_NO_SERVER);
  EXPECT_EQ(std::string(ixr_sqlca()->sqlerrm),
            "srv (no server of that name in " + home +
                "/.kestrane/informix; set KES_INFORMIX_SERVERS to the directory that holds it)");
  if (homeWas != nullptr)
    setenv("HOME", oldHome.c_str(), 1);
  else
    unsetenv("HOME");
  setenv("KES_INFORMIX_SERVERS", root_.c_str(), 1);
  struct Kind {
    const char* log;
    char w1, w2;
  };
  const Kind kinds[] = {{"", ' ', ' '}, {"buffered log", 'W', ' '}, {"log mode ansi", 'W', 'W'}};
  int n = 0;
  for (const Kind& k : kinds) {
    std::string db = "k" + std::to_string(n++);
    makeDb(db.c_str(), k.log, "maker");
    ASSERT_EQ(ixr_disconnect("maker"), 0);
    ASSERT_EQ(ixr_connect((db + "@srv").c_str(), "c"), 0);
    EXPECT_EQ(ixr_sqlca()->sqlwarn[1], k.w1) << k.log;
    EXPECT_EQ(ixr_sqlca()->sqlwarn[2], k.w2) << k.log;
    EXPECT_EQ(ixr_sqlca()->sqlwarn[3], 'W');
    EXPECT_EQ(ixr_sqlca()->sqlwarn[0], 'W');
    ASSERT_EQ(ixr_disconnect(nullptr), 0);
  }
  ixr_conninfo()->server = "srv";
  EXPECT_EQ(ixr_connect("k1", "viaBlock"), 0);
  EXPECT_EQ(ixr_connect("k1", "viaBlock"), IXR_E_CONNECTION_IN_USE);
  // Connected to the server alone: only database statements and sysmaster.
  EXPECT_EQ(ixr_connect("default", "bare"), 0);
  EXPECT_EQ(exec("select * from systables"), IXR_E_NO_DB_SELECTED);
  EXPECT_EQ(ixr_begin_work(), IXR_E_NO_DB_SELECTED);
  EXPECT_EQ(scalar("select count(*) from sysmaster:sysdatabases"), "3");
}

// server.conf keeps salted digests of the passwords, readable by this user alone; a
// file of an older release with clear text is converted the first time it is read.
TEST_F(SessionTest, PasswordsAreKeptAsPrivateDigests) {
  auto text = [](const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
  };
  auto login = [](const char* user, const char* pw) {
    ixr_conninfo()->user = user;
    ixr_conninfo()->password = pw;
    int rc = ixr_connect("@se", "x");
    if (rc == 0) {
      EXPECT_EQ(ixr_disconnect("x"), 0);
    }
    *ixr_conninfo() = IxrConnInfo{};
    return rc;
  };
  const std::string conf = root_ + "/se/server.conf";
  ASSERT_EQ(ixr_server_create("se", IXR_SERVER_SE, "ann:s3cret,bob:s3cret"), 0);
  EXPECT_EQ(mode(conf), 0600u);
  const std::string made = text(conf);
  EXPECT_EQ(made.find("s3cret"), std::string::npos) << made;
  // Two users with one password get different digests: each has a salt of its own.
  const size_t a = made.find("user=ann:"), b = made.find("user=bob:");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_NE(made.substr(a + 9, made.find('\n', a) - a - 9),
            made.substr(b + 9, made.find('\n', b) - b - 9));
  EXPECT_EQ(login("ann", "s3cret"), 0);
  EXPECT_EQ(login("ann", "s3cre"), IXR_E_BAD_USER);

  {
    std::ofstream old(conf, std::ios::trunc);
    old << "kind=se\nusers=on\nuser=old:plain;pw\nuser=nopw\n";
  }
  chmod(conf.c_str(), 0644);
  EXPECT_EQ(login("old", "plain;pw"), 0);
  EXPECT_EQ(text(conf).find("plain;pw"), std::string::npos) << text(conf);
  EXPECT_EQ(mode(conf), 0600u);
  EXPECT_EQ(login("old", "plain;pw"), 0);
  EXPECT_EQ(login("old", "plain"), IXR_E_BAD_USER);
  EXPECT_EQ(login("nopw", ""), 0);
}

// A server.conf that cannot be read whole and as written (empty, garbage, cut anywhere,
// not a file) lets no user in, whatever the server was made with: its error names the
// file. What this and earlier releases write still reads, with users and without.
TEST_F(SessionTest, ADamagedConfigurationLetsNobodyIn) {
  const std::string conf = root_ + "/guarded/server.conf";
  auto write = [&](const std::string& text) {
    std::ofstream f(conf, std::ios::trunc | std::ios::binary);
    f << text;
  };
  auto login = [](const char* user, const char* pw) {
    ixr_conninfo()->user = user;
    ixr_conninfo()->password = pw;
    int rc = ixr_connect("@guarded", "x");
    if (rc == 0) EXPECT_EQ(ixr_disconnect("x"), 0);
    *ixr_conninfo() = IxrConnInfo{};
    return rc;
  };
  for (const char* users : {"alice:pw", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(users ? users : "any user");
    ASSERT_EQ(ixr_server_create("guarded", IXR_SERVER_ONLINE, users), 0);
    std::ifstream in(conf, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(login("alice", "pw"), 0);
    EXPECT_EQ(login("mallory", "x"), users ? IXR_E_BAD_USER : 0);

    std::vector<std::string> damaged = {"",
                                        "\n",
                                        "garbage",
                                        std::string("\0\x7f\xff\n", 4),
                                        "kind=online\nusers=on\x01\n",
                                        "kind=sideways\n",
                                        "kind=online\nkind=se\n",
                                        good + "kind=se\n",
                                        "users=on\nuser=alice:pw\n"};
    for (size_t cut = 0; cut < good.size(); ++cut) damaged.push_back(good.substr(0, cut));
    for (const std::string& text : damaged) {
      write(text);
      for (const auto& [user, pw] : {std::pair{"mallory", "x"}, std::pair{"alice", "pw"}}) {
        EXPECT_EQ(login(user, pw), IXR_E_NOT_TRUSTED) << user << " in on [" << text << "]";
        EXPECT_NE(std::string(ixr_sqlca()->sqlerrm).find("server.conf"), std::string::npos);
      }
    }
    // The file put right lets in again; a file of an earlier release (no first and last
    // lines) reads as it always did.
    write(good);
    EXPECT_EQ(login("alice", "pw"), 0);
    const size_t first = good.find('\n') + 1;
    write(good.substr(first, good.size() - first - 4));
    EXPECT_EQ(login("alice", "pw"), 0);
    EXPECT_EQ(login("mallory", "x"), users ? IXR_E_BAD_USER : 0);
  }
  // Not a file: nobody in; no file at all: no such server.
  std::remove(conf.c_str());
  EXPECT_EQ(login("alice", "pw"), IXR_E_NO_SERVER);
  ASSERT_EQ(mkdir(conf.c_str(), 0700), 0);
  EXPECT_EQ(login("alice", "pw"), IXR_E_NOT_TRUSTED);
  ASSERT_EQ(rmdir(conf.c_str()), 0);
  // Making the server again writes a whole file.
  ASSERT_EQ(ixr_server_create("guarded", IXR_SERVER_ONLINE, "alice:pw"), 0);
  EXPECT_EQ(login("alice", "pw"), 0);
}

// What a server writes is its owner's alone whatever the umask: directories 0700,
// files 0600, SQLite's WAL and shared-memory files included.
TEST_F(SessionTest, ServerFilesAreTheirOwnersAlone) {
  const mode_t was = umask(0);
  const std::string servers = root_ + "/deep/servers";
  setenv("KES_INFORMIX_SERVERS", servers.c_str(), 1);
  const bool made =
      ixr_server_create("own", IXR_SERVER_ONLINE, nullptr) == 0 && ixr_connect("@own", "c") == 0 &&
      exec("create database private with log") == 0 && exec("database private") == 0 &&
      exec("create table t (x int)") == 0 && exec("insert into t values (1)") == 0;
  umask(was);
  ASSERT_TRUE(made) << ixr_sqlca()->sqlcode;
  auto mode = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01;
  };
  for (const std::string& dir : {root_ + "/deep", servers, servers + "/own"})
    EXPECT_EQ(mode(dir), 0700u) << dir;
  for (const char* file :
       {"server.conf", "sysmaster.db", "private.db", "private.db-wal", "private.db-shm"})
    EXPECT_EQ(mode(servers + "/own/" + file), 0600u) << file;
  EXPECT_EQ(ixr_disconnect("c"), 0);
}

// Session numbers are the server's, across processes: sysmaster:syssessions
// lists the sessions that live, a killed process's included until the next
// connection finds its lock gone, and a sysmaster of an earlier release gains
// the list.
TEST_F(SessionTest, SessionsAreNumberedAcrossProcesses) {
  dropSessionList();
  makeDb("db", "log", "one");
  const std::string one = scalar("select dbinfo('sessionid') from systables where tabid = 1");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session of another process, killed while it lives.
    close(fds[0]);
    if (ixr_connect("db@srv", "two") != 0) _exit(3);
    const std::string two = scalar("select dbinfo('sessionid') from systables where tabid = 1");
    if (write(fds[1], two.data(), two.size()) != static_cast<ssize_t>(two.size())) _exit(4);
    close(fds[1]);
    for (;;) pause();
  }
  close(fds[1]);
  char buf[32] = {};
  const ssize_t got = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  ASSERT_GT(got, 0);
  const std::string two(buf);
  EXPECT_NE(two, one);
  auto listed = [this] {
    std::string all;
    for (const auto& row : query("select sid from sysmaster:syssessions order by sid"))
      all += row[0] + " ";
    return all;
  };
  EXPECT_EQ(listed(), one + " " + two + " ");
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  ASSERT_EQ(ixr_connect("db@srv", "three"), 0);
  const std::string three = scalar("select dbinfo('sessionid') from systables where tabid = 1");
  EXPECT_EQ(listed(), one + " " + three + " ") << "the killed process's session is gone";
  EXPECT_EQ(ixr_disconnect("three"), 0);
  ASSERT_EQ(ixr_set_connection("one", 0), 0);
  EXPECT_EQ(listed(), one + " ");
  EXPECT_EQ(ixr_disconnect("one"), 0);
}

// The process keeps its connection to sysmaster between sessions: a list of sessions
// another program took away meanwhile is made again, and the next session still gets a
// number of the server's, listed there.
TEST_F(SessionTest, SessionsAreNumberedWhenSysmasterChangesUnderTheProcess) {
  makeDb("db", "log", "one");
  const std::string one = scalar("select dbinfo('sessionid') from systables where tabid = 1");
  ASSERT_EQ(ixr_disconnect("one"), 0);
  dropSessionList();
  ASSERT_EQ(ixr_connect("db@srv", "two"), 0);
  const std::string two = scalar("select dbinfo('sessionid') from systables where tabid = 1");
  EXPECT_EQ(std::stoll(two), std::stoll(one) + 1) << "a number of the server's";
  EXPECT_EQ(scalar("select sid from sysmaster:syssessions"), two);
  ASSERT_EQ(ixr_disconnect("two"), 0);
}

// A connect reads the server's configuration as it is now: written anew (its users
// changed) or edited in place since the last connect.
TEST_F(SessionTest, ConnectsSeeTheServerConfigurationAsItIsNow) {
  ASSERT_EQ(ixr_server_create("cf", IXR_SERVER_SE, nullptr), 0);
  ixr_conninfo()->user = "eve";
  ASSERT_EQ(ixr_connect("@cf", "x"), 0);
  ASSERT_EQ(ixr_disconnect("x"), 0);
  ASSERT_EQ(ixr_server_create("cf", IXR_SERVER_SE, "ann:pw"), 0);
  EXPECT_EQ(ixr_connect("@cf", "x"), IXR_E_BAD_USER) << "users added by writing the file anew";
  ixr_conninfo()->user = "ann";
  ixr_conninfo()->password = "pw";
  ASSERT_EQ(ixr_connect("@cf", "x"), 0);
  EXPECT_EQ(ixr_sqlca()->sqlwarn[3], ' ');
  ASSERT_EQ(ixr_disconnect("x"), 0);
  {
    // An editor that writes the file where it stands: same file, other contents.
    char root[4096];
    ASSERT_EQ(ixr_servers_root(root, sizeof root), 0);
    std::ofstream conf(std::string(root) + "/cf/server.conf", std::ios::trunc);
    conf << "kind=online\n";
  }
  ixr_conninfo()->user = "eve";
  ixr_conninfo()->password = nullptr;
  ASSERT_EQ(ixr_connect("@cf", "x"), 0) << "users taken away in place";
  EXPECT_EQ(ixr_sqlca()->sqlwarn[3], 'W') << "the kind changed in place";
  ASSERT_EQ(ixr_disconnect("x"), 0);
  *ixr_conninfo() = IxrConnInfo{};
}

// A damaged database file is reported as damaged (ISAM bad format), never as a
// missing database or table that an application might create again.
// A session on a database another session of the process left starts as on a new
// connection: no temporary table, no unfinished change, and the database as it is now,
// also when it was dropped and created again in between.
TEST_F(SessionTest, ANewSessionStartsAfreshWhereAnotherLeft) {
  makeDb("db", "log", "maker");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);
  ASSERT_EQ(ixr_disconnect("maker"), 0);
  ASSERT_EQ(ixr_connect("db@srv", "a"), 0);
  ASSERT_EQ(exec("create temp table tmp (y int)"), 0);
  EXPECT_EQ(scalar("select count(*) from sysmaster:syssessions"), "1");
  ASSERT_EQ(exec("begin work"), 0);
  ASSERT_EQ(exec("insert into t values (2)"), 0);
  ASSERT_EQ(ixr_disconnect("a"), 0);
  std::string before;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::string user = "user" + std::to_string(k);
    ixr_conninfo()->user = user.c_str();
    ASSERT_EQ(ixr_connect("db@srv", "b"), 0);
    ixr_conninfo()->user = nullptr;
    int rc = 0;
    query("select * from tmp", nullptr, &rc);
    EXPECT_NE(rc, 0) << "another session's temporary table";
    EXPECT_EQ(scalar("select count(*) from t"), "1") << "a change never committed";
    EXPECT_EQ(scalar("select count(*) from sysmaster:syssessions"), "1");
    // The connection's functions serve the session that has it now.
    const std::string sid = scalar("select dbinfo('sessionid') from systables where tabid = 1");
    EXPECT_NE(sid, before);
    EXPECT_EQ(scalar("select sid from sysmaster:syssessions"), sid);
    EXPECT_EQ(scalar("select user from systables where tabid = 1"), user);
    before = sid;
    ASSERT_EQ(exec("create temp table tmp2 (y serial, z int)"), 0);
    ASSERT_EQ(exec("insert into tmp2 (z) values (1)"), 0);
    EXPECT_EQ(scalar("select dbinfo('sqlca.sqlerrd1') from systables where tabid = 1"), "1");
    ASSERT_EQ(exec("drop table tmp2"), 0);
    ASSERT_EQ(ixr_disconnect("b"), 0);
  }
  ASSERT_EQ(ixr_connect("@srv", "m"), 0);
  ASSERT_EQ(exec("drop database db"), 0);
  ASSERT_EQ(exec("create database db with log"), 0);
  ASSERT_EQ(ixr_disconnect("m"), 0);
  ASSERT_EQ(ixr_connect("db@srv", "c"), 0);
  int rc = 0;
  query("select * from t", nullptr, &rc);
  EXPECT_NE(rc, 0) << "the table of the database dropped";
  ASSERT_EQ(ixr_disconnect("c"), 0);
}

TEST_F(SessionTest, DamagedDatabasesSayTheyAreDamaged) {
  makeDb("db", "log", "maker");
  ASSERT_EQ(exec("create table t (x int, pad char(200))"), 0);
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(exec("insert into t values (" + std::to_string(i) + ", 'p')"), 0);
  ASSERT_EQ(ixr_disconnect("maker"), 0);
  const std::string path = root_ + "/srv/db.db";
  std::ifstream in(path, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  ASSERT_GT(whole.size(), 16384u);
  auto put = [&](const std::string& bytes) {
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string middle = whole;
  for (size_t i = 4096; i < middle.size() - 4096; ++i) middle[i] = static_cast<char>(i * 7);
  const Case cases[] = {
      {"empty", ""},
      {"cut short", whole.substr(0, 1000)},
      {"garbage", std::string(8192, 'x')},
      {"damaged in the middle", middle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.bytes);
    int rc = ixr_connect("db@srv", "d");
    if (rc == 0) {
      rc = exec("select count(*) from t");
      if (rc == 0) rc = exec("select * from t where x = 150");
      EXPECT_EQ(ixr_disconnect("d"), 0);
    }
    EXPECT_NE(rc, IXR_E_NO_TABLE);
    EXPECT_NE(rc, IXR_E_NO_DATABASE);
    EXPECT_EQ(ixr_sqlca()->sqlerrd[1], IXR_ISAM_BAD_FORMAT) << rc;
  }
}

// A connection that only reads opens its database for reading: a directory it cannot
// write does not keep it out, and nothing is written there.
TEST_F(SessionTest, AReadOnlyConnectionReadsWithoutWriting) {
  makeDb("db", "log", "maker");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(exec("insert into t values (7)"), 0);
  ASSERT_EQ(ixr_disconnect("maker"), 0);
  const std::string dir = root_ + "/srv";
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  ixr_conninfo()->readonly = 1;
  ASSERT_EQ(ixr_connect("db@srv", "r"), 0) << ixr_sqlca()->sqlerrm;
  *ixr_conninfo() = IxrConnInfo{};
  EXPECT_EQ(scalar("select x from t"), "7");
  EXPECT_NE(exec("insert into t values (8)"), 0);
  EXPECT_EQ(scalar("select name from sysmaster:sysdatabases"), "db");
  EXPECT_EQ(ixr_disconnect("r"), 0);
  chmod(dir.c_str(), 0755);
  ASSERT_EQ(ixr_connect("db@srv", "w"), 0);
  EXPECT_EQ(scalar("select count(*) from t"), "1");
  EXPECT_EQ(ixr_disconnect("w"), 0);
}

TEST_F(SessionTest, CurrentConnectionIsPerThread) {
  makeDb("db", "log", "a");
  ASSERT_EQ(ixr_connect("db@srv", "b"), 0);  // a is dormant now
  EXPECT_EQ(ixr_disconnect("a"), IXR_E_NOT_CURRENT);
  ASSERT_EQ(ixr_set_connection("a", 0), 0);
  ASSERT_EQ(ixr_set_connection("a", 1), 0);
  EXPECT_EQ(ixr_execute_immediate("create table t (x int)"), IXR_E_NO_CONNECTION);
  std::atomic<int> other{1};
  std::thread t([&] {
    // A dormant session can become current on another thread.
    int rc = ixr_set_connection("a", 0);
    if (rc == 0) rc = ixr_execute_immediate("create table t (x int)");
    if (rc == 0) rc = ixr_execute_immediate("insert into t values (1)");
    if (rc == 0) rc = ixr_set_connection("a", 1);
    other = rc;
  });
  t.join();
  EXPECT_EQ(other.load(), 0);
  ASSERT_EQ(ixr_set_connection("b", 0), 0);
  EXPECT_EQ(scalar("select x from t"), "1");  // b sees a's committed work
  ASSERT_EQ(ixr_set_connection("a", 0), 0);
  EXPECT_EQ(ixr_disconnect("b"), IXR_E_NOT_CURRENT);
  EXPECT_EQ(ixr_disconnect("a"), 0);
  EXPECT_EQ(ixr_disconnect("nosuch"), IXR_E_NO_CONNECTION);
}

TEST_F(SessionTest, TransactionsFollowTheDatabaseKind) {
  struct Case {
    const char* log;
    int begin, beginAgain, commit, commitOutside, rollbackOutside;
    bool rolledBack;  // the row inserted inside BEGIN/ROLLBACK is gone
  };
  const Case cases[] = {
      {"", IXR_E_NO_TXN, IXR_E_NO_TXN, IXR_E_NOT_IN_TXN, IXR_E_NOT_IN_TXN, IXR_E_NOT_IN_TXN, false},
      {"log", 0, IXR_E_IN_TXN, 0, IXR_E_NOT_IN_TXN, IXR_E_NOT_IN_TXN, true},
      {"log mode ansi", 0, IXR_E_IN_TXN, 0, 0, 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    std::string db = "t" + std::to_string(n++);
    makeDb(db.c_str(), c.log, db.c_str());
    ASSERT_EQ(exec("create table t (x int)"), 0);
    if (std::string(c.log) == "log mode ansi") {
      ASSERT_EQ(ixr_commit_work(), 0);
    }
    EXPECT_EQ(ixr_begin_work(), c.begin);
    EXPECT_EQ(ixr_begin_work(), c.beginAgain);
    ASSERT_EQ(exec("insert into t values (1)"), 0);
    EXPECT_EQ(ixr_rollback_work(), c.begin == 0 ? 0 : IXR_E_NOT_IN_TXN);
    EXPECT_EQ(scalar("select count(*) from t"), c.rolledBack ? "0" : "1");
    ixr_commit_work();
    EXPECT_EQ(ixr_commit_work(), c.commitOutside);
    EXPECT_EQ(ixr_rollback_work(), c.rollbackOutside);
    if (c.begin == 0) {
      ASSERT_EQ(ixr_begin_work(), 0);
      ASSERT_EQ(exec("insert into t values (2)"), 0);
      EXPECT_EQ(ixr_commit_work(), c.commit);
    }
    ASSERT_EQ(ixr_disconnect(nullptr), 0);
  }
}

// A statement that fails after changing some rows takes back its own changes and
// nothing of the transaction's earlier work.
TEST_F(SessionTest, FailingStatementInATransactionUndoesOnlyItself) {
  makeDb("atom", "log", "atom");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(exec("create unique index tx on t (x)"), 0);
  ASSERT_EQ(ixr_begin_work(), 0);
  for (const char* sql :
       {"insert into t values (1)", "insert into t values (2)", "insert into t values (12)"})
    ASSERT_EQ(exec(sql), 0);
  EXPECT_LT(exec("update t set x = x + 10"), 0);             // 1 became 11 before 2 met 12
  EXPECT_LT(exec("insert into t select x + 10 from t"), 0);  // 11 went in before 12 failed
  EXPECT_LT(exec("insert into t values (2)"), 0);
  ASSERT_EQ(exec("insert into t values (3)"), 0);
  ASSERT_EQ(ixr_commit_work(), 0);
  EXPECT_EQ(query("select x from t order by x"), (Rows{{"1"}, {"2"}, {"3"}, {"12"}}));
}

// A COMMIT of a database WITH LOG or MODE ANSI has its log on the disk before it answers;
// a buffered log syncs later, a crash of the machine being allowed to lose its last commits.
TEST_F(SessionTest, LoggedCommitIsSyncedBeforeItAnswers) {
  using kestest::IoFaults;
  struct Case {
    const char* db;
    const char* log;
    bool synced;
  };
  const Case cases[] = {{"dl", "log", true}, {"da", "log mode ansi", true}, {"db", "buffered log", false}};
  IoFaults::Install();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    makeDb(c.db, c.log, c.db);
    ASSERT_EQ(exec("create table t (id integer)"), 0);
    const bool ansi = std::string(c.log) == "log mode ansi";
    if (ansi) ASSERT_EQ(ixr_commit_work(), 0);
    IoFaults::Arm(std::string("/") + c.db + ".db", IoFaults::Kind::Sync, INT_MAX, SQLITE_IOERR,
                  false);
    if (!ansi) ASSERT_EQ(ixr_begin_work(), 0);
    ASSERT_EQ(exec("insert into t values (1)"), 0);
    ASSERT_EQ(ixr_commit_work(), 0);
    EXPECT_EQ(IoFaults::Disarm() > 0, c.synced);
  }
}

// Every road that ends a transaction, run while the N-th write of the database fails
// (that one alone, or from then on as on a full disk) for N from 1 up: a model of what the
// connection committed, fed with each call's answer, is what another connection finds
// afterwards. A failure that takes the transaction back says so (-458) and leaves the
// connection in a fresh transaction, whose work the connection commits and rolls back as
// it asks.
TEST_F(SessionTest, FailedWritesEndTransactionsCleanly) {
  using kestest::IoFaults;
  struct Road {
    const char* name;
    const char* log;
    bool begin;  // BEGIN WORK first
    int rows;    // INSERTs, each of one row of pad bytes
    int pad;
    bool ddl;  // a CREATE TABLE in the transaction before the rows
    int end;   // 0 COMMIT WORK, 1 COMMIT WORK as a statement, 2 ROLLBACK WORK, 3 none
  };
  const Road roads[] = {
      {"commit", "log", true, 3, 900, false, 0},
      {"commit statement", "log", true, 3, 900, false, 1},
      {"rollback", "log", true, 3, 900, false, 2},
      {"ddl in a transaction", "log", true, 2, 900, true, 0},
      {"ansi", "log mode ansi", false, 3, 900, true, 0},
      {"autocommit", "log", false, 3, 900, false, 3},
      // More than the page cache holds: pages go to the log before the commit.
      {"spilling", "log", true, 75, 30000, false, 0},
  };
  struct Mode {
    int rc;
    bool persistent;
  };
  const Mode modes[] = {{SQLITE_FULL, true}, {SQLITE_IOERR_WRITE, false}};
  IoFaults::Install();
  int db = 0, nextId = 0;
  for (const Road& road : roads) {
    for (const Mode& mode : modes) {
      // Runs the road with the n-th write failing (none for 0); seen: the writes it made.
      auto run = [&](int n, int& seen) {
        SCOPED_TRACE(std::string(road.name) + " rc " + std::to_string(mode.rc) + " write " +
                     std::to_string(n));
        const std::string name = "f" + std::to_string(++db);
        makeDb(name.c_str(), road.log, "w");
        ASSERT_EQ(exec("create table t (id integer, pad lvarchar(32000))"), 0);
        const bool ansi = std::string(road.log) == "log mode ansi";
        if (ansi) ASSERT_EQ(ixr_commit_work(), 0);  // always in a transaction
        ASSERT_EQ(ixr_connect((name + "@srv").c_str(), "peer"), 0);
        ASSERT_EQ(ixr_set_connection("w", 0), 0);
        // The model: rows committed, rows of the open transaction, whether it has a table.
        std::set<int> committed, pending;
        bool tableCommitted = false, tablePending = false;
        bool inTxn = ansi;
        auto lost = [&](int rc) {
          if (rc == IXR_E_TXN_ROLLED_BACK) {
            pending.clear();
            tablePending = false;
          }
        };
        auto statement = [&](const std::string& sql, int id) {
          int rc = exec(sql);
          if (rc == 0 && !inTxn && id >= 0) committed.insert(id);
          if (rc == 0 && inTxn && id >= 0) pending.insert(id);
          if (rc == 0 && id < 0) (inTxn ? tablePending : tableCommitted) = true;
          lost(rc);
          return rc;
        };
        auto end = [&](bool commit, bool asStatement) {
          int rc = asStatement ? exec(commit ? "commit work" : "rollback work")
                   : commit    ? ixr_commit_work()
                               : ixr_rollback_work();
          if (rc == 0 && commit) {
            committed.insert(pending.begin(), pending.end());
            tableCommitted = tableCommitted || tablePending;
          }
          if (rc == 0 || !commit) {
            EXPECT_EQ(rc, 0);
            pending.clear();
            tablePending = false;
            inTxn = ansi;
          } else {
            // The work is gone, and the connection is still in a transaction.
            EXPECT_EQ(rc, IXR_E_TXN_ROLLED_BACK);
            pending.clear();
            tablePending = false;
          }
          return rc;
        };
        auto insert = [&](int pad) {
          const int id = ++nextId;
          statement("insert into t values (" + std::to_string(id) + ", '" +
                        std::string(static_cast<size_t>(pad), 'p') + "')",
                    id);
        };

        IoFaults::Arm("/" + name + ".db", IoFaults::Kind::Write, n > 0 ? n : INT_MAX, mode.rc,
                      mode.persistent);
        if (road.begin) {
          ASSERT_EQ(ixr_begin_work(), 0);
          inTxn = true;
        }
        if (road.ddl) statement("create table d (i integer)", -1);
        for (int k = 0; k < road.rows; ++k) insert(road.pad);
        if (road.end < 3) end(road.end != 2, road.end == 1);
        seen = IoFaults::Disarm();

        // The connection's next transactions: one rolled back, one committed.
        if (!ansi) {
          EXPECT_EQ(ixr_begin_work(), inTxn ? IXR_E_IN_TXN : 0);
          inTxn = true;
        }
        insert(10);
        end(false, false);
        if (!ansi) {
          ASSERT_EQ(ixr_begin_work(), 0);
          inTxn = true;
        }
        insert(10);
        EXPECT_EQ(end(true, false), 0);

        ASSERT_EQ(ixr_set_connection("peer", 0), 0);
        std::set<int> found;
        for (const auto& row : query("select id from t")) found.insert(std::stoi(row[0]));
        EXPECT_EQ(found, committed);
        EXPECT_EQ(scalar("select count(*) from systables where tabname = 'd'"),
                  tableCommitted ? "1" : "0");
        ASSERT_EQ(ixr_disconnect("peer"), 0);
        ASSERT_EQ(ixr_set_connection("w", 0), 0);
        ASSERT_EQ(ixr_disconnect("w"), 0);
      };
      // The run without a fault picks the writes to fail: each of the first ones, then a
      // few spread over the rest.
      int writes = 0, seen = 0;
      run(0, writes);
      // A rollback writes nothing.
      ASSERT_EQ(writes > 0, road.end != 2);
      std::set<int> ns;
      for (int k = 1; k <= std::min(writes, 8); ++k) ns.insert(k);
      for (int k = 1; k <= 3; ++k) ns.insert(std::max(1, writes * k / 3));
      for (int n : ns) {
        run(n, seen);
        if (HasFailure()) return;
      }
    }
  }
}

// A cursor read row by row beside other statements of its session, over a table of
// numbers, text, NULLs and blobs larger than the memory a cursor may keep of its unread rows.
class SessionCursorTest : public SessionTest {
 protected:
  static constexpr int kRows = 800;
  static constexpr size_t kBound = 16 << 10;

  // Row i's values; NULLs fall on rows of their own for each column.
  static bool nullF(int i) { return i % 7 == 3; }
  static bool nullS(int i) { return i % 5 == 1; }
  static bool nullB(int i) { return i % 9 == 4; }
  static double f(int i) { return i + 0.125; }
  static std::string d(int i) { return std::to_string(i) + ".50"; }
  static std::string str(int i) {
    return std::string(200, static_cast<char>('a' + i % 26)) + std::to_string(i);
  }
  static std::string bytes(int i) {
    std::string b(1500, '\0');
    for (size_t k = 0; k < b.size(); ++k)
      b[k] = static_cast<char>((i * 31 + static_cast<int>(k)) % 256);
    return b;
  }

  // Database db on connection conn with table t of kRows rows.
  void fill(const char* db, const char* conn) {
    makeDb(db, "log", conn);
    ASSERT_EQ(exec("create table t (id integer, f float, d decimal(8,2), s varchar(255), b byte)"),
              0);
    ASSERT_EQ(ixr_prepare("ins", "insert into t values (?, ?, ?, ?, ?)"), 0)
        << ixr_sqlca()->sqlerrm;
    const int32_t ins = ixr_name_id("ins", IXR_ID_STATEMENT);
    ASSERT_EQ(ixr_begin_work(), 0);
    for (int i = 0; i < kRows; ++i) {
      Area in(5);
      in.i32(0, i);
      if (nullF(i))
        in.null(1);
      else
        in.dbl(1, f(i));
      in.str(2, d(i).c_str()).str(3, nullS(i) ? nullptr : str(i).c_str());
      std::string b = bytes(i);
      IxrLocator loc{};
      loc.loctype = IXR_LOC_MEMORY;
      loc.blobtype = IXR_TYPE_BYTE;
      loc.buffer = b.data();
      loc.bufsize = loc.size = static_cast<int32_t>(b.size());
      loc.indicator = nullB(i) ? -1 : 0;
      in.as(4, IXR_HOST_LOCATOR, sizeof loc);
      in.var(4).sqldata = reinterpret_cast<char*>(&loc);
      ASSERT_EQ(ixr_execute(ins, in.get()), 0) << ixr_sqlca()->sqlerrm;
    }
    ASSERT_EQ(ixr_commit_work(), 0);
    ASSERT_EQ(ixr_free("ins"), 0);
  }

  // Opens cursor cur over t in its order of rows.
  int32_t open(const char* sql) {
    EXPECT_EQ(ixr_prepare("sel", sql), 0) << ixr_sqlca()->sqlerrm;
    const int32_t cur = ixr_name_id("cur", IXR_ID_NEW_CURSOR);
    EXPECT_EQ(ixr_declare(cur, "cur", ixr_name_id("sel", IXR_ID_STATEMENT)), 0);
    EXPECT_EQ(ixr_open(cur, nullptr), 0) << ixr_sqlca()->sqlerrm;
    return cur;
  }

  // Fetches the next row and checks that it is row i as filled; answers the fetch's code.
  int fetchRow(int32_t cur, int i) {
    SCOPED_TRACE("row " + std::to_string(i));
    Area out(5);
    out.as(0, IXR_HOST_INT, 4).as(1, IXR_HOST_DOUBLE, 8).as(2, IXR_HOST_STRING, 32);
    out.as(3, IXR_HOST_STRING, 600).as(4, IXR_HOST_LOCATOR, sizeof(IxrLocator));
    IxrLocator loc{};
    loc.loctype = IXR_LOC_MEMORY;
    loc.bufsize = -1;
    std::memcpy(out.buf(4), &loc, sizeof loc);
    const int rc = ixr_fetch(cur, out.get());
    std::memcpy(&loc, out.buf(4), sizeof loc);
    if (rc == 0) {
      int32_t id = 0;
      double fv = 0;
      std::memcpy(&id, out.buf(0), 4);
      std::memcpy(&fv, out.buf(1), 8);
      EXPECT_EQ(id, i);
      EXPECT_EQ(out.ind(1), nullF(i) ? -1 : 0);
      if (!nullF(i)) EXPECT_EQ(fv, f(i));
      EXPECT_EQ(std::string(out.buf(2)), d(i));
      EXPECT_EQ(out.ind(3), nullS(i) ? -1 : 0);
      if (!nullS(i)) EXPECT_EQ(std::string(out.buf(3)), str(i));
      EXPECT_EQ(loc.indicator, nullB(i) ? -1 : 0);
      if (!nullB(i)) EXPECT_EQ(std::string(loc.buffer, static_cast<size_t>(loc.size)), bytes(i));
    }
    std::free(loc.buffer);
    return rc;
  }
};

// The cursor keeps the rest of its result when another statement runs, at most about the
// bound of it in memory: it delivers exactly the rows of its OPEN, and the row a spilled
// fetch made current is the one WHERE CURRENT OF changes, while the statements beside it
// read what another session committed since.
TEST_F(SessionCursorTest, AnOpenCursorKeepsItsRowsInBoundedMemory) {
  fill("spill", "c1");
  ixr_test_kept_bound(kBound);
  const int32_t cur = open("select id, f, d, s, b from t for update");
  ASSERT_EQ(fetchRow(cur, 0), 0);
  EXPECT_EQ(scalar("select count(*) from t"), std::to_string(kRows));
  ASSERT_EQ(ixr_connect("spill@srv", "c2"), 0);
  ASSERT_EQ(exec("update t set s = 'changed', f = -1"), 0);
  ASSERT_EQ(exec("delete from t where id >= 700"), 0);
  ASSERT_EQ(ixr_set_connection("c1", 0), 0);
  EXPECT_EQ(scalar("select count(*) from t where s = 'changed'"), "700");
  for (int i = 1; i < kRows; ++i) {
    ASSERT_EQ(fetchRow(cur, i), 0);
    if (HasFailure()) return;
    if (i == 650)
      ASSERT_EQ(exec("update t set d = 0 where current of cur"), 0) << ixr_sqlca()->sqlerrm;
  }
  EXPECT_EQ(fetchRow(cur, kRows), IXR_NOTFOUND);
  EXPECT_EQ(query("select id from t where d = 0"), (Rows{{"650"}}));
  EXPECT_LE(ixr_test_kept_peak(), kBound + 4096);
  EXPECT_GT(ixr_test_kept_peak(), kBound / 2);
  EXPECT_EQ(ixr_close(cur), 0);
}

// Rows read ahead, from memory and from the file, answer as the rows a statement reads
// itself: values of every storage class, a number where text is due among them.
TEST_F(SessionCursorTest, RowsReadAheadAnswerAsTheStatementReadsThem) {
  fill("ahead", "c1");
  ixr_test_kept_bound(kBound);
  for (const char* sql :
       {"select id, f, d, s from t", "select f * 3, d * 7, id / 7, -f, f * 1e300, id || 'x' from t",
        "select length(s), s || d, d + f, round(f, 1), id * 2147483647 from t"}) {
    SCOPED_TRACE(sql);
    const Rows want = query(sql);
    ASSERT_EQ(want.size(), static_cast<size_t>(kRows));
    ASSERT_EQ(ixr_prepare("ahead", sql), 0) << ixr_sqlca()->sqlerrm;
    const int32_t sid = ixr_name_id("ahead", IXR_ID_STATEMENT);
    IxrSqlda* desc = nullptr;
    ASSERT_GE(ixr_describe(sid, &desc), 0);
    const int n = desc ? desc->sqld : 0;
    ixr_free_sqlda(desc);
    const int32_t cur = ixr_name_id("ahead_cur", IXR_ID_NEW_CURSOR);
    ASSERT_EQ(ixr_declare(cur, "ahead_cur", sid), 0);
    ASSERT_EQ(ixr_open(cur, nullptr), 0);
    Rows got;
    Area out(n);
    for (int k = 0; k < n; ++k) out.as(k, IXR_HOST_STRING, 600);
    for (int rc; (rc = ixr_fetch(cur, out.get())) != IXR_NOTFOUND;) {
      ASSERT_EQ(rc, 0) << ixr_sqlca()->sqlerrm;
      std::vector<std::string> row;
      for (int k = 0; k < n; ++k) row.push_back(out.ind(k) == -1 ? "NULL" : out.buf(k));
      got.push_back(row);
      // The rest is read ahead now.
      if (got.size() == 1) EXPECT_EQ(scalar("select count(*) from t"), std::to_string(kRows));
    }
    EXPECT_EQ(got, want);
    EXPECT_GT(ixr_test_kept_peak(), kBound / 2);
    EXPECT_EQ(ixr_close(cur), 0);
    EXPECT_EQ(ixr_free("ahead_cur"), 0);
    EXPECT_EQ(ixr_free("ahead"), 0);
  }
}

// A spill whose file cannot be written loses the rows past those in memory: the fetch
// that reaches them answers the failure and the cursor is finished, never a short result
// that looks whole. A full disk says so with its ISAM code; a TMPDIR that cannot be
// written fails the same way, naming it, rather than writing elsewhere. Closing the
// cursor after a spill that worked lets go of its file.
TEST_F(SessionCursorTest, AFailedSpillAnswersAtTheFetchThatReachesIt) {
  fill("spillf", "c1");
  ixr_test_kept_bound(kBound);
  const int32_t cur = open("select id, f, d, s, b from t");
  const char* tmp = std::getenv("TMPDIR");
  const std::string savedTmp = tmp != nullptr ? tmp : "";
  const struct {
    const char* name;
    int err;             // the failure of the spill's writes
    const char* tmpdir;  // TMPDIR while the rows are read ahead
    int32_t isam;
  } cases[] = {{"full disk", ENOSPC, nullptr, IXR_ISAM_NO_SPACE},
               {"quota", EDQUOT, nullptr, IXR_ISAM_NO_SPACE},
               {"I/O error", EIO, nullptr, 0},
               {"TMPDIR not there", 0, "/nonexistent/kes_tmp", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ixr_open(cur, nullptr), 0);
    ASSERT_EQ(fetchRow(cur, 0), 0);
    if (c.err != 0) ixr_test_fail_file("spill", c.err);
    if (c.tmpdir != nullptr) setenv("TMPDIR", c.tmpdir, 1);
    EXPECT_EQ(scalar("select count(*) from t"), std::to_string(kRows));
    ixr_test_fail_file("", 0);
    if (tmp != nullptr)
      setenv("TMPDIR", savedTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    int i = 1, rc = 0;
    for (; i <= kRows && (rc = fetchRow(cur, i)) == 0; ++i) {
    }
    EXPECT_EQ(rc, IXR_E_READ_FAILED) << ixr_sqlca()->sqlerrm;
    EXPECT_EQ(ixr_sqlca()->sqlerrd[1], c.isam);
    if (c.tmpdir != nullptr) {
      EXPECT_NE(std::string(ixr_sqlca()->sqlerrm).find(c.tmpdir), std::string::npos)
          << ixr_sqlca()->sqlerrm;
    }
    EXPECT_GT(i, 1);
    EXPECT_LT(i, kRows);
    EXPECT_EQ(fetchRow(cur, i), IXR_E_CURSOR_NOT_OPEN);
    EXPECT_EQ(ixr_close(cur), 0);
  }

  auto files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  ASSERT_EQ(ixr_open(cur, nullptr), 0);
  ASSERT_EQ(fetchRow(cur, 0), 0);
  const auto before = files();
  EXPECT_EQ(scalar("select count(*) from t"), std::to_string(kRows));
  EXPECT_GT(files(), before);
  ASSERT_EQ(fetchRow(cur, 1), 0);
  EXPECT_EQ(ixr_close(cur), 0);
  EXPECT_EQ(files(), before);
}

TEST_F(SessionTest, AnsiDatabaseIsAlwaysInATransaction) {
  makeDb("ansi", "log mode ansi", "a");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);
  ASSERT_EQ(ixr_rollback_work(), 0);
  EXPECT_EQ(exec("select * from t"), IXR_E_NO_TABLE);  // the DDL went with the rollback
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);
  ASSERT_EQ(ixr_commit_work(), 0);
  EXPECT_EQ(exec("update t set x = 2 where x = 99"), IXR_NOTFOUND);
}

TEST_F(SessionTest, LockWaitsAreBounded) {
  makeDb("db", "log", "a");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(ixr_begin_work(), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);  // a holds the write lock
  ASSERT_EQ(ixr_connect("db@srv", "b"), 0);
  EXPECT_EQ(scalar("select count(*) from t"), "0");  // readers never wait
  struct Case {
    const char* mode;
    int isam;
    int minMs;
  };
  const Case cases[] = {{"set lock mode to not wait", IXR_ISAM_LOCKED, 0},
                        {"set lock mode to wait 1", IXR_ISAM_LOCK_TIMEOUT, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(exec(c.mode), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(exec("insert into t values (2)"), IXR_E_INSERT_FAILED);
    EXPECT_EQ(ixr_sqlca()->sqlerrd[1], c.isam);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_GE(ms, c.minMs);
  }
  // The bound is of time, not of naps: on a machine where each nap of 5 ms takes 100,
  // "wait 1" still ends after a second's worth of them.
  ixr_test_lock_nap(100);
  EXPECT_EQ(exec("insert into t values (2)"), IXR_E_INSERT_FAILED);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[1], IXR_ISAM_LOCK_TIMEOUT);
  EXPECT_LE(ixr_test_lock_naps(), 11);
  ixr_test_lock_nap(0);
  ASSERT_EQ(ixr_set_connection("a", 0), 0);
  ASSERT_EQ(ixr_commit_work(), 0);
  ASSERT_EQ(ixr_set_connection("b", 0), 0);
  EXPECT_EQ(exec("insert into t values (2)"), 0);
}

// A change refused by another session's lock reports the error of the statement that
// was refused, inside a transaction and out of one.
TEST_F(SessionTest, ALockedOutChangeReportsItsOwnStatement) {
  makeDb("db", "log", "a");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);
  ASSERT_EQ(ixr_begin_work(), 0);
  ASSERT_EQ(exec("insert into t values (2)"), 0);  // a holds the write lock
  ASSERT_EQ(ixr_connect("db@srv", "b"), 0);
  ASSERT_EQ(exec("set lock mode to not wait"), 0);
  const struct {
    const char* sql;
    int code;
  } cases[] = {{"insert into t values (3)", IXR_E_INSERT_FAILED},
               {"update t set x = 5 where x = 1", IXR_E_UPDATE_FAILED},
               {"delete from t where x = 1", IXR_E_DELETE_FAILED}};
  for (const bool inTxn : {false, true}) {
    if (inTxn) {
      ASSERT_EQ(ixr_begin_work(), 0);
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.sql) + (inTxn ? " in a transaction" : ""));
      EXPECT_EQ(exec(c.sql), c.code);
      EXPECT_EQ(ixr_sqlca()->sqlerrd[1], IXR_ISAM_LOCKED);
    }
    if (inTxn) {
      ASSERT_EQ(ixr_rollback_work(), 0);
    }
  }
  ASSERT_EQ(ixr_set_connection("a", 0), 0);
  ASSERT_EQ(ixr_rollback_work(), 0);
}

// Every database of a server reaches the server's list of databases; a transaction that
// writes in one must not hold a lock there that writers in another would wait for.
TEST_F(SessionTest, WritersInOtherDatabasesDoNotWait) {
  makeDb("one", "log", "a");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  makeDb("two", "log", "b");
  ASSERT_EQ(exec("create table u (x int)"), 0);
  ASSERT_EQ(exec("set lock mode to not wait"), 0);
  ASSERT_EQ(ixr_set_connection("a", 0), 0);
  ASSERT_EQ(ixr_begin_work(), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);  // a holds the write lock of one
  ASSERT_EQ(ixr_set_connection("b", 0), 0);
  EXPECT_EQ(exec("insert into u values (1)"), 0) << ixr_sqlca()->sqlerrd[1];
  ASSERT_EQ(ixr_begin_work(), 0);
  EXPECT_EQ(exec("update u set x = 2"), 0) << ixr_sqlca()->sqlerrd[1];
  EXPECT_EQ(scalar("select name from sysmaster:sysdatabases where name = 'one'"), "one");
  ASSERT_EQ(ixr_commit_work(), 0);
  ASSERT_EQ(ixr_set_connection("a", 0), 0);
  ASSERT_EQ(ixr_commit_work(), 0);
}

// EXECUTE of a writing statement takes the write lock before it checks the schema and
// binds: one that fails there lets go of the lock again.
TEST_F(SessionTest, AnExecuteFailingBeforeItsStatementLetsGoOfTheWriteLock) {
  makeDb("db", "log", "a");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(exec("create table u (x int)"), 0);
  ASSERT_EQ(ixr_prepare("ins", "insert into t values (?)"), 0);
  const int32_t ins = ixr_name_id("ins", IXR_ID_STATEMENT);
  ASSERT_EQ(ixr_connect("db@srv", "b"), 0);
  ASSERT_EQ(exec("set lock mode to not wait"), 0);
  const auto bWrites = [&] {
    EXPECT_EQ(ixr_set_connection("b", 0), 0);
    EXPECT_EQ(exec("insert into u values (1)"), 0) << ixr_sqlca()->sqlerrd[1];
    EXPECT_EQ(ixr_set_connection("a", 0), 0);
  };
  ASSERT_EQ(ixr_set_connection("a", 0), 0);
  Area bad(1);
  bad.str(0, "not a number");
  EXPECT_EQ(ixr_execute(ins, bad.get()), IXR_E_CHAR_TO_NUMBER);
  bWrites();
  ASSERT_EQ(ixr_set_connection("b", 0), 0);
  ASSERT_EQ(exec("drop table t"), 0);
  ASSERT_EQ(ixr_set_connection("a", 0), 0);
  Area good(1);
  good.i32(0, 5);
  EXPECT_EQ(ixr_execute(ins, good.get()), IXR_E_NO_TABLE);
  bWrites();
  EXPECT_EQ(scalar("select count(*) from u"), "2");
}

TEST_F(SessionTest, ConcurrentWritersWaitForEachOther) {
  makeDb("db", "log", "setup");
  ASSERT_EQ(exec("create table t (id serial, who int)"), 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([w, &failures] {
      std::string name = "w" + std::to_string(w);
      if (ixr_connect("db@srv", name.c_str()) ||
          ixr_execute_immediate("set lock mode to wait 30")) {
        failures++;
        return;
      }
      std::string sql = "insert into t (who) values (" + std::to_string(w) + ")";
      for (int k = 0; k < 100; ++k) {
        if (k % 25 == 0 && ixr_begin_work()) failures++;
        if (ixr_execute_immediate(sql.c_str())) failures++;
        if (k % 25 == 24 && ixr_commit_work()) failures++;
      }
      ixr_disconnect(nullptr);
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(query("select count(*), count(unique id), max(id) from t"),
            (Rows{{"400", "400", "400"}}));
}

TEST_F(SessionTest, InterruptStopsTheRunningRequest) {
  makeDb("db", "", "a");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(exec("insert into t values (1); insert into t values (2)"), 0);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(exec("insert into t select x from t"), 0);
  std::atomic<bool> stop{false};
  std::thread breaker([&] {
    while (!stop) {
      ixr_interrupt("a");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Long enough to be interrupted, short enough to end the test if the interrupt failed.
  int rc = exec("select count(*) from t a, t b, (select first 50 x from t) c into temp big");
  stop = true;
  breaker.join();
  EXPECT_EQ(rc, IXR_E_INTERRUPTED);
  EXPECT_EQ(scalar("select count(*) from t"), "2048");  // the session goes on
  EXPECT_EQ(ixr_interrupt("nosuch"), IXR_E_NO_CONNECTION);
}

// A deadline stops every request from its moment on, one already running and one begun
// after it alike, until it is cleared; one far off stops nothing.
TEST_F(SessionTest, DeadlineStopsRequestsUntilCleared) {
  makeDb("db", "", "a");
  ASSERT_EQ(exec("create table t (x int)"), 0);
  ASSERT_EQ(exec("insert into t values (1); insert into t values (2)"), 0);
  for (int k = 0; k < 10; ++k) ASSERT_EQ(exec("insert into t select x from t"), 0);
  const char* slow = "select count(*) from t a, t b, (select first 50 x from t) c into temp big";
  ASSERT_EQ(ixr_set_deadline("a", 30), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(exec(slow), IXR_E_INTERRUPTED);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Still past it: the next request stops too.
  EXPECT_EQ(exec("select count(*) from t a, t b into temp big2"), IXR_E_INTERRUPTED);
  ASSERT_EQ(ixr_set_deadline("a", -1), 0);
  EXPECT_EQ(scalar("select count(*) from t"), "2048");
  ASSERT_EQ(ixr_set_deadline("a", 3600 * 1000), 0);
  EXPECT_EQ(scalar("select count(*) from t a, t b"), "4194304");
  ASSERT_EQ(ixr_set_deadline("a", -1), 0);
  EXPECT_EQ(ixr_set_deadline("nosuch", 0), IXR_E_NO_CONNECTION);
}

TEST_F(SessionTest, RecordAndFaultInjection) {
  makeDb("db", "log", "a");
  ixr_test_record(true);
  ASSERT_EQ(ixr_begin_work(), 0);
  ASSERT_EQ(exec("set isolation to dirty read"), 0);
  ASSERT_EQ(ixr_commit_work(), 0);
  ixr_test_fail_next(IXR_E_LOCK_FAILED, IXR_ISAM_LOCKED, "COMMIT WORK");
  ASSERT_EQ(ixr_begin_work(), 0);
  EXPECT_EQ(ixr_commit_work(), IXR_E_LOCK_FAILED);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[1], IXR_ISAM_LOCKED);
  EXPECT_EQ(ixr_rollback_work(), 0);
  ixr_test_record(false);
  std::vector<std::string> seen;
  for (const IxrCall& c : ixr_test_calls())
    seen.push_back(c.op + ":" + c.text + ":" + std::to_string(c.code));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "BEGIN WORK::0", "EXECUTE IMMEDIATE:set isolation to dirty read:0",
                      "COMMIT WORK::0", "BEGIN WORK::0", "COMMIT WORK::-263", "ROLLBACK WORK::0"}));
  ixr_test_break_connection("a");
  EXPECT_EQ(exec("select * from systables"), IXR_E_LINK_LOST);
  EXPECT_EQ(ixr_begin_work(), IXR_E_LINK_LOST);
  EXPECT_EQ(ixr_disconnect("a"), 0);
}

}  // namespace
}  // namespace ixrtest
