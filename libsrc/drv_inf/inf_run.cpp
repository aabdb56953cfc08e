// inf_run.cpp -- the guard of running operations, INF_Cancel and the query timeout.
// A stop reaches the runtime as the session's deadline (ixr_set_deadline): the
// timeout's when the guarded operation starts, "at once" when it is cancelled. The
// deadline holds for every request of the operation until the guard clears it, so a
// cancel that falls between two of its requests still stops the next one.

#include "drv_inf/inf_run.h"

#include <chrono>
#include <mutex>

#include "drv/errtab.h"
#include "drv_inf/inf_connect.h"
#include "drv_inf/inf_error.h"
#include "drv_inf/inf_ops.h"
#include "drv_inf/inf_types.h"
#include "platform/informix/ixr_api.h"

namespace {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

InfCursor* InfGuardLookup(DrvHandle hCursor) noexcept { return InfCursorLookup(hCursor); }

namespace {

void runBegin(InfCursor* cur, InfRunToken* t) {
  *t = InfRunToken{};
  if (cur == nullptr || cur->conn == nullptr || cur->conn->session == nullptr ||
      cur->conn->session->name == nullptr)
    return;
  InfConn* conn = cur->conn;
  std::lock_guard<std::mutex> g(conn->stopLock);
  if (conn->running != nullptr) return;
  conn->running = cur;
  // A cancel that came before this operation of the call began (INF_Cancel found
  // nothing running then) stops it at once; read under stopLock, which the canceller
  // takes after raising the request, so it is seen here or stops what runs.
  conn->cancelled = cur->stopRequest != nullptr &&
                    __atomic_load_n(cur->stopRequest, __ATOMIC_ACQUIRE) != 0;
  if (conn->cancelled) (void)ixr_set_deadline(conn->session->name, 0);
  t->cursor = cur;
  if (cur->queryTimeout != 0 && !conn->cancelled) {
    const int64_t ms = int64_t{cur->queryTimeout} * 1000;
    t->expires = now_ns() + ms * 1000000;
    t->deadlineSet = ixr_set_deadline(conn->session->name, ms) == 0 ? 1 : 0;
  }
}

void runEnd(InfRunToken* t) {
  auto* cur = static_cast<InfCursor*>(t->cursor);
  if (cur == nullptr) return;
  InfConn* conn = cur->conn;
  {
    std::lock_guard<std::mutex> g(conn->stopLock);
    if (t->deadlineSet != 0 || conn->cancelled) (void)ixr_set_deadline(conn->session->name, -1);
    conn->running = nullptr;
    conn->cancelled = false;
    t->cursor = nullptr;
  }
  // The operation is over: a transaction the server took back under one of its
  // requests is told to the cursors now, none of them in the middle of a change.
  InfSettleTxnTakenBack(conn);
}

int32_t runFinish(const InfRunToken* t, int32_t code) {
  auto* cur = static_cast<InfCursor*>(t->cursor);
  if (cur == nullptr || code == 0 || code == ERR_NO_DATA) return code;
  bool cancelled;
  {
    std::lock_guard<std::mutex> g(cur->conn->stopLock);
    cancelled = cur->conn->cancelled;
  }
  int32_t stopped = 0;
  if (cancelled)
    stopped = ERR_CANCELLED;
  else if (t->expires != 0 && now_ns() >= t->expires)
    stopped = ERR_TIMEOUT;
  if (stopped == 0) return code;
  // What the stopped request reported (an interrupted statement, a lock wait cut
  // short) gives way to why it was stopped.
  ErrListClear(&cur->errors);
  ErrListSetCode(&cur->errors, stopped);
  return stopped;
}

}  // namespace

InfRunGuard::InfRunGuard(InfCursor* cur) noexcept { runBegin(cur, &token_); }

bool InfRunGuard::Stopped() const noexcept {
  auto* cur = static_cast<InfCursor*>(token_.cursor);
  if (cur == nullptr) return false;
  std::lock_guard<std::mutex> g(cur->conn->stopLock);
  return cur->conn->cancelled;
}

InfRunGuard::~InfRunGuard() { runEnd(&token_); }

int32_t InfRunGuard::Finish(int32_t code) noexcept { return runFinish(&token_, code); }

void INF_RunBegin(DrvHandle hCursor, InfRunToken* token) {
  if (token == nullptr) return;
  runBegin(InfCursorLookup(hCursor), token);
}

int32_t INF_RunEnd(InfRunToken* token, int32_t code) {
  if (token == nullptr) return code;
  const int32_t rc = runFinish(token, code);
  runEnd(token);
  return rc;
}

std::mutex& InfCursorEndLock() {
  static std::mutex* const lock = new std::mutex;
  return *lock;
}

int32_t INF_Cancel(DrvHandle hCursor) {
  // The statement's call may be the one freeing its cursor: the cursor is used only
  // while INF_EndCursor cannot take it out of the table, and one already gone has
  // nothing left to stop.
  std::lock_guard<std::mutex> ending(InfCursorEndLock());
  InfCursor* cur = InfCursorLookup(hCursor);
  if (cur == nullptr) return 0;
  InfConn* conn = cur->conn;
  if (conn == nullptr) return 0;
  // Whatever runs on the session belongs to the statement's call: the generic layer
  // asks only while that call is in progress. Between two operations of the call
  // nothing is running, and there is nothing to stop.
  std::lock_guard<std::mutex> g(conn->stopLock);
  if (conn->running == nullptr || conn->session == nullptr || conn->session->name == nullptr)
    return 0;
  conn->cancelled = true;
  (void)ixr_set_deadline(conn->session->name, 0);
  return 0;
}
