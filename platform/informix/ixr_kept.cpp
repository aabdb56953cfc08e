// ixr_kept.cpp -- rows read ahead of a cursor's fetches, in blocks of bytes.
// A row lies whole in one block: per value a byte of its storage class, then an INTEGER's
// or a FLOAT's eight bytes, or a TEXT's or a BLOB's length in four bytes and its bytes (a
// TEXT's followed by a NUL). A block for the file goes there as its length in eight bytes,
// then its bytes.
#include "platform/informix/ixr_kept.h"

#include "platform/informix/ixr_api.h"
#include "platform/informix/ixr_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ixr {
namespace {

// Bytes of a block: a few of them fill the memory bound, and the file is written and read
// in pieces of this size.
constexpr size_t kBlockMax = size_t{64} << 10;
constexpr size_t kBlockMin = size_t{1} << 10;

size_t valueBytes(const KeptValue& v) {
  switch (v.type) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return 1 + 8;
    case SQLITE_TEXT: return 1 + 4 + static_cast<size_t>(v.bytes) + 1;
    case SQLITE_BLOB: return 1 + 4 + static_cast<size_t>(v.bytes);
    default: return 1;
  }
}

char* put(char* at, const void* what, size_t n) {
  if (n != 0) std::memcpy(at, what, n);
  return at + n;
}

// All of n bytes between p and the file at offset at, by io (pwrite or pread); answers 0
// or the errno (a file that ends short of them reads as EIO).
template <class P, class Io>
int whole(Io io, int fd, P* p, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t done = io(fd, p, n, static_cast<off_t>(at));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    if (done == 0) return EIO;
    p += done;
    n -= static_cast<size_t>(done);
    at += static_cast<uint64_t>(done);
  }
  return 0;
}

int writeAll(int fd, const char* p, size_t n, uint64_t at) {
  if (int err = testFileFault("spill"); err != 0) return err;
  return whole(pwrite, fd, p, n, at);
}

int readAll(int fd, char* p, size_t n, uint64_t at) { return whole(pread, fd, p, n, at); }

}  // namespace

void KeptRows::start(size_t cols, size_t memoryBound) {
  clear();
  cols_ = cols;
  bound_ = memoryBound;
  blockBytes_ = memoryBound / 8;
  if (blockBytes_ > kBlockMax) blockBytes_ = kBlockMax;
  if (blockBytes_ < kBlockMin) blockBytes_ = kBlockMin;
  row_.assign(cols, KeptValue{});
  scratch_.assign(cols, KeptValue{});
}

void KeptRows::clear() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  blocks_.clear();
  blocks_.shrink_to_fit();
  out_ = {};
  in_ = {};
  memory_ = 0;
  spilling_ = inFile_ = false;
  fileEnd_ = fileAt_ = 0;
  block_ = at_ = 0;
  error_ = {};
}

// A failure of the file, with errno err: the rows not yet kept are lost with it.
bool KeptRows::fail(int err) {
  const std::string what = "temporary file in " + dir_ + ": " + strerrordesc_np(err);
  error_ = err == ENOSPC || err == EDQUOT ? ixErr(IXR_E_READ_FAILED, what, IXR_ISAM_NO_SPACE)
           : err == ENOMEM                ? ixErr(IXR_E_NO_MEMORY)
                                          : ixErr(IXR_E_READ_FAILED, what);
  return false;
}

// The filled block for the file goes there; the file is made, and unlinked at once, by the
// first one, so that it leaves the disk however the process ends.
bool KeptRows::flush() {
  if (out_.empty()) return true;
  if (fd_ < 0) {
    const char* env = std::getenv("TMPDIR");
    dir_ = env != nullptr && env[0] != '\0' ? env : "/tmp";
    std::string path = dir_ + (dir_.back() == '/' ? "" : "/") + "kes_spill_XXXXXX";
    fd_ = mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) return fail(errno);
    (void)unlink(path.c_str());
  }
  const uint64_t n = out_.size();
  char head[8];
  std::memcpy(head, &n, 8);
  if (int err = writeAll(fd_, head, 8, fileEnd_); err != 0) return fail(err);
  if (int err = writeAll(fd_, out_.data(), out_.size(), fileEnd_ + 8); err != 0) return fail(err);
  fileEnd_ += 8 + n;
  out_.clear();
  return true;
}

bool KeptRows::append(sqlite3_stmt* vm) {
  size_t need = 0;
  for (size_t j = 0; j < cols_; ++j) {
    KeptValue& v = scratch_[j];
    const int c = static_cast<int>(j);
    v.type = sqlite3_column_type(vm, c);
    switch (v.type) {
      case SQLITE_INTEGER: v.i = sqlite3_column_int64(vm, c); break;
      case SQLITE_FLOAT: v.r = sqlite3_column_double(vm, c); break;
      case SQLITE_TEXT:
        v.p = reinterpret_cast<const char*>(sqlite3_column_text(vm, c));
        v.bytes = sqlite3_column_bytes(vm, c);
        break;
      case SQLITE_BLOB:
        v.p = static_cast<const char*>(sqlite3_column_blob(vm, c));
        v.bytes = sqlite3_column_bytes(vm, c);
        break;
      default: v.type = SQLITE_NULL;
    }
    // A value SQLite could not hand over (its memory ran out) would read as a NULL.
    if ((v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) && v.p == nullptr && v.bytes > 0) {
      error_ = ixErr(IXR_E_NO_MEMORY);
      return false;
    }
    need += valueBytes(v);
  }
  try {
    std::vector<char>* to = nullptr;
    if (!spilling_) {
      if (!blocks_.empty() && blocks_.back().size() + need <= blocks_.back().capacity()) {
        to = &blocks_.back();
      } else if (memory_ + std::max(need, blockBytes_) <= bound_) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(need, blockBytes_));
        memory_ += blocks_.back().capacity();
        to = &blocks_.back();
      } else {
        spilling_ = true;
      }
    }
    if (spilling_) {
      if (!out_.empty() && out_.size() + need > blockBytes_ && !flush()) return false;
      if (out_.capacity() < blockBytes_) out_.reserve(blockBytes_);
      to = &out_;
    }
    const size_t at = to->size();
    to->resize(at + need);
    char* w = to->data() + at;
    for (size_t j = 0; j < cols_; ++j) {
      const KeptValue& v = scratch_[j];
      *w++ = static_cast<char>(v.type);
      switch (v.type) {
        case SQLITE_INTEGER: w = put(w, &v.i, 8); break;
        case SQLITE_FLOAT: w = put(w, &v.r, 8); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
          const uint32_t n = static_cast<uint32_t>(v.bytes);
          w = put(w, &n, 4);
          w = put(w, v.p, n);
          if (v.type == SQLITE_TEXT) *w++ = '\0';
          break;
        }
        default: break;
      }
    }
  } catch (const std::bad_alloc&) {
    error_ = ixErr(IXR_E_NO_MEMORY);
    return false;
  }
  return true;
}

bool KeptRows::finish() { return flush(); }

const KeptValue* KeptRows::next() {
  const std::vector<char>* from = nullptr;
  while (true) {
    if (!inFile_) {
      if (block_ < blocks_.size() && at_ < blocks_[block_].size()) {
        from = &blocks_[block_];
        break;
      }
      if (block_ < blocks_.size()) {
        // A block read is let go of: the memory goes back as the rows are fetched.
        memory_ -= blocks_[block_].capacity();
        blocks_[block_] = {};
        ++block_;
        at_ = 0;
        continue;
      }
      inFile_ = true;
      at_ = 0;
      in_.clear();
    }
    if (at_ < in_.size()) {
      from = &in_;
      break;
    }
    if (fd_ < 0 || fileAt_ >= fileEnd_) return nullptr;
    uint64_t n = 0;
    if (int err = readAll(fd_, reinterpret_cast<char*>(&n), 8, fileAt_); err != 0) {
      fail(err);
      return nullptr;
    }
    if (n == 0 || n > fileEnd_ - fileAt_ - 8) {
      fail(EIO);
      return nullptr;
    }
    try {
      in_.resize(n);
    } catch (const std::bad_alloc&) {
      fail(ENOMEM);
      return nullptr;
    }
    if (int err = readAll(fd_, in_.data(), n, fileAt_ + 8); err != 0) {
      fail(err);
      return nullptr;
    }
    fileAt_ += 8 + n;
    at_ = 0;
  }
  const char* r = from->data() + at_;
  for (size_t j = 0; j < cols_; ++j) {
    KeptValue& v = row_[j];
    v.type = static_cast<unsigned char>(*r++);
    switch (v.type) {
      case SQLITE_INTEGER:
        std::memcpy(&v.i, r, 8);
        r += 8;
        break;
      case SQLITE_FLOAT:
        std::memcpy(&v.r, r, 8);
        r += 8;
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        uint32_t n = 0;
        std::memcpy(&n, r, 4);
        r += 4;
        v.p = r;
        v.bytes = static_cast<int>(n);
        r += n + (v.type == SQLITE_TEXT ? 1 : 0);
        break;
      }
      default: v.type = SQLITE_NULL; break;
    }
  }
  at_ = static_cast<size_t>(r - from->data());
  return row_.data();
}

}  // namespace ixr
