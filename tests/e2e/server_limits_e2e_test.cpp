// server_limits_e2e_test.cpp -- the embedded server at its edges, as an application sees
// it through the Driver Manager on both driver libraries: a COMMIT whose writes fail
// leaves the work rolled back and the connection able to commit and roll back again; a
// damaged server.conf lets nobody in; conditions and sums thousands of terms long run,
// prepared with markers and under a scrollable cursor too.

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e_db.h"
#include "platform/informix/ixr_api.h"
#include "tests/io_faults.h"

namespace {

using kestest::IoFaults;

class ServerLimits : public DbTest {
 protected:
  // Connects dbc_ and stmt_ anew to database db of the data tests' server, made afresh:
  // its SQLite connections are opened now, through the storage that fails on request.
  void ReconnectToNew(const std::string& db) {
    IoFaults::Install();
    ASSERT_EQ(ixr_connect("@kes_e2e_data", "setup"), 0);
    ixr_execute_immediate(("DROP DATABASE " + db).c_str());
    ASSERT_EQ(ixr_execute_immediate(("CREATE DATABASE " + db + " WITH LOG").c_str()), 0);
    ASSERT_EQ(ixr_disconnect("setup"), 0);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    SQLDisconnect(dbc_);
    const std::string in =
        std::string("DSN=") + GetParam().dsn + ";DATABASE=" + db + "@kes_e2e_data";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, dbc_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  }
  // The ids of table in database db as a second connection sees them: what is committed.
  std::set<int> Committed(const std::string& db, const std::string& table) {
    SQLHDBC peer = nullptr;
    std::set<int> out;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &peer), SQL_SUCCESS);
    const std::string in =
        std::string("DSN=") + GetParam().dsn + ";DATABASE=" + db + "@kes_e2e_data";
    EXPECT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(peer, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLHSTMT st = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, peer, &st), SQL_SUCCESS);
    EXPECT_TRUE(
        SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)("SELECT id FROM " + table).c_str(), SQL_NTS)));
    SQLINTEGER id = 0;
    SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, nullptr);
    while (SQL_SUCCEEDED(SQLFetch(st))) out.insert(id);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(peer);
    SQLFreeHandle(SQL_HANDLE_DBC, peer);
    return out;
  }
  std::string Table(const char* stem) const { return std::string(stem) + "_" + GetParam().name; }
};

// Autocommit off; the commit's n-th write of the database fails for n = 1 up, as on a
// full disk. A COMMIT that fails says the work was rolled back, and none of it is there;
// the connection's next transactions commit and roll back exactly what they should.
TEST_P(ServerLimits, AFailedCommitLeavesTheWorkRolledBackAndTheConnectionWhole) {
  const std::string db = Table("faults"), t = "fc";
  ReconnectToNew(db);
  ASSERT_TRUE(Exec("CREATE TABLE " + t + " (id INTEGER, pad LVARCHAR(2000))"));
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  std::set<int> committed;
  int id = 0, failures = 0;
  const std::string pad(1500, 'p');
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    std::vector<int> mine;
    for (int k = 0; k < 3; ++k) {
      mine.push_back(++id);
      ASSERT_TRUE(Exec("INSERT INTO " + t + " VALUES (" + std::to_string(id) + ", '" + pad + "')"));
    }
    IoFaults::Arm("/" + db + ".db", IoFaults::Kind::Write, n, SQLITE_FULL, true);
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    const int seen = IoFaults::Disarm();
    if (SQL_SUCCEEDED(rc)) {
      EXPECT_LT(seen, n) << "a write failed and the commit succeeded";
      committed.insert(mine.begin(), mine.end());
    } else {
      ++failures;
      EXPECT_NE(Diags(SQL_HANDLE_DBC, dbc_).find("rolled back"), std::string::npos)
          << Diags(SQL_HANDLE_DBC, dbc_);
    }
    // One transaction rolled back, then one committed.
    ASSERT_TRUE(Exec("INSERT INTO " + t + " VALUES (" + std::to_string(++id) + ", 'r')"));
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS)
        << Diags(SQL_HANDLE_DBC, dbc_);
    ASSERT_TRUE(Exec("INSERT INTO " + t + " VALUES (" + std::to_string(++id) + ", 'c')"));
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS)
        << Diags(SQL_HANDLE_DBC, dbc_);
    committed.insert(id);
    EXPECT_EQ(Committed(db, t), committed);
  }
  EXPECT_GT(failures, 0);
}

// A server made with users whose server.conf is empty, garbage or cut refuses every login
// with 28000 and names the file; put right, it lets its users in again.
TEST_P(ServerLimits, ADamagedServerConfLetsNobodyIn) {
  const std::string server = std::string("kes_guard_") + GetParam().name;
  ASSERT_EQ(ixr_server_create(server.c_str(), IXR_SERVER_ONLINE, "alice:s3cret"), 0);
  char root[4096];
  ASSERT_EQ(ixr_servers_root(root, sizeof root), 0);
  const std::string conf = std::string(root) + "/" + server + "/server.conf";
  std::string good;
  {
    std::ifstream in(conf, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto connect = [&](const char* user, const char* pw) {
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    const std::string in = std::string("DSN=") + GetParam().dsn + ";DATABASE=@" + server +
                           ";UID=" + user + ";PWD=" + pw;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT);
    std::string out = SQL_SUCCEEDED(rc) ? "ok" : State(SQL_HANDLE_DBC, dbc);
    if (!SQL_SUCCEEDED(rc))
      EXPECT_NE(Message(SQL_HANDLE_DBC, dbc).find("server.conf"), std::string::npos);
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return out;
  };
  ASSERT_EQ(connect("alice", "s3cret"), "ok");
  for (const std::string& text :
       {std::string(), std::string("\x01garbage\xff"), good.substr(0, good.size() / 2),
        good.substr(0, good.find("users"))}) {
    {
      std::ofstream out(conf, std::ios::binary | std::ios::trunc);
      out << text;
    }
    EXPECT_EQ(connect("mallory", "x"), "28000") << "[" << text << "]";
    EXPECT_EQ(connect("alice", "s3cret"), "28000") << "[" << text << "]";
  }
  {
    std::ofstream out(conf, std::ios::binary | std::ios::trunc);
    out << good;
  }
  EXPECT_EQ(connect("alice", "s3cret"), "ok");
}

// Conditions of 10,000 terms: written out, and prepared with a marker in each of the first
// 1,024 (as many parameters as a statement binds), on forward-only, static and keyset-driven
// cursors.
TEST_P(ServerLimits, TenThousandTermConditionsRun) {
  const std::string t = Table("chain");
  ASSERT_TRUE(Recreate(t, "id INTEGER"));
  ASSERT_TRUE(InsertIds("INSERT INTO " + t + " VALUES (?)", 50));
  constexpr int kTerms = 10000, kMarkers = 1024;
  std::string literal = "SELECT id FROM " + t + " WHERE id = 0";
  std::string marked = "SELECT id FROM " + t + " WHERE id = ?";
  for (int k = 1; k < kTerms; ++k) {
    const std::string value = std::to_string(k % 2 == 0 ? k : -k);
    literal += " OR id = " + value;
    marked += " OR id = " + (k < kMarkers ? std::string("?") : value);
  }
  std::vector<SQLINTEGER> values(kMarkers);
  for (int k = 0; k < kMarkers; ++k) values[static_cast<size_t>(k)] = k % 2 == 0 ? k : -k;
  // Even ids 2..50 (0 is no id of the table).
  std::set<int> want;
  for (int k = 2; k <= 50; k += 2) want.insert(k);
  const std::pair<SQLULEN, bool> runs[] = {{SQL_CURSOR_FORWARD_ONLY, false},
                                           {SQL_CURSOR_FORWARD_ONLY, true},
                                           {SQL_CURSOR_STATIC, false},
                                           {SQL_CURSOR_KEYSET_DRIVEN, true}};
  for (const auto& [cursor, markers] : runs) {
    SCOPED_TRACE(std::string(markers ? "markers" : "literals") + " cursor " +
                 std::to_string(cursor));
    // A statement of its own: a prepared one keeps its cursor type.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    if (markers) {
      for (int k = 0; k < kMarkers; ++k)
        ASSERT_EQ(
            SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, SQL_C_SLONG,
                             SQL_INTEGER, 10, 0, &values[static_cast<size_t>(k)], 0, nullptr),
            SQL_SUCCESS)
            << k << " " << Diags(SQL_HANDLE_STMT, stmt_);
      // A table without a key gets another cursor type than it asked for (01S02).
      ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt_, (SQLCHAR*)marked.c_str(), SQL_NTS)))
          << Diags(SQL_HANDLE_STMT, stmt_);
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << Diags(SQL_HANDLE_STMT, stmt_);
    } else {
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)literal.c_str(), SQL_NTS)))
          << Diags(SQL_HANDLE_STMT, stmt_);
    }
    SQLINTEGER id = 0;
    SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr);
    std::set<int> got;
    while (SQL_SUCCEEDED(SQLFetch(stmt_))) got.insert(id);
    EXPECT_EQ(got, want);
  }
}

// Sums of 10,000 terms run as the short ones do: an integer sum, prepared with markers
// too, and DECIMAL and MONEY sums that keep every cent.
TEST_P(ServerLimits, TenThousandTermSumsRun) {
  const std::string t = Table("sums");
  ASSERT_TRUE(Recreate(t, "id INTEGER, amt DECIMAL(12,2), m MONEY(10,2)"));
  ASSERT_TRUE(InsertIds("INSERT INTO " + t + " VALUES (?, 0.25, 1.05)", 5));
  ASSERT_TRUE(Exec("UPDATE " + t + " SET amt = amt + id, m = m * id"));
  constexpr int kTerms = 10000, kMarkers = 1000;
  std::string sql = "SELECT id, id";
  for (int k = 1; k < kTerms; ++k) sql += k < kMarkers ? " + ?" : " - 1";
  sql += ", amt";
  for (int k = 1; k < kTerms; ++k) sql += k % 2 ? " + 0.03" : " - 0.02";
  sql += ", m";
  for (int k = 1; k < kTerms; ++k) sql += " * 1 - m / 2 + m / 2";
  sql += ", m * 1 - m / 2 + m / 2 FROM " + t + " ORDER BY id";
  std::vector<SQLINTEGER> values(kMarkers);
  for (int k = 1; k < kMarkers; ++k) {
    values[static_cast<size_t>(k)] = k;
    ASSERT_EQ(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(k), SQL_PARAM_INPUT, SQL_C_SLONG,
                               SQL_INTEGER, 10, 0, &values[static_cast<size_t>(k)], 0, nullptr),
              SQL_SUCCESS);
  }
  ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS)))
      << Diags(SQL_HANDLE_STMT, stmt_);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt_))) << Diags(SQL_HANDLE_STMT, stmt_);
  SQLINTEGER id = 0;
  SQLBIGINT sum = 0;
  char amt[40] = {0}, m[40] = {0}, once[40] = {0};
  SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr);
  SQLBindCol(stmt_, 2, SQL_C_SBIGINT, &sum, 0, nullptr);
  SQLBindCol(stmt_, 3, SQL_C_CHAR, amt, sizeof amt, nullptr);
  SQLBindCol(stmt_, 4, SQL_C_CHAR, m, sizeof m, nullptr);
  SQLBindCol(stmt_, 5, SQL_C_CHAR, once, sizeof once, nullptr);
  int rows = 0;
  while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
    ++rows;
    SCOPED_TRACE(id);
    // The markers add 1 + ... + 999, the literals take 1 away 9,000 times.
    EXPECT_EQ(sum, id + 999LL * 1000 / 2 - (kTerms - kMarkers));
    // 5,000 times 0.03 and 4,999 times -0.02 add 50.02 to id + 0.25.
    const long long cents = id * 100 + 25 + 5002;
    EXPECT_EQ(std::string(amt), std::to_string(cents / 100) + "." + std::to_string(cents % 100));
    // Each round of the MONEY chain gives back m at the scale of its halves.
    EXPECT_EQ(std::string(m), std::string(once));
    const long long mc = id * 105;
    auto bare = [](std::string v) {
      while (v.back() == '0') v.pop_back();
      return v;
    };
    EXPECT_EQ(bare(m), bare(std::to_string(mc / 100) + "." + (mc % 100 < 10 ? "0" : "") +
                            std::to_string(mc % 100)));
  }
  EXPECT_EQ(rows, 5);
}

// DATETIME and INTERVAL chains as long: each link keeps its own qualifiers, and month
// arithmetic that meets a day the month lacks fails at its own link.
TEST_P(ServerLimits, TenThousandLinkDatetimeChainsRun) {
  const std::string t = Table("times");
  ASSERT_TRUE(Recreate(t, "id INTEGER, ts DATETIME YEAR TO SECOND, iv INTERVAL HOUR(6) TO SECOND"));
  ASSERT_TRUE(Exec("INSERT INTO " + t + " VALUES (1, '2024-01-31 00:00:00', '0:00:01')"));
  constexpr int kLinks = 10000;
  std::string sql = "SELECT ts";
  for (int k = 0; k < kLinks; ++k) sql += k % 2 ? " - INTERVAL(1) SECOND TO SECOND" : " + iv + iv";
  sql += ", iv";
  for (int k = 0; k < kLinks; ++k) sql += " * 2 / 2 + INTERVAL(1) MINUTE TO MINUTE";
  sql += " FROM " + t;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS)))
      << Diags(SQL_HANDLE_STMT, stmt_);
  SQL_TIMESTAMP_STRUCT ts{};
  char iv[40] = {0};
  SQLBindCol(stmt_, 1, SQL_C_TYPE_TIMESTAMP, &ts, 0, nullptr);
  SQLBindCol(stmt_, 2, SQL_C_CHAR, iv, sizeof iv, nullptr);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << Diags(SQL_HANDLE_STMT, stmt_);
  // 5,000 times two seconds on, 5,000 times one back: 5,000 seconds, 1:23:20.
  EXPECT_EQ(std::vector<int>({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second}),
            std::vector<int>({2024, 1, 31, 1, 23, 20}));
  EXPECT_EQ(std::string(iv), "166:40:01");  // 10,000 minutes and the second it began with
  SQLCloseCursor(stmt_);
  sql = "SELECT ts";
  for (int k = 0; k < kLinks; ++k)
    sql += k == kLinks / 2 ? " + INTERVAL(1) MONTH TO MONTH" : " + INTERVAL(0) DAY TO DAY";
  sql += " FROM " + t;
  EXPECT_FALSE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS)) &&
               SQL_SUCCEEDED(SQLFetch(stmt_)));
  EXPECT_NE(Diags(SQL_HANDLE_STMT, stmt_).find("-1267"), std::string::npos)
      << Diags(SQL_HANDLE_STMT, stmt_);
}

KES_E2E_BUILDS(ServerLimits);

}  // namespace
