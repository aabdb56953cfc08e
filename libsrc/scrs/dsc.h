#pragma once
// dsc.h -- the dataset cache: a whole result read from an agent cursor, kept in
// the caller's Dataset while it is small and moved into a pair of temporary
// files (data and index) once it outgrows the memory limit, from which windows
// of rows are read back on demand. Static result sets, keysets and the old
// values of value concurrency each own one.
// A cache owns its two files; the Dataset it fills or reloads and the window
// start beside it belong to the caller.
// The files are private to the process: created exclusively with mode 0600 in
// the temporary directory and unlinked as soon as they are open, so nothing is
// left behind whatever way the process ends.
// Threading: a cache belongs to one cursor and is used under its connection's
// call serialisation.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "drv/drvops.h"

struct Dataset;
struct DscMemory;  // rows encoded as in the files, kept in memory instead

// DSC::state
inline constexpr int32_t DSC_IN_MEMORY = 0;  // every row is in the caller's Dataset (or none)
inline constexpr int32_t DSC_FILES_OPEN = 1;
// The rows are kept encoded, each taking the bytes it holds: in the files, or
// while they are few in an image of the files in memory. They are read in
// windows (DSC_GetWindow).
inline constexpr int32_t DSC_SPILLED = 2;

inline constexpr int32_t DSC_BATCH_ROWS = 200;  // rows asked of the cursor per fetch
// The most rows kept whole in the caller's Dataset, and the most a window reads ahead.
inline constexpr int32_t DSC_MEMORY_ROWS = 5000;

struct DSC {
  int32_t state;       // DSC_IN_MEMORY, DSC_FILES_OPEN or DSC_SPILLED
  FILE* data;          // header, column entries and rows; owned
  FILE* index;         // one 64-bit data-file offset per row; owned
  int32_t windowRows;  // rows asked for by the window last loaded: a jump loads
                       // the rows requested, a scroll on from them some more ahead
  uint32_t rowBytes;   // slots and indicators of a row in a window of the result
  DscMemory* mem;      // the files' images while there are none, and the rows
                       // replaced since the fill; owned
  // Nonzero: a result of at most DSC_MEMORY_ROWS rows kept whole, and a window
  // read ahead, size their slots by the values their rows hold (each text
  // column as wide as its longest value there), so that the rows they keep
  // take the memory their values do whatever the declared widths; a window of
  // the rows asked for alone keeps the declared widths. The owner sets it and
  // `declared`; DSC_Init clears both.
  int32_t fitCells;
  uint32_t heldRowBytes;  // the bytes a row of the result holds encoded, on average
  Dataset* declared;      // the owner's: a fill lays it out as the result's
                          // columns are declared, without storage; or null
};

void DSC_Init(DSC* dsc);
// Closes (and so deletes) the files; the window size stays.
void DSC_Close(DSC* dsc);
// Reads the executed cursor hCursor to its end through drv, in batches of
// DSC_BATCH_ROWS, in time and copies linear in the bytes the rows hold. A
// result of at most DSC_MEMORY_ROWS rows whose slots take little more room than
// its values stays whole in ds (DSC_IN_MEMORY); any other is kept encoded
// (DSC_SPILLED: in memory while small, in the files beyond), and ds is left
// with its layout and no rows. *total gets the rows read. ERR_GENERAL without
// a cache or Dataset, when the files fail or the blocks change their layout; a
// fetch failure returns its own code.
[[nodiscard]] int32_t DSC_Fill(DSC* dsc, DriverRecord* drv, uint32_t hCursor, Dataset* ds,
                               int32_t* total);
// Makes 0-based rows first .. first + count - 1 (as far as they exist) present
// in ds, whose row 0 is result row *windowStart (-1: no window loaded). A cache
// that never spilled holds every row from row 0. Rows already present are not
// read again; others are read by their offsets in the index, in one read of
// the data file, so that a jump costs its own rows whatever the result's size.
[[nodiscard]] int32_t DSC_GetWindow(DSC* dsc, int32_t first, uint32_t count,
                                    int32_t* windowStart, Dataset* ds);

// Makes row `row` (0-based) of a cache holding its rows encoded read as row
// srcRow of src (the result's layout) from now on, in every window loaded
// after. ERR_GENERAL for a cache that does not hold its rows encoded (its
// caller's Dataset holds them) or an argument out of range, ERR_MEMORY.
[[nodiscard]] int32_t DSC_ReplaceRow(DSC* dsc, int32_t row, Dataset* src, uint32_t srcRow);

// The file codec. Numbers are little-endian; every scalar takes a 4-byte unit
// except doubles (8); text is stored by its length, UTF-16 text in its 8-bit
// form, so that a row takes the same room in both builds; the index holds one
// 64-bit offset per row, so a data file may pass 4 GiB. Files are read and
// written by position in whole ranges, never field by field.
inline constexpr int32_t DSC_WRITE = 0;
inline constexpr int32_t DSC_READ = 1;
// Write: header, column entries and rows first.. (max 0: all) at the ends of
// the files. Read: lays ds out from the file and decodes up to max rows from
// row first. 1 success, 0 failure (first past the stored rows, an unknown type,
// a value longer than its column, any failed seek, read or write).
int DSC_StreamRows(int32_t direction, FILE* data, FILE* index, Dataset* ds, int32_t first,
                   int32_t maxRows);
// Appends every row of ds to files written by DSC_StreamRows and raises the
// stored row count. 1 or 0.
int DSC_AppendRows(FILE* data, FILE* index, Dataset* ds);

// Test hooks: bytes the calling thread has read from cache files or their
// images so far; bytes it has copied into or out of encoded rows (growth of a
// buffer included); the bytes of encoded rows a fill keeps in memory before it
// writes them to the files (0: the default).
uint64_t DSC_TestBytesRead() noexcept;
uint64_t DSC_TestBytesCopied() noexcept;
void DSC_TestSetMemoryBytes(size_t bytes) noexcept;
