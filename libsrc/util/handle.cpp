// handle.cpp -- handle tables: record pointers to 32-bit values and back.
// The table maps, it never owns: records are created and freed by the caller.
// Threading: with locking on, alloc and free hold the table's recursive lock for
// their whole work and publish what they change with atomic stores; a lookup reads
// those without the lock. Init, enable and destroy run while no other thread uses
// the table.
#include "util/handle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t kGrowth = 5;
constexpr uint32_t kMaxSlots = 65535;

class TableGuard {
 public:
  explicit TableGuard(HandleTable* t) : t_(t) { HandleTableLock(t_); }
  ~TableGuard() { HandleTableUnlock(t_); }
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;

 private:
  HandleTable* t_;
};

}  // namespace

int HandleTableInit(HandleTable* table, uint32_t tag) noexcept {
  HandleTableDestroy(table);
  auto* slots = static_cast<HandleSlot*>(calloc(kGrowth, sizeof(HandleSlot)));
  if (slots == nullptr) return HT_ERR_MEMORY;
  table->slots = slots;
  table->capacity = kGrowth;
  table->reserve = kGrowth;
  table->freeCount = kGrowth;
  table->limit = kMaxSlots;
  uint32_t low = tag & 0xFFFF;
  table->tag = static_cast<int32_t>(low != 0 ? low : 0xFFFF);
  return 0;
}

int HandleTableEnableLock(HandleTable* table) noexcept {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&table->lock, &attr);
  pthread_mutexattr_destroy(&attr);
  table->locking = 1;
  return 0;
}

void HandleTableLock(HandleTable* table) noexcept {
  if (table->locking) pthread_mutex_lock(&table->lock);
}

void HandleTableUnlock(HandleTable* table) noexcept {
  if (table->locking) pthread_mutex_unlock(&table->lock);
}

namespace {

// Makes room for kGrowth more slots. Within the reserve the slots past the capacity
// are already zero; past it the array doubles (up to the limit), so a table of n
// handles copies its slots a logarithmic number of times, and the array outgrown is
// kept for lookups that may still be reading it. The new array is published before
// the capacity that covers it, so a lookup that sees the capacity sees the array.
int growTable(HandleTable* table, uint32_t grown) noexcept {
  if (grown > table->reserve) {
    size_t free = 0;
    while (free < std::size(table->retired) && table->retired[free] != nullptr) ++free;
    if (free == std::size(table->retired)) return HT_ERR_MEMORY;
    const uint32_t reserve = std::min<uint32_t>(std::max(grown, 2 * table->reserve), table->limit);
    auto* slots = static_cast<HandleSlot*>(calloc(reserve, sizeof(HandleSlot)));
    if (slots == nullptr) return HT_ERR_MEMORY;
    if (table->capacity != 0) memcpy(slots, table->slots, table->capacity * sizeof(HandleSlot));
    table->retired[free] = table->slots;
    table->reserve = reserve;
    __atomic_store_n(&table->slots, slots, __ATOMIC_RELEASE);
  }
  __atomic_store_n(&table->capacity, static_cast<uint16_t>(grown), __ATOMIC_RELEASE);
  return 0;
}

}  // namespace

int HandleAlloc(HandleTable* table, uint32_t* handle, void* object) noexcept {
  *handle = 0;
  TableGuard guard(table);
  uint32_t index = 0;
  if (table->freeCount != 0) {
    index = table->searchFrom;
    while (index < table->capacity && table->slots[index].tag != 0) ++index;
  } else {
    uint32_t grown = table->capacity + kGrowth;
    if (grown > table->limit) return HT_ERR_HANDLE_LIMIT;
    // A failed growth leaves the table as it was.
    if (int rc = growTable(table, grown); rc != 0) return rc;
    index = grown - kGrowth;
    table->freeCount = kGrowth;
  }
  uint16_t tag = static_cast<uint16_t>(table->tag);
  *handle = static_cast<uint32_t>(tag) << 16 | index;
  // The record before the tag: a lookup that sees the tag sees the record.
  __atomic_store_n(&table->slots[index].object, object, __ATOMIC_RELAXED);
  __atomic_store_n(&table->slots[index].tag, tag, __ATOMIC_RELEASE);
  --table->freeCount;
  table->searchFrom = static_cast<uint16_t>(index + 1 < 0xFFFF ? index + 1 : 0xFFFF);
  return 0;
}

void* HandleLookup(HandleTable* table, uint32_t handle) noexcept {
  if (table == nullptr) return nullptr;
  const uint32_t index = handle & 0xFFFF;
  if (index >= __atomic_load_n(&table->capacity, __ATOMIC_ACQUIRE)) return nullptr;
  HandleSlot& slot = __atomic_load_n(&table->slots, __ATOMIC_ACQUIRE)[index];
  if (__atomic_load_n(&slot.tag, __ATOMIC_ACQUIRE) != (handle >> 16)) return nullptr;
  return __atomic_load_n(&slot.object, __ATOMIC_RELAXED);
}

void* HandleLookupHeld(const HandleTable* table, uint32_t handle) noexcept {
  if (table == nullptr) return nullptr;
  uint32_t index = handle & 0xFFFF;
  if (index >= table->capacity) return nullptr;
  const HandleSlot& slot = table->slots[index];
  return slot.tag == (handle >> 16) ? slot.object : nullptr;
}

void HandleFree(HandleTable* table, uint32_t handle) noexcept {
  if (table == nullptr) return;
  uint32_t index = handle & 0xFFFF;
  TableGuard guard(table);
  if (index >= table->capacity) return;
  HandleSlot& slot = table->slots[index];
  // A free slot has tag 0, which no handle's upper half can match (no table
  // has the tag 0), so a second free of the same handle changes nothing.
  if (slot.tag != 0 && slot.tag == (handle >> 16)) {
    __atomic_store_n(&slot.tag, uint16_t{0}, __ATOMIC_RELEASE);
    __atomic_store_n(&slot.object, nullptr, __ATOMIC_RELAXED);
    ++table->freeCount;
    if (index < table->searchFrom) table->searchFrom = static_cast<uint16_t>(index);
  }
}

void HandleTableDestroy(HandleTable* table) noexcept {
  free(table->slots);
  for (HandleSlot* old : table->retired) free(old);
  if (table->locking) pthread_mutex_destroy(&table->lock);
  memset(static_cast<void*>(table), 0, sizeof *table);
}
