// diag.cpp -- message lists, the diagnostic formatter and the diagnostic workers.
// A record's messages come first, in order of arrival, each prefixed
// "[Kestrane][ODBC]" with the SQLSTATE taken out of its "[SQLSTATE:" marker;
// only a record without messages reports its errCode row from the message table.
// The workers write text in the form their entry point asked for ('A' 8-bit,
// 'W' UTF-16) straight from the whole formatted text, so the full length they
// report is always the real one.
// Threading: lists are changed and read under the locks diag.h names.

#include "odbc/diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv/errtab.h"
#include "odbc/conn.h"
#include "odbc/desc.h"
#include "odbc/envr.h"
#include "odbc/stmt.h"
#include "odbc/trace.h"
#include "util/conv.h"
#include "util/str.h"

// ---------------------------------------------------------------------------
// Lists

void DiagListAdd(DiagList* list, const char* text, int32_t nativeError) {
  // A null text adds nothing. calloc zeroes the node, so its next link starts null, and the text
  // is copied, so the caller keeps its own string.
  if (text == nullptr) return;
  auto* m = static_cast<DiagMsg*>(calloc(1, sizeof(DiagMsg)));
  if (m == nullptr) return;
  m->text = strdup(text);
  // If the copy fails, the node is released and the message dropped, leaving the list as it was.
  if (m->text == nullptr) {
    free(m);
    return;
  }
  m->nativeError = nativeError;
  // Appending at the tail keeps arrival order, so the oldest message is record 1 for both
  // DiagListPop and DiagListNth.
  if (list->tail != nullptr)
    list->tail->next = m;
  else
    list->head = m;
  list->tail = m;
}

char* DiagListPop(DiagList* list, int32_t* nativeError) {
  DiagMsg* m = list->head;
  if (m == nullptr) return nullptr;
  list->head = m->next;
  // Emptying the list must clear tail as well, or the next DiagListAdd would link onto a freed
  // node instead of setting head.
  if (list->head == nullptr) list->tail = nullptr;
  if (nativeError != nullptr) *nativeError = m->nativeError;
  // Only the node is freed here; the text passes to the caller, who must free it, as diag_record
  // does after copying.
  char* text = m->text;
  free(m);
  return text;
}

void DiagListFree(DiagList* list) {
  DiagMsg* m = list->head;
  while (m != nullptr) {
    DiagMsg* next = m->next;
    free(m->text);
    free(m);
    m = next;
  }
  // Both ends are reset so the list can take new messages without being set up again.
  list->head = list->tail = nullptr;
}

const char* DiagListNth(const DiagList* list, int16_t n, int32_t* nativeError) {
  DiagMsg* m = list->head;
  // The loop walks n-1 links from the head, so n of 0, 1 or any negative value gives the first
  // message. A number beyond the end gives null: n = 3 on a two-message list stops with m null.
  for (int i = 1; m != nullptr && i < n; ++i) m = m->next;
  if (m == nullptr) return nullptr;
  if (nativeError != nullptr) *nativeError = m->nativeError;
  return m->text;
}

int32_t DiagListCount(const DiagList* list) {
  int32_t n = 0;
  for (DiagMsg* m = list->head; m != nullptr; m = m->next) ++n;
  // This never answers less than 1, so an empty list still counts the errCode row. Record 1
  // therefore always reaches diag_record, which answers SQL_NO_DATA when errCode is zero too.
  return n < 1 ? 1 : n;
}

int32_t DiagFindFailover(const DiagList* list) {
  const char* completed = DriverErrorTable[ERR_FAILOVER_COMPLETED].message;
  const char* aborted = DriverErrorTable[ERR_FAILOVER_ABORTED].message;
  // Each message is tested for the completed text before the aborted one, and the first message
  // matching either decides the answer.
  for (DiagMsg* m = list->head; m != nullptr; m = m->next) {
    if (strstr(m->text, completed) != nullptr) return ERR_FAILOVER_COMPLETED;
    if (strstr(m->text, aborted) != nullptr) return ERR_FAILOVER_ABORTED;
  }
  return 0;
}

void MapSqlState3(char* state) {
  struct Row {
    const char* from;
    const char* to;
  };
  // ODBC 3 keeps 24000 (no cursor) and 22003 (overflow) as they are; a wrong number
  // of parameters is 07002 there.
  static constexpr Row kRows[] = {
      {"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"},
      {"01S04", "01001"}, {"07001", "07002"}, {"22008", "22007"},
      {"22005", "22018"}, {"37000", "42000"}, {"70100", "HY018"},
  };
  // An exact match on all five characters wins and stops, so the class-wide rewrites below are
  // tried only when no row matches. For example, "37000" becomes "42000" here.
  for (const Row& r : kRows) {
    if (memcmp(state, r.from, 5) == 0) {
      memcpy(state, r.to, 5);
      return;
    }
  }
  // Any other S1 state keeps its subclass under class HY, so "S1009" becomes "HY009". An S00 state
  // becomes 42S, so "S0002" becomes "42S02". A state matching no rule, such as "24000", is left as
  // it is.
  if (state[0] == 'S' && state[1] == '1') {
    state[0] = 'H';
    state[1] = 'Y';
  } else if (state[0] == 'S' && state[1] == '0' && state[2] == '0') {
    state[0] = '4';
    state[1] = '2';
    state[2] = 'S';
  }
}

void EnvrAddDiag(Envr* env, const char* text, int32_t nativeError) {
  DiagListAdd(&env->diag, text, nativeError);
}
char* EnvrPopDiag(Envr* env, int32_t* nativeError) { return DiagListPop(&env->diag, nativeError); }
void ConnAddDiag(Conn* conn, const char* text, int32_t nativeError) {
  DiagListAdd(&conn->diag, text, nativeError);
}
char* ConnPopDiag(Conn* conn, int32_t* nativeError) {
  return DiagListPop(&conn->diag, nativeError);
}
void StmtAddDiag(Stmt* stmt, const char* text, int32_t nativeError) {
  DiagListAdd(&stmt->diag, text, nativeError);
}
char* StmtPopDiag(Stmt* stmt, int32_t* nativeError) {
  return DiagListPop(&stmt->diag, nativeError);
}
// A code with no table row adds nothing. The text carries the same "[SQLSTATE:" marker that
// split_message looks for, so when it is read back the state comes from the table row; its native
// error is 0.
void StmtAddCodeDiag(Stmt* stmt, int32_t code) {
  const DriverErrorRow* row = DriverErrorLookup(code);
  if (row == nullptr) return;
  const std::string text = std::string("[Driver]") + row->message + "[SQLSTATE:" + row->sqlState + "]";
  DiagListAdd(&stmt->diag, text.c_str(), 0);
}
void DescAddDiag(Desc* desc, const char* text, int32_t nativeError) {
  DiagListAdd(&desc->diag, text, nativeError);
}
char* DescPopDiag(Desc* desc, int32_t* nativeError) {
  return DiagListPop(&desc->diag, nativeError);
}

// ---------------------------------------------------------------------------
// Formatting

namespace {

// The parts every diagnostic record is made of.
struct DiagRecordView {
  DiagList* list;
  // This points at the record's own errCode, so consume mode can clear it in place.
  int32_t* errCode;
  // Read-mode callers set this before diag_record runs, and DiagListNth uses it to choose the
  // message.
  int16_t* diagRecNo;
  // Only versions 3 and above have their states rewritten by MapSqlState3.
  int32_t odbcVersion;
  Conn* conn;  // the connection concerned, or null for an environment
};

// A missing environment counts as ODBC 3.
int32_t env_version(const Envr* e) { return e != nullptr ? e->odbcVersion : 3; }

// Handles are tested in the order statement, connection, environment, then descriptor, so callers
// pass a non-null desc whenever the other three are null.
DiagRecordView view_of(Envr* env, Conn* conn, Stmt* stmt, Desc* desc) {
  if (stmt != nullptr)
    return {&stmt->diag, &stmt->errCode, &stmt->diagRecNo, env_version(stmt->st_dbc->envr),
            stmt->st_dbc};
  if (conn != nullptr)
    return {&conn->diag, &conn->errCode, &conn->diagRecNo, env_version(conn->envr), conn};
  if (env != nullptr)
    return {&env->diag, &env->errCode, &env->diagRecNo, env->odbcVersion, nullptr};
  // A descriptor takes its version and connection through DescConn; with no connection the version
  // is 3 and conn stays null.
  Conn* dc = DescConn(desc);
  return {&desc->diag, &desc->errCode, &desc->diagRecNo, dc != nullptr ? env_version(dc->envr) : 3,
          dc};
}

// Splits "message[SQLSTATE:xxxxx]..." into the message and its state. A
// marker cut short by the end of the text leaves the state S1000.
void split_message(const char* raw, std::string* message, char* state) {
  while (*raw == ' ') ++raw;
  // S1000 and its NUL are written first, so every return leaves a usable state.
  memcpy(state, "S1000", 6);
  // The marker is found without regard to case. Without a marker, the whole text, minus leading
  // spaces, is the message.
  const char* marker = stristr(const_cast<char*>(raw), "[SQLSTATE:");
  if (marker == nullptr) {
    *message = raw;
    return;
  }
  // Only the text before the marker is kept as the message. The state needs five characters that
  // are neither NUL nor ']'. So "x[SQLSTATE:42S02]" gives "x" and "42S02", while "x[SQLSTATE:42S"
  // stops at n = 3 and keeps S1000.
  message->assign(raw, static_cast<size_t>(marker - raw));
  const char* s = marker + 10;
  size_t n = 0;
  while (n < 5 && s[n] != '\0' && s[n] != ']') ++n;
  if (n == 5) {
    memcpy(state, s, 5);
    state[5] = '\0';
  }
}

enum class Found { Message, Code, None };

// The text, state and native error of one diagnostic record; in consume mode
// the first message is popped and errCode cleared.
Found diag_record(const DiagRecordView& v, int mode, std::string* text, char* state,
                  int32_t* native) {
  std::string raw;
  bool haveMessage = false;
  *native = 0;
  // SQLError mode pops the oldest message, whose text is copied into raw and freed at once.
  if (mode == DIAG_MODE_CONSUME) {
    char* popped = DiagListPop(v.list, native);
    if (popped != nullptr) {
      raw = popped;
      free(popped);
      haveMessage = true;
    }
  } else {
    // Read mode leaves the list intact and picks the message numbered by diagRecNo.
    const char* nth = DiagListNth(v.list, *v.diagRecNo, native);
    if (nth != nullptr) {
      raw = nth;
      haveMessage = true;
    }
  }
  // errCode is read before consume mode clears it, and it is cleared whether or not a message was
  // popped. Once a record has messages, SQLError never reports its errCode row.
  const int32_t code = *v.errCode;
  if (mode == DIAG_MODE_CONSUME) *v.errCode = 0;

  if (haveMessage) {
    std::string message;
    split_message(raw.c_str(), &message, state);
    *text = std::string(DIAG_PREFIX) + message;
    if (v.odbcVersion >= 3) MapSqlState3(state);
    if (TraceLevel.load() != 0) TraceODBC("Returning %s", message.c_str());
    return Found::Message;
  }
  // This branch is reached only when there is no message. A code without a table row is formatted
  // through DRIVER_ERROR_UNDEFINED with state S1000, which ODBC 3 callers see as HY000.
  if (code != 0) {
    const DriverErrorRow* row = DriverErrorLookup(code);
    char undefined[128];
    const char* message;
    if (row != nullptr) {
      message = row->message;
      memcpy(state, row->sqlState, 6);
    } else {
      snprintf(undefined, sizeof undefined, DRIVER_ERROR_UNDEFINED, static_cast<int>(code));
      message = undefined;
      memcpy(state, "S1000", 6);
    }
    *text = "[Kestrane][ODBC][Driver]";
    *text += message;
    if (v.odbcVersion >= 3) MapSqlState3(state);
    if (TraceLevel.load() != 0) TraceODBC("returning %s", text->c_str());
    return Found::Code;
  }
  // Empty text and state "00000" are what the callers turn into SQL_NO_DATA.
  text->clear();
  memcpy(state, "00000", 6);
  if (TraceLevel.load() != 0) TraceODBC("returning NO_DATA_FOUND");
  return Found::None;
}

// Number of diagnostic records: the messages, or the errCode row alone.
int32_t DiagCount(const DiagRecordView& v) {
  // Unlike DiagListCount, this can answer 0. With no messages and a zero errCode, SQL_DIAG_NUMBER
  // is 0 and record 1 answers SQL_NO_DATA.
  int32_t n = 0;
  for (DiagMsg* m = v.list->head; m != nullptr; m = m->next) ++n;
  if (n == 0 && *v.errCode != 0) n = 1;
  return n;
}

template <typename T>
void store(void* p, T value) {
  // memcpy lets the application's pointer have any alignment; a null destination is skipped.
  if (p != nullptr) memcpy(p, &value, sizeof value);
}

// Caps a length at the SQLSMALLINT maximum; only upward overflow is handled.
int16_t clamp16(int64_t v) { return v > 32767 ? 32767 : static_cast<int16_t>(v); }

// Copies text out in the entry point's form. bufLen counts bytes for 'A' and
// characters for 'W'; *fullLen gets the whole length in the same unit. Answers
// true when the text was cut (or no buffer was given for a non-empty text).
bool text_out(const std::string& text, void* buf, int64_t bufLen, bool wide, int64_t* fullLen) {
  // In wide form the full length is utf8_char_count's character count, and the conversion writes
  // into bufLen char16_t units. The text counts as cut when the count plus a terminator does not
  // fit: 10 characters in a bufLen of 10 are cut, in 11 they are not.
  if (wide) {
    int64_t units = utf8_char_count(text.c_str(), CONV_NTS);
    *fullLen = units;
    if (buf != nullptr && bufLen > 0) {
      int16_t ignored = 0;
      (void)utf8_to_wcs_buf_len(text.c_str(), static_cast<char16_t*>(buf), bufLen, &ignored);
    }
    return units + 1 > bufLen;
  }
  *fullLen = static_cast<int64_t>(text.size());
  // In 8-bit form at most bufLen-1 bytes are copied, trimmed by utf8_whole_prefix, then a NUL.
  // "abc" with bufLen 3 gives "ab", a fullLen of 3, and true.
  if (buf != nullptr && bufLen > 0) {
    const size_t n = utf8_whole_prefix(text.data(), text.size(), static_cast<size_t>(bufLen - 1));
    memcpy(buf, text.data(), n);
    static_cast<char*>(buf)[n] = '\0';
  }
  // The answer depends only on the lengths, not on whether buf was given: a bufLen of 0 answers
  // true even for empty text.
  return static_cast<int64_t>(text.size()) + 1 > bufLen;
}

void state_out(const char* state, void* out, bool wide) {
  if (out == nullptr) return;
  if (wide) {
    auto* w = static_cast<char16_t*>(out);
    // Each of the six bytes, the NUL included, becomes one char16_t, so a wide state buffer must
    // hold 6 units.
    for (int i = 0; i < 6; ++i) w[i] = static_cast<unsigned char>(state[i]);
  } else {
    memcpy(out, state, 6);
  }
}

// Shared body of SQLError and SQLGetDiagRec in both forms.
// args: [state, native, text, bufLen, textLen, marker].
SQLRETURN diag_rec_out(const DiagRecordView& v, int mode, const CallSlot* args, bool wide) {
  void* stateOut = SlotAs<void*>(args[0]);
  auto* nativeOut = SlotAs<SQLINTEGER*>(args[1]);
  void* textOut = SlotAs<void*>(args[2]);
  const int64_t bufLen = SlotI64(args[3]);
  auto* lenOut = SlotAs<SQLSMALLINT*>(args[4]);
  // A negative length is refused before diag_record runs, so consume mode pops nothing and errCode
  // stays.
  if (bufLen < 0) return SQL_ERROR;

  std::string text;
  char state[6];
  int32_t native = 0;
  Found f = diag_record(v, mode, &text, state, &native);
  // The length is zeroed first so it reads 0 on SQL_NO_DATA; the state and native error are still
  // written, as "00000" and 0.
  if (lenOut != nullptr) *lenOut = 0;
  state_out(state, stateOut, wide);
  if (nativeOut != nullptr) *nativeOut = native;
  if (f == Found::None) {
    if (textOut != nullptr && bufLen > 0) {
      if (wide)
        static_cast<char16_t*>(textOut)[0] = 0;
      else
        static_cast<char*>(textOut)[0] = '\0';
    }
    return SQL_NO_DATA;
  }
  int64_t full = 0;
  bool cut = text_out(text, textOut, bufLen, wide, &full);
  if (lenOut != nullptr) *lenOut = clamp16(full);
  // A cut text is still returned and, in SQLError mode, its record is consumed even though the
  // text did not fit.
  if (cut) {
    if (TraceLevel.load() != 0) TraceODBC("returning SUCCESS_WITH_INFO");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// args: [recNumber, state, native, text, bufLen, textLen, marker].
SQLRETURN get_diag_rec(const DiagRecordView& v, const CallSlot* args) {
  const int16_t recNo = SlotI16(args[0]);
  const bool wide = SlotIsWide(args[6]);
  // A record above the count gets empty outputs and SQL_NO_DATA, and the record's diagRecNo is
  // left unchanged.
  if (recNo > DiagListCount(v.list)) {
    state_out("00000", SlotAs<void*>(args[1]), wide);
    if (auto* n = SlotAs<SQLINTEGER*>(args[2]); n != nullptr) *n = 0;
    void* t = SlotAs<void*>(args[3]);
    if (t != nullptr && SlotI64(args[4]) > 0) {
      if (wide)
        static_cast<char16_t*>(t)[0] = 0;
      else
        static_cast<char*>(t)[0] = '\0';
    }
    if (auto* l = SlotAs<SQLSMALLINT*>(args[5]); l != nullptr) *l = 0;
    return SQL_NO_DATA;
  }
  // The length is checked only after the record number, so an out-of-range record answers
  // SQL_NO_DATA even with a negative length.
  if (SlotI64(args[4]) < 0) return SQL_ERROR;
  *v.diagRecNo = recNo;
  // args + 1 drops the record number, so the remaining slots line up with diag_rec_out's layout.
  return diag_rec_out(v, DIAG_MODE_READ, args + 1, wide);
}

SQLRETURN error_rec(const DiagRecordView& v, const CallSlot* args) {
  // SQLError has no record number, so its slots already match diag_rec_out, with the marker in
  // slot 5.
  return diag_rec_out(v, DIAG_MODE_CONSUME, args, SlotIsWide(args[5]));
}

// String output of SQLGetDiagField: bufLen in bytes in both forms; the length
// reported is in bytes as well.
SQLRETURN DiagStringOut(const std::string& text, void* buf, int64_t bufLen, SQLSMALLINT* lenOut,
                       bool wide) {
  if (bufLen < 0) return SQL_ERROR;
  int64_t full = 0;
  // Wide output halves the byte length into characters, rounding down (bufLen 11 gives 5), and
  // doubles the character count back into bytes for *lenOut.
  bool cut = text_out(text, buf, wide ? bufLen / 2 : bufLen, wide, &full);
  if (wide) full *= 2;
  if (lenOut != nullptr) *lenOut = clamp16(full);
  // Unlike text_out's own answer, a missing buffer is never reported as cut.
  return (cut && buf != nullptr) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// kind: 1 environment, 2 connection, 3 statement, 4 descriptor.
// args: [recNumber, identifier, value, bufLen, lenPtr, marker].
SQLRETURN GetDiagFieldCore(int kind, const DiagRecordView& v, Stmt* stmt, const CallSlot* args) {
  const int16_t recNo = SlotI16(args[0]);
  const int16_t id = SlotI16(args[1]);
  void* value = SlotAs<void*>(args[2]);
  const int64_t bufLen = SlotI64(args[3]);
  auto* lenOut = SlotAs<SQLSMALLINT*>(args[4]);
  const bool wide = SlotIsWide(args[5]);
  // The count is taken once: the header field SQL_DIAG_NUMBER reports it, and record numbers above
  // it answer SQL_NO_DATA.
  const int32_t count = DiagCount(v);

  if (recNo == 0) {
    switch (id) {
      // Nothing is written for this field.
      case SQL_DIAG_RETURNCODE: return SQL_SUCCESS;
      case SQL_DIAG_NUMBER: store<SQLINTEGER>(value, count); return SQL_SUCCESS;
      case SQL_DIAG_ROW_COUNT:
      case SQL_DIAG_CURSOR_ROW_COUNT: {
        // These fields belong to statements only. Other kinds get SQL_ERROR, and only kind 3 is
        // given a non-null stmt.
        if (kind != 3) return SQL_ERROR;
        if (value == nullptr) return SQL_SUCCESS;
        // Reading a diagnostic must not replace the one being read: a failed
        // count leaves errCode alone.
        int64_t rows = 0;
        if (StmtRowCount(stmt, &rows) != 0) return SQL_ERROR;
        store<SQLLEN>(value, rows);
        return SQL_SUCCESS;
      }
      case SQL_DIAG_DYNAMIC_FUNCTION:
        if (kind != 3) return SQL_ERROR;
        // A select statement reports "SELECT CURSOR" with code SQL_DIAG_SELECT_CURSOR; any other
        // statement gets an empty string and code 0.
        return DiagStringOut(stmt->st_isSelect != 0 ? "SELECT CURSOR" : "", value, bufLen, lenOut,
                            wide);
      case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        if (kind != 3) return SQL_ERROR;
        store<SQLINTEGER>(value, stmt->st_isSelect != 0 ? SQL_DIAG_SELECT_CURSOR : 0);
        return SQL_SUCCESS;
      default: return SQL_ERROR;
    }
  }
  // Zero was handled above as the header, so only negative numbers reach this error.
  if (recNo < 0) return SQL_ERROR;
  if (recNo > count) return SQL_NO_DATA;

  *v.diagRecNo = recNo;
  std::string text;
  char state[6];
  int32_t native = 0;
  // A record found here can be either a message or the errCode row; only Found::None counts as
  // missing.
  const bool found = diag_record(v, DIAG_MODE_READ, &text, state, &native) != Found::None;
  switch (id) {
    case SQL_DIAG_SQLSTATE:
      // With no record, the state field still succeeds as "00000", while the text and origin
      // fields answer SQL_NO_DATA.
      return DiagStringOut(found ? state : "00000", value, bufLen, lenOut, wide);
    case SQL_DIAG_NATIVE: store<SQLINTEGER>(value, native); return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
      if (!found) return SQL_NO_DATA;
      return DiagStringOut(text, value, bufLen, lenOut, wide);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      if (!found) return SQL_NO_DATA;
      // Class IM states are reported as "ODBC 3.0" and all others as "ISO 9075", compared after
      // MapSqlState3 has run.
      return DiagStringOut(memcmp(state, "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075", value, bufLen,
                          lenOut, wide);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: {
      // Both names report the connection's DSN. An environment, or a connection without a DSN,
      // gives an empty string.
      const char* dsn = (v.conn != nullptr && v.conn->cn_dsn != nullptr) ? v.conn->cn_dsn : "";
      return DiagStringOut(dsn, value, bufLen, lenOut, wide);
    }
    case SQL_DIAG_ROW_NUMBER:
      if (kind != 3) return SQL_ERROR;
      store<SQLLEN>(value, SQL_ROW_NUMBER_UNKNOWN);
      return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
      if (kind != 3) return SQL_ERROR;
      store<SQLINTEGER>(value, SQL_COLUMN_NUMBER_UNKNOWN);
      return SQL_SUCCESS;
    // Any other identifier succeeds without writing anything.
    default: return SQL_SUCCESS;
  }
}

}  // namespace

SQLRETURN GetDiagRecord(Envr* env, Conn* conn, Stmt* stmt, Desc* desc, char* state,
                        int32_t* nativeError, char* text, int64_t bufLen, int64_t* textLen,
                        int mode) {
  // Unlike the workers, this copies the state as 6 bytes and reports the full length as int64
  // without capping it at 32767.
  DiagRecordView v = view_of(env, conn, stmt, desc);
  std::string t;
  char st[6];
  int32_t native = 0;
  Found f = diag_record(v, mode, &t, st, &native);
  if (state != nullptr) memcpy(state, st, 6);
  if (nativeError != nullptr) *nativeError = native;
  if (textLen != nullptr) *textLen = 0;
  if (f == Found::None) {
    if (text != nullptr && bufLen > 0) text[0] = '\0';
    return SQL_NO_DATA;
  }
  int64_t full = 0;
  bool cut = text_out(t, text, bufLen, false, &full);
  if (textLen != nullptr) *textLen = full;
  return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Each wrapper builds the view for its own handle kind; SQLError has no descriptor form.
SQLRETURN ErrorEnvImpl(Envr* env, const CallSlot* args) {
  return error_rec(view_of(env, nullptr, nullptr, nullptr), args);
}
SQLRETURN ErrorDbcImpl(Conn* conn, const CallSlot* args) {
  return error_rec(view_of(nullptr, conn, nullptr, nullptr), args);
}
SQLRETURN ErrorStmtImpl(Stmt* stmt, const CallSlot* args) {
  return error_rec(view_of(nullptr, nullptr, stmt, nullptr), args);
}

SQLRETURN GetDiagRecEnvImpl(Envr* env, const CallSlot* args) {
  return get_diag_rec(view_of(env, nullptr, nullptr, nullptr), args);
}
SQLRETURN GetDiagRecDbcImpl(Conn* conn, const CallSlot* args) {
  return get_diag_rec(view_of(nullptr, conn, nullptr, nullptr), args);
}
SQLRETURN GetDiagRecStmtImpl(Stmt* stmt, const CallSlot* args) {
  return get_diag_rec(view_of(nullptr, nullptr, stmt, nullptr), args);
}
SQLRETURN GetDiagRecDescImpl(Desc* desc, const CallSlot* args) {
  return get_diag_rec(view_of(nullptr, nullptr, nullptr, desc), args);
}

// Kinds 1 to 4 decide which statement-only fields are allowed, and only the statement worker
// passes its Stmt.
SQLRETURN GetDiagFieldEnvImpl(Envr* env, const CallSlot* args) {
  return GetDiagFieldCore(1, view_of(env, nullptr, nullptr, nullptr), nullptr, args);
}
SQLRETURN GetDiagFieldDbcImpl(Conn* conn, const CallSlot* args) {
  return GetDiagFieldCore(2, view_of(nullptr, conn, nullptr, nullptr), nullptr, args);
}
SQLRETURN GetDiagFieldStmtImpl(Stmt* stmt, const CallSlot* args) {
  return GetDiagFieldCore(3, view_of(nullptr, nullptr, stmt, nullptr), stmt, args);
}
SQLRETURN GetDiagFieldDescImpl(Desc* desc, const CallSlot* args) {
  return GetDiagFieldCore(4, view_of(nullptr, nullptr, nullptr, desc), nullptr, args);
}
