// txn_model_e2e_test.cpp -- a model of what transactions let an application see, driven
// by random steps through the Driver Manager on both builds: several connections switch
// autocommit, end transactions on the connection and the environment, run BEGIN, COMMIT
// and ROLLBACK WORK as SQL, write rows one at a time and in parameter arrays with
// failing rows, meet each other's locks, leave cursors open across all of it and
// disconnect with work pending, change their isolation level with the attribute and in SQL,
// and wait for a lock while its holder gives it up on another thread. After every step an
// observer connection reads the committed table and the connection that acted reads what
// its level lets it see: below repeatable read what was committed before the statement
// began, at repeatable read and serializable what was committed when its transaction began,
// each with its own pending work; a cursor delivers the rows of its execute.
// KES_TXN_SEED picks the first seed, KES_TXN_CASES how many; a failure is shrunk to the
// fewest steps that still fail and printed with its seed.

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

namespace {

constexpr int kConns = 3;
constexpr int kKeys = 8;

enum class Op {
  Insert,
  Update,
  Delete,
  Array,         // three inserts in one parameter array
  Read,          // the connection reads its view
  OpenCursor,    // executes a SELECT left unfetched
  FetchCursor,   // fetches the whole open cursor
  Commit,        // SQLEndTran on the connection
  Rollback,
  EnvCommit,     // SQLEndTran on the environment
  EnvRollback,
  BeginWork,     // as SQL
  CommitWork,
  RollbackWork,
  AutocommitOn,
  AutocommitOff,
  Isolation,     // SQL_ATTR_TXN_ISOLATION set to a random level
  Reconnect,     // disconnect with whatever is pending, connect again
  SqlIsolation,  // SET ISOLATION or SET TRANSACTION ISOLATION LEVEL as SQL
  WaitInsert,    // an insert that waits for the lock while its holder ends its transaction
  Count
};

const char* const kOpNames[] = {"insert", "update", "delete", "array", "read", "open",
                                "fetch", "commit", "rollback", "env-commit", "env-rollback",
                                "BEGIN WORK", "COMMIT WORK", "ROLLBACK WORK", "autocommit on",
                                "autocommit off", "isolation", "reconnect", "SET ISOLATION",
                                "waiting insert"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == static_cast<size_t>(Op::Count));

struct Step {
  Op op;
  int conn;
  int key[3];
  int value;
  int level;  // index into kLevels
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
  return o.str();
}

std::vector<Step> Steps(uint32_t seed, int n) {
  std::mt19937 rng(seed);
  std::vector<Step> out;
  // Writes and reads come often, the ends of transactions less, the rest now and then.
  const int weights[] = {6, 3, 3, 2, 3, 3, 3, 3, 2, 1, 1, 2, 2, 2, 2, 2, 3, 1, 2, 2};
  static_assert(sizeof weights / sizeof weights[0] == static_cast<size_t>(Op::Count));
  std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
  for (int i = 0; i < n; ++i) {
    Step s{};
    s.op = static_cast<Op>(pick(rng));
    s.conn = static_cast<int>(rng() % kConns);
    for (int& k : s.key) k = 1 + static_cast<int>(rng() % kKeys);
    s.value = static_cast<int>(rng() % 100);
    s.level = static_cast<int>(rng() % 4);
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

class TxnModel : public DbTest {
 protected:
  struct Conn {
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLHSTMT cur = nullptr;
    bool autocommit = true;
    bool explicitTxn = false;  // BEGIN WORK under autocommit
    bool txnOpen = false;      // manual commit with work begun
    std::map<int, std::optional<int>> pending;
    bool cursorOpen = false;
    Rows cursorRows;
    SQLUINTEGER asked = SQL_TXN_READ_COMMITTED;  // the level the application set
    // At repeatable read a transaction reads what was committed at its first statement:
    // the rows then, and the count of commits that changed rows and that took the lock.
    bool snapHeld = false;
    Rows snap;
    uint64_t snapChanged = 0, snapWrites = 0;
  };

  void Connect(Conn& c) {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &c.dbc), SQL_SUCCESS);
    std::string in = std::string("DSN=") + GetParam().dsn + ";DATABASE=e2edata@kes_e2e_data";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(c.dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, c.dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &c.cur), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(c.stmt, (SQLCHAR*)"SET LOCK MODE TO NOT WAIT", SQL_NTS), SQL_SUCCESS);
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    SQLUINTEGER level = 0;
    ASSERT_EQ(SQLGetConnectAttr(c.dbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
    c = Conn{c.dbc, c.stmt, c.cur};
    c.asked = level;
  }

  static void Disconnect(Conn& c) {
    if (c.dbc == nullptr) return;
    SQLFreeHandle(SQL_HANDLE_STMT, c.stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, c.cur);
    SQLDisconnect(c.dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, c.dbc);
    c = Conn{};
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

  bool Query(SQLHSTMT h, Rows& out, std::string& why) {
    const std::string sql = "SELECT k, v FROM " + table_ + " ORDER BY k";
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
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

  // Every statement of a connection: at repeatable read its first one begins the
  // transaction and fixes what it reads.
  void Touch(Conn& c) {
    if (!Snapshots(c)) return;
    c.txnOpen = true;
    if (c.snapHeld) return;
    c.snapHeld = true;
    c.snap = committed_;
    c.snapChanged = changed_;
    c.snapWrites = writes_;
  }

  Rows View(const Conn& c) const {
    Rows v = c.snapHeld ? c.snap : committed_;
    for (const auto& [k, val] : c.pending) {
      if (val)
        v[k] = *val;
      else
        v.erase(k);
    }
    return v;
  }

  bool InTxn(const Conn& c) const { return !c.autocommit || c.explicitTxn; }
  // A repeatable read transaction that has not written yet cannot take the lock once
  // another session has committed rows since its snapshot.
  bool Stale(const Conn& c) const {
    return c.snapHeld && lockHolder_ < 0 && c.snapChanged != changed_;
  }
  // Whether a commit that changed no row ends a snapshot is the storage's business: the
  // answer tells.
  bool MaybeStale(const Conn& c) const { return c.snapHeld && c.snapWrites != writes_; }
  static bool LockError(const std::string& diags) {
    return diags.find("(-107)") != std::string::npos;
  }
  bool LockedOut(int who) const { return lockHolder_ >= 0 && lockHolder_ != who; }

  // A commit that changed rows and one that ended a transaction holding the lock: a
  // repeatable read snapshot older than the first can no longer write, older than the
  // second it may not.
  void Committed(const Rows& rows) {
    ++writes_;
    if (rows == committed_) return;
    ++changed_;
    committed_ = rows;
  }

  void End(int who, bool commit) {
    Conn& c = conns_[who];
    if (commit && lockHolder_ == who) Committed(View(c));
    c.pending.clear();
    c.txnOpen = c.explicitTxn = false;
    c.snapHeld = false;
    if (lockHolder_ == who) lockHolder_ = -1;
  }

  // A write of one statement: the model's answer, then the driver's, compared.
  bool Write(int who, const std::string& sql, bool changes, int key, std::optional<int> value,
             std::string& why) {
    Conn& c = conns_[who];
    Touch(c);
    SQLRETURN rc = SQLExecDirect(c.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    std::string diags = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, c.stmt);
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    if (!c.autocommit) c.txnOpen = true;
    if (LockedOut(who) || Stale(c) || (MaybeStale(c) && lockHolder_ != who && LockError(diags))) {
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
    if (InTxn(c)) lockHolder_ = who;
    if (changes && want == SQL_SUCCESS) {
      if (InTxn(c)) {
        c.pending[key] = value;
      } else {
        Rows rows = committed_;
        if (value)
          rows[key] = *value;
        else
          rows.erase(key);
        Committed(rows);
      }
    }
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
    bool stale = Stale(c);
    const bool maybeStale = MaybeStale(c) && lockHolder_ != who;
    SQLRETURN rc = SQLExecDirect(c.stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    stale = stale || (maybeStale && rc != SQL_SUCCESS && LockError(Diags(SQL_HANDLE_STMT, c.stmt)));
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    SQLFreeStmt(c.stmt, SQL_RESET_PARAMS);
    SQLSetStmtAttr(c.stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
    SQLSetStmtAttr(c.stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    if (!c.autocommit) c.txnOpen = true;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
      if (status[i] == SQL_PARAM_UNUSED) continue;
      Rows view = View(c);
      const bool can = !LockedOut(who) && !stale && view.count(ids[i]) == 0;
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
          Rows rows = committed_;
          rows[ids[i]] = 0;
          Committed(rows);
        }
      }
      if (!LockedOut(who) && !stale && InTxn(c)) lockHolder_ = who;
    }
    if (!SQL_SUCCEEDED(rc) && any && rc != SQL_ERROR) {
      why = "array answered " + std::to_string(rc);
      return false;
    }
    return true;
  }

  bool Sql(int who, const char* sql, SQLRETURN want, std::string& why) {
    Conn& c = conns_[who];
    SQLRETURN rc = SQLExecDirect(c.stmt, (SQLCHAR*)sql, SQL_NTS);
    std::string diags = SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, c.stmt);
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    if (rc == want) return true;
    why = std::string(sql) + " answered " + std::to_string(rc) + " " + diags;
    return false;
  }

  static bool ReadsInForce(const Conn& c, std::string& why) {
    SQLUINTEGER now = 0;
    SQLGetConnectAttr(c.dbc, SQL_ATTR_TXN_ISOLATION, &now, 0, nullptr);
    if (now == InForce(c)) return true;
    why = "isolation reads back " + std::to_string(now) + ", in force " + std::to_string(InForce(c));
    return false;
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
        if (!Query(c.stmt, got, why)) return false;
        if (got == View(c)) return true;
        why = "read " + Show(got) + ", expected " + Show(View(c));
        return false;
      }
      case Op::OpenCursor: {
        if (c.cursorOpen) return true;
        const std::string sql = "SELECT k, v FROM " + t + " ORDER BY k";
        Touch(c);
        SQLRETURN rc = SQLExecDirect(c.cur, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (rc != SQL_SUCCESS) {
          why = "cursor's SELECT answered " + std::to_string(rc) + " " + Diags(SQL_HANDLE_STMT, c.cur);
          return false;
        }
        c.cursorOpen = true;
        c.cursorRows = View(c);
        return true;
      }
      case Op::FetchCursor: {
        if (!c.cursorOpen) return true;
        Rows got;
        bool ok = ReadAll(c.cur, got, why);
        SQLFreeStmt(c.cur, SQL_CLOSE);
        c.cursorOpen = false;
        if (!ok) return false;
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
        if (!c.autocommit) return true;  // the manual transaction's state decides
        if (c.explicitTxn) return Sql(who, "BEGIN WORK", SQL_ERROR, why);
        c.explicitTxn = true;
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
        if (rc != SQL_SUCCESS) {
          why = "autocommit answered " + std::to_string(rc);
          return false;
        }
        if (on && !c.autocommit) End(who, true);
        if (!on && c.autocommit) {
          // The work of a BEGIN WORK becomes the manual transaction's.
          c.txnOpen = c.explicitTxn || c.txnOpen;
          c.explicitTxn = false;
        }
        c.autocommit = on;
        return true;
      }
      case Op::Isolation: {
        const SQLUINTEGER level = kLevels[s.level];
        SQLRETURN rc = SQLSetConnectAttr(c.dbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)(uintptr_t)level, 0);
        const std::string state = rc == SQL_SUCCESS ? "" : State(SQL_HANDLE_DBC, c.dbc);
        SQLRETURN want = SQL_SUCCESS;
        std::string wantState;
        Conn next = c;
        next.asked = level;
        if (!c.autocommit && c.txnOpen && level != c.asked) {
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
        // reads what is in force, as if it had been set there.
        if (!Sql(who, kLevelSql[s.level], SQL_SUCCESS, why)) return false;
        c.asked = kLevels[s.level];
        if (!Snapshots(c)) c.snapHeld = false;
        return ReadsInForce(c, why);
      }
      case Op::WaitInsert: {
        const std::string sql = "INSERT INTO " + t + " VALUES (" + std::to_string(s.key[0]) +
                                ", " + std::to_string(s.value) + ")";
        const int holder = lockHolder_;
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
        Connect(c);
        if (::testing::Test::HasFatalFailure()) {
          why = "reconnect failed";
          return false;
        }
        return true;
      }
      case Op::Count: break;
    }
    return true;
  }

  // Runs the steps on fresh connections and a fresh table; true when every step held, or
  // the failure in *why with the step it happened at.
  bool Run(const std::vector<Step>& steps, std::string* why, size_t* at) {
    for (Conn& c : conns_) Disconnect(c);
    committed_.clear();
    lockHolder_ = -1;
    changed_ = writes_ = 0;
    if (!Recreate(table_, "k INTEGER PRIMARY KEY, v INTEGER")) {
      *why = "table";
      return false;
    }
    for (Conn& c : conns_) Connect(c);
    for (size_t i = 0; i < steps.size(); ++i) {
      *at = i;
      if (!Apply(steps[i], *why)) return false;
      Rows seen;
      if (!Query(stmt_, seen, *why)) return false;
      if (seen != committed_) {
        *why = "observer read " + Show(seen) + ", committed " + Show(committed_);
        return false;
      }
      // The connection that acted reads what its level shows and its own pending work.
      Conn& c = conns_[steps[i].conn];
      Touch(c);
      if (!Query(c.stmt, seen, *why)) return false;
      if (seen != View(c)) {
        *why = "its own read " + Show(seen) + ", expected " + Show(View(c));
        return false;
      }
    }
    for (Conn& c : conns_) Disconnect(c);
    return true;
  }

  void TearDown() override {
    for (Conn& c : conns_) Disconnect(c);
    DbTest::TearDown();
  }

  std::string table_ = std::string("txm_") + GetParam().name;
  Conn conns_[kConns];
  Rows committed_;
  int lockHolder_ = -1;
  uint64_t changed_ = 0, writes_ = 0;
};

TEST_P(TxnModel, RandomStepsKeepWhatTransactionsPromise) {
  uint32_t first = 1;
  int cases = 16;
  int length = 60;
  if (const char* v = std::getenv("KES_TXN_SEED")) first = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
  if (const char* v = std::getenv("KES_TXN_CASES")) cases = std::atoi(v);
  if (const char* v = std::getenv("KES_TXN_STEPS")) length = std::atoi(v);
  for (int n = 0; n < cases; ++n) {
    const uint32_t seed = first + static_cast<uint32_t>(n);
    std::vector<Step> steps = Steps(seed, length);
    std::string why;
    size_t at = 0;
    if (Run(steps, &why, &at)) continue;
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
    ADD_FAILURE() << "seed " << seed << ": " << why << "\nafter\n" << trace;
    return;
  }
}

KES_E2E_BUILDS(TxnModel);

}  // namespace
