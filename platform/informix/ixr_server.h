// ixr_server.h -- servers and databases of the embedded Informix server. A server is a
// directory under the servers root holding server.conf (its kind and optional user
// list), sysmaster.db (the list of its databases) and one SQLite file per database.
// Threading: functions only touch files; the callers serialise creation and dropping
// under the session registry lock.
#pragma once

#include "platform/informix/ixr_errors.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>

namespace ixr {

// A file as stat saw it: which file, how long, when last written. A file that shows
// the same stamp later was neither replaced nor written in between.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};

  static FileStamp of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct ServerInfo {
  std::string name;
  std::string dir;
  int kind = 0;  // IXR_SERVER_SE or IXR_SERVER_ONLINE
  bool hasUsers = false;
  std::map<std::string, std::string> users;  // user -> stored password (see passwordMatches)
};

// Whether password is the one stored for a user: a salted, iterated SHA-256 digest
// ("$sha256$rounds$salt$digest"), or the clear text an older server.conf held.
bool passwordMatches(const std::string& stored, const std::string& password);
// The stored form of a password: a digest under a fresh random salt.
std::string passwordHash(const std::string& password);

std::string serversRoot();
IxError serverCreate(const std::string& name, int kind, const char* users);
// IXR_E_NO_SERVER when there is no such server: the error holds its name, the
// directory it was looked for in and how that directory is set.
IxError serverLoad(const std::string& name, ServerInfo& out);

std::string lowerName(const std::string& s);
bool validDbName(const std::string& s);
std::string dbPath(const ServerInfo& s, const std::string& db);
std::string sysmasterPath(const ServerInfo& s);
bool dbExists(const ServerInfo& s, const std::string& db);

// Opens a SQLite connection the way every session does (WAL, foreign keys, functions
// registered by the caller). Answers the SQLite code.
int openSqlite(const std::string& path, bool create, sqlite3** out);
// Opens a database for reading only, for a connection that only reads from a directory
// it cannot write: no WAL switch, no files made beside it.
int openSqliteReadOnly(const std::string& path, sqlite3** out);

// Creates the database file with its catalog and records it in sysmaster.
IxError dbCreate(const ServerInfo& s, const std::string& db, int logMode, const std::string& owner);
// Removes the file and its sysmaster row.
IxError dbDrop(const ServerInfo& s, const std::string& db);
// Lists in sysmaster exactly the databases whose files are there, once a process: a
// process killed during CREATE or DROP DATABASE leaves the row out of step with the file.
void databasesReconcile(const ServerInfo& s);
// Makes sure sysmaster.db exists.
IxError sysmasterEnsure(const ServerInfo& s);

// Sessions across every process of a server (ixr_sessions.cpp). A registered session has
// a number no other session of the server has had, and is listed in
// sysmaster:syssessions while it lives. The list is kept outside sysmaster.db, in the
// server's sessions.lck, which every process of the server maps: a connect writes no
// database page for it. A live session holds a lock on its number in that file, which
// the kernel drops with its process, so that a killed process's sessions leave the list
// at once. Numbers are taken from blocks that sysmaster's counter hands out.
// Answers the new session's number; 0 when the server cannot register one (a directory
// this process cannot write), the caller then numbering the session itself; or the errno
// negated when the file cannot hold another session (a full file system).
int64_t sessionRegister(const ServerInfo& s, const std::string& user);
// This process's id, asked of the system once and again only after a fork: a connect
// compares it several times to tell a forked child from the process that opened what
// it holds.
pid_t processId();
// Takes a registered session out of the list and drops its lock. Only the process that
// registered a number ends it (a forked child's copy of a session is not that session).
void sessionUnregister(const ServerInfo& s, int64_t sid);

// Test support (ixr_testing.cpp): the errno that allocating space for the server file
// named name fails with (ixr_test_fail_file), 0 when it may go ahead.
int testFileFault(const char* name);

// Records in the server's session file that session sid (0: one not registered) of this
// process has db's database file open (db null: none), once it is sure that file is still
// the one at its path: false when it was dropped or moved since db opened it. *opened
// receives the file's stat.
bool sessionUseDb(const ServerInfo& s, int64_t sid, sqlite3* db, struct stat* opened);

// The server's lock on which databases exist, across its processes, held for writing
// while it lives: CREATE and DROP DATABASE run under it, and no session says meanwhile
// which database it has opened. Where the server has no session file there is no
// session to wait for.
class DatabasesLock {
 public:
  explicit DatabasesLock(const ServerInfo& s);
  ~DatabasesLock();
  DatabasesLock(const DatabasesLock&) = delete;
  DatabasesLock& operator=(const DatabasesLock&) = delete;
  // Whether a live session of any process of the server has the database file at path
  // open.
  bool inUse(const std::string& path) const;

 private:
  std::string dir_;
  int fd_ = -1;
};

// The name under which a connection made by openHandle reads the server's live sessions
// (sessionListAttach): SQLite keeps names of this form to itself, so no table of a
// database can take it.
inline constexpr const char* kSessionListTable = "sqlite_ixr_sessions";
// Lets db read the live sessions of the server in serverDir as kSessionListTable, with the
// columns of sysmaster:syssessions. Answers the SQLite code.
int sessionListAttach(sqlite3* db, const std::string& serverDir);

}  // namespace ixr
