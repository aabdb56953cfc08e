#pragma once
// inf_run.h -- stopping a running operation: SQLCancel from another thread and the
// statement's query timeout. An operation of the operation table that runs requests
// on the session (prepare, execute, fetch, more results, the catalog, data at
// execution) runs inside an InfRunGuard: while it runs, INF_Cancel can stop the
// session's requests, and the statement's timeout stops them when it expires. One that
// begins while the caller's stop request (DRVP_STOP_REQUEST) is raised does not run. A request so stopped fails
// as an interrupted one, and the operation answers ERR_CANCELLED (HY008) or
// ERR_TIMEOUT (HYT00) with the cursor's errors saying which.
// Threading: the guard runs on the thread of the connection's call; INF_Cancel on any
// thread; both meet under the connection's stopLock.

#include <cstdint>
#include <mutex>

#include "drv/drvops.h"
#include "drv/errtab.h"
#include "drv/layercalls.h"

struct InfCursor;

class InfRunGuard {
 public:
  // Nothing is guarded for a null cursor, one without a session, or inside an operation
  // already guarded on the same connection.
  explicit InfRunGuard(InfCursor* cur) noexcept;
  ~InfRunGuard();
  InfRunGuard(const InfRunGuard&) = delete;
  InfRunGuard& operator=(const InfRunGuard&) = delete;

  // The answer of the operation that ended with `code`: a failure once the operation was
  // cancelled or its timeout expired becomes ERR_CANCELLED or ERR_TIMEOUT.
  int32_t Finish(int32_t code) noexcept;
  // Whether the operation is cancelled already (before it ran anything).
  bool Stopped() const noexcept;

 private:
  InfRunToken token_{};
};

// Runs an operation of the table whose first argument is its cursor inside a guard.
template <typename Fn>
struct InfGuarded;
template <typename... A>
struct InfGuarded<int32_t (*)(DrvHandle, A...)> {
  template <int32_t (*F)(DrvHandle, A...)>
  static int32_t Run(DrvHandle hCursor, A... args);
};
#define INF_GUARDED(f) (&InfGuarded<decltype(&f)>::template Run<&f>)

InfCursor* InfGuardLookup(DrvHandle hCursor) noexcept;

// Held by INF_Cancel from its lookup of the cursor to its last use of it, and by
// INF_EndCursor while it takes the cursor out of the handle table: a cursor found
// under it stays alive until it is left.
std::mutex& InfCursorEndLock();

template <typename... A>
template <int32_t (*F)(DrvHandle, A...)>
int32_t InfGuarded<int32_t (*)(DrvHandle, A...)>::Run(DrvHandle hCursor, A... args) {
  InfRunGuard guard(InfGuardLookup(hCursor));
  // Cancelled before it began: nothing of it runs.
  if (guard.Stopped()) return guard.Finish(ERR_CANCELLED);
  return guard.Finish(F(hCursor, args...));
}
