#pragma once
// io_faults.h -- storage that fails on request, in the manner of SQLite's own fault
// simulation: a VFS over the default one, registered as the process's default, whose
// N-th write or sync of the files a name part picks fails (once, or from then on, as a
// full disk does). SQLite is one shared library in the process, so the databases a
// driver library opens go through it too, once they are opened after Install.
// Threading: the counters are atomic; arm and disarm while no request runs.

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace kestest {

class IoFaults {
 public:
  enum class Kind { Write, Sync };
  // The part that picks the files SQLite opens without a name: temporary databases and
  // the spill of a statement's journal or sorts.
  static constexpr const char* kNameless = "(nameless)";

  // From now on the nth write or sync (by kind) of a file whose name holds part fails with
  // rc: that one alone, or every later one too when persistent.
  static void Arm(const std::string& part, Kind kind, int nth, int rc, bool persistent) {
    Install();
    State& s = state();
    s.armed.store(false);
    {
      std::lock_guard<std::mutex> g(s.mu);
      s.part = part;
    }
    s.kind = kind;
    s.nth = nth;
    s.rc = rc;
    s.persistent = persistent;
    s.seen.store(0);
    s.failed.store(0);
    s.armed.store(true);
  }
  // Stops failing; answers how many calls of the armed kind were seen.
  static int Disarm() {
    state().armed.store(false);
    return state().seen.load();
  }
  static int Failed() { return state().failed.load(); }

  // Makes the VFS the default one (once): only connections opened afterwards use it.
  static void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
      State& s = state();
      s.real = sqlite3_vfs_find(nullptr);
      s.vfs = *s.real;
      s.vfs.zName = "kes_io_faults";
      s.vfs.szOsFile = static_cast<int>(sizeof(File));
      s.vfs.xOpen = Open;
      s.vfs.pNext = nullptr;
      sqlite3_vfs_register(&s.vfs, 1);
    });
  }

 private:
  struct State {
    std::atomic<bool> armed{false};
    std::mutex mu;
    std::string part;
    Kind kind = Kind::Write;
    int nth = 0;
    int rc = SQLITE_IOERR;
    bool persistent = false;
    std::atomic<int> seen{0};
    std::atomic<int> failed{0};
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs vfs{};
  };
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    const char* name;  // SQLite keeps it until the file closes
  };

  static State& state() {
    static State* s = new State();  // lives to the end of the process
    return *s;
  }
  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  // Whether this call of kind on f fails.
  static bool Fails(sqlite3_file* f, Kind kind) {
    State& s = state();
    if (!s.armed.load() || s.kind != kind) return false;
    const char* name = reinterpret_cast<File*>(f)->name;
    {
      std::lock_guard<std::mutex> g(s.mu);
      if (!name ? s.part != kNameless : s.part.empty() || !std::strstr(name, s.part.c_str()))
        return false;
    }
    const int n = ++s.seen;
    if (n == s.nth || (s.persistent && n > s.nth)) {
      ++s.failed;
      return true;
    }
    return false;
  }

  static int Close(sqlite3_file* f) {
    sqlite3_file* r = Real(f);
    int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    sqlite3_free(r);
    return rc;
  }
  static int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xRead(Real(f), b, n, o);
  }
  static int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    if (Fails(f, Kind::Write)) return state().rc;
    return Real(f)->pMethods->xWrite(Real(f), b, n, o);
  }
  static int Truncate(sqlite3_file* f, sqlite3_int64 n) {
    return Real(f)->pMethods->xTruncate(Real(f), n);
  }
  static int Sync(sqlite3_file* f, int flags) {
    if (Fails(f, Kind::Sync)) return state().rc;
    return Real(f)->pMethods->xSync(Real(f), flags);
  }
  static int FileSize(sqlite3_file* f, sqlite3_int64* n) {
    return Real(f)->pMethods->xFileSize(Real(f), n);
  }
  static int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
  static int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
  static int CheckReserved(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
  }
  static int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
  }
  static int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
  static int Device(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
  static int ShmMap(sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
    return Real(f)->pMethods->xShmMap(Real(f), pg, sz, ext, p);
  }
  static int ShmLock(sqlite3_file* f, int off, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), off, n, flags);
  }
  static void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
  static int ShmUnmap(sqlite3_file* f, int del) {
    return Real(f)->pMethods->xShmUnmap(Real(f), del);
  }
  static int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
    return Real(f)->pMethods->xFetch(Real(f), o, n, p);
  }
  static int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
    return Real(f)->pMethods->xUnfetch(Real(f), o, p);
  }

  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
    static const sqlite3_io_methods kMethods = {
        3,       Close,      Read,          Write,       Truncate,   Sync,   FileSize,
        Lock,    Unlock,     CheckReserved, FileControl, SectorSize, Device, ShmMap,
        ShmLock, ShmBarrier, ShmUnmap,      Fetch,       Unfetch};
    State& s = state();
    File* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    file->real = static_cast<sqlite3_file*>(sqlite3_malloc(s.real->szOsFile));
    if (!file->real) return SQLITE_NOMEM;
    std::memset(file->real, 0, static_cast<size_t>(s.real->szOsFile));
    int rc = s.real->xOpen(s.real, name, file->real, flags, out);
    if (rc != SQLITE_OK) {
      sqlite3_free(file->real);
      return rc;
    }
    file->name = name;
    file->base.pMethods = &kMethods;
    (void)vfs;
    return SQLITE_OK;
  }
};

}  // namespace kestest
