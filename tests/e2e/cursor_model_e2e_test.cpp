// cursor_model_e2e_test.cpp -- the scrollable cursors driven by random steps through the
// Driver Manager, each build, every cursor type under every concurrency, and compared after
// every step with a model of what ODBC lets the application see (cursor_model.h): the
// rowset's rows, buffers and indicators, the row status array, rows fetched, the row number,
// return codes and SQLSTATEs, where the cursor stands, and the table itself as another
// session reads it. Another session inserts, updates and deletes rows in between. A second
// suite runs the cursor's connection in transactions on each kind of database (logged,
// buffered, ANSI, unlogged), reached at connect or switched to in SQL from a database of
// another kind: commit mode switched, COMMIT and ROLLBACK between the steps, other
// statements of the connection writing, orders ascending and descending. Below the random
// runs, the sequences they found, each shrunk to its smallest, as cases.
//
// The test command runs a few fixed seeds per combination. Longer runs:
//   KES_MODEL_STEPS=n    steps per seed (default 50)
//   KES_MODEL_SEED=n     the first seed (default 1)
//   KES_MODEL_SEEDS=n    seeds per combination (default 4; 1 with transactions)
//   KES_MODEL_TIME=s     run fresh seeds for s seconds per combination instead (a test runs
//                        its cursor type's four concurrencies, so 4 s in all)
//   KES_MODEL_CONC=c     one concurrency only: readonly, values, lock or rowver
//   KES_MODEL_SHRINK=s   seconds a failure spends shrinking its sequence (default 30)
//   KES_MODEL_SWITCH=0|1 runs with transactions never or always reach their database by
//                        DATABASE in SQL (default: every other pair of seeds, counted from
//                        a start that the concurrency moves)
//   KES_MODEL_ALL=1      run into the recorded faults the bounded run steers clear of
//                        (kHeld), and run the cases held back by one
//   KES_MODEL_AVOID=a,b  steer clear of more recorded faults while exploring past them (the
//                        model is not changed; kHeld names the knobs Gen::Steered knows)
//   KES_MODEL_LOG=file   append one line per seed run (combination, seed, steps, result)
//   KES_MODEL_CASE="kind conc [db] [desc]|table|steps"  run one sequence (steps separated
//                        by ';') in place of the table of cases, e.g.
//                        "mixed values|10:1:a|open rs=2;fetch next", or with transactions on a
//                        database of a kind (logged, buffered, ansi, unlogged), descending
//                        (desc) and switched to in SQL (switched);
//                        several, separated by "@@", run one after the other in one process
//   KES_MODEL_DUMP=file  write a failing random run's whole sequence there, as KES_MODEL_CASE
//                        takes it
//   KES_MODEL_TRACE=1    print each step with the rows and statuses the driver answered
// e.g. KES_MODEL_TIME=450 KES_MODEL_ALL=1 ctest -R CursorModel -j 4 runs each of the 32
// combinations for seven and a half minutes. A failure prints its seed, build, cursor type,
// concurrency and step, what the driver answered against what the model allows, the last
// steps, and the sequence shrunk in the form the table of cases takes.

#include <chrono>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cursor_model.h"
#include "e2e_db.h"
#include "platform/informix/ixr_api.h"

namespace {

using cm::Conc;
using cm::Db;
using cm::Kind;

long long EnvNum(const char* name, long long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoll(v) : fallback;
}

// Recorded faults (the findings of the cursor model) that the bounded run steers its steps
// clear of until they are mended; KES_MODEL_ALL=1 runs into them. Each line names the
// finding; remove it once the fault is mended.
struct Held {
  const char* avoid;  // the steering knob (cursor_model_support.cpp, Gen::Steered)
  const char* fault;
};
const std::vector<Held> kHeld = {};

std::set<std::string> Avoided() {
  std::set<std::string> out;
  if (EnvNum("KES_MODEL_ALL", 0) == 0)
    for (const Held& h : kHeld) out.insert(h.avoid);
  if (const char* more = std::getenv("KES_MODEL_AVOID")) {
    std::string list = more, item;
    for (size_t at = 0; at <= list.size(); ++at) {
      if (at == list.size() || list[at] == ',') {
        if (!item.empty()) out.insert(item);
        item.clear();
      } else {
        item += list[at];
      }
    }
  }
  return out;
}

std::string Steps(const std::vector<cm::Action>& steps) {
  std::string out;
  for (const cm::Action& a : steps) out += "      \"" + cm::Print(a) + "\\n\"\n";
  return out;
}

std::string EnumName(Kind k) {
  std::string n = cm::KindName(k);
  n[0] = char(n[0] - 'a' + 'A');
  return n;
}
std::string EnumName(Db d) {
  switch (d) {
    case Db::Log: return "Log";
    case Db::Buffered: return "Buffered";
    case Db::Ansi: return "Ansi";
    case Db::None: return "None";
  }
  return "?";
}
std::string EnumName(Conc c) {
  switch (c) {
    case Conc::ReadOnly: return "ReadOnly";
    case Conc::Values: return "Values";
    case Conc::Lock: return "Lock";
    case Conc::RowVer: return "RowVer";
  }
  return "?";
}

constexpr const char* kServer = "kes_e2e_data";

// The databases of the runs with transactions, one of each kind.
const char* DatabaseOf(cm::Db db) {
  switch (db) {
    case cm::Db::Log: return "cm_log";
    case cm::Db::Buffered: return "cm_buf";
    case cm::Db::Ansi: return "cm_ansi";
    case cm::Db::None: return "cm_nolog";
  }
  return "?";
}

void MakeTxnDatabases() {
  static bool made = false;
  if (made) return;
  made = true;
  ASSERT_EQ(ixr_connect((std::string("@") + kServer).c_str(), "cm_setup"), 0);
  for (const char* sql : {"CREATE DATABASE cm_log WITH LOG", "CREATE DATABASE cm_buf WITH BUFFERED LOG",
                          "CREATE DATABASE cm_ansi WITH LOG MODE ANSI", "CREATE DATABASE cm_nolog"})
    ASSERT_EQ(ixr_execute_immediate(sql), 0) << sql;
  ASSERT_EQ(ixr_disconnect("cm_setup"), 0);
}

// The database of another kind a run switched to a database in SQL connects to: each
// switch changes what the driver must know of transactions there.
cm::Db SwitchedFrom(cm::Db to) {
  switch (to) {
    case cm::Db::Log: return cm::Db::None;
    case cm::Db::Buffered: return cm::Db::Ansi;
    case cm::Db::Ansi: return cm::Db::None;
    case cm::Db::None: return cm::Db::Log;
  }
  return cm::Db::Log;
}

// The runs without transaction steps use the logged database every end-to-end test does.
cm::Config ConfigFor(const DmBuild& build, Kind kind, Conc conc, std::optional<cm::Db> txn = std::nullopt,
                     bool desc = false, bool switched = false) {
  cm::Config cfg;
  cfg.kind = kind;
  cfg.conc = conc;
  cfg.wide = build.name[0] == 'w';
  cfg.dsn = build.dsn;
  cfg.database = std::string("e2edata@") + kServer;
  cfg.table = "cmodel";
  cfg.desc = desc;
  if (txn) {
    cfg.txn = true;
    cfg.db = *txn;
    cfg.database = std::string(DatabaseOf(*txn)) + "@" + kServer;
    if (switched) cfg.switchFrom = std::string(DatabaseOf(SwitchedFrom(*txn))) + "@" + kServer;
  }
  return cfg;
}

class CursorModel : public ::testing::TestWithParam<std::tuple<DmBuild, Kind>> {
 public:
  static void SetUpTestSuite() { DbTest::SetUpTestSuite(); }
};

// Seeds for one cursor type under one concurrency; a failure is reported with its sequence
// shrunk, and the next concurrency runs on. A run with transactions alternates ascending and
// descending orders by seed.
void RunCombination(const DmBuild& build, Kind kind, Conc conc, std::optional<cm::Db> txn = std::nullopt) {
  cm::Config cfg = ConfigFor(build, kind, conc, txn);
  cfg.avoid = Avoided();
  const size_t steps = size_t(EnvNum("KES_MODEL_STEPS", 50));
  const uint64_t first = uint64_t(EnvNum("KES_MODEL_SEED", 1));
  const long long seeds = EnvNum("KES_MODEL_SEEDS", txn ? 1 : 4);
  const double seconds = double(EnvNum("KES_MODEL_TIME", 0));
  const char* log = std::getenv("KES_MODEL_LOG");
  const long long switching = EnvNum("KES_MODEL_SWITCH", -1);
  const auto start = std::chrono::steady_clock::now();
  auto spent = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (uint64_t seed = first;; ++seed) {
    if (seconds > 0 ? spent() >= seconds : seed >= first + uint64_t(seeds)) break;
    if (txn) {
      cfg.desc = seed % 2 == 0;
      const bool switched =
          switching >= 0 ? switching != 0 : (seed + uint64_t(conc)) / 2 % 2 == 1;
      cfg.switchFrom =
          switched ? std::string(DatabaseOf(SwitchedFrom(*txn))) + "@" + kServer : std::string();
    }
    cm::Random run = cm::RunRandom(cfg, seed, steps);
    if (log != nullptr) {
      if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s %s %s %s%s%s seed %llu steps %zu %s\n", build.name, cm::KindName(kind),
                     cm::ConcName(conc), txn ? cm::DbName(*txn) : "plain", cfg.desc ? " desc" : "",
                     cfg.switchFrom.empty() ? "" : " switched",
                     (unsigned long long)seed, run.result.steps,
                     run.result.ok ? "ok" : ("FAIL " + run.result.signature).c_str());
        std::fclose(f);
      }
    }
    if (run.result.ok) continue;
    const std::string where = std::string("build ") + build.name + ", " + cm::KindName(kind) +
                              " cursor, " + cm::ConcName(conc) + " concurrency, " +
                              (txn ? std::string(cm::DbName(*txn)) + " database with transactions, " : "") +
                              (cfg.desc ? "descending, " : "") +
                              (cfg.switchFrom.empty() ? "" : "switched to in SQL, ") + "seed " +
                              std::to_string(seed) + ", step " +
                              std::to_string(run.result.failedStep);
    std::string tail;
    for (size_t i = run.steps.size() > 8 ? run.steps.size() - 8 : 0; i < run.steps.size(); ++i)
      tail += "    " + std::to_string(i) + ": " + cm::Print(run.steps[i]) + "\n";
    if (const char* dump = std::getenv("KES_MODEL_DUMP")) {
      if (FILE* f = std::fopen(dump, "w")) {
        std::string all;
        for (const cm::Action& a : run.steps) all += (all.empty() ? "" : ";") + cm::Print(a);
        std::fprintf(f, "%s %s%s%s%s|%s|%s\n", cm::KindName(kind), cm::ConcName(conc),
                     txn ? (std::string(" ") + cm::DbName(*txn)).c_str() : "", cfg.desc ? " desc" : "",
                     cfg.switchFrom.empty() ? "" : " switched",
                     cm::PrintTable(run.initial).c_str(), all.c_str());
        std::fclose(f);
      }
    }
    std::vector<cm::Action> shrunk = run.steps;
    cm::Table initial = run.initial;
    cm::Shrink(cfg, &initial, &shrunk, double(EnvNum("KES_MODEL_SHRINK", 30)));
    const cm::RunResult again = cm::Run(cfg, initial, shrunk);
    ADD_FAILURE() << where << "\n"
                  << run.result.report << "the last steps:\n"
                  << tail << "shrunk to " << shrunk.size() << " steps over {"
                  << cm::PrintTable(initial) << "}:\n"
                  << "    {\"name\", Kind::" << EnumName(kind) << ", Conc::" << EnumName(conc)
                  << ", \"" << cm::PrintTable(initial) << "\",\n"
                  << Steps(shrunk) << "     nullptr" << (txn ? std::string(", Db::") + EnumName(*txn) : "")
                  << (cfg.desc || !cfg.switchFrom.empty() ? cfg.desc ? ", true" : ", false" : "")
                  << (cfg.switchFrom.empty() ? "" : ", true") << "},\n"
                  << (again.ok ? std::string("(the shrunk sequence passes on its own)\n")
                               : "which fails with:\n" + again.report);
    return;
  }
}

// Each cursor type under each concurrency: read-only, values, and lock and row versions,
// which it serves as values.
TEST_P(CursorModel, RandomSteps) {
  const auto& [build, kind] = GetParam();
  const char* only = std::getenv("KES_MODEL_CONC");
  for (Conc conc : {Conc::ReadOnly, Conc::Values, Conc::Lock, Conc::RowVer}) {
    if (only != nullptr && std::string(only) != cm::ConcName(conc)) continue;
    SCOPED_TRACE(cm::ConcName(conc));
    RunCombination(build, kind, conc);
  }
}

// Transactions of the cursor's connection between the steps, on each kind of database:
// manual commit and autocommit switched, COMMIT and ROLLBACK (SQLEndTran and as SQL) after
// positioned changes and after other statements' writes on the connection, another
// session's changes between them (refused while the connection holds the lock), and
// orders ascending and descending. Every cursor type, one seed per concurrency; each
// concurrency gets its own seed so that the bounded run covers more sequences.
class CursorTxnModel : public ::testing::TestWithParam<std::tuple<DmBuild, Db>> {
 public:
  static void SetUpTestSuite() {
    DbTest::SetUpTestSuite();
    MakeTxnDatabases();
  }
};

TEST_P(CursorTxnModel, RandomSteps) {
  const auto& [build, db] = GetParam();
  const char* only = std::getenv("KES_MODEL_CONC");
  for (Kind kind : {Kind::Static, Kind::Keyset, Kind::Mixed, Kind::Dynamic})
    for (Conc conc : {Conc::ReadOnly, Conc::Values, Conc::Lock, Conc::RowVer}) {
      if (only != nullptr && std::string(only) != cm::ConcName(conc)) continue;
      SCOPED_TRACE(std::string(cm::KindName(kind)) + " " + cm::ConcName(conc));
      RunCombination(build, kind, conc, db);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Databases, CursorTxnModel,
    ::testing::Combine(::testing::Values(DmBuild{"w", "kes_w"}, DmBuild{"a", "kes_a"}),
                       ::testing::Values(Db::Log, Db::Buffered, Db::Ansi, Db::None)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + cm::DbName(std::get<1>(info.param));
    });

INSTANTIATE_TEST_SUITE_P(
    Combos, CursorModel,
    ::testing::Combine(::testing::Values(DmBuild{"w", "kes_w"}, DmBuild{"a", "kes_a"}),
                       ::testing::Values(Kind::Static, Kind::Keyset, Kind::Mixed, Kind::Dynamic)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + cm::KindName(std::get<1>(info.param));
    });

// ---------------------------------------------------------------------------------------
// Each case starts from the table given (id:v:s, null for NULL).

struct Case {
  const char* name;
  Kind kind;
  Conc conc;
  const char* table;
  const char* steps;
  const char* held;  // the fault it still shows, while it is not mended
  std::optional<Db> db = std::nullopt;  // a run with transactions, on that kind of database
  bool desc = false;                    // ordered descending
  bool switched = false;                // the database reached by DATABASE in SQL
};

// Sequences the random runs found, shrunk, and a few that pin down how the model reads each
// cursor type. Each runs on both builds; one still failing on a recorded fault names it in
// `held` and runs only with KES_MODEL_ALL=1 until it is mended.
const Case kCases[] = {
    {"DynamicNextAfterAnEmptyFirst", Kind::Dynamic, Conc::Values, "",
     "open rs=4\n"
     "other insert 265 412 x\n"
     "fetch first\n"
     "setpos 0 delete\n"
     "fetch first\n"
     "other insert 130 1 a\n"
     "other insert 336 1 b\n"
     "fetch next\n",
     nullptr},
    {"RefreshARowTheAddPassedOver", Kind::Mixed, Conc::Lock, "50:-276:a 60:310:b 70:-198:c 80:19:d",
     "open rs=4 ks=4 max=18 rowwise ops\n"
     "fetch last\n"
     "size 8\n"
     "size 5\n"
     "setpos 0 add ignore=4,6,8 {0 id=23 v=-403 s=e} {1 id=298 v=null s=-} {2 id=50 v=214 s=f} {3 id=33 v=64 s=g} {4 id=141 v=null s=h}\n"
     "setpos 4 refresh\n",
     nullptr},
    {"KeysetSeesUpdatesAndDeletes", Kind::Keyset, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f",
     "open rs=3\n"
     "fetch first\n"
     "other update 2 22 x\n"
     "other delete 3\n"
     "other insert 7 70 g\n"
     "fetch rel 0\n"
     "fetch next\n"
     "fetch last\n",
     nullptr},
    {"StaticSeesNoChange", Kind::Static, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f",
     "open rs=4 bookmarks\n"
     "fetch first\n"
     "other update 2 22 x\n"
     "other delete 3\n"
     "other insert 0 1 z\n"
     "fetch rel 0\n"
     "fetch last\n"
     "fetch bookmark 2 1\n",
     nullptr},
    {"DynamicSeesInserts", Kind::Dynamic, Conc::ReadOnly, "10:1:a 20:2:b 30:3:c",
     "open rs=2\n"
     "fetch first\n"
     "other insert 15 5 q\n"
     "other delete 30\n"
     "fetch rel 0\n"
     "fetch next\n"
     "fetch prior\n",
     nullptr},
    {"LockServedAsValues", Kind::Keyset, Conc::Lock, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f",
     "open rs=2 rowwise off=16\n"
     "fetch next\n"
     "setpos 2 update {1 id=2 v=5 s=@long_value}\n"
     "other update 1 9 q\n"
     "setpos 1 delete\n"
     "fetch first\n",
     nullptr},
    {"RefreshReadsByPosition", Kind::Dynamic, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f",
     "open rs=3\n"
     "fetch first\n"
     "setpos 1 delete\n"
     "setpos 2 refresh\n"
     "setpos 3 update {2 id=- v=99 s=-}\n",
     nullptr},
    {"RefreshAfterInsertInRowset", Kind::Dynamic, Conc::Values, "1:1:a 10:10:b 20:20:c 30:30:d",
     "open rs=3\n"
     "fetch first\n"
     "other insert 15 2 x\n"
     "setpos 3 refresh\n"
     "setpos 2 update {1 id=- v=77 s=-}\n",
     nullptr},
    {"LostUpdateKeyset", Kind::Keyset, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f",
     "open rs=3\n"
     "fetch first\n"
     "other update 1 999 a\n"
     "setpos 3 refresh\n"
     "setpos 1 update {0 id=- v=11 s=-}\n",
     nullptr},
    {"LostUpdateMixed", Kind::Mixed, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f",
     "open rs=3 ks=4\n"
     "fetch first\n"
     "other update 1 999 a\n"
     "setpos 3 refresh\n"
     "setpos 1 update {0 id=- v=11 s=-}\n",
     nullptr},
    {"LostUpdateDynamic", Kind::Dynamic, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f",
     "open rs=3\n"
     "fetch first\n"
     "other update 1 999 a\n"
     "setpos 3 refresh\n"
     "setpos 1 update {0 id=- v=11 s=-}\n",
     nullptr},
    {"NextLoopSameRow", Kind::Dynamic, Conc::ReadOnly, "",
     "open rs=1\n"
     "fetch first\n"
     "other insert 5 1 a\n"
     "fetch next\n"
     "fetch next\n"
     "fetch next\n",
     nullptr},
    {"NextAfterShrinkAndRefresh", Kind::Dynamic, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f 7:70:g 8:80:h 9:90:i",
     "open rs=3\n"
     "fetch first\n"
     "size 2\n"
     "setpos 1 refresh\n"
     "fetch next\n",
     nullptr},
    {"NextAfterGrowAndRefresh", Kind::Dynamic, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f 7:70:g 8:80:h 9:90:i",
     "open rs=1\n"
     "fetch first\n"
     "size 7\n"
     "setpos 1 refresh\n"
     "fetch next\n",
     nullptr},
    {"MixedNextAfterGrow", Kind::Mixed, Conc::Values, "1:1:a 2:2:b 3:3:c 4:4:d 5:5:e",
     "open rs=1 ks=3\n"
     "fetch first\n"
     "size 3\n"
     "fetch next\n",
     nullptr},
    {"MixedNextAfterShrink", Kind::Mixed, Conc::ReadOnly, "10:11:a 20:12:b",
     "open rs=8 ks=8\n"
     "fetch next\n"
     "size 1\n"
     "fetch next\n",
     nullptr},
    {"StaticNextAfterTwoSizes", Kind::Static, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f 7:70:g 8:80:h 9:90:i",
     "open rs=3\n"
     "fetch first\n"
     "size 1\n"
     "size 2\n"
     "fetch next\n",
     nullptr},
    {"KeysetNextAfterTwoSizes", Kind::Keyset, Conc::ReadOnly, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f 7:70:g 8:80:h 9:90:i",
     "open rs=3\n"
     "fetch first\n"
     "size 1\n"
     "size 2\n"
     "fetch next\n",
     nullptr},
    {"DynamicMaxRows", Kind::Dynamic, Conc::ReadOnly, "10:1:a 20:2:b 30:3:c 40:4:d 50:5:e",
     "open rs=2 max=3\n"
     "fetch last\n",
     nullptr},
    {"KeysetNextPastEnd", Kind::Keyset, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f",
     "open rs=1\n"
     "fetch rel 9\n"
     "fetch next\n",
     nullptr},
    {"DynamicNextPastEnd", Kind::Dynamic, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f 7:70:g 8:80:h 9:90:i",
     "open rs=3\n"
     "fetch first\n"
     "fetch rel 60\n"
     "fetch next\n",
     nullptr},
    {"PriorNearStart01S06", Kind::Static, Conc::RowVer, "1:10:a 2:20:b 3:30:c 4:40:d 5:50:e 6:60:f 7:70:g 8:80:h 9:90:i",
     "open rs=2\n"
     "fetch abs 2\n"
     "fetch prior\n",
     nullptr},
    {"AbsoluteBackShort01S06", Kind::Static, Conc::RowVer, "40:61:d",
     "open rs=7\n"
     "fetch abs -7\n",
     nullptr},
    {"PriorAfterEndShort01S06", Kind::Mixed, Conc::ReadOnly, "30:191:a",
     "open rs=4 ks=12\n"
     "fetch last\n"
     "fetch next\n"
     "fetch prior\n",
     nullptr},
    {"RelativeBackShort01S06", Kind::Static, Conc::ReadOnly, "1:1:a 2:2:b 3:3:c 4:4:d 5:5:e",
     "open rs=3\n"
     "fetch abs 3\n"
     "fetch rel -3\n",
     nullptr},
    {"Row0OnPartialRowset", Kind::Static, Conc::Values, "10:474:null 20:432:x",
     "open rs=4\n"
     "fetch next\n"
     "setpos 0 update {0 id=- v=- s=bc77} {1 id=- v=215 s=-} {2 id=- v=328 s=a86} {3 id=- v=497 s=y}\n",
     nullptr},
    {"DynamicPositionAfterNoData", Kind::Dynamic, Conc::Values, "",
     "open rs=1\n"
     "fetch first\n"
     "other insert 5 1 a\n"
     "fetch first\n"
     "setpos 1 position\n",
     nullptr},
    {"DynamicRowCountAfterNoData", Kind::Dynamic, Conc::Values, "1:1:a 2:2:b",
     "open rs=3\n"
     "fetch last\n"
     "fetch prior\n"
     "other insert 3 3 c\n"
     "fetch first\n"
     "setpos 3 position\n",
     nullptr},
    {"DynamicRowCountAfterPartial", Kind::Dynamic, Conc::Values, "40:1:a 70:2:b 80:3:c 235:4:d",
     "open rs=5\n"
     "fetch first\n"
     "other insert 294 1 j\n"
     "fetch first\n"
     "setpos 5 position\n",
     nullptr},
    {"MixedRowCountAfterLast", Kind::Mixed, Conc::ReadOnly, "10:1:a 20:2:b 30:3:c 40:4:d 50:5:e 60:6:f",
     "open rs=6 ks=11\n"
     "fetch next\n"
     "other insert 279 1 x\n"
     "other insert 338 1 y\n"
     "size 8\n"
     "fetch last\n"
     "setpos 8 position\n",
     nullptr},
    {"MixedEmptied", Kind::Mixed, Conc::Values, "1:1:a 2:2:b 3:3:c",
     "open rs=1 ks=3\n"
     "fetch last\n"
     "setpos 1 delete\n"
     "other delete 1\n"
     "other delete 2\n"
     "fetch last\n"
     "fetch prior\n"
     "fetch next\n"
     "fetch next\n"
     "other insert 4 4 d\n"
     "fetch first\n",
     nullptr},
    {"MixedEmptiedWiderWindow", Kind::Mixed, Conc::Values, "1:1:a 2:2:b 3:3:c",
     "open rs=2 ks=5\n"
     "fetch last\n"
     "setpos 2 delete\n"
     "other delete 1\n"
     "other delete 2\n"
     "fetch last\n"
     "fetch prior\n"
     "fetch next\n"
     "fetch next\n"
     "other insert 4 4 d\n"
     "fetch first\n",
     nullptr},
    {"StaticValuesMaxRows", Kind::Static, Conc::Lock, "10:1:a 20:2:b 30:3:c 40:4:d 50:5:e 60:6:f 70:7:g 80:8:h",
     "open rs=5\n"
     "open rs=8 max=6\n",
     nullptr},
    {"AddOneFailingRowSetPos", Kind::Static, Conc::Values, "5:1:a",
     "open rs=3\n"
     "fetch first\n"
     "setpos 0 add {0 id=50 v=1 s=a} {1 id=5 v=2 s=b} {2 id=51 v=3 s=c}\n",
     nullptr},
    {"AddOneFailingRowBulk", Kind::Keyset, Conc::Values, "5:1:a",
     "open rs=3\n"
     "fetch first\n"
     "bulk add {0 id=50 v=1 s=a} {1 id=5 v=2 s=b} {2 id=51 v=3 s=c}\n",
     nullptr},
    {"AddOneFailingRowDynamic", Kind::Dynamic, Conc::Values, "5:1:a",
     "open rs=3\n"
     "fetch first\n"
     "setpos 0 add {0 id=50 v=1 s=a} {1 id=5 v=2 s=b} {2 id=51 v=3 s=c}\n",
     nullptr},
    {"AddWithNoRowset", Kind::Dynamic, Conc::Values, "",
     "open rs=3\n"
     "fetch prior\n"
     "setpos 1 add {0 id=60 v=33 s=-}\n",
     nullptr},
    {"AddSingleFailingRow", Kind::Dynamic, Conc::Values, "60:1:a",
     "open rs=3\n"
     "fetch first\n"
     "setpos 1 add {0 id=60 v=33 s=-}\n",
     nullptr},
    {"AbsoluteZeroRowsFetched", Kind::Static, Conc::Values, "10:1:a 20:2:b",
     "open rs=2\n"
     "fetch abs 0\n",
     nullptr},
    {"ReadOnlyDeleteState", Kind::Keyset, Conc::ReadOnly, "10:1:a 20:2:b",
     "open rs=2\n"
     "fetch first\n"
     "setpos 1 delete\n",
     nullptr},
    {"KeysetUpdatedOnce", Kind::Keyset, Conc::Values, "10:1:a 20:2:b 30:3:c 40:4:d",
     "open rs=2\n"
     "fetch first\n"
     "setpos 1 update {0 id=- v=11 s=-}\n"
     "fetch first\n"
     "fetch first\n",
     nullptr},
    {"MixedUpdatedOnce", Kind::Mixed, Conc::Values, "40:1:a 50:2:b 123:3:c",
     "open rs=5 ks=5\n"
     "fetch next\n"
     "setpos 2 update {1 id=- v=175 s=-}\n"
     "fetch first\n"
     "fetch first\n",
     nullptr},
    {"DynamicRelativeAfterGrow", Kind::Dynamic, Conc::Values, "20:1:a 30:2:b 40:3:c 50:4:d 60:5:e 70:6:f 80:7:g 90:8:h 100:9:i 110:10:j 120:11:k 130:12:l",
     "open rs=4\n"
     "fetch next\n"
     "fetch next\n"
     "size 6\n"
     "fetch rel 9\n",
     nullptr},
    {"DynamicRelativeAfterShrink", Kind::Dynamic, Conc::Values, "20:1:a 30:2:b 40:3:c 50:4:d 60:5:e 70:6:f 80:7:g 90:8:h 100:9:i 110:10:j 120:11:k 130:12:l",
     "open rs=4\n"
     "fetch next\n"
     "fetch next\n"
     "size 2\n"
     "fetch rel -1\n",
     nullptr},
    {"DynamicRelativeAfterDelete", Kind::Dynamic, Conc::Values, "20:1:a 30:2:b 40:3:c 50:4:d 60:5:e 70:6:f 80:7:g 90:8:h 100:9:i 110:10:j 120:11:k 130:12:l",
     "open rs=8\n"
     "fetch last\n"
     "setpos 4 delete\n"
     "fetch rel -3\n",
     nullptr},
    {"MixedRelativeAfterDelete", Kind::Mixed, Conc::Values, "70:1:a 80:2:b 90:3:c 100:4:d 110:5:e 120:6:f 130:7:g 140:8:h 150:9:i",
     "open rs=5 ks=6\n"
     "fetch next\n"
     "setpos 2 delete\n"
     "size 6\n"
     "fetch rel 2\n",
     nullptr},
    {"AddPastLastRowset", Kind::Static, Conc::Values, "20:1:a 30:2:b 40:3:c 50:4:d 60:5:e 70:6:f 80:7:g 90:8:h",
     "open rs=7\n"
     "fetch first\n"
     "size 8\n"
     "setpos 0 add {0 id=201 v=1 s=a} {1 id=202 v=1 s=a} {2 id=203 v=1 s=a} {3 id=204 v=1 s=a} {4 id=205 v=1 s=a} {5 id=206 v=1 s=a} {6 id=207 v=1 s=a} {7 id=208 v=1 s=a}\n",
     nullptr},
    {"StaticDeletedRowComesBack", Kind::Static, Conc::Values, "20:1:a 30:2:b 40:3:c",
     "open rs=3 bookmarks\n"
     "fetch first\n"
     "setpos 1 delete\n"
     "bulk delete bm=1,2,3\n"
     "fetch first\n",
     nullptr},
    {"MixedLimitRelativeBack", Kind::Mixed, Conc::ReadOnly, "140:1:a 150:2:b 160:3:c 170:4:d 180:5:e",
     "open rs=8 ks=11 max=5\n"
     "fetch first\n"
     "other insert 11 473 g\n"
     "size 2\n"
     "fetch first\n"
     "fetch next\n"
     "fetch next\n"
     "fetch rel -3\n",
     nullptr},
    {"RefreshErrorRow", Kind::Keyset, Conc::Values, "10:1:a 20:2:b",
     "open rs=2\n"
     "fetch first\n"
     "other update 10 5 z\n"
     "setpos 1 update {0 id=- v=7 s=-}\n"
     "setpos 1 refresh\n"
     "setpos 1 update {0 id=- v=8 s=-}\n",
     nullptr},
    {"DeleteErrorRow", Kind::Static, Conc::Values, "10:1:a 20:2:b",
     "open rs=2\n"
     "fetch first\n"
     "other update 10 5 z\n"
     "setpos 1 update {0 id=- v=7 s=-}\n"
     "setpos 1 delete\n",
     nullptr},
    {"UpdateEveryColumnIgnored", Kind::Dynamic, Conc::Values, "10:1:a 20:2:b",
     "open rs=2\n"
     "fetch first\n"
     "setpos 1 update {0 id=- v=- s=-}\n",
     nullptr},
    {"PositionOnFailedRow", Kind::Static, Conc::Lock, "30:-49:a",
     "open rs=2\n"
     "other update 30 null b\n"
     "fetch last\n"
     "setpos 1 update {0 id=- v=222 s=c}\n"
     "setpos 1 position\n",
     nullptr},
    {"StaticBulkFetchOwnDeletedRow", Kind::Static, Conc::Values, "10:1:a 20:2:b 30:3:c 40:4:d 50:5:e",
     "open rs=6 bookmarks\n"
     "fetch abs -2\n"
     "size 4\n"
     "setpos 1 delete\n"
     "fetch abs -5\n"
     "bulk fetch bm=4,3,2,1,5\n",
     nullptr},
    {"KeysetBulkUpdateRowAllIgnored", Kind::Keyset, Conc::RowVer, "10:1:a 20:2:b 30:3:c 40:4:d 50:5:e 60:6:f",
     "open rs=4 bookmarks\n"
     "size 2\n"
     "fetch last\n"
     "bulk update bm=5,6 {0 id=- v=- s=-} {1 id=- v=-5 s=-}\n",
     nullptr},
    {"DynamicRelativeAfterInsert", Kind::Dynamic, Conc::ReadOnly, "10:1:a 20:2:b 30:3:c 40:4:d 50:5:e 60:6:f 70:7:g 80:8:h",
     "open rs=3\n"
     "fetch first\n"
     "other insert 15 1 x\n"
     "fetch rel 1\n",
     nullptr},
    {"MixedRelativeBackAfterInsert", Kind::Mixed, Conc::ReadOnly, "10:1:a 20:2:b 30:3:c 40:4:d 50:5:e 60:6:f 70:7:g 80:8:h",
     "open rs=1 ks=6\n"
     "fetch last\n"
     "size 4\n"
     "other insert 75 1 x\n"
     "fetch prior\n"
     "fetch rel -3\n",
     nullptr},
    {"DynamicPriorPastStart01S06", Kind::Dynamic, Conc::Values, "40:28:q_r24 50:464:ghij74 60:254:null 70:-483:€583 80:-123:Ωk93 90:-148:€522 100:50:€556",
     "open rs=7\n"
     "fetch first\n"
     "fetch rel 2\n"
     "fetch prior\n",
     nullptr},
    {"RefreshPassesOverIgnoredRows", Kind::Dynamic, Conc::Values, "10:1:a 20:2:b 30:3:c 40:4:d",
     "open rs=3 ops\n"
     "fetch first\n"
     "other update 20 22 x\n"
     "other update 30 33 y\n"
     "setpos 0 refresh ignore=2\n",
     nullptr},
    {"RefreshAfterAddOverTheRowset", Kind::Mixed, Conc::Lock, "80:-423:a93 90:-458:null 100:-118:déf22 110:463:a28 120:473:ghij59 130:149:€599 140:493:q_r44",
     "open rs=2 ks=7 ops\n"
     "size 7\n"
     "fetch next\n"
     "fetch rel 17\n"
     "fetch prior\n"
     "setpos 0 add ignore=2,4 {0 id=143 v=-286 s=-} {1 id=47 v=8 s=-} {2 id=206 v=-109 s=-} {3 id=7 v=-412 s=-} {4 id=117 v=-76 s=-} {5 id=280 v=-197 s=-} {6 id=163 v=-42 s=-}\n"
     "setpos 0 refresh ignore=4,6\n",
     nullptr},
    {"MixedRelativeBackIntoGrownWindow", Kind::Mixed, Conc::ReadOnly, "80:349:ghij59",
     "open rs=2 ks=6\n"
     "other insert 353 18 Ωk96\n"
     "fetch last\n"
     "size 1\n"
     "fetch rel 1\n"
     "other insert 128 320 q_r15\n"
     "size 5\n"
     "fetch rel -1\n",
     nullptr},
    {"MixedRelativePastDeletedRow", Kind::Mixed, Conc::Values, "10:-429:xyz69 20:-485:Ωk27 30:301:Ωk18 40:-350:bc42 50:496:Ωk47",
     "open rs=4 ks=6\n"
     "other insert 194 251 bc84\n"
     "other insert 221 null q_r69\n"
     "fetch first\n"
     "setpos 2 delete\n"
     "fetch rel 4\n",
     nullptr},
    {"MixedRelativeBackPastStart", Kind::Mixed, Conc::Values, "10:39:bc47",
     "open rs=8 ks=8\n"
     "other insert 320 51 q_r55\n"
     "fetch last\n"
     "other insert 305 181 null\n"
     "fetch rel -2\n",
     nullptr},
    {"RowLeftWholeAmongRowsUpdatedIsStillChecked", Kind::Keyset, Conc::Values, "10:1:a 20:2:b 30:3:c",
     "open rs=3\n"
     "fetch first\n"
     "other delete 20\n"
     "setpos 0 update {0 id=- v=5 s=-} {1 id=- v=- s=-} {2 id=- v=- s=-}\n"
     "setpos 3 position\n",
     nullptr},
    {"AddAfterSizeChangeAndAbsoluteZero", Kind::Static, Conc::Values, "10:1:a 20:2:b 30:3:c",
     "open rs=2\n"
     "fetch first\n"
     "size 4\n"
     "fetch abs 0\n"
     "setpos 3 add {2 id=77 v=7 s=x}\n"
     "fetch first\n",
     nullptr},
    {"RefreshPastTheRowsFetchedAfterAdd", Kind::Mixed, Conc::Lock, "10:1:a",
     "open rs=5 ks=9 ops\n"
     "fetch last\n"
     "setpos 0 add ignore=2,3,5 {0 id=77 v=7 s=x} {3 id=78 v=8 s=y}\n"
     "setpos 4 refresh\n"
     "setpos 1 refresh\n",
     nullptr},
    {"DynamicPriorFromPastALimitCountsBack", Kind::Dynamic, Conc::ReadOnly, "10:1:a 20:2:b 30:3:c 40:4:d 50:5:e 60:6:f 70:7:g",
     "open rs=3 max=5\n"
     "fetch last\n"
     "other insert 1 1 x\n"
     "other insert 2 2 x\n"
     "other insert 3 3 x\n"
     "other insert 4 4 x\n"
     "fetch prior\n"
     "fetch prior\n",
     nullptr},
    {"MixedWindowReadOnUnderALimitIsCountedAfresh", Kind::Mixed, Conc::Lock, "10:1:a 20:2:b 30:3:c 40:4:d 50:5:e 60:6:f 70:7:g 80:8:h 90:9:i 100:10:j 110:11:k 120:12:l 130:13:m 140:14:n",
     "open rs=7 ks=12 max=16\n"
     "size 1\n"
     "other insert 232 1 x\n"
     "other insert 339 2 y\n"
     "fetch last\n"
     "size 5\n"
     "other insert 320 3 z\n"
     "fetch rel -2\n",
     nullptr},
    {"UpdateOfAShortRowsetTakesNoColumnFromItsEmptySlots", Kind::Keyset, Conc::Values, "130:1:a 140:2:b",
     "open rs=5 max=1\n"
     "fetch next\n"
     "setpos 0 update {0 id=- v=- s=-} {1 id=- v=373 s=-} {2 id=- v=-151 s=-}\n",
     nullptr},
    {"RefreshGivesADeletedRowItsBookmark", Kind::Static, Conc::Values, "50:329:bc98",
     "open rs=2 bookmarks\n"
     "fetch last\n"
     "setpos 1 delete\n"
     "bulk update bm=15 {0 id=- v=487 s=xyz86}\n"
     "setpos 0 refresh\n",
     nullptr},
    {"BulkUpdateWithNoColumnToSet", Kind::Keyset, Conc::Lock, "10:1:a 20:2:b 30:3:c",
     "open rs=1 bookmarks\n"
     "fetch abs 2\n"
     "bulk update bm=2 {0 id=- v=- s=-}\n",
     nullptr},
    {"RefreshPassingOverARowKeepsItsOldValues", Kind::Keyset, Conc::Values, "10:1:a 20:2:b 30:3:c",
     "open rs=3 ops\n"
     "fetch first\n"
     "other update 20 205 x\n"
     "setpos 0 refresh ignore=2\n"
     "setpos 2 update {1 id=- v=-179 s=-}\n"
     "setpos 1 update {0 id=- v=5 s=-}\n",
     nullptr},
    {"RefreshPassingOverARowKeepsItsVersion", Kind::Dynamic, Conc::RowVer, "10:1:a 20:2:b 30:3:c",
     "open rs=3 ops\n"
     "fetch first\n"
     "other update 20 205 x\n"
     "setpos 0 refresh ignore=1,2,3\n"
     "setpos 2 update {1 id=- v=-179 s=-}\n",
     nullptr},
    {"DynamicRelativeBackFromPastALimitCountsBack", Kind::Dynamic, Conc::Values, "30:1:a 40:2:b 50:3:c 60:4:d 70:5:e 80:6:f 90:7:g 100:8:h 110:9:i 120:10:j 130:11:k 140:12:l 150:13:m 160:14:n 170:15:o",
     "open rs=7 max=15\n"
     "size 1\n"
     "fetch last\n"
     "other insert 96 1 x\n"
     "other insert 52 2 y\n"
     "fetch rel -8\n",
     nullptr},
    {"RefreshShowsEmptySlotsAnAddUsedAsEmpty", Kind::Mixed, Conc::Values, "30:1:a",
     "open rs=3 ks=11\n"
     "fetch next\n"
     "fetch next\n"
     "fetch prior\n"
     "setpos 0 add {0 id=81 v=390 s=-} {1 id=30 v=-352 s=-} {2 id=323 v=-280 s=-}\n"
     "setpos 0 refresh\n",
     nullptr},
    {"MixedFirstAfterAnEmptyLast", Kind::Mixed, Conc::ReadOnly, "1:1:a",
     "open rs=2 ks=5\n"
     "fetch first\n"
     "other delete 1\n"
     "fetch last\n"
     "other insert 2 2 b\n"
     "other insert 3 3 c\n"
     "fetch first\n"
     "fetch first\n",
     nullptr},
    {"MixedOfOneKeyFirstAfterAnEmptyLast", Kind::Mixed, Conc::ReadOnly, "1:1:a",
     "open rs=1 ks=1\n"
     "fetch first\n"
     "other delete 1\n"
     "fetch last\n"
     "other insert 2 2 b\n"
     "fetch first\n",
     nullptr},
    {"MixedFirstPastItsWindowsLastKey", Kind::Mixed, Conc::ReadOnly, "1:1:a",
     "open rs=3 ks=5\n"
     "fetch first\n"
     "other insert 2 2 b\n"
     "other insert 3 3 c\n"
     "fetch first\n",
     nullptr},
    {"MixedRelativeBackAfterAnEmptyLast", Kind::Mixed, Conc::Values, "1:1:a 2:2:b",
     "open rs=2 ks=5\n"
     "fetch first\n"
     "other delete 1\n"
     "other delete 2\n"
     "fetch last\n"
     "fetch rel -4\n",
     nullptr},
    {"MixedRelativeBackOneAfterAnEmptyLast", Kind::Mixed, Conc::ReadOnly, "1:1:a",
     "open rs=1 ks=7\n"
     "fetch first\n"
     "other delete 1\n"
     "fetch last\n"
     "fetch rel -1\n",
     nullptr},
    {"KeysetUpdateAfterTheSizeWasLowered", Kind::Keyset, Conc::Values, "1:1:a 2:2:b",
     "open rs=6\n"
     "fetch first\n"
     "size 4\n"
     "setpos 0 update {0 id=- v=11 s=-} {1 id=- v=22 s=-}\n"
     "size 2\n"
     "setpos 0 refresh\n"
     "setpos 0 delete\n",
     nullptr},
    {"StaticRefreshAfterTheSizeWasLowered", Kind::Static, Conc::Values, "1:1:a 2:2:b",
     "open rs=6\n"
     "fetch first\n"
     "size 2\n"
     "setpos 0 refresh\n",
     nullptr},
    {"DynamicDeleteAfterTheSizeWasLowered", Kind::Dynamic, Conc::Values, "1:1:a 2:2:b",
     "open rs=6\n"
     "fetch first\n"
     "size 4\n"
     "setpos 0 delete\n",
     nullptr},
    {"MixedUpdateAfterTheSizeWasLowered", Kind::Mixed, Conc::Values, "1:1:a 2:2:b",
     "open rs=6 ks=8\n"
     "fetch first\n"
     "size 2\n"
     "setpos 0 update {0 id=- v=11 s=-} {1 id=- v=22 s=-}\n",
     nullptr},
    {"RefreshLeavesAnIgnoredSlotPastTheRowsFetched", Kind::Static, Conc::ReadOnly, "130:1:a 140:2:b 150:3:c 160:4:d 170:5:e",
     "open rs=4 ops\n"
     "fetch first\n"
     "size 1\n"
     "fetch rel 4\n"
     "size 3\n"
     "setpos 0 refresh ignore=2\n",
     nullptr},
    {"DynamicRelativeBackAfterAnEmptyFirstAndARefill", Kind::Dynamic, Conc::ReadOnly, "30:1:a",
     "open rs=2\n"
     "fetch next\n"
     "other delete 30\n"
     "fetch first\n"
     "other insert 98 2 b\n"
     "other insert 73 3 c\n"
     "fetch rel -3\n",
     nullptr},
    {"StaticOrderedByLabel", Kind::Static, Conc::Values, "1:1:a 2:2:b",
     "open rs=2 order=alias\n"
     "fetch last\n",
     nullptr},
    {"KeysetChangesOrderedByLabel", Kind::Keyset, Conc::Values, "1:1:a 2:2:b",
     "open rs=2 order=alias\n"
     "fetch first\n"
     "setpos 1 update {0 id=- v=5 s=x}\n"
     "setpos 2 add {1 id=7 v=7 s=y}\n",
     nullptr},
    {"KeysetJoinOrderedByPosition", Kind::Keyset, Conc::ReadOnly, "1:1:a 2:2:b 3:3:c",
     "open rs=2 order=pos join\n"
     "fetch first\n"
     "fetch next\n",
     nullptr},
    {"DynamicJoinOrderedByAlias", Kind::Dynamic, Conc::ReadOnly, "1:1:a 2:2:b 3:3:c",
     "open rs=2 order=alias join\n"
     "fetch first\n"
     "fetch next\n",
     nullptr},
    {"MixedJoinOrderedByPosition", Kind::Mixed, Conc::ReadOnly, "1:1:a 2:2:b 3:3:c",
     "open rs=1 ks=2 order=pos join\n"
     "fetch first\n"
     "fetch next\n"
     "fetch next\n"
     "fetch prior\n",
     nullptr},
    // v falls as id rises: ordered by the label v (the key), the rows come by id, and the
    // update reaches the row shown.
    {"StaticValuesUnderLabelsNamingEachOther", Kind::Static, Conc::Values, "1:40:a 2:30:b 3:20:c 4:10:d",
     "open rs=2 shadow\n"
     "fetch first\n"
     "setpos 1 update {0 id=- v=7 s=-}\n"
     "fetch next\n",
     nullptr},
    {"KeysetOrderedByAnExpressionsLabel", Kind::Keyset, Conc::Values, "1:40:a 2:30:b 3:20:c",
     "open rs=2 order=exprlabel\n"
     "fetch first\n"
     "fetch next\n"
     "setpos 1 update {0 id=- v=7 s=-}\n",
     nullptr},
    {"DynamicOrderedByAnExpressionsPosition", Kind::Dynamic, Conc::ReadOnly, "1:40:a 2:30:b 3:20:c",
     "open rs=2 order=expr\n"
     "fetch last\n"
     "fetch prior\n",
     nullptr},
    {"KeysetRowDeletedAndRolledBack", Kind::Keyset, Conc::Values, "1:10:a 2:20:b 3:30:c",
     "open rs=3\n"
     "autocommit off\n"
     "fetch first\n"
     "setpos 2 delete\n"
     "rollback\n"
     "setpos 2 update {1 id=- v=21 s=-}\n"
     "fetch first\n",
     nullptr, Db::Log},
    {"StaticComparesAfterRollbackWithWhatTheTableHolds", Kind::Static, Conc::Values, "1:10:a 2:20:b 3:30:c",
     "open rs=3\n"
     "autocommit off\n"
     "fetch first\n"
     "setpos 1 update {0 id=- v=11 s=-}\n"
     "rollback sql\n"
     "setpos 1 refresh\n"
     "setpos 1 update {0 id=- v=12 s=-}\n",
     nullptr, Db::Ansi},
    {"DynamicRefreshAfterRollbackShowsTheRow", Kind::Dynamic, Conc::Values, "1:10:a 2:20:b 3:30:c",
     "open rs=3\n"
     "autocommit off\n"
     "fetch first\n"
     "setpos 2 delete\n"
     "own update 3 33 x\n"
     "rollback\n"
     "setpos 0 refresh\n"
     "setpos 3 update {2 id=- v=34 s=-}\n",
     nullptr, Db::Buffered, true},
    {"MixedAnotherSessionUnderTheLockThenCommit", Kind::Mixed, Conc::Values, "1:10:a 2:20:b 3:30:c 4:40:d",
     "open rs=2 ks=3\n"
     "autocommit off\n"
     "fetch first\n"
     "setpos 1 update {0 id=- v=11 s=-}\n"
     "other update 2 22 y\n"
     "autocommit on\n"
     "other update 2 22 y\n"
     "setpos 0 refresh\n",
     nullptr, Db::Log},
    // PRIOR near the start of a window that starts the result counts the rows before the
    // rowset as they stand now: the cursor's own SQL_ADD put a row before the window's
    // first key, which fills the rowset before it, where it answered that rowset read
    // afresh with 01S06 as though it began before row 1.
    {"MixedPriorToTheStartPassesOverARowItAddedBeforeIt", Kind::Mixed, Conc::Values,
     "110:186:q_r41 120:227:q_r14 130:139:a61 140:388:xyz73 150:444:q_r67 160:254:q_r7",
     "open rs=7 ks=11\n"
     "open rs=5 ks=6\n"
     "fetch next\n"
     "fetch next\n"
     "size 2\n"
     "fetch prior\n"
     "setpos 0 add ignore=3,7 {0 id=1 v=392 s=@bc34} {1 id=143 v=301 s=déf2}\n"
     "fetch prior\n"
     "fetch prior\n",
     nullptr},
    // PRIOR, with the rowset grown, from the row after a key deleted inside the window:
    // no row is before it now, where it answered 01S06 with the rowset it stood on, read
    // afresh, which is neither the first rowset with the key as a hole nor before the
    // start.
    {"MixedPriorOverADeletedKeyOfItsWindow", Kind::Mixed, Conc::ReadOnly, "",
     "open rs=2 ks=8\n"
     "size 1\n"
     "other insert 261 -157 ghij36\n"
     "other insert 163 -111 xyz22\n"
     "other insert 67 null q_r0\n"
     "fetch first\n"
     "other delete 67\n"
     "fetch next\n"
     "size 2\n"
     "fetch prior\n",
     nullptr},
    // Keys another session deleted, found gone by a read in the transaction: after the
    // rollback they stay deleted in the rowset (no values held to compare against), where
    // an update of one answered HY000.
    {"KeysetRowsFoundGoneStayDeletedAfterTheRollback", Kind::Keyset, Conc::RowVer, "30:309:a 40:375:b",
     "open rs=1 shadow\n"
     "other delete 30\n"
     "other delete 40\n"
     "autocommit off\n"
     "own insert 150 14 null\n"
     "fetch first\n"
     "fetch next\n"
     "size 7\n"
     "fetch rel -7\n"
     "rollback\n"
     "setpos 2 update {1 id=- v=-406 s=-}\n",
     nullptr, Db::Log},
    // The cursor deleted the window's first row and moved on: PRIOR by a rowset larger
    // than the move finds no row before it, where it answered 01S06 and the rowset it
    // stood on again.
    {"MixedPriorPastARowItDeletedFindsTheStart", Kind::Mixed, Conc::Lock, "120:406:a 130:-308:b",
     "open rs=1 ks=12\n"
     "fetch first\n"
     "setpos 1 delete\n"
     "fetch next\n"
     "size 7\n"
     "fetch prior\n",
     nullptr},
    // A rollback took the key of the rowset out of the window, another session then added
    // a row before it: PRIOR counts that row, where it answered the first rowset with
    // 01S06 although two rows stood before the rowset.
    {"MixedPriorAfterARollbackCountsARowAddedBeforeIt", Kind::Mixed, Conc::Values, "",
     "open rs=2 ks=2\n"
     "autocommit off\n"
     "size 1\n"
     "other insert 30 -51 q_r40\n"
     "own insert 175 null déf37\n"
     "fetch first\n"
     "rollback sql\n"
     "fetch next\n"
     "size 2\n"
     "other insert 122 11 q_r96\n"
     "fetch prior\n",
     nullptr, Db::Ansi},
    // A refresh of the rowset tells a row it holds deleted as SQL_ROW_DELETED again
    // where an SQL_ADD into its slot left SQL_ROW_ADDED (here a row the cursor's own
    // transaction added, rolled back).
    {"RefreshTellsADeletedRowOverAnAddsStatus", Kind::Mixed, Conc::RowVer, "10:213:bc33 20:-252:déf30",
     "open rs=1 ks=5\n"
     "autocommit off\n"
     "fetch next\n"
     "setpos 1 add {0 id=243 v=-56 s=Ωk77}\n"
     "setpos 0 add {0 id=81 v=-150 s=-} {1 id=15 v=149 s=-} {2 id=239 v=null s=-}\n"
     "own insert 52 383 €563\n"
     "fetch first\n"
     "rollback sql\n"
     "fetch rel 4\n"
     "setpos 1 add {0 id=185 v=273 s=-}\n"
     "setpos 0 refresh\n",
     nullptr, Db::Buffered, true},
    {"KeysetRefreshTellsADeletedRowOverAnAddsStatus", Kind::Keyset, Conc::Values, "10:1:a 20:2:b",
     "open rs=2\n"
     "fetch first\n"
     "other delete 10\n"
     "fetch rel 0\n"
     "setpos 1 add {0 id=185 v=273 s=x}\n"
     "setpos 0 refresh\n",
     nullptr},
    // Reached by DATABASE in SQL from a database of another kind, the database's kind is
    // the one switched to: the rollback undoes the cursor's delete (from an unlogged
    // database into an ANSI one) and its update (from an ANSI database into a buffered one).
    {"MixedRollbackOnADatabaseSwitchedToInSql", Kind::Mixed, Conc::Values, "1:10:a 2:20:b 3:30:c",
     "open rs=2 ks=3\n"
     "autocommit off\n"
     "fetch first\n"
     "setpos 1 delete\n"
     "own update 2 22 x\n"
     "rollback sql\n"
     "setpos 0 refresh\n"
     "fetch next\n"
     "fetch prior\n",
     nullptr, Db::Ansi, false, true},
    {"StaticRollbackOnADatabaseSwitchedToInSql", Kind::Static, Conc::Values, "1:10:a 2:20:b 3:30:c",
     "open rs=2\n"
     "autocommit off\n"
     "fetch first\n"
     "setpos 1 update {0 id=- v=11 s=-}\n"
     "rollback sql\n"
     "setpos 1 refresh\n"
     "setpos 1 update {0 id=- v=12 s=-}\n"
     "commit\n"
     "fetch last\n",
     nullptr, Db::Buffered, true, true},
    // SQL_ADD put rows before a rowset that stood at the row limit: PRIOR reads a whole
    // rowset before it, which the limit cuts to one row, and answers it without 01S06,
    // where it took the cut for the start of the result and answered the first rowset
    // as one asked for before row 1.
    {"DynamicPriorOverAWindowTheLimitCut", Kind::Dynamic, Conc::Values, "",
     "open rs=6 max=1\n"
     "other insert 365 233 xyz62\n"
     "fetch last\n"
     "size 3\n"
     "setpos 0 add ignore=7,8 {0 id=285 v=466 s=-} {1 id=256 v=-137 s=q_r29} {2 id=143 v=492 s=bc3}\n"
     "fetch prior\n",
     nullptr, Db::Buffered, false, true},
    // A bookmark past the result, or of a row the rowset shows deleted (its delete rolled
    // back since), refuses the whole bulk operation before any row is written (HY000),
    // where the model wanted the other rows written.
    {"BulkUpdateOfARowShownDeletedAfterTheRollback", Kind::Keyset, Conc::Values, "60:null:q_r91",
     "open rs=2 bookmarks order=alias shadow\n"
     "autocommit off\n"
     "fetch last\n"
     "setpos 0 delete\n"
     "fetch abs -919\n"
     "fetch next\n"
     "rollback\n"
     "bulk update bm=1,2,4,6,5,3 {0 id=- v=-207 s=xyz73} {1 id=- v=-394 s=null} {2 id=- v=111 s=a23} {3 id=- v=489 s=null} {4 id=- v=-448 s=bc56} {5 id=- v=-166 s=ghij83}\n",
     nullptr, Db::Buffered},
    {"BulkChangesWithABookmarkPastTheResult", Kind::Keyset, Conc::Values, "60:null:q_r91",
     "open rs=2 bookmarks\n"
     "fetch first\n"
     "bulk update bm=1,2 {0 id=- v=-207 s=xyz73} {1 id=- v=3 s=x}\n"
     "fetch first\n"
     "bulk delete bm=1,2\n",
     nullptr},
    {"UnloggedRefusesManualCommit", Kind::Keyset, Conc::Values, "1:10:a 2:20:b",
     "open rs=2\n"
     "autocommit off\n"
     "fetch first\n"
     "setpos 1 delete\n"
     "rollback\n"
     "fetch first\n",
     nullptr, Db::None},
};

class CursorModelCase : public ::testing::TestWithParam<DmBuild> {
 public:
  static void SetUpTestSuite() {
    DbTest::SetUpTestSuite();
    MakeTxnDatabases();
  }
};

// A sequence given in KES_MODEL_CASE, for a case being written.
bool CaseFromText(const std::string& given, Case* c, std::string* text) {
  *text = given;
  const size_t a = text->find('|'), b = text->find('|', a + 1);
  if (a == std::string::npos || b == std::string::npos) return false;
  std::istringstream head(text->substr(0, a));
  c->name = "env";
  c->db = std::nullopt;
  c->desc = false;
  c->switched = false;
  for (std::string word; head >> word;) {
    for (Kind k : {Kind::Static, Kind::Keyset, Kind::Mixed, Kind::Dynamic})
      if (word == cm::KindName(k)) c->kind = k;
    for (Conc k : {Conc::ReadOnly, Conc::Values, Conc::Lock, Conc::RowVer})
      if (word == cm::ConcName(k)) c->conc = k;
    for (Db d : {Db::Log, Db::Buffered, Db::Ansi, Db::None})
      if (word == cm::DbName(d)) c->db = d;
    if (word == "desc") c->desc = true;
    if (word == "switched") c->switched = true;
  }
  (*text)[a] = (*text)[b] = '\0';
  c->table = text->c_str() + a + 1;
  c->steps = text->c_str() + b + 1;
  c->held = nullptr;
  return true;
}

void RunCase(const DmBuild& build, const Case& c) {
  SCOPED_TRACE(c.name);
  std::vector<cm::Action> steps;
  std::string why;
  ASSERT_TRUE(cm::ParseSteps(c.steps, &steps, &why)) << why;
  const cm::RunResult r =
      cm::Run(ConfigFor(build, c.kind, c.conc, c.db, c.desc, c.switched), cm::ParseTable(c.table), steps);
  EXPECT_TRUE(r.ok) << c.name << ", build " << build.name << ", step " << r.failedStep << "\n"
                    << r.report;
}

TEST_P(CursorModelCase, Runs) {
  if (const char* env = std::getenv("KES_MODEL_CASE")) {
    // Several sequences separated by "@@" run one after the other in this process.
    const std::string all = env;
    for (size_t at = 0; at <= all.size();) {
      size_t end = all.find("@@", at);
      if (end == std::string::npos) end = all.size();
      Case one = kCases[0];
      std::string text;
      if (CaseFromText(all.substr(at, end - at), &one, &text)) RunCase(GetParam(), one);
      at = end + 2;
    }
    return;
  }
  const bool all = EnvNum("KES_MODEL_ALL", 0) != 0;
  for (const Case& c : kCases)
    if (c.held == nullptr || all) RunCase(GetParam(), c);
}

INSTANTIATE_TEST_SUITE_P(Found, CursorModelCase,
                         ::testing::Values(DmBuild{"w", "kes_w"}, DmBuild{"a", "kes_a"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
