// ixr_server.cpp -- server directories, their configuration and database files.
// Threading: callers serialise creation and dropping; SQLite's file locks protect the
// files against other processes.
#include "platform/informix/ixr_server.h"

#include "platform/informix/ixr_api.h"
#include "platform/informix/ixr_catalog.h"
#include "platform/informix/ixr_datetime.h"
#include "platform/informix/ixr_db.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sha2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace ixr {
namespace {

// Makes path and its missing parents. Every directory made here is its owner's alone
// (0700, whatever the umask): a server's files hold what only its users may read.
// Directories that exist keep the modes they have.
bool makeDirs(const std::string& path) {
  std::string at;
  size_t from = 0;
  while (from <= path.size()) {
    size_t cut = path.find('/', from);
    if (cut == std::string::npos) cut = path.size();
    at = path.substr(0, cut);
    from = cut + 1;
    if (at.empty()) continue;
    if (mkdir(at.c_str(), 0700) == 0) {
      if (chmod(at.c_str(), 0700) != 0) return false;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes an empty file for SQLite to build a database in, readable and writable by its
// owner alone (0600, whatever the umask). SQLite gives the journal, WAL and
// shared-memory files it adds beside a database the database file's own mode.
bool makePrivateFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = fchmod(fd, 0600) == 0;
  return close(fd) == 0 && ok;
}

bool validServerName(const std::string& s) {
  if (s.empty() || s.size() > 128) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

std::string lowerName(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

bool validDbName(const std::string& s) {
  if (s.empty() || s.size() > 128 || s == "sysmaster") return false;
  if (!((s[0] >= 'a' && s[0] <= 'z') || s[0] == '_')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) return false;
  return true;
}

std::string serversRoot() {
  if (const char* r = std::getenv("KES_INFORMIX_SERVERS"); r && *r) return r;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (struct passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  if (home && *home) return std::string(home) + "/.kestrane/informix";
  return "/tmp/kestrane-informix-" + std::to_string(getuid());
}

namespace {

constexpr const char* kHashTag = "$sha256$";
constexpr unsigned kHashRounds = 4096;

std::string hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

std::string digest(const std::string& salt, const std::string& password, unsigned rounds) {
  uint8_t h[SHA256_DIGEST_LENGTH] = {};
  for (unsigned r = 0; r <= rounds; ++r) {
    SHA2_CTX ctx;
    SHA256Init(&ctx);
    if (r > 0) SHA256Update(&ctx, h, sizeof h);
    SHA256Update(&ctx, reinterpret_cast<const uint8_t*>(salt.data()), salt.size());
    SHA256Update(&ctx, reinterpret_cast<const uint8_t*>(password.data()), password.size());
    SHA256Final(h, &ctx);
  }
  return hex(h, sizeof h);
}

// The configuration as text: users in their stored forms, between a first line that
// says the file is whole only with its last and that last line, so that a file cut
// anywhere (a line that kept "kind" and lost "users") reads as damaged, never as a server
// any user may enter. Earlier releases read both lines as nothing.
constexpr const char* kConfFirst = "format=2";
constexpr const char* kConfLast = "end";

std::string confText(int kind, bool hasUsers, const std::map<std::string, std::string>& users) {
  std::string text =
      std::string(kConfFirst) + "\nkind=" + (kind == IXR_SERVER_ONLINE ? "online" : "se") + "\n";
  if (hasUsers) {
    text += "users=on\n";
    for (const auto& [user, stored] : users) text += "user=" + user + ":" + stored + "\n";
  }
  return text + kConfLast + "\n";
}

bool isHex(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A digest as passwordHash writes it: $sha256$rounds$salt$digest.
bool wellFormedDigest(const std::string& stored) {
  const std::string rest = stored.substr(std::strlen(kHashTag));
  const size_t a = rest.find('$'), b = a == std::string::npos ? a : rest.find('$', a + 1);
  if (a == 0 || b == std::string::npos || a > 7) return false;
  for (size_t i = 0; i < a; ++i)
    if (rest[i] < '0' || rest[i] > '9') return false;
  return isHex(rest.substr(a + 1, b - a - 1), 32) && isHex(rest.substr(b + 1), 64);
}

// Reads the text of server.conf into out (kind and users). False for anything this or an
// earlier release did not write: an empty, cut or garbled file, a line it does not know,
// no kind. A file of an earlier release has no first and last lines and may hold
// passwords in clear text (clearText is then set).
bool parseConf(const std::string& text, ServerInfo& out, bool& clearText) {
  if (text.empty() || text.back() != '\n' || text.find('\0') != std::string::npos) return false;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  const bool marked = lines.front() == kConfFirst;
  if (marked) {
    if (lines.size() < 2 || lines.back() != kConfLast) return false;
    lines.pop_back();
    lines.erase(lines.begin());
  }
  bool kind = false;
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "kind" && !kind && (v == "online" || v == "se")) {
      out.kind = v == "online" ? IXR_SERVER_ONLINE : IXR_SERVER_SE;
      kind = true;
    } else if (k == "users" && v == "on") {
      out.hasUsers = true;
    } else if (k == "user") {
      const size_t c = v.find(':');
      std::string stored = c == std::string::npos ? std::string() : v.substr(c + 1);
      if (stored.compare(0, std::strlen(kHashTag), kHashTag) == 0) {
        if (!wellFormedDigest(stored)) return false;
      } else {
        // Only an earlier release wrote passwords in clear text.
        if (marked) return false;
        clearText = true;
        stored = passwordHash(stored);
      }
      out.users[v.substr(0, c)] = stored;
      out.hasUsers = true;
    } else {
      return false;
    }
  }
  return kind;
}

// Replaces dir/server.conf with text as one step: a private temporary file written
// whole, flushed, then renamed over the old one, so that no reader ever sees half a
// file and no other user can read the password digests.
bool writeConf(const std::string& dir, const std::string& text) {
  std::string tmp = dir + "/server.conf.XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(tmp.c_str(), (dir + "/server.conf").c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace

std::string passwordHash(const std::string& password) {
  uint8_t salt[16] = {};
  size_t got = 0;
  while (got < sizeof salt) {
    ssize_t n = getrandom(salt + got, sizeof salt - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  const std::string s = hex(salt, sizeof salt);
  return kHashTag + std::to_string(kHashRounds) + "$" + s + "$" + digest(s, password, kHashRounds);
}

bool passwordMatches(const std::string& stored, const std::string& password) {
  std::string want;
  if (stored.compare(0, std::strlen(kHashTag), kHashTag) == 0) {
    // $sha256$rounds$salt$digest
    std::string rest = stored.substr(std::strlen(kHashTag));
    size_t a = rest.find('$'), b = a == std::string::npos ? a : rest.find('$', a + 1);
    if (b == std::string::npos) return false;
    unsigned long rounds = std::strtoul(rest.substr(0, a).c_str(), nullptr, 10);
    if (rounds > 1000000) return false;
    want = rest.substr(b + 1);
    std::string got = digest(rest.substr(a + 1, b - a - 1), password, static_cast<unsigned>(rounds));
    if (got.size() != want.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < got.size(); ++i) diff |= static_cast<unsigned char>(got[i] ^ want[i]);
    return diff == 0;
  }
  // An older file's clear text, until the file is next written.
  if (stored.size() != password.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < stored.size(); ++i)
    diff |= static_cast<unsigned char>(stored[i] ^ password[i]);
  return diff == 0;
}

IxError serverCreate(const std::string& name0, int kind, const char* users) {
  std::string name = lowerName(name0);
  if (!validServerName(name)) return ixErr(IXR_E_NO_SERVER, name0);
  std::string dir = serversRoot() + "/" + name;
  if (!makeDirs(dir)) return ixErr(IXR_E_NO_SERVER, name0);
  std::map<std::string, std::string> stored;
  if (users) {
    std::stringstream ss(users);
    std::string item;
    while (std::getline(ss, item, ',')) {
      if (item.empty()) continue;
      size_t c = item.find(':');
      stored[item.substr(0, c)] =
          passwordHash(c == std::string::npos ? std::string() : item.substr(c + 1));
    }
  }
  if (!writeConf(dir, confText(kind, users != nullptr, stored)))
    return ixErr(IXR_E_NO_SERVER, name0);
  ServerInfo s;
  if (auto e = serverLoad(name, s)) return e;
  return sysmasterEnsure(s);
}

namespace {

// The configurations this process read, each with the file it came from as it was then:
// a connect reads the file again only once it was replaced or written since.
struct LoadedConfs {
  struct Conf {
    FileStamp file;
    ServerInfo info;
  };
  std::mutex mu;
  std::map<std::string, Conf> byPath;
};

LoadedConfs& loadedConfs() {
  static auto* l = new LoadedConfs();  // lives to the end of the process
  return *l;
}

}  // namespace

namespace {

// A server that is not there: the message says where it was looked for and what
// names that place, for the user who made it somewhere else.
IxError noSuchServer(const std::string& name) {
  const char* set = std::getenv("KES_INFORMIX_SERVERS");
  return ixErr(IXR_E_NO_SERVER,
               name + " (no server of that name in " + serversRoot() +
                   (set && *set ? ", the directory KES_INFORMIX_SERVERS names)"
                                : "; set KES_INFORMIX_SERVERS to the directory that holds it)"));
}

}  // namespace

IxError serverLoad(const std::string& name0, ServerInfo& out) {
  std::string name = lowerName(name0);
  if (!validServerName(name)) return ixErr(IXR_E_NO_SERVER, name0);
  out = ServerInfo{};
  out.name = name;
  out.dir = serversRoot() + "/" + name;
  const std::string path = out.dir + "/server.conf";
  struct stat before;
  const bool there = stat(path.c_str(), &before) == 0;
  // Only a server that is not there is unknown; one whose file is there but cannot be
  // read lets nobody in.
  if (!there && errno != ENOENT && errno != ENOTDIR) return ixErr(IXR_E_NOT_TRUSTED, path);
  const bool known = there && S_ISREG(before.st_mode);
  if (there && !known) return ixErr(IXR_E_NOT_TRUSTED, path);
  if (known) {
    LoadedConfs& l = loadedConfs();
    std::lock_guard<std::mutex> g(l.mu);
    if (auto it = l.byPath.find(path);
        it != l.byPath.end() && it->second.file == FileStamp::of(before)) {
      out = it->second.info;
      return {};
    }
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) return known ? ixErr(IXR_E_NOT_TRUSTED, path) : noSuchServer(name0);
  std::stringstream whole;
  whole << f.rdbuf();
  const bool readWhole = !f.bad();
  f.close();
  bool clearText = false;
  if (!readWhole || !parseConf(whole.str(), out, clearText)) {
    out = ServerInfo{};
    return ixErr(IXR_E_NOT_TRUSTED, path);
  }
  // A file of an older release holds passwords in clear text: it is written again with
  // their digests. A directory that cannot be written keeps it as it is; the digests
  // in memory check the passwords all the same.
  if (clearText) (void)writeConf(out.dir, confText(out.kind, out.hasUsers, out.users));
  // Kept only when the file read is the one looked at (not replaced in between) and is
  // not written again (clear text): the next connect then reads what it sees.
  struct stat after;
  if (known && !clearText && stat(path.c_str(), &after) == 0) {
    LoadedConfs& l = loadedConfs();
    if (FileStamp::of(after) == FileStamp::of(before)) {
      std::lock_guard<std::mutex> g(l.mu);
      l.byPath[path] = {FileStamp::of(before), out};
    }
  }
  return {};
}

std::string dbPath(const ServerInfo& s, const std::string& db) {
  return s.dir + "/" + lowerName(db) + ".db";
}
std::string sysmasterPath(const ServerInfo& s) { return s.dir + "/sysmaster.db"; }

bool dbExists(const ServerInfo& s, const std::string& db) {
  struct stat st;
  return validDbName(lowerName(db)) && stat(dbPath(s, db).c_str(), &st) == 0;
}

namespace {
// SQLite's Bloom filter (3.38 on) hashes a join key's bytes, not the key under the
// comparison's collation: 'a' and 'a  ' under RTRIM, 1.00 and 1.0000 under IXDEC hash
// apart, and a join that runs through an automatic index with the filter loses the rows
// that match. The filter only saves time, so it stays off on every connection.
constexpr int kSqliteBloomFilter = 0x00080000;  // SQLITE_BloomFilter of SQLite's own source

void mustCompareThroughCollations(sqlite3* db) {
  sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, db, kSqliteBloomFilter);
}
}  // namespace

int openSqlite(const std::string& path, bool create, sqlite3** out) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), out, flags, nullptr);
  if (rc) return rc;
  sqlite3_extended_result_codes(*out, 1);
  // A double-quoted name SQLite cannot resolve is an error, never a string: the SQL made
  // here names columns bare, and a name gone from the table must not compare as text.
  sqlite3_db_config(*out, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  mustCompareThroughCollations(*out);
  if (path != ":memory:") {
    sqlite3_busy_timeout(*out, 10000);
    rc = sqlite3_exec(*out, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr,
                      nullptr);
    sqlite3_busy_timeout(*out, 0);
    if (rc) return rc;
  }
  return sqlite3_exec(*out, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
}

int openSqliteReadOnly(const std::string& path, sqlite3** out) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      uri += buf;
    } else {
      uri += c;
    }
  }
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2((uri + "?mode=ro").c_str(), out, flags, nullptr);
  // A database left in WAL mode needs its shared-memory file, which a directory that
  // cannot be written cannot hold: nothing can change the file there, so it is read
  // as it stands.
  if (rc == SQLITE_OK) rc = sqlite3_exec(*out, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK && !isDamage(rc)) {
    sqlite3_close_v2(*out);
    *out = nullptr;
    rc = sqlite3_open_v2((uri + "?immutable=1").c_str(), out, flags, nullptr);
  }
  if (rc) return rc;
  sqlite3_extended_result_codes(*out, 1);
  mustCompareThroughCollations(*out);
  return sqlite3_exec(*out, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
}

IxError sysmasterEnsure(const ServerInfo& s) {
  std::string path = sysmasterPath(s);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return {};
  std::string tmp = path + ".new";
  std::remove(tmp.c_str());
  sqlite3* db = nullptr;
  int rc = makePrivateFile(tmp) ? openSqlite(tmp, true, &db) : SQLITE_CANTOPEN;
  IxError e;
  if (rc) {
    e = ixErr(IXR_E_NO_SERVER, s.name);
  } else {
    execSql(db, "BEGIN");
    e = catalogCreateSysmaster(db);
    execSql(db, e ? "ROLLBACK" : "COMMIT");
    execSql(db, "PRAGMA journal_mode=DELETE");
  }
  sqlite3_close(db);
  // Renamed into place only when complete, so that a half-made file is never used.
  if (!e && std::rename(tmp.c_str(), path.c_str()) != 0) e = ixErr(IXR_E_NO_SERVER, s.name);
  std::remove(tmp.c_str());
  return e;
}

namespace {

std::atomic<pid_t> g_processId{0};

void forgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }

}  // namespace

pid_t processId() {
  pid_t pid = g_processId.load(std::memory_order_relaxed);
  if (pid == 0) {
    // The child of a fork asks again (glibc drops the handler with the library).
    static const bool watched = pthread_atfork(nullptr, nullptr, forgetProcessId) == 0;
    pid = getpid();
    if (watched) g_processId.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

namespace {

// What a dropped database left beside its file when its process died half way: a stale
// WAL would be replayed into a new database of the same name.
void removeLeftovers(const std::string& path) {
  for (const char* tail : {"-wal", "-shm", "-journal"}) std::remove((path + tail).c_str());
}

// Lists database db in sysmaster (m) as its file says, in place of a row a half-done
// CREATE or DROP left.
void listDatabase(sqlite3* m, const std::string& db, const std::string& owner, int logMode) {
  Sql del(m, "DELETE FROM sysdatabases WHERE name = ?1");
  del.bind(1, db).run();
  Sql ins(m,
          "INSERT INTO sysdatabases (name, partnum, owner, created, is_logging, is_buff_log, "
          "is_ansi, is_nls, flags) VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, 0, 0)");
  ins.bind(1, db).bind(2, owner).bind(3, dateToday());
  ins.bind(4, logMode != kNoLog ? 1 : 0)
      .bind(5, logMode == kBufferedLog ? 1 : 0)
      .bind(6, logMode == kAnsi ? 1 : 0);
  ins.run();
}

// Runs change on sysmaster in a transaction of its own; a sysmaster that cannot be written
// is left as it is.
template <class F>
void inSysmaster(const ServerInfo& s, F&& change) {
  sqlite3* m = nullptr;
  if (openSqlite(sysmasterPath(s), false, &m) == 0) {
    sqlite3_busy_timeout(m, 10000);
    if (execSql(m, "BEGIN IMMEDIATE") == SQLITE_OK) {
      change(m);
      if (execSql(m, "COMMIT") != SQLITE_OK) execSql(m, "ROLLBACK");
    }
  }
  sqlite3_close(m);
}

// The user a recovered database is listed under: the owner of its file.
std::string fileOwner(const struct stat& st) {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[1024];
  if (getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr)
    return found->pw_name;
  return "informix";
}

}  // namespace

// A database is its file: it exists from the rename that puts the complete file in place
// until the file's removal. The sysmaster row follows each, and a process that died in
// between leaves the row to the next one (databasesReconcile).
IxError dbCreate(const ServerInfo& s, const std::string& db0, int logMode,
                 const std::string& owner) {
  std::string db = lowerName(db0);
  if (!validDbName(db)) return ixErr(IXR_E_BAD_DATABASE_NAME, db0);
  if (auto e = sysmasterEnsure(s)) return e;
  std::string path = dbPath(s, db);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return ixErr(IXR_E_DATABASE_EXISTS, db);
  std::string tmp = path + ".new";
  std::remove(tmp.c_str());
  removeLeftovers(tmp);
  sqlite3* h = nullptr;
  IxError e;
  if (!makePrivateFile(tmp) || openSqlite(tmp, true, &h)) {
    e = ixErr(IXR_E_DATABASE_EXISTS, db);
  } else {
    execSql(h, "BEGIN");
    e = catalogCreate(h, db, owner, logMode);
    execSql(h, e ? "ROLLBACK" : "COMMIT");
    // A WAL file cannot be renamed with its database: checkpoint and go back to a
    // rollback journal for the move; sessions switch to WAL when they open it.
    execSql(h, "PRAGMA journal_mode=DELETE");
  }
  sqlite3_close(h);
  if (!e) removeLeftovers(path);
  if (!e && std::rename(tmp.c_str(), path.c_str()) != 0) e = ixErr(IXR_E_DATABASE_EXISTS, db);
  std::remove(tmp.c_str());
  if (e) return e;
  inSysmaster(s, [&](sqlite3* m) { listDatabase(m, db, owner, logMode); });
  return {};
}

IxError dbDrop(const ServerInfo& s, const std::string& db0) {
  std::string db = lowerName(db0);
  auto unlist = [&](sqlite3* m) {
    Sql del(m, "DELETE FROM sysdatabases WHERE name = ?1");
    del.bind(1, db).run();
  };
  if (!dbExists(s, db)) {
    if (validDbName(db)) inSysmaster(s, unlist);  // the row of a half-done DROP
    return ixErr(IXR_E_NO_DATABASE, db, IXR_ISAM_NOT_FOUND);
  }
  std::string path = dbPath(s, db);
  if (std::remove(path.c_str()) != 0) return ixErr(IXR_E_DATABASE_EXISTS, db);
  removeLeftovers(path);
  inSysmaster(s, unlist);
  return {};
}

namespace {

// The databases whose files are in the server's directory, with their stat, and the
// names sysmaster lists.
void databasesSeen(const ServerInfo& s, std::map<std::string, struct stat>& files,
                   std::set<std::string>& listed) {
  files.clear();
  listed.clear();
  if (DIR* dir = opendir(s.dir.c_str())) {
    while (const dirent* ent = readdir(dir)) {
      const std::string name = ent->d_name;
      if (name.size() <= 3 || name.compare(name.size() - 3, 3, ".db") != 0) continue;
      const std::string db = name.substr(0, name.size() - 3);
      struct stat st;
      if (db == lowerName(db) && validDbName(db) && stat(dbPath(s, db).c_str(), &st) == 0)
        files[db] = st;
    }
    closedir(dir);
  }
  sqlite3* m = nullptr;
  if (openSqliteReadOnly(sysmasterPath(s), &m) == SQLITE_OK) {
    Sql rows(m, "SELECT name FROM sysdatabases");
    while (rows.step() == SQLITE_ROW) listed.insert(rows.str(0));
  }
  sqlite3_close(m);
}

bool sameDatabases(const std::map<std::string, struct stat>& files,
                   const std::set<std::string>& listed) {
  if (files.size() != listed.size()) return false;
  for (const std::string& db : listed)
    if (files.count(db) == 0) return false;
  return true;
}

}  // namespace

void databasesReconcile(const ServerInfo& s) {
  {
    static std::mutex mu;
    static auto* done = new std::map<std::string, pid_t>();  // lives to the end of the process
    std::lock_guard<std::mutex> g(mu);
    pid_t& by = (*done)[s.dir];
    if (by == processId()) return;
    by = processId();
  }
  std::map<std::string, struct stat> files;
  std::set<std::string> listed;
  databasesSeen(s, files, listed);
  if (sameDatabases(files, listed)) return;
  // Looked at again where no CREATE or DROP is under way.
  DatabasesLock held(s);
  databasesSeen(s, files, listed);
  if (sameDatabases(files, listed)) return;
  inSysmaster(s, [&](sqlite3* m) {
    for (const std::string& db : listed) {
      if (files.erase(db) != 0) continue;
      Sql del(m, "DELETE FROM sysdatabases WHERE name = ?1");
      del.bind(1, db).run();
    }
    for (const auto& [db, st] : files) {
      sqlite3* h = nullptr;
      const int mode = openSqliteReadOnly(dbPath(s, db), &h) == SQLITE_OK ? catalogLogMode(h) : -1;
      sqlite3_close(h);
      if (mode >= 0) listDatabase(m, db, fileOwner(st), mode);
    }
  });
}

}  // namespace ixr
