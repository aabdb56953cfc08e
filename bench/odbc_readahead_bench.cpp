// odbc_readahead_bench.cpp -- a large result fetched row by row through the unixODBC
// Driver Manager with an UPDATE of each row on the same connection between fetches
// (a prepared UPDATE by key on a second statement), with autocommit on (every UPDATE
// committed by itself) and off (one commit at the end), on both driver libraries. Beside
// them plain SQLite does the same on the embedded server's own file: one SELECT stepped
// while a prepared UPDATE by key runs on the same connection for each row. The table is
// "big" (bench_support.h) of --rows rows (100,000 by default); every pass adds one to
// each row's FLOAT. At the end a table gives each road's median ratio to plain SQLite
// with its range, of the processor time and of the elapsed time.
// KES_BENCH_DRIVER_W / KES_BENCH_DRIVER_A measure other driver libraries (an earlier
// release, say) on the same rows.
// `--callgrind NAME` (kesdrvw/fetch_update_autocommit, plain_sqlite/fetch_update_manual,
// ...) runs one pass once warmed, with callgrind's instrumentation on for it alone.

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "bench/odbc_support.h"

namespace {

long g_rows = 100000;

constexpr const char* kSelect = "SELECT i, v, d, dt, f FROM big";
constexpr const char* kUpdate = "UPDATE big SET f = f + 1 WHERE i = ?";

// One pass through the driver: every row fetched, each updated before the next fetch.
struct DriverPass {
  Session s;
  SQLHSTMT upd = nullptr;
  bool autocommit;
  SQLINTEGER i = 0, key = 0;
  char v[24] = {}, d[24] = {};
  SQL_DATE_STRUCT dt = {};
  double f = 0;
  SQLLEN ind[5] = {};

  DriverPass(const char* dsn, bool autocommit) : s(dsn), autocommit(autocommit) {
    if (!autocommit)
      odbcCheck(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_HANDLE_DBC, s.dbc, "autocommit off");
    odbcCheck(SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &upd), SQL_HANDLE_DBC, s.dbc, "statement");
    odbcCheck(SQLPrepare(upd, (SQLCHAR*)kUpdate, SQL_NTS), SQL_HANDLE_STMT, upd, "prepare");
    SQLBindParameter(upd, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &key, 0, nullptr);
    SQLBindCol(s.st, 1, SQL_C_LONG, &i, 0, &ind[0]);
    SQLBindCol(s.st, 2, SQL_C_CHAR, v, sizeof v, &ind[1]);
    SQLBindCol(s.st, 3, SQL_C_CHAR, d, sizeof d, &ind[2]);
    SQLBindCol(s.st, 4, SQL_C_TYPE_DATE, &dt, 0, &ind[3]);
    SQLBindCol(s.st, 5, SQL_C_DOUBLE, &f, 0, &ind[4]);
  }
  ~DriverPass() { SQLFreeHandle(SQL_HANDLE_STMT, upd); }

  void once() {
    odbcCheck(SQLExecDirect(s.st, (SQLCHAR*)kSelect, SQL_NTS), SQL_HANDLE_STMT, s.st, "select");
    long n = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(s.st)) != SQL_NO_DATA) {
      odbcCheck(rc, SQL_HANDLE_STMT, s.st, "fetch");
      key = i;
      odbcCheck(SQLExecute(upd), SQL_HANDLE_STMT, upd, "update");
      ++n;
    }
    SQLFreeStmt(s.st, SQL_CLOSE);
    if (!autocommit)
      odbcCheck(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_HANDLE_DBC, s.dbc, "commit");
    if (n != g_rows) {
      std::fprintf(stderr, "odbc_readahead_bench: %ld rows fetched of %ld\n", n, g_rows);
      std::exit(1);
    }
  }
};

// The same on plain SQLite over the embedded server's file, with a logged database's
// durability (synchronous FULL).
struct PlainPass {
  sqlite3* db = nullptr;
  sqlite3_stmt* sel = nullptr;
  sqlite3_stmt* upd = nullptr;
  bool autocommit;

  explicit PlainPass(bool autocommit) : autocommit(autocommit) {
    const std::string file = g_benchRoot + "/bench/b.db";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT i, v, d, dt, f FROM big", -1, &sel, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "UPDATE big SET f = f + 1 WHERE i = ?", -1, &upd, nullptr) !=
            SQLITE_OK)
      BenchDie("plain SQLite");
  }
  ~PlainPass() {
    sqlite3_finalize(sel);
    sqlite3_finalize(upd);
    sqlite3_close(db);
  }

  void once() {
    if (!autocommit) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    long n = 0;
    char v[24], d[24];
    while (sqlite3_step(sel) == SQLITE_ROW) {
      const int i = sqlite3_column_int(sel, 0);
      copyText(sel, 1, v, sizeof v);
      copyText(sel, 2, d, sizeof d);
      int16_t mdy[3];
      ixr_date_to_mdy(sqlite3_column_int(sel, 3), mdy);
      benchmark::DoNotOptimize(sqlite3_column_double(sel, 4));
      sqlite3_bind_int(upd, 1, i);
      if (sqlite3_step(upd) != SQLITE_DONE) BenchDie("plain update");
      sqlite3_reset(upd);
      ++n;
    }
    sqlite3_reset(sel);
    if (!autocommit && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      BenchDie("plain commit");
    if (n != g_rows) BenchDie("plain pass");
  }
};

const struct {
  const char* name;
  bool autocommit;
} kModes[] = {{"fetch_update_autocommit", true}, {"fetch_update_manual", false}};

const struct {
  const char* name;
  const char* dsn;
} kSides[] = {{"kesdrvw", "kes_w"}, {"kesdrva", "kes_a"}};

template <typename Pass>
void BM_Pass(benchmark::State& state, Pass* pass) {
  for (auto _ : state) pass->once();
  state.SetItemsProcessed(state.iterations() * g_rows);
}

void BM_Plain(benchmark::State& state, bool autocommit) {
  PlainPass p(autocommit);
  BM_Pass(state, &p);
}

void BM_Driver(benchmark::State& state, const char* dsn, bool autocommit) {
  DriverPass p(dsn, autocommit);
  BM_Pass(state, &p);
}

int callgrindRun(const std::string& name) {
  for (const auto& m : kModes) {
    if (name == std::string("plain_sqlite/") + m.name) {
      PlainPass p(m.autocommit);
      CallgrindCounted([&] { p.once(); });
      return 0;
    }
    for (const auto& side : kSides)
      if (name == std::string(side.name) + "/" + m.name) {
        DriverPass p(side.dsn, m.autocommit);
        CallgrindCounted([&] { p.once(); });
        return 0;
      }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string callgrind = TakeCallgrindArg(&argc, argv);
  for (int k = 1; k + 1 < argc; ++k)
    if (std::strcmp(argv[k], "--rows") == 0) {
      g_rows = std::strtol(argv[k + 1], nullptr, 10);
      for (int j = k; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  g_benchRoot = BenchServerWithDatabase("kes_readahead_bench_");
  if (g_benchRoot.empty()) BenchDie("embedded server");
  if (const char* failed = BenchNarrowTable(g_rows)) BenchDie(failed);
  ixr_disconnect("load");
  WriteOdbcConfig(g_benchRoot, "");
  if (!callgrind.empty()) {
    const int rc = callgrindRun(callgrind);
    if (rc != 0) std::fprintf(stderr, "odbc_readahead_bench: no benchmark %s\n", callgrind.c_str());
    RemoveBenchRoot();
    return rc;
  }
  InitializeWithRepetitions(argc, argv, 3, true);
  for (const auto& m : kModes) {
    benchmark::RegisterBenchmark((std::string("plain_sqlite/") + m.name).c_str(), BM_Plain,
                                 m.autocommit)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    for (const auto& side : kSides)
      benchmark::RegisterBenchmark((std::string(side.name) + "/" + m.name).c_str(), BM_Driver,
                                   side.dsn, m.autocommit)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-26s | %-22s %-22s | %-22s %-22s\n", "ratio to plain SQLite", "kesdrvw cpu",
              "kesdrvw real", "kesdrva cpu", "kesdrva real");
  for (const auto& m : kModes) {
    const std::string base = std::string("plain_sqlite/") + m.name;
    std::printf("%-26s", m.name);
    for (const char* build : {"kesdrvw", "kesdrva"}) {
      const std::string name = std::string(build) + "/" + m.name;
      std::printf(" | %-22s %-22s", FormatRatio(RatioOf(reporter.cpu, name, base)).c_str(),
                  FormatRatio(RatioOf(reporter.real, name, base)).c_str());
    }
    std::printf("\n");
  }
  RemoveBenchRoot();
  return 0;
}
