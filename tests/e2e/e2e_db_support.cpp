// e2e_db_support.cpp -- the connection and statement of the data tests, on a database
// of their own made once per process in the private servers directory.

#include "e2e_db.h"

#include <set>
#include <vector>

#include "platform/informix/ixr_api.h"

namespace {
// The embedded server all data tests reach; SetUpTestSuite makes e2edata on it and MakeKind the
// other databases.
constexpr const char* kServer = "kes_e2e_data";

// The database a kind connects to (the switched one starts in the database without a
// log), made once per process.
const char* KindDatabase(DbKind kind) {
  // Unlogged and Switched share e2enolog, and Logged or any other kind falls to e2edata.
  switch (kind) {
    case DbKind::Buffered: return "e2ebuf";
    case DbKind::Ansi: return "e2eansi";
    case DbKind::Unlogged:
    case DbKind::Switched: return "e2enolog";
    default: return "e2edata";
  }
}

::testing::AssertionResult MakeKind(DbKind kind) {
  // Kinds already attempted in this process; the insert comes before the attempt, so each CREATE
  // DATABASE runs at most once, and a failed one is not retried.
  static std::set<DbKind> made;
  // Logged needs nothing here because its database, e2edata, is made by SetUpTestSuite.
  if (kind == DbKind::Logged || !made.insert(kind).second) return ::testing::AssertionSuccess();
  // Buffered, for example, gives "CREATE DATABASE e2ebuf WITH BUFFERED LOG"; Unlogged gets no
  // clause and so no log.
  const char* how = kind == DbKind::Buffered ? " WITH BUFFERED LOG" : kind == DbKind::Ansi ? " WITH LOG MODE ANSI" : "";
  const std::string sql = std::string("CREATE DATABASE ") + KindDatabase(kind) + how;
  // Goes straight to the server, not through the Driver Manager, on a connection named "kinds"
  // that is closed before the result is judged.
  if (ixr_connect((std::string("@") + kServer).c_str(), "kinds") != 0)
    return ::testing::AssertionFailure() << "connecting to make " << sql;
  const int rc = ixr_execute_immediate(sql.c_str());
  ixr_disconnect("kinds");
  if (rc != 0) return ::testing::AssertionFailure() << sql << " answered " << rc;
  return ::testing::AssertionSuccess();
}
}  // namespace

void DbTest::SetUpTestSuite() {
  DmTest::SetUpTestSuite();
  MakeDatabase(kServer, "e2edata");
}

void DbTest::SetUp() {
  DmTest::SetUp();
  const DbKind kind = DatabaseKind();
  // A switched test starts in the unlogged database, so that one must exist.
  ASSERT_TRUE(MakeKind(kind == DbKind::Switched ? DbKind::Unlogged : kind));
  // For kes_w on Buffered this reads "DSN=kes_w;DATABASE=e2ebuf@kes_e2e_data".
  std::string in = std::string("DSN=") + GetParam().dsn + ";DATABASE=" + KindDatabase(kind) + "@" + kServer;
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_DBC, dbc_);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  if (kind == DbKind::Switched) {
    // From the database without a log into a MODE ANSI one made in SQL, out to the first
    // and back by DATABASE: the connection must follow each switch.
    static bool created = false;
    // On failure the assertion returns before the flag is set, so a later test tries again.
    if (!created) ASSERT_TRUE(Exec("CREATE DATABASE e2eswitched WITH LOG MODE ANSI"));
    created = true;
    ASSERT_TRUE(Exec("DATABASE e2enolog"));
    ASSERT_TRUE(Exec("DATABASE e2eswitched"));
  }
}

void DbTest::TearDown() {
  if (stmt_ != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  DmTest::TearDown();
}

std::string DbTest::Diags(SQLSMALLINT type, SQLHANDLE h) {
  std::string out;
  // Records are numbered from 1; the loop ends at the first one SQLGetDiagRec cannot return,
  // giving "" for a handle without diagnostics.
  for (SQLSMALLINT rec = 1;; ++rec) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, rec, state, &native, text, sizeof text, &len))) break;
    out += std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + " " +
           reinterpret_cast<char*>(text) + "\n";
  }
  return out;
}

::testing::AssertionResult DbTest::Exec(const std::string& sql) {
  SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
  // Read before SQLFreeStmt, which would clear the records.
  std::string diags = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, stmt_);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // SQL_NO_DATA, as from an UPDATE that finds no row, passes; SQL_SUCCESS_WITH_INFO fails.
  if (rc == SQL_SUCCESS || rc == SQL_NO_DATA) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << sql << " answered " << rc << "\n" << diags;
}

::testing::AssertionResult DbTest::Recreate(const std::string& table, const std::string& columns) {
  // The DROP is allowed to fail on a missing table; closing clears its cursor and records.
  SQLExecDirect(stmt_, (SQLCHAR*)("DROP TABLE " + table).c_str(), SQL_NTS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  return Exec("CREATE TABLE " + table + " (" + columns + ")");
}

::testing::AssertionResult DbTest::InsertIds(const std::string& insert, int rows) {
  std::vector<SQLINTEGER> ids(static_cast<size_t>(rows));
  // rows 3 gives the markers 1, 2 and 3.
  for (int k = 0; k < rows; ++k) ids[static_cast<size_t>(k)] = k + 1;
  const bool bound =
      SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)rows, 0) == SQL_SUCCESS &&
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ids.data(), 0,
                       nullptr) == SQL_SUCCESS;
  ::testing::AssertionResult result =
      bound ? Exec(insert) : ::testing::AssertionFailure() << "binding ids: " << Diags(SQL_HANDLE_STMT, stmt_);
  // Unbind and return to one set whatever the outcome, so later statements on stmt_ run once and
  // never read the freed ids.
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
  return result;
}
