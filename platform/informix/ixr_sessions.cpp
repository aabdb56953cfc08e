// ixr_sessions.cpp -- the sessions of a server across its processes: their numbers, the
// list that sysmaster:syssessions shows, and how a session's end reaches that list.
// Threading: one lock guards the process's view of every server's session file; the file
// itself is shared memory between processes, changed only by atomic operations on its
// words, and its byte locks tell which sessions live.
#include "platform/informix/ixr_server.h"

#include "platform/informix/ixr_catalog.h"
#include "platform/informix/ixr_db.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ixr {
namespace {

// sessions.lck: a header page, then the slots, each of one live session at most.
//   header words: layout mark, the boot the numbers were handed out in (two words), the
//   numbers this server hands out next (the first free in the low half, the end of the
//   block in the high half), and the slots the file holds.
//   slot words: state (0 free, the session's number once its row is written, with kBusy
//   while it is being written), user id, process id, time connected, user name (a length
//   byte, then the bytes), host name (the same), and the device and inode of the database
//   file the session has open (zero for none).
// Byte 0 of the file is locked while the layout, the block of numbers or the size
// changes; byte n is locked by the process whose session n lives; byte kDatabasesByte is
// locked for writing while a database is created or dropped, and for reading while a
// session says which database it has open.
constexpr uint64_t kLayout = 0x31534e4f49535345ull;  // "ESSIONS1"
constexpr off_t kHeaderBytes = 4096;
constexpr off_t kSlotBytes = 256;
constexpr uint32_t kFirstSlots = 64;
constexpr uint32_t kMaxSlots = 65536;
constexpr size_t kMapBytes = kHeaderBytes + size_t{kMaxSlots} * kSlotBytes;
constexpr uint64_t kBusy = uint64_t{1} << 63;
// Past every session's number (they stay within 31 bits).
constexpr int64_t kDatabasesByte = int64_t{1} << 32;

enum HeaderWord { kLayoutWord, kBootWord0, kBootWord1, kNumbersWord, kSlotsWord };
enum SlotWord : uint32_t {
  kStateWord,
  kUidWord,
  kPidWord,
  kConnectedWord,
  kUserWord,
  kUserWords = 12,
  kHostWord = kUserWord + kUserWords,
  kHostWords = 14,  // a host name has 64 bytes at most
  kDbDevWord = kHostWord + kHostWords,
  kDbInoWord,
  kSlotWords,
};
static_assert(kSlotWords * 8 == kSlotBytes);

// Numbers sysmaster hands out at a time: one transaction of sysmaster's for this many
// sessions. Those of a block not used when the machine restarts are never used.
constexpr int64_t kNumbersBlock = 1024;
// The place of syssessions among the sysmaster tables: its numbers are the SERIAL of
// that table, counted in ixr_serial.
constexpr int64_t kSessionsTabid = 4;

// This boot of the machine, read once: numbers handed out in shared memory since the
// last block was taken from sysmaster are lost with the boot, and a file that does not
// show this boot takes a new block. Zero where the system does not say.
const uint64_t* bootId() {
  static const auto id = [] {
    static uint64_t w[2] = {};
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
      char text[64] = {};
      const size_t n = std::fread(text, 1, sizeof text - 1, f);
      std::fclose(f);
      int at = 0;
      for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) continue;
        w[at / 16] = w[at / 16] << 4 | static_cast<uint64_t>(d);
        if (++at == 32) break;
      }
    }
    return w;
  }();
  return id;
}

bool lockByte(int fd, int64_t at, short type, bool wait = false) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(at);
  fl.l_len = 1;
  return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

// Whether some process holds session sid's lock. probe is a description of the file
// that holds no lock: open file description locks of another description show, this
// process's own included. A session that cannot be told gone is taken as alive.
bool sessionAlive(int probe, int64_t sid) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(sid);
  fl.l_len = 1;
  if (fcntl(probe, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

// Gives the file len bytes, every page of them allocated: a store through the mapping into
// a page a full file system cannot provide would kill the process. Answers 0 or errno.
int allocate(int fd, off_t len) {
  if (int err = testFileFault("sessions.lck"); err != 0) return err;
  int rc;
  do rc = posix_fallocate(fd, 0, len);
  while (rc == EINTR);
  return rc;
}

off_t slotsBytes(uint64_t slots) { return kHeaderBytes + static_cast<off_t>(slots) * kSlotBytes; }

int openLockFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (fchmod(fd, 0600) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  // A process that may only read the directory still reads the list.
  if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

// One server's session file as this process holds it.
struct SessionFile {
  int fd = -1;     // holds the locks of this process's sessions
  int probe = -1;  // holds none: asks whether a session's lock is held
  bool writable = false;
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t* words = nullptr;  // the mapping, kMapBytes long; null when the file has no layout
  uint32_t inFile = 0;        // slots known to lie inside the file
  std::map<int64_t, uint32_t> mine;  // this process's sessions: number -> slot

  ~SessionFile() {
    if (words != nullptr) munmap(words, kMapBytes);
    if (fd >= 0) close(fd);
    if (probe >= 0) close(probe);
  }
  std::atomic_ref<uint64_t> header(HeaderWord w) const { return std::atomic_ref<uint64_t>(words[w]); }
  std::atomic_ref<uint64_t> slot(uint32_t k, uint32_t w) const {
    return std::atomic_ref<uint64_t>(words[(kHeaderBytes + k * kSlotBytes) / 8 + w]);
  }
  // Whether the header lies inside the file, and how many slots follow it there. Another
  // program may cut the file short at any time: a word of the mapping past its end is
  // never touched, since that kills the process.
  bool measure() {
    struct stat st;
    if (words == nullptr || fstat(fd, &st) != 0 || st.st_size < kHeaderBytes) {
      inFile = 0;
      return false;
    }
    const off_t fit = (st.st_size - kHeaderBytes) / kSlotBytes;
    inFile = static_cast<uint32_t>(fit < kMaxSlots ? fit : kMaxSlots);
    return true;
  }
  // The slots that may be read: those the header counts, as far as the file holds them.
  uint32_t slots() {
    if (!measure()) return 0;
    const uint64_t n = header(kSlotsWord).load(std::memory_order_acquire);
    return static_cast<uint32_t>(n < inFile ? n : inFile);
  }
  // Whether slot k lies inside the file now.
  bool holds(uint32_t k) { return measure() && k < inFile; }
};

struct SessionFiles {
  std::mutex mu;
  pid_t pid = 0;
  std::map<std::string, std::unique_ptr<SessionFile>> byDir;
  // Files replaced on disk (a server made again) that sessions of this process still
  // hold slots in: they leave it when those sessions end.
  std::vector<std::unique_ptr<SessionFile>> replaced;
};

SessionFiles& sessionFiles() {
  static auto* f = new SessionFiles();  // lives to the end of the process
  return *f;
}

std::string lockPath(const std::string& dir) { return dir + "/sessions.lck"; }

// Lays the file out when it has no layout yet (made by this or an earlier release), and
// starts the numbers afresh when the machine started again since they were handed out.
// REQUIRES: byte 0 of the file locked through f.fd.
bool layOut(SessionFile& f) {
  const uint64_t* boot = bootId();
  uint64_t head[5] = {};
  const ssize_t got = pread(f.fd, head, sizeof head, 0);
  if (got == static_cast<ssize_t>(sizeof head) && head[kLayoutWord] == kLayout) {
    if (head[kBootWord0] == boot[0] && head[kBootWord1] == boot[1]) return true;
    const uint64_t fresh[3] = {boot[0], boot[1], 0};
    return pwrite(f.fd, fresh, sizeof fresh, kBootWord0 * 8) == static_cast<ssize_t>(sizeof fresh);
  }
  // Never shortened: another process may read what it has mapped.
  if (allocate(f.fd, slotsBytes(kFirstSlots)) != 0) return false;
  const uint64_t laid[5] = {0, boot[0], boot[1], 0, kFirstSlots};
  if (pwrite(f.fd, laid, sizeof laid, 0) != static_cast<ssize_t>(sizeof laid)) return false;
  // The mark goes last: a process that ends half way leaves a file laid out again.
  return pwrite(f.fd, &kLayout, sizeof kLayout, 0) == static_cast<ssize_t>(sizeof kLayout);
}

// Opens and maps the session file of the server in dir. The mapping is null when the file
// has no layout and this process cannot write one.
std::unique_ptr<SessionFile> openSessionFile(const std::string& dir) {
  auto f = std::make_unique<SessionFile>();
  const std::string path = lockPath(dir);
  f->fd = openLockFile(path);
  if (f->fd < 0) return nullptr;
  f->probe = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (f->probe < 0) return nullptr;
  f->writable = (fcntl(f->fd, F_GETFL) & O_ACCMODE) == O_RDWR;
  if (f->writable) {
    if (!lockByte(f->fd, 0, F_WRLCK, true)) return nullptr;
    const bool laid = layOut(*f);
    (void)lockByte(f->fd, 0, F_UNLCK);
    if (!laid) f->writable = false;
  }
  struct stat st;
  if (fstat(f->fd, &st) != 0) return nullptr;
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  if (st.st_size < kHeaderBytes) return f;
  void* at = mmap(nullptr, kMapBytes, PROT_READ | (f->writable ? PROT_WRITE : 0), MAP_SHARED,
                  f->fd, 0);
  if (at == MAP_FAILED) return f;
  f->words = static_cast<uint64_t*>(at);
  if (f->header(kLayoutWord).load(std::memory_order_acquire) != kLayout) {
    munmap(f->words, kMapBytes);
    f->words = nullptr;
  }
  return f;
}

// The process's session file of the server in dir, opened again when the file on disk is
// another than the one held (the server made again). Null when it cannot be opened.
// REQUIRES: sessionFiles().mu held.
SessionFile* sessionFile(SessionFiles& all, const std::string& dir) {
  if (all.pid != processId()) {
    // A forked child shares its parent's descriptions and with them the parent's locks:
    // it takes descriptions of its own. Closing its copies drops none of the parent's.
    all.byDir.clear();
    all.replaced.clear();
    all.pid = processId();
  }
  std::unique_ptr<SessionFile>& f = all.byDir[dir];
  struct stat st;
  if (f != nullptr && (stat(lockPath(dir).c_str(), &st) != 0 || st.st_dev != f->dev ||
                       st.st_ino != f->ino)) {
    if (!f->mine.empty()) all.replaced.push_back(std::move(f));
    f.reset();
  }
  if (f == nullptr) f = openSessionFile(dir);
  if (f == nullptr) {
    all.byDir.erase(dir);
    return nullptr;
  }
  return f.get();
}

// --------------------------------------------------------------------- numbers

// What taking a block of numbers runs on sysmaster, kept prepared on the process's
// connection to it.
enum class Reg { Begin, Commit, Rollback, Reserve, Count };

constexpr const char* kRegText[] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "INSERT INTO ixr_serial (tabid, last) VALUES (?1, ?2) "
    "ON CONFLICT (tabid) DO UPDATE SET last = last + ?2 RETURNING last",
};
static_assert(std::size(kRegText) == static_cast<size_t>(Reg::Count));

// A process's connections to the sysmaster of each server it took numbers from, opened
// once; a sysmaster replaced on disk (its server created again) is opened again, and a
// forked child opens its own, leaving its parent's untouched.
struct SysmasterLinks {
  struct Link {
    sqlite3* db = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
    sqlite3_stmt* vm[static_cast<int>(Reg::Count)] = {};

    void close() {
      for (sqlite3_stmt*& v : vm) {
        sqlite3_finalize(v);
        v = nullptr;
      }
      sqlite3_close(db);
      db = nullptr;
    }
    // The statement, reset and cleared of its bindings; null when it cannot be prepared.
    sqlite3_stmt* stmt(Reg which) {
      sqlite3_stmt*& v = vm[static_cast<int>(which)];
      if (v == nullptr) {
        if (sqlite3_prepare_v3(db, kRegText[static_cast<int>(which)], -1,
                               SQLITE_PREPARE_PERSISTENT, &v, nullptr) != SQLITE_OK) {
          sqlite3_finalize(v);
          v = nullptr;
        }
        return v;
      }
      sqlite3_reset(v);
      sqlite3_clear_bindings(v);
      return v;
    }
    // Runs v, its arguments bound, to its end, keeping the first row's first column in
    // *first. The statement is left reset, so that it holds no read of sysmaster open.
    int finish(sqlite3_stmt* v, int64_t* first = nullptr) {
      if (v == nullptr) return SQLITE_ERROR;
      int rc = sqlite3_step(v);
      if (rc == SQLITE_ROW && first != nullptr) *first = sqlite3_column_int64(v, 0);
      while (rc == SQLITE_ROW) rc = sqlite3_step(v);
      const int reset = sqlite3_reset(v);
      if (rc == SQLITE_DONE) return SQLITE_OK;
      return reset != SQLITE_OK ? reset : rc;
    }
    int run(Reg which) { return finish(stmt(which)); }
  };
  pid_t pid = 0;
  std::map<std::string, Link> open;  // server directory -> connection
  std::vector<sqlite3*> inherited;   // a parent's, never used again
};

using Link = SysmasterLinks::Link;

// REQUIRES: sessionFiles().mu held (it guards these too).
SysmasterLinks& sysmasterLinks() {
  static auto* l = new SysmasterLinks();  // lives to the end of the process
  return *l;
}

// This process's connection to the server's sysmaster; null when it cannot be opened.
Link* sysmasterLink(SysmasterLinks& l, const ServerInfo& s) {
  if (l.pid != processId()) {
    // The parent's statements stay with its connections, unfinalized: they belong to it.
    for (auto& [dir, link] : l.open) l.inherited.push_back(link.db);
    l.open.clear();
    l.pid = processId();
  }
  const std::string path = sysmasterPath(s);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (sysmasterEnsure(s) || stat(path.c_str(), &st) != 0) return nullptr;
  }
  Link& link = l.open[s.dir];
  if (link.db != nullptr && (link.dev != st.st_dev || link.ino != st.st_ino)) link.close();
  if (link.db == nullptr) {
    // The block's commit reaches the disk before its numbers are used: a number is
    // never handed out twice, a machine's crash included. The undo of the statements
    // stays in memory.
    if (openSqlite(path, false, &link.db) != SQLITE_OK ||
        execSql(link.db, "PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY") != SQLITE_OK) {
      link.close();
      return nullptr;
    }
    link.dev = st.st_dev;
    link.ino = st.st_ino;
  }
  return &link;
}

// A block of numbers from sysmaster's counter, in a transaction of its own: the first,
// and the end in *end. 0 on failure. A sysmaster of an earlier release gains its list of
// sessions here.
int64_t reserveBlock(const ServerInfo& s, int64_t* end) {
  Link* link = sysmasterLink(sysmasterLinks(), s);
  if (link == nullptr) return 0;
  sqlite3_busy_timeout(link->db, 10000);
  if (link->run(Reg::Begin) != SQLITE_OK) return 0;
  int64_t last = 0;
  bool ok = !catalogUpgradeSysmaster(link->db);
  if (ok) {
    sqlite3_stmt* up = link->stmt(Reg::Reserve);
    ok = up != nullptr;
    if (ok) {
      sqlite3_bind_int64(up, 1, kSessionsTabid);
      sqlite3_bind_int64(up, 2, kNumbersBlock);
      ok = link->finish(up, &last) == SQLITE_OK;
    }
  }
  // Numbers are INTEGERs to SQL; the row-version table writes them in 8 hex digits.
  ok = ok && last >= kNumbersBlock && last <= INT32_MAX && link->run(Reg::Commit) == SQLITE_OK;
  if (sqlite3_get_autocommit(link->db) == 0) (void)link->run(Reg::Rollback);
  if (!ok) return 0;
  *end = last + 1;
  return last - kNumbersBlock + 1;
}

// The next number of the server's: from the block in the file, or from a new block.
// REQUIRES: sessionFiles().mu held; f writable and laid out.
int64_t takeNumber(SessionFile& f, const ServerInfo& s) {
  std::atomic_ref<uint64_t> numbers = f.header(kNumbersWord);
  for (int tries = 0; tries < 1000; ++tries) {
    if (!f.measure()) return 0;
    uint64_t v = numbers.load(std::memory_order_acquire);
    const uint64_t next = v & 0xffffffffu;
    const uint64_t end = v >> 32;
    if (next != 0 && next < end) {
      if (numbers.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) return next;
      continue;
    }
    if (!lockByte(f.fd, 0, F_WRLCK, true)) return 0;
    // Another process may have taken a block meanwhile.
    if (numbers.load(std::memory_order_acquire) == v) {
      int64_t blockEnd = 0;
      const int64_t first = reserveBlock(s, &blockEnd);
      if (first != 0)
        numbers.store(static_cast<uint64_t>(blockEnd) << 32 | static_cast<uint64_t>(first),
                      std::memory_order_release);
      if (first == 0) {
        (void)lockByte(f.fd, 0, F_UNLCK);
        return 0;
      }
    }
    (void)lockByte(f.fd, 0, F_UNLCK);
  }
  return 0;
}

// --------------------------------------------------------------------- slots

// Makes the file whole for a new session: laid out again where another program cut it
// short, and every page of the slots the header counts allocated (a file an earlier
// release grew sparse, say). Answers 0 or the errno of the failure.
// REQUIRES: sessionFiles().mu held; f writable.
int mend(SessionFile& f) {
  uint64_t head[5] = {};
  if (pread(f.fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      head[kLayoutWord] != kLayout) {
    if (!lockByte(f.fd, 0, F_WRLCK, true)) return errno;
    const bool laid = layOut(f);
    (void)lockByte(f.fd, 0, F_UNLCK);
    if (!laid || pread(f.fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
      return ENOSPC;
  }
  const off_t need = slotsBytes(head[kSlotsWord] < kMaxSlots ? head[kSlotsWord] : kMaxSlots);
  struct stat st;
  if (fstat(f.fd, &st) == 0 && st.st_size >= need && st.st_blocks * 512 >= st.st_size) return 0;
  return allocate(f.fd, need);
}

// Doubles the slots of the file, up to kMaxSlots, their pages allocated before any process
// may use them. Answers 0 when the file holds more slots now (grown by another process
// perhaps), else the errno: EUSERS when it holds kMaxSlots already.
// REQUIRES: sessionFiles().mu held.
int grow(SessionFile& f, uint32_t seen) {
  if (!lockByte(f.fd, 0, F_WRLCK, true)) return errno;
  int err = 0;
  if (!f.measure()) {
    err = EIO;  // cut short meanwhile: the next registration lays it out again
  } else if (f.header(kSlotsWord).load(std::memory_order_acquire) != seen) {
    // another process grew it
  } else if (seen >= kMaxSlots) {
    err = EUSERS;
  } else {
    const uint64_t want = seen * 2 < kMaxSlots ? seen * 2 : kMaxSlots;
    err = allocate(f.fd, slotsBytes(want));
    if (err == 0) f.header(kSlotsWord).store(want, std::memory_order_release);
  }
  (void)lockByte(f.fd, 0, F_UNLCK);
  return err;
}

// A slot for session sid, marked busy; the errno negated when the file cannot hold
// another. Free slots come first; a slot whose session's process is gone is taken next.
// REQUIRES: sessionFiles().mu held; sid's lock held.
int64_t claimSlot(SessionFile& f, int64_t sid) {
  const uint64_t mark = static_cast<uint64_t>(sid) | kBusy;
  for (int rounds = 0; rounds < 64; ++rounds) {
    const uint32_t n = f.slots();
    for (uint32_t k = 0; k < n; ++k) {
      uint64_t v = 0;
      if (f.slot(k, kStateWord).compare_exchange_strong(v, mark, std::memory_order_acq_rel))
        return k;
    }
    for (uint32_t k = 0; k < n; ++k) {
      uint64_t v = f.slot(k, kStateWord).load(std::memory_order_acquire);
      if (v != 0 && !sessionAlive(f.probe, static_cast<int64_t>(v & ~kBusy)) &&
          f.slot(k, kStateWord).compare_exchange_strong(v, mark, std::memory_order_acq_rel))
        return k;
    }
    if (const int err = grow(f, n); err != 0) return -err;
  }
  return -EBUSY;
}

// Text into a slot's words: a length byte, then as many whole characters as fit.
void putText(uint64_t* words, uint32_t count, const std::string& text) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(words);
  size_t n = text.size() < count * 8 - 1 ? text.size() : count * 8 - 1;
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  bytes[0] = static_cast<unsigned char>(n);
  std::memcpy(bytes + 1, text.data(), n);
}

std::string getText(const uint64_t* words, uint32_t count) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words);
  const size_t n = bytes[0] < count * 8 ? bytes[0] : count * 8 - 1;
  return std::string(reinterpret_cast<const char*>(bytes + 1), n);
}

// A live session's row as a reader copies it out of its slot.
struct SessionRow {
  int64_t sid = 0;
  uint64_t words[kSlotWords] = {};
};

// The sessions that live now, read out of the file's slots.
// REQUIRES: sessionFiles().mu held.
std::vector<SessionRow> liveSessions(SessionFile& f) {
  std::vector<SessionRow> rows;
  if (f.words == nullptr) return rows;
  const uint32_t n = f.slots();
  for (uint32_t k = 0; k < n; ++k) {
    SessionRow row;
    // A slot whose row changed while it was copied (its session ended and another took
    // the slot) is read again.
    for (int tries = 0; tries < 1000; ++tries) {
      const uint64_t state = f.slot(k, kStateWord).load(std::memory_order_acquire);
      // A session whose row is being written has not connected yet.
      if (state == 0 || (state & kBusy) != 0) break;
      for (uint32_t w = 1; w < kSlotWords; ++w)
        row.words[w] = f.slot(k, w).load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (f.slot(k, kStateWord).load(std::memory_order_relaxed) != state) continue;
      // Numbers are unique: the lock on this one is held by its own session or by none.
      if (state <= INT32_MAX && sessionAlive(f.probe, static_cast<int64_t>(state))) {
        row.sid = static_cast<int64_t>(state);
        rows.push_back(row);
      }
      break;
    }
  }
  return rows;
}

}  // namespace

int64_t sessionRegister(const ServerInfo& s, const std::string& user) {
  SessionFiles& all = sessionFiles();
  std::lock_guard<std::mutex> g(all.mu);
  SessionFile* f = sessionFile(all, s.dir);
  if (f == nullptr || !f->writable || f->words == nullptr) return 0;
  if (const int err = mend(*f); err != 0) return -err;
  const int64_t sid = takeNumber(*f, s);
  if (sid == 0) return 0;
  // The lock is taken before the row is seen: no reader finds the new session gone.
  if (!lockByte(f->fd, sid, F_RDLCK)) return 0;
  int64_t k = claimSlot(*f, sid);
  if (k >= 0 && !f->holds(static_cast<uint32_t>(k))) k = -EIO;
  if (k < 0) {
    (void)lockByte(f->fd, sid, F_UNLCK);
    return k;
  }
  uint64_t row[kSlotWords] = {};
  row[kUidWord] = static_cast<uint64_t>(getuid());
  row[kPidWord] = static_cast<uint64_t>(processId());
  row[kConnectedWord] = static_cast<uint64_t>(std::time(nullptr));
  putText(row + kUserWord, kUserWords, user);
  char host[256] = {};
  (void)gethostname(host, sizeof host - 1);
  putText(row + kHostWord, kHostWords, host);
  const uint32_t slot = static_cast<uint32_t>(k);
  for (uint32_t w = 1; w < kSlotWords; ++w)
    f->slot(slot, w).store(row[w], std::memory_order_relaxed);
  f->slot(slot, kStateWord).store(static_cast<uint64_t>(sid), std::memory_order_release);
  f->mine[sid] = slot;
  return sid;
}

void sessionUnregister(const ServerInfo& s, int64_t sid) {
  SessionFiles& all = sessionFiles();
  std::lock_guard<std::mutex> g(all.mu);
  if (all.pid != processId()) return;
  auto end = [sid](std::unique_ptr<SessionFile>& f) {
    auto it = f->mine.find(sid);
    if (it == f->mine.end()) return false;
    // The slot is free before the lock goes: a reader never sees the row without its
    // session and a registration never takes the slot of a session still listed.
    uint64_t v = static_cast<uint64_t>(sid);
    if (f->holds(it->second))
      (void)f->slot(it->second, kStateWord)
          .compare_exchange_strong(v, 0, std::memory_order_release);
    (void)lockByte(f->fd, sid, F_UNLCK);
    f->mine.erase(it);
    return true;
  };
  if (auto it = all.byDir.find(s.dir); it != all.byDir.end() && end(it->second)) return;
  for (auto it = all.replaced.begin(); it != all.replaced.end(); ++it)
    if (end(*it)) {
      if ((*it)->mine.empty()) all.replaced.erase(it);
      return;
    }
}

// --------------------------------------------------------------------- databases in use

namespace {

// A description of the server's session file of its own holding kDatabasesByte (type F_RDLCK
// or F_WRLCK), waited for; -1 when there is no file to lock. The process's own
// description carries its sessions' locks, and a lock another thread took through it
// would merge with this one.
int lockDatabases(const std::string& dir, short type) {
  const int fd = open(lockPath(dir).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  while (!lockByte(fd, kDatabasesByte, type, true)) {
    if (errno == EINTR) continue;
    close(fd);
    return -1;
  }
  return fd;
}

// The slot of this process's session sid in the server's file, or null.
// REQUIRES: sessionFiles().mu held.
SessionFile* fileOfSession(SessionFiles& all, const std::string& dir, int64_t sid, uint32_t& slot) {
  if (all.pid != processId()) return nullptr;
  auto has = [&](SessionFile* f) {
    auto it = f->mine.find(sid);
    if (it == f->mine.end()) return false;
    slot = it->second;
    return true;
  };
  if (auto it = all.byDir.find(dir); it != all.byDir.end() && has(it->second.get()))
    return it->second.get();
  for (auto& f : all.replaced)
    if (has(f.get())) return f.get();
  return nullptr;
}

}  // namespace

bool sessionUseDb(const ServerInfo& s, int64_t sid, sqlite3* db, struct stat* opened) {
  const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
  const bool none = file == nullptr || file[0] == '\0';
  // Saying which database is open waits for a CREATE or DROP DATABASE under way.
  const int held = none ? -1 : lockDatabases(s.dir, F_RDLCK);
  struct stat st {};
  int moved = 0;
  bool ok =
      none ||
      (stat(file, &st) == 0 &&
       sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved == 0);
  if (ok && sid != 0) {
    SessionFiles& all = sessionFiles();
    std::lock_guard<std::mutex> g(all.mu);
    uint32_t k = 0;
    if (SessionFile* f = fileOfSession(all, s.dir, sid, k); f != nullptr && f->holds(k)) {
      f->slot(k, kDbDevWord).store(static_cast<uint64_t>(st.st_dev), std::memory_order_relaxed);
      f->slot(k, kDbInoWord).store(static_cast<uint64_t>(st.st_ino), std::memory_order_relaxed);
    }
  }
  if (held >= 0) close(held);
  if (ok && opened != nullptr) *opened = st;
  return ok;
}

DatabasesLock::DatabasesLock(const ServerInfo& s)
    : dir_(s.dir), fd_(lockDatabases(s.dir, F_WRLCK)) {}

DatabasesLock::~DatabasesLock() {
  if (fd_ >= 0) close(fd_);
}

bool DatabasesLock::inUse(const std::string& path) const {
  struct stat st;
  if (fd_ < 0 || stat(path.c_str(), &st) != 0) return false;
  SessionFiles& all = sessionFiles();
  std::lock_guard<std::mutex> g(all.mu);
  SessionFile* f = sessionFile(all, dir_);
  if (f == nullptr || f->words == nullptr) return false;
  const uint32_t n = f->slots();
  for (uint32_t k = 0; k < n; ++k) {
    const uint64_t state = f->slot(k, kStateWord).load(std::memory_order_acquire);
    if (state == 0 || (state & kBusy) != 0 || state > INT32_MAX) continue;
    if (f->slot(k, kDbInoWord).load(std::memory_order_relaxed) ==
            static_cast<uint64_t>(st.st_ino) &&
        f->slot(k, kDbDevWord).load(std::memory_order_relaxed) ==
            static_cast<uint64_t>(st.st_dev) &&
        sessionAlive(f->probe, static_cast<int64_t>(state)))
      return true;
  }
  return false;
}

// --------------------------------------------------------------------- the list as SQL

namespace {

// The live sessions as an eponymous table of each connection: a snapshot taken when a
// scan starts.
struct ListTable {
  sqlite3_vtab base{};
  std::string dir;
};

struct ListCursor {
  sqlite3_vtab_cursor base{};
  std::vector<SessionRow> rows;
  size_t at = 0;
};

enum ListColumn { kSid, kUsername, kUid, kPid, kHostname, kConnected };

int listConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
  const int rc = sqlite3_declare_vtab(
      db,
      "CREATE TABLE x(sid INTEGER, username TEXT, uid INTEGER, pid INTEGER, hostname TEXT, "
      "connected INTEGER)");
  if (rc != SQLITE_OK) return rc;
  auto* t = new ListTable();
  t->dir = *static_cast<const std::string*>(aux);
  *out = &t->base;
  return SQLITE_OK;
}

int listDisconnect(sqlite3_vtab* t) {
  delete reinterpret_cast<ListTable*>(t);
  return SQLITE_OK;
}

int listBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  info->estimatedCost = 100;
  info->estimatedRows = 16;
  return SQLITE_OK;
}

int listOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  *out = &(new ListCursor())->base;
  return SQLITE_OK;
}

int listClose(sqlite3_vtab_cursor* c) {
  delete reinterpret_cast<ListCursor*>(c);
  return SQLITE_OK;
}

int listFilter(sqlite3_vtab_cursor* c, int, const char*, int, sqlite3_value**) {
  auto* cur = reinterpret_cast<ListCursor*>(c);
  const auto* t = reinterpret_cast<const ListTable*>(c->pVtab);
  cur->rows.clear();
  cur->at = 0;
  SessionFiles& all = sessionFiles();
  std::lock_guard<std::mutex> g(all.mu);
  if (SessionFile* f = sessionFile(all, t->dir)) cur->rows = liveSessions(*f);
  return SQLITE_OK;
}

int listNext(sqlite3_vtab_cursor* c) {
  ++reinterpret_cast<ListCursor*>(c)->at;
  return SQLITE_OK;
}

int listEof(sqlite3_vtab_cursor* c) {
  const auto* cur = reinterpret_cast<const ListCursor*>(c);
  return cur->at >= cur->rows.size();
}

int listColumn(sqlite3_vtab_cursor* c, sqlite3_context* ctx, int col) {
  const auto* cur = reinterpret_cast<const ListCursor*>(c);
  const SessionRow& r = cur->rows[cur->at];
  switch (col) {
    case kSid: sqlite3_result_int64(ctx, r.sid); break;
    case kUid: sqlite3_result_int64(ctx, static_cast<int64_t>(r.words[kUidWord])); break;
    case kPid: sqlite3_result_int64(ctx, static_cast<int64_t>(r.words[kPidWord])); break;
    case kConnected:
      sqlite3_result_int64(ctx, static_cast<int64_t>(r.words[kConnectedWord]));
      break;
    case kUsername:
    case kHostname: {
      const std::string text = col == kUsername ? getText(r.words + kUserWord, kUserWords)
                                                : getText(r.words + kHostWord, kHostWords);
      sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    default: sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}

int listRowid(sqlite3_vtab_cursor* c, sqlite3_int64* out) {
  const auto* cur = reinterpret_cast<const ListCursor*>(c);
  *out = cur->rows[cur->at].sid;
  return SQLITE_OK;
}

sqlite3_module listModule() {
  sqlite3_module m{};
  m.xConnect = listConnect;  // no xCreate: the table exists on every connection by itself
  m.xBestIndex = listBestIndex;
  m.xDisconnect = listDisconnect;
  m.xDestroy = listDisconnect;
  m.xOpen = listOpen;
  m.xClose = listClose;
  m.xFilter = listFilter;
  m.xNext = listNext;
  m.xEof = listEof;
  m.xColumn = listColumn;
  m.xRowid = listRowid;
  return m;
}

}  // namespace

int sessionListAttach(sqlite3* db, const std::string& serverDir) {
  static const sqlite3_module module = listModule();
  return sqlite3_create_module_v2(db, kSessionListTable, &module, new std::string(serverDir),
                                  [](void* p) { delete static_cast<std::string*>(p); });
}

}  // namespace ixr
