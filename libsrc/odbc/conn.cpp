// conn.cpp -- connection records, the back-end connect and disconnect, the
// capabilities learned at connect, and transactions.
// A failed connect releases everything it obtained from the back end; a failed
// disconnect leaves the connection usable.
// Threading: a connection's workers run under its cn_callLock; ConnOpen also
// under DriverLock; ConnFree under GlobalHandleLock.

#include "odbc/conn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv/errtab.h"
#include "drv/layercalls.h"
#include "odbc/desc.h"
#include "odbc/dispatch.h"
#include "odbc/envr.h"
#include "odbc/stmt.h"
#include "odbc/trace.h"

namespace {

// Process-wide binder that ConnOpen reads at each connect; while it is nullptr every connect fails
// with "Unable to initialize driver".
DriverBindFn driverBinder = nullptr;

// Nulls the pointer after freeing, so a second call on the same field, as ConnClose and ConnFree
// both make for cn_translateLib, frees nothing twice.
void free_text(char** p) {
  free(*p);
  *p = nullptr;
}

// Moves the back end's pending messages for handle h into the statement's diagnostics when stmt is
// given, else into the connection's. Every message gets the list's one native code. Returns how
// many moved, or 0 when there are no driver ops or the query fails.
int32_t take_messages(Conn* conn, DrvHandle h, Stmt* stmt) {
  DriverMessageList list{};
  if (conn->driver.ops == nullptr || conn->driver.ops->DRV_GetErrors(h, &list) != 0) return 0;
  for (int32_t i = 0; i < list.count; ++i) {
    if (stmt != nullptr)
      StmtAddDiag(stmt, list.texts[i], list.nativeCode);
    else
      ConnAddDiag(conn, list.texts[i], list.nativeCode);
  }
  int32_t n = list.count;
  MessageListFree(&list);
  return n;
}

// Asks one 4-byte integer item; true when answered.
bool ask_int(Conn* conn, DriverPropId id, int32_t* value) {
  int32_t v = 0;
  uint16_t len = 0;
  if (conn->driver.ops->DRV_GetInfo(conn->cn_hConn, id, &v, 4, &len) != 0) return false;
  *value = v;
  return true;
}

// One capability: its bit in the DRVP_CAPABILITIES mask, the Conn field it sets, and the single
// item asked when the mask gets no answer.
struct CapabilityRow {
  uint32_t bit;
  int32_t Conn::*field;
  DriverPropId item;  // 0: only the mask reports it
};

constexpr CapabilityRow kCapabilities[] = {
    {DRV_CAPBIT_NEEDBIND, &Conn::cn_needbind, DRVP_NEEDBIND},
    {DRV_CAPBIT_MORE_RESULTS, &Conn::cn_hasMoreRes, DRVP_MORE_RESULTS},
    {DRV_CAPBIT_PARAM_OP, &Conn::cn_hasParamOp, DRVP_PARAM_OP},
    {DRV_CAPBIT_SCROLL_CURSORS, &Conn::cn_hasScrlCurs, DRVP_SCROLL_CURSORS},
    {DRV_CAPBIT_DYNMIX_CURSORS, &Conn::cn_hasDynMixCurs, DRVP_DYNMIX_CURSORS},
    {DRV_CAPBIT_V2DAE, &Conn::cn_hasV2DAE, DRVP_V2DAE},
    {DRV_CAPBIT_SPOUT_DEFER, &Conn::cn_spOutDeferFetch, DRVP_SPOUT_DEFER},
    {DRV_CAPBIT_EXECUTE2, &Conn::cn_hasExecute2, DRVP_EXECUTE2},
    {DRV_CAPBIT_CONV_INFO, &Conn::cn_hasConvInfo, 0},
    {DRV_CAPBIT_COL_ATTRS, &Conn::cn_hasColAttrs, 0},
    {DRV_CAPBIT_PREP_EXEC2, &Conn::cn_hasPrepExec2, 0},
    {DRV_CAPBIT_MAX_LENGTH, &Conn::cn_hasMaxLength, 0},
    {DRV_CAPBIT_DTC, &Conn::cn_hasDTC, 0},
    {DRV_CAPBIT_FAILOVER, &Conn::cn_hasFailover, 0},
};

void set_flag(Conn* conn, uint16_t bit, bool on) {
  if (on)
    conn->flags |= bit;
  else
    conn->flags &= static_cast<uint16_t>(~bit);
}

// Fields are zeroed first, so any capability the back end does not report reads 0. A mask answer
// decides every row and the autocommit flag at once. For example, a mask holding only
// DRV_CAPBIT_NEEDBIND and DRV_CAPBIT_DTC gives cn_needbind=1, cn_hasDTC=1, every other field 0,
// and autocommit off. Without a mask each row that has an item is asked separately, and the last
// six rows stay 0.
void probe_capabilities(Conn* conn) {
  for (const CapabilityRow& r : kCapabilities) conn->*r.field = 0;
  int32_t mask = 0;
  if (ask_int(conn, DRVP_CAPABILITIES, &mask)) {
    for (const CapabilityRow& r : kCapabilities)
      conn->*r.field = (static_cast<uint32_t>(mask) & r.bit) != 0 ? 1 : 0;
    set_flag(conn, CONN_F_AUTOCOMMIT, (static_cast<uint32_t>(mask) & DRV_CAPBIT_AUTOCOMMIT) != 0);
  } else {
    for (const CapabilityRow& r : kCapabilities) {
      int32_t v = 0;
      if (r.item != 0 && ask_int(conn, r.item, &v)) conn->*r.field = v != 0 ? 1 : 0;
    }
    int32_t ac = 0;
    // Autocommit goes off when DRVP_AUTOCOMMIT gets no answer, not only when the answer is 0.
    set_flag(conn, CONN_F_AUTOCOMMIT, ask_int(conn, DRVP_AUTOCOMMIT, &ac) && ac != 0);
  }
  // Only the first eight capability fields and autocommit are traced.
  if (TraceLevel.load() != 0) {
    TraceODBC("cn_needbind=%d", conn->cn_needbind);
    TraceODBC("cn_hasMoreRes=%d", conn->cn_hasMoreRes);
    TraceODBC("cn_hasParamOp=%d", conn->cn_hasParamOp);
    TraceODBC("cn_hasScrlCurs=%d", conn->cn_hasScrlCurs);
    TraceODBC("cn_hasDynMixCurs=%d", conn->cn_hasDynMixCurs);
    TraceODBC("cn_hasV2DAE=%d", conn->cn_hasV2DAE);
    TraceODBC("cn_spOutDeferFetch=%d", conn->cn_spOutDeferFetch);
    TraceODBC("cn_hasExecute2=%d", conn->cn_hasExecute2);
    TraceODBC("autocommit=%d", (conn->flags & CONN_F_AUTOCOMMIT) != 0 ? 1 : 0);
  }
}

// Undoes a connect that reached the back end.
void abandon_connect(Conn* conn, int32_t code) {
  (void)take_messages(conn, conn->cn_hConn, nullptr);
  (void)conn->driver.ops->DRV_EndConnect(conn->cn_hConn);
  (void)conn->driver.ops->DRV_EndServer(conn->cn_hServer);
  // Zeroed handles and CONN_STATE_ALLOCATED let ConnOpen, which accepts only that state, try
  // again. The messages were taken above while cn_hConn still existed.
  conn->cn_hConn = conn->cn_hServer = 0;
  conn->state = CONN_STATE_ALLOCATED;
  conn->errCode = code;
}

}  // namespace

void DriverSetBinder(DriverBindFn bind) { driverBinder = bind; }
DriverBindFn DriverGetBinder() { return driverBinder; }

Conn* ConnNew(Envr* env) {
  // calloc leaves every field zero, so string fields start null and free_text on them frees
  // nothing.
  auto* conn = static_cast<Conn*>(calloc(1, sizeof(Conn)));
  if (conn == nullptr) {
    env->errCode = ERR_MEMORY;
    return nullptr;
  }
  conn->magic = CONN_MAGIC;
  conn->envr = env;
  // New records go at the head, so env->conns lists the newest first and TransactEnvImpl ends
  // transactions in that order.
  conn->next = env->conns;
  env->conns = conn;
  conn->state = CONN_STATE_ALLOCATED;
  conn->cn_loginTimeout = 120;
  conn->flags = CONN_F_AUTOCOMMIT;
  conn->id = ++env->lastConnId;
  // -1 marks a value not set before connect. ConnOpen applies cn_presetAutocommit only when it
  // differs from -1, and counts cn_presetReadonly only when it is 1.
  conn->cn_presetAutocommit = -1;
  conn->cn_presetReadonly = -1;
  SCS_Init(&conn->cn_cursorDefaults, 0, 0, nullptr, nullptr);
  InitializeCriticalSection(&conn->cn_dtcLock);
  // A prepared distributed transaction holds the call lock from one
  // coordinator thread to another, so the lock has no owner.
  InitializeOwnerlessCriticalSection(&conn->cn_callLock);
  ConnResetInfoCache(conn);
  return conn;
}

// Marks every cached info answer as unanswered: -1 for integers, 0xFFFF for shorts, and null for
// strings, whose old text is freed. ConnClose calls it so a reconnect does not read the previous
// session's answers.
void ConnResetInfoCache(Conn* conn) {
  for (int32_t& v : conn->cn_infoInt) v = -1;
  for (uint16_t& v : conn->cn_infoShort) v = 0xFFFF;
  for (char*& s : conn->cn_infoStr) free_text(&s);
}

int32_t ConnTakeServerMessages(Conn* conn) {
  return take_messages(conn, conn->cn_hServer, nullptr);
}

int32_t ConnTakeAgentMessages(Conn* conn, Stmt* stmt) {
  return take_messages(conn, conn->cn_hConn, stmt);
}

// The caller sets table->type to the kind wanted. On a driver error or an answer with no entries
// the type is zeroed, so a zero return with type 0 means an empty table. ConnOpen asks for type 1,
// and ConnClose clears only a table still marked 1.
int32_t GetOpTable(Conn* conn, OpTable* table) {
  uint16_t asked = table->type;
  int32_t code = conn->driver.ops->DRV_GetOpTable(conn->cn_hConn, table);
  if (code != 0 || table->count == 0) {
    if (TraceLevel.load() != 0) TraceODBC("GetOpTable failed for type %d", asked);
    table->type = 0;
  }
  return code;
}

void ConnOpen(Conn* conn, char marker) {
  // A second ConnOpen on a connected record fails with ERR_SEQUENCE and changes nothing.
  if (conn->state != CONN_STATE_ALLOCATED) {
    conn->errCode = ERR_SEQUENCE;
    return;
  }
  conn->cn_hConn = conn->cn_hServer = 0;
  // Preset so that every early return below, none of which touches errCode, reports the connect as
  // rejected.
  conn->errCode = ERR_CONN_REJECTED;

  auto fail = [conn](const char* text) {
    TraceODBC("ConnOpen: %s", text);
    ConnAddDiag(conn, text, 0);
  };
  DriverBindFn bind = driverBinder;
  if (bind == nullptr || bind(&conn->driver) != 0 || conn->driver.ops == nullptr) {
    fail("Unable to initialize driver");
    return;
  }
  LatchAgentThreadSafety(&conn->driver);
  const DriverOps* ops = conn->driver.ops;

  DriverServerArgs serverArgs{conn->cn_srvopts, conn->cn_svtype};
  // A failed server allocation still has its messages taken before the handle is zeroed.
  if (ops->DRV_AllocServer(&serverArgs, &conn->cn_hServer) != 0) {
    (void)ConnTakeServerMessages(conn);
    conn->cn_hServer = 0;
    fail("Unable to allocate server handle");
    return;
  }

  // Example: host "db" with port "5000" gives "db:5000". Port "0" or "70000", or a host and port
  // longer than 254 characters together, give "db" alone. A null host gives an empty target.
  std::string target = conn->cn_dbhost != nullptr ? conn->cn_dbhost : "";
  if (conn->cn_port != nullptr && conn->cn_port[0] != '\0') {
    long port = strtol(conn->cn_port, nullptr, 10);
    if (port >= 1 && port <= 65535 && target.size() + strlen(conn->cn_port) <= 254)
      target += std::string(":") + conn->cn_port;
  }
  conn->cn_narrowDAE = 0;

  // For a wide connect, WideConnectMarker is put in front of the stored server options and the old
  // text is freed. If the allocation fails, the server handle is ended and the options are left as
  // they were.
  if (marker == 'W') {
    size_t old = conn->cn_srvopts != nullptr ? strlen(conn->cn_srvopts) : 0;
    auto* marked = static_cast<char*>(malloc(sizeof WideConnectMarker + old + 1));
    if (marked == nullptr) {
      ConnAddDiag(conn, "Unable to allocate memory", 0);
      (void)ops->DRV_EndServer(conn->cn_hServer);
      conn->cn_hServer = 0;
      return;
    }
    memcpy(marked, WideConnectMarker, sizeof WideConnectMarker);
    if (old > 0) memcpy(marked + sizeof WideConnectMarker, conn->cn_srvopts, old);
    marked[sizeof WideConnectMarker + old] = '\0';
    free(conn->cn_srvopts);
    conn->cn_srvopts = marked;
  }

  const bool presetReadonly = conn->cn_presetReadonly == 1;
  DriverConnectParams params{};
  params.target = target.c_str();
  params.srvopts = conn->cn_srvopts;
  params.svtype = conn->cn_svtype;
  params.dbpath = conn->cn_dbpath;
  params.dsn = conn->cn_dsn != nullptr ? conn->cn_dsn : "Default";
  params.dbopts = conn->cn_dbopts;
  // Read-only comes from either the flag or a read-only preset set before connect.
  params.readonly = ((conn->flags & CONN_F_READONLY) != 0 || presetReadonly) ? 1 : 0;
  params.uid = conn->cn_uid != nullptr ? conn->cn_uid : "";
  params.pwd = conn->cn_pwd != nullptr ? conn->cn_pwd : "";
  // Any nonzero login timeout, such as the 120 that ConnNew sets, goes to the back end as 99; 0
  // stays 0.
  params.loginTimeout = conn->cn_loginTimeout != 0 ? 99 : 0;
  params.proto = conn->cn_proto;
  params.flag = conn->flags & 0x40;
  int32_t code = ops->DRV_Connect(conn->cn_hServer, &params, &conn->cn_hConn);
  conn->errCode = code;
  // A refused connect takes messages from both handles before ending the server handle. The state
  // stays allocated and errCode keeps the driver's code, so the application can read why and
  // connect again.
  if (code != 0) {
    TraceODBC("ConnOpen: %s", "Unable to allocate connection handle");
    (void)ConnTakeAgentMessages(conn, nullptr);
    (void)ConnTakeServerMessages(conn);
    (void)ops->DRV_EndServer(conn->cn_hServer);
    conn->cn_hConn = conn->cn_hServer = 0;
    return;
  }
  // What the back end left on the new connection (initial SQL that failed, say) did
  // not stop the connect: it becomes the connect's warnings before any later step
  // could replace it.
  (void)take_messages(conn, conn->cn_hConn, nullptr);
  // Set so that a read-only preset shows in CONN_F_READONLY after connect.
  if (params.readonly != 0) conn->flags |= CONN_F_READONLY;

  if (marker == 'W') {
    int32_t wideMode = 0;
    // Narrow DAE is used whenever the back end does not confirm wide mode with exactly 1,
    // including when it gives no answer.
    if (!ask_int(conn, DRVP_WIDE, &wideMode) || wideMode != 1) conn->cn_narrowDAE = 1;
  }
  conn->state = CONN_STATE_CONNECTED;
  conn->errCode = 0;

  conn->opTable = OpTable{};
  conn->opTable.type = 1;
  (void)GetOpTable(conn, &conn->opTable);

  // probe_capabilities overwrites CONN_F_AUTOCOMMIT with the back end's default, so the preset
  // block has to come after it.
  probe_capabilities(conn);

  // An application that set autocommit before connecting gets what it asked
  // for, not the back end's default: its ROLLBACK must undo its work.
  if (conn->cn_presetAutocommit != -1) {
    const bool want = conn->cn_presetAutocommit != 0;
    bool on = want;
    // Example: a preset of 0 on a back end whose mask says autocommit is on sends DRVP_AUTOCOMMIT
    // 0. ERR_NOT_CAPABLE there keeps autocommit on with a 01S02 warning. Any other refusal, or
    // ERR_NOT_CAPABLE when turning autocommit on, undoes the connect through abandon_connect.
    if (want != ((conn->flags & CONN_F_AUTOCOMMIT) != 0)) {
      int32_t v = want ? 1 : 0;
      int32_t rc = ops->DRV_SetOption(conn->cn_hConn, DRVP_AUTOCOMMIT, &v);
      if (rc == ERR_NOT_CAPABLE && !want) {
        // A data source without transactions has autocommit only: the connect goes on
        // in it and says so, in place of the refusal.
        DriverMessageList refusal{};
        // The refusal's own messages are drained and dropped, so only the 01S02 warning reports
        // it.
        if (ops->DRV_GetErrors(conn->cn_hConn, &refusal) == 0) MessageListFree(&refusal);
        ConnAddDiag(conn,
                    "[Driver]The database has no transaction log: autocommit stays "
                    "on[SQLSTATE:01S02]",
                    0);
        on = true;
      } else if (rc != 0) {
        abandon_connect(conn, rc);
        return;
      }
    }
    set_flag(conn, CONN_F_AUTOCOMMIT, on);
  }

  if ((conn->flags & CONN_F_DEFER_LONG) != 0) {
    int32_t one = 1;
    (void)ops->DRV_SetOption(conn->cn_hConn, DRVP_DEFER_LONG, &one);
  }
  bool isolationSet = false;
  // A level set before connect is sent. If it is refused or none was set, the back end's level is
  // read, and a failed or zero answer leaves cn_txnIsolation as it was; neither case fails the
  // connect.
  if (conn->cn_txnIsolation != 0) {
    int32_t iso = static_cast<int32_t>(conn->cn_txnIsolation);
    isolationSet = ops->DRV_SetOption(conn->cn_hConn, DRVP_TXN_ISOLATION, &iso) == 0;
  }
  if (!isolationSet) {
    int32_t iso = 0;
    if (ask_int(conn, DRVP_TXN_ISOLATION, &iso) && iso != 0)
      conn->cn_txnIsolation = static_cast<uint32_t>(iso);
  }
  // The environment's ODBC version is sent last, and its answer is ignored.
  int32_t version = conn->envr->odbcVersion;
  (void)ops->DRV_SetOption(conn->cn_hConn, DRVP_ODBC_VERSION, &version);
}

int32_t ConnClose(Conn* conn) {
  if (conn->state == CONN_STATE_CONNECTED) {
    // StmtFree must unlink s from conn->stmts, since each pass takes the head.
    while (conn->stmts != nullptr) {
      Stmt* s = conn->stmts;
      StmtClose(s);
      StmtFree(s);
    }
    // With a branch still undecided, the close stops with ERR_TXN_STATE: the statements are
    // already gone, but the connection stays connected.
    if (conn->cn_dtcDispenser != nullptr) {
      // A branch in progress stays with the connection until its outcome, so
      // a refused disconnect leaves the enlistment whole; a decided one lets
      // the connection go whatever the coordinator still holds.
      if (DtcDispenserBranch(conn->cn_dtcDispenser, nullptr) > 0) return ERR_TXN_STATE;
      (void)DtcReleaseDispenser(conn->cn_dtcDispenser);
      conn->cn_dtcDispenser = nullptr;
      conn->cn_dtcEnlisted = 0;
    }
    // A refused disconnect returns with the state and both handles unchanged, so ConnClose can be
    // called again.
    int32_t code = conn->driver.ops->DRV_EndConnect(conn->cn_hConn);
    if (code != 0) {
      (void)ConnTakeAgentMessages(conn, nullptr);
      return code;
    }
    (void)conn->driver.ops->DRV_EndServer(conn->cn_hServer);
    conn->state = CONN_STATE_ALLOCATED;
    conn->cn_hConn = conn->cn_hServer = 0;
  }
  // Also reached for a record that never connected. The text, op-table mark, descriptors and info
  // cache are cleared in every case except the early returns above.
  free_text(&conn->cn_translateLib);
  if (conn->opTable.type == 1) conn->opTable.type = 0;

  // Explicit descriptors of this connection go with the connection's session.
  for (;;) {
    // Each pass finds one descriptor of this connection under the table lock and frees it with the
    // lock released. Each pass rescans from slot 0 because DescFree changes the table.
    Desc* victim = nullptr;
    HandleTableLock(&DescHandles);
    for (uint32_t i = 0; i < DescHandles.capacity && victim == nullptr; ++i) {
      const HandleSlot& slot = DescHandles.slots[i];
      if (slot.tag == 0 || slot.object == nullptr) continue;
      auto* d = static_cast<Desc*>(slot.object);
      if (d->de_dbc == conn) victim = d;
    }
    HandleTableUnlock(&DescHandles);
    if (victim == nullptr) break;
    DescFree(victim);
  }
  ConnResetInfoCache(conn);
  return 0;
}

void ConnFreeStrings(Conn* conn) {
  free_text(&conn->cn_dsn);
  free_text(&conn->cn_uid);
  // The password bytes are overwritten before the buffer is freed.
  if (conn->cn_pwd != nullptr) memset(conn->cn_pwd, 0, strlen(conn->cn_pwd));
  free_text(&conn->cn_pwd);
  free_text(&conn->cn_dbpath);
  free_text(&conn->cn_dbopts);
  free_text(&conn->cn_dbhost);
  free_text(&conn->cn_port);
  free_text(&conn->cn_svtype);
  free_text(&conn->cn_srvopts);
  free_text(&conn->cn_proto);
}

// Leaves the record's memory and cn_callLock in place; ConnRelease or ConnReleaseNow deletes the
// lock and frees the memory afterwards.
void ConnFree(Conn* conn) {
  ConnFreeStrings(conn);
  free_text(&conn->cn_dbmsName);
  free_text(&conn->cn_translateLib);
  for (char*& s : conn->cn_infoStr) free_text(&s);
  Envr* env = conn->envr;
  // Walks a pointer to each link, so the head and inner nodes unlink the same way. A record not in
  // the list stays as it is.
  for (Conn** p = &env->conns; *p != nullptr; p = &(*p)->next) {
    if (*p == conn) {
      *p = conn->next;
      break;
    }
  }
  DiagListFree(&conn->diag);
  DeleteCriticalSection(&conn->cn_dtcLock);
  // RECORD_FREED makes CoreXaConnView reject the record, even if its handle number still resolves.
  conn->magic = RECORD_FREED;
  conn->state = CONN_STATE_FREED;
  if (conn->handle != 0) HandleFree(&DbcHandles, conn->handle);
}

void ConnRelease(Conn* conn) {
  {
    CriticalSectionLock g(&GlobalHandleLock);
    // While waiters are counted, only the pending mark is set under GlobalHandleLock and the
    // memory stays; with no waiters it is freed at once.
    if (conn->cn_waiters > 0) {
      conn->cn_releasePending = 1;
      return;
    }
  }
  ConnReleaseNow(conn);
}

void ConnReleaseNow(Conn* conn) {
  DeleteCriticalSection(&conn->cn_callLock);
  free(conn);
}

SQLRETURN ConnEndTran(Conn* conn, uint16_t type) {
  // Any type other than SQL_COMMIT is traced as a rollback, including the invalid types refused
  // below.
  if (TraceLevel.load() != 0) TraceODBC(type == SQL_COMMIT ? "[Commit]" : "[Rollback]");
  if (conn->state != CONN_STATE_CONNECTED) {
    conn->errCode = ERR_CONN_NOT_OPEN;
    return SQL_ERROR;
  }
  int32_t code;
  if (type == SQL_COMMIT) {
    code = conn->driver.ops->DRV_Commit(conn->cn_hConn);
  } else if (type == SQL_ROLLBACK) {
    code = conn->driver.ops->DRV_Rollback(conn->cn_hConn);
  } else {
    conn->errCode = ERR_TXN_OPCODE;
    return SQL_ERROR;
  }
  conn->errCode = code;
  // The driver's messages go to the connection's diagnostics; errCode keeps the code, which is 0
  // on success.
  if (code != 0) {
    (void)ConnTakeAgentMessages(conn, nullptr);
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

SQLRETURN TransactDbcImpl(Conn* conn, const CallSlot* args) {
  return ConnEndTran(conn, SlotU16(args[0]));
}

SQLRETURN TransactEnvImpl(Envr* env, const CallSlot* args) {
  if (EnvrAnyBusy(env)) {
    env->errCode = ERR_SEQUENCE;
    return SQL_ERROR;
  }
  const uint16_t type = SlotU16(args[0]);
  SQLRETURN result = SQL_SUCCESS;
  // Every connection is tried, even after a failure. Each one's errCode is restored afterwards,
  // and env->errCode keeps the last failing code. For example, if only one connection is open and
  // a later one in the list is merely allocated, the result is SQL_ERROR with ERR_CONN_NOT_OPEN.
  for (Conn* c = env->conns; c != nullptr; c = c->next) {
    int32_t saved = c->errCode;
    c->errCode = 0;
    if (ConnEndTran(c, type) == SQL_ERROR) {
      env->errCode = c->errCode;
      result = SQL_ERROR;
    }
    c->errCode = saved;
  }
  return result;
}

bool CoreXaConnView(void* hdbc, XaConnView* out) {
  // The hdbc value is used as a 32-bit handle number in DbcHandles, not as a record address.
  const auto handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hdbc));
  auto* c = static_cast<Conn*>(HandleLookup(&DbcHandles, handle));
  // Unknown handles and freed records give false and leave out untouched.
  if (c == nullptr || c->magic != CONN_MAGIC) return false;
  out->driver = &c->driver;
  out->hConn = c->cn_hConn;
  out->dtcLock = &c->cn_dtcLock;
  out->hasDTC = c->cn_hasDTC;
  return true;
}
