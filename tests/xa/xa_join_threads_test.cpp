// Joins across the application's threads through the driver's exported switch. A join that
// closes a cycle of waits (each thread holding a branch the next one joins) answers XA_RETRY
// at once while the others go on waiting; and a model of the state tables driven from two
// threads of one process on shared XIDs, where a join of a branch another thread holds waits
// until its holder lets go. Whether a call waits is read from the server (the joins waiting
// in it) and from which calls have answered, never from a clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver_support.h"
#include "odbc_calls.h"
#include "platform/informix/ixr_testing.h"
#include "tests/xa_model.h"
#include "xa/xa_switch.h"

extern "C" xa_switch_t* kes_xa_switch();
extern "C" SQLRETURN SQLGetXaConnect(SQLHDBC* out);

namespace {

using xamodel::makeXid;

constexpr int kNoAnswer = -99999;

// A thread of the application: runs the calls handed to it one at a time, so that a test
// can leave it waiting inside a join while it drives the others.
class Actor {
 public:
  Actor() : thread_([this] { loop(); }) {}
  ~Actor() {
    {
      std::lock_guard<std::mutex> g(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void post(std::function<int()> call) {
    std::lock_guard<std::mutex> g(mu_);
    call_ = std::move(call);
    answered_ = false;
    cv_.notify_all();
  }
  bool answered() {
    std::lock_guard<std::mutex> g(mu_);
    return answered_;
  }
  // The answer of the call posted last; kNoAnswer when none came within a minute.
  int answer() {
    std::unique_lock<std::mutex> g(mu_);
    if (!cv_.wait_for(g, std::chrono::seconds(60), [&] { return answered_; })) return kNoAnswer;
    return answer_;
  }
  int run(std::function<int()> call) {
    post(std::move(call));
    return answer();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
      cv_.wait(g, [&] { return stop_ || call_ != nullptr; });
      if (call_ == nullptr) return;
      std::function<int()> call = std::move(call_);
      call_ = nullptr;
      g.unlock();
      const int rc = call();
      g.lock();
      answer_ = rc;
      answered_ = true;
      cv_.notify_all();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<int()> call_;
  bool answered_ = true;
  bool stop_ = false;
  int answer_ = 0;
  std::thread thread_;  // last: it starts once the rest is ready
};

// Waits until n joins wait in the server; false when that does not happen within a minute.
bool joinsWaiting(size_t n) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ixr_test_xa_joins_waiting() != n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The switch's entries as one thread of a transaction monitor calls them: to be run on
// that thread.
class Tm {
 public:
  int open(int rm, const char* info = "DSN=xa1;") {
    std::string text = info;
    const bool known = dbc_.count(rm) != 0;
    const int rc = sw_->xa_open_entry(text.data(), rm, TMNOFLAGS);
    SQLHDBC h = nullptr;
    // The calling thread's latest instance is the one just opened (an open one stays).
    if (rc == XA_OK && !known && SQLGetXaConnect(&h) == SQL_SUCCESS) dbc_[rm] = h;
    return rc;
  }
  int close(int rm) {
    std::string text = "DSN=xa1;";
    const int rc = sw_->xa_close_entry(text.data(), rm, TMNOFLAGS);
    if (rc == XA_OK) dbc_.erase(rm);
    return rc;
  }
  int start(int rm, XID x, long flags) { return sw_->xa_start_entry(&x, rm, flags); }
  int end(int rm, XID x, long flags) { return sw_->xa_end_entry(&x, rm, flags); }
  int prepare(int rm, XID x) { return sw_->xa_prepare_entry(&x, rm, TMNOFLAGS); }
  int commit(int rm, XID x, long flags) { return sw_->xa_commit_entry(&x, rm, flags); }
  int rollback(int rm, XID x) { return sw_->xa_rollback_entry(&x, rm, TMNOFLAGS); }
  // 0 when the row went in, -1 when it was refused, -2 without an instance.
  int insert(int rm, const std::string& table, int id) {
    auto it = dbc_.find(rm);
    if (it == dbc_.end()) return -2;
    const std::string sql = "insert into " + table + " values (" + std::to_string(id) + ")";
    return ExecAnswer(it->second, sql) == SQL_SUCCESS ? 0 : -1;
  }

 private:
  xa_switch_t* sw_ = kes_xa_switch();
  std::map<int, SQLHDBC> dbc_;
};

// An application thread with its transaction monitor's calls.
struct TmThread {
  Tm tm;
  Actor actor;  // goes first, once its call has answered
  int run(std::function<int(Tm&)> call) {
    return actor.run([this, call] { return call(tm); });
  }
  void post(std::function<int(Tm&)> call) {
    actor.post([this, call] { return call(tm); });
  }
};

class JoinThreads : public DriverTest {};

// Each thread holds a branch on its instance 1 and joins the next thread's on its instance
// 2, the last one the first thread's: the join that closes the ring answers XA_RETRY at once,
// while every other join still waits; then each holder lets go in turn and each waiting join
// gets its branch.
TEST_F(JoinThreads, TheJoinThatClosesACycleAnswersAtOnceAndTheOthersWait) {
  for (int n : {2, 3}) {
    SCOPED_TRACE(std::to_string(n) + " threads");
    std::vector<std::unique_ptr<TmThread>> t;
    std::vector<XID> x;
    for (int i = 0; i < n; ++i) {
      t.push_back(std::make_unique<TmThread>());
      x.push_back(makeXid(100 * n + i));
      ASSERT_EQ(t[i]->run([](Tm& tm) { return tm.open(1); }), XA_OK);
      // Each thread gives its own password, which says nothing of the database.
      const std::string info = "DSN=xa1;PWD=pw" + std::to_string(i) + ";";
      ASSERT_EQ(t[i]->run([&](Tm& tm) { return tm.open(2, info.c_str()); }), XA_OK);
      ASSERT_EQ(t[i]->run([&](Tm& tm) { return tm.start(1, x[i], TMNOFLAGS); }), XA_OK);
    }
    for (int i = 0; i + 1 < n; ++i) {
      t[i]->post([&, i](Tm& tm) { return tm.start(2, x[i + 1], TMJOIN); });
      ASSERT_TRUE(joinsWaiting(static_cast<size_t>(i + 1)));
    }
    EXPECT_EQ(t[n - 1]->run([&](Tm& tm) { return tm.start(2, x[0], TMJOIN); }), XA_RETRY);
    EXPECT_EQ(ixr_test_xa_joins_waiting(), static_cast<size_t>(n - 1));
    for (int i = 0; i + 1 < n; ++i) EXPECT_FALSE(t[i]->actor.answered()) << i;
    // The ring unwinds from its last thread: the one waiting for each branch gets it.
    for (int i = n - 1; i > 0; --i) {
      EXPECT_EQ(t[i]->run([&](Tm& tm) { return tm.end(1, x[i], TMSUCCESS); }), XA_OK);
      if (i + 1 < n) {
        EXPECT_EQ(t[i]->run([&](Tm& tm) { return tm.end(2, x[i + 1], TMSUCCESS); }), XA_OK);
      }
      EXPECT_EQ(t[i - 1]->actor.answer(), XA_OK) << i;
    }
    EXPECT_EQ(t[0]->run([&](Tm& tm) { return tm.end(1, x[0], TMSUCCESS); }), XA_OK);
    EXPECT_EQ(t[0]->run([&](Tm& tm) { return tm.end(2, x[1], TMSUCCESS); }), XA_OK);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(t[0]->run([&](Tm& tm) { return tm.rollback(1, x[i]); }), XA_OK) << i;
    for (auto& th : t)
      for (int rm : {1, 2}) EXPECT_EQ(th->run([rm](Tm& tm) { return tm.close(rm); }), XA_OK);
  }
}

// One XID names a branch in each database: threads holding it in one database and joining
// it in another wait for the holder there, which waits for nobody, and are no cycle; nor is
// a thread that holds the XID in one database and joins it in another.
TEST_F(JoinThreads, TheSameXidsInAnotherDatabaseMakeNoCycle) {
  TmThread t1, t2, t3;
  const XID x = makeXid(301), y = makeXid(302), z = makeXid(303);
  for (TmThread* t : {&t1, &t2}) {
    ASSERT_EQ(t->run([](Tm& tm) { return tm.open(1, "DSN=xa1;"); }), XA_OK);
    ASSERT_EQ(t->run([](Tm& tm) { return tm.open(2, "DSN=xa2;"); }), XA_OK);
  }
  for (int rm : {1, 2}) ASSERT_EQ(t3.run([rm](Tm& tm) { return tm.open(rm, "DSN=xa2;"); }), XA_OK);
  ASSERT_EQ(t1.run([&](Tm& tm) { return tm.start(1, z, TMNOFLAGS); }), XA_OK);
  ASSERT_EQ(t3.run([&](Tm& tm) { return tm.start(1, z, TMNOFLAGS); }), XA_OK);
  t1.post([&](Tm& tm) { return tm.start(2, z, TMJOIN); });
  ASSERT_TRUE(joinsWaiting(1));
  EXPECT_FALSE(t1.actor.answered());
  EXPECT_EQ(t3.run([&](Tm& tm) { return tm.end(1, z, TMSUCCESS); }), XA_OK);
  EXPECT_EQ(t1.actor.answer(), XA_OK);
  for (int rm : {1, 2}) {
    EXPECT_EQ(t1.run([&](Tm& tm) { return tm.end(rm, z, TMSUCCESS); }), XA_OK);
    EXPECT_EQ(t1.run([&](Tm& tm) { return tm.rollback(rm, z); }), XA_OK);
  }
  ASSERT_EQ(t1.run([&](Tm& tm) { return tm.start(1, x, TMNOFLAGS); }), XA_OK);
  ASSERT_EQ(t2.run([&](Tm& tm) { return tm.start(1, y, TMNOFLAGS); }), XA_OK);
  ASSERT_EQ(t3.run([&](Tm& tm) { return tm.start(1, y, TMNOFLAGS); }), XA_OK);
  ASSERT_EQ(t3.run([&](Tm& tm) { return tm.start(2, x, TMNOFLAGS); }), XA_OK);
  t1.post([&](Tm& tm) { return tm.start(2, y, TMJOIN); });
  ASSERT_TRUE(joinsWaiting(1));
  t2.post([&](Tm& tm) { return tm.start(2, x, TMJOIN); });
  ASSERT_TRUE(joinsWaiting(2));
  EXPECT_FALSE(t1.actor.answered());
  EXPECT_FALSE(t2.actor.answered());
  EXPECT_EQ(t3.run([&](Tm& tm) { return tm.end(1, y, TMSUCCESS); }), XA_OK);
  EXPECT_EQ(t1.actor.answer(), XA_OK);
  EXPECT_EQ(t3.run([&](Tm& tm) { return tm.end(2, x, TMSUCCESS); }), XA_OK);
  EXPECT_EQ(t2.actor.answer(), XA_OK);
  EXPECT_EQ(t1.run([&](Tm& tm) { return tm.end(1, x, TMSUCCESS); }), XA_OK);
  EXPECT_EQ(t1.run([&](Tm& tm) { return tm.end(2, y, TMSUCCESS); }), XA_OK);
  EXPECT_EQ(t2.run([&](Tm& tm) { return tm.end(1, y, TMSUCCESS); }), XA_OK);
  EXPECT_EQ(t2.run([&](Tm& tm) { return tm.end(2, x, TMSUCCESS); }), XA_OK);
  for (const XID& b : {x, y}) {
    EXPECT_EQ(t1.run([&](Tm& tm) { return tm.rollback(1, b); }), XA_OK);
    EXPECT_EQ(t1.run([&](Tm& tm) { return tm.rollback(2, b); }), XA_OK);
  }
  for (TmThread* t : {&t1, &t2, &t3})
    for (int rm : {1, 2}) EXPECT_EQ(t->run([rm](Tm& tm) { return tm.close(rm); }), XA_OK);
}

// The model: threads 0..n-1 of one process, each with instances 1 and 2 of data source xa1,
// XIDs 1..kXids shared by all, rows going to two tables inside branches or outside any. Every
// call's answer is compared with the state tables, the committed rows with what a plain
// connection reads, and after every step each join the model says waits for its holder is
// still waiting in the server and has not answered.
class JoinModel {
 public:
  JoinModel(std::function<xamodel::Rows()> committed, std::array<std::string, 2> tables,
            int threads)
      : read_(std::move(committed)), tables_(std::move(tables)), threads_(threads) {}

  // Runs steps random steps from seed; the number of steps whose call was made.
  int run(uint64_t seed, int steps) {
    rng_.seed(seed);
    th_.clear();
    for (int i = 0; i < threads_; ++i) th_.push_back(std::make_unique<TmThread>());
    inst_.assign(static_cast<size_t>(threads_), {});
    waits_.assign(static_cast<size_t>(threads_), std::nullopt);
    br_.clear();
    committed_ = read_();
    nextId_ = 1000 + static_cast<int>(seed % 1000) * 10000;
    int made = 0;
    for (step_ = 0; step_ < steps && !::testing::Test::HasFailure(); ++step_) {
      if (this->step()) ++made;
      check();
    }
    finish();
    return made;
  }

 private:
  enum class St { None, Active, Suspended, Idle, Prepared };
  struct Branch {
    St st = St::None;
    int thread = -1, rm = 0;  // the holder while Active or Suspended
    bool failed = false;      // ended with TMFAIL
    std::vector<std::pair<std::string, int>> rows;
  };
  struct Inst {
    bool open = false;
    int assoc = 0;  // XID number associated, 0 none
  };
  struct Wait {
    int rm = 0, n = 0, since = 0;
  };
  // A join the model says waits longer than this many steps has its holder let go, far
  // within the wait the server grants a join.
  static constexpr int kMaxWaitSteps = 6;
  static constexpr int kXids = 4;

  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
  Inst& inst(int t, int rm) { return inst_[static_cast<size_t>(t)][static_cast<size_t>(rm)]; }
  std::optional<Wait>& waitOf(int t) { return waits_[static_cast<size_t>(t)]; }
  size_t waiting() const {
    size_t k = 0;
    for (const auto& w : waits_) k += w ? 1 : 0;
    return k;
  }
  static bool held(const Branch& b) { return b.st == St::Active || b.st == St::Suspended; }
  // Whether a join of n by thread t waits for t itself, through the joins of the holders:
  // the number of threads on the way round, 0 when it does not.
  int cycle(int t, int n) {
    for (int hops = 1; hops <= threads_; ++hops) {
      const Branch& b = br_[n];
      if (!held(b)) return 0;
      if (b.thread == t) return hops;
      if (!waitOf(b.thread)) return 0;
      n = waitOf(b.thread)->n;
    }
    return 0;
  }
  int lockHolder() {
    for (auto& [n, b] : br_)
      if (b.st != St::None && b.st != St::Prepared && !b.rows.empty()) return n;
    return 0;
  }
  bool guarded(const std::string& table) {
    for (auto& [n, b] : br_)
      if (b.st == St::Prepared)
        for (auto& r : b.rows)
          if (r.first == table) return true;
    return false;
  }
  bool suspends(int t, int rm) {
    for (auto& [n, b] : br_)
      if (b.st == St::Suspended && b.thread == t && b.rm == rm) return true;
    return false;
  }
  void finishBranch(Branch& b, bool commit) {
    if (commit)
      for (auto& r : b.rows) committed_.insert(r);
    b = Branch{};
  }

  // The joins waiting for n answer once it is ended: all of them XA_RBROLLBACK when it was
  // ended with TMFAIL, otherwise one of them gets it and the others wait for that one.
  void released(int n) {
    std::vector<int> joiners;
    for (int t = 0; t < threads_; ++t)
      if (waitOf(t) && waitOf(t)->n == n) joiners.push_back(t);
    if (joiners.empty()) return;
    Branch& b = br_[n];
    if (b.failed) {
      for (int t : joiners) {
        EXPECT_EQ(th_[static_cast<size_t>(t)]->actor.answer(), XA_RBROLLBACK) << "thread " << t;
        waitOf(t).reset();
      }
    } else {
      int winner = -1;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (winner < 0 && std::chrono::steady_clock::now() < until) {
        for (int t : joiners)
          if (th_[static_cast<size_t>(t)]->actor.answered()) winner = t;
        if (winner < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_GE(winner, 0) << "no join of " << n << " answered once it was ended";
      if (winner < 0) return;
      EXPECT_EQ(th_[static_cast<size_t>(winner)]->actor.answer(), XA_OK) << "thread " << winner;
      b.st = St::Active;
      b.thread = winner;
      b.rm = waitOf(winner)->rm;
      inst(winner, b.rm).assoc = n;
      waitOf(winner).reset();
    }
    EXPECT_TRUE(joinsWaiting(waiting()));
  }

  // One step; false when it made no call.
  bool step() {
    // The thread whose branch the oldest waiting join needs lets go of it, or of the branch
    // its own join needs in turn.
    int forced = 0;
    for (const auto& w : waits_)
      if (w && step_ - w->since >= kMaxWaitSteps) forced = w->n;
    int t = -1;
    if (forced != 0) {
      t = br_[forced].thread;
      for (int hops = 0; waitOf(t) && hops <= threads_; ++hops) {
        forced = waitOf(t)->n;
        t = br_[forced].thread;
      }
    } else {
      std::vector<int> free;
      for (int i = 0; i < threads_; ++i)
        if (!waitOf(i)) free.push_back(i);
      t = free[static_cast<size_t>(pick(static_cast<int>(free.size())))];
    }
    int rm = forced != 0 ? br_[forced].rm : 1 + pick(2);
    int op = forced != 0 ? 40 : !inst(t, rm).open && pick(4) != 0 ? 0 : pick(100);
    // While a join waits, the others often try to join what its thread holds: the step that
    // may close a cycle.
    const bool aim = forced == 0 && waiting() > 0 && pick(3) < (waiting() > 1 ? 2 : 1);
    if (aim) op = 7;
    // A start mostly goes to an instance free to take a branch.
    if (forced == 0 && op >= 7 && op < 40 && inst(t, rm).assoc && inst(t, 3 - rm).open &&
        !inst(t, 3 - rm).assoc && (aim || pick(4) != 0))
      rm = 3 - rm;
    TmThread& th = *th_[static_cast<size_t>(t)];
    Inst& r = inst(t, rm);
    int n = forced != 0 ? forced : 1 + pick(kXids);
    if (forced == 0 && op >= 40 && op < 55 && r.assoc && pick(3) != 0) n = r.assoc;
    if (forced == 0 && op >= 55 && op < 78 && pick(3) != 0) {
      std::vector<int> done;
      for (auto& [m, d] : br_)
        if (d.st == St::Idle || d.st == St::Prepared) done.push_back(m);
      if (!done.empty()) n = done[static_cast<size_t>(pick(static_cast<int>(done.size())))];
    }
    // Joins mostly go for a branch another thread holds, often one whose holder waits in a
    // join itself.
    if (forced == 0 && op >= 7 && op < 40 && (aim || pick(4) != 0)) {
      const bool ofWaiters = aim || pick(2) == 0;
      std::vector<int> others, closing;
      int longest = 0;
      for (auto& [m, d] : br_)
        if (held(d) && d.thread != t && (!ofWaiters || waitOf(d.thread))) {
          others.push_back(m);
          longest = std::max(longest, cycle(t, m));
        }
      for (int m : others)
        if (longest > 0 && cycle(t, m) == longest) closing.push_back(m);
      // Waits chain up before one closes them into a cycle, the longest there is.
      if (!closing.empty() && pick(2) == 0) others = closing;
      if (!others.empty()) n = others[static_cast<size_t>(pick(static_cast<int>(others.size())))];
    }
    Branch& b = br_[n];
    const XID x = makeXid(n);
    what_ = "thread " + std::to_string(t) + " rm " + std::to_string(rm) + ": ";
    int want = 0, got = 0;
    if (op < 4) {
      what_ += "open";
      got = th.run([rm](Tm& tm) { return tm.open(rm); });
      want = XA_OK;
      r.open = true;
    } else if (op < 7) {
      what_ += "close";
      got = th.run([rm](Tm& tm) { return tm.close(rm); });
      if (!r.open) {
        want = XAER_RMERR;  // no instance answers for an rmid the thread has not opened
      } else if (r.assoc || suspends(t, rm)) {
        want = XAER_PROTO;
      } else {
        want = XA_OK;
        r.open = false;
      }
    } else if (op < 40) {
      const long flags = aim ? TMJOIN : std::array<long, 6>{TMNOFLAGS,
                                                            TMJOIN,
                                                            TMJOIN,
                                                            TMJOIN,
                                                            TMJOIN | TMNOWAIT,
                                                            TMRESUME}[static_cast<size_t>(pick(6))];
      what_ += "start " + std::to_string(n) + " " + std::to_string(flags);
      if (r.open && !r.assoc && flags == TMJOIN && held(b) && b.thread != t && !cycle(t, n)) {
        // Held by a thread that waits for nobody here: the join waits for it to let go.
        th.post([rm, x](Tm& tm) { return tm.start(rm, x, TMJOIN); });
        waitOf(t) = Wait{rm, n, step_};
        ++counts_.waits;
        EXPECT_TRUE(joinsWaiting(waiting())) << what_;
        return true;
      }
      got = th.run([rm, x, flags](Tm& tm) { return tm.start(rm, x, flags); });
      if (!r.open) {
        want = XAER_RMERR;
      } else if (r.assoc) {
        want = XAER_PROTO;
      } else if (flags == TMNOFLAGS) {
        want = b.st != St::None ? XAER_DUPID : XA_OK;
        if (want == XA_OK) {
          b = Branch{St::Active, t, rm, false, {}};
          r.assoc = n;
        }
      } else if (flags & TMJOIN) {
        if (b.st == St::None) {
          want = XAER_NOTA;
        } else if (b.st == St::Prepared || (b.st == St::Suspended && b.thread == t && b.rm == rm)) {
          want = XAER_PROTO;
        } else if (held(b)) {
          // Held by this thread, asked not to wait, or by a thread that waits for this one.
          want = XA_RETRY;
          if (flags == TMJOIN && b.thread != t) ++counts_.cycles;
          if (flags == TMJOIN && cycle(t, n) > 2) ++counts_.longCycles;
        } else if (b.failed) {
          want = XA_RBROLLBACK;
        } else {
          want = XA_OK;
          b.st = St::Active;
          b.thread = t;
          b.rm = rm;
          r.assoc = n;
        }
      } else if (b.st == St::Prepared) {
        want = XAER_PROTO;
      } else if (b.st == St::Suspended && b.thread == t && b.rm == rm) {
        want = XA_OK;
        b.st = St::Active;
        r.assoc = n;
      } else {
        want = XAER_NOTA;
      }
    } else if (op < 55) {
      // A forced end lets go of the branch: it does not suspend it.
      const long flags = std::array<long, 4>{
          TMSUCCESS, TMFAIL, TMSUSPEND, TMSUCCESS}[static_cast<size_t>(pick(forced != 0 ? 2 : 4))];
      what_ += "end " + std::to_string(n) + " " + std::to_string(flags);
      got = th.run([rm, x, flags](Tm& tm) { return tm.end(rm, x, flags); });
      bool idle = false;
      if (!r.open) {
        want = XAER_RMERR;
      } else if (r.assoc == n) {
        want = XA_OK;
        r.assoc = 0;
        b.st = flags == TMSUSPEND ? St::Suspended : St::Idle;
        b.failed = b.failed || flags == TMFAIL;
        idle = b.st == St::Idle;
      } else if (b.st == St::Suspended && b.thread == t && b.rm == rm) {
        want = flags == TMSUSPEND ? XAER_PROTO : XA_OK;
        if (want == XA_OK) {
          b.st = St::Idle;
          b.failed = b.failed || flags == TMFAIL;
          idle = true;
        }
      } else {
        want = r.assoc || suspends(t, rm) ? XAER_NOTA : XAER_PROTO;
      }
      if (idle) {
        b.thread = -1;
        b.rm = 0;
        EXPECT_EQ(got, want) << what_;
        if (got == want) released(n);
        return true;
      }
    } else if (op < 63) {
      what_ += "prepare " + std::to_string(n);
      got = th.run([rm, x](Tm& tm) { return tm.prepare(rm, x); });
      if (!r.open) {
        want = XAER_RMERR;
      } else if (b.st == St::None) {
        want = XAER_NOTA;
      } else if (b.st != St::Idle) {
        want = XAER_PROTO;
      } else if (b.failed) {
        want = XA_RBROLLBACK;
        finishBranch(b, false);
      } else if (b.rows.empty()) {
        want = XA_RDONLY;
        finishBranch(b, false);
      } else {
        want = XA_OK;
        b.st = St::Prepared;
      }
    } else if (op < 78) {
      const int kind = pick(3);  // 0 one phase, 1 two phases, 2 rollback
      // A prepared branch's completion waits for the database's lock: left out while a
      // branch holds it, as a transaction manager ends its own branches first.
      if (b.st == St::Prepared && kind != 0 && r.open && lockHolder() != 0) return false;
      const long flags = kind == 0 ? TMONEPHASE : TMNOFLAGS;
      what_ +=
          (kind == 2 ? "rollback " : "commit ") + std::to_string(n) + " " + std::to_string(flags);
      got = th.run([rm, x, kind, flags](Tm& tm) {
        return kind == 2 ? tm.rollback(rm, x) : tm.commit(rm, x, flags);
      });
      if (!r.open) {
        want = XAER_RMERR;
      } else if (b.st == St::None) {
        want = XAER_NOTA;
      } else if (b.st == St::Prepared) {
        want = kind == 0 ? XAER_PROTO : XA_OK;
        if (kind != 0) finishBranch(b, kind == 1);
      } else if (b.st != St::Idle || kind == 1) {
        want = XAER_PROTO;
      } else if (kind == 2) {
        want = XA_OK;
        finishBranch(b, false);
      } else {
        want = b.failed ? XA_RBROLLBACK : XA_OK;
        finishBranch(b, !b.failed);
      }
    } else {
      if (!r.open) return false;
      const std::string table = tables_[static_cast<size_t>(pick(2))];
      const int id = ++nextId_;
      what_ += "insert into " + table + " " + std::to_string(id);
      got = th.run([rm, table, id](Tm& tm) { return tm.insert(rm, table, id); });
      const int holder = lockHolder();
      bool refused = false;
      if (r.assoc) {
        Branch& a = br_[r.assoc];
        // A branch that has written holds the lock; one that has not needs it free.
        refused = guarded(table) || (a.rows.empty() && holder != 0);
        if (!refused) a.rows.push_back({table, id});
      } else {
        refused = holder != 0 || guarded(table);
        if (!refused) committed_.insert({table, id});
      }
      want = refused ? -1 : 0;
    }
    EXPECT_EQ(got, want) << what_;
    return true;
  }

  void check() {
    SCOPED_TRACE("step " + std::to_string(step_) + " " + what_);
    for (int t = 0; t < threads_; ++t)
      if (waitOf(t)) {
        EXPECT_FALSE(th_[static_cast<size_t>(t)]->actor.answered())
            << "thread " << t << "'s join of " << waitOf(t)->n << " answered while held";
      }
    EXPECT_EQ(ixr_test_xa_joins_waiting(), waiting());
    EXPECT_EQ(read_(), committed_);
  }

  // Everything left goes, so that the next run starts from nothing.
  void finish() {
    for (int guard = 0; waiting() > 0 && guard < 4 * threads_; ++guard) {
      int t = 0;
      while (!waitOf(t)) ++t;
      int n = waitOf(t)->n;
      for (int hops = 0; waitOf(br_[n].thread) && hops <= threads_; ++hops)
        n = waitOf(br_[n].thread)->n;
      Branch& b = br_[n];
      const int holder = b.thread, rm = b.rm;
      const XID x = makeXid(n);
      EXPECT_EQ(th_[static_cast<size_t>(holder)]->run(
                    [rm, x](Tm& tm) { return tm.end(rm, x, TMSUCCESS); }),
                XA_OK);
      inst(holder, rm).assoc = 0;
      b.st = St::Idle;
      b.thread = -1;
      released(n);
    }
    TmThread& first = *th_[0];
    for (int t = 0; t < threads_; ++t)
      for (int rm : {1, 2})
        if (inst(t, rm).open)
          for (int n = 1; n <= kXids; ++n)
            (void)th_[static_cast<size_t>(t)]->run(
                [rm, x = makeXid(n)](Tm& tm) { return tm.end(rm, x, TMSUCCESS); });
    if (!inst(0, 1).open) {
      EXPECT_EQ(first.run([](Tm& tm) { return tm.open(1); }), XA_OK);
      inst(0, 1).open = true;
    }
    // The branches in memory first: one of them may hold the lock a prepared one needs.
    for (bool prepared : {false, true})
      for (auto& [n, b] : br_)
        if (b.st != St::None && (b.st == St::Prepared) == prepared) {
          EXPECT_EQ(first.run([x = makeXid(n)](Tm& tm) { return tm.rollback(1, x); }), XA_OK) << n;
        }
    for (int t = 0; t < threads_; ++t)
      for (int rm : {1, 2})
        if (inst(t, rm).open) {
          EXPECT_EQ(th_[static_cast<size_t>(t)]->run([rm](Tm& tm) { return tm.close(rm); }), XA_OK);
        }
    th_.clear();
  }

  std::function<xamodel::Rows()> read_;
  std::array<std::string, 2> tables_;
  int threads_;
  std::mt19937_64 rng_;
  std::vector<std::unique_ptr<TmThread>> th_;
  std::vector<std::array<Inst, 3>> inst_;  // per thread, by rmid 1 and 2
  std::vector<std::optional<Wait>> waits_;
  std::map<int, Branch> br_;  // XID number 1..kXids
  xamodel::Rows committed_;
  int nextId_ = 0;
  int step_ = 0;
  std::string what_;

 public:
  // What the runs went through: joins that waited for their holder, joins that would have
  // waited for their own thread through another one.
  struct Counts {
    int waits = 0, cycles = 0, longCycles = 0;  // of three threads or more
  } counts_;
};

// KES_XA_MODEL_SEED and KES_XA_MODEL_STEPS run others; KES_XA_MODEL_THREADS drives that
// many threads in every run, where two runs of two threads and one of three run by default.
TEST_F(JoinThreads, JoinsAndSuspendsOfTwoThreadsAnswerAsTheStateTables) {
  SQLHDBC plain = connect("DSN=xa1;");
  ASSERT_NE(plain, nullptr);
  // Names of the model's own: the other tests of the program share its database.
  const std::array<std::string, 2> tables{"xj_u", "xj_w"};
  for (const std::string& t : tables)
    ASSERT_EQ(exec(plain, "create table " + t + " (id integer)"), SQL_SUCCESS);
  // What a plain connection reads of the tables, one table at a time.
  auto committed = [&] {
    xamodel::Rows rows;
    for (const std::string& table : tables) {
      SQLHSTMT st = nullptr;
      EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, plain, &st), SQL_SUCCESS);
      const std::string sql = "select id from " + table;
      SQLINTEGER id = 0;
      SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, nullptr);
      EXPECT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS)
          << State(SQL_HANDLE_STMT, st);
      while (SQLFetch(st) == SQL_SUCCESS) rows.insert({table, id});
      (void)SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    return rows;
  };
  const char* threadsEnv = std::getenv("KES_XA_MODEL_THREADS");
  int waits = 0, cycles = 0, longCycles = 0;
  xamodel::Plan plan = xamodel::plan();
  if (std::getenv("KES_XA_MODEL_STEPS") == nullptr) plan.steps = 400;
  for (uint64_t seed = plan.first; seed < plan.first + static_cast<uint64_t>(plan.runs); ++seed) {
    const int threads = threadsEnv               ? std::max(1, std::atoi(threadsEnv))
                        : seed == plan.first + 2 ? 3
                                                 : 2;
    SCOPED_TRACE("KES_XA_MODEL_SEED=" + std::to_string(seed) +
                 " KES_XA_MODEL_THREADS=" + std::to_string(threads));
    JoinModel model(committed, tables, threads);
    EXPECT_GT(model.run(seed, plan.steps), plan.steps / 2);
    waits += model.counts_.waits;
    cycles += model.counts_.cycles;
    longCycles += model.counts_.longCycles;
  }
  RecordProperty("waits", waits);
  RecordProperty("cycles", cycles);
  RecordProperty("longCycles", longCycles);
  disconnect(plain);
}

}  // namespace
