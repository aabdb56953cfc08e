// xa_model.h -- a model of an XA resource manager as a transaction manager sees it, driven
// by random sequences: the X/Open state tables as this resource manager keeps them (one
// branch per XID in the whole server, whichever process holds it) and the rows a plain
// connection reads after every step. The calls go to resource manager instances 1 and 2
// of one thread of the test process and, when there is one, instance kWorker of a second
// process that is killed and started again; the rows go to two tables (id integer)
// of one database, inside branches or outside any.
// A branch that holds the database's write lock makes the completion of a prepared one
// wait: the sequences leave that out, as a transaction manager ends its own branches first.
#pragma once

#include <gtest/gtest.h>

#include <array>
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
  virtual int rollback(int rm, const XID& x) = 0;
  // 0 when the row went in, a negative code when it was refused.
  virtual int insert(int rm, const std::string& table, int id) = 0;
};

// The second process: its calls, and its end.
class Worker : public Calls {
 public:
  virtual void kill() = 0;
  virtual bool alive() const = 0;
  virtual void begin() = 0;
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
  int rollback(int, const XID& x) override { return ask("r", x); }
  int insert(int, const std::string& table, int id) override {
    return ask("i " + table + " " + std::to_string(id));
  }

 private:
  static int number(const XID& x) { return std::atoi(x.data + 6); }  // "gtrid-<n>"
  int ask(const std::string& op, const XID& x, long flags = 0) {
    return ask(op + " " + std::to_string(number(x)) + " " + std::to_string(flags));
  }
  int ask(const std::string& cmd) {
    std::fprintf(to_, "%s\n", cmd.c_str());
    std::fflush(to_);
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
      case 'r': rc = calls.rollback(kWorker, x); break;
      case 'i':
        std::sscanf(line, "%c %7s %ld", &op, table, &a);
        rc = calls.insert(kWorker, table, static_cast<int>(a));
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
  // mode: kind 0 autocommit off, 1 on, 2 SQLEndTran commit, 3 rollback; 0 for success.
  std::function<int(int rm, int kind)> txn;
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
  int nextId = 1000;
  int made = 0;

  auto stopWorker = [&] {
    if (!worker || !worker->alive()) return;
    worker->kill();
    rms[kWorker] = Rm{};
    // Its unprepared branches die with it, and their locks and claims with them.
    for (auto& [n, b] : br)
      if (b.worker && b.st != St::Prepared) b = Branch{};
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
    if (commit)
      for (auto& r : b.rows) committed.insert(r);
    b = Branch{};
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
      std::vector<int> done;
      for (auto& [m, d] : br)
        if (d.st == St::Idle || d.st == St::Prepared) done.push_back(m);
      if (!done.empty()) n = done[static_cast<size_t>(pick(static_cast<int>(done.size())))];
    }
    Branch& b = br[n];
    // Whether the branch is in the memory of the calling process.
    const bool mine = b.st != St::None && b.st != St::Prepared && b.worker == inWorker;
    const bool theirs = b.st != St::None && b.st != St::Prepared && b.worker != inWorker;
    const XID x = makeXid(n);
    std::string what = std::to_string(rm) + ": ";
    int want = 0, got = 0;
    if (op < 4) {  // open
      what += "open";
      got = calls.open(rm);
      want = XA_OK;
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
        }
      } else {
        want = b.st == St::None ? XAER_NOTA : XAER_PROTO;
      }
    } else if (op < 70) {        // commit, one or two phases, or rollback
      const int kind = pick(3);  // 0 one phase, 1 two phases, 2 rollback
      if (b.st == St::Prepared && kind != 0 && r.open && lockHolder() != 0) continue;
      const long flags = kind == 0 ? TMONEPHASE : TMNOFLAGS;
      what +=
          (kind == 2 ? "rollback " : "commit ") + std::to_string(n) + " " + std::to_string(flags);
      got = kind == 2 ? calls.rollback(rm, x) : calls.commit(rm, x, flags);
      if (!r.open) {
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
      const int kind = pick(4);
      what += "transaction call " + std::to_string(kind);
      got = here.txn(rm, kind);
      want = kind == 1 || (kind >= 2 && r.assoc == 0) ? 0 : -1;
    } else {  // an insert, inside the instance's branch or outside any
      if (!r.open && rules.insertNotOpen == 0) continue;
      const std::string table = here.tables[static_cast<size_t>(pick(2))];
      const int id = ++nextId;
      what += "insert into " + table + " " + std::to_string(id);
      got = calls.insert(rm, table, id);
      const int holder = lockHolder();
      bool refused = false;
      if (!r.open) {
        want = rules.insertNotOpen;
      } else if (r.assoc) {
        Branch& a = br[r.assoc];
        // A branch that has written holds the lock; one that has not needs it free.
        refused = guarded(table) || (a.rows.empty() && holder != 0);
        if (!refused) a.rows.push_back({table, id});
      } else {
        refused = holder != 0 || guarded(table);
        if (!refused) committed.insert({table, id});
      }
      if (refused) want = got < 0 ? got : -1;
    }
    ++made;
    SCOPED_TRACE("step " + std::to_string(step) + " " + what);
    EXPECT_EQ(got, want);
    EXPECT_EQ(here.committed(), committed);
    if (::testing::Test::HasFailure()) break;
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
        EXPECT_EQ(here.calls->rollback(1, makeXid(n)), XA_OK) << n;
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
