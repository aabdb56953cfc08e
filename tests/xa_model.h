// xa_model.h -- a model of an XA resource manager as a transaction manager sees it, driven
// by random sequences: the X/Open state tables as this resource manager keeps them (one
// branch per XID in the whole server, whichever process holds it) and the rows a plain
// connection reads after every step. The calls go to resource manager instances 1 and 2
// of one thread of the test process and, when there is one, instance kWorker of a second
// process that is killed and started again; the rows go to two tables (id integer)
// of one database, inside branches or outside any, and are read back by the instances.
// A branch that holds the database's write lock makes the completion of a prepared one
// wait: the sequences complete one then only with TMNOWAIT, which answers XA_RETRY without
// waiting, and otherwise leave that out, as a transaction manager ends its own branches
// first. Where the model can tell, it also follows the XID claims of the server directory:
// a dead process's claims go when an open, a recover or a new branch's start finds them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/xa/xa.h"

namespace xamodel {

constexpr int kWorker = 9;

using Rows = std::set<std::pair<std::string, int>>;  // table, id

inline XID makeXid(int gtrid, int bqual = 1) {
  XID x{};
  x.formatID = 0x4B4553;
  std::string g = "gtrid-" + std::to_string(gtrid), b = "bq" + std::to_string(bqual);
  x.gtrid_length = static_cast<long>(g.size());
  x.bqual_length = static_cast<long>(b.size());
  std::memcpy(x.data, g.data(), g.size());
  std::memcpy(x.data + g.size(), b.data(), b.size());
  return x;
}

// What a read of a table answers: the number of its rows and the sum of their ids, in one
// non-negative number.
inline int digest(long long count, long long sum) {
  return static_cast<int>((count * 1000003 + sum) & 0x3fffffff);
}
inline int digest(const std::vector<int>& ids) {
  long long sum = 0;
  for (int id : ids) sum += id;
  return digest(static_cast<long long>(ids.size()), sum);
}

inline bool sameXid(const XID& a, const XID& b) {
  return a.formatID == b.formatID && a.gtrid_length == b.gtrid_length &&
         a.bqual_length == b.bqual_length &&
         std::memcmp(a.data, b.data, static_cast<size_t>(a.gtrid_length + a.bqual_length)) == 0;
}

// The instances of one process.
class Calls {
 public:
  virtual ~Calls() = default;
  virtual int open(int rm) = 0;
  virtual int close(int rm) = 0;
  virtual int start(int rm, const XID& x, long flags) = 0;
  virtual int end(int rm, const XID& x, long flags) = 0;
  virtual int prepare(int rm, const XID& x) = 0;
  virtual int commit(int rm, const XID& x, long flags) = 0;
  virtual int rollback(int rm, const XID& x, long flags) = 0;
  // 0 when the row went in, a negative code when it was refused.
  virtual int insert(int rm, const std::string& table, int id) = 0;
  // The digest of the ids the instance's connection reads in table, or a negative code.
  virtual int read(int rm, const std::string& table) = 0;
};

// The second process: its calls, and its end.
class Worker : public Calls {
 public:
  virtual void kill() = 0;
  virtual bool alive() const = 0;
  virtual void begin() = 0;
  // Has instance kWorker end and roll back branch x ms milliseconds from now, and runs
  // meanwhile in the meantime; answers the rollback.
  virtual int letGo(const XID& x, int ms, const std::function<void()>& meanwhile) = 0;
};

// The second process: this test program run again with KES_XA_MODEL_WORKER set (and
// --gtest_filter=filter when one is named), which serve() answers, one line per command.
class PipeWorker : public Worker {
 public:
  explicit PipeWorker(std::string filter = {}) : filter_(std::move(filter)) {}
  ~PipeWorker() override { kill(); }
  void begin() override {
    int down[2], up[2];
    // Only the worker's own ends reach it, as its standard input and output.
    if (pipe2(down, O_CLOEXEC) != 0) return;
    if (pipe2(up, O_CLOEXEC) != 0) {
      ::close(down[0]);
      ::close(down[1]);
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      dup2(down[0], 0);
      dup2(up[1], 1);
      setenv("KES_XA_MODEL_WORKER", "1", 1);
      const std::string arg = "--gtest_filter=" + filter_;
      execl("/proc/self/exe", "xa_model_worker", filter_.empty() ? nullptr : arg.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = fdopen(down[1], "w");
    from_ = fdopen(up[0], "r");
  }
  bool alive() const override { return child_ > 0; }
  void kill() override {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
    std::fclose(to_);
    std::fclose(from_);
    child_ = -1;
  }
  int open(int) override { return ask("o"); }
  int close(int) override { return ask("c"); }
  int start(int, const XID& x, long flags) override { return ask("s", x, flags); }
  int end(int, const XID& x, long flags) override { return ask("e", x, flags); }
  int prepare(int, const XID& x) override { return ask("p", x); }
  int commit(int, const XID& x, long flags) override { return ask("C", x, flags); }
  int rollback(int, const XID& x, long flags) override { return ask("r", x, flags); }
  int insert(int, const std::string& table, int id) override {
    return ask("i " + table + " " + std::to_string(id));
  }
  int read(int, const std::string& table) override { return ask("R " + table); }
  int letGo(const XID& x, int ms, const std::function<void()>& meanwhile) override {
    if (const int rc = ask("L", x, ms); rc != 0) return rc;
    meanwhile();
    return answer();
  }

 private:
  static int number(const XID& x) { return std::atoi(x.data + 6); }  // "gtrid-<n>"
  int ask(const std::string& op, const XID& x, long flags = 0) {
    return ask(op + " " + std::to_string(number(x)) + " " + std::to_string(flags));
  }
  int ask(const std::string& cmd) {
    std::fprintf(to_, "%s\n", cmd.c_str());
    std::fflush(to_);
    return answer();
  }
  int answer() {
    // The worker's answers start with '='; the test program may say other things first.
    char line[256];
    while (std::fgets(line, sizeof line, from_))
      if (line[0] == '=') return std::atoi(line + 1);
    return -99998;
  }
  std::string filter_;
  pid_t child_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// The worker's side: answers the commands on its standard input with its instance
// kWorker, then ends the process.
[[noreturn]] inline void serve(Calls& calls) {
  char line[128];
  FILE* in = fdopen(0, "r");
  while (in && std::fgets(line, sizeof line, in)) {
    char op = 0, table[8] = {};
    long a = 0, b = 0;
    std::sscanf(line, "%c %ld %ld", &op, &a, &b);
    const XID x = makeXid(static_cast<int>(a));
    int rc = -99999;
    switch (op) {
      case 'o': rc = calls.open(kWorker); break;
      case 'c': rc = calls.close(kWorker); break;
      case 's': rc = calls.start(kWorker, x, b); break;
      case 'e': rc = calls.end(kWorker, x, b); break;
      case 'p': rc = calls.prepare(kWorker, x); break;
      case 'C': rc = calls.commit(kWorker, x, b); break;
      case 'r': rc = calls.rollback(kWorker, x, b); break;
      case 'i':
        std::sscanf(line, "%c %7s %ld", &op, table, &a);
        rc = calls.insert(kWorker, table, static_cast<int>(a));
        break;
      case 'R':
        std::sscanf(line, "%c %7s", &op, table);
        rc = calls.read(kWorker, table);
        break;
      case 'L':  // answered at once, and again once the branch is gone
        std::printf("=0\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(b));
        (void)calls.end(kWorker, x, TMSUCCESS);
        rc = calls.rollback(kWorker, x, TMNOFLAGS);
        break;
      default: break;
    }
    std::printf("=%d\n", rc);
    std::fflush(stdout);
  }
  _exit(0);
}

// What differs between the switches under test.
struct Rules {
  int notOpen = XAER_PROTO;  // a branch call on an instance that is not open
  int closeNotOpen = XA_OK;  // xa_close of an instance that is not open
  int insertNotOpen = 0;     // an insert on an instance that is not open (0: not tried)
  // Branches read at repeatable read (the default of a MODE ANSI database): from their
  // first read on they keep its snapshot, and cannot write once another commit changed
  // the database.
  bool repeatableRead = false;
};

// The local calls the model also makes on the test process's instances.
struct Local {
  Calls* calls = nullptr;
  std::function<int(int rm, std::vector<XID>& out)> recover;
  std::function<int(int rm, const XID& x)> forget;
  std::function<Rows()> committed;
  // The two tables (id integer) the rows go to.
  std::array<std::string, 2> tables{"u", "w"};
  // When set, the ODBC calls on an open instance's connection that touch its transaction
  // mode: kind 0 autocommit off, 1 on, 2 SQLEndTran commit, 3 rollback; 0 for success;
  // kind 4 reads the mode: 0 for on.
  std::function<int(int rm, int kind)> txn;
  // When set, a session outside XA inserts id into table and commits: 0, or a negative
  // code when the row was refused.
  std::function<int(const std::string& table, int id)> otherCommit;
  // When set, the number of XID claims of the database in the server directory.
  std::function<int()> claims;
};

// Runs steps random steps from seed; returns the number of steps whose call was made.
inline int run(const Local& here, Worker* worker, const Rules& rules, uint64_t seed, int steps) {
  enum class St { None, Active, Suspended, Idle, Prepared };
  struct Branch {
    St st = St::None;
    int rm = 0;           // holder while Active or Suspended
    bool worker = false;  // lives in the second process (until prepared)
    bool failed = false;  // ended with TMFAIL
    std::vector<std::pair<std::string, int>> rows;
    int snapshot = -1;  // at repeatable read: the database's changes when it first read
    Rows seen;          // and what was committed then, which it reads from then on
  };
  struct Rm {
    bool open = false;
    int assoc = 0;  // XID number associated, 0 none
  };
  std::mt19937_64 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  std::map<int, Branch> br;  // XID number 1..4
  std::map<int, Rm> rms{{1, {}}, {2, {}}, {kWorker, {}}};
  Rows committed = here.committed();
  // Ids go on from those of earlier runs: the rows are told apart by them.
  int nextId = 1000;
  for (auto& [t, id] : committed) nextId = std::max(nextId, id);
  int made = 0;
  int dbChanges = 0;   // commits that changed the database
  int deadClaims = 0;  // claims on disk of branches whose process died, not yet found
  std::vector<std::string> history;  // the steps made, told when one fails

  auto stopWorker = [&] {
    if (!worker || !worker->alive()) return;
    worker->kill();
    rms[kWorker] = Rm{};
    // Its unprepared branches die with it, and their locks with them; their claims stay
    // until they are found.
    for (auto& [n, b] : br)
      if (b.worker && b.st != St::None && b.st != St::Prepared) {
        b = Branch{};
        ++deadClaims;
      }
  };
  auto liveClaims = [&] {
    int live = 0;
    for (auto& [n, b] : br) live += b.st != St::None && b.st != St::Prepared;
    return live;
  };
  // The branch that holds the database's write lock: one with rows, not yet prepared.
  auto lockHolder = [&]() -> int {
    for (auto& [n, b] : br)
      if (b.st != St::None && b.st != St::Prepared && !b.rows.empty()) return n;
    return 0;
  };
  auto guarded = [&](const std::string& table) {
    for (auto& [n, b] : br)
      if (b.st == St::Prepared)
        for (auto& r : b.rows)
          if (r.first == table) return true;
    return false;
  };
  auto suspends = [&](int rm) {
    for (auto& [n, b] : br)
      if (b.st == St::Suspended && b.rm == rm) return true;
    return false;
  };
  auto finish = [&](Branch& b, bool commit) {
    // Completing a prepared branch, or committing rows, changes the database.
    if (b.st == St::Prepared || (commit && !b.rows.empty())) ++dbChanges;
    if (commit)
      for (auto& r : b.rows) committed.insert(r);
    b = Branch{};
  };
  // The ids of table that instance rm reads: what is committed, and its branch's own rows.
  auto visible = [&](int rm, const std::string& table) {
    std::vector<int> ids;
    const int assoc = rms[rm].assoc;
    for (auto& [t, id] : assoc && br[assoc].snapshot >= 0 ? br[assoc].seen : committed)
      if (t == table) ids.push_back(id);
    if (const int a = assoc)
      for (auto& [t, id] : br[a].rows)
        if (t == table) ids.push_back(id);
    return digest(ids);
  };
  // An insert of the instance's connection, inside its branch or outside any: answers
  // what it got, and what is due in want.
  auto insert = [&](int rm, Calls& calls, const std::string& table, int id, int& want) {
    const int got = calls.insert(rm, table, id);
    const int holder = lockHolder();
    Rm& r = rms[rm];
    bool refused = false;
    want = 0;
    if (!r.open) {
      want = rules.insertNotOpen;
    } else if (r.assoc) {
      Branch& a = br[r.assoc];
      // A branch that has written holds the lock; one that has not needs it free, and at
      // repeatable read a snapshot of what is committed still.
      refused = guarded(table) ||
                (a.rows.empty() && (holder != 0 || (a.snapshot >= 0 && a.snapshot < dbChanges)));
      if (!refused) a.rows.push_back({table, id});
    } else {
      refused = holder != 0 || guarded(table);
      if (!refused) {
        committed.insert({table, id});
        ++dbChanges;
      }
    }
    if (refused) want = got < 0 ? got : -1;
    return got;
  };

  for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
    if (worker && !worker->alive()) worker->begin();
    const int rmChoice = pick(worker ? 3 : 2);
    const int rm = rmChoice == 0 ? 1 : rmChoice == 1 ? 2 : kWorker;
    const bool inWorker = rm == kWorker;
    Calls& calls = inWorker ? *worker : *here.calls;
    Rm& r = rms[rm];
    // A closed instance is mostly opened again, so that most calls reach a branch.
    int op = !r.open && pick(4) != 0 ? 0 : pick(100);
    // Mostly the XID the call can act on: the instance's own for an end, an ended or
    // prepared one for a completion.
    int n = 1 + pick(4);
    if (op >= 30 && op < 45 && r.assoc && pick(3) != 0) n = r.assoc;
    if (op >= 45 && op < 70 && pick(3) != 0) {
      // A prepare mostly of an ended branch of the calling process.
      std::vector<int> done;
      for (auto& [m, d] : br)
        if ((d.st == St::Idle && (op >= 55 || d.worker == inWorker)) ||
            (d.st == St::Prepared && op >= 55))
          done.push_back(m);
      if (!done.empty()) n = done[static_cast<size_t>(pick(static_cast<int>(done.size())))];
    }
    Branch& b = br[n];
    // Whether the branch is in the memory of the calling process.
    const bool mine = b.st != St::None && b.st != St::Prepared && b.worker == inWorker;
    const bool theirs = b.st != St::None && b.st != St::Prepared && b.worker != inWorker;
    const XID x = makeXid(n);
    std::string what = std::to_string(rm) + ": ";
    int want = 0, got = 0;
    bool finder = false;  // a call that removes the dead claims it finds
    if (op < 4) {  // open
      what += "open";
      got = calls.open(rm);
      want = XA_OK;
      finder = !r.open;
      r.open = true;
    } else if (op < 7) {  // close
      what += "close";
      got = calls.close(rm);
      if (!r.open) {
        want = rules.closeNotOpen;
      } else if (r.assoc || suspends(rm)) {
        want = XAER_PROTO;
      } else {
        want = XA_OK;
        r.open = false;
      }
    } else if (op < 8) {  // the second process dies
      if (!worker || inWorker) continue;
      what = "kill";
      stopWorker();
    } else if (op < 30) {  // start
      const long flags = std::array<long, 5>{TMNOFLAGS, TMNOFLAGS, TMJOIN, TMJOIN | TMNOWAIT,
                                             TMRESUME}[static_cast<size_t>(pick(5))];
      what += "start " + std::to_string(n) + " " + std::to_string(flags);
      got = calls.start(rm, x, flags);
      if (!r.open) {
        want = rules.notOpen;
      } else if (r.assoc) {
        want = XAER_PROTO;
      } else if (flags == TMNOFLAGS) {
        want = b.st != St::None ? XAER_DUPID : XA_OK;
        if (want == XA_OK) {
          b = Branch{St::Active, rm, inWorker, false, {}};
          r.assoc = n;
          finder = true;
        }
      } else if (flags & TMJOIN) {
        if (b.st == St::None) {
          want = XAER_NOTA;
        } else if (b.st == St::Prepared || theirs) {
          want = XAER_PROTO;
        } else if (b.st == St::Suspended && b.rm == rm) {
          want = XAER_PROTO;
        } else if (b.st != St::Idle) {
          want = XA_RETRY;  // held by the other instance of this same thread
        } else if (b.failed) {
          want = XA_RBROLLBACK;
        } else {
          want = XA_OK;
          b.st = St::Active;
          b.rm = rm;
          r.assoc = n;
        }
      } else if (b.st == St::Prepared) {  // resume
        want = XAER_PROTO;
      } else if (mine && b.st == St::Suspended && b.rm == rm) {
        want = XA_OK;
        b.st = St::Active;
        r.assoc = n;
      } else {
        want = XAER_NOTA;
      }
    } else if (op < 45) {  // end
      const long flags = std::array<long, 4>{TMSUCCESS, TMSUCCESS, TMSUSPEND,
                                             TMFAIL}[static_cast<size_t>(pick(4))];
      what += "end " + std::to_string(n) + " " + std::to_string(flags);
      got = calls.end(rm, x, flags);
      if (!r.open) {
        want = rules.notOpen;
      } else if (r.assoc == n) {
        want = XA_OK;
        r.assoc = 0;
        b.st = flags == TMSUSPEND ? St::Suspended : St::Idle;
        b.failed = b.failed || flags == TMFAIL;
      } else if (mine && b.st == St::Suspended && b.rm == rm) {
        want = flags == TMSUSPEND ? XAER_PROTO : XA_OK;
        if (want == XA_OK) {
          b.st = St::Idle;
          b.failed = b.failed || flags == TMFAIL;
        }
      } else {
        want = r.assoc || suspends(rm) ? XAER_NOTA : XAER_PROTO;
      }
    } else if (op < 55) {  // prepare
      what += "prepare " + std::to_string(n);
      got = calls.prepare(rm, x);
      if (!r.open) {
        want = rules.notOpen;
      } else if (mine) {
        if (b.st != St::Idle) {
          want = XAER_PROTO;
        } else if (b.failed) {
          want = XA_RBROLLBACK;
          finish(b, false);
        } else if (b.rows.empty()) {
          want = XA_RDONLY;
          finish(b, false);
        } else {
          want = XA_OK;
          b.st = St::Prepared;
          b.worker = false;
          ++dbChanges;
        }
      } else {
        want = b.st == St::None ? XAER_NOTA : XAER_PROTO;
      }
    } else if (op < 70) {        // commit, one or two phases, or rollback
      const int kind = pick(3);  // 0 one phase, 1 two phases, 2 rollback
      // A prepared branch completed while a live one holds the database's lock: only with
      // TMNOWAIT, which answers at once. When the holder is the other process's, it lets
      // go a while after the call starts, so that a completion that waited would succeed.
      const int holder = b.st == St::Prepared && kind != 0 && r.open ? lockHolder() : 0;
      long flags = kind == 0 ? TMONEPHASE : TMNOFLAGS;
      if (holder != 0 || (kind != 0 && pick(4) == 0)) flags |= TMNOWAIT;
      what +=
          (kind == 2 ? "rollback " : "commit ") + std::to_string(n) + " " + std::to_string(flags);
      auto complete = [&] {
        got = kind == 2 ? calls.rollback(rm, x, flags) : calls.commit(rm, x, flags);
      };
      if (holder != 0 && br[holder].worker && !inWorker && worker->alive()) {
        what += ", the other process lets go of " + std::to_string(holder) + " meanwhile";
        EXPECT_EQ(worker->letGo(makeXid(holder), 1000, complete), XA_OK) << what;
        br[holder] = Branch{};
        rms[kWorker].assoc = rms[kWorker].assoc == holder ? 0 : rms[kWorker].assoc;
      } else {
        complete();
      }
      if (holder != 0) {
        want = XA_RETRY;
      } else if (!r.open) {
        want = rules.notOpen;
      } else if (mine) {
        if (b.st != St::Idle || kind == 1) {
          want = XAER_PROTO;
        } else if (kind == 2) {
          want = XA_OK;
          finish(b, false);
        } else {
          want = b.failed ? XA_RBROLLBACK : XA_OK;
          finish(b, !b.failed);
        }
      } else if (b.st == St::None) {
        want = XAER_NOTA;
      } else if (b.st == St::Prepared && kind != 0) {
        want = XA_OK;
        finish(b, kind == 1);
      } else {
        want = XAER_PROTO;
      }
    } else if (op < 73) {  // recover
      if (inWorker) continue;
      what += "recover";
      std::vector<XID> out;
      got = here.recover(rm, out);
      std::set<int> found, prepared;
      for (const XID& f : out)
        for (int m = 1; m <= 4; ++m)
          if (sameXid(f, makeXid(m))) found.insert(m);
      for (auto& [m, pb] : br)
        if (pb.st == St::Prepared) prepared.insert(m);
      if (!r.open) {
        want = rules.notOpen;
      } else {
        want = static_cast<int>(prepared.size());
        EXPECT_EQ(found, prepared) << "step " << step;
        finder = true;
      }
    } else if (op < 75) {  // forget: no branch is ever completed heuristically
      if (inWorker) continue;
      what += "forget " + std::to_string(n);
      got = here.forget(rm, x);
      want = r.open ? XAER_NOTA : rules.notOpen;
    } else if (op >= 95 && here.txn && !inWorker) {
      if (!r.open) continue;
      // Outside a branch each statement commits by itself and the connection says so: a
      // manual-commit mode is refused, and ending a transaction has nothing to do. Inside
      // one, ending it is the transaction manager's alone. Nothing changes.
      const int kind = pick(5);
      if (kind == 4 && r.assoc) continue;
      what += "transaction call " + std::to_string(kind);
      got = here.txn(rm, kind);
      want = kind == 1 || (kind >= 2 && r.assoc == 0) ? 0 : -1;
    } else if (op < 82) {
      // A read, inside the instance's branch or outside any; then, often, another session
      // commits a row and the instance writes one: a branch reads as its isolation says.
      // Below repeatable read it reads what was committed before each statement and is not
      // kept from writing by a snapshot of its first read; at repeatable read it keeps that
      // snapshot, and its write after the commit is refused.
      if (!r.open) continue;
      const std::string table = here.tables[static_cast<size_t>(pick(2))];
      what += "read " + table;
      if (r.assoc && rules.repeatableRead && br[r.assoc].snapshot < 0) {
        br[r.assoc].snapshot = dbChanges;
        br[r.assoc].seen = committed;
      }
      got = calls.read(rm, table);
      want = visible(rm, table);
      if (here.otherCommit && pick(2) == 0) {
        EXPECT_EQ(got, want) << "step " << step << " " << what;
        const std::string other = here.tables[static_cast<size_t>(pick(2))];
        const int id = ++nextId;
        what += ", another session inserts " + std::to_string(id) + " into " + other;
        got = here.otherCommit(other, id);
        want = lockHolder() != 0 || guarded(other) ? (got < 0 ? got : -1) : 0;
        if (want == 0) {
          committed.insert({other, id});
          ++dbChanges;
        }
        EXPECT_EQ(got, want) << "step " << step << " " << what;
        EXPECT_EQ(here.committed(), committed) << "step " << step << " " << what;
        const int mineId = ++nextId;
        what += ", then inserts " + std::to_string(mineId) + " into " + table;
        got = insert(rm, calls, table, mineId, want);
      }
    } else if (op < 86) {
      // A prepared branch completed with TMNOWAIT while a live branch of the other process
      // holds the database's lock, which it lets go of a while later: XA_RETRY, answered
      // without waiting for the holder. What the scene lacks is made first.
      if (inWorker || !worker || !r.open || r.assoc || lockHolder() != 0) continue;
      std::vector<int> freeXids;
      std::vector<std::string> freeTables;
      int prepared = 0;
      for (auto& [m, d] : br) {
        if (d.st == St::None) freeXids.push_back(m);
        if (d.st == St::Prepared && prepared == 0) prepared = m;
      }
      for (const std::string& t : here.tables)
        if (!guarded(t)) freeTables.push_back(t);
      const int needs = prepared == 0 ? 2 : 1;
      Rm& wr = rms[kWorker];
      if (freeTables.size() < static_cast<size_t>(needs) ||
          freeXids.size() < static_cast<size_t>(needs - (wr.assoc != 0)))
        continue;
      auto sub = [&](const std::string& part, int g, int w) {
        history.push_back(std::to_string(step) + " (" + part + " -> " + std::to_string(g) + ")");
        EXPECT_EQ(g, w) << "step " << step << " " << part;
        return g == w;
      };
      what += "completion with TMNOWAIT while the other process holds the lock";
      if (prepared == 0) {
        prepared = freeXids.back();
        freeXids.pop_back();
        const XID p = makeXid(prepared);
        const std::string t = freeTables.back();
        freeTables.pop_back();
        int w = 0;
        if (!sub("start " + std::to_string(prepared), calls.start(rm, p, TMNOFLAGS), XA_OK)) break;
        finder = true;
        br[prepared] = Branch{St::Active, rm, false, false, {}};
        r.assoc = prepared;
        // The answer first: what is due is known only once the insert has run.
        const int g = insert(rm, calls, t, ++nextId, w);
        if (!sub("insert into " + t, g, w)) break;
        if (w != 0) continue;  // refused, as the model says: no scene this time
        if (!sub("end", calls.end(rm, p, TMSUCCESS), XA_OK)) break;
        r.assoc = 0;
        if (!sub("prepare", calls.prepare(rm, p), XA_OK)) break;
        br[prepared].st = St::Prepared;
        ++dbChanges;
      }
      if (!wr.open) {
        if (!sub("the other process opens", worker->open(kWorker), XA_OK)) break;
        wr.open = true;
        finder = true;
      }
      int holder = wr.assoc;
      if (holder == 0) {
        holder = freeXids.back();
        if (!sub("the other process starts " + std::to_string(holder),
                 worker->start(kWorker, makeXid(holder), TMNOFLAGS), XA_OK))
          break;
        finder = true;
        br[holder] = Branch{St::Active, kWorker, true, false, {}};
        wr.assoc = holder;
      }
      int w = 0;
      const std::string t = freeTables.back();
      const int g = insert(kWorker, *worker, t, ++nextId, w);
      if (!sub("the other process inserts into " + t, g, w)) break;
      if (w != 0) continue;
      const bool commit = pick(2) == 0;
      const XID p = makeXid(prepared);
      what += ": " + std::string(commit ? "commit " : "rollback ") + std::to_string(prepared);
      const int let = worker->letGo(makeXid(holder), 1000, [&] {
        got = commit ? calls.commit(rm, p, TMNOWAIT) : calls.rollback(rm, p, TMNOWAIT);
      });
      if (!sub("the other process lets go of " + std::to_string(holder), let, XA_OK)) break;
      br[holder] = Branch{};
      wr.assoc = 0;
      want = XA_RETRY;
    } else {  // an insert, inside the instance's branch or outside any
      if (!r.open && rules.insertNotOpen == 0) continue;
      const std::string table = here.tables[static_cast<size_t>(pick(2))];
      const int id = ++nextId;
      what += "insert into " + table + " " + std::to_string(id);
      got = insert(rm, calls, table, id, want);
    }
    ++made;
    history.push_back(std::to_string(step) + " " + what + " -> " + std::to_string(got));
    SCOPED_TRACE("step " + std::to_string(step) + " " + what);
    EXPECT_EQ(got, want);
    EXPECT_EQ(here.committed(), committed);
    if (here.claims) {
      // Every live branch holds a claim; a dead process's stay only until they are found.
      const int live = liveClaims(), onDisk = here.claims();
      if (finder) {
        EXPECT_EQ(onDisk, live) << "claims of a dead process outlived their discovery";
      } else {
        EXPECT_GE(onDisk, live);
        EXPECT_LE(onDisk, live + deadClaims);
      }
      deadClaims = std::max(0, onDisk - live);
    }
    if (::testing::Test::HasFailure()) break;
  }
  if (::testing::Test::HasFailure()) {
    std::string told;
    for (const std::string& h : history) told += "  " + h + "\n";
    ADD_FAILURE() << "after the steps\n" << told;
  }
  // Everything left goes, so that the next run starts from nothing.
  stopWorker();
  for (int rm : {1, 2}) {
    if (!rms[rm].open) {
      EXPECT_EQ(here.calls->open(rm), XA_OK);
    }
    for (int n = 1; n <= 4; ++n) here.calls->end(rm, makeXid(n), TMSUCCESS);
  }
  // The branches in memory first: one of them may hold the lock a prepared one needs.
  for (bool prepared : {false, true})
    for (auto& [n, b] : br)
      if (b.st != St::None && (b.st == St::Prepared) == prepared) {
        EXPECT_EQ(here.calls->rollback(1, makeXid(n), TMNOFLAGS), XA_OK) << n;
      }
  for (int rm : {1, 2}) EXPECT_EQ(here.calls->close(rm), XA_OK);
  return made;
}

// Seeds and steps of a test's runs: three seeds of a few hundred steps, or what
// KES_XA_MODEL_SEED (one seed) and KES_XA_MODEL_STEPS say.
struct Plan {
  uint64_t first = 1;
  int runs = 3;
  int steps = 150;
};
inline Plan plan() {
  Plan p;
  if (const char* s = std::getenv("KES_XA_MODEL_SEED")) {
    p.first = std::strtoull(s, nullptr, 10);
    p.runs = 1;
  }
  if (const char* s = std::getenv("KES_XA_MODEL_STEPS")) p.steps = std::atoi(s);
  return p;
}

}  // namespace xamodel
