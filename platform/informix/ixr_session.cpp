// ixr_session.cpp -- connections of the embedded runtime: the registry of named sessions,
// the per-thread current session, CONNECT/DISCONNECT/SET CONNECTION, transactions by
// database kind, lock waits, interrupts, and the frame of every call.
// Threading: the registry lock guards names, ownership and the session set; a session's
// own state is touched only by the thread it is current on (ixr_interrupt only sets an
// atomic that the session's SQLite handlers read).
#include "platform/informix/ixr_call.h"

#include "platform/informix/ixr_db.h"
#include "platform/informix/ixr_proc.h"
#include "platform/informix/ixr_testing.h"
#include "platform/informix/ixr_xa_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace ixr {
namespace {

struct Registry {
  std::mutex mu;
  std::map<std::string, std::unique_ptr<Session>> byName;
  std::atomic<uint64_t> epoch{1};
  int64_t sessions = 0;
};

// Numbers of sessions the server could not register (sessionRegister).
constexpr int64_t kUnregisteredSessions = int64_t{1} << 30;

Registry& reg() {
  static Registry* r = new Registry();  // lives to the end of the process
  return *r;
}

struct ThreadCurrent {
  Session* s = nullptr;
  uint64_t epoch = 0;
  ~ThreadCurrent() {
    // A thread that ends leaves its current session dormant for other threads.
    if (!s) return;
    std::lock_guard<std::mutex> g(reg().mu);
    if (epoch == reg().epoch.load())
      for (auto& [n, sp] : reg().byName)
        if (sp.get() == s) {
          s->current = false;
          s->owner = std::thread::id();
        }
  }
};

thread_local IxrCommArea tl_ca;
thread_local IxrConnInfo tl_info;
thread_local ThreadCurrent tl_cur;
std::atomic<uint64_t> g_threadTokens{0};
thread_local uint64_t tl_token = 0;

// Test support: the least a nap of a lock wait sleeps (0: what it asks), as on a loaded
// machine, and the naps taken.
std::atomic<int> g_lockNapMs{0};
std::atomic<int> g_lockNaps{0};

// A wait for a lock lasts as long as the lock mode says by the clock: counting its naps
// would stretch it by every time the system let the thread sleep longer.
int busyHandler(void* p, int count) {
  auto* s = static_cast<Session*>(p);
  if (s->stopRequested()) return 0;
  if (s->lockWaitMs <= 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) s->lockWaitFrom = now;
  const auto left = std::chrono::milliseconds(s->lockWaitMs) - (now - s->lockWaitFrom);
  if (left <= std::chrono::steady_clock::duration::zero()) {
    s->lockTimedOut = true;
    return 0;
  }
  constexpr auto kStep = std::chrono::milliseconds(5);
  std::chrono::steady_clock::duration nap = left < kStep ? left : kStep;
  if (const int least = g_lockNapMs.load(std::memory_order_relaxed); least > 0) {
    nap = std::max<std::chrono::steady_clock::duration>(nap, std::chrono::milliseconds(least));
    g_lockNaps.fetch_add(1, std::memory_order_relaxed);
  }
  std::this_thread::sleep_for(nap);
  return 1;
}

// A rollback can take back catalog rows the connection wrote without touching SQLite's
// schema (a synonym, a privilege): the kept descriptions may no longer hold.
void rollbackInvalidates(void* cat) { static_cast<Catalog*>(cat)->invalidate(); }

int progressHandler(void* p) {
  return static_cast<Session*>(p)->stopRequested() ? 1 : 0;
}

std::string osUser() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  // The name of the process's user, looked up once per user id: the lookup reads the
  // password database at every connect.
  static std::mutex mu;
  static uid_t known = static_cast<uid_t>(-1);
  static std::string name;
  const uid_t uid = getuid();
  std::lock_guard<std::mutex> g(mu);
  if (known != uid || name.empty()) {
    struct passwd pwd;
    struct passwd* found = nullptr;
    char buf[4096];
    name = getpwuid_r(uid, &pwd, buf, sizeof buf, &found) == 0 && found != nullptr
               ? std::string(found->pw_name)
               : std::string();
    known = uid;
    if (name.empty()) return "informix";
  }
  return name;
}

// The statements a session keeps prepared on its connection.
struct Vms {
  sqlite3_stmt* version = nullptr;
  sqlite3_stmt* ctl[static_cast<int>(Ctl::Count)] = {};
};

void finalizeAll(sqlite3_stmt*& versionVm, sqlite3_stmt* (&ctlVm)[static_cast<int>(Ctl::Count)]) {
  sqlite3_finalize(versionVm);
  versionVm = nullptr;
  for (sqlite3_stmt*& vm : ctlVm) {
    sqlite3_finalize(vm);
    vm = nullptr;
  }
}

// Connections to databases that sessions of this process left, kept open for the next
// session of the process on the same database: reading a database's schema is most of
// what opening it costs. Only a connection back in the state it was opened in is kept
// (no transaction, no statement, nothing in its temporary schema, sysmaster detached,
// its settings as they were set at open); one whose file was replaced since (its
// database dropped and created again) is closed instead of used, and a forked child
// never uses its parent's.
struct ParkedLinks {
  // The files a kept connection has open, as they were when it was kept: a connection
  // is used again only while nothing outside SQLite touched them.
  struct Files {
    FileStamp db;
    ino_t shm = 0;  // the shared-memory index of the write-ahead log
    bool operator==(const Files& o) const { return db == o.db && shm == o.shm; }
  };
  struct Link {
    sqlite3* db = nullptr;
    std::string path;
    Files files;
  };
  // What a connection that may be kept carries from one session to the next: the
  // statement that tells whether its temporary schema is empty, prepared once, its
  // database's logging mode, which no statement changes, where its functions find the
  // session they serve, and the statements sessions keep prepared on it.
  struct Carried {
    sqlite3_stmt* temps = nullptr;
    int logMode = -1;
    FnSlot* slot = nullptr;
    // The statements a session keeps prepared on its connection (Session::versionVm and
    // ctlVm), handed to the next session with the connection.
    Vms vms;
    bool syncFull = false;  // linkSyncFull made its commits synced
  };
  std::mutex mu;
  pid_t pid = 0;
  std::vector<Link> links;                // oldest first
  std::map<sqlite3*, Carried> carried;    // connections in use or kept
  std::vector<sqlite3*> inherited;        // a parent's, never used again
};

constexpr size_t kParkedLinks = 4;

ParkedLinks& parkedLinks() {
  static auto* p = new ParkedLinks();  // lives to the end of the process
  return *p;
}

// REQUIRES: p.mu held.
void parkedForThisProcess(ParkedLinks& p) {
  if (p.pid == processId()) return;
  for (const ParkedLinks::Link& l : p.links) p.inherited.push_back(l.db);
  p.links.clear();
  // The parent's statements stay with its connections: they are its own.
  p.carried.clear();
  p.pid = processId();
}

// Closes a connection of a session, with what it carried. REQUIRES: p.mu not held.
void closeLink(sqlite3* db) {
  if (db == nullptr) return;
  ParkedLinks& p = parkedLinks();
  {
    std::lock_guard<std::mutex> g(p.mu);
    parkedForThisProcess(p);
    if (auto it = p.carried.find(db); it != p.carried.end()) {
      sqlite3_finalize(it->second.temps);
      finalizeAll(it->second.vms.version, it->second.vms.ctl);
      p.carried.erase(it);
    }
  }
  sqlite3_close_v2(db);
}

bool filesOf(const std::string& path, ParkedLinks::Files& out) {
  struct stat st;
  struct stat shm;
  if (stat(path.c_str(), &st) != 0 || stat((path + "-shm").c_str(), &shm) != 0) return false;
  out.db = FileStamp::of(st);
  out.shm = shm.st_ino;
  return true;
}

// Whether db is as a new connection would be, after undoing what a session may leave.
// vms are the session's own statements, which stay with the connection.
bool parkable(sqlite3* db, const Vms& vms, std::string& path, ParkedLinks::Files& files) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || file[0] == '\0' || sqlite3_db_readonly(db, "main") != 0 ||
      sqlite3_get_autocommit(db) == 0)
    return false;
  path = file;
  sqlite3_stmt* temps = nullptr;
  bool syncFull = false;
  {
    ParkedLinks& p = parkedLinks();
    std::lock_guard<std::mutex> g(p.mu);
    parkedForThisProcess(p);
    ParkedLinks::Carried& c = p.carried[db];
    syncFull = c.syncFull;
    c.syncFull = false;
    if (c.temps == nullptr &&
        sqlite3_prepare_v3(db, "SELECT 1 FROM temp.sqlite_master LIMIT 1", -1,
                           SQLITE_PREPARE_PERSISTENT, &c.temps, nullptr) != SQLITE_OK) {
      sqlite3_finalize(c.temps);
      c.temps = nullptr;
      return false;
    }
    temps = c.temps;
  }
  // No statement of the session's may outlive it but those it keeps prepared on the
  // connection, which are reset.
  for (sqlite3_stmt* vm = sqlite3_next_stmt(db, nullptr); vm; vm = sqlite3_next_stmt(db, vm)) {
    const bool kept = vm == temps || vm == vms.version ||
                      std::find(std::begin(vms.ctl), std::end(vms.ctl), vm) != std::end(vms.ctl);
    if (!kept) return false;
    sqlite3_reset(vm);
  }
  const int rc = sqlite3_step(temps);
  sqlite3_reset(temps);
  if (rc != SQLITE_DONE) return false;
  // Databases attached since (sysmaster), named without a statement.
  std::vector<std::string> attached;
  for (int i = 2; const char* name = sqlite3_db_name(db, i); ++i) attached.push_back(name);
  for (const std::string& name : attached)
    if (execSql(db, "DETACH DATABASE " + quoteId(name)) != SQLITE_OK) return false;
  // The settings a session may change, as openSqlite set them. No session leaves
  // defer_foreign_keys on: SQLite turns it off as each transaction ends, and the
  // connection has none open.
  int was = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &was) != SQLITE_OK ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_LEGACY_ALTER_TABLE, 0, &was) != SQLITE_OK ||
      (syncFull && execSql(db, "PRAGMA synchronous=NORMAL") != SQLITE_OK))
    return false;
  // A file removed or replaced under the connection (looked at after the files the record
  // keeps) is not the database a later session opens by its path.
  int moved = 0;
  return filesOf(path, files) &&
         sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved == 0;
}

// A kept connection to the database file at path, or null; logMode is its database's
// logging mode when it was known, vms the statements it carries (the caller's now).
sqlite3* takeParked(const std::string& path, int& logMode, Vms& vms) {
  logMode = -1;
  ParkedLinks::Files now;
  const bool known = filesOf(path, now);
  ParkedLinks& p = parkedLinks();
  sqlite3* stale = nullptr;
  {
    std::lock_guard<std::mutex> g(p.mu);
    parkedForThisProcess(p);
    for (auto it = p.links.begin(); it != p.links.end(); ++it) {
      if (it->path != path) continue;
      sqlite3* db = it->db;
      const bool same = known && it->files == now;
      p.links.erase(it);
      if (same) {
        if (auto c = p.carried.find(db); c != p.carried.end()) {
          logMode = c->second.logMode;
          vms = c->second.vms;
          c->second.vms = Vms{};
        }
        return db;
      }
      stale = db;
      break;
    }
  }
  closeLink(stale);
  return nullptr;
}

// Remembers the logging mode of the database of a connection that may be kept.
void carryLogMode(sqlite3* db, int mode) {
  ParkedLinks& p = parkedLinks();
  std::lock_guard<std::mutex> g(p.mu);
  parkedForThisProcess(p);
  p.carried[db].logMode = mode;
}

// Points the functions of db at a session's state: a connection that may be kept has
// them registered once, others register them.
void pointFunctions(sqlite3* db, FnState* state) {
  ParkedLinks& p = parkedLinks();
  std::unique_lock<std::mutex> g(p.mu);
  parkedForThisProcess(p);
  auto it = p.carried.find(db);
  if (it != p.carried.end() && it->second.slot != nullptr) {
    it->second.slot->state = state;
    return;
  }
  FnSlot* slot = nullptr;
  registerFunctions(db, state, &slot);
  if (it != p.carried.end()) it->second.slot = slot;
}

// The rollback hook points at the connection's catalog, which may go first; the
// handlers and functions point at the session, which goes next.
// versionVm and ctlVm are the statements the connection's session kept prepared on it:
// they stay with a connection that is kept and are finalized otherwise.
void closeHandle(sqlite3*& db, sqlite3_stmt*& versionVm,
                 sqlite3_stmt* (&ctlVm)[static_cast<int>(Ctl::Count)]) {
  Vms vms;
  vms.version = versionVm;
  std::copy(std::begin(ctlVm), std::end(ctlVm), std::begin(vms.ctl));
  versionVm = nullptr;
  std::fill(std::begin(ctlVm), std::end(ctlVm), nullptr);
  if (!db) {
    finalizeAll(vms.version, vms.ctl);
    return;
  }
  sqlite3* link = db;
  db = nullptr;
  sqlite3_rollback_hook(link, nullptr, nullptr);
  sqlite3_busy_handler(link, nullptr, nullptr);
  sqlite3_progress_handler(link, 0, nullptr, nullptr);
  std::string path;
  ParkedLinks::Files files;
  if (parkable(link, vms, path, files)) {
    ParkedLinks& p = parkedLinks();
    {
      std::lock_guard<std::mutex> g(p.mu);
      parkedForThisProcess(p);
      if (auto it = p.carried.find(link); it != p.carried.end()) {
        finalizeAll(it->second.vms.version, it->second.vms.ctl);
        it->second.vms = vms;
        vms = Vms{};
      }
      p.links.push_back({link, path, files});
      if (p.links.size() <= kParkedLinks) link = nullptr;
      else {
        link = p.links.front().db;
        p.links.erase(p.links.begin());
      }
    }
  }
  finalizeAll(vms.version, vms.ctl);
  closeLink(link);
}

void markCurrent(Session* s) {
  // REQUIRES: registry lock held.
  Session* prev = tl_cur.epoch == reg().epoch.load() ? tl_cur.s : nullptr;
  if (prev && prev != s) {
    prev->current = false;
    prev->owner = std::thread::id();
  }
  if (s) {
    s->current = true;
    s->owner = std::this_thread::get_id();
  }
  tl_cur.s = s;
  tl_cur.epoch = reg().epoch.load();
}

}  // namespace

std::atomic<int> g_testActive{0};

IxrCommArea& commArea() { return tl_ca; }

void commAreaClear(IxrCommArea& ca) {
  ca.sqlcode = 0;
  std::memset(ca.sqlerrd, 0, sizeof ca.sqlerrd);
  std::memset(ca.sqlwarn, ' ', sizeof ca.sqlwarn);
  ca.sqlerrm[0] = 0;
}

void commAreaSet(IxrCommArea& ca, const IxError& e) {
  ca.sqlcode = e.code;
  if (e.code < 0) {
    ca.sqlerrd[1] = e.isam;
    size_t n = std::min(e.name.size(), sizeof ca.sqlerrm - 1);
    std::memcpy(ca.sqlerrm, e.name.data(), n);
    ca.sqlerrm[n] = 0;
  }
}

uint64_t threadToken() {
  // Thread ids are reused once a thread ends; a token never is.
  if (!tl_token) tl_token = ++g_threadTokens;
  return tl_token;
}

Session* currentSession() { return tl_cur.epoch == reg().epoch.load() ? tl_cur.s : nullptr; }

void setCurrentSession(Session* s) {
  std::lock_guard<std::mutex> g(reg().mu);
  markCurrent(s);
}

Call::Call(const char* op, const char* text, bool needSession, bool startsWork)
    : ca_(tl_ca), op_(op), text_(text) {
  commAreaClear(ca_);
  s = currentSession();
  if (g_testActive.load(std::memory_order_relaxed)) {
    int32_t code, isam;
    if (testFault(op, code, isam)) {
      commAreaSet(ca_, ixErr(code, {}, isam));
      testRecord(op_, s, text_, code);
      s = nullptr;
      return;
    }
  }
  if (needSession) {
    if (!s) {
      commAreaSet(ca_, ixErr(IXR_E_NO_CONNECTION));
      if (g_testActive.load(std::memory_order_relaxed))
        testRecord(op_, nullptr, text_, ca_.sqlcode);
      return;
    }
    if (s->broken || (startsWork && dbGoneLately(*s))) {
      s->broken = true;
      commAreaSet(ca_, ixErr(IXR_E_LINK_LOST));
      if (g_testActive.load(std::memory_order_relaxed)) testRecord(op_, s, text_, ca_.sqlcode);
      s = nullptr;
      return;
    }
    s->interrupt.store(false, std::memory_order_relaxed);
    s->inCall.store(true, std::memory_order_release);
  }
  ok_ = true;
}

Call::~Call() {
  if (s && ok_) s->inCall.store(false, std::memory_order_release);
}

int Call::end(const IxError& e) {
  commAreaSet(ca_, e);
  return endKeep();
}

int Call::endKeep() {
  if (ca_.sqlcode == IXR_E_LINK_LOST && s) {
    // A commit refused because the database file moved: the session is lost from now on.
    if (dbGone(*s)) s->broken = true;
    txnLost(*s);
  } else if (ca_.sqlcode < 0 && ca_.sqlcode != IXR_E_TXN_ROLLED_BACK && s && txnLost(*s)) {
    // SQLite took the session's transaction back under the failing request: the error
    // says so, and the session goes on in a fresh one.
    commAreaSet(ca_, rolledBack(ixErr(ca_.sqlcode, ca_.sqlerrm, ca_.sqlerrd[1])));
  }
  // A transaction that has changed nothing keeps no lock after a statement that changed
  // nothing: other sessions would wait for work that does not exist (and a prepared
  // branch it waited for would wait for it in turn).
  if (s && letGo(*s, ca_.sqlcode < 0, ca_.sqlerrd[1] == IXR_ISAM_TABLE_LOCKED))
    commAreaSet(ca_, rolledBack(ixErr(ca_.sqlcode, ca_.sqlerrm, ca_.sqlerrd[1])));
  if (s) s->snapshotShown = s->sqlTxn;
  if (g_testActive.load(std::memory_order_relaxed))
    testRecord(op_, s ? s : currentSession(), text_, ca_.sqlcode);
  return ca_.sqlcode;
}

// --------------------------------------------------------------------- sessions

Prepared::~Prepared() {
  for (auto& p : parts) sqlite3_finalize(p.vm);
}

Cursor::~Cursor() {
  dropKept();
  sqlite3_finalize(vm);
}

void Cursor::dropKept() {
  kept.clear();
  row = nullptr;
  keptError = {};
  settled = false;
  undone = rowReplaced = false;
  rowidsTaken.clear();
}

Session::~Session() {
  sessionCloseDb(*this);
  if (registeredBy != 0 && registeredBy == processId()) sessionUnregister(server, fn.sessionId);
}

void dropIdleVms(Session& s) {
  for (auto& [sql, vm] : s.idleVms) sqlite3_finalize(vm);
  s.idleVms.clear();
  s.shapes.clear();
}

void sessionCloseDb(Session& s) {
  s.lastCursor = nullptr;
  s.cursorIds.clear();
  s.cursors.clear();
  s.stmtIds.clear();
  s.stmts.clear();
  s.procs.clear();
  dropIdleVms(s);
  if (s.cat) s.cat->clearTemps();
  s.versionHeld = false;
  closeHandle(s.db, s.versionVm, s.ctlVm);
  s.dbname.clear();
  s.logMode = -1;
  s.inTxn = s.sqlTxn = false;
}

namespace {

// A transaction that wrote commits only into the file that is still at the database's
// path: one removed, replaced or moved away with its server's directory would keep the
// work where no session ever reads it, and answer success. SQLite calls this for write
// transactions alone, and takes the transaction back when it answers nonzero (the
// commit fails with SQLITE_CONSTRAINT_COMMITHOOK, read as a lost link).
int refuseCommitIntoMovedFile(void* db) {
  int moved = 0;
  return sqlite3_file_control(static_cast<sqlite3*>(db), "main", SQLITE_FCNTL_HAS_MOVED,
                              &moved) == SQLITE_OK &&
         moved != 0;
}

// A new connection to database db (lower case; empty: none) of the session's server, with
// the session's functions and handlers, and its catalog (which attaches sysmaster). vms
// receives the statements a kept connection carries.
IxError openHandle(Session& s, const std::string& db, sqlite3*& out, int& mode,
                   std::unique_ptr<Catalog>& cat, Vms& vms) {
  std::string path = ":memory:";
  if (!db.empty()) {
    if (!dbExists(s.server, db)) return ixErr(IXR_E_NO_DATABASE, db, IXR_ISAM_NOT_FOUND);
    path = dbPath(s.server, db);
  }
  if (auto e = sysmasterEnsure(s.server)) return e;
  if (!s.readOnly) databasesReconcile(s.server);
  sqlite3* h = nullptr;
  // A connection that only reads opens the file for reading: it needs no write access
  // to the database or its directory.
  const bool readOnly = s.readOnly && !db.empty();
  int rc = SQLITE_OK;
  int keptMode = -1;
  const bool kept = !readOnly && !db.empty() && (h = takeParked(path, keptMode, vms)) != nullptr;
  if (readOnly)
    rc = openSqliteReadOnly(path, &h);
  else if (!kept)
    rc = openSqlite(path, false, &h);
  if (rc) {
    closeLink(h);
    // The file is there (dbExists): one SQLite cannot read is damaged, not missing.
    if (isDamage(rc)) return damaged(Op::Other, db);
    return ixErr(IXR_E_NO_DATABASE, db, IXR_ISAM_NOT_FOUND);
  }
  mode = db.empty() ? -1 : keptMode >= 0 ? keptMode : catalogLogMode(h);
  if (!db.empty() && mode < 0) {
    finalizeAll(vms.version, vms.ctl);
    closeLink(h);
    return damaged(Op::Other, db);
  }
  if (!readOnly && !db.empty() && keptMode < 0) carryLogMode(h, mode);
  // A kept connection reads the sessions of the server its file belongs to already.
  if (!kept && sessionListAttach(h, s.server.dir) != SQLITE_OK) {
    finalizeAll(vms.version, vms.ctl);
    closeLink(h);
    return ixErr(IXR_E_NO_DATABASE, db, IXR_ISAM_NOT_FOUND);
  }
  pointFunctions(h, &s.fn);
  std::string sysPath = sysmasterPath(s.server);
  if (readOnly) sysPath = "file:" + sysPath + "?mode=ro";
  sqlite3_busy_handler(h, busyHandler, &s);
  sqlite3_progress_handler(h, 1000, progressHandler, &s);
  cat = std::make_unique<Catalog>(h);
  sqlite3_rollback_hook(h, rollbackInvalidates, cat.get());
  sqlite3_commit_hook(h, refuseCommitIntoMovedFile, h);
  cat->setSysmaster(std::move(sysPath));
  cat->setDbName(db);
  out = h;
  return {};
}

}  // namespace

IxError sessionOpenDb(Session& s, const std::string& dbname) {
  std::string db = lowerName(dbname);
  sqlite3* h = nullptr;
  int mode = -1;
  std::unique_ptr<Catalog> cat;
  Vms vms;
  if (auto e = openHandle(s, db, h, mode, cat, vms)) return e;
  // A database another process dropped since it was opened here is not there.
  struct stat st {};
  const int64_t sid = s.registeredBy == processId() ? s.fn.sessionId : 0;
  if (!sessionUseDb(s.server, sid, db.empty() ? nullptr : h, &st)) {
    cat.reset();
    closeHandle(h, vms.version, vms.ctl);
    return ixErr(IXR_E_NO_DATABASE, db, IXR_ISAM_NOT_FOUND);
  }
  // A logged database's COMMIT is on the disk before it answers; a buffered log may
  // lose the last commits to a crash of the machine, as its name says.
  (void)execSql(h, mode == kLog || mode == kAnsi ? "PRAGMA synchronous=FULL"
                                                : "PRAGMA synchronous=NORMAL");
  sessionCloseDb(s);
  {
    std::lock_guard<std::mutex> g(reg().mu);
    s.dbFile = db.empty() ? std::string() : dbPath(s.server, db);
    s.dbDev = st.st_dev;
    s.dbIno = st.st_ino;
  }
  s.goneCheckedAt = 0;
  s.db = h;
  s.versionVm = vms.version;
  std::copy(std::begin(vms.ctl), std::end(vms.ctl), std::begin(s.ctlVm));
  s.dbname = db;
  s.logMode = mode;
  s.inTxn = false;
  // Each kind of database has its own isolation level until the session sets another.
  s.isolation = mode == kAnsi ? kRepeatableRead : mode <= kNoLog ? kDirtyRead : kCommittedRead;
  s.cat = std::move(cat);
  s.ddlVersion++;
  return {};
}

DbLink::~DbLink() { closeHandle(db, versionVm, ctlVm); }

int linkSyncFull(DbLink& link) {
  const int rc = execSql(link.db, "PRAGMA synchronous=FULL");
  if (rc == SQLITE_OK) {
    ParkedLinks& p = parkedLinks();
    std::lock_guard<std::mutex> g(p.mu);
    parkedForThisProcess(p);
    if (auto it = p.carried.find(link.db); it != p.carried.end()) it->second.syncFull = true;
  }
  return rc;
}

IxError linkOpen(Session& s, DbLink& out) {
  int mode = -1;
  Vms vms;
  if (auto e = openHandle(s, s.dbname, out.db, mode, out.cat, vms)) return e;
  finalizeAll(out.versionVm, out.ctlVm);
  out.versionVm = vms.version;
  std::copy(std::begin(vms.ctl), std::end(vms.ctl), std::begin(out.ctlVm));
  return {};
}

void linkSwap(Session& s, DbLink& other) {
  // Statements and cursors were prepared on the connection that leaves.
  auto unprepare = [](Prepared& p) {
    for (auto& part : p.parts) {
      sqlite3_finalize(part.vm);
      part.vm = nullptr;
    }
    p.version = -1;
  };
  for (auto& [id, p] : s.stmtIds) unprepare(*p);
  for (auto& [n, c] : s.cursors) {
    sqlite3_finalize(c->vm);
    c->vm = nullptr;
    c->vmVersion = -1;
    c->open = c->pending = c->hasRow = c->atEnd = false;
    c->dropKept();
    c->proc.reset();
    if (c->stmt) unprepare(*c->stmt);
  }
  // Compiled procedures keep their statements prepared: they compile again on next use.
  s.procs.clear();
  dropIdleVms(s);
  s.lastCursor = nullptr;
  std::swap(s.db, other.db);
  std::swap(s.cat, other.cat);
  std::swap(s.versionVm, other.versionVm);
  std::swap(s.ctlVm, other.ctlVm);
  std::swap(s.tempSerial, other.tempSerial);
  std::swap(s.inTxn, other.inTxn);
  std::swap(s.sqlTxn, other.sqlTxn);
  std::swap(s.branchWork, other.branchWork);
  std::swap(s.branchLost, other.branchLost);
  std::swap(s.branchBase, other.branchBase);
  std::swap(s.snapshotShown, other.snapshotShown);
  s.ddlVersion++;
  if (other.db) {
    other.fn.user = s.fn.user;
    other.fn.sessionId = s.fn.sessionId;
    pointFunctions(other.db, &other.fn);
    sqlite3_busy_handler(other.db, nullptr, nullptr);
    sqlite3_progress_handler(other.db, 0, nullptr, nullptr);
  }
  if (s.db) {
    pointFunctions(s.db, &s.fn);
    sqlite3_busy_handler(s.db, busyHandler, &s);
    sqlite3_progress_handler(s.db, 1000, progressHandler, &s);
  }
}

int64_t schemaVersion(Session& s) { return ReadHold(s).version(); }

namespace {

// The pager's change counter of main: it moves with every change of the file the
// connection has seen, its own and other connections' alike, and reading it costs no I/O.
// No name stands for main without a lookup of the attached databases' names (this runs
// on every EXECUTE).
bool pagerVersion(sqlite3* db, unsigned& out) {
  return db && sqlite3_file_control(db, nullptr, SQLITE_FCNTL_DATA_VERSION, &out) == SQLITE_OK;
}

}  // namespace

ReadHold::ReadHold(Session& s) : s_(s) {
  if (!s.versionHeld) {
    // Inside a transaction the snapshot stands still: the version read before holds while
    // the pager has seen no change of the file and the session has run no DDL. An array
    // of inserts thus checks once, not once a row.
    unsigned pager = 0;
    if (s.versionKnown && s.versionDdl == s.ddlVersion &&
        sqlite3_txn_state(s.db, "main") != SQLITE_TXN_NONE && pagerVersion(s.db, pager) &&
        pager == s.versionPager) {
      version_ = (s.heldVersion << 20) + s.ddlVersion;
      return;
    }
    if (!s.versionVm)
      sqlite3_prepare_v3(s.db, "PRAGMA main.schema_version", -1, SQLITE_PREPARE_PERSISTENT,
                         &s.versionVm, nullptr);
    s.heldVersion = 0;
    s.versionKnown = false;
    if (s.versionVm && sqlite3_step(s.versionVm) == SQLITE_ROW) {
      s.heldVersion = sqlite3_column_int64(s.versionVm, 0);
      s.versionHeld = mine_ = true;
      s.versionKnown = pagerVersion(s.db, s.versionPager);
      s.versionDdl = s.ddlVersion;
    } else {
      sqlite3_reset(s.versionVm);
    }
  }
  version_ = (s.heldVersion << 20) + s.ddlVersion;
}

void ReadHold::release() {
  if (!mine_) return;
  mine_ = false;
  s_.versionHeld = false;
  sqlite3_reset(s_.versionVm);
}

int64_t dataVersion(Session& s) {
  sqlite3_stmt*& vm = s.ctlVm[static_cast<int>(Ctl::DataVersion)];
  if (!vm)
    sqlite3_prepare_v3(s.db, "PRAGMA main.data_version", -1, SQLITE_PREPARE_PERSISTENT, &vm,
                       nullptr);
  int64_t v = -1;
  if (vm && sqlite3_step(vm) == SQLITE_ROW) v = sqlite3_column_int64(vm, 0);
  if (vm) sqlite3_reset(vm);
  return v;
}

bool sessionDrop(Session* s) {
  std::unique_ptr<Session> dead;
  {
    std::lock_guard<std::mutex> g(reg().mu);
    auto it = reg().byName.find(s->name);
    if (it == reg().byName.end() || it->second.get() != s) return false;
    dead = std::move(it->second);
    reg().byName.erase(it);
    if (currentSession() == s) markCurrent(nullptr);
  }
  if (dead->sqlTxn && dead->db && !dead->broken) execSql(dead->db, "ROLLBACK");
  return true;
}

void sessionRestoreCurrent(Session* s) {
  std::lock_guard<std::mutex> g(reg().mu);
  bool alive = false;
  for (auto& [n, sp] : reg().byName) alive = alive || sp.get() == s;
  if (s && (!alive || (s->current && s->owner != std::this_thread::get_id()))) return;
  markCurrent(s);
}

namespace {

bool fileGone(const std::string& file, dev_t dev, ino_t ino) {
  if (file.empty()) return false;
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return st.st_ino != ino || st.st_dev != dev;
}

}  // namespace

bool dbGone(const Session& s) { return fileGone(s.dbFile, s.dbDev, s.dbIno); }

bool dbGoneLately(Session& s) {
  // Reads of a vanished file still answer what it held; what must never answer success,
  // a commit into it, looks every time. The coarse clock is read without a system call.
  constexpr int64_t kEveryNs = 100'000'000;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const int64_t at = int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  if (s.goneCheckedAt != 0 && at - s.goneCheckedAt < kEveryNs) return false;
  s.goneCheckedAt = at;
  return dbGone(s);
}

bool databaseInUse(const Session& self, const std::string& server, const std::string& db) {
  std::lock_guard<std::mutex> g(reg().mu);
  for (auto& [n, sp] : reg().byName)
    if (sp.get() != &self && sp->server.name == server && sp->dbname == db) return true;
  return false;
}

// --------------------------------------------------------------------- transactions

IxError runSql(Session& s, const std::string& sql, Op op) {
  s.lockTimedOut = false;
  int rc = execSql(s.db, sql);
  return rc ? fromSqlite(s.db, rc, op, s.lockTimedOut) : IxError{};
}

int runCtl(Session& s, Ctl which) {
  static const char* const kText[] = {"BEGIN IMMEDIATE",  "COMMIT",
                                      "ROLLBACK",         "SAVEPOINT ixr_stmt",
                                      "RELEASE ixr_stmt", "ROLLBACK TO ixr_stmt",
                                      "PRAGMA main.data_version", "BEGIN",
                                      "DELETE FROM main.systables WHERE 0"};
  static_assert(sizeof kText / sizeof kText[0] == static_cast<size_t>(Ctl::Count));
  sqlite3_stmt*& vm = s.ctlVm[static_cast<int>(which)];
  if (!vm) {
    int rc = sqlite3_prepare_v3(s.db, kText[static_cast<int>(which)], -1, SQLITE_PREPARE_PERSISTENT,
                                &vm, nullptr);
    if (rc) return rc;
  }
  int rc = sqlite3_step(vm);
  sqlite3_reset(vm);
  // The statement taken back may have written catalog rows (the rollback hook sees only
  // whole transactions).
  if (which == Ctl::RollbackTo && s.cat) s.cat->invalidate();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// BEGIN IMMEDIATE would take the write lock of every attached database, sysmaster's too,
// for the whole transaction: writers in different databases of one server would wait for
// each other. A statement that writes to main and changes nothing takes main's alone.
IxError beginWrite(Session& s, Op op) {
  s.lockTimedOut = false;
  if (s.dbname.empty()) {
    int rc = runCtl(s, Ctl::BeginImmediate);
    return rc ? fromSqlite(s.db, rc, op, s.lockTimedOut) : IxError{};
  }
  int rc = runCtl(s, Ctl::Begin);
  if (rc) return fromSqlite(s.db, rc, op, s.lockTimedOut);
  rc = runCtl(s, Ctl::LockMain);
  if (!rc) return {};
  IxError e = fromSqlite(s.db, rc, op, s.lockTimedOut);
  runCtl(s, Ctl::Rollback);
  return e;
}

namespace {

// A transaction SQLite took back by itself closes the cursors, hold cursors included.
void closeCursorsAtRollback(Session& s) {
  for (auto& [n, c] : s.cursors) {
    if (c->vm) sqlite3_reset(c->vm);
    c->dropKept();
    c->open = c->pending = c->hasRow = false;
  }
}

}  // namespace

namespace {

constexpr size_t kKeptBound = size_t{4} << 20;
std::atomic<size_t> g_keptBound{kKeptBound};
std::atomic<size_t> g_keptPeak{0};

}  // namespace

void testLockNap(int ms) {
  g_lockNapMs.store(ms);
  g_lockNaps.store(0);
}

int testLockNaps() { return g_lockNaps.load(); }

void testKeptBound(size_t bytes) {
  g_keptBound.store(bytes ? bytes : kKeptBound);
  g_keptPeak.store(0);
}

size_t testKeptPeak() { return g_keptPeak.load(); }

void settleCursor(Session& s, Cursor& c) {
  if (!c.open || c.settled || c.proc || !c.vm) return;
  if (c.atEnd) {
    sqlite3_reset(c.vm);
    return;
  }
  c.kept.start(static_cast<size_t>(sqlite3_column_count(c.vm)),
               g_keptBound.load(std::memory_order_relaxed));
  bool whole = true;
  // The row OPEN stepped onto is still to be fetched.
  int rc = c.pending ? SQLITE_ROW : sqlite3_step(c.vm);
  for (; rc == SQLITE_ROW; rc = sqlite3_step(c.vm))
    if (!(whole = c.kept.append(c.vm))) break;
  if (whole && !c.kept.finish()) whole = false;
  // The rows past those kept are lost: the fetch that reaches them says why.
  if (!whole)
    c.keptError = c.kept.error();
  else if (rc != SQLITE_DONE)
    c.keptError = fromSqlite(s.db, rc, Op::Read, false);
  const size_t bytes = c.kept.memoryBytes();
  for (size_t peak = g_keptPeak.load();
       bytes > peak && !g_keptPeak.compare_exchange_weak(peak, bytes);) {
  }
  sqlite3_reset(c.vm);
  c.pending = false;
  c.settled = true;
}

void statementSnapshot(Session& s, const Cursor* except) {
  if (!s.db) return;
  for (auto& [n, c] : s.cursors)
    if (c.get() != except) settleCursor(s, *c);
  if (s.inTxn && s.sqlTxn && !s.versionHeld && s.isolation < kRepeatableRead &&
      sqlite3_get_autocommit(s.db) == 0 && sqlite3_txn_state(s.db, nullptr) == SQLITE_TXN_READ &&
      runCtl(s, Ctl::Commit) == SQLITE_OK)
    s.sqlTxn = false;
}

bool txnLost(Session& s) {
  if (!s.sqlTxn || !s.db || !sqlite3_get_autocommit(s.db)) return false;
  s.sqlTxn = false;
  closeCursorsAtRollback(s);
  if (s.cat) s.cat->invalidate();
  // A branch whose work is gone can only be rolled back (xa_end marks it so).
  if (s.branchWork) s.branchLost = true;
  return true;
}

IxError rolledBack(const IxError& cause) {
  // A lost link says all there is: the session can do nothing more.
  if (cause.code == IXR_E_TXN_ROLLED_BACK || cause.code == IXR_E_LINK_LOST) return cause;
  std::string why = cause.name.empty() ? "error" : cause.name;
  return ixErr(IXR_E_TXN_ROLLED_BACK, why + " (" + std::to_string(cause.code) + ")", cause.isam);
}

// The SQLite transaction behind an Informix one starts with its first statement: at once
// with the write lock when that statement writes (so that a lock wait can wait), deferred
// when it reads. One SQLite took back by itself is begun afresh.
IxError txnImplicit(Session& s, bool write, Op writeOp, const TableDef* target) {
  if (!s.db) return {};
  if (s.ansi() && !s.inTxn) s.inTxn = true;
  txnLost(s);
  if (s.branchLost) return ixErr(IXR_E_TXN_ROLLED_BACK, "the global transaction branch");
  if (write && s.inTxn && s.sqlTxn && !s.dbname.empty() &&
      sqlite3_txn_state(s.db, "main") == SQLITE_TXN_READ) {
    // A table an in-doubt branch holds refuses the write, as its guard would once the
    // write lock is taken: at repeatable read the transaction could then keep its snapshot
    // only by keeping the lock, which the branch's completion waits for. A snapshot older
    // than the hold's end sees it still, and would be refused as stale all the same.
    if (target && s.isolation >= kRepeatableRead && target->schema == "main" &&
        tableInDoubt(s.db, target->name))
      return lockedByBranch(writeOp);
    // A transaction that has read (at repeatable read) takes the write lock now. SQLite
    // never waits for a lock a reading transaction asks for, so the lock mode's wait is
    // done here; a snapshot older than the last commit still fails at once.
    s.lockTimedOut = false;
    for (int n = 0;; ++n) {
      int rc = runCtl(s, Ctl::LockMain);
      if (rc == SQLITE_OK) return {};
      if (rc != SQLITE_BUSY || !busyHandler(&s, n))
        return fromSqlite(s.db, rc, writeOp, s.lockTimedOut);
    }
  }
  if (!s.inTxn || s.sqlTxn) return {};
  if (auto e = write ? beginWrite(s, writeOp) : runSql(s, "BEGIN", Op::Read)) return e;
  s.sqlTxn = true;
  s.snapshotShown = false;
  s.txnChanges = sqlite3_total_changes64(s.db);
  s.txnSchemaWrites = s.schemaWrites;
  // Preparing a branch rolls back to this savepoint: its work leaves the database while
  // its connection keeps the write lock.
  if (s.branchWork) {
    s.branchBase = sqlite3_total_changes64(s.db);
    return runSql(s, "SAVEPOINT ixr_branch", Op::Other);
  }
  return {};
}

// A branch that changed nothing lets go after a refused statement, so that a prepared
// branch it waited for does not wait for it in turn. At repeatable read a snapshot it has
// shown is the branch's: one that holds no write lock is kept; one that took the lock is
// kept with it, unless an in-doubt branch's hold refused the statement (that branch's
// completion would wait for this one): then the branch lets go and can only roll back,
// having changed nothing. A transaction of the session's own keeps its SQLite
// transaction at repeatable read, whose snapshot it is, and one that holds no write lock;
// rolling back one that changed nothing takes back no catalog row.
bool letGo(Session& s, bool failed, bool held) {
  if (!s.sqlTxn || !s.db || sqlite3_get_autocommit(s.db)) return false;
  bool lose = false;
  if (s.branchWork) {
    if (!failed || sqlite3_total_changes64(s.db) != s.branchBase) return false;
    if (s.isolation >= kRepeatableRead &&
        (sqlite3_txn_state(s.db, "main") != SQLITE_TXN_WRITE || (s.snapshotShown && !held)))
      return false;
    lose = s.isolation >= kRepeatableRead && s.snapshotShown;
  } else {
    if (!s.inTxn || s.isolation >= kRepeatableRead ||
        sqlite3_txn_state(s.db, "main") != SQLITE_TXN_WRITE ||
        sqlite3_total_changes64(s.db) != s.txnChanges || s.schemaWrites != s.txnSchemaWrites)
      return false;
  }
  // A statement still stepping would be cut off by the rollback.
  for (sqlite3_stmt* vm = sqlite3_next_stmt(s.db, nullptr); vm; vm = sqlite3_next_stmt(s.db, vm))
    if (sqlite3_stmt_busy(vm)) return false;
  if (s.branchWork) {
    if (execSql(s.db, "ROLLBACK") != SQLITE_OK) return false;
    s.sqlTxn = false;
    if (!lose) return false;
    closeCursorsAtRollback(s);
    s.branchLost = true;
    return true;
  }
  sqlite3_rollback_hook(s.db, nullptr, nullptr);
  if (runCtl(s, Ctl::Rollback) == SQLITE_OK) s.sqlTxn = false;
  sqlite3_rollback_hook(s.db, rollbackInvalidates, s.cat.get());
  return false;
}

IxError txnBegin(Session& s) {
  if (s.branchWork) return ixErr(IXR_E_IN_TXN);
  if (s.dbname.empty()) return ixErr(IXR_E_NO_DB_SELECTED);
  if (!s.logged()) return ixErr(IXR_E_NO_TXN);
  if (s.inTxn) return ixErr(IXR_E_IN_TXN);
  s.inTxn = true;
  return {};
}

// COMMIT or ROLLBACK: needs a transaction, except on an ANSI database, which is always
// in one (an empty one ends without a statement).
IxError txnEnd(Session& s, bool commit) {
  // Only the transaction manager ends a branch.
  if (s.branchWork) return ixErr(IXR_E_GLOBAL_TXN);
  if (s.dbname.empty()) return ixErr(IXR_E_NO_DB_SELECTED);
  if (!s.logged()) return ixErr(IXR_E_NOT_IN_TXN);
  if (!s.inTxn) return s.ansi() ? IxError{} : ixErr(IXR_E_NOT_IN_TXN);
  // Work SQLite already took back (the failure said so) leaves nothing to end.
  txnLost(s);
  // Open cursors outlive the transaction with the rows of their own snapshot: none
  // holds the next transaction on this one's.
  for (auto& [n, c] : s.cursors) settleCursor(s, *c);
  // Only a rollback that takes work back can take back rows the cursors delivered.
  if (!commit && s.sqlTxn &&
      (sqlite3_total_changes64(s.db) != s.txnChanges || s.schemaWrites != s.txnSchemaWrites))
    for (auto& [n, c] : s.cursors) c->undone = c->undone || c->open;
  if (s.sqlTxn) {
    if (IxError e = runSql(s, commit ? "COMMIT" : "ROLLBACK", Op::Other)) {
      // A ROLLBACK whose transaction is gone all the same has done what it was asked.
      const bool gone = sqlite3_get_autocommit(s.db) || runCtl(s, Ctl::Rollback) == SQLITE_OK;
      s.sqlTxn = false;
      if (!commit && gone) {
        s.inTxn = false;
        return {};
      }
      // SQLite takes back a transaction whose commit cannot be written (a full disk, an
      // I/O error); one it still holds is taken back above. Either way the work is gone
      // and the session stays in a transaction of its own, now empty, as the caller's
      // record says after a failed COMMIT: its next statement begins one, and ROLLBACK
      // ends it.
      closeCursorsAtRollback(s);
      return rolledBack(e);
    }
  }
  s.inTxn = s.sqlTxn = false;
  return {};
}

IxError txnCommit(Session& s) { return txnEnd(s, true); }
IxError txnRollback(Session& s) { return txnEnd(s, false); }

}  // namespace ixr

using namespace ixr;

namespace {

// The session named (NULL or empty: the calling thread's current one).
// REQUIRES: registry lock held.
IxError namedOrCurrent(const char* name, Session*& out) {
  if (name && *name) {
    auto it = reg().byName.find(name);
    if (it == reg().byName.end()) return ixErr(IXR_E_NO_CONNECTION, name);
    out = it->second.get();
    return {};
  }
  out = currentSession();
  return out ? IxError{} : ixErr(IXR_E_NO_CONNECTION, "CURRENT");
}

// "db", "db@server", "@server", "default".
void splitTarget(const char* target, std::string& db, std::string& server) {
  std::string t = target ? target : "";
  size_t at = t.find('@');
  if (at != std::string::npos) {
    server = t.substr(at + 1);
    t = t.substr(0, at);
  }
  db = t == "default" ? std::string() : t;
}

}  // namespace

extern "C" {

IxrCommArea* ixr_sqlca(void) { return &tl_ca; }
IxrConnInfo* ixr_conninfo(void) { return &tl_info; }

int ixr_server_create(const char* name, int kind, const char* users) {
  Call c("CREATE SERVER", name, false);
  if (!c.ok()) return c.code();
  return c.end(serverCreate(name ? name : "", kind, users));
}

int ixr_session_user(char* buf, size_t size) {
  const Session* s = currentSession();
  if (s == nullptr || buf == nullptr || size <= s->user.size()) return -1;
  std::memcpy(buf, s->user.c_str(), s->user.size() + 1);
  return 0;
}

int ixr_servers_root(char* buf, size_t size) {
  std::string r = serversRoot();
  if (!buf || size <= r.size()) return -1;
  std::memcpy(buf, r.c_str(), r.size() + 1);
  return 0;
}

int ixr_connect(const char* database, const char* name) {
  Call c("CONNECT", database, false);
  if (!c.ok()) return c.code();
  std::string db, server;
  splitTarget(database, db, server);
  if (server.empty() && tl_info.server) server = tl_info.server;
  if (server.empty())
    if (const char* env = std::getenv("INFORMIXSERVER")) server = env;
  if (server.empty()) return c.end(ixErr(IXR_E_NO_SERVER_NAME));
  auto s = std::make_unique<Session>();
  s->name = name && *name ? name : (database && *database ? database : "default");
  if (auto e = serverLoad(server, s->server)) return c.end(e);
  std::string user = tl_info.user && *tl_info.user ? tl_info.user : osUser();
  if (s->server.hasUsers) {
    auto it = s->server.users.find(user);
    std::string pw = tl_info.password ? tl_info.password : "";
    if (it == s->server.users.end() || !passwordMatches(it->second, pw))
      return c.end(ixErr(IXR_E_BAD_USER, user));
  }
  s->user = user;
  s->readOnly = tl_info.readonly != 0;
  s->delimIdent = tl_info.delimident != 0;
  s->fn.user = user;
  {
    std::lock_guard<std::mutex> g(reg().mu);
    if (reg().byName.count(s->name)) return c.end(ixErr(IXR_E_CONNECTION_IN_USE, s->name));
  }
  // The server numbers its sessions across processes. One it cannot register takes a
  // number of this process from a range the server does not reach. It is registered
  // before its database opens, so that the database is listed as its own once open.
  if (int64_t sid = sessionRegister(s->server, user); sid > 0) {
    s->fn.sessionId = sid;
    s->registeredBy = processId();
  } else if (sid < 0) {
    const int err = static_cast<int>(-sid);
    return c.end(ixErr(IXR_E_CANNOT_CONNECT, s->server.name,
                       err == ENOSPC || err == EDQUOT ? IXR_ISAM_NO_SPACE : 0));
  } else {
    std::lock_guard<std::mutex> g(reg().mu);
    s->fn.sessionId = kUnregisteredSessions + ++reg().sessions;
  }
  if (auto e = sessionOpenDb(*s, db)) return c.end(e);
  IxrCommArea& ca = c.ca();
  if (s->logged()) ca.sqlwarn[1] = 'W';
  if (s->ansi()) ca.sqlwarn[2] = 'W';
  if (s->online()) ca.sqlwarn[3] = 'W';
  if (s->logged() || s->ansi() || s->online()) ca.sqlwarn[0] = 'W';
  Session* raw = s.get();
  {
    std::lock_guard<std::mutex> g(reg().mu);
    if (reg().byName.count(raw->name)) return c.end(ixErr(IXR_E_CONNECTION_IN_USE, raw->name));
    reg().byName[raw->name] = std::move(s);
    markCurrent(raw);
  }
  c.s = raw;
  return c.endKeep();
}

int ixr_disconnect(const char* name) {
  Call c("DISCONNECT", name, false);
  if (!c.ok()) return c.code();
  std::unique_ptr<Session> dead;
  Session* xaTarget = nullptr;
  {
    std::lock_guard<std::mutex> g(reg().mu);
    Session* target = nullptr;
    if (auto e = namedOrCurrent(name, target)) return c.end(e);
    if (target != currentSession()) return c.end(ixErr(IXR_E_NOT_CURRENT, name));
    if (target->xaThread) xaTarget = target;
  }
  // A session of xa_open stays while a branch is associated with it or suspended by it;
  // only its own thread reaches it, so it cannot go away in between.
  if (xaTarget && !xaReleaseSession(*xaTarget)) return c.end(ixErr(IXR_E_TXN_OPEN));
  {
    std::lock_guard<std::mutex> g(reg().mu);
    Session* target = nullptr;
    if (auto e = namedOrCurrent(name, target)) return c.end(e);
    if (target != currentSession()) return c.end(ixErr(IXR_E_NOT_CURRENT, name));
    c.s = target;
    auto it = reg().byName.find(target->name);
    dead = std::move(it->second);
    reg().byName.erase(it);
    markCurrent(nullptr);
  }
  if (dead->sqlTxn && dead->db && !dead->broken) execSql(dead->db, "ROLLBACK");
  int code = c.end({});
  c.s = nullptr;
  dead.reset();
  return code;
}

int ixr_set_connection(const char* name, int dormant) {
  Call c("SET CONNECTION", dormant ? "DORMANT" : "", false);
  if (!c.ok()) return c.code();
  std::lock_guard<std::mutex> g(reg().mu);
  Session* cur = currentSession();
  Session* target = nullptr;
  if (auto e = namedOrCurrent(name, target)) return c.end(e);
  c.s = target;
  if (target->broken) return c.end(ixErr(IXR_E_LINK_LOST));
  if (dormant) {
    if (target != cur) return c.end(ixErr(IXR_E_NOT_CURRENT, target->name));
    markCurrent(nullptr);
    target->current = false;
    target->owner = std::thread::id();
    return c.end({});
  }
  if ((target->current && target->owner != std::this_thread::get_id()) ||
      (target->xaThread && target->xaThread != threadToken()))
    return c.end(ixErr(IXR_E_CONNECTION_IN_USE, target->name));
  markCurrent(target);
  return c.end({});
}

int ixr_begin_work(void) {
  Call c("BEGIN WORK", nullptr, true, true);
  if (!c.ok()) return c.code();
  return c.end(txnBegin(*c.s));
}

int ixr_commit_work(void) {
  Call c("COMMIT WORK", nullptr, true, true);
  if (!c.ok()) return c.code();
  return c.end(txnCommit(*c.s));
}

int ixr_rollback_work(void) {
  Call c("ROLLBACK WORK", nullptr);
  if (!c.ok()) return c.code();
  return c.end(txnRollback(*c.s));
}

int ixr_interrupt(const char* name) {
  std::lock_guard<std::mutex> g(reg().mu);
  Session* target = nullptr;
  if (name && *name) {
    auto it = reg().byName.find(name);
    if (it != reg().byName.end()) target = it->second.get();
  } else {
    target = currentSession();
  }
  if (!target) return IXR_E_NO_CONNECTION;
  // Only a request under way is interrupted; the next call clears the flag.
  if (target->inCall.load(std::memory_order_acquire))
    target->interrupt.store(true, std::memory_order_relaxed);
  return 0;
}

int ixr_set_deadline(const char* name, int64_t ms) {
  std::lock_guard<std::mutex> g(reg().mu);
  auto it = reg().byName.find(name ? name : "");
  if (it == reg().byName.end()) return IXR_E_NO_CONNECTION;
  int64_t at = 0;
  if (ms >= 0) {
    constexpr int64_t kCentury = int64_t{100} * 366 * 24 * 3600 * 1000;
    if (ms > kCentury) ms = kCentury;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    at = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() + ms * 1000000;
    if (at == 0) at = 1;
  }
  it->second->deadline.store(at, std::memory_order_relaxed);
  return 0;
}

int ixr_current_database(char* buf, size_t size) {
  const Session* s = currentSession();
  if (s == nullptr) return IXR_E_NO_CONNECTION;
  if (buf == nullptr || size <= s->dbname.size()) return -1;
  std::memcpy(buf, s->dbname.c_str(), s->dbname.size() + 1);
  return 0;
}

int ixr_in_transaction(void) {
  const Session* s = currentSession();
  if (s == nullptr) return IXR_E_NO_CONNECTION;
  return s->inTxn ? 1 : 0;
}

int ixr_connection_dead(const char* name) {
  std::string file;
  dev_t dev = 0;
  ino_t ino = 0;
  const Session* seen = nullptr;
  {
    std::lock_guard<std::mutex> g(reg().mu);
    auto it = reg().byName.find(name ? name : "");
    if (it == reg().byName.end()) return IXR_E_NO_CONNECTION;
    if (it->second->broken) return 1;
    seen = it->second.get();
    file = it->second->dbFile;
    dev = it->second->dbDev;
    ino = it->second->dbIno;
  }
  if (!fileGone(file, dev, ino)) return 0;
  // Once it answered dead, no request of the session answers success.
  std::lock_guard<std::mutex> g(reg().mu);
  if (auto it = reg().byName.find(name ? name : "");
      it != reg().byName.end() && it->second.get() == seen && it->second->dbFile == file &&
      it->second->dbIno == ino && it->second->dbDev == dev)
    it->second->broken = true;
  return 1;
}

}  // extern "C"

namespace ixr {

void testBreakSession(const char* name) {
  std::lock_guard<std::mutex> g(reg().mu);
  auto it = reg().byName.find(name ? name : "");
  if (it != reg().byName.end()) it->second->broken = true;
}

void testDropAll() {
  xaResetAll();
  std::map<std::string, std::unique_ptr<Session>> all;
  {
    std::lock_guard<std::mutex> g(reg().mu);
    all.swap(reg().byName);
    reg().epoch++;
    tl_cur.s = nullptr;
  }
  all.clear();
}

}  // namespace ixr
