// odbc_lvarchar_bench.cpp -- results whose text columns are declared as long as the server
// allows but hold short values, through the unixODBC Driver Manager and the embedded
// server, on both driver libraries, against the plain SQLite C API reading the same rows:
// - an LVARCHAR(32739) column holding a dozen bytes a row ("lvarchar"), and
//   `{fn CONVERT(i, SQL_VARCHAR)}` of an INTEGER ("convert"), which the server types as
//   long text too;
// - read to the end by a forward-only cursor a row at a time (SQLFetch, the road of
//   pyodbc, DBD::ODBC and PHP) and in rowsets of 100, and by static and keyset-driven
//   cursors in rowsets of 100;
// - one row selected by its key, executed again and again (the statement a row at a
//   time of an application, and of the conversion tests);
// - each under autocommit and in manual commit (the pass then ends with its commit).
// Text is bound as each build's own C type (SQL_C_WCHAR on the Unicode build,
// SQL_C_CHAR on the ANSI one) in 64-byte buffers. Each benchmark runs in repetitions; at
// the end a table gives the median ratio to the plain side with its range, of the
// processor and of the elapsed time.
// `--rows N` makes the table N rows (20,000 by default). `--callgrind NAME`
// (kesdrvw/convert_forward_only_1_autocommit, plain_sqlite/lvarchar_pass, ...) runs the
// named road once more after one warming pass, with callgrind's instrumentation on for
// that pass only (bench/callgrind.sh lvarchar prints the counts per row).
// The server and the configuration live in one directory under /tmp, removed at the end.

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/odbc_support.h"
#include "platform/informix/ixr_api.h"

namespace {

long kRows = 20000;
constexpr SQLULEN kRowset = 100;
// Statements of the by-key road per pass.
constexpr int kByKey = 1000;
constexpr SQLLEN kText = 64;

std::string g_dbFile;

struct Query {
  const char* name;
  const char* driverSql;  // through the driver
  const char* plainSql;   // the same answer from plain SQLite
  const char* driverByKey;
  const char* plainByKey;
};

const Query kQueries[] = {
    {"lvarchar", "SELECT i, v FROM lv", "SELECT i, v FROM lv", "SELECT i, v FROM lv WHERE i = ?",
     "SELECT i, v FROM lv WHERE i = ?1"},
    {"convert", "SELECT i, {fn CONVERT(i, SQL_VARCHAR)} FROM lv",
     "SELECT i, CAST(i AS TEXT) FROM lv",
     "SELECT i, {fn CONVERT(i, SQL_VARCHAR)} FROM lv WHERE i = ?",
     "SELECT i, CAST(i AS TEXT) FROM lv WHERE i = ?1"},
};

const Query* queryNamed(const std::string& name) {
  for (const Query& q : kQueries)
    if (name == q.name) return &q;
  return nullptr;
}

// Rows 0 .. kRows-1 holding "value <i>", a thousand written one by one, then doubled
// with the key moved on.
void setUp() {
  g_benchRoot = BenchServerWithDatabase("kes_lvarchar_bench_");
  if (g_benchRoot.empty()) BenchDie("embedded server");
  g_dbFile = g_benchRoot + "/bench/b.db";
  if (ixr_execute_immediate("CREATE TABLE lv (i INTEGER PRIMARY KEY, v LVARCHAR(32739))") != 0)
    BenchDie("table");
  if (ixr_execute_immediate("BEGIN WORK") != 0) BenchDie("begin");
  constexpr long kBase = 1000;
  for (long k = 0; k < std::min(kBase, kRows); ++k) {
    const std::string sql =
        "INSERT INTO lv VALUES (" + std::to_string(k) + ", 'value " + std::to_string(k) + "')";
    if (ixr_execute_immediate(sql.c_str()) != 0) BenchDie("insert");
  }
  for (long n = kBase; n < kRows; n *= 2) {
    const std::string sql = "INSERT INTO lv SELECT i + " + std::to_string(n) +
                            ", 'value ' || (i + " + std::to_string(n) + ") FROM lv WHERE i < " +
                            std::to_string(kRows - n);
    if (ixr_execute_immediate(sql.c_str()) != 0) BenchDie("doubling");
  }
  if (ixr_execute_immediate("COMMIT WORK") != 0) BenchDie("commit");
  ixr_disconnect("load");
  WriteOdbcConfig(g_benchRoot, "");
}

// ---------------------------------------------------------------------------
// The driver side

struct Rowset {
  SQLINTEGER i[kRowset];
  SQLLEN iInd[kRowset];
  char v[kRowset][kText];
  SQLLEN vInd[kRowset];
  SQLULEN fetched = 0;
};

enum class Cursor { ForwardOnly1, ForwardOnly100, Static100, Keyset100 };

struct Road {
  const char* name;
  Cursor cursor;
};

const Road kRoads[] = {{"forward_only_1", Cursor::ForwardOnly1},
                       {"forward_only_100", Cursor::ForwardOnly100},
                       {"static_100", Cursor::Static100},
                       {"keyset_100", Cursor::Keyset100}};

// One connection reading the table, with its text bound as the build's C type.
struct Reader {
  Session s;
  bool autocommit;
  SQLSMALLINT textType;
  Rowset r;

  Reader(const char* dsn, bool ac)
      : s(dsn), autocommit(ac), textType(std::strcmp(dsn, "kes_w") == 0 ? SQL_C_WCHAR : SQL_C_CHAR) {
    odbcCheck(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT,
                                (SQLPOINTER)(ac ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, s.dbc, "autocommit");
  }
  ~Reader() {
    SQLFreeStmt(s.st, SQL_CLOSE);
    SQLFreeStmt(s.st, SQL_UNBIND);
    SQLFreeStmt(s.st, SQL_RESET_PARAMS);
    if (!autocommit) SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_ROLLBACK);
  }

  void bind(SQLULEN size) {
    SQLHSTMT st = s.st;
    odbcCheck(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)size, 0), SQL_HANDLE_STMT,
              st, "rowset size");
    odbcCheck(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &r.fetched, 0), SQL_HANDLE_STMT, st,
              "rows fetched");
    odbcCheck(SQLBindCol(st, 1, SQL_C_SLONG, r.i, 0, r.iInd), SQL_HANDLE_STMT, st, "bind i");
    odbcCheck(SQLBindCol(st, 2, textType, r.v, kText, r.vInd), SQL_HANDLE_STMT, st, "bind v");
  }

  void end() {
    SQLFreeStmt(s.st, SQL_CLOSE);
    if (!autocommit)
      odbcCheck(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_HANDLE_DBC, s.dbc, "commit");
  }

  // Every row of q through the cursor given; answers the rows read.
  long readAll(const Query& q, Cursor c) {
    SQLHSTMT st = s.st;
    const SQLULEN type = c == Cursor::Static100   ? SQL_CURSOR_STATIC
                         : c == Cursor::Keyset100 ? SQL_CURSOR_KEYSET_DRIVEN
                                                  : SQL_CURSOR_FORWARD_ONLY;
    odbcCheck(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_HANDLE_STMT, st,
              "cursor type");
    bind(c == Cursor::ForwardOnly1 ? 1 : kRowset);
    odbcCheck(SQLExecDirect(st, (SQLCHAR*)q.driverSql, SQL_NTS), SQL_HANDLE_STMT, st, "select");
    long rows = 0;
    SQLRETURN rc;
    if (c == Cursor::ForwardOnly1) {
      while ((rc = SQLFetch(st)) == SQL_SUCCESS) ++rows;
    } else {
      while ((rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS)
        rows += static_cast<long>(r.fetched);
    }
    odbcCheck(rc, SQL_HANDLE_STMT, st, "fetch");
    end();
    return rows;
  }

  // kByKey statements, each selecting one row by its key; answers the rows read.
  long byKey(const Query& q) {
    // The statement's cursor stays forward-only, as a by-key reader leaves it.
    SQLHSTMT st = s.st;
    bind(1);
    SQLINTEGER key = 0;
    odbcCheck(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0,
                               nullptr),
              SQL_HANDLE_STMT, st, "bind key");
    odbcCheck(SQLPrepare(st, (SQLCHAR*)q.driverByKey, SQL_NTS), SQL_HANDLE_STMT, st, "prepare");
    long rows = 0;
    for (int k = 0; k < kByKey; ++k) {
      key = static_cast<SQLINTEGER>((k * 7919L) % kRows);
      odbcCheck(SQLExecute(st), SQL_HANDLE_STMT, st, "execute");
      if (SQLFetch(st) == SQL_SUCCESS && r.i[0] == key) ++rows;
      SQLFreeStmt(st, SQL_CLOSE);
    }
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    end();
    return rows;
  }
};

void BM_Read(benchmark::State& state, const char* dsn, const Query* q, Cursor c, bool ac) {
  Reader reader(dsn, ac);
  for (auto _ : state)
    if (reader.readAll(*q, c) != kRows) state.SkipWithError("rows missing");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

void BM_ByKey(benchmark::State& state, const char* dsn, const Query* q, bool ac) {
  Reader reader(dsn, ac);
  for (auto _ : state)
    if (reader.byKey(*q) != kByKey) state.SkipWithError("rows missing");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kByKey));
}

// ---------------------------------------------------------------------------
// The plain side: the same key and text, the text copied into an application's buffer.

struct Plain {
  sqlite3* db = nullptr;
  sqlite3_stmt* all = nullptr;
  sqlite3_stmt* one = nullptr;
  explicit Plain(const Query& q) {
    if (sqlite3_open_v2(g_dbFile.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, q.plainSql, -1, &all, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, q.plainByKey, -1, &one, nullptr) != SQLITE_OK)
      BenchDie("plain sqlite");
  }
  ~Plain() {
    sqlite3_finalize(all);
    sqlite3_finalize(one);
    sqlite3_close(db);
  }
  static bool row(sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_ROW) return false;
    int i = sqlite3_column_int(st, 0);
    char v[kText];
    copyText(st, 1, v, sizeof v);
    benchmark::DoNotOptimize(i);
    benchmark::DoNotOptimize(v);
    return true;
  }
  long pass() {
    long n = 0;
    while (row(all)) ++n;
    sqlite3_reset(all);
    return n;
  }
  long byKey() {
    long n = 0;
    for (int k = 0; k < kByKey; ++k) {
      sqlite3_bind_int(one, 1, static_cast<int>((k * 7919L) % kRows));
      n += row(one) ? 1 : 0;
      sqlite3_reset(one);
    }
    return n;
  }
};

void BM_PlainPass(benchmark::State& state, const Query* q) {
  Plain p(*q);
  for (auto _ : state)
    if (p.pass() != kRows) state.SkipWithError("rows missing");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

void BM_PlainByKey(benchmark::State& state, const Query* q) {
  Plain p(*q);
  for (auto _ : state)
    if (p.byKey() != kByKey) state.SkipWithError("rows missing");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kByKey));
}

// The work of one road by name, run twice with only the second pass counted. 0, or 1
// for an unknown name.
int callgrindPass(const std::string& name) {
  const auto counted = [](auto&& pass) { CallgrindCounted(pass); };
  const size_t slash = name.find('/');
  if (slash == std::string::npos) return 1;
  const std::string side = name.substr(0, slash);
  const std::string road = name.substr(slash + 1);
  const size_t cut = road.find('_');
  const Query* q = queryNamed(road.substr(0, cut));
  if (q == nullptr || cut == std::string::npos) return 1;
  const std::string rest = road.substr(cut + 1);
  if (side == "plain_sqlite") {
    Plain p(*q);
    if (rest == "pass") counted([&] { p.pass(); });
    else if (rest == "by_key") counted([&] { p.byKey(); });
    else return 1;
    return 0;
  }
  const char* dsn = side == "kesdrvw" ? "kes_w" : side == "kesdrva" ? "kes_a" : nullptr;
  if (dsn == nullptr) return 1;
  for (const bool ac : {true, false}) {
    const std::string suffix = ac ? "_autocommit" : "_manual";
    if (rest == "by_key" + suffix) {
      Reader reader(dsn, ac);
      counted([&] { reader.byKey(*q); });
      return 0;
    }
    for (const Road& r : kRoads)
      if (rest == r.name + suffix) {
        Reader reader(dsn, ac);
        counted([&] { reader.readAll(*q, r.cursor); });
        return 0;
      }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string callgrind = TakeCallgrindArg(&argc, argv);
  int kept = 1;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--rows") == 0 && k + 1 < argc)
      kRows = std::max(long(kByKey), std::strtol(argv[++k], nullptr, 10));
    else
      argv[kept++] = argv[k];
  }
  argc = kept;
  setUp();
  if (!callgrind.empty()) {
    const int rc = callgrindPass(callgrind);
    if (rc != 0) std::fprintf(stderr, "odbc_lvarchar_bench: no road %s\n", callgrind.c_str());
    RemoveBenchRoot();
    return rc;
  }
  InitializeWithRepetitions(argc, argv, 3, true);

  const struct {
    const char* name;
    const char* dsn;
  } builds[] = {{"kesdrvw", "kes_w"}, {"kesdrva", "kes_a"}};
  for (const Query& q : kQueries) {
    const std::string n = q.name;
    benchmark::RegisterBenchmark(("plain_sqlite/" + n + "_pass").c_str(), BM_PlainPass, &q)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("plain_sqlite/" + n + "_by_key").c_str(), BM_PlainByKey, &q)
        ->Unit(benchmark::kMillisecond);
  }
  for (const auto& b : builds)
    for (const Query& q : kQueries)
      for (const bool ac : {true, false}) {
        const std::string p = std::string(b.name) + "/" + q.name + "_";
        const std::string suffix = ac ? "_autocommit" : "_manual";
        for (const Road& r : kRoads)
          benchmark::RegisterBenchmark((p + r.name + suffix).c_str(), BM_Read, b.dsn, &q,
                                       r.cursor, ac)
              ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((p + "by_key" + suffix).c_str(), BM_ByKey, b.dsn, &q, ac)
            ->Unit(benchmark::kMillisecond);
      }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-44s | %-22s %-22s | %-22s %-22s\n", "ratio to plain SQLite", "kesdrvw cpu",
              "kesdrvw real", "kesdrva cpu", "kesdrva real");
  for (const Query& q : kQueries)
    for (const bool ac : {true, false}) {
      const std::string suffix = ac ? "_autocommit" : "_manual";
      std::vector<std::string> roads;
      for (const Road& r : kRoads) roads.push_back(r.name);
      roads.push_back("by_key");
      for (const std::string& road : roads) {
        const std::string base = std::string("plain_sqlite/") + q.name +
                                 (road == "by_key" ? "_by_key" : "_pass");
        std::printf("%-44s", (std::string(q.name) + " " + road + suffix).c_str());
        for (const auto& b : builds) {
          const std::string name = std::string(b.name) + "/" + q.name + "_" + road + suffix;
          std::printf(" | %-22s %-22s", FormatRatio(RatioOf(reporter.cpu, name, base)).c_str(),
                      FormatRatio(RatioOf(reporter.real, name, base)).c_str());
        }
        std::printf("\n");
      }
    }
  RemoveBenchRoot();
  return 0;
}
