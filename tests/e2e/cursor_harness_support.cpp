// cursor_harness_support.cpp -- the model's steps through the Driver Manager (cursor_model.h):
// two connections to one database, the cursor's statement on the first with the application's
// buffers as each step leaves them, the other session's changes and the reads of the table on
// the second.
// Threading: one run at a time; a harness owns its environment, connections and buffers.

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "cursor_model.h"

namespace cm {
namespace {

// Each s buffer takes kSBytes bytes, which is 64 narrow characters or 32 UTF-16 units under
// SQL_C_WCHAR; ReadBuffers shows any indicator of kSBytes or more as "<length N>" instead of
// reading the buffer.
constexpr int kSBytes = 64;  // each s buffer, in bytes, either C type

// Under row-wise binding SQL_ATTR_ROW_BIND_TYPE is sizeof(RowRec), so the driver finds row k's
// field at base + k * sizeof(RowRec) + offsetof(RowRec, field); At computes the same address.
struct RowRec {  // row-wise binding
  long long mark;
  SQLLEN markInd;
  SQLINTEGER id;
  SQLLEN idInd;
  SQLINTEGER v;
  SQLLEN vInd;
  char s[kSBytes];
  SQLLEN sInd;
};
// Under column-wise binding each field is its own array, so row k's field sits at
// offsetof(ColRecs, field) + k * element size; the arena is sized to hold either layout.
struct ColRecs {  // column-wise binding
  long long mark[kMaxRowset];
  SQLLEN markInd[kMaxRowset];
  SQLINTEGER id[kMaxRowset];
  SQLLEN idInd[kMaxRowset];
  SQLINTEGER v[kMaxRowset];
  SQLLEN vInd[kMaxRowset];
  char s[kMaxRowset][kSBytes];
  SQLLEN sInd[kMaxRowset];
};
// Field indexes the offs and sizes tables in At, so its order must match the order in which those
// tables list the members.
enum Field { kMark, kMarkInd, kId, kIdInd, kV, kVInd, kS, kSInd };

// Decodes UTF-8 by the lead byte (0xF0 and up starts four bytes, 0xE0 three, 0xC0 two, anything
// else one), and each following byte adds its low six bits; for example C3 A9 gives 0x03, then
// (0x03 << 6) | 0x29 = 0xE9.
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0) cp = c & 0x07, n = 4;
    else if (c >= 0xE0) cp = c & 0x0F, n = 3;
    else if (c >= 0xC0) cp = c & 0x1F, n = 2;
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += n;
    // A code point above the BMP becomes a surrogate pair: for 0x1F600, 0x1F600 - 0x10000 = 0xF600
    // gives high 0xD800 + 0x3D = 0xD83D and low 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

// Turns n UTF-16 units back into UTF-8; callers pass a wide buffer with n taken as its byte
// indicator divided by two.
std::string Utf8(const char16_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = p[i];
    // A high surrogate is joined with the unit after it: 0xD83D, 0xDE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, which is then written as four bytes.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) cp = 0x10000 + ((cp - 0xD800) << 10) + (p[++i] - 0xDC00);
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
    else if (cp < 0x10000)
      out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
    else
      out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F)),
          out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

// Collects the SQLSTATE of each diagnostic record in record order, from record 1 up to record 49.
// When text is given it also appends one "STATE message" line per record, which is how steps build
// up lastText.
std::vector<std::string> StatesOf(SQLSMALLINT type, SQLHANDLE h, std::string* text = nullptr) {
  std::vector<std::string> out;
  for (SQLSMALLINT rec = 1; rec < 50; ++rec) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR msg[512] = {};
    SQLSMALLINT len = 0;
    // SQLGetDiagRec stops succeeding past the last record, which ends the loop; on a handle with
    // no diagnostics the result is empty.
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, rec, state, &native, msg, sizeof msg, &len))) break;
    out.push_back(reinterpret_cast<char*>(state));
    if (text) *text += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(msg) + "\n";
  }
  return out;
}

}  // namespace

// dbc_ carries the cursor's statement stmt_ and own_, the cursor session's own writes and its SQL
// COMMIT or ROLLBACK. other_ carries ostmt_, used for the other session's writes and for every
// read of the table.
struct Harness::Impl {
  // Statements are freed before their connections, and the connections before the environment.
  // Init may stop part way, so each handle is checked and only the ones allocated are freed.
  ~Impl() {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (ostmt_) SQLFreeHandle(SQL_HANDLE_STMT, ostmt_);
    if (own_) SQLFreeHandle(SQL_HANDLE_STMT, own_);
    // Work the run left pending is not the next run's.
    if (dbc_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    for (SQLHDBC c : {dbc_, other_})
      if (c) {
        SQLDisconnect(c);
        SQLFreeHandle(SQL_HANDLE_DBC, c);
      }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  // Stops at the first failure with why filled in and the handles allocated so far left for the
  // destructor. On success the table exists, holding exactly the initial rows.
  bool Init(const Config& cfg, const Table& initial, std::string* why) {
    cfg_ = cfg;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    // With switchFrom set, both connections first reach that database and then move to
    // cfg.database with a DATABASE statement.
    const std::string in =
        "DSN=" + cfg.dsn + ";DATABASE=" + (cfg.switchFrom.empty() ? cfg.database : cfg.switchFrom);
    for (SQLHDBC* c : {&dbc_, &other_}) {
      SQLAllocHandle(SQL_HANDLE_DBC, env_, c);
      const SQLRETURN rc = SQLDriverConnect(*c, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                            nullptr, SQL_DRIVER_NOPROMPT);
      if (!SQL_SUCCEEDED(rc)) {
        *why = "connect: ";
        StatesOf(SQL_HANDLE_DBC, *c, why);
        return false;
      }
      if (cfg.switchFrom.empty()) continue;
      SQLHSTMT s = nullptr;
      SQLAllocHandle(SQL_HANDLE_STMT, *c, &s);
      // Only the name before '@' is used, so "db@srv" becomes "DATABASE db"; without an '@' find
      // returns npos and substr keeps the whole name.
      const std::string to = "DATABASE " + cfg.database.substr(0, cfg.database.find('@'));
      const SQLRETURN src = SQLExecDirect(s, (SQLCHAR*)to.c_str(), SQL_NTS);
      if (!SQL_SUCCEEDED(src)) {
        *why = to + ": ";
        StatesOf(SQL_HANDLE_STMT, s, why);
      }
      SQLFreeHandle(SQL_HANDLE_STMT, s);
      // The statement is freed before the failure is returned, so a failed switch leaves no handle
      // behind.
      if (!SQL_SUCCEEDED(src)) return false;
    }
    // An ANSI database reads at repeatable read: the cursor's connection reads what was
    // committed before each statement, as on the other databases, for the model to hold.
    if (cfg.db == Db::Ansi)
      SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)(SQLULEN)SQL_TXN_READ_COMMITTED, 0);
    SQLAllocHandle(SQL_HANDLE_STMT, other_, &ostmt_);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &own_);
    // The other session's write under the connection's lock fails at once rather than
    // waiting the default lock wait out.
    OtherExec("SET LOCK MODE TO NOT WAIT");
    // The result is ignored because the table may not exist yet on the first run.
    OtherExec("DROP TABLE " + cfg.table);
    if (!OtherExec("CREATE TABLE " + cfg.table + " (id INTEGER PRIMARY KEY, v INTEGER, s VARCHAR(24))")) {
      *why = "create table failed";
      return false;
    }
    // Initial rows go in through OtherRow with the id bound first, matching the INSERT's column
    // order; under desc the ids are stored negated.
    for (const auto& [id, val] : initial)
      if (OtherRow(ostmt_, "INSERT INTO " + cfg.table + " (id, v, s) VALUES (?, ?, ?)", id, val, true) !=
          SQL_SUCCESS) {
        *why = "insert failed";
        return false;
      }
    return true;
  }

  // Runs one step and always reports the same shape: return code and SQLSTATEs, kMaxRowset status
  // entries and buffer rows, and the whole table as ostmt_ reads it afterwards.
  Observed Do(const Action& a) {
    Observed o;
    o.status.assign(kMaxRowset, 0);
    o.buf.assign(kMaxRowset, BufRow{});
    switch (a.op) {
      case Op::Open: DoOpen(a, &o); break;
      case Op::Fetch: DoFetch(a, &o); break;
      case Op::Size:
        // Only changes the rowset size of the open cursor; the arena and arrays already hold
        // kMaxRowset rows.
        o.rc = SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)a.size, 0);
        o.states = StatesOf(SQL_HANDLE_STMT, stmt_);
        break;
      case Op::SetPos:
      case Op::Bulk: DoChange(a, &o); break;
      case Op::OtherInsert:
      case Op::OwnInsert:
        // Own* steps write through own_ on the cursor's connection, inside its transaction. Other*
        // steps write through ostmt_ on the second connection.
        o.rc = OtherRow(a.op == Op::OwnInsert ? own_ : ostmt_,
                        "INSERT INTO " + cfg_.table + " (id, v, s) VALUES (?, ?, ?)", a.id, a.val, true);
        o.states = otherStates_;
        break;
      case Op::OtherUpdate:
      case Op::OwnUpdate:
        o.rc = OtherRow(a.op == Op::OwnUpdate ? own_ : ostmt_,
                        "UPDATE " + cfg_.table + " SET v = ?, s = ? WHERE id = ?", a.id, a.val, false);
        o.states = otherStates_;
        break;
      case Op::OtherDelete:
      case Op::OwnDelete: {
        Val none;
        // DELETE binds only the id; none is an empty Val that OtherRow never binds.
        o.rc = OtherRow(a.op == Op::OwnDelete ? own_ : ostmt_, "DELETE FROM " + cfg_.table + " WHERE id = ?",
                        a.id, none, false, true);
        o.states = otherStates_;
        break;
      }
      case Op::Commit:
      case Op::Rollback:
        // With a.sql the transaction ends through an SQL statement on own_ instead of SQLEndTran;
        // own_ is closed so it can be reused.
        if (a.sql) {
          const char* sql = a.op == Op::Commit ? "COMMIT WORK" : "ROLLBACK WORK";
          o.rc = SQLExecDirect(own_, (SQLCHAR*)sql, SQL_NTS);
          o.states = StatesOf(SQL_HANDLE_STMT, own_, &lastText);
          SQLFreeStmt(own_, SQL_CLOSE);
        } else {
          o.rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, a.op == Op::Commit ? SQL_COMMIT : SQL_ROLLBACK);
          o.states = StatesOf(SQL_HANDLE_DBC, dbc_, &lastText);
        }
        break;
      case Op::Autocommit:
        o.rc = SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                 (SQLPOINTER)(SQLULEN)(a.on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
        o.states = StatesOf(SQL_HANDLE_DBC, dbc_, &lastText);
        break;
    }
    // These reads follow every step, failed ones included, so the model can compare buffers,
    // status and table after each step.
    ReadStatus(&o);
    ReadBuffers(&o);
    o.table = ReadTable();
    return o;
  }

  // Cleared by Harness::Do before each step; each StatesOf call given &lastText adds to it.
  std::string lastText;  // diagnostics text of the step, for reports

  // --- the other session ---
  bool OtherExec(const std::string& sql) {
    // SQL_NO_DATA counts as success, as it is for a searched UPDATE or DELETE that matches no row.
    // The close lets ostmt_ run the next statement.
    const SQLRETURN rc = SQLExecDirect(ostmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLFreeStmt(ostmt_, SQL_CLOSE);
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  }

  // The key as the table stores it: negated where every SELECT orders descending.
  int Stored(int key) const { return cfg_.desc ? -key : key; }

  // Binds the parameters in the order the SQL names them: idFirst makes the id parameter 1
  // (INSERT), otherwise it comes after v and s (UPDATE), and idOnly binds the id alone (DELETE). A
  // missing v or s is bound as SQL_NULL_DATA.
  SQLRETURN OtherRow(SQLHSTMT h, const std::string& sql, int id, const Val& val, bool idFirst,
                     bool idOnly = false) {
    // The id goes through Stored, so under desc the model's id 3 is written as -3.
    SQLINTEGER idv = Stored(id), vv = val.v.value_or(0);
    std::string sv = val.s.value_or("");
    SQLLEN idInd = 0, vInd = val.v ? 0 : SQL_NULL_DATA, sInd = val.s ? SQL_NTS : SQL_NULL_DATA;
    SQLUSMALLINT n = 1;
    auto bindId = [&] {
      SQLBindParameter(h, n++, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &idv, 0, &idInd);
    };
    if (idFirst || idOnly) bindId();
    if (!idOnly) {
      SQLBindParameter(h, n++, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &vv, 0, &vInd);
      // The string is passed with an SQL_NTS indicator, so its length comes from its terminator;
      // the buffer length allows for that terminator.
      SQLBindParameter(h, n++, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 24, 0, sv.data(),
                       SQLLEN(sv.size() + 1), &sInd);
    }
    if (!idFirst && !idOnly) bindId();
    const SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    // The states are kept in otherStates_ because Do reports them after this handle has been
    // closed.
    otherStates_ = StatesOf(SQL_HANDLE_STMT, h, &lastText);
    SQLFreeStmt(h, SQL_CLOSE);
    // Resetting the parameters lets the next call on the same handle bind again from parameter 1.
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    return rc;
  }

  // Reads all rows ordered by their stored id and keys each one by Stored(id), which undoes the
  // negation (-(-3) = 3). A failed read yields the lone key -1.
  Table ReadTable() {
    Table t;
    const std::string sql = "SELECT id, v, s FROM " + cfg_.table + " ORDER BY id";
    SQLINTEGER id = 0, v = 0;
    SQLLEN idInd = 0, vInd = 0, sInd = 0;
    // 128 bytes holds the VARCHAR(24) column and its terminator.
    char s[128] = {};
    if (!SQL_SUCCEEDED(SQLExecDirect(ostmt_, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      StatesOf(SQL_HANDLE_STMT, ostmt_, &lastText);
      SQLFreeStmt(ostmt_, SQL_CLOSE);
      t[-1] = Val{};  // never the model's: the table could not be read
      return t;
    }
    SQLBindCol(ostmt_, 1, SQL_C_SLONG, &id, 0, &idInd);
    SQLBindCol(ostmt_, 2, SQL_C_SLONG, &v, 0, &vInd);
    SQLBindCol(ostmt_, 3, SQL_C_CHAR, s, sizeof s, &sInd);
    while (SQL_SUCCEEDED(SQLFetch(ostmt_))) {
      Val val;
      if (vInd != SQL_NULL_DATA) val.v = v;
      if (sInd != SQL_NULL_DATA) val.s = std::string(s);
      t[Stored(id)] = val;
    }
    SQLFreeStmt(ostmt_, SQL_CLOSE);
    // Unbinding keeps a later fetch on ostmt_ from writing into these locals once they are gone.
    SQLFreeStmt(ostmt_, SQL_UNBIND);
    return t;
  }

  // --- the application's buffers ---
  char* At(int slot, Field f, bool withOffset = true) {
    char* base = arena_.data() + (withOffset ? setup_.offset : 0);
    if (setup_.rowWise) {
      static constexpr size_t offs[] = {offsetof(RowRec, mark), offsetof(RowRec, markInd),
                                        offsetof(RowRec, id),   offsetof(RowRec, idInd),
                                        offsetof(RowRec, v),    offsetof(RowRec, vInd),
                                        offsetof(RowRec, s),    offsetof(RowRec, sInd)};
      // For example, slot 2's v is at base + 2 * sizeof(RowRec) + offsetof(RowRec, v).
      return base + size_t(slot) * sizeof(RowRec) + offs[f];
    }
    static constexpr size_t offs[] = {offsetof(ColRecs, mark), offsetof(ColRecs, markInd),
                                      offsetof(ColRecs, id),   offsetof(ColRecs, idInd),
                                      offsetof(ColRecs, v),    offsetof(ColRecs, vInd),
                                      offsetof(ColRecs, s),    offsetof(ColRecs, sInd)};
    static constexpr size_t sizes[] = {sizeof(long long), sizeof(SQLLEN), sizeof(SQLINTEGER),
                                       sizeof(SQLLEN),    sizeof(SQLINTEGER), sizeof(SQLLEN),
                                       kSBytes,           sizeof(SQLLEN)};
    // Column-wise, slot 2's v is at base + offsetof(ColRecs, v) + 2 * sizeof(SQLINTEGER).
    return base + offs[f] + size_t(slot) * sizes[f];
  }
  // memcpy is used because setup_.offset can put a field at any byte address.
  template <typename T>
  T Get(int slot, Field f) {
    T v;
    std::memcpy(&v, At(slot, f), sizeof v);
    return v;
  }
  template <typename T>
  void Put(int slot, Field f, T v) {
    std::memcpy(At(slot, f), &v, sizeof v);
  }

  // The cursor's SELECT: rows in the order of their keys (descending ones where the
  // keys are stored negated), however the statement names that order.
  std::string Select() const {
    const std::string dir = cfg_.desc ? " DESC" : "";
    // With shadow the labels swap: column 1, called id, is the table's v, and column 2, called v,
    // is its id. ORDER BY 2, a.id or the label v each order by the table's key.
    if (setup_.shadow) {
      const char* order = setup_.order == Setup::ByPosition ? "2" : setup_.order == Setup::ByAlias ? "a.id" : "v";
      return "SELECT a.v AS id, a.id AS v, a.s FROM " + cfg_.table + " a ORDER BY " + order + dir;
    }
    // A table joined to itself by its key holds the same rows as the table.
    const std::string q = setup_.join ? "a." : "";
    // The expression forms add a fourth column, id + 1 AS ik, ordered by position 4 or by the
    // label ik; id + 1 sorts exactly as id does.
    const bool expr = setup_.order == Setup::ByExpr || setup_.order == Setup::ByExprLabel;
    std::string sql = "SELECT " + q + "id" + (setup_.order == Setup::ByAlias ? " AS k" : "") + ", " + q +
                      "v, " + q + "s" + (expr ? ", " + q + "id + 1 AS ik" : "") + " FROM " + cfg_.table;
    if (setup_.join) sql += " a, " + cfg_.table + " b WHERE b.id = a.id";
    sql += setup_.order == Setup::ByPosition    ? " ORDER BY 1"
           : setup_.order == Setup::ByAlias     ? " ORDER BY k"
           : setup_.order == Setup::ByExpr      ? " ORDER BY 4"
           : setup_.order == Setup::ByExprLabel ? " ORDER BY ik"
                                                : " ORDER BY " + q + "id";
    return sql + dir;
  }

  // Closes and unbinds the previous cursor, then sets the attributes, executes and binds the
  // columns to slot 0 of the arena. Every call's SQLSTATEs are gathered and its return folded into
  // worst.
  void DoOpen(const Action& a, Observed* o) {
    setup_ = a.setup;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    // The arena holds either layout (kMaxRowset RowRecs or a ColRecs) plus 256 bytes of room for
    // the bind offset.
    arena_.assign(sizeof(ColRecs) + sizeof(RowRec) * kMaxRowset + 256, char(0x5A));
    // Filler bytes 0x5A show any status entry or buffer byte the driver never wrote.
    std::memset(status_, 0x5A, sizeof status_);
    for (SQLUSMALLINT& op : ops_) op = SQL_ROW_PROCEED;
    // The driver reads the offset through a pointer to offsetValue_, which is passed only when the
    // offset is nonzero.
    offsetValue_ = setup_.offset;
    const SQLULEN type = cfg_.kind == Kind::Static    ? SQL_CURSOR_STATIC
                         : cfg_.kind == Kind::Dynamic ? SQL_CURSOR_DYNAMIC
                                                      : SQL_CURSOR_KEYSET_DRIVEN;
    const SQLULEN conc = cfg_.conc == Conc::ReadOnly ? SQL_CONCUR_READ_ONLY
                         : cfg_.conc == Conc::Values ? SQL_CONCUR_VALUES
                         : cfg_.conc == Conc::Lock   ? SQL_CONCUR_LOCK
                                                     : SQL_CONCUR_ROWVER;
    struct Attr {
      SQLINTEGER attr;
      SQLPOINTER value;
    };
    const std::vector<Attr> attrs = {
        {SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type},
        {SQL_ATTR_CONCURRENCY, (SQLPOINTER)conc},
        {SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)(SQLULEN)(cfg_.kind == Kind::Mixed ? setup_.keyset : 0)},
        {SQL_ATTR_MAX_ROWS, (SQLPOINTER)(SQLULEN)setup_.maxRows},
        {SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)setup_.rowset},
        {SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)(SQLULEN)(setup_.rowWise ? sizeof(RowRec) : SQL_BIND_BY_COLUMN)},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, setup_.offset ? (SQLPOINTER)&offsetValue_ : nullptr},
        {SQL_ATTR_ROW_STATUS_PTR, (SQLPOINTER)status_},
        {SQL_ATTR_ROWS_FETCHED_PTR, (SQLPOINTER)&fetched_},
        {SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)(SQLULEN)(setup_.bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF)},
        {SQL_ATTR_ROW_OPERATION_PTR, setup_.opArray ? (SQLPOINTER)ops_ : nullptr},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, (SQLPOINTER)&fetchMark_},
    };
    // worst ranks SUCCESS below SUCCESS_WITH_INFO below ERROR, and any other return counts as
    // ERROR; so INFO followed by SUCCESS stays INFO.
    SQLRETURN worst = SQL_SUCCESS;
    auto note = [&](SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h) {
      for (const std::string& s : StatesOf(type, h, &lastText)) o->states.push_back(s);
      if (rc == SQL_ERROR || (rc == SQL_SUCCESS_WITH_INFO && worst == SQL_SUCCESS)) worst = rc;
      else if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) worst = SQL_ERROR;
    };
    for (const Attr& at : attrs) note(SQLSetStmtAttr(stmt_, at.attr, at.value, 0), SQL_HANDLE_STMT, stmt_);
    // The attributes are set before the execute, because the cursor is built from them when it
    // opens.
    note(SQLExecDirect(stmt_, (SQLCHAR*)Select().c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt_);
    const SQLLEN bindType = setup_.rowWise ? SQLLEN(sizeof(RowRec)) : 0;
    (void)bindType;
    // The variable bookmark is bound as column 0 into the 8-byte mark field.
    if (setup_.bookmarks)
      note(SQLBindCol(stmt_, 0, SQL_C_VARBOOKMARK, At(0, kMark, false), 8, (SQLLEN*)At(0, kMarkInd, false)),
           SQL_HANDLE_STMT, stmt_);
    // Under labels that name each other the key is the second column.
    const SQLUSMALLINT idCol = setup_.shadow ? 2 : 1, vCol = setup_.shadow ? 1 : 2;
    note(SQLBindCol(stmt_, idCol, SQL_C_SLONG, At(0, kId, false), 4, (SQLLEN*)At(0, kIdInd, false)),
         SQL_HANDLE_STMT, stmt_);
    note(SQLBindCol(stmt_, vCol, SQL_C_SLONG, At(0, kV, false), 4, (SQLLEN*)At(0, kVInd, false)),
         SQL_HANDLE_STMT, stmt_);
    // Under getData column 3 is left unbound and is read with SQLGetData in DoChange.
    if (!setup_.getData)
      note(SQLBindCol(stmt_, 3, setup_.wide ? SQL_C_WCHAR : SQL_C_CHAR, At(0, kS, false), kSBytes,
                      (SQLLEN*)At(0, kSInd, false)),
           SQL_HANDLE_STMT, stmt_);
    o->rc = worst;
    // The attributes are read back after the execute so the model sees what the driver settled on,
    // such as a changed cursor type.
    SQLGetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, &o->concurrency, 0, nullptr);
    SQLGetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, &o->maxRows, 0, nullptr);
    SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &o->cursorType, 0, nullptr);
    SQLGetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, &o->keysetSize, 0, nullptr);
  }

  // fetched_ is preset to 777, so a fetch that never writes rows-fetched shows 777. fetchMark_ is
  // what SQL_ATTR_FETCH_BOOKMARK_PTR points at.
  void DoFetch(const Action& a, Observed* o) {
    fetched_ = 777;
    fetchMark_ = a.bookmark;
    o->rc = SQLFetchScroll(stmt_, a.orient, SQLLEN(a.offset));
    o->states = StatesOf(SQL_HANDLE_STMT, stmt_, &lastText);
    o->fetched = fetched_;
    if (SQL_SUCCEEDED(o->rc)) {
      SQLULEN row = 0;
      if (SQL_SUCCEEDED(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr)))
        o->rowNumber = static_cast<long long>(row);
      // The cursor row count is asked for only on static and keyset cursors.
      if (cfg_.kind == Kind::Static || cfg_.kind == Kind::Keyset) {
        SQLLEN count = 0;
        if (SQL_SUCCEEDED(SQLGetDiagField(SQL_HANDLE_STMT, stmt_, 0, SQL_DIAG_CURSOR_ROW_COUNT, &count,
                                          0, nullptr)))
          o->cursorRowCount = count;
      }
    }
  }

  // Fills row slot's buffers, with the bind offset, for SQLSetPos or SQLBulkOperations. The id is
  // stored through Stored with a length of 4; ignore becomes SQL_COLUMN_IGNORE and an absent value
  // becomes SQL_NULL_DATA.
  void Write(const SlotWrite& w) {
    const int k = w.slot;
    if (w.idIgnore) Put<SQLLEN>(k, kIdInd, SQL_COLUMN_IGNORE);
    else Put<SQLINTEGER>(k, kId, Stored(w.id)), Put<SQLLEN>(k, kIdInd, 4);
    if (w.vIgnore) Put<SQLLEN>(k, kVInd, SQL_COLUMN_IGNORE);
    else if (!w.v) Put<SQLLEN>(k, kVInd, SQL_NULL_DATA);
    else Put<SQLINTEGER>(k, kV, *w.v), Put<SQLLEN>(k, kVInd, 4);
    // Under getData s is not bound, so nothing is written for it.
    if (setup_.getData) return;
    if (w.sIgnore) {
      Put<SQLLEN>(k, kSInd, SQL_COLUMN_IGNORE);
    } else if (!w.s) {
      Put<SQLLEN>(k, kSInd, SQL_NULL_DATA);
    } else if (w.sAtExec) {
      // The buffer holds a value of the application's own to tell the columns apart.
      std::memset(At(k, kS), 0, kSBytes);
      std::snprintf(At(k, kS), kSBytes, "#%d", k);
      Put<SQLLEN>(k, kSInd, SQL_DATA_AT_EXEC);
    } else if (setup_.wide) {
      const std::u16string u = Utf16(*w.s);
      std::memset(At(k, kS), 0, kSBytes);
      std::memcpy(At(k, kS), u.data(), u.size() * 2);
      // The wide length is in bytes: "aé" is 2 units, so the indicator is 4.
      Put<SQLLEN>(k, kSInd, SQLLEN(u.size() * 2));
    } else {
      std::memset(At(k, kS), 0, kSBytes);
      std::memcpy(At(k, kS), w.s->data(), w.s->size());
      Put<SQLLEN>(k, kSInd, SQLLEN(w.s->size()));
    }
  }

  // SQLParamData names each value sent at execution by its buffer; the values go in
  // two pieces where they are long enough.
  SQLRETURN SendAtExec(const Action& a, Observed* o) {
    SQLRETURN rc = SQL_NEED_DATA;
    while (rc == SQL_NEED_DATA) {
      SQLPOINTER token = nullptr;
      rc = SQLParamData(stmt_, &token);
      if (rc != SQL_NEED_DATA) break;
      const SlotWrite* w = nullptr;
      for (const SlotWrite& sw : a.writes)
        if (sw.sAtExec && !sw.sIgnore && sw.s && token == At(sw.slot, kS)) w = &sw;
      if (!w) {
        o->daeFault = "SQLParamData named a buffer of no column sent at execution";
        // SQLCancel ends the need-data sequence, so the statement is not left waiting for data.
        SQLCancel(stmt_);
        return SQL_ERROR;
      }
      if (setup_.wide) {
        const std::u16string u = Utf16(*w->s);
        const size_t half = u.size() / 2;
        if (half) SQLPutData(stmt_, (SQLPOINTER)u.data(), SQLLEN(half * 2));
        SQLPutData(stmt_, (SQLPOINTER)(u.data() + half), SQLLEN((u.size() - half) * 2));
      } else {
        const size_t half = w->s->size() / 2;
        if (half) SQLPutData(stmt_, (SQLPOINTER)w->s->data(), SQLLEN(half));
        SQLPutData(stmt_, (SQLPOINTER)(w->s->data() + half), SQLLEN(w->s->size() - half));
      }
    }
    return rc;
  }

  // Writes the slots and bookmarks, resets the row operation array, then runs the operation, sends
  // any data at execution and gathers positions, counts and SQLGetData results.
  void DoChange(const Action& a, Observed* o) {
    for (const SlotWrite& w : a.writes) Write(w);
    for (size_t i = 0; i < a.marks.size() && i < size_t(kMaxRowset); ++i)
      Put<long long>(int(i), kMark, a.marks[i]);
    for (SQLUSMALLINT& op : ops_) op = SQL_ROW_PROCEED;
    for (int r : a.ignore)
      if (r >= 1 && r <= kMaxRowset) ops_[r - 1] = SQL_ROW_IGNORE;
    if (a.op == Op::SetPos)
      o->rc = SQLSetPos(stmt_, SQLSETPOSIROW(a.row), SQLUSMALLINT(a.what), SQL_LOCK_NO_CHANGE);
    else
      o->rc = SQLBulkOperations(stmt_, SQLSMALLINT(a.what));
    if (o->rc == SQL_NEED_DATA) o->rc = SendAtExec(a, o);
    o->states = StatesOf(SQL_HANDLE_STMT, stmt_, &lastText);
    // Every operation but SQL_ADD positions the cursor on the row it names.
    if (a.op == Op::SetPos && a.what != SQL_ADD && a.row > 0 && o->rc == SQL_SUCCESS) {
      SQLULEN row = 0;
      if (SQL_SUCCEEDED(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr)))
        o->rowNumber = static_cast<long long>(row);
    }
    // Row counts are read for positioned updates and deletes, and for every bulk operation but
    // fetch by bookmark.
    const bool counts = (a.op == Op::SetPos && (a.what == SQL_UPDATE || a.what == SQL_DELETE)) ||
                        (a.op == Op::Bulk && a.what != SQL_FETCH_BY_BOOKMARK);
    if (counts && o->rc != SQL_ERROR) {
      SQLLEN n = 0;
      if (SQL_SUCCEEDED(SQLRowCount(stmt_, &n))) o->rowCount = n;
    }
    // Column 3 is read from the row SQLSetPos positioned on; the buffer is twice kSBytes.
    if (a.op == Op::SetPos && a.getData && o->rc == SQL_SUCCESS) {
      o->gotData = true;
      char buf[kSBytes * 2] = {};
      SQLLEN ind = 0;
      o->gdRc = SQLGetData(stmt_, 3, setup_.wide ? SQL_C_WCHAR : SQL_C_CHAR, buf, sizeof buf, &ind);
      o->gdStates = StatesOf(SQL_HANDLE_STMT, stmt_, &lastText);
      if (SQL_SUCCEEDED(o->gdRc)) {
        if (ind == SQL_NULL_DATA) o->gd = Cell{Cell::Null, 0, {}};
        else if (setup_.wide) o->gd = Cell{Cell::Value, 0, Utf8(reinterpret_cast<char16_t*>(buf), size_t(ind / 2))};
        else o->gd = Cell{Cell::Value, 0, std::string(buf, size_t(ind))};
      }
    }
  }

  // All kMaxRowset entries are copied, including those beyond the current rowset, which keep
  // whatever is there.
  void ReadStatus(Observed* o) {
    for (int i = 0; i < kMaxRowset; ++i) o->status[size_t(i)] = status_[i];
  }

  void ReadBuffers(Observed* o) {
    // Before the first Open the arena is empty and buf keeps its defaults.
    if (arena_.empty()) return;
    for (int k = 0; k < kMaxRowset; ++k) {
      BufRow& b = o->buf[size_t(k)];
      auto num = [&](Field data, Field ind) {
        const SQLLEN i = Get<SQLLEN>(k, ind);
        if (i == SQL_NULL_DATA) return Cell{Cell::Null, 0, {}};
        if (i == SQL_COLUMN_IGNORE) return Cell{Cell::Ignore, 0, {}};
        return Cell{Cell::Value, Get<SQLINTEGER>(k, data), {}};
      };
      b.id = num(kId, kIdInd);
      // Stored undoes the negation, so the model sees its own ids.
      if (b.id.kind == Cell::Value) b.id.num = Stored(int(b.id.num));
      b.v = num(kV, kVInd);
      const SQLLEN si = Get<SQLLEN>(k, kSInd);
      if (si == SQL_NULL_DATA) b.s = Cell{Cell::Null, 0, {}};
      else if (si == SQL_COLUMN_IGNORE) b.s = Cell{Cell::Ignore, 0, {}};
      else if (si < 0 || si >= kSBytes) b.s = Cell{Cell::Value, 0, "<length " + std::to_string(si) + ">"};
      else if (setup_.wide) b.s = Cell{Cell::Value, 0, Utf8(reinterpret_cast<char16_t*>(At(k, kS)), size_t(si / 2))};
      else b.s = Cell{Cell::Value, 0, std::string(At(k, kS), size_t(si))};
      SQLINTEGER mark = 0;
      std::memcpy(&mark, At(k, kMark), sizeof mark);
      b.mark = Cell{Cell::Value, mark, {}};
    }
  }

  Config cfg_;
  Setup setup_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr, other_ = nullptr;
  SQLHSTMT stmt_ = nullptr, ostmt_ = nullptr, own_ = nullptr;
  std::vector<char> arena_;
  // status_ receives the row status array and ops_ is the row operation array that SQLSetPos
  // reads.
  SQLUSMALLINT status_[kMaxRowset] = {};
  SQLUSMALLINT ops_[kMaxRowset] = {};
  SQLULEN fetched_ = 0;
  SQLLEN offsetValue_ = 0;
  SQLLEN fetchMark_ = 0;
  std::vector<std::string> otherStates_;
};

Harness::Harness() : impl_(new Impl) {}
Harness::~Harness() = default;

bool Harness::Init(const Config& cfg, const Table& initial, std::string* why) {
  return impl_->Init(cfg, initial, why);
}

Observed Harness::Do(const Action& a) {
  // Cleared before each step, so Text returns only the latest step's diagnostics.
  impl_->lastText.clear();
  return impl_->Do(a);
}

const std::string& Harness::Text() const { return impl_->lastText; }

}  // namespace cm
