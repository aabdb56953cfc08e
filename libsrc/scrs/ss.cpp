// ss.cpp -- the static result set over its dataset cache.
// Owns the cache and the window; rowsets handed out are the caller's.
// Threading: one call at a time on the cursor's connection.

#include "scrs/ss.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "drv/dataset.h"
#include "drv/errtab.h"
#include "util/log.h"

namespace {

constexpr const char* kSrc = "libsrc/scrs/ss";

bool is_long(int32_t type) {
  return type == DS_LONGCHAR || type == DS_LONGBINARY || type == DS_LONGWCHAR;
}

// *out empty; a new record when there is none.
int32_t empty_rowset(Dataset** out) {
  if (*out == nullptr) {
    *out = static_cast<Dataset*>(std::calloc(1, sizeof(Dataset)));
    if (*out == nullptr) return ERR_MEMORY;
    return DatasetInit(*out, 0);
  }
  DatasetFree(*out);
  return 0;
}

bool same_widths(const Dataset& a, const Dataset& b) {
  if (a.colCount != b.colCount) return false;
  for (uint16_t c = 0; c < a.colCount; ++c)
    if (a.cols[c].type != b.cols[c].type || a.cols[c].width != b.cols[c].width) return false;
  return true;
}

// Rows from .. from + n - 1 of the window into rows 0 .. n - 1 of out, whose
// slots are as wide as declared: a window slot sized by its value (never
// wider) lands at the start of its declared slot. Fixed slots of one width go
// as one run of each column; long values are copied one by one.
int32_t copy_rows(Dataset* out, Dataset* window, uint32_t from, int32_t n) {
  if (out->colCount != window->colCount) return ERR_GENERAL;
  const auto rows = static_cast<uint64_t>(n);
  for (uint16_t c = 0; c < window->colCount; ++c) {
    DatasetColumn& src = window->cols[c];
    DatasetColumn& dst = out->cols[c];
    if (src.data == nullptr || dst.data == nullptr) continue;
    if (src.type != dst.type || src.width > dst.width) return ERR_GENERAL;
    if (is_long(src.type)) {
      // Views of the one column, so that the library duplicates each value.
      Dataset a{1, window->rowCapacity, 1, window->rowCount, &src};
      Dataset b{1, out->rowCapacity, 1, n, &dst};
      for (int32_t i = 0; i < n; ++i)
        if (int32_t rc = DatasetCopyRow(&b, &a, static_cast<uint32_t>(i),
                                        from + static_cast<uint32_t>(i), 0);
            rc != 0)
          return rc;
      continue;
    }
    std::memcpy(dst.ind, src.ind + from, sizeof(int16_t) * rows);
    if (src.width == dst.width) {
      std::memcpy(dst.data, src.data + uint64_t(from) * src.width, rows * src.width);
      continue;
    }
    for (uint64_t i = 0; i < rows; ++i)
      std::memcpy(dst.data + i * dst.width, src.data + (from + i) * src.width, src.width);
  }
  return 0;
}

}  // namespace

int32_t SS_Create(SS** out) {
  if (out == nullptr) return ERR_GENERAL;
  *out = nullptr;
  auto* ss = static_cast<SS*>(std::calloc(1, sizeof(SS)));
  auto* window = static_cast<Dataset*>(std::calloc(1, sizeof(Dataset)));
  if (ss == nullptr || window == nullptr || DatasetInit(window, 0) != 0) {
    std::free(ss);
    std::free(window);
    return ERR_MEMORY;
  }
  ss->window = window;
  DSC_Init(&ss->cache);
  ss->cache.fitCells = 1;
  ss->cache.declared = &ss->layout;
  *out = ss;
  return 0;
}

void SS_Close(SS* ss) {
  if (ss == nullptr) return;
  DatasetFree(ss->window);
  DatasetFree(&ss->layout);
  DSC_Close(&ss->cache);
  ss->windowStart = 0;
  ss->nextPos = 0;
}

void SS_Free(SS** ss) {
  if (ss == nullptr || *ss == nullptr) return;
  SS_Close(*ss);
  std::free((*ss)->window);
  std::free(*ss);
  *ss = nullptr;
}

int32_t SS_GetRsltSet(SS* ss, DriverRecord* drv, uint32_t hCursor, int32_t* total) {
  if (ss == nullptr) return ERR_GENERAL;
  SS_Close(ss);
  if (int32_t rc = DSC_Fill(&ss->cache, drv, hCursor, ss->window, total); rc != 0) {
    log_printf(LOG_ERR, kSrc, __LINE__, "SS_GetRsltSet: Could not fill dataset cache");
    return rc;
  }
  if (ss->cache.state == DSC_SPILLED) ss->windowStart = -1;
  return 0;
}

int32_t SS_GetRowset(SS* ss, int32_t first, int32_t count, Dataset** out) {
  if (ss == nullptr || out == nullptr) return ERR_GENERAL;
  int32_t p = ss->nextPos;
  if ((first == SS_NEXT && p == SS_AT_END) || count <= 0) return empty_rowset(out);
  if (first != SS_NEXT) p = first;
  if (p < 0) return empty_rowset(out);
  if (int32_t rc =
          DSC_GetWindow(&ss->cache, p, static_cast<uint32_t>(count), &ss->windowStart, ss->window);
      rc != 0)
    return rc;
  const int64_t available = int64_t(ss->window->rowCount) + ss->windowStart - p;
  const int32_t n = static_cast<int32_t>(available < 0 ? 0 : available < count ? available : count);
  const bool created = *out == nullptr;
  if (n == 0) {
    if (int32_t rc = empty_rowset(out); rc != 0) return rc;
  } else if (ss->cache.state == DSC_SPILLED && ss->windowStart == p && ss->window->rowCount == n &&
             same_widths(*ss->window, ss->layout)) {
    // A window read for these rows alone (a jump) becomes the rowset as it stands: rows
    // of wide slots are neither laid out nor copied a second time.
    if (created) {
      *out = static_cast<Dataset*>(std::calloc(1, sizeof(Dataset)));
      if (*out == nullptr) return ERR_MEMORY;
    }
    std::swap(**out, *ss->window);
    DatasetFree(ss->window);
    ss->windowStart = -1;
  } else {
    const Dataset& shape = ss->layout.colCount == ss->window->colCount ? ss->layout : *ss->window;
    // Every slot copied holds its value's terminator or length, and a NULL's the start of
    // an empty one: slots as wide as declared need no clearing beyond their start.
    int32_t rc = DatasetCloneLayout(out, &shape, 0);
    if (rc == 0) rc = DatasetSetRowsToFill(*out, n);
    if (rc == 0) rc = copy_rows(*out, ss->window, static_cast<uint32_t>(p - ss->windowStart), n);
    if (rc != 0) {
      if (*out != nullptr) DatasetFree(*out);
      if (created) {
        std::free(*out);
        *out = nullptr;
      }
      return rc;
    }
    (*out)->rowCount = n;
  }
  if (first == SS_NEXT)
    ss->nextPos = n == count ? p + count : SS_AT_END;
  else
    ss->nextPos = first;
  return 0;
}
