// txn_model_e2e_test.cpp -- a model of what transactions let an application see, driven
// by random steps through the Driver Manager on both builds: several connections switch
// autocommit, end transactions on the connection and the environment, run BEGIN, COMMIT
// and ROLLBACK WORK as SQL, write rows one at a time and in parameter arrays with
// failing rows, meet each other's locks, leave cursors open across all of it and
// disconnect with work pending, change their isolation level with the attribute and in SQL,
// and wait for a lock while its holder gives it up on another thread. After every step an
// observer connection on each database reads the committed table and the connection that
// acted reads what its level lets it see: below repeatable read what was committed before
// the statement began, at repeatable read and serializable what was committed when its
// transaction began, each with its own pending work; a cursor delivers the rows of its
// execute.
// Each kind of database runs: logged, BUFFERED LOG, MODE ANSI (where every statement opens
// the transaction that only COMMIT or ROLLBACK ends) and unlogged (no transactions: manual
// commit is refused and autocommit stays on); and a run that moves connections between
// databases of every kind in SQL (DATABASE, CREATE DATABASE with a table made in it, CLOSE
// DATABASE, connects with no database), where each connection takes the modes of the
// database it is in.
// KES_TXN_SEED picks the first seed, KES_TXN_CASES how many, KES_TXN_STEPS their length;
// a failure is shrunk to the fewest steps that still fail and printed with its seed.

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_db.h"
#include "platform/informix/ixr_api.h"

namespace {

constexpr int kConns = 3;
constexpr int kKeys = 8;
constexpr int kFresh = 3;  // databases a switching run may create
constexpr const char* kServer = "kes_e2e_data";

enum class Kind { Log, Buffered, Ansi, None };
const char* const kKindSql[] = {" WITH LOG", " WITH BUFFERED LOG", " WITH LOG MODE ANSI", ""};
const char* const kKindNames[] = {"logged", "buffered", "ANSI", "unlogged"};

enum class Op {
  Insert,
  Update,
  Delete,
  Array,        // three inserts in one parameter array
  Read,         // the connection reads its view
  OpenCursor,   // executes a SELECT left unfetched
  FetchCursor,  // fetches the whole open cursor
  Commit,       // SQLEndTran on the connection
  Rollback,
  EnvCommit,  // SQLEndTran on the environment
  EnvRollback,
  BeginWork,  // as SQL
  CommitWork,
  RollbackWork,
  AutocommitOn,
  AutocommitOff,
  Isolation,     // SQL_ATTR_TXN_ISOLATION set to a random level
  Reconnect,     // disconnect with whatever is pending, connect again
  SqlIsolation,  // SET ISOLATION or SET TRANSACTION ISOLATION LEVEL as SQL
  WaitInsert,    // an insert that waits for the lock while its holder ends its transaction
  SwitchDb,      // DATABASE of another (or the same) database
  CloseDb,       // CLOSE DATABASE
  CreateDb,      // CREATE DATABASE of a random kind, then CREATE TABLE in it
  Count
};

const char* const kOpNames[] = {"insert",      "update",         "delete",         "array",
                                "read",        "open",           "fetch",          "commit",
                                "rollback",    "env-commit",     "env-rollback",   "BEGIN WORK",
                                "COMMIT WORK", "ROLLBACK WORK",  "autocommit on",  "autocommit off",
                                "isolation",   "reconnect",      "SET ISOLATION",  "waiting insert",
                                "DATABASE",    "CLOSE DATABASE", "CREATE DATABASE"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == static_cast<size_t>(Op::Count));

struct Step {
  Op op;
  int conn;
  int key[3];
  int value;
  int level;   // index into kLevels
  int target;  // a database (switching runs): -1 none, else an index of the run's list
  int kind;    // the kind CREATE DATABASE makes
};

const SQLUINTEGER kLevels[] = {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED,
                               SQL_TXN_REPEATABLE_READ, SQL_TXN_SERIALIZABLE};
const char* const kLevelSql[] = {"SET ISOLATION TO DIRTY READ", "SET ISOLATION TO COMMITTED READ",
                                 "SET ISOLATION TO REPEATABLE READ",
                                 "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"};

std::string Describe(const Step& s) {
  std::ostringstream o;
  o << "c" << s.conn << " " << kOpNames[static_cast<int>(s.op)];
  if (s.op == Op::Insert || s.op == Op::Update || s.op == Op::Delete || s.op == Op::WaitInsert)
    o << " k=" << s.key[0];
  if (s.op == Op::Insert || s.op == Op::Update || s.op == Op::WaitInsert) o << " v=" << s.value;
  if (s.op == Op::Array) o << " k=" << s.key[0] << "," << s.key[1] << "," << s.key[2];
  if (s.op == Op::Isolation) o << " " << kLevels[s.level];
  if (s.op == Op::SqlIsolation) o << ": " << kLevelSql[s.level];
  if (s.op == Op::SwitchDb || s.op == Op::Reconnect) o << " to database #" << s.target;
  if (s.op == Op::CreateDb) o << kKindSql[s.kind];
  return o.str();
}

std::vector<Step> Steps(uint32_t seed, int n, bool switching) {
  std::mt19937 rng(seed);
  std::vector<Step> out;
  // Writes and reads come often, the ends of transactions less, the rest now and then.
  const int weights[] = {6,
                         3,
                         3,
                         2,
                         3,
                         3,
                         3,
                         3,
                         2,
                         1,
                         1,
                         2,
                         2,
                         2,
                         2,
                         2,
                         3,
                         1,
                         2,
                         2,
                         switching ? 3 : 0,
                         switching ? 1 : 0,
                         switching ? 1 : 0};
  static_assert(sizeof weights / sizeof weights[0] == static_cast<size_t>(Op::Count));
  std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
  for (int i = 0; i < n; ++i) {
    Step s{};
    s.op = static_cast<Op>(pick(rng));
    s.conn = static_cast<int>(rng() % kConns);
    for (int& k : s.key) k = 1 + static_cast<int>(rng() % kKeys);
    s.value = static_cast<int>(rng() % 100);
    s.level = static_cast<int>(rng() % 4);
    if (switching) {
      s.target = static_cast<int>(rng() % 9) - 1;  // resolved against the databases there are
      s.kind = static_cast<int>(rng() % 4);
    }
    out.push_back(s);
  }
  return out;
}

using Rows = std::map<int, int>;

std::string Show(const Rows& rows) {
  std::string out = "{";
  for (const auto& [k, v] : rows) out += " " + std::to_string(k) + ":" + std::to_string(v);
  return out + " }";
}

// The databases of every kind the runs use, made once per process beside the fixture's
// logged one.
void MakeKinds() {
  static bool made = false;
  if (made) return;
  made = true;
  ASSERT_EQ(ixr_connect((std::string("@") + kServer).c_str(), "txm_setup"), 0);
  for (const char* sql :
       {"CREATE DATABASE txm_buf WITH BUFFERED LOG", "CREATE DATABASE txm_ansi WITH LOG MODE ANSI",
        "CREATE DATABASE txm_none"})
    ASSERT_EQ(ixr_execute_immediate(sql), 0) << sql;
  ASSERT_EQ(ixr_disconnect("txm_setup"), 0);
}

class TxnModel : public DbTest {
 public:
  static void SetUpTestSuite() {
    DbTest::SetUpTestSuite();
    MakeKinds();
  }

 protected:
  struct Db {
    std::string name;
    Kind kind = Kind::Log;
    bool table = false;  // the table is committed
    Rows committed;
    int lockHolder = -1;
    // Commits that changed rows and commits of transactions that took the lock.
    uint64_t changed = 0, writes = 0;
    SQLHDBC obs = nullptr;  // the observer: autocommit, reads only
    SQLHSTMT obsStmt = nullptr;
  };

  struct Conn {
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLHSTMT cur = nullptr;
    int db = -1;  // the database it is in, -1 none
    bool autocommit = true;
    bool explicitTxn = false;  // BEGIN WORK under autocommit
    bool txnOpen = false;      // manual commit with a transaction begun
    std::map<int, std::optional<int>> pending;
    bool pendingTable = false;  // its CREATE TABLE is not committed yet
    bool cursorOpen = false;
    bool cursorLost = false;  // its database was closed under it
    Rows cursorRows;
    SQLUINTEGER asked = SQL_TXN_READ_COMMITTED;  // the level the application set
    // At repeatable read a transaction reads what was committed at its first statement:
    // the rows then, and the counts of its database's commits then.
    bool snapHeld = false;
    Rows snap;
    uint64_t snapChanged = 0, snapWrites = 0;
  };

  // The database of the connection, or none.
  Db* DbOf(const Conn& c) { return c.db >= 0 ? &dbs_[static_cast<size_t>(c.db)] : nullptr; }
  const Db* DbOf(const Conn& c) const {
    return c.db >= 0 ? &dbs_[static_cast<size_t>(c.db)] : nullptr;
  }
  bool Logged(const Conn& c) const {
    const Db* d = DbOf(c);
    return d != nullptr && d->kind != Kind::None;
  }
  bool Ansi(const Conn& c) const {
    const Db* d = DbOf(c);
    return d != nullptr && d->kind == Kind::Ansi;
  }
  // The connection's statements find the table.
  bool Sees(const Conn& c) const {
    const Db* d = DbOf(c);
    return d != nullptr && (d->table || c.pendingTable);
  }

  std::string Target(int db) const {
    return db < 0 ? std::string("DATABASE=;INFSERVER=") + kServer
                  : "DATABASE=" + dbs_[static_cast<size_t>(db)].name + "@" + kServer;
  }

  void Connect(Conn& c, int db) {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &c.dbc), SQL_SUCCESS);
    std::string in = std::string("DSN=") + GetParam().dsn + ";" + Target(db);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(c.dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, c.dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.cur), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(c.stmt, (SQLCHAR*)"SET LOCK MODE TO NOT WAIT", SQL_NTS), SQL_SUCCESS);
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    SQLUINTEGER level = 0;
    ASSERT_EQ(SQLGetConnectAttr(c.dbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
    c = Conn{c.dbc, c.stmt, c.cur, db};
    c.asked = level;
    // Without a database, or on one without a log, only read uncommitted is offered.
    if (!Logged(c)) {
      ASSERT_EQ(level, SQL_TXN_READ_UNCOMMITTED) << in;
    }
  }

  static void Disconnect(Conn& c) {
    if (c.dbc == nullptr) return;
    SQLFreeHandle(SQL_HANDLE_STMT, c.stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, c.cur);
    SQLDisconnect(c.dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, c.dbc);
    c = Conn{};
  }

  void Observe(Db& d) {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &d.obs), SQL_SUCCESS);
    std::string in = std::string("DSN=") + GetParam().dsn + ";DATABASE=" + d.name + "@" + kServer;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(d.obs, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, d.obs);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, d.obs, &d.obsStmt), SQL_SUCCESS);
  }

  static void Unobserve(Db& d) {
    if (d.obs == nullptr) return;
    SQLFreeHandle(SQL_HANDLE_STMT, d.obsStmt);
    SQLDisconnect(d.obs);
    SQLFreeHandle(SQL_HANDLE_DBC, d.obs);
    d.obs = nullptr;
    d.obsStmt = nullptr;
  }

  // Reads a two-column result to its end.
  static bool ReadAll(SQLHSTMT h, Rows& out, std::string& why) {
    out.clear();
    SQLINTEGER k = 0, v = 0;
    SQLLEN kl = 0, vl = 0;
    for (;;) {
      SQLRETURN rc = SQLFetch(h);
      if (rc == SQL_NO_DATA) return true;
      if (rc != SQL_SUCCESS) {
        why = "fetch answered " + std::to_string(rc) + ": " + Diags(SQL_HANDLE_STMT, h);
        return false;
      }
      SQLGetData(h, 1, SQL_C_SLONG, &k, 0, &kl);
      SQLGetData(h, 2, SQL_C_SLONG, &v, 0, &vl);
      out[k] = v;
    }
  }

  // Reads the table; a statement that does not find it fails, and `found` says so.
  bool Query(SQLHSTMT h, bool found, Rows& out, std::string& why) {
    const std::string sql = "SELECT k, v FROM " + table_ + " ORDER BY k";
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!found) {
      SQLFreeStmt(h, SQL_CLOSE);
      if (rc == SQL_ERROR) return true;
      why = "SELECT without the table answered " + std::to_string(rc);
      return false;
    }
    if (rc != SQL_SUCCESS) {
      why = "SELECT answered " + std::to_string(rc) + ": " + Diags(SQL_HANDLE_STMT, h);
      SQLFreeStmt(h, SQL_CLOSE);
      return false;
    }
    bool ok = ReadAll(h, out, why);
    SQLFreeStmt(h, SQL_CLOSE);
    return ok;
  }

  // Autocommit runs the stricter levels as committed read.
  static SQLUINTEGER InForce(const Conn& c) {
    return c.autocommit && c.asked > SQL_TXN_READ_COMMITTED ? SQL_TXN_READ_COMMITTED : c.asked;
  }
  static bool Snapshots(const Conn& c) {
    return !c.autocommit && InForce(c) > SQL_TXN_READ_COMMITTED;
  }

  // Every statement of a connection that finds its table: on an ANSI database in manual
  // commit it opens the transaction, and at repeatable read the first one begins the
  // transaction and fixes what it reads.
  void Touch(Conn& c) {
    if (!Sees(c)) return;
    if (Ansi(c) && !c.autocommit) c.txnOpen = true;
    if (!Snapshots(c)) return;
    c.txnOpen = true;
    if (c.snapHeld) return;
    const Db& d = *DbOf(c);
    c.snapHeld = true;
    c.snap = d.committed;
    c.snapChanged = d.changed;
    c.snapWrites = d.writes;
  }

  Rows View(const Conn& c) const {
    const Db* d = DbOf(c);
    Rows v = c.snapHeld ? c.snap : d != nullptr ? d->committed : Rows{};
    for (const auto& [k, val] : c.pending) {
      if (val)
        v[k] = *val;
      else
        v.erase(k);
    }
    return v;
  }

  bool InTxn(const Conn& c) const { return Logged(c) && (!c.autocommit || c.explicitTxn); }
  // The server holds a transaction of the connection's: DATABASE and its kin refuse to
  // leave it.
  bool ServerTxn(const Conn& c) const {
    return Logged(c) && (c.explicitTxn || (!c.autocommit && c.txnOpen));
  }
  // Its transaction changed something: only then does it keep the database's lock after
  // a statement that changed nothing (below repeatable read, which keeps its snapshot).
  static bool Dirty(const Conn& c) { return !c.pending.empty() || c.pendingTable; }
  // A repeatable read transaction that has not written yet cannot take the lock once
  // another session has committed rows since its snapshot.
  bool Stale(const Conn& c) const {
    const Db* d = DbOf(c);
    return c.snapHeld && d->lockHolder < 0 && c.snapChanged != d->changed;
  }
  // Whether a commit that changed no row ends a snapshot is the storage's business: the
  // answer tells.
  bool MaybeStale(const Conn& c) const {
    const Db* d = DbOf(c);
    return c.snapHeld && c.snapWrites != d->writes;
  }
  static bool LockError(const std::string& diags) {
    return diags.find("(-107)") != std::string::npos;
  }
  bool LockedOut(int who) const {
    const Db* d = DbOf(conns_[who]);
    return d != nullptr && d->lockHolder >= 0 && d->lockHolder != who;
  }
  void TakeLock(int who) {
    Conn& c = conns_[who];
    if (InTxn(c) && (Snapshots(c) || Dirty(c))) DbOf(c)->lockHolder = who;
  }

  // A commit that changed rows and one that ended a transaction holding the lock: a
  // repeatable read snapshot older than the first can no longer write, older than the
  // second it may not.
  static void Committed(Db& d, const Rows& rows) {
    ++d.writes;
    if (rows == d.committed) return;
    ++d.changed;
    d.committed = rows;
  }

  void End(int who, bool commit) {
    Conn& c = conns_[who];
    if (Db* d = DbOf(c); d != nullptr && d->lockHolder == who) {
      if (commit) {
        Committed(*d, View(c));
        if (c.pendingTable) d->table = true;
      }
      d->lockHolder = -1;
    }
    c.pending.clear();
    c.pendingTable = false;
    c.txnOpen = c.explicitTxn = false;
    c.snapHeld = false;
  }

  // A write of one statement: the model's answer, then the driver's, compared.
  bool Write(int who, const std::string& sql, bool changes, int key, std::optional<int> value,
             std::string& why) {
    Conn& c = conns_[who];
    Touch(c);
    SQLRETURN rc = SQLExecDirect(c.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    std::string diags = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, c.stmt);
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    if (!Sees(c)) {
      if (rc != SQL_ERROR) why = sql + " without the table answered " + std::to_string(rc);
      return rc == SQL_ERROR;
    }
    if (InTxn(c) && !c.autocommit) c.txnOpen = true;
    if (LockedOut(who) || Stale(c) ||
        (MaybeStale(c) && DbOf(c)->lockHolder != who && LockError(diags))) {
      if (rc != SQL_ERROR) why = sql + " answered " + std::to_string(rc) + " under another's lock";
      return rc == SQL_ERROR;
    }
    const Rows view = View(c);
    const bool exists = view.count(key) != 0;
    const bool insert = sql.rfind("INSERT", 0) == 0;
    SQLRETURN want = insert ? (exists ? SQL_ERROR : SQL_SUCCESS)
                            : (exists ? SQL_SUCCESS : SQL_NO_DATA);
    if (rc != want) {
      why = sql + " answered " + std::to_string(rc) + ", expected " + std::to_string(want) + " " +
            diags;
      return false;
    }
    if (changes && want == SQL_SUCCESS) {
      if (InTxn(c)) {
        c.pending[key] = value;
      } else {
        Rows rows = DbOf(c)->committed;
        if (value)
          rows[key] = *value;
        else
          rows.erase(key);
        Committed(*DbOf(c), rows);
      }
    }
    TakeLock(who);
    return true;
  }

  bool Array(int who, const Step& s, std::string& why) {
    Conn& c = conns_[who];
    SQLINTEGER ids[3] = {s.key[0], s.key[1], s.key[2]};
    SQLUSMALLINT status[3] = {SQL_PARAM_UNUSED, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED};
    SQLSetStmtAttr(c.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0);
    SQLSetStmtAttr(c.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLBindParameter(c.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, ids, 0, nullptr);
    const std::string sql = "INSERT INTO " + table_ + " VALUES (?, 0)";
    Touch(c);
    bool stale = Sees(c) && Stale(c);
    const bool maybeStale = Sees(c) && MaybeStale(c) && DbOf(c)->lockHolder != who;
    SQLRETURN rc = SQLExecDirect(c.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    stale = stale || (maybeStale && rc != SQL_SUCCESS && LockError(Diags(SQL_HANDLE_STMT, c.stmt)));
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    SQLFreeStmt(c.stmt, SQL_RESET_PARAMS);
    SQLSetStmtAttr(c.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
    SQLSetStmtAttr(c.stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    if (InTxn(c) && !c.autocommit && Sees(c)) c.txnOpen = true;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
      if (status[i] == SQL_PARAM_UNUSED) continue;
      Rows view = View(c);
      const bool can = Sees(c) && !LockedOut(who) && !stale && view.count(ids[i]) == 0;
      const bool ok = status[i] == SQL_PARAM_SUCCESS || status[i] == SQL_PARAM_SUCCESS_WITH_INFO;
      if (ok != can) {
        why = "array row " + std::to_string(i) + " (k=" + std::to_string(ids[i]) +
              ") reported " + std::to_string(status[i]);
        return false;
      }
      if (ok) {
        any = true;
        if (InTxn(c)) {
          c.pending[ids[i]] = 0;
        } else {
          Rows rows = DbOf(c)->committed;
          rows[ids[i]] = 0;
          Committed(*DbOf(c), rows);
        }
      }
      if (Sees(c) && !LockedOut(who) && !stale) TakeLock(who);
    }
    if (!SQL_SUCCEEDED(rc) && any && rc != SQL_ERROR) {
      why = "array answered " + std::to_string(rc);
      return false;
    }
    return true;
  }

  bool Sql(int who, const std::string& sql, SQLRETURN want, std::string& why) {
    Conn& c = conns_[who];
    SQLRETURN rc = SQLExecDirect(c.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    std::string diags = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, c.stmt);
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    if (rc == want) return true;
    why = sql + " answered " + std::to_string(rc) + " " + diags;
    return false;
  }

  static bool ReadsInForce(const Conn& c, std::string& why) {
    SQLUINTEGER now = 0;
    SQLGetConnectAttr(c.dbc, SQL_ATTR_TXN_ISOLATION, &now, 0, nullptr);
    if (now == InForce(c)) return true;
    why = "isolation reads back " + std::to_string(now) + ", in force " + std::to_string(InForce(c));
    return false;
  }

  static bool ReadsAutocommit(const Conn& c, std::string& why) {
    SQLUINTEGER now = 99;
    SQLGetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, &now, 0, nullptr);
    if (now == (c.autocommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)) return true;
    why = "autocommit reads " + std::to_string(now) + ", in force " + std::to_string(c.autocommit);
    return false;
  }

  // The connection is in database db now (-1: none): it has no transaction, and it takes
  // that database's modes.
  void Entered(Conn& c, int db) {
    c.db = db;
    c.pending.clear();
    c.pendingTable = false;
    c.txnOpen = c.explicitTxn = c.snapHeld = false;
    if (c.cursorOpen) c.cursorLost = true;
    if (!Logged(c)) {
      c.autocommit = true;
      c.asked = SQL_TXN_READ_UNCOMMITTED;
    }
  }

  // DATABASE, CLOSE DATABASE or CREATE DATABASE: refused while the server holds a
  // transaction of the connection's.
  bool Switch(int who, const std::string& sql, int db, std::string& why) {
    Conn& c = conns_[who];
    const bool refused = ServerTxn(c);
    SQLRETURN rc = SQLExecDirect(c.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    std::string diags = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, c.stmt);
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    if (refused) {
      if (rc == SQL_ERROR && diags.find("(-377)") != std::string::npos) return true;
      why = sql + " in a transaction answered " + std::to_string(rc) + " " + diags;
      return false;
    }
    if (rc != SQL_SUCCESS) {
      why = sql + " answered " + std::to_string(rc) + " " + diags;
      return false;
    }
    Entered(c, db);
    return ReadsAutocommit(c, why) && ReadsInForce(c, why);
  }

  bool Apply(const Step& s, std::string& why) {
    const int who = s.conn;
    Conn& c = conns_[who];
    const std::string t = table_;
    switch (s.op) {
      case Op::Insert:
        return Write(who,
                     "INSERT INTO " + t + " VALUES (" + std::to_string(s.key[0]) + ", " +
                         std::to_string(s.value) + ")",
                     true, s.key[0], s.value, why);
      case Op::Update:
        return Write(who,
                     "UPDATE " + t + " SET v = " + std::to_string(s.value) +
                         " WHERE k = " + std::to_string(s.key[0]),
                     true, s.key[0], s.value, why);
      case Op::Delete:
        return Write(who, "DELETE FROM " + t + " WHERE k = " + std::to_string(s.key[0]), true,
                     s.key[0], std::nullopt, why);
      case Op::Array: return Array(who, s, why);
      case Op::Read: {
        Touch(c);
        Rows got;
        if (!Query(c.stmt, Sees(c), got, why)) return false;
        if (!Sees(c) || got == View(c)) return true;
        why = "read " + Show(got) + ", expected " + Show(View(c));
        return false;
      }
      case Op::OpenCursor: {
        if (c.cursorOpen) return true;
        const std::string sql = "SELECT k, v FROM " + t + " ORDER BY k";
        Touch(c);
        SQLRETURN rc = SQLExecDirect(c.cur, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (!Sees(c)) {
          SQLFreeStmt(c.cur, SQL_CLOSE);
          if (rc == SQL_ERROR) return true;
          why = "cursor's SELECT without the table answered " + std::to_string(rc);
          return false;
        }
        if (rc != SQL_SUCCESS) {
          why = "cursor's SELECT answered " + std::to_string(rc) + " " + Diags(SQL_HANDLE_STMT, c.cur);
          return false;
        }
        c.cursorOpen = true;
        c.cursorLost = false;
        c.cursorRows = View(c);
        return true;
      }
      case Op::FetchCursor: {
        if (!c.cursorOpen) return true;
        Rows got;
        std::string fetchWhy;
        bool ok = ReadAll(c.cur, got, fetchWhy);
        SQLFreeStmt(c.cur, SQL_CLOSE);
        c.cursorOpen = false;
        if (c.cursorLost) {
          // Its database was closed: the cursor went with it.
          if (!ok) return true;
          why = "a cursor of a closed database delivered " + Show(got);
          return false;
        }
        if (!ok) {
          why = fetchWhy;
          return false;
        }
        if (got == c.cursorRows) return true;
        why = "cursor delivered " + Show(got) + ", its execute saw " + Show(c.cursorRows);
        return false;
      }
      case Op::Commit:
      case Op::Rollback: {
        const bool commit = s.op == Op::Commit;
        SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, c.dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
        if (rc != SQL_SUCCESS) {
          why = "SQLEndTran answered " + std::to_string(rc) + " " + Diags(SQL_HANDLE_DBC, c.dbc);
          return false;
        }
        End(who, commit);
        return true;
      }
      case Op::EnvCommit:
      case Op::EnvRollback: {
        const bool commit = s.op == Op::EnvCommit;
        SQLRETURN rc = SQLEndTran(SQL_HANDLE_ENV, env_, commit ? SQL_COMMIT : SQL_ROLLBACK);
        if (rc != SQL_SUCCESS) {
          why = "SQLEndTran(env) answered " + std::to_string(rc);
          return false;
        }
        for (int i = 0; i < kConns; ++i) End(i, commit);
        return true;
      }
      case Op::BeginWork:
        // A database without a log has no transactions to begin.
        if (!Logged(c)) return Sql(who, "BEGIN WORK", SQL_ERROR, why);
        if (c.autocommit) {
          if (c.explicitTxn) return Sql(who, "BEGIN WORK", SQL_ERROR, why);
          c.explicitTxn = true;
          return Sql(who, "BEGIN WORK", SQL_SUCCESS, why);
        }
        // In manual commit, one may begin the transaction before its first statement.
        if (c.txnOpen) return Sql(who, "BEGIN WORK", SQL_ERROR, why);
        c.txnOpen = true;
        return Sql(who, "BEGIN WORK", SQL_SUCCESS, why);
      case Op::CommitWork:
      case Op::RollbackWork: {
        const bool commit = s.op == Op::CommitWork;
        const char* sql = commit ? "COMMIT WORK" : "ROLLBACK WORK";
        // With no BEGIN WORK under autocommit there is nothing to end.
        if (!Sql(who, sql, SQL_SUCCESS, why)) return false;
        End(who, commit);
        return true;
      }
      case Op::AutocommitOn:
      case Op::AutocommitOff: {
        const bool on = s.op == Op::AutocommitOn;
        SQLRETURN rc = SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT,
                                         (SQLPOINTER)(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
        if (!on && !Logged(c)) {
          // Without transactions there is no manual commit: autocommit stays on.
          const std::string state = rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_DBC, c.dbc);
          if (rc != SQL_ERROR || state != "HYC00") {
            why = "autocommit off without a log answered " + std::to_string(rc) + " " + state;
            return false;
          }
          return ReadsAutocommit(c, why);
        }
        if (rc != SQL_SUCCESS) {
          why = "autocommit answered " + std::to_string(rc) + " " + Diags(SQL_HANDLE_DBC, c.dbc);
          return false;
        }
        if (on && !c.autocommit) End(who, true);
        if (!on && c.autocommit) {
          // The work of a BEGIN WORK becomes the manual transaction's.
          c.txnOpen = c.explicitTxn || c.txnOpen;
          c.explicitTxn = false;
        }
        c.autocommit = on;
        return ReadsAutocommit(c, why);
      }
      case Op::Isolation: {
        const SQLUINTEGER level = kLevels[s.level];
        SQLRETURN rc = SQLSetConnectAttr(c.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)(uintptr_t)level, 0);
        const std::string state = rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_DBC, c.dbc);
        SQLRETURN want = SQL_SUCCESS;
        std::string wantState;
        Conn next = c;
        next.asked = level;
        if (!Logged(c)) {
          // Only read uncommitted is offered there.
          if (level != SQL_TXN_READ_UNCOMMITTED) {
            want = SQL_ERROR;
            wantState = "HYC00";
            next.asked = c.asked;
          }
        } else if (!c.autocommit && c.txnOpen && level != c.asked) {
          // The level of a transaction that has begun stays.
          want = SQL_ERROR;
          wantState = "HY011";
          next.asked = c.asked;
        } else if (InForce(next) != level) {
          want = SQL_SUCCESS_WITH_INFO;
          wantState = "01S02";
        }
        if (rc != want || state != wantState) {
          why = "isolation answered " + std::to_string(rc) + " " + state + ", expected " +
                std::to_string(want) + " " + wantState;
          return false;
        }
        c.asked = next.asked;
        return ReadsInForce(c, why);
      }
      case Op::SqlIsolation: {
        // The server takes the level at once, within a transaction too; the attribute then
        // reads what is in force, as if it had been set there. Without a log nothing
        // changes.
        if (!Sql(who, kLevelSql[s.level], SQL_SUCCESS, why)) return false;
        if (!Logged(c)) return ReadsInForce(c, why);
        c.asked = kLevels[s.level];
        if (!Snapshots(c)) {
          // Below repeatable read a transaction that has changed nothing keeps no lock.
          c.snapHeld = false;
          if (!Dirty(c) && DbOf(c)->lockHolder == who) DbOf(c)->lockHolder = -1;
        }
        return ReadsInForce(c, why);
      }
      case Op::WaitInsert: {
        const std::string sql = "INSERT INTO " + t + " VALUES (" + std::to_string(s.key[0]) +
                                ", " + std::to_string(s.value) + ")";
        const int holder = DbOf(c) != nullptr ? DbOf(c)->lockHolder : -1;
        if (holder < 0 || holder == who) return Write(who, sql, true, s.key[0], s.value, why);
        // The holder ends its transaction while the insert waits: the insert then runs
        // against what the holder left.
        if (!Sql(who, "SET LOCK MODE TO WAIT 10", SQL_SUCCESS, why)) return false;
        const bool commit = s.value % 2 == 0;
        SQLHDBC holderDbc = conns_[holder].dbc;
        SQLRETURN endRc = SQL_ERROR;
        std::thread ender([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          endRc = SQLEndTran(SQL_HANDLE_DBC, holderDbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
        });
        End(holder, commit);
        const auto start = std::chrono::steady_clock::now();
        bool ok = Write(who, sql, true, s.key[0], s.value, why);
        const auto waited = std::chrono::steady_clock::now() - start;
        ender.join();
        if (endRc != SQL_SUCCESS) {
          why = "the holder's SQLEndTran answered " + std::to_string(endRc);
          return false;
        }
        if (ok && waited > std::chrono::seconds(5)) {
          why = "the insert waited past the holder's end";
          return false;
        }
        return ok && Sql(who, "SET LOCK MODE TO NOT WAIT", SQL_SUCCESS, why);
      }
      case Op::Reconnect: {
        End(who, false);
        Disconnect(c);
        Connect(c, switching_ ? Resolve(s.target) : 0);
        if (::testing::Test::HasFatalFailure()) {
          why = "reconnect failed";
          return false;
        }
        return ReadsAutocommit(c, why);
      }
      case Op::SwitchDb: {
        const int db = Resolve(s.target);
        if (db < 0) return true;
        return Switch(who, "DATABASE " + dbs_[static_cast<size_t>(db)].name, db, why);
      }
      case Op::CloseDb: return Switch(who, "CLOSE DATABASE", -1, why);
      case Op::CreateDb: {
        if (fresh_ == kFresh) return true;
        const std::string name =
            "txc_" + std::string(GetParam().name) + "_" + std::to_string(fresh_);
        const Kind kind = static_cast<Kind>(s.kind);
        const bool refused = ServerTxn(c);
        if (!refused) {
          Db d;
          d.name = name;
          d.kind = kind;
          dbs_.push_back(d);
          ++fresh_;
        }
        if (!Switch(who, "CREATE DATABASE " + name + kKindSql[s.kind], refused ? c.db : Last(),
                    why))
          return false;
        if (refused) return true;
        if (::testing::Test::HasFatalFailure()) return false;
        Observe(dbs_.back());
        if (::testing::Test::HasFatalFailure()) {
          why = "observer of the new database";
          return false;
        }
        // Its table: in a transaction until it commits, and the database's lock with it.
        if (!Sql(who, "CREATE TABLE " + t + " (k INTEGER PRIMARY KEY, v INTEGER)", SQL_SUCCESS,
                 why))
          return false;
        if (InTxn(c)) {
          c.pendingTable = true;
          c.txnOpen = !c.autocommit || c.txnOpen;
          DbOf(c)->lockHolder = who;
        } else {
          DbOf(c)->table = true;
        }
        return true;
      }
      case Op::Count: break;
    }
    return true;
  }

  int Last() const { return static_cast<int>(dbs_.size()) - 1; }
  // A step's database: -1 (none) or one of those there are.
  int Resolve(int target) const { return target < 0 ? -1 : target % static_cast<int>(dbs_.size()); }

  bool Check(Db& d, std::string& why) {
    Rows seen;
    if (!Query(d.obsStmt, d.table, seen, why)) {
      why = "observer of " + d.name + ": " + why;
      return false;
    }
    if (d.table && seen != d.committed) {
      why = "observer of " + d.name + " read " + Show(seen) + ", committed " + Show(d.committed);
      return false;
    }
    return true;
  }

  void Reset() {
    for (Conn& c : conns_) Disconnect(c);
    for (Db& d : dbs_) Unobserve(d);
    // A run's own databases go before the next one makes them again.
    for (int n = 0; n < kFresh; ++n) {
      const std::string sql =
          "DROP DATABASE txc_" + std::string(GetParam().name) + "_" + std::to_string(n);
      SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    dbs_.clear();
    fresh_ = 0;
  }

  // Runs the steps on fresh connections and a fresh table in each database; true when every
  // step held, or the failure in *why with the step it happened at.
  bool Run(const std::vector<Step>& steps, std::string* why, size_t* at) {
    Reset();
    static const char* const kNames[] = {"e2edata", "txm_buf", "txm_ansi", "txm_none"};
    for (Kind k : kinds_) {
      Db d;
      d.name = kNames[static_cast<int>(k)];
      d.kind = k;
      d.table = true;
      dbs_.push_back(d);
    }
    for (Db& d : dbs_) {
      Observe(d);
      if (::testing::Test::HasFatalFailure()) return false;
      SQLExecDirect(d.obsStmt, (SQLCHAR*)("DROP TABLE " + table_).c_str(), SQL_NTS);
      SQLFreeStmt(d.obsStmt, SQL_CLOSE);
      if (!SQL_SUCCEEDED(SQLExecDirect(
              d.obsStmt,
              (SQLCHAR*)("CREATE TABLE " + table_ + " (k INTEGER PRIMARY KEY, v INTEGER)").c_str(),
              SQL_NTS))) {
        *why = "table in " + d.name + ": " + Diags(SQL_HANDLE_STMT, d.obsStmt);
        return false;
      }
      SQLFreeStmt(d.obsStmt, SQL_CLOSE);
    }
    for (int i = 0; i < kConns; ++i) {
      // A switching run starts its connections with no database, on a logged one and on
      // one without a log.
      static const int kStart[kConns] = {-1, 0, 2};
      Connect(conns_[i], switching_ ? kStart[i] : 0);
      if (::testing::Test::HasFatalFailure()) return false;
    }
    for (size_t i = 0; i < steps.size(); ++i) {
      *at = i;
      if (!Apply(steps[i], *why)) return false;
      for (Db& d : dbs_)
        if (!Check(d, *why)) return false;
      // The connection that acted reads what its level shows and its own pending work;
      // where reading would open an ANSI transaction the steps left closed, it does not.
      Conn& c = conns_[steps[i].conn];
      if (Ansi(c) && !c.autocommit && !c.txnOpen) continue;
      Touch(c);
      Rows seen;
      if (!Query(c.stmt, Sees(c), seen, *why)) return false;
      if (Sees(c) && seen != View(c)) {
        *why = "its own read " + Show(seen) + ", expected " + Show(View(c));
        return false;
      }
    }
    Reset();
    return true;
  }

  // Runs KES_TXN_CASES seeds (default `cases`) from KES_TXN_SEED, shrinking a failure.
  void Drive(int cases) {
    uint32_t first = 1;
    int length = 60;
    if (const char* v = std::getenv("KES_TXN_SEED"))
      first = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    if (const char* v = std::getenv("KES_TXN_CASES")) cases = std::atoi(v);
    if (const char* v = std::getenv("KES_TXN_STEPS")) length = std::atoi(v);
    for (int n = 0; n < cases; ++n) {
      const uint32_t seed = first + static_cast<uint32_t>(n);
      std::vector<Step> steps = Steps(seed, length, switching_);
      std::string why;
      size_t at = 0;
      if (Run(steps, &why, &at)) continue;
      if (::testing::Test::HasFatalFailure()) return;
      // The fewest steps that still fail: the failing one's prefix, then each step dropped
      // while the run still fails.
      steps.resize(at + 1);
      for (size_t i = steps.size(); i-- > 0;) {
        std::vector<Step> fewer = steps;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
        std::string w;
        size_t a = 0;
        if (!Run(fewer, &w, &a)) {
          fewer.resize(a + 1);
          steps = fewer;
          why = w;
          i = std::min(i, steps.size());
        }
      }
      std::string trace;
      for (const Step& s : steps) trace += "  " + Describe(s) + "\n";
      std::string kinds;
      for (Kind k : kinds_) kinds += std::string(" ") + kKindNames[static_cast<int>(k)];
      ADD_FAILURE() << "seed " << seed << " on" << kinds << (switching_ ? ", switching" : "")
                    << ": " << why << "\nafter\n"
                    << trace;
      return;
    }
  }

  void TearDown() override {
    Reset();
    DbTest::TearDown();
  }

  std::string table_ = std::string("txm_") + GetParam().name;
  std::vector<Kind> kinds_ = {Kind::Log};
  bool switching_ = false;
  std::vector<Db> dbs_;
  int fresh_ = 0;
  Conn conns_[kConns];
};

TEST_P(TxnModel, RandomStepsKeepWhatTransactionsPromise) { Drive(16); }

TEST_P(TxnModel, BufferedLogDatabase) {
  kinds_ = {Kind::Buffered};
  Drive(3);
}

TEST_P(TxnModel, AnsiDatabase) {
  kinds_ = {Kind::Ansi};
  Drive(4);
}

TEST_P(TxnModel, UnloggedDatabase) {
  kinds_ = {Kind::None};
  Drive(3);
}

TEST_P(TxnModel, DatabasesSwitchedInSql) {
  kinds_ = {Kind::Log, Kind::Ansi, Kind::None, Kind::Buffered};
  switching_ = true;
  Drive(4);
}

KES_E2E_BUILDS(TxnModel);

}  // namespace
