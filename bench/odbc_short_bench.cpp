// odbc_short_bench.cpp -- short statements as an application meets them through the
// unixODBC Driver Manager: a point select by primary key (SQLExecDirect with the key in
// the text, and a prepared statement executed with the key as a parameter), a one-row
// insert and a one-row update by key, each in autocommit and inside transactions of
// kTxnLength statements, and connect plus disconnect. Both driver libraries run against
// the same-engine peer driver (Debian's libsqliteodbc, package libsqliteodbc) on the same
// rows in a plain SQLite file with the embedded server's journal settings (WAL,
// synchronous NORMAL). Each benchmark runs in repetitions; at the end a table gives, road
// by road and both driver libraries side by side, the median ratio to the peer with its
// range, of the processor time and of the elapsed time. Without the peer's library only
// our own figures are printed (`source scripts/deps.sh && kes_install_bench_deps`).
// Every road but connect also runs on plain SQLite, the limit a driver can reach: the
// direct point select over the embedded server's own file (the same text prepared,
// stepped and finalized), the others with statements prepared once, over a file of the
// same rows with the settings of the benchmark's logged database (WAL, synchronous FULL).
// `--callgrind NAME` runs 2000 iterations (KES_BENCH_STATEMENTS to change) of the named
// benchmark once warmed, with callgrind's instrumentation on for them only (instructions
// per statement); the same run under `strace -c -f` at two counts gives system calls per
// statement by difference.

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/odbc_support.h"

namespace {

constexpr int kRows = 10000;
// Statements of the roads inside transactions between two commits.
constexpr int kTxnLength = 100;

std::string g_root;
bool g_peer = false;

// The row with key k, as the application binds and reads it.
struct Row {
  SQLINTEGER i = 0;
  char v[24] = {};
  char d[24] = {};
  SQL_DATE_STRUCT dt = {};
  double f = 0;
  SQLLEN ind[5] = {};
  SQLLEN vLen = SQL_NTS, dLen = SQL_NTS;

  void fill(int k) {
    i = k;
    std::snprintf(v, sizeof v, "name %d", k);
    std::snprintf(d, sizeof d, "%d.%02d", k % 100000, k % 100);
    dt = {static_cast<SQLSMALLINT>(2000 + k % 20), static_cast<SQLUSMALLINT>(1 + k % 12),
          static_cast<SQLUSMALLINT>(1 + k % 28)};
    f = k * 0.5;
  }
  void bindParams(SQLHSTMT st) {
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &i, 0, nullptr);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, v, sizeof v, &vLen);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 2, d, sizeof d, &dLen);
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &dt, 0,
                     nullptr);
    SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &f, 0, nullptr);
  }
  void bindColumns(SQLHSTMT st) {
    SQLBindCol(st, 1, SQL_C_LONG, &i, 0, &ind[0]);
    SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v, &ind[1]);
    SQLBindCol(st, 3, SQL_C_CHAR, d, sizeof d, &ind[2]);
    SQLBindCol(st, 4, SQL_C_TYPE_DATE, &dt, 0, &ind[3]);
    SQLBindCol(st, 5, SQL_C_DOUBLE, &f, 0, &ind[4]);
  }
};

constexpr const char* kTable = "(i INTEGER NOT NULL, v VARCHAR(20), d DECIMAL(10,2), dt DATE, "
                               "f FLOAT, PRIMARY KEY (i))";
constexpr const char* kInsertTable =
    "(i INTEGER, v VARCHAR(20), d DECIMAL(10,2), dt DATE, f FLOAT)";

// Both tables through the data source's own driver, the same rows on every side.
void load(const char* dsn) {
  Session s(dsn);
  s.exec((std::string("CREATE TABLE k ") + kTable).c_str());
  s.exec((std::string("CREATE TABLE ins ") + kInsertTable).c_str());
  odbcCheck(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_HANDLE_DBC, s.dbc, "autocommit off");
  Row row;
  odbcCheck(SQLPrepare(s.st, (SQLCHAR*)"INSERT INTO k VALUES (?, ?, ?, ?, ?)", SQL_NTS),
            SQL_HANDLE_STMT, s.st, "prepare");
  row.bindParams(s.st);
  for (int k = 1; k <= kRows; ++k) {
    row.fill(k);
    odbcCheck(SQLExecute(s.st), SQL_HANDLE_STMT, s.st, "load");
  }
  odbcCheck(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_HANDLE_DBC, s.dbc, "commit");
  SQLFreeStmt(s.st, SQL_RESET_PARAMS);
  SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
}

// The plain SQLite file of the roads other than the direct select: tables k and ins as
// SQLite stores the embedded server's (dates as day numbers, decimals as text).
void loadPlain() {
  sqlite3* db = nullptr;
  const std::string file = g_root + "/plain.db";
  auto run = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "odbc_short_bench: %s: %s\n", sql, sqlite3_errmsg(db));
      std::exit(1);
    }
  };
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "odbc_short_bench: cannot create %s\n", file.c_str());
    std::exit(1);
  }
  run("PRAGMA journal_mode=WAL");
  run("CREATE TABLE k (i INTEGER NOT NULL PRIMARY KEY, v TEXT, d TEXT, dt INTEGER, f REAL)");
  run("CREATE TABLE ins (i INTEGER, v TEXT, d TEXT, dt INTEGER, f REAL)");
  run("BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO k VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr);
  Row row;
  for (int k = 1; k <= kRows; ++k) {
    row.fill(k);
    sqlite3_bind_int(st, 1, row.i);
    sqlite3_bind_text(st, 2, row.v, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, row.d, -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 4, k);
    sqlite3_bind_double(st, 5, row.f);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  run("COMMIT");
  sqlite3_close(db);
}

void setUp() {
  g_root = BenchServerWithDatabase("kes_short_bench_");
  if (g_root.empty()) {
    std::fprintf(stderr, "odbc_short_bench: embedded server failed: %s\n", ixr_sqlca()->sqlerrm);
    std::exit(1);
  }
  ixr_disconnect("load");
  const PeerSections peer = PeerConfig(g_root);
  g_peer = peer.installed;
  WriteOdbcConfig(g_root, "", peer.driver, peer.dsn);
  load("kes_a");
  if (g_peer) load("peer");
  loadPlain();
}

// The key of the next point select: every row in turn.
int nextKey(int& k) { return k = k % kRows + 1; }

void pointSelectDirect(Session& s, Row& row, int& key) {
  char sql[96];
  std::snprintf(sql, sizeof sql, "SELECT i, v, d, dt, f FROM k WHERE i = %d", nextKey(key));
  odbcCheck(SQLExecDirect(s.st, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, s.st, "select");
  odbcCheck(SQLFetch(s.st), SQL_HANDLE_STMT, s.st, "fetch");
  SQLFreeStmt(s.st, SQL_CLOSE);
  if (row.i != key) {
    std::fprintf(stderr, "odbc_short_bench: key %d read as %d\n", key, static_cast<int>(row.i));
    std::exit(1);
  }
}

void pointSelectPrepared(Session& s, Row& row, SQLINTEGER& param, int& key) {
  param = nextKey(key);
  odbcCheck(SQLExecute(s.st), SQL_HANDLE_STMT, s.st, "execute");
  odbcCheck(SQLFetch(s.st), SQL_HANDLE_STMT, s.st, "fetch");
  SQLFreeStmt(s.st, SQL_CLOSE);
  if (row.i != key) {
    std::fprintf(stderr, "odbc_short_bench: key %d read as %d\n", key, static_cast<int>(row.i));
    std::exit(1);
  }
}

// The direct point select on plain SQLite: the row read as the application reads it.
struct PlainSelect {
  sqlite3* db = nullptr;
  Row row;
  int key = 0;

  PlainSelect() {
    const std::string file = g_root + "/bench/b.db";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "odbc_short_bench: cannot open %s\n", file.c_str());
      std::exit(1);
    }
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  }
  ~PlainSelect() { sqlite3_close(db); }
  void once() {
    char sql[96];
    std::snprintf(sql, sizeof sql, "SELECT i, v, d, dt, f FROM k WHERE i = %d", nextKey(key));
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW) {
      std::fprintf(stderr, "odbc_short_bench: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    ReadPlainRow(st, row);
    sqlite3_finalize(st);
    if (row.i != key) {
      std::fprintf(stderr, "odbc_short_bench: key %d read as %d\n", key, static_cast<int>(row.i));
      std::exit(1);
    }
  }
};

void BM_PlainSelect(benchmark::State& state) {
  PlainSelect p;
  for (auto _ : state) p.once();
  state.SetItemsProcessed(state.iterations());
}

constexpr const char* kPlainSelect = "plain_sqlite/select_by_key_direct";

enum class Road {
  SelectDirect,
  SelectPrepared,
  SelectTxn,
  Insert,
  InsertTxn,
  Update,
  UpdateTxn,
  Connect
};

bool inTransactions(Road road) {
  return road == Road::SelectTxn || road == Road::InsertTxn || road == Road::UpdateTxn;
}

// A road other than the direct select on plain SQLite: one statement prepared once, bound
// and stepped as the driver's would be, inside transactions where the road's are.
struct PlainWork {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  Road road;
  Row row;
  int key = 0;
  int serial = 0;  // the value an update writes, new each time
  int inTxn = 0;

  explicit PlainWork(Road road) : road(road) {
    const std::string file = g_root + "/plain.db";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "odbc_short_bench: cannot open %s\n", file.c_str());
      std::exit(1);
    }
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    const char* sql = road == Road::Insert || road == Road::InsertTxn
                          ? "INSERT INTO ins VALUES (?, ?, ?, ?, ?)"
                      : road == Road::Update || road == Road::UpdateTxn
                          ? "UPDATE k SET f = ? WHERE i = ?"
                          : "SELECT i, v, d, dt, f FROM k WHERE i = ?";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) fail();
  }
  ~PlainWork() {
    if (inTxn) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  [[noreturn]] void fail() {
    std::fprintf(stderr, "odbc_short_bench: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  void once() {
    if (inTransactions(road) && inTxn++ == 0 &&
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
      fail();
    switch (road) {
      case Road::Insert:
      case Road::InsertTxn:
        row.fill(++key);
        sqlite3_bind_int(st, 1, row.i);
        sqlite3_bind_text(st, 2, row.v, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, row.d, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 4, key);
        sqlite3_bind_double(st, 5, row.f);
        if (sqlite3_step(st) != SQLITE_DONE) fail();
        break;
      case Road::Update:
      case Road::UpdateTxn:
        sqlite3_bind_int(st, 2, nextKey(key));
        sqlite3_bind_double(st, 1, key * 0.25 + ++serial);
        if (sqlite3_step(st) != SQLITE_DONE) fail();
        break;
      default: {
        sqlite3_bind_int(st, 1, nextKey(key));
        if (sqlite3_step(st) != SQLITE_ROW) fail();
        ReadPlainRow(st, row);
        if (row.i != key) fail();
        break;
      }
    }
    sqlite3_reset(st);
    if (inTxn == kTxnLength) {
      inTxn = 0;
      if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }
  }
};

// One statement handle set up for the road; the body of each iteration.
struct Work {
  explicit Work(const char* dsn, Road road) : s(dsn), road(road) {
    if (road == Road::SelectDirect) row.bindColumns(s.st);
    if (inTransactions(road))
      odbcCheck(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
                SQL_HANDLE_DBC, s.dbc, "autocommit off");
    if (road == Road::SelectPrepared || road == Road::SelectTxn) {
      odbcCheck(SQLPrepare(s.st, (SQLCHAR*)"SELECT i, v, d, dt, f FROM k WHERE i = ?", SQL_NTS),
                SQL_HANDLE_STMT, s.st, "prepare");
      SQLBindParameter(s.st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &param, 0,
                       nullptr);
      row.bindColumns(s.st);
    }
    if (road == Road::Insert || road == Road::InsertTxn) {
      odbcCheck(SQLPrepare(s.st, (SQLCHAR*)"INSERT INTO ins VALUES (?, ?, ?, ?, ?)", SQL_NTS),
                SQL_HANDLE_STMT, s.st, "prepare");
      row.bindParams(s.st);
    }
    if (road == Road::Update || road == Road::UpdateTxn) {
      odbcCheck(SQLPrepare(s.st, (SQLCHAR*)"UPDATE k SET f = ? WHERE i = ?", SQL_NTS),
                SQL_HANDLE_STMT, s.st, "prepare");
      SQLBindParameter(s.st, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &row.f, 0,
                       nullptr);
      SQLBindParameter(s.st, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &param, 0,
                       nullptr);
    }
    this->dsn = std::string("DSN=") + dsn;
  }
  ~Work() {
    if (inTxn) SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT);
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  void once() {
    switch (road) {
      case Road::SelectDirect: pointSelectDirect(s, row, key); break;
      case Road::SelectPrepared:
      case Road::SelectTxn: pointSelectPrepared(s, row, param, key); break;
      case Road::Insert:
      case Road::InsertTxn:
        row.fill(++key);
        odbcCheck(SQLExecute(s.st), SQL_HANDLE_STMT, s.st, "insert");
        break;
      case Road::Update:
      case Road::UpdateTxn:
        param = nextKey(key);
        row.f = key * 0.25 + ++serial;
        odbcCheck(SQLExecute(s.st), SQL_HANDLE_STMT, s.st, "update");
        break;
      case Road::Connect: {
        SQLHDBC dbc = nullptr;
        SQLAllocHandle(SQL_HANDLE_DBC, s.env, &dbc);
        odbcCheck(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)dsn.c_str(), SQL_NTS, nullptr, 0,
                                   nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, dbc, "connect");
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        break;
      }
    }
    if (inTransactions(road) && ++inTxn == kTxnLength) {
      inTxn = 0;
      odbcCheck(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_HANDLE_DBC, s.dbc, "commit");
    }
  }

  Session s;
  Road road;
  Row row;
  SQLINTEGER param = 0;
  int key = 0;
  int serial = 0;  // the value an update writes, new each time
  int inTxn = 0;
  std::string dsn;
};

void BM_Short(benchmark::State& state, const char* dsn, Road road) {
  Work w(dsn, road);
  for (auto _ : state) w.once();
  state.SetItemsProcessed(state.iterations());
}

void BM_Plain(benchmark::State& state, Road road) {
  PlainWork w(road);
  for (auto _ : state) w.once();
  state.SetItemsProcessed(state.iterations());
}

const struct {
  const char* name;
  Road road;
} kRoads[] = {{"select_by_key_direct", Road::SelectDirect},
              {"select_by_key_prepared", Road::SelectPrepared},
              {"select_by_key_in_txn", Road::SelectTxn},
              {"insert_one_autocommit", Road::Insert},
              {"insert_one_in_txn", Road::InsertTxn},
              {"update_by_key_autocommit", Road::Update},
              {"update_by_key_in_txn", Road::UpdateTxn},
              {"connect_disconnect", Road::Connect}};

// Whether plain SQLite runs the road (as PlainWork, or PlainSelect for the direct one).
bool plainRoad(Road road) { return road != Road::Connect; }

// Road by road, both driver libraries' median ratio to the side whose benchmarks are
// named base + road (only the roads plain SQLite runs when plainOnly).
void printRatios(const RatioReporter& reporter, const char* title, const char* base,
                 bool plainOnly) {
  std::printf("\n%-24s | %-22s %-22s | %-22s %-22s\n", title, "kesdrvw cpu", "kesdrvw real",
              "kesdrva cpu", "kesdrva real");
  for (const auto& r : kRoads) {
    if (plainOnly && !plainRoad(r.road)) continue;
    const std::string other = std::string(base) + r.name;
    std::printf("%-24s", r.name);
    for (const char* build : {"kesdrvw", "kesdrva"}) {
      const std::string name = std::string(build) + "/" + r.name;
      std::printf(" | %-22s %-22s", FormatRatio(RatioOf(reporter.cpu, name, other)).c_str(),
                  FormatRatio(RatioOf(reporter.real, name, other)).c_str());
    }
    std::printf("\n");
  }
}

int statementsCounted() {
  const char* n = std::getenv("KES_BENCH_STATEMENTS");
  const int v = n ? std::atoi(n) : 0;
  return v > 0 ? v : 2000;
}

const struct {
  const char* name;
  const char* dsn;
} kSides[] = {{"kesdrvw", "kes_w"}, {"kesdrva", "kes_a"}, {"peer", "peer"}};

template <class W>
void counted(W& w) {
  for (int n = 0; n < 200; ++n) w.once();
  const int count = statementsCounted();
  CALLGRIND_ZERO_STATS;
  CALLGRIND_START_INSTRUMENTATION;
  for (int n = 0; n < count; ++n) w.once();
  CALLGRIND_STOP_INSTRUMENTATION;
  CALLGRIND_DUMP_STATS;
}

int callgrindRun(const std::string& name) {
  if (name == kPlainSelect) {
    PlainSelect p;
    counted(p);
    return 0;
  }
  for (const auto& r : kRoads)
    if (plainRoad(r.road) && r.road != Road::SelectDirect &&
        name == std::string("plain_sqlite/") + r.name) {
      PlainWork p(r.road);
      counted(p);
      return 0;
    }
  for (const auto& side : kSides)
    for (const auto& r : kRoads)
      if (name == std::string(side.name) + "/" + r.name) {
        if (!g_peer && std::strcmp(side.dsn, "peer") == 0) return 1;
        Work w(side.dsn, r.road);
        counted(w);
        return 0;
      }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string callgrind = TakeCallgrindArg(&argc, argv);
  setUp();
  if (!callgrind.empty()) {
    const int rc = callgrindRun(callgrind);
    if (rc != 0) std::fprintf(stderr, "odbc_short_bench: no benchmark %s\n", callgrind.c_str());
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return rc;
  }
  InitializeWithRepetitions(argc, argv, 5);
  benchmark::RegisterBenchmark(kPlainSelect, BM_PlainSelect)->Unit(benchmark::kMicrosecond);
  for (const auto& r : kRoads) {
    if (plainRoad(r.road) && r.road != Road::SelectDirect)
      benchmark::RegisterBenchmark((std::string("plain_sqlite/") + r.name).c_str(), BM_Plain,
                                   r.road)
          ->Unit(benchmark::kMicrosecond);
    for (const auto& side : kSides) {
      if (!g_peer && std::strcmp(side.dsn, "peer") == 0) continue;
      benchmark::RegisterBenchmark((std::string(side.name) + "/" + r.name).c_str(), BM_Short,
                                   side.dsn, r.road)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_peer) {
    printRatios(reporter, "ratio to the peer driver", "peer/", false);
  } else {
    std::printf("\nno peer driver (%s): install libsqliteodbc for the side-by-side run\n",
                kPeerLibrary);
  }
  printRatios(reporter, "ratio to plain SQLite", "plain_sqlite/", true);
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  return 0;
}
