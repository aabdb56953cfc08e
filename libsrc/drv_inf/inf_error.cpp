// inf_error.cpp -- error lists of the agent's records, the Informix message texts
// and the hand-over of the entries to the generic layer (DRV_GetErrors).
// Owns the InfError entries of every list.
// Threading: a connection's and a cursor's lists are used under the generic
// layer's call serialisation; the server's list under its record's lock.

#include "drv_inf/inf_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "drv/errtab.h"
#include "drv_inf/inf_log.h"
#include "drv_inf/inf_ops.h"
#include "platform/informix/ixr_api.h"

namespace {
constexpr const char* kSrc = "drv_inf/inf_error";

void copyText(char* dst, size_t size, const char* src) {
  if (dst == nullptr || size == 0) return;
  size_t n = std::strlen(src);
  if (n >= size) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

void startFailure(InfErrorList* list) {
  if (list->keep == 0) ErrListClear(list);
}
}  // namespace

void ErrListAppend(InfErrorList* list, InfError* entry) noexcept {
  if (list == nullptr || entry == nullptr) return;
  InfError** tail = &list->head;
  while (*tail != nullptr) tail = &(*tail)->next;
  entry->next = nullptr;
  *tail = entry;
}

void ErrListMove(InfErrorList* from, InfErrorList* to) noexcept {
  if (from == nullptr || to == nullptr || from == to) return;
  InfError** tail = &to->head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = from->head;
  from->head = nullptr;
}

void ErrListClear(InfErrorList* list) noexcept {
  if (list == nullptr) return;
  InfError* e = list->head;
  while (e != nullptr) {
    InfError* next = e->next;
    delete e;
    e = next;
  }
  list->head = nullptr;
}

void ErrListSetCode(InfErrorList* list, int32_t drvCode) noexcept {
  if (list == nullptr) return;
  startFailure(list);
  ErrListAppend(list, DrvErrorNew(drvCode));
}

void ErrListSetText(InfErrorList* list, const char* text) noexcept {
  if (list == nullptr || text == nullptr) return;
  startFailure(list);
  InfError* e = new (std::nothrow) InfError;
  if (e == nullptr) return;
  copyText(e->text, sizeof e->text, text);
  e->sqlstate = "S1000";
  ErrListAppend(list, e);
}

void ErrListSetCodeText(InfErrorList* list, int32_t drvCode, const char* text) noexcept {
  if (list == nullptr || text == nullptr) return;
  startFailure(list);
  InfError* e = DrvErrorNew(drvCode);
  if (e == nullptr) return;
  copyText(e->text, sizeof e->text, text);
  ErrListAppend(list, e);
}

void ErrListAddSqlca(InfErrorList* list) noexcept {
  if (list == nullptr) return;
  const IxrCommArea* ca = ixr_sqlca();
  const int32_t code = ca->sqlcode;
  const int32_t isam = ca->sqlerrd[1];
  startFailure(list);
  InfError* first = InfErrorNew(code);
  // A statement code that says only what failed ("the row could not be
  // inserted") takes its class from the ISAM code that says why (a lock, a
  // deadlock, a lock wait that timed out), so the application learns to retry.
  if (first != nullptr && isam != 0 && InfCodeToDrvCode(code, ERR_GENERAL) == ERR_GENERAL)
    first->sqlstate = InfCodeToSqlState(static_cast<int16_t>(isam & 0xFFFF));
  ErrListAppend(list, first);
  if (isam != 0) ErrListAppend(list, InfErrorNew(isam));
}

void ErrListAddInformix(InfErrorList* list, int32_t code) noexcept {
  if (list == nullptr) return;
  startFailure(list);
  ErrListAppend(list, InfErrorNew(code));
}

InfError* InfErrorNew(int32_t code) noexcept {
  InfError* e = new (std::nothrow) InfError;
  if (e == nullptr) return nullptr;
  _error_text(code, e->text, sizeof e->text);
  e->native = code;
  // Only the low 16 bits of a code select its SQLSTATE.
  e->sqlstate = InfCodeToSqlState(static_cast<int16_t>(code & 0xFFFF));
  return e;
}

void ErrListAddCall(InfErrorList* list, int32_t code) noexcept {
  if (ixr_sqlca()->sqlcode == code)
    ErrListAddSqlca(list);
  else
    ErrListAddInformix(list, code);
}

void ErrListAddInformixNear(InfErrorList* list, int32_t code, const char* object) noexcept {
  if (list == nullptr) return;
  startFailure(list);
  InfError* e = new (std::nothrow) InfError;
  if (e == nullptr) return;
  (void)error_text_of(code, object != nullptr ? object : "", e->text, sizeof e->text);
  e->native = code;
  e->sqlstate = InfCodeToSqlState(static_cast<int16_t>(code & 0xFFFF));
  ErrListAppend(list, e);
}

void ErrListAddRequestSyntax(InfErrorList* list, const char* sql) noexcept {
  // The statement's first line, at most 60 bytes of whole characters, names where.
  constexpr size_t kNear = 60;
  char near[kNear + 1] = {};
  size_t n = 0;
  const char* p = sql != nullptr ? sql : "";
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  while (n < kNear && p[n] != '\0' && p[n] != '\r' && p[n] != '\n') ++n;
  if (n == kNear)
    while (n > 0 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) --n;
  std::memcpy(near, p, n);
  near[n] = '\0';
  ErrListAddInformixNear(list, IXR_E_SYNTAX, near);
}

InfError* DrvErrorNew(int32_t drvCode) noexcept {
  InfError* e = new (std::nothrow) InfError;
  if (e == nullptr) return nullptr;
  if (const DriverErrorRow* row = DriverErrorLookup(drvCode)) {
    copyText(e->text, sizeof e->text, row->message);
    e->sqlstate = row->sqlState;
  } else {
    std::snprintf(e->text, sizeof e->text, DRIVER_ERROR_UNDEFINED, static_cast<int>(drvCode));
    e->sqlstate = "S1000";
  }
  e->native = 0;
  return e;
}

// Every code the server has an ODBC class for goes to the driver code of that class;
// the others (a failed read or write that its ISAM code explains, the server's own
// limits, a procedure's own exception) take the caller's default.
int32_t InfCodeToDrvCode(int32_t code, int32_t dflt) noexcept {
  switch (code) {
    case 0: return 0;
    case -908:
    case -25560:
    case -25588: return ERR_CONNECT;
    case -25580: return ERR_COMM_LINK;
    // No connection open by that name.
    case -1803: return ERR_CONN_NOT_OPEN;
    // A date or datetime field out of range (a 30th of February, a 13th month, hour 25)
    // or text that is no datetime: the application's value, not the server, is at fault.
    case -1204:
    case -1205:
    case -1206:
    case -1262:
    case -1263:
    case -1264:
    case -1267: return ERR_DATE_OVERFLOW;
    // An interval too large for its qualifier.
    case -1265: return ERR_INTERVAL_OVERFLOW;
    // Objects of the catalog that are missing, or there already.
    case -206: return ERR_TABLE_NOT_FOUND;
    case -310: return ERR_TABLE_EXISTS;
    case -316: return ERR_INDEX_EXISTS;
    case -319: return ERR_INDEX_NOT_FOUND;
    case -217: return ERR_COLUMN_NOT_FOUND;
    case -328: return ERR_COLUMN_EXISTS;
    case -329:
    case -761: return ERR_CATALOG_NAME;
    // The statement is wrong in itself: its syntax, or what it names and how.
    case -201:
    case -232:
    case -297:
    case -309:
    case -324:
    case -673:
    case -674:
    case -1266: return ERR_SYNTAX;
    case -236: return ERR_INSERT_VALUE_LIST;
    case -254: return ERR_PARAM_COUNT;
    // Keys, references, NOT NULL and check constraints.
    case -100:
    case -239:
    case -268:
    case -391:
    case -530:
    case -691:
    case -692:
    case -703: return ERR_INTEGRITY;
    case -1213:
    case -1218:
    case -1260: return ERR_CAST_CHAR;
    case -1207:
    case -1214:
    case -1215:
    case -1226: return ERR_NUMERIC_RANGE;
    case -1202: return ERR_DIVISION_BY_ZERO;
    // A MODE ANSI database refuses text longer than its column.
    case -1279: return ERR_STRING_TRUNC;
    // A cursor that is not open or stands on no row.
    case -266:
    case -400: return ERR_CURSOR_STATE;
    // A transaction begun twice, ended when none is open, open where it must not be,
    // or ended by SQL inside a global branch.
    case -255:
    case -377:
    case -535:
    case -1805: return ERR_TXN_STATE;
    // A lock held by another session or a deadlock ended the statement, whose
    // changes are undone: running it again may succeed.
    case -107:
    case -113:
    case -143: return ERR_SERIALIZATION;
    // The lock wait the session asked for ran out.
    case -154: return ERR_TIMEOUT;
    // The server does not know the user, or not with that password, or does not
    // trust the client: another login may succeed.
    case -951:
    case -952:
    case -956: return ERR_AUTHORIZATION;
    // The request was interrupted (SQLCancel).
    case -213: return ERR_CANCELLED;
    case -208: return ERR_MEMORY;
    default: return dflt;
  }
}

const char* InfCodeToSqlState(int32_t code) noexcept {
  return DriverErrorState(InfCodeToDrvCode(code, ERR_GENERAL));
}

int _error_text(int32_t code, char* buf, size_t size) noexcept {
  return error_text_of(code, ixr_sqlca()->sqlerrm, buf, size);
}

int error_text_of(int32_t code, const char* object, char* buf, size_t size) noexcept {
  char fmt[300] = {};
  int32_t len = 0;
  const int status = ixr_error_message(code, fmt, sizeof fmt, &len);
  std::string text;
  try {
    if (status >= -1230 && status <= -1227) {
      text = object;
    } else {
      // The message has at most one text argument; it is filled in by hand so that
      // a '%' elsewhere in the message stays as it is.
      std::string_view f(fmt);
      size_t at = f.find("%s");
      if (at == std::string_view::npos) {
        text = f;
      } else {
        text.assign(f.substr(0, at));
        text += object;
        text.append(f.substr(at + 2));
      }
      size_t dot = text.rfind('.');
      if (dot != std::string::npos) text.erase(dot + 1);
    }
    // The runtime names the session; the application needs to know what to do.
    if (code == -1801)
      text +=
          " The connection is current on another thread; connect with FORCEDORMANT=1 to "
          "use a connection from more than one thread.";
    text += " (" + std::to_string(static_cast<long>(code)) + ")";
  } catch (...) {
    text.clear();
  }
  INF_LOG(LOG_INFO, kSrc, "** %s", text.c_str());
  copyText(buf, size, text.c_str());
  return 0;
}

int32_t INF_GetErrors(DrvHandle h, DriverMessageList* out) {
  InfErrorList* list = nullptr;
  InfEnv* env = nullptr;
  if (InfCursor* cur = InfCursorLookup(h)) {
    list = &cur->errors;
  } else if (InfConn* conn = InfConnLookup(h)) {
    list = &conn->errors;
  } else if ((env = InfEnvLookup(h)) != nullptr) {
    list = &env->errors;
  } else {
    return ERR_ARGUMENT;
  }
  std::optional<CriticalSectionLock> guard;
  if (env != nullptr) guard.emplace(&env->lock);
  if (out == nullptr) return ERR_ARGUMENT;
  out->nativeCode = 0;
  out->count = 0;
  out->texts = nullptr;
  if (list->head == nullptr) return 0;
  int32_t count = 0;
  for (InfError* e = list->head; e != nullptr; e = e->next) ++count;
  char** texts = static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
  if (texts == nullptr) return ERR_MEMORY;
  int32_t i = 0;
  for (InfError* e = list->head; e != nullptr; e = e->next, ++i) {
    if (e->text[0] == '\0') continue;
    int n = std::snprintf(nullptr, 0, "[Informix Server]%s[SQLSTATE:%s]", e->text, e->sqlstate);
    char* t = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (t == nullptr) {
      for (int32_t k = 0; k < i; ++k) std::free(texts[k]);
      std::free(texts);
      return ERR_MEMORY;
    }
    std::snprintf(t, static_cast<size_t>(n) + 1, "[Informix Server]%s[SQLSTATE:%s]", e->text,
                  e->sqlstate);
    texts[i] = t;
  }
  out->nativeCode = list->head->native;
  out->count = count;
  out->texts = texts;
  ErrListClear(list);
  return 0;
}
