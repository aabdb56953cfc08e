#pragma once
// inf_connect.h -- the agent's server record, connections, local transaction
// control, isolation levels and the initial-SQL file.

#include <cstdint>

#include "drv_inf/inf_types.h"
#include "platform/windows/module.h"

// The agent's wide mode exists only in the Unicode build; a program without a
// driver library (a unit test) counts as the Unicode build.
inline bool InfWideBuild() noexcept {
  const HMODULE m = kes_this_module();
  return m == nullptr || m->unicodeBuild != 0;
}

// Transaction operations of INF_TxnControl.
inline constexpr int TXN_AUTOCOMMIT_ON = 1;
inline constexpr int TXN_AUTOCOMMIT_OFF = 2;
inline constexpr int TXN_BEGIN = 3;
inline constexpr int TXN_COMMIT = 4;
inline constexpr int TXN_ROLLBACK = 5;

// Does nothing inside an XA branch. On a database without a log (or with none open)
// autocommit is the only mode: TXN_AUTOCOMMIT_OFF answers ERR_NOT_CAPABLE and the rest
// do nothing.
[[nodiscard]] int32_t INF_TxnControl(InfConn* conn, int op) noexcept;
[[nodiscard]] int32_t InfBeginWork(InfConn* conn) noexcept;
// Whether the session has a transaction open, the one an ANSI database opened by
// itself for any statement included.
bool InfTxnOpen(InfConn* conn) noexcept;
// After the session opened another database (or none): no transaction is open, a
// database without a log runs autocommit, and the level is that database's, or the
// connection's own where the database offers it.
void InfTakeDatabaseModes(InfConn* conn) noexcept;
// Under autocommit, the transaction an ANSI database opened for a read holds none of
// the application's work: ends it before the session leaves its database or begins
// one of the application's. -> 0 or the commit's code.
[[nodiscard]] int32_t InfEndReadTxn(InfConn* conn) noexcept;
// Whether each statement commits by itself: autocommit, and no BEGIN WORK in force.
inline bool InfCommitsEach(const InfConn* conn) noexcept {
  return conn->autocommit != 0 && (conn->txnState & TXN_EXPLICIT) == 0;
}
[[nodiscard]] int32_t InfCommitWork(InfConn* conn) noexcept;
[[nodiscard]] int32_t InfRollbackWork(InfConn* conn) noexcept;
// Tells the connection's cursors of the transactions the server took back (-458) since
// they were last told: their own writes are undone for them. Called where no operation
// of the cursor layer is under way on the connection.
void InfSettleTxnTakenBack(InfConn* conn) noexcept;

int32_t SessCurrentIsolation(const InfSession* s) noexcept;
int32_t SessDefaultIsolation(const InfSession* s) noexcept;
int32_t SessIsolationMask(const InfSession* s) noexcept;
// 0, ERR_NOT_CAPABLE, ERR_OPTION_CHANGED when the level in force differs from
// the one asked (autocommit runs repeatable read as committed read), or a
// mapped Informix code. The asked level is issued again once it can run.
[[nodiscard]] int32_t INF_SetIsolation(InfConn* conn, int32_t level) noexcept;
// The level in force on the server now.
int32_t InfIsolationInForce(const InfConn* conn) noexcept;

// 0, or -1 when the file cannot be read, a statement fails or the file ends inside a
// statement. Every failure is appended to warnings (SQLSTATE 01000, the file name and
// line, the statement's own message and code): the connect goes on without it.
int RunInitialSql(InfSession* session, const char* fileName, InfErrorList* warnings) noexcept;
int INF_Interrupt() noexcept;
void InfConnFree(InfConn* conn) noexcept;
int32_t DbTypeToSQLtype(int32_t type, int wide) noexcept;
int32_t InfHostTypeOf(int32_t dsType) noexcept;
// The lock mode and isolation a new session of the connection starts with.
void InfApplySessionSettings(InfConn* conn) noexcept;
