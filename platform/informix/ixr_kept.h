// ixr_kept.h -- the rows a cursor reads ahead of its fetches: each value copied once into
// blocks of bytes, a bounded number of them in memory and the rest in a temporary file of
// the cursor's own, read back in their order.
// Threading: one cursor's, used by the thread its session is current on.
#pragma once

#include "platform/informix/ixr_errors.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ixr {

// A value of a kept row as SQLite gave it: its storage class (SQLITE_INTEGER, ...) and
// its number or bytes. Text is followed by a NUL. The bytes live while the row is the
// current one.
struct KeptValue {
  int type = SQLITE_NULL;
  int bytes = 0;
  int64_t i = 0;
  double r = 0;
  const char* p = nullptr;
};

class KeptRows {
 public:
  KeptRows() = default;
  KeptRows(const KeptRows&) = delete;
  KeptRows& operator=(const KeptRows&) = delete;
  ~KeptRows() { clear(); }

  // Starts afresh with rows of `cols` values, at most about `memoryBound` bytes of them in
  // memory; the rest go to a temporary file in TMPDIR (/tmp when it is not set).
  void start(size_t cols, size_t memoryBound);
  // Keeps the current row of vm (its first cols columns). false when it cannot: error()
  // says why and no part of the row is kept.
  bool append(sqlite3_stmt* vm);
  // Ends the keeping: the last block reaches the file. false as append.
  bool finish();
  // The next kept row's values, in the order they came; null after the last one, or when
  // the file cannot be read back (error() says why).
  const KeptValue* next();
  // Bytes of memory the kept rows hold.
  size_t memoryBytes() const { return memory_; }
  const IxError& error() const { return error_; }
  // Lets go of every row, and of the file, which leaves the disk with it.
  void clear();

 private:
  bool fail(int err);
  bool flush();
  size_t cols_ = 0;
  size_t bound_ = 0;
  size_t blockBytes_ = 0;
  std::vector<std::vector<char>> blocks_;  // in memory, in their order
  size_t memory_ = 0;
  bool spilling_ = false;
  std::vector<char> out_;  // the block being filled for the file
  int fd_ = -1;
  std::string dir_;
  uint64_t fileEnd_ = 0;
  // Reading: the block and the place in it; past the memory blocks, in_ holds the block
  // read back from the file at fileAt_.
  size_t block_ = 0;
  size_t at_ = 0;
  std::vector<char> in_;
  bool inFile_ = false;
  uint64_t fileAt_ = 0;
  std::vector<KeptValue> row_;
  std::vector<KeptValue> scratch_;
  IxError error_;
};

}  // namespace ixr
