// odbc_static_bench.cpp -- the open of a static cursor (SQLExecDirect, then
// SQLFetchScroll LAST in rowsets of 100) against a forward-only read of the same
// result (SQLExecDirect, then NEXT in rowsets of 100 to the end), through the unixODBC
// Driver Manager and the embedded server, on both driver libraries:
// - narrow rows (INTEGER key, VARCHAR(20), DECIMAL(10,2), DATE, FLOAT) at 1,000,
//   10,000, 100,000 and 1,000,000 rows;
// - wide rows of 18 columns (an LVARCHAR(8000), a TEXT and a BYTE among them, each
//   holding a few hundred bytes) at 200, 2,000 and 20,000 rows, which the server hands
//   over a row at a time.
// Every column is bound (text as SQL_C_CHAR, BYTE as SQL_C_BINARY), the same on both
// sides. Each benchmark runs in repetitions interleaved with the others'; at the end a
// table gives the median ratio of the static open to the forward-only read with its
// range, of the processor and of the elapsed time, and the peak memory a fresh process
// adds for the static open of the largest results.
// Beside them the wide rows are read NEXT to the end in rowsets of 100 through a
// keyset-driven and a dynamic cursor (their ratio to the forward-only read is printed
// too).
// `--max-rows N` leaves out the sizes above N (an older driver's quadratic open).
// `--callgrind NAME` (kesdrvw/narrow_static_10000, kesdrva/wide_forward_2000, ...) runs
// the named road (kesdrvw/wide_keyset_2000 too) once more after one warming pass, with callgrind's instrumentation on
// for that pass only.
// The server and the configuration live in one directory under /tmp, removed at the end.

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/odbc_support.h"
#include "platform/informix/ixr_api.h"

namespace {

constexpr SQLULEN kRowset = 100;
const long kNarrowSizes[] = {1000, 10000, 100000, 1000000};
const long kWideSizes[] = {200, 2000, 20000};
long g_maxRows = 1000000;

constexpr const char* kWideColumns =
    "id, c, nc, v, nv, lv, t, b, si, n, f, sf, d, m, dt, ts, iv, v2";

// The narrow table by doubling from a thousand rows; the wide one's first 200 rows
// through the driver (TEXT and BYTE take their values as parameters), then doubled.
void setUp() {
  g_benchRoot = BenchServerWithDatabase("kes_static_bench_");
  if (g_benchRoot.empty()) BenchDie("embedded server");
  const long narrow = std::min(g_maxRows, kNarrowSizes[3]);
  if (const char* failed = BenchNarrowTable(narrow)) BenchDie(failed);
  if (ixr_execute_immediate("CREATE TABLE wide (id INTEGER PRIMARY KEY, c CHAR(10), "
                            "nc NCHAR(10), v VARCHAR(100), nv NVARCHAR(50), lv LVARCHAR(8000), "
                            "t TEXT, b BYTE, si SMALLINT, n INTEGER, f FLOAT, sf SMALLFLOAT, "
                            "d DECIMAL(16,2), m MONEY(12,2), dt DATE, "
                            "ts DATETIME YEAR TO SECOND, iv INTERVAL DAY TO SECOND, "
                            "v2 VARCHAR(255))") != 0)
    BenchDie("wide table");
  ixr_disconnect("load");
  WriteOdbcConfig(g_benchRoot, "");

  {
    Session s("kes_a");
    SQLHSTMT st = s.st;
    const std::string insert = std::string("INSERT INTO wide (") + kWideColumns +
                               ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    odbcCheck(SQLPrepare(st, (SQLCHAR*)insert.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, "prepare");
    SQLINTEGER id = 0, n = 0;
    SQLSMALLINT si = 0;
    double f = 0, sf = 0;
    char c[16], nc[16], v[128], nv[64], lv[512], t[512], d[32], m[32], dt[16], ts[32], iv[32],
        v2[128];
    unsigned char b[160];
    SQLLEN bLen = sizeof b, nts = SQL_NTS;
    struct Text {
      SQLUSMALLINT pos;
      SQLSMALLINT type;
      SQLULEN size;
      char* buf;
    } texts[] = {{2, SQL_CHAR, 10, c},         {3, SQL_CHAR, 10, nc},
                 {4, SQL_VARCHAR, 100, v},     {5, SQL_VARCHAR, 50, nv},
                 {6, SQL_VARCHAR, 8000, lv},   {7, SQL_LONGVARCHAR, 100000, t},
                 {13, SQL_DECIMAL, 16, d},     {14, SQL_DECIMAL, 12, m},
                 {15, SQL_TYPE_DATE, 10, dt},  {16, SQL_TYPE_TIMESTAMP, 19, ts},
                 {17, SQL_VARCHAR, 20, iv},    {18, SQL_VARCHAR, 255, v2}};
    for (const Text& x : texts)
      odbcCheck(SQLBindParameter(st, x.pos, SQL_PARAM_INPUT, SQL_C_CHAR, x.type, x.size,
                                 x.type == SQL_DECIMAL ? 2 : 0, x.buf, 0, &nts),
                SQL_HANDLE_STMT, st, "bind text");
    struct Fixed {
      SQLUSMALLINT pos;
      SQLSMALLINT cType, sqlType;
      void* value;
    } fixed[] = {{1, SQL_C_SLONG, SQL_INTEGER, &id},   {9, SQL_C_SSHORT, SQL_SMALLINT, &si},
                 {10, SQL_C_SLONG, SQL_INTEGER, &n},   {11, SQL_C_DOUBLE, SQL_DOUBLE, &f},
                 {12, SQL_C_DOUBLE, SQL_REAL, &sf}};
    for (const Fixed& x : fixed)
      odbcCheck(SQLBindParameter(st, x.pos, SQL_PARAM_INPUT, x.cType, x.sqlType, 0, 0, x.value, 0,
                                 nullptr),
                SQL_HANDLE_STMT, st, "bind number");
    odbcCheck(SQLBindParameter(st, 8, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                               sizeof b, 0, b, sizeof b, &bLen),
              SQL_HANDLE_STMT, st, "bind b");
    for (int k = 0; k < 200; ++k) {
      id = k;
      n = k * 7;
      si = static_cast<SQLSMALLINT>(k % 1000);
      f = k * 1.25;
      sf = k * 0.5;
      std::snprintf(c, sizeof c, "c%d", k);
      std::snprintf(nc, sizeof nc, "n%d", k);
      std::snprintf(v, sizeof v, "a varchar value for row %d", k);
      std::snprintf(nv, sizeof nv, "nv %d", k);
      std::string l = "lvarchar row " + std::to_string(k) + ": ";
      while (l.size() < 120) l += "lorem ipsum ";
      std::snprintf(lv, sizeof lv, "%s", l.c_str());
      std::string tx = "text row " + std::to_string(k) + ": ";
      while (tx.size() < 300) tx += "dolor sit amet ";
      std::snprintf(t, sizeof t, "%s", tx.c_str());
      for (size_t i = 0; i < sizeof b; ++i) b[i] = static_cast<unsigned char>(k + i * 31);
      std::snprintf(d, sizeof d, "%d.%02d", k * 13, k % 100);
      std::snprintf(m, sizeof m, "%d.%02d", k * 3, k % 100);
      std::snprintf(dt, sizeof dt, "20%02d-%02d-%02d", k % 30, 1 + k % 12, 1 + k % 28);
      std::snprintf(ts, sizeof ts, "2020-%02d-%02d %02d:%02d:%02d", 1 + k % 12, 1 + k % 28,
                    k % 24, k % 60, (k * 7) % 60);
      std::snprintf(iv, sizeof iv, "%d %02d:%02d:%02d", k % 100, k % 24, k % 60, k % 60);
      std::snprintf(v2, sizeof v2, "second varchar of row %d with a little more text", k);
      odbcCheck(SQLExecute(st), SQL_HANDLE_STMT, st, "insert wide");
    }
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    const long wide = std::min(g_maxRows, kWideSizes[2]);
    for (long k = 200; k < wide; k *= 2) {
      const std::string sql =
          "INSERT INTO wide SELECT id + " + std::to_string(k) +
          ", c, nc, v, nv, lv, t, b, si, n, f, sf, d, m, dt, ts, iv, v2 FROM wide WHERE id < " +
          std::to_string(wide - k);
      s.exec(sql.c_str());
    }
  }
}

// ---------------------------------------------------------------------------
// Bound rowsets

struct NarrowRowset {
  SQLINTEGER i[kRowset];
  char v[kRowset][24];
  char d[kRowset][24];
  SQL_DATE_STRUCT dt[kRowset];
  double f[kRowset];
  SQLLEN ind[5][kRowset];
  SQLULEN fetched = 0;
  SQLINTEGER first() const { return i[0]; }
  void bind(SQLHSTMT st) {
    odbcCheck(SQLBindCol(st, 1, SQL_C_SLONG, i, 0, ind[0]), SQL_HANDLE_STMT, st, "bind i");
    odbcCheck(SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v[0], ind[1]), SQL_HANDLE_STMT, st, "v");
    odbcCheck(SQLBindCol(st, 3, SQL_C_CHAR, d, sizeof d[0], ind[2]), SQL_HANDLE_STMT, st, "d");
    odbcCheck(SQLBindCol(st, 4, SQL_C_TYPE_DATE, dt, 0, ind[3]), SQL_HANDLE_STMT, st, "dt");
    odbcCheck(SQLBindCol(st, 5, SQL_C_DOUBLE, f, 0, ind[4]), SQL_HANDLE_STMT, st, "f");
  }
};

// Every column of the wide table, column by column: text as SQL_C_CHAR in buffers its
// values fit, BYTE as SQL_C_BINARY.
struct WideRowset {
  static constexpr int kCols = 18;
  static constexpr SQLLEN kWidths[kCols] = {0,  16, 16, 128, 64, 512, 512, 192, 0,
                                            0,  0,  0,  32,  32, 16, 32,  32,  128};
  std::vector<char> bufs[kCols];
  std::vector<SQLLEN> ind[kCols];
  SQLINTEGER ids[kRowset];
  SQLULEN fetched = 0;
  SQLINTEGER first() const { return ids[0]; }
  void bind(SQLHSTMT st) {
    for (int c = 0; c < kCols; ++c) {
      ind[c].assign(kRowset, 0);
      SQLSMALLINT type = SQL_C_CHAR;
      SQLLEN width = kWidths[c];
      void* target = nullptr;
      if (c == 0) {
        type = SQL_C_SLONG;
        target = ids;
      } else {
        if (c == 7) type = SQL_C_BINARY;
        if (width == 0) {
          type = c == 8 ? SQL_C_SSHORT : c == 9 ? SQL_C_SLONG : SQL_C_DOUBLE;
          width = 8;
        }
        bufs[c].assign(kRowset * width, 0);
        target = bufs[c].data();
      }
      odbcCheck(SQLBindCol(st, static_cast<SQLUSMALLINT>(c + 1), type, target,
                           type == SQL_C_CHAR || type == SQL_C_BINARY ? width : 0, ind[c].data()),
                SQL_HANDLE_STMT, st, "bind wide");
    }
  }
};

std::string query(bool wide, long rows) {
  if (wide)
    return std::string("SELECT ") + kWideColumns + " FROM wide WHERE id < " +
           std::to_string(rows) + " ORDER BY id";
  return "SELECT i, v, d, dt, f FROM big WHERE i < " + std::to_string(rows) + " ORDER BY i";
}

// How a road reads its rows: the static open, or NEXT to the end through a forward-only,
// keyset-driven or dynamic cursor.
enum class Kind { Forward, Static, Keyset, Dynamic };

constexpr SQLULEN cursorType(Kind k) {
  return k == Kind::Static   ? SQL_CURSOR_STATIC
         : k == Kind::Keyset ? SQL_CURSOR_KEYSET_DRIVEN
         : k == Kind::Dynamic ? SQL_CURSOR_DYNAMIC
                              : SQL_CURSOR_FORWARD_ONLY;
}

// The static open (LAST) or the read of `rows` rows NEXT to the end; answers whether
// the rows came as they should.
template <typename Rowset>
bool road(SQLHSTMT st, bool wide, Kind kind, long rows) {
  Rowset r;
  const bool isStatic = kind == Kind::Static;
  odbcCheck(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursorType(kind), 0),
            SQL_HANDLE_STMT, st, "cursor type");
  odbcCheck(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_HANDLE_STMT,
            st, "rowset size");
  odbcCheck(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &r.fetched, 0), SQL_HANDLE_STMT, st,
            "rows fetched");
  r.bind(st);
  const std::string sql = query(wide, rows);
  odbcCheck(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, "select");
  bool ok = true;
  if (isStatic) {
    odbcCheck(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_HANDLE_STMT, st, "last");
    ok = r.fetched == kRowset && r.first() == rows - long(kRowset);
  } else {
    long n = 0;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0))) n += long(r.fetched);
    odbcCheck(rc, SQL_HANDLE_STMT, st, "next");
    ok = n == rows;
  }
  SQLFreeStmt(st, SQL_CLOSE);
  SQLFreeStmt(st, SQL_UNBIND);
  return ok;
}

bool run(SQLHSTMT st, bool wide, Kind kind, long rows) {
  return wide ? road<WideRowset>(st, wide, kind, rows) : road<NarrowRowset>(st, wide, kind, rows);
}

void BM_Road(benchmark::State& state, const char* dsn, bool wide, Kind kind, long rows) {
  Session s(dsn);
  for (auto _ : state)
    if (!run(s.st, wide, kind, rows)) state.SkipWithError("wrong rows");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

constexpr const char* kKindNames[] = {"forward_", "static_", "keyset_", "dynamic_"};

std::string roadName(bool wide, Kind kind, long rows) {
  return std::string(wide ? "wide_" : "narrow_") + kKindNames[static_cast<int>(kind)] +
         std::to_string(rows);
}

// The kinds of cursor each size is read with: scrollable reads of every row for the wide
// rows only.
std::vector<Kind> kindsOf(bool wide) {
  if (wide) return {Kind::Forward, Kind::Static, Kind::Keyset, Kind::Dynamic};
  return {Kind::Forward, Kind::Static};
}

// A fresh process opens a static cursor over `rows` rows and prints how far its peak
// resident size grew beyond the open connection's.
int peakChild(const char* dsn, bool wide, long rows) {
  Session s(dsn);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = PeakKb();
  if (!run(s.st, wide, Kind::Static, rows)) return 1;
  std::printf("%ld\n", PeakKb() - before);
  return 0;
}

long peakGrowth(const char* dsn, bool wide, long rows) {
  long growth = -1;
  const std::string cmd = std::filesystem::read_symlink("/proc/self/exe").string() +
                          " --peak-child " + dsn + " " + (wide ? "wide " : "narrow ") +
                          std::to_string(rows) + " --max-rows " + std::to_string(g_maxRows);
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr || std::fscanf(p, "%ld", &growth) != 1) growth = -1;
  if (p != nullptr) pclose(p);
  return growth;
}

int callgrindPass(const std::string& name) {
  const std::string build = name.substr(0, name.find('/'));
  const char* dsn = build == "kesdrvw" ? "kes_w" : build == "kesdrva" ? "kes_a" : nullptr;
  if (dsn == nullptr) return 1;
  const std::string r = name.substr(name.find('/') + 1);
  for (bool wide : {false, true})
    for (Kind kind : kindsOf(wide))
      for (long rows : wide ? std::vector<long>(std::begin(kWideSizes), std::end(kWideSizes))
                            : std::vector<long>(std::begin(kNarrowSizes), std::end(kNarrowSizes)))
        if (r == roadName(wide, kind, rows)) {
          Session s(dsn);
          CallgrindCounted([&] { run(s.st, wide, kind, rows); });
          return 0;
        }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string callgrind = TakeCallgrindArg(&argc, argv);
  const char* peakDsn = nullptr;
  bool peakWide = false;
  long peakRows = 0;
  int kept = 1;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--max-rows") == 0 && k + 1 < argc) {
      g_maxRows = std::strtol(argv[++k], nullptr, 10);
    } else if (std::strcmp(argv[k], "--peak-child") == 0 && k + 3 < argc) {
      peakDsn = argv[++k];
      peakWide = std::strcmp(argv[++k], "wide") == 0;
      peakRows = std::strtol(argv[++k], nullptr, 10);
    } else {
      argv[kept++] = argv[k];
    }
  }
  argc = kept;
  if (peakDsn != nullptr) {
    // The parent's server and configuration.
    return peakChild(peakDsn, peakWide, peakRows);
  }
  setUp();
  if (!callgrind.empty()) {
    const int rc = callgrindPass(callgrind);
    if (rc != 0) std::fprintf(stderr, "odbc_static_bench: no road %s\n", callgrind.c_str());
    RemoveBenchRoot();
    return rc;
  }
  InitializeWithRepetitions(argc, argv, 5, true);
  const struct {
    const char* name;
    const char* dsn;
  } builds[] = {{"kesdrvw", "kes_w"}, {"kesdrva", "kes_a"}};
  struct Size {
    bool wide;
    long rows;
  };
  std::vector<Size> sizes;
  for (long n : kNarrowSizes)
    if (n <= g_maxRows) sizes.push_back({false, n});
  for (long n : kWideSizes)
    if (n <= g_maxRows) sizes.push_back({true, n});
  for (const auto& b : builds)
    for (const Size& z : sizes)
      for (Kind kind : kindsOf(z.wide))
        benchmark::RegisterBenchmark(
            (std::string(b.name) + "/" + roadName(z.wide, kind, z.rows)).c_str(), BM_Road, b.dsn,
            z.wide, kind, z.rows)
            ->Unit(benchmark::kMillisecond);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  for (Kind kind : {Kind::Static, Kind::Keyset, Kind::Dynamic}) {
    const std::string title = std::string(kKindNames[static_cast<int>(kind)]) + "/ forward-only";
    std::printf("\n%-34s | %-22s %-22s | %-22s %-22s\n", title.c_str(), "kesdrvw cpu",
                "kesdrvw real", "kesdrva cpu", "kesdrva real");
    for (const Size& z : sizes) {
      if (kind != Kind::Static && !z.wide) continue;
      std::printf("%-34s", (std::string(z.wide ? "wide, " : "narrow, ") +
                            std::to_string(z.rows) + " rows")
                               .c_str());
      for (const auto& b : builds) {
        const std::string p = std::string(b.name) + "/";
        const std::string st = p + roadName(z.wide, kind, z.rows);
        const std::string fo = p + roadName(z.wide, Kind::Forward, z.rows);
        std::printf(" | %-22s %-22s", FormatRatio(RatioOf(reporter.cpu, st, fo)).c_str(),
                    FormatRatio(RatioOf(reporter.real, st, fo)).c_str());
      }
      std::printf("\n");
    }
  }
  std::printf("\n%-34s | %-22s | %-22s\n", "peak memory of a static open, kB", "kesdrvw",
              "kesdrva");
  for (const Size& z : sizes) {
    if (z.rows != std::min(g_maxRows, z.wide ? kWideSizes[2] : kNarrowSizes[3])) continue;
    std::printf("%-34s", (std::string(z.wide ? "wide, " : "narrow, ") + std::to_string(z.rows) +
                          " rows")
                             .c_str());
    for (const auto& b : builds) std::printf(" | %-22ld", peakGrowth(b.dsn, z.wide, z.rows));
    std::printf("\n");
  }
  RemoveBenchRoot();
  return 0;
}
