// odbc_meta_bench.cpp -- what an application asks of a connection and its catalog through
// the unixODBC Driver Manager and the embedded server, on both driver libraries, against
// the plain SQLite C API reading the same facts:
// - SQLGetInfo of the items that follow the session's database (SQL_DATABASE_NAME,
//   SQL_TXN_CAPABLE, SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_ISOLATION_OPTION), which the back
//   end answers every time ("getinfo_database"), and of items a connection answers from
//   what it learnt once (SQL_DBMS_NAME, SQL_CURSOR_COMMIT_BEHAVIOR, SQL_MAX_COLUMN_NAME_LEN,
//   SQL_IDENTIFIER_QUOTE_CHAR: "getinfo_fixed"), four calls a round, as DBD::ODBC, PHP
//   and pyodbc ask them; the plain side reads the database's name and the autocommit
//   state (sqlite3_db_filename, sqlite3_get_autocommit);
// - SQLColumns of one table of 12 columns, SQLTables of that table and SQLPrimaryKeys of it,
//   each read to its end with SQLFetch and SQLGetData of the name column, as column_info,
//   table_info and primary_key of DBD::ODBC and pyodbc's cursor.columns() read them; the
//   plain side steps `pragma table_info` and `sqlite_master` of the same table;
// - each under autocommit and in manual commit (the round then ends with its commit).
// Each benchmark runs in repetitions; at the end a table gives the median ratio to the
// plain side with its range, of the processor and of the elapsed time.
// `--callgrind NAME` (kesdrvw/getinfo_database_autocommit, plain_sqlite/columns, ...) runs
// kRounds rounds of the named road once more after one warming pass, with callgrind's
// instrumentation on for that pass only (bench/callgrind.sh meta prints the counts per
// round). The server and the configuration live in one directory under /tmp, removed at
// the end.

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
#include "platform/informix/ixr_api.h"

namespace {

// Rounds of a road per counted pass.
constexpr int kRounds = 1000;

std::string g_dbFile;

const char* const kRoads[] = {"getinfo_database", "getinfo_fixed", "columns", "tables",
                              "primary_keys"};

void setUp() {
  g_benchRoot = BenchServerWithDatabase("kes_meta_bench_");
  if (g_benchRoot.empty()) BenchDie("embedded server");
  g_dbFile = g_benchRoot + "/bench/b.db";
  if (ixr_execute_immediate("CREATE TABLE wide (id INTEGER PRIMARY KEY, a CHAR(10), "
                            "b VARCHAR(40), c DECIMAL(12,2), d DATE, e DATETIME YEAR TO "
                            "SECOND, f FLOAT, g SMALLFLOAT, h SMALLINT, k MONEY(8,2), "
                            "m LVARCHAR(2000), n NCHAR(5))") != 0)
    BenchDie("table");
  if (ixr_execute_immediate("INSERT INTO wide (id, a) VALUES (1, 'x')") != 0) BenchDie("row");
  ixr_disconnect("load");
  WriteOdbcConfig(g_benchRoot, "");
}

// ---------------------------------------------------------------------------
// The driver side

struct Asker {
  Session s;
  bool autocommit;
  char text[256] = {};

  Asker(const char* dsn, bool ac) : s(dsn), autocommit(ac) {
    odbcCheck(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT,
                                (SQLPOINTER)(ac ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, s.dbc, "autocommit");
  }
  ~Asker() {
    SQLFreeStmt(s.st, SQL_CLOSE);
    if (!autocommit) SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK);
  }

  long info(const SQLUSMALLINT (&items)[4]) {
    long n = 0;
    for (SQLUSMALLINT item : items) {
      SQLSMALLINT len = 0;
      odbcCheck(SQLGetInfo(s.dbc, item, text, sizeof text, &len), SQL_HANDLE_DBC, s.dbc,
                "getinfo");
      n += len;
    }
    return n;
  }

  // Reads the catalog result to its end, the name in the column given; answers its rows.
  long drain(SQLRETURN rc, SQLUSMALLINT nameColumn) {
    SQLHSTMT st = s.st;
    odbcCheck(rc, SQL_HANDLE_STMT, st, "catalog");
    long rows = 0;
    SQLLEN ind = 0;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
      odbcCheck(SQLGetData(st, nameColumn, SQL_C_CHAR, text, sizeof text, &ind), SQL_HANDLE_STMT,
                st, "name");
      ++rows;
    }
    odbcCheck(rc == SQL_NO_DATA ? SQL_SUCCESS : rc, SQL_HANDLE_STMT, st, "fetch");
    SQLFreeStmt(st, SQL_CLOSE);
    return rows;
  }

  // One round of the road; answers what it read (items' lengths or rows).
  long round(const std::string& road) {
    static const SQLUSMALLINT kDatabase[4] = {SQL_DATABASE_NAME, SQL_TXN_CAPABLE,
                                              SQL_DEFAULT_TXN_ISOLATION,
                                              SQL_TXN_ISOLATION_OPTION};
    static const SQLUSMALLINT kFixed[4] = {SQL_DBMS_NAME, SQL_CURSOR_COMMIT_BEHAVIOR,
                                           SQL_MAX_COLUMN_NAME_LEN, SQL_IDENTIFIER_QUOTE_CHAR};
    auto* table = (SQLCHAR*)"wide";
    long n = 0;
    if (road == "getinfo_database") n = info(kDatabase);
    else if (road == "getinfo_fixed") n = info(kFixed);
    else if (road == "columns")
      n = drain(SQLColumns(s.st, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0), 4);
    else if (road == "tables")
      n = drain(SQLTables(s.st, nullptr, 0, nullptr, 0, table, SQL_NTS, (SQLCHAR*)"TABLE",
                          SQL_NTS),
                3);
    else if (road == "primary_keys")
      n = drain(SQLPrimaryKeys(s.st, nullptr, 0, nullptr, 0, table, SQL_NTS), 4);
    if (!autocommit)
      odbcCheck(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_HANDLE_DBC, s.dbc, "commit");
    return n;
  }

  long rounds(const std::string& road) {
    long n = 0;
    for (int k = 0; k < kRounds; ++k) n += round(road);
    return n;
  }
};

void BM_Ask(benchmark::State& state, const char* dsn, const char* road, bool ac) {
  Asker asker(dsn, ac);
  for (auto _ : state)
    if (asker.rounds(road) <= 0) state.SkipWithError("nothing read");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRounds));
}

// ---------------------------------------------------------------------------
// The plain side: the same facts from SQLite itself.

struct Plain {
  sqlite3* db = nullptr;
  sqlite3_stmt* columns = nullptr;
  sqlite3_stmt* tables = nullptr;
  Plain() {
    if (sqlite3_open_v2(g_dbFile.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "pragma table_info(wide)", -1, &columns, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1",
                           -1, &tables, nullptr) != SQLITE_OK)
      BenchDie("plain sqlite");
    sqlite3_bind_text(tables, 1, "wide", -1, SQLITE_STATIC);
  }
  ~Plain() {
    sqlite3_finalize(columns);
    sqlite3_finalize(tables);
    sqlite3_close(db);
  }
  static long drain(sqlite3_stmt* st, int nameColumn, bool keysOnly) {
    long n = 0;
    char name[256];
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (keysOnly && sqlite3_column_int(st, 5) == 0) continue;
      copyText(st, nameColumn, name, sizeof name);
      benchmark::DoNotOptimize(name);
      ++n;
    }
    sqlite3_reset(st);
    return n;
  }
  long round(const std::string& road) {
    if (road == "getinfo") {
      const char* file = sqlite3_db_filename(db, "main");
      return static_cast<long>(std::strlen(file != nullptr ? file : "")) +
             sqlite3_get_autocommit(db);
    }
    if (road == "columns") return drain(columns, 1, false);
    if (road == "tables") return drain(tables, 0, false);
    if (road == "primary_keys") return drain(columns, 1, true);
    return 0;
  }
  long rounds(const std::string& road) {
    long n = 0;
    for (int k = 0; k < kRounds; ++k) n += round(road);
    return n;
  }
};

// The plain road that answers what a driver road asks.
std::string plainRoad(const std::string& road) {
  return road.rfind("getinfo", 0) == 0 ? "getinfo" : road;
}

void BM_Plain(benchmark::State& state, const char* road) {
  Plain p;
  for (auto _ : state)
    if (p.rounds(road) <= 0) state.SkipWithError("nothing read");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRounds));
}

// The work of one road by name, run twice with only the second pass counted. 0, or 1
// for an unknown name.
int callgrindPass(const std::string& name) {
  const auto counted = [](auto&& pass) { CallgrindCounted(pass); };
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return 1;
  const std::string side = name.substr(0, slash);
  const std::string road = name.substr(slash + 1);
  if (side == "plain_sqlite") {
    if (road != "getinfo" && road != "columns" && road != "tables" && road != "primary_keys")
      return 1;
    Plain p;
    counted([&] { p.rounds(road); });
    return 0;
  }
  const char* dsn = side == "kesdrvw" ? "kes_w" : side == "kesdrva" ? "kes_a" : nullptr;
  if (dsn == nullptr) return 1;
  for (const bool ac : {true, false}) {
    const std::string suffix = ac ? "_autocommit" : "_manual";
    for (const char* r : kRoads)
      if (road == r + suffix) {
        Asker asker(dsn, ac);
        counted([&] { asker.rounds(r); });
        return 0;
      }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string callgrind = TakeCallgrindArg(&argc, argv);
  // The row count bench/callgrind.sh passes every program means nothing here; a road
  // counted under callgrind never reaches the benchmark library's own arguments.
  setUp();
  if (!callgrind.empty()) {
    const int rc = callgrindPass(callgrind);
    if (rc != 0) std::fprintf(stderr, "odbc_meta_bench: no road %s\n", callgrind.c_str());
    RemoveBenchRoot();
    return rc;
  }
  InitializeWithRepetitions(argc, argv, 3, true);

  const struct {
    const char* name;
    const char* dsn;
  } builds[] = {{"kesdrvw", "kes_w"}, {"kesdrva", "kes_a"}};
  for (const char* r : {"getinfo", "columns", "tables", "primary_keys"})
    benchmark::RegisterBenchmark((std::string("plain_sqlite/") + r).c_str(), BM_Plain, r)
        ->Unit(benchmark::kMillisecond);
  for (const auto& b : builds)
    for (const char* r : kRoads)
      for (const bool ac : {true, false}) {
        const std::string name =
            std::string(b.name) + "/" + r + (ac ? "_autocommit" : "_manual");
        benchmark::RegisterBenchmark(name.c_str(), BM_Ask, b.dsn, r, ac)
            ->Unit(benchmark::kMillisecond);
      }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-36s | %-22s %-22s | %-22s %-22s\n", "ratio to plain SQLite", "kesdrvw cpu",
              "kesdrvw real", "kesdrva cpu", "kesdrva real");
  for (const char* r : kRoads)
    for (const bool ac : {true, false}) {
      const std::string suffix = ac ? "_autocommit" : "_manual";
      const std::string base = "plain_sqlite/" + plainRoad(r);
      std::printf("%-36s", (std::string(r) + suffix).c_str());
      for (const auto& b : builds) {
        const std::string name = std::string(b.name) + "/" + r + suffix;
        std::printf(" | %-22s %-22s", FormatRatio(RatioOf(reporter.cpu, name, base)).c_str(),
                    FormatRatio(RatioOf(reporter.real, name, base)).c_str());
      }
      std::printf("\n");
    }
  RemoveBenchRoot();
  return 0;
}
