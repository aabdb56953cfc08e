// The server's list of live sessions as other processes read it (sysmaster:syssessions):
// sessions of other processes appear while they live and leave when they end, by
// disconnect or by the death of their process, and their numbers are never handed out
// twice, across blocks of numbers and across a restart of the machine. The list also
// keeps a database that a session of any process has open from being dropped; a full
// file system or a list file cut short kills no process; and a process killed during
// CREATE or DROP DATABASE leaves the database whole or gone.
#include "tests/platform/informix/ixr_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ixrtest {
namespace {

// A process of its own that opens and ends sessions on command.
class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { kill(); }

  // Starts the process, which tells a session's number with sessionId; false when it
  // cannot be made.
  bool start(const std::function<long long()>& sessionId) {
    int down[2];
    int up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) serve(down[0], up[1], sessionId);
    close(down[0]);
    close(up[1]);
    to_ = fdopen(down[1], "w");
    from_ = fdopen(up[0], "r");
    return to_ != nullptr && from_ != nullptr;
  }
  // Connects session name as user to target; answers its number, or the error code
  // negated.
  long long connect(const std::string& name, const std::string& user,
                    const std::string& target = "db@srv") {
    return ask("c " + name + " " + user + " " + target);
  }
  // Runs sql on session name; answers its sqlcode.
  long long exec(const std::string& name, const std::string& sql) {
    return ask("x " + name + " " + sql);
  }
  // Ends session name; answers 0 or the error code.
  long long disconnect(const std::string& name) { return ask("d " + name); }
  // Ends the process with SIGKILL: its sessions end with no disconnect.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    to_ = from_ = nullptr;
  }
  pid_t pid() const { return pid_; }

 private:
  [[noreturn]] static void serve(int in, int out, const std::function<long long()>& sessionId) {
    // A test that ends without ending its workers (a sanitizer's halt) leaves none behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    FILE* from = fdopen(in, "r");
    FILE* to = fdopen(out, "w");
    char line[1024];
    while (from && to && std::fgets(line, sizeof line, from)) {
      char name[64] = {};
      char user[64] = {};
      char target[64] = "db@srv";
      int at = 0;
      long long answer = -1;
      if (std::sscanf(line, "x %63s %n", name, &at) == 1 && at > 0) {
        std::string sql = line + at;
        if (!sql.empty() && sql.back() == '\n') sql.pop_back();
        answer = ixr_set_connection(name, 0);
        if (answer == 0) answer = ixr_execute_immediate(sql.c_str());
      } else if (std::sscanf(line, "c %63s %63s %63s", name, user, target) >= 2) {
        ixr_conninfo()->user = user;
        const int rc = ixr_connect(target, name);
        answer = rc == 0 ? sessionId() : rc < 0 ? rc : -rc;
      } else if (std::sscanf(line, "d %63s", name) == 1) {
        answer = ixr_set_connection(name, 0);
        if (answer == 0) answer = ixr_disconnect(name);
      }
      std::fprintf(to, "%lld\n", answer);
      std::fflush(to);
    }
    _exit(0);
  }
  long long ask(const std::string& command) {
    if (!to_ || !from_) return -1;
    std::fprintf(to_, "%s\n", command.c_str());
    std::fflush(to_);
    char line[64];
    if (!std::fgets(line, sizeof line, from_)) return -1;
    return std::atoll(line);
  }

  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

std::string hostName() {
  char host[256] = {};
  (void)gethostname(host, sizeof host - 1);
  return host;
}

class SessionListTest : public IxrTest {
 protected:
  // Who owns a session, as the list must show it.
  struct Owner {
    pid_t pid;
    std::string user;
  };

  // The list as SQL reads it, one line a session: number, process, user, user id, host.
  std::string listed() {
    std::string all;
    for (const auto& r :
         query("select sid, pid, username, uid, hostname from sysmaster:syssessions order by sid"))
      all += r[0] + " " + r[1] + " " + r[2] + " " + r[3] + " " + r[4] + "\n";
    return all;
  }
  static std::string expected(const std::map<long long, Owner>& live) {
    std::string all;
    for (const auto& [sid, o] : live)
      all += std::to_string(sid) + " " + std::to_string(o.pid) + " " + o.user + " " +
             std::to_string(getuid()) + " " + hostName() + "\n";
    return all;
  }
  // The current session's number, as its own SQL tells it.
  long long sessionId() {
    return std::atoll(scalar("select dbinfo('sessionid') from systables where tabid = 1").c_str());
  }
  std::string sysmasterLast() {
    sqlite3* m = nullptr;
    std::string last;
    if (sqlite3_open((root_ + "/srv/sysmaster.db").c_str(), &m) == SQLITE_OK) {
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(m, "SELECT last FROM ixr_serial WHERE tabid = 4", -1, &q, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW)
        last = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
      sqlite3_finalize(q);
    }
    sqlite3_close(m);
    return last;
  }
};

// Random steps of several processes (connect, disconnect, death by SIGKILL) and of this
// one, compared after every step with what ODBC applications may expect of the list:
// exactly the sessions that live, each with its own process, user, user id and host, each
// number new. KES_SEED picks another reproducible run, KES_SESSION_STEPS a longer one.
TEST_F(SessionListTest, ListsExactlyTheSessionsThatLive) {
  ixr_conninfo()->user = "reader";
  makeDb("db", "log", "reader");
  const long long readerSid = sessionId();
  const char* seedText = std::getenv("KES_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 37;
  const char* stepsText = std::getenv("KES_SESSION_STEPS");
  const int steps = stepsText ? std::atoi(stepsText) : 120;
  std::mt19937 rng(seed);
  std::map<long long, Owner> live{{readerSid, {getpid(), "reader"}}};
  std::set<long long> handedOut{readerSid};
  constexpr int kWorkers = 3;
  Worker workers[kWorkers];
  std::map<std::string, long long> names[kWorkers];  // per worker: session name -> number
  std::map<std::string, long long> mine;              // this process's extra sessions
  const auto id = [this] { return sessionId(); };
  for (Worker& w : workers) ASSERT_TRUE(w.start(id));
  const std::time_t begun = std::time(nullptr);
  std::ostringstream log;
  int made = 0;
  for (int step = 0; step < steps; ++step) {
    const int pick = static_cast<int>(rng() % 100);
    const int k = static_cast<int>(rng() % kWorkers);
    Worker& w = workers[k];
    if (pick < 45) {
      const std::string name = "s" + std::to_string(++made);
      const std::string user = "user" + std::to_string(rng() % 4);
      const long long sid = w.connect(name, user);
      log << step << ": worker " << k << " connects " << name << " -> " << sid << "\n";
      ASSERT_GT(sid, 0) << log.str();
      ASSERT_TRUE(handedOut.insert(sid).second) << "number handed out twice\n" << log.str();
      live[sid] = {w.pid(), user};
      names[k][name] = sid;
    } else if (pick < 75) {
      if (names[k].empty()) continue;
      auto it = names[k].begin();
      std::advance(it, static_cast<long>(rng() % names[k].size()));
      log << step << ": worker " << k << " disconnects " << it->first << "\n";
      ASSERT_EQ(w.disconnect(it->first), 0) << log.str();
      live.erase(it->second);
      names[k].erase(it);
    } else if (pick < 85) {
      log << step << ": worker " << k << " killed\n";
      w.kill();
      for (const auto& [name, sid] : names[k]) live.erase(sid);
      names[k].clear();
      ASSERT_TRUE(w.start(id));
    } else if (pick < 93 || mine.empty()) {
      const std::string name = "m" + std::to_string(++made);
      log << step << ": this process connects " << name << "\n";
      ixr_conninfo()->user = "me";
      ASSERT_EQ(ixr_connect("db@srv", name.c_str()), 0) << log.str();
      const long long sid = sessionId();
      ASSERT_TRUE(handedOut.insert(sid).second) << "number handed out twice\n" << log.str();
      live[sid] = {getpid(), "me"};
      mine[name] = sid;
    } else {
      auto it = mine.begin();
      log << step << ": this process disconnects " << it->first << "\n";
      ASSERT_EQ(ixr_set_connection(it->first.c_str(), 0), 0);
      ASSERT_EQ(ixr_disconnect(it->first.c_str()), 0) << log.str();
      live.erase(it->second);
      mine.erase(it);
    }
    ASSERT_EQ(ixr_set_connection("reader", 0), 0);
    ASSERT_EQ(listed(), expected(live)) << "seed " << seed << "\n" << log.str();
  }
  const std::time_t now = std::time(nullptr);
  for (const auto& r : query("select connected from sysmaster:syssessions")) {
    EXPECT_GE(std::atoll(r[0].c_str()), static_cast<long long>(begun) - 60);
    EXPECT_LE(std::atoll(r[0].c_str()), static_cast<long long>(now));
  }
  for (const auto& [name, sid] : mine) {
    ASSERT_EQ(ixr_set_connection(name.c_str(), 0), 0);
    EXPECT_EQ(ixr_disconnect(name.c_str()), 0);
  }
  ASSERT_EQ(ixr_set_connection("reader", 0), 0);
  EXPECT_EQ(ixr_disconnect("reader"), 0);
}

// Numbers come from blocks that sysmaster's counter hands out: the next block when one is
// used up, and a new one when the machine restarted since the file's block was taken, the
// numbers of the old block never handed out again.
TEST_F(SessionListTest, NumbersOfABlockAreNeverHandedOutTwice) {
  makeDb("db", "log", "reader");
  const long long first = sessionId();
  const long long blockEnd = std::atoll(sysmasterLast().c_str());
  ASSERT_GT(blockEnd, first);
  const std::string lck = root_ + "/srv/sessions.lck";
  const int fd = open(lck.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  auto nextNumber = [this](const char* name) {
    EXPECT_EQ(ixr_connect("db@srv", name), 0);
    const long long sid = sessionId();
    EXPECT_EQ(ixr_disconnect(name), 0);
    return sid;
  };
  // The last number of the block, then the first of the next.
  const uint64_t lastOfBlock = static_cast<uint64_t>(blockEnd + 1) << 32 |
                               static_cast<uint64_t>(blockEnd);
  ASSERT_EQ(pwrite(fd, &lastOfBlock, sizeof lastOfBlock, 24), 8);
  EXPECT_EQ(nextNumber("a"), blockEnd);
  EXPECT_EQ(nextNumber("b"), blockEnd + 1);
  const long long secondEnd = std::atoll(sysmasterLast().c_str());
  EXPECT_EQ(secondEnd, blockEnd + 1024);
  // The file says another boot: a process that opens it takes a new block.
  const uint64_t otherBoot[2] = {0x0123456789abcdefull, 0xfedcba9876543210ull};
  ASSERT_EQ(pwrite(fd, otherBoot, sizeof otherBoot, 8), 16);
  close(fd);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    const std::string sid = std::to_string(nextNumber("child"));
    (void)!write(fds[1], sid.data(), sid.size());
    _exit(0);
  }
  close(fds[1]);
  char buf[32] = {};
  (void)!read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(std::atoll(buf), secondEnd + 1) << "a number of the block before the restart";
  EXPECT_EQ(nextNumber("c"), secondEnd + 2) << "this process takes from the new block too";
  ASSERT_EQ(ixr_set_connection("reader", 0), 0);
  EXPECT_EQ(listed().substr(0, std::to_string(first).size() + 1), std::to_string(first) + " ");
  EXPECT_EQ(ixr_disconnect("reader"), 0);
}

// Threads of one process and another process connect and disconnect at once: every
// session gets a number of its own, a reader never sees a number twice, and the list
// ends with the reader alone.
TEST_F(SessionListTest, ConcurrentSessionsKeepTheirOwnNumbers) {
  ixr_conninfo()->user = "reader";
  makeDb("db", "log", "reader");
  const long long readerSid = sessionId();
  Worker other;
  ASSERT_TRUE(other.start([this] { return sessionId(); }));
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<long long> got[kThreads + 1];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        const std::string name = "t" + std::to_string(t) + "_" + std::to_string(r);
        ixr_conninfo()->user = "worker";
        if (ixr_connect("db@srv", name.c_str()) != 0) continue;
        got[t].push_back(sessionId());
        ixr_disconnect(name.c_str());
      }
    });
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) {
      const std::string name = "o" + std::to_string(r);
      got[kThreads].push_back(other.connect(name, "other"));
      other.disconnect(name);
    }
  });
  bool twice = false;
  for (int r = 0; r < 20; ++r) {
    std::set<std::string> seen;
    for (const auto& row : query("select sid from sysmaster:syssessions"))
      twice = twice || !seen.insert(row[0]).second;
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(twice);
  std::set<long long> all{readerSid};
  for (const auto& g : got) {
    EXPECT_EQ(g.size(), static_cast<size_t>(kRounds));
    for (long long sid : g) EXPECT_TRUE(sid > 0 && all.insert(sid).second) << sid;
  }
  EXPECT_EQ(listed(), expected({{readerSid, {getpid(), "reader"}}}));
  EXPECT_EQ(ixr_disconnect("reader"), 0);
}

// A database one process has open is never dropped by another, which gets -425 while any
// session of any process has it open; it goes once they all left it, by disconnect, by
// opening another database or by the death of their process.
TEST_F(SessionListTest, DropOfADatabaseOpenInAnotherProcessIsRefused) {
  makeDb("db", "log", "c1");
  ASSERT_EQ(exec("create database x with log"), 0);
  ASSERT_EQ(exec("create table t (a integer)"), 0);
  ASSERT_EQ(exec("create database y with log"), 0);
  ASSERT_EQ(exec("database db"), 0);
  Worker other;
  ASSERT_TRUE(other.start([this] { return sessionId(); }));
  ASSERT_GT(other.connect("w", "u", "x@srv"), 0);
  EXPECT_EQ(exec("drop database x"), IXR_E_DATABASE_IN_USE);
  // Its writes land in the database everyone sees.
  EXPECT_EQ(other.exec("w", "insert into t values (7)"), 0);
  ASSERT_EQ(exec("database x"), 0);
  EXPECT_EQ(scalar("select count(*) from t where a = 7"), "1");
  ASSERT_EQ(exec("database db"), 0);
  // Leaving it by DATABASE frees it and holds the next one.
  EXPECT_EQ(other.exec("w", "database y"), 0);
  EXPECT_EQ(exec("drop database y"), IXR_E_DATABASE_IN_USE);
  EXPECT_EQ(exec("drop database x"), 0);
  EXPECT_EQ(other.exec("w", "database x"), IXR_E_NO_DATABASE);
  // A session that died with its process holds nothing.
  other.kill();
  EXPECT_EQ(exec("drop database y"), 0);
  EXPECT_EQ(ixr_disconnect("c1"), 0);
}

// A session whose database file is no longer where it opened it (removed, or its server's
// directory moved away) answers errors and says it is dead, where its writes would
// otherwise go to a file no one else sees.
TEST_F(SessionListTest, SessionWhoseDatabaseVanishedIsDead) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> vanish;
  } cases[] = {
      {"file removed", [](const std::string& root) { std::remove((root + "/srv/db.db").c_str()); }},
      {"directory moved",
       [](const std::string& root) {
         ASSERT_EQ(std::rename((root + "/srv").c_str(), (root + "/moved").c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove_all(root_ + "/moved", ec);
    std::filesystem::remove_all(root_ + "/srv", ec);
    ASSERT_EQ(ixr_server_create("srv", IXR_SERVER_ONLINE, nullptr), 0);
    makeDb("db", "log", "c1");
    ASSERT_EQ(exec("create table t (a integer)"), 0);
    EXPECT_EQ(ixr_connection_dead("c1"), 0);
    c.vanish(root_);
    EXPECT_EQ(ixr_connection_dead("c1"), 1);
    EXPECT_EQ(exec("insert into t values (1)"), IXR_E_LINK_LOST);
    EXPECT_EQ(ixr_begin_work(), IXR_E_LINK_LOST);
    int rc = 0;
    (void)query("select a from t", nullptr, &rc);
    EXPECT_EQ(rc, IXR_E_LINK_LOST);
    EXPECT_EQ(ixr_disconnect("c1"), 0);
  }
}

// A write whose commit comes after the database file vanished never answers success,
// however soon after it comes, on every kind of database: the commit is refused, and the
// file the session had open (moved away with its directory) holds none of it. A session
// that only reads notices the loss within a tenth of a second.
TEST_F(SessionListTest, CommitIntoVanishedDatabaseIsRefused) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> vanish;
  } ways[] = {
      {"file removed", [](const std::string& root) { std::remove((root + "/srv/db.db").c_str()); }},
      {"file replaced",
       [](const std::string& root) {
         std::filesystem::copy_file(root + "/srv/db.db", root + "/copy.db");
         ASSERT_EQ(std::rename((root + "/copy.db").c_str(), (root + "/srv/db.db").c_str()), 0);
       }},
      {"directory moved",
       [](const std::string& root) {
         ASSERT_EQ(std::rename((root + "/srv").c_str(), (root + "/moved").c_str()), 0);
       }},
  };
  enum Road { kAutocommit, kTransaction, kRead };
  // Rows of t in the file the session had open, when it can still be reached; -1 otherwise.
  auto rowsLeft = [this] {
    sqlite3* m = nullptr;
    long long n = -1;
    if (sqlite3_open_v2((root_ + "/moved/db.db").c_str(), &m, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(m, "SELECT count(*) FROM t", -1, &q, nullptr) == SQLITE_OK &&
          sqlite3_step(q) == SQLITE_ROW)
        n = sqlite3_column_int64(q, 0);
      sqlite3_finalize(q);
    }
    sqlite3_close(m);
    return n;
  };
  for (const char* kind : {"log", "buffered log", "log mode ansi", ""})
    for (const auto& way : ways)
      for (Road road : {kAutocommit, kTransaction, kRead}) {
        const bool ansi = std::strcmp(kind, "log mode ansi") == 0;
        if ((road == kTransaction && !*kind) || (road == kRead && std::strcmp(kind, "log") != 0))
          continue;
        SCOPED_TRACE(std::string(kind) + ", " + way.what + ", road " + std::to_string(road));
        std::error_code ec;
        std::filesystem::remove_all(root_ + "/moved", ec);
        std::filesystem::remove_all(root_ + "/srv", ec);
        ASSERT_EQ(ixr_server_create("srv", IXR_SERVER_ONLINE, nullptr), 0);
        makeDb("db", kind, "c1");
        ASSERT_EQ(exec("create table t (a integer)"), 0);
        if (ansi) ASSERT_EQ(ixr_commit_work(), 0);
        if (road == kTransaction) {
          if (!ansi) ASSERT_EQ(ixr_begin_work(), 0);
          ASSERT_EQ(exec("insert into t values (1)"), 0);
        }
        way.vanish(root_);
        if (road == kRead) {
          std::this_thread::sleep_for(std::chrono::milliseconds(150));
          int rc = 0;
          (void)query("select a from t", nullptr, &rc);
          EXPECT_EQ(rc, IXR_E_LINK_LOST);
        } else {
          // At once: the write, or the commit that follows it, is refused.
          int rc = exec("insert into t values (2)");
          if (rc == 0 && (road == kTransaction || ansi)) rc = ixr_commit_work();
          EXPECT_EQ(rc, IXR_E_LINK_LOST);
        }
        EXPECT_EQ(ixr_connection_dead("c1"), 1);
        EXPECT_EQ(exec("insert into t values (3)"), IXR_E_LINK_LOST);
        EXPECT_EQ(ixr_commit_work(), IXR_E_LINK_LOST);
        if (std::strcmp(way.what, "directory moved") == 0) EXPECT_EQ(rowsLeft(), 0);
        EXPECT_EQ(ixr_disconnect("c1"), 0);
      }
}

// The session file cut short by another program: no process that maps it dies, the rows
// past its end are missing, and the next connect lays it out again.
TEST_F(SessionListTest, SessionFileCutShortKillsNoProcess) {
  makeDb("db", "log", "reader");
  Worker other;
  ASSERT_TRUE(other.start([this] { return sessionId(); }));
  const std::string lck = root_ + "/srv/sessions.lck";
  for (const off_t size : {off_t{4096 + 256}, off_t{100}, off_t{0}}) {
    SCOPED_TRACE(size);
    ASSERT_GT(other.connect("a", "u"), 0);
    ASSERT_EQ(truncate(lck.c_str(), size), 0);
    (void)listed();  // reads no further than the file reaches
    EXPECT_EQ(other.disconnect("a"), 0);
    const long long b = other.connect("b", "u");
    ASSERT_GT(b, 0);
    EXPECT_NE(listed().find(std::to_string(b) + " " + std::to_string(other.pid()) + " u "),
              std::string::npos);
    EXPECT_EQ(other.disconnect("b"), 0);
  }
  EXPECT_EQ(ixr_disconnect("reader"), 0);
}

// On a full file system the session file cannot grow: the connect that needs another slot
// is refused with a clear error, the sessions that live go on, and the file never has a
// page the mapping would find missing.
TEST_F(SessionListTest, FullFileSystemRefusesOnlyTheConnectThatNeedsRoom) {
  makeDb("db", "log", "reader");
  const std::string lck = root_ + "/srv/sessions.lck";
  auto whole = [&lck] {
    const int fd = open(lck.c_str(), O_RDONLY);
    struct stat st {};
    const bool ok = fd >= 0 && fstat(fd, &st) == 0 && lseek(fd, 0, SEEK_HOLE) == st.st_size;
    if (fd >= 0) close(fd);
    return ok;
  };
  std::vector<std::string> names;
  for (int k = 0; k < 63; ++k) {
    names.push_back("s" + std::to_string(k));
    ASSERT_EQ(ixr_connect("@srv", names.back().c_str()), 0);
  }
  EXPECT_TRUE(whole());
  ixr_test_fail_file("sessions.lck", ENOSPC);
  EXPECT_EQ(ixr_connect("@srv", "more"), IXR_E_CANNOT_CONNECT);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[1], IXR_ISAM_NO_SPACE);
  ASSERT_EQ(ixr_set_connection("reader", 0), 0);
  EXPECT_EQ(scalar("select count(*) from sysmaster:syssessions"), "64");
  // A slot set free is taken again without room.
  ASSERT_EQ(ixr_set_connection(names.back().c_str(), 0), 0);
  ASSERT_EQ(ixr_disconnect(names.back().c_str()), 0);
  EXPECT_EQ(ixr_connect("@srv", names.back().c_str()), 0);
  ixr_test_fail_file("sessions.lck", 0);
  EXPECT_EQ(ixr_connect("@srv", "more"), 0);
  EXPECT_TRUE(whole());
  ASSERT_EQ(ixr_set_connection("reader", 0), 0);
  EXPECT_EQ(scalar("select count(*) from sysmaster:syssessions"), "65");
  names.push_back("more");
  for (const std::string& n : names) {
    ASSERT_EQ(ixr_set_connection(n.c_str(), 0), 0);
    EXPECT_EQ(ixr_disconnect(n.c_str()), 0);
  }
  ASSERT_EQ(ixr_set_connection("reader", 0), 0);
  EXPECT_EQ(ixr_disconnect("reader"), 0);
}

// What f answers, run in a process of its own: the next process after one that died.
std::string inNewProcess(const std::function<std::string()>& f) {
  int fds[2];
  if (pipe(fds) != 0) return "<no pipe>";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "<no fork>";
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    const std::string answer = f();
    (void)!write(fds[1], answer.data(), answer.size());
    _exit(0);
  }
  close(fds[1]);
  std::string answer;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return answer;
}

// A process killed half way through CREATE or DROP DATABASE leaves a database that exists
// whole or not at all for the next process: listed exactly when its file is there, and
// a database made again under the dropped one's name does not take up what the dropped
// one left beside its file.
TEST_F(SessionListTest, KilledCreateOrDropLeavesTheDatabaseWholeOrGone) {
  makeDb("db", "log", "c1");
  ASSERT_EQ(exec("create database x with log"), 0);
  ASSERT_EQ(exec("create table t (a integer)"), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);
  const std::string x = root_ + "/srv/x.db";
  std::string wal;  // the WAL of x while its rows are not yet checkpointed
  {
    std::ifstream in(x + "-wal", std::ios::binary);
    wal.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(wal.empty());
  ASSERT_EQ(exec("database db"), 0);
  auto unlist = [this] {
    sqlite3* m = nullptr;
    ASSERT_EQ(sqlite3_open((root_ + "/srv/sysmaster.db").c_str(), &m), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(m, "DELETE FROM sysdatabases WHERE name = 'x'", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(m);
  };
  auto look = [this] {
    return inNewProcess([this] {
      if (ixr_connect("db@srv", "next") != 0) return std::string("no connect");
      std::string seen =
          "listed " + scalar("select count(*) from sysmaster:sysdatabases where name = 'x'");
      seen += ", create " + std::to_string(exec("create database x with log"));
      int rc = exec("database x");
      Rows t;
      if (rc == 0) rc = run("select count(*) from systables where tabname = 't'", nullptr, t);
      seen += ", t " + (rc != 0 || t.empty() ? std::to_string(rc) : t[0][0]);
      return seen;
    });
  };
  // Killed between the file's rename into place and its row: it exists, whole.
  unlist();
  EXPECT_EQ(look(), "listed 1, create -330, t 1");
  // Killed between the file's removal and its WAL's and row's: it is gone.
  ASSERT_EQ(std::remove(x.c_str()), 0);
  std::remove((x + "-shm").c_str());
  {
    std::ofstream out(x + "-wal", std::ios::binary | std::ios::trunc);
    out << wal;
  }
  EXPECT_EQ(look(), "listed 0, create 0, t 0");
  EXPECT_EQ(ixr_disconnect("c1"), 0);
}

// Mounts a file system of size bytes on dir, seen by this process alone (a mount
// namespace of its own, made as a user namespace's root where the process may not make
// one itself); false where the system allows neither.
bool privateFileSystem(const std::string& dir, const std::string& size) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      const int fd = open(file, O_WRONLY);
      const bool ok = fd >= 0 && write(fd, text.data(), text.size()) ==
                                     static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    (void)put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("kes_full", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// A file system that is full when the session file must grow: no process dies of the
// store into a page that was never written, and the connect that needs the room is
// refused with a clear error.
TEST_F(SessionListTest, FullFileSystemKillsNoProcess) {
  const std::string dir = root_ + "/full";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string seen = inNewProcess([&dir]() -> std::string {
    if (!privateFileSystem(dir, "512k")) return "no file system";
    setenv("KES_INFORMIX_SERVERS", dir.c_str(), 1);
    if (ixr_server_create("srv", IXR_SERVER_ONLINE, nullptr) != 0) return "no server";
    if (ixr_connect("@srv", "s0") != 0) return "no first connect";
    // Everything else the file system holds goes to one file.
    const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    static const char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    close(fd);
    int n = 1;
    int rc = 0;
    for (; n < 100 && (rc = ixr_connect("@srv", ("s" + std::to_string(n)).c_str())) == 0; ++n) {
    }
    return std::to_string(n) + " connected, then " + std::to_string(rc) + " ISAM " +
           std::to_string(ixr_sqlca()->sqlerrd[1]);
  });
  if (seen == "no file system") GTEST_SKIP() << "the system lends no private file system";
  EXPECT_EQ(seen, "64 connected, then " + std::to_string(IXR_E_CANNOT_CONNECT) + " ISAM " +
                      std::to_string(IXR_ISAM_NO_SPACE));
}

}  // namespace
}  // namespace ixrtest
