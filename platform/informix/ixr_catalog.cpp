// ixr_catalog.cpp -- creation of the catalog tables of a new database and the reading
// of table descriptions from them. The catalog tables describe themselves: each has
// its systables row (owner informix, tabid below 100) and its syscolumns rows.
// Threading: one session per Catalog; creation runs inside the creator's transaction.
#include "platform/informix/ixr_catalog.h"

#include "platform/informix/ixr_ast.h"
#include "platform/informix/ixr_datetime.h"
#include "platform/informix/ixr_db.h"
#include "platform/informix/ixr_server.h"

#include <cstring>

namespace ixr {
namespace {

// One table the catalog creates: its name, its columns as DDL writes them (parsed by
// parseColumns), and the column list of the single SQLite index createTables adds as ixr_<name>,
// whose presence also sets systables.nindexes to 1.
struct CatalogTable {
  const char* name;
  const char* columns;  // "name TYPE, ..." as DDL writes them
  const char* index;    // SQLite index columns, or nullptr
};

// The systables layout, shared by kCatalog and kSysmaster so that both kinds of database describe
// their tables in the same columns.
constexpr const char* kSystables =
    "tabname varchar(128), owner char(32), partnum integer, tabid serial, rowsize smallint, "
    "ncols smallint, nindexes smallint, nrows float, created date, version integer, "
    "tabtype char(1), locklevel char(1), npused float, fextsize integer, nextsize integer, "
    "flags smallint, site varchar(128), dbname varchar(128)";
// The syscolumns layout, shared like kSystables.
constexpr const char* kSyscolumns =
    "colname varchar(128), tabid integer, colno smallint, coltype smallint, collength smallint, "
    "colmin integer, colmax integer";

// The catalog tables in tabid order (systables is 1). Column layouts are this server's
// own; they hold what the driver's catalog queries read.
constexpr CatalogTable kCatalog[] = {
    {"systables", kSystables, "tabname"},
    {"syscolumns", kSyscolumns, "tabid, colno"},
    {"sysindexes",
     "idxname varchar(128), owner char(32), tabid integer, idxtype char(1), clustered char(1), "
     "part1 smallint, part2 smallint, part3 smallint, part4 smallint, part5 smallint, "
     "part6 smallint, part7 smallint, part8 smallint, part9 smallint, part10 smallint, "
     "part11 smallint, part12 smallint, part13 smallint, part14 smallint, part15 smallint, "
     "part16 smallint, levels smallint, leaves integer, nunique integer, clust integer",
     "tabid"},
    {"syssynonyms", "owner char(32), synname varchar(128), created date, tabid integer", nullptr},
    {"syssyntable",
     "tabid integer, servername varchar(128), dbname varchar(128), owner char(32), "
     "tabname varchar(128), btabid integer",
     "tabid"},
    {"sysusers",
     "username char(32), usertype char(1), priority smallint, password char(16), defrole char(32)",
     nullptr},
    {"systabauth", "grantor char(32), grantee char(32), tabid integer, tabauth char(9)", "tabid"},
    {"syscolauth",
     "grantor char(32), grantee char(32), tabid integer, colno smallint, colauth char(3)", "tabid"},
    {"sysviews", "tabid integer, seqno smallint, viewtext char(64)", "tabid"},
    {"sysdepend", "btabid integer, btype char(1), dtabid integer, dtype char(1)", nullptr},
    {"sysconstraints",
     "constrid serial, constrname varchar(128), owner char(32), tabid integer, constrtype char(1), "
     "idxname varchar(128)",
     "tabid"},
    {"sysreferences",
     "constrid integer, primary integer, ptabid integer, updrule char(1), delrule char(1), "
     "matchtype char(1), pendant char(1)",
     "constrid"},
    {"syschecks", "constrid integer, type char(1), seqno smallint, checktext char(32)", "constrid"},
    {"syscoldepend", "constrid integer, tabid integer, colno smallint", "constrid"},
    {"sysdefaults", "tabid integer, colno smallint, type char(1), default char(256), class char(1)",
     "tabid, colno"},
    {"sysprocedures",
     "procname varchar(128), owner char(32), procid serial, mode char(1), retsize integer, "
     "symsize integer, datasize integer, codesize integer, numargs smallint, isproc char(1)",
     "procname"},
    {"sysprocbody", "procid integer, datakey char(1), seqno integer, data char(256)", "procid"},
};

// The sysmaster tables in tabid order: position k is tabid k+1. createTables,
// catalogUpgradeSysmaster and sessionList all derive tabids from this order, so new tables belong
// at the end.
constexpr CatalogTable kSysmaster[] = {
    {"systables", kSystables, "tabname"},
    {"syscolumns", kSyscolumns, "tabid, colno"},
    {"sysdatabases",
     "name varchar(128), partnum integer, owner char(32), created date, is_logging integer, "
     "is_buff_log integer, is_ansi integer, is_nls integer, flags smallint",
     "name"},
    // Sessions of the server (ixr_server.cpp keeps them).
    {"syssessions",
     "sid integer, username char(32), uid integer, pid integer, hostname varchar(128), "
     "connected integer",
     "sid"},
};

// Turns a failed SQLite call into an IxError with Op::Other and the false flag, for every catalog
// step that can fail.
IxError sqliteFail(sqlite3* db, int rc) { return fromSqlite(db, rc, Op::Other, false); }

// Parses "name TYPE, name TYPE(..), ..." (no commas inside type arguments beyond
// DECIMAL(p,s), which the depth count keeps together).
IxError parseColumns(const char* spec, std::vector<ColumnDef>& out) {
  // The loop splits the spec at commas outside parentheses. In "a decimal(8,2), b integer" the
  // comma inside "(8,2)" comes at depth 1, so the first item stays "a decimal(8,2)".
  std::string s(spec);
  size_t i = 0;
  int colno = 1;
  while (i < s.size()) {
    size_t e = i;
    int depth = 0;
    while (e < s.size() && !(depth == 0 && s[e] == ',')) {
      if (s[e] == '(') ++depth;
      if (s[e] == ')') --depth;
      ++e;
    }
    std::string item = s.substr(i, e - i);
    // After the leading blanks the name runs to the first space, and everything after that space
    // is the type handed to parseType.
    size_t b = item.find_first_not_of(' ');
    size_t sp = item.find(' ', b);
    ColumnDef c;
    c.name = item.substr(b, sp - b);
    if (auto err = parseType(item.substr(sp + 1), c.type)) return err;
    // colno counts from 1 in spec order, which is the order syscolumns rows and SQLite columns
    // get.
    c.colno = colno++;
    out.push_back(c);
    // Steps past the comma. On the last item e equals s.size(), so i goes past the end and the
    // loop stops.
    i = e + 1;
  }
  return {};
}

// Estimates systables.rowsize by storage class. Integers count 4, reals and datetimes 8, blobs and
// TEXT 56, other character types their length, and DECIMAL half its precision plus 2. DECIMAL(8,2)
// gives 8/2+2 = 6.
int rowSize(const std::vector<ColumnDef>& cols) {
  int n = 0;
  for (const auto& c : cols) {
    switch (storeOf(c.type.code)) {
      case Store::Int: n += 4; break;
      case Store::Real: n += 8; break;
      case Store::Decimal: n += decPrecision(c.type) / 2 + 2; break;
      case Store::DateTime: n += 8; break;
      case Store::Blob: n += 56; break;
      case Store::Text:
        n += baseType(c.type.code) == IXR_TYPE_TEXT ? 56 : charLength(c.type);
        break;
    }
  }
  return n;
}

// Creates tables[0..count) with their catalog rows, the first as tabid firstTabid.
IxError createTables(sqlite3* db, const CatalogTable* tables, size_t count,
                     const std::string& owner, const std::string& dbname, int64_t firstTabid = 1) {
  // Read once, so every row this call writes has the same created date.
  int32_t today = dateToday();
  std::vector<std::vector<ColumnDef>> all;
  // The first pass creates each SQLite table and its index and keeps the parsed columns for the
  // second pass. A failure returns at once and leaves the tables made before it.
  for (size_t t = 0; t < count; ++t) {
    std::vector<ColumnDef> cols;
    if (auto e = parseColumns(tables[t].columns, cols)) return e;
    std::string sql = "CREATE TABLE " + quoteId(tables[t].name) + " (";
    for (size_t k = 0; k < cols.size(); ++k) {
      if (k) sql += ", ";
      // An empty default, so catalog columns get no DEFAULT clause.
      sql += sqliteColumn(cols[k], {});
    }
    sql += ")";
    if (int rc = execSql(db, sql)) return sqliteFail(db, rc);
    if (tables[t].index) {
      // For systables this gives the index ixr_systables on (tabname).
      std::string ix = "CREATE INDEX " + quoteId(std::string("ixr_") + tables[t].name) + " ON " +
                       quoteId(tables[t].name) + " (" + tables[t].index + ")";
      if (int rc = execSql(db, ix)) return sqliteFail(db, rc);
    }
    all.push_back(std::move(cols));
  }
  // The second pass writes one systables row per table. tabtype is 'T' and locklevel 'R', with
  // zero rows and pages and version 1.
  Sql insTab(
      db,
      "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, "
      "created, version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname) "
      "VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6, 0, ?7, 1, ?8, 'R', 0, 16, 16, 0, '', ?9)");
  Sql insCol(db,
             "INSERT INTO syscolumns (colname, tabid, colno, coltype, collength, colmin, colmax) "
             "VALUES (?1, ?2, ?3, ?4, ?5, NULL, NULL)");
  // prepared() is nonzero when preparing failed. The systables statement's code is checked first,
  // then the syscolumns one.
  if (int rc = insTab.prepared() ? insTab.prepared() : insCol.prepared()) return sqliteFail(db, rc);
  for (size_t t = 0; t < count; ++t) {
    const auto& cols = all[t];
    insTab.reset();
    // Tabids run on from firstTabid in array order: from 1, systables gets 1 and syscolumns 2.
    const int64_t tabid = firstTabid + static_cast<int64_t>(t);
    insTab.bind(1, tables[t].name).bind(2, owner).bind(3, tabid);
    insTab.bind(4, rowSize(cols)).bind(5, static_cast<int64_t>(cols.size()));
    // nindexes is 1 exactly when the table has its ixr_ index.
    insTab.bind(6, tables[t].index ? 1 : 0).bind(7, today).bind(8, "T").bind(9, dbname);
    if (int rc = insTab.run()) return sqliteFail(db, rc);
    // One syscolumns row per column. coltype comes from catalogCode and collength from the type's
    // len, with colmin and colmax left NULL.
    for (const auto& c : cols) {
      insCol.reset();
      insCol.bind(1, c.name).bind(2, tabid).bind(3, c.colno);
      insCol.bind(4, catalogCode(c.type)).bind(5, c.type.len);
      if (int rc = insCol.run()) return sqliteFail(db, rc);
    }
  }
  return {};
}

// ixr_serial holds the last value handed out by each counter, keyed by a catalog tabid. ixr_info
// holds facts about the database as key/value text. sqlite3_exec runs both statements of the
// string in order.
IxError createPrivate(sqlite3* db) {
  const char* sql =
      "CREATE TABLE ixr_serial (tabid INTEGER PRIMARY KEY, last INTEGER NOT NULL);"
      "CREATE TABLE ixr_info (key TEXT PRIMARY KEY, value TEXT);";
  if (int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) return sqliteFail(db, rc);
  return {};
}

}  // namespace

// A not-null column with default "0" gives: quoted name, SQLite declaration, " NOT NULL DEFAULT
// 0". The default is inserted as given, so it must already be SQL.
std::string sqliteColumn(const ColumnDef& c, const std::string& defaultSql) {
  std::string s = quoteId(c.name) + " " + sqliteDecl(c.type);
  if (c.type.notnull) s += " NOT NULL";
  if (!defaultSql.empty()) s += " DEFAULT " + defaultSql;
  return s;
}

// Order matters. The private tables come first, because the counters go into ixr_serial. The
// catalog tables get tabids 1 to 17, then the fixed rows are added: tabid 99, the owner in
// sysusers, the counters, and ixr_info.
IxError catalogCreate(sqlite3* db, const std::string& dbname, const std::string& owner,
                      int logMode) {
  if (auto e = createPrivate(db)) return e;
  if (auto e = createTables(db, kCatalog, std::size(kCatalog), "informix", dbname)) return e;
  int32_t today = dateToday();
  // A fixed systables row at tabid 99, with tabtype ' ' and no columns.
  Sql v(db,
        "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, "
        "created, "
        "version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname) "
        "VALUES (' VERSION', 'informix', 0, 99, 0, 0, 0, 0, ?1, 1, ' ', 'R', 0, 0, 0, 0, '', ?2)");
  v.bind(1, today).bind(2, dbname);
  if (int rc = v.run()) return sqliteFail(db, rc);
  // The database's owner is entered with usertype 'D' and priority 9.
  Sql u(db,
        "INSERT INTO sysusers (username, usertype, priority, password, defrole) VALUES (?1, 'D', "
        "9, NULL, NULL)");
  u.bind(1, owner);
  if (int rc = u.run()) return sqliteFail(db, rc);
  // User tables start at tabid 100; the catalog's own rows stay below.
  Sql s(db, "INSERT INTO ixr_serial (tabid, last) VALUES (1, 99), (11, 0), (16, 0)");
  // The counter rows use the kCatalog positions whose tables have a serial column. Tabid 1 is
  // systables.tabid, starting from 99 so the first user table gets 100. Tabid 11 is
  // sysconstraints.constrid and tabid 16 is sysprocedures.procid, both starting from 0 so their
  // first values are 1.
  if (int rc = s.run()) return sqliteFail(db, rc);
  Sql info(
      db,
      "INSERT INTO ixr_info (key, value) VALUES ('logmode', ?1), ('owner', ?2), ('dbname', ?3)");
  // The log mode is stored as decimal text, for example "2" for kLog, and catalogLogMode reads it
  // back.
  info.bind(1, std::to_string(logMode)).bind(2, owner).bind(3, dbname);
  if (int rc = info.run()) return sqliteFail(db, rc);
  return {};
}

// Unlike a user database, sysmaster gets no tabid 99 row, no sysusers row and no ixr_info entries,
// and only the systables counter.
IxError catalogCreateSysmaster(sqlite3* db) {
  if (auto e = createPrivate(db)) return e;
  if (auto e = createTables(db, kSysmaster, std::size(kSysmaster), "informix", "sysmaster"))
    return e;
  Sql s(db, "INSERT INTO ixr_serial (tabid, last) VALUES (1, 99)");
  if (int rc = s.run()) return sqliteFail(db, rc);
  return {};
}

// Each kSysmaster table missing from systables is created by name at tabid t+1. Tables already
// present are left as they are, and their columns are not compared.
IxError catalogUpgradeSysmaster(sqlite3* db) {
  // A sysmaster of an earlier release lacks the tables added since: each is made in the
  // place (tabid) a new sysmaster gives it.
  for (size_t t = 0; t < std::size(kSysmaster); ++t) {
    Sql q(db, "SELECT 1 FROM systables WHERE tabname = ?1");
    q.bind(1, kSysmaster[t].name);
    if (q.prepared()) return sqliteFail(db, q.prepared());
    const int rc = q.step();
    // SQLITE_ROW means the table exists and SQLITE_DONE means it is missing. Any other code is an
    // error.
    if (rc == SQLITE_ROW) continue;
    if (rc != SQLITE_DONE) return sqliteFail(db, rc);
    if (auto e = createTables(db, &kSysmaster[t], 1, "informix", "sysmaster",
                              static_cast<int64_t>(t + 1)))
      return e;
  }
  return {};
}

// Answers -1 when ixr_info cannot be read or holds no logmode row. The main. prefix ties the
// lookup to the connection's own database file, not an attached one.
int catalogLogMode(sqlite3* db) {
  Sql q(db, "SELECT value FROM main.ixr_info WHERE key = 'logmode'");
  if (q.prepared() || q.step() != SQLITE_ROW) return -1;
  return static_cast<int>(q.i64(0));
}

// The counter's key is the 1-based position of the table in kCatalog, so "sysconstraints" uses
// counter 11. The UPDATE increments the counter and returns the new value: the first systables
// call after catalogCreate gives 100. An unknown name, or a counter with no row, updates nothing
// and yields 0.
int64_t catalogNextId(sqlite3* db, const char* table) {
  int64_t tabid = 0;
  for (size_t t = 0; t < std::size(kCatalog); ++t)
    if (std::strcmp(kCatalog[t].name, table) == 0) tabid = static_cast<int64_t>(t + 1);
  Sql up(db, "UPDATE ixr_serial SET last = last + 1 WHERE tabid = ?1 RETURNING last");
  up.bind(1, tabid);
  if (up.step() == SQLITE_ROW) return up.i64(0);
  return 0;
}

// An exact, case-sensitive name match. The result is an index into cols, not a colno, and -1 when
// there is none.
int TableDef::find(const std::string& col) const {
  for (size_t i = 0; i < cols.size(); ++i)
    if (cols[i].name == col) return static_cast<int>(i);
  return -1;
}

// source overrides everything (sessionList sets it). Tables of main and temp are named bare. Any
// other schema, such as sysmaster, is prefixed with its quoted schema name.
std::string TableDef::sqlName() const {
  if (!source.empty()) return quoteId(source);
  if (schema == "main" || schema == "temp") return quoteId(name);
  return quoteId(schema) + "." + quoteId(name);
}

// Reads one systables row of the given schema by tabid or by name, follows synonyms, then collects
// the columns in colno order. Error messages name key, not the resolved table.
IxError Catalog::load(const std::string& schema, bool byId, const std::string& key, int64_t id,
                      TableRefPtr& out) {
  std::string sql = "SELECT tabid, tabname, owner, tabtype FROM " + quoteId(schema) +
                    ".systables WHERE " + (byId ? "tabid = ?1" : "tabname = ?1");
  Sql q(db_, sql);
  // Only a lookup that ran and found nothing means there is no such table; a damaged
  // catalog says so instead.
  if (int rc = q.prepared()) return isDamage(rc) ? damaged(Op::Other, dbname_) : ixErr(IXR_E_NO_TABLE, key);
  if (byId)
    q.bind(1, id);
  else
    q.bind(1, key);
  if (int rc = q.step(); rc != SQLITE_ROW)
    return rc == SQLITE_DONE ? ixErr(IXR_E_NO_TABLE, key) : fromSqlite(db_, rc, Op::Other, false);
  auto t = std::make_shared<TableDef>();
  t->tabid = static_cast<int>(q.i64(0));
  t->name = q.str(1);
  t->owner = q.str(2);
  while (!t->owner.empty() && t->owner.back() == ' ') t->owner.pop_back();
  std::string type = q.str(3);
  // An empty tabtype counts as 'T'.
  t->tabtype = type.empty() ? 'T' : type[0];
  t->schema = schema;
  // Rows of type 'S' or 'P' are resolved through syssyntable's btabid and loaded again by that id.
  // The caller gets the base table's description, and chains of synonyms recurse. A missing or
  // NULL btabid means no such table.
  if (t->tabtype == 'S' || t->tabtype == 'P') {
    Sql syn(db_, "SELECT btabid FROM " + quoteId(schema) + ".syssyntable WHERE tabid = ?1");
    syn.bind(1, t->tabid);
    if (syn.step() != SQLITE_ROW || syn.isNull(0)) return ixErr(IXR_E_NO_TABLE, key);
    return load(schema, true, key, syn.i64(0), out);
  }
  Sql c(db_, "SELECT colname, colno, coltype, collength FROM " + quoteId(schema) +
                 ".syscolumns WHERE tabid = ?1 ORDER BY colno");
  c.bind(1, t->tabid);
  int rc;
  while ((rc = c.step()) == SQLITE_ROW) {
    ColumnDef cd;
    cd.name = c.str(0);
    cd.colno = static_cast<int>(c.i64(1));
    cd.type = fromCatalog(static_cast<int>(c.i64(2)), static_cast<int>(c.i64(3)));
    // serialCol is an index into cols. With several SERIAL columns, the last one wins.
    if (baseType(cd.type.code) == IXR_TYPE_SERIAL) t->serialCol = static_cast<int>(t->cols.size());
    t->cols.push_back(cd);
  }
  // Only SQLITE_DONE ends the column scan normally. Any other code discards the partial table.
  if (rc != SQLITE_DONE) return fromSqlite(db_, rc, Op::Other, false);
  out = t;
  return {};
}

// Temp tables are searched first, so a temp table hides a permanent one of the same name. Next
// come cached descriptions, then a load from main. Only successful loads are cached.
IxError Catalog::lookupByName(const std::string& name, TableRefPtr& out) {
  if (auto it = temps_.find(name); it != temps_.end()) {
    out = it->second;
    return {};
  }
  if (auto it = cache_.find(name); it != cache_.end()) {
    out = it->second;
    return {};
  }
  if (auto e = load("main", false, name, 0, out)) return e;
  cache_[name] = out;
  return {};
}

// The tabid's text serves as the key in error messages. These lookups bypass the cache.
IxError Catalog::lookupById(int tabid, const std::string& schema, TableRefPtr& out) {
  return load(schema, true, std::to_string(tabid), tabid, out);
}

// Answers whether sysmaster is attached. With no path configured it is always false.
bool Catalog::attachSysmaster() {
  // One that cannot be attached now (its file busy, say) is tried again by the next
  // statement that names it.
  if (!sysmaster_ && !sysmasterPath_.empty())
    sysmaster_ =
        execSql(db_, "ATTACH DATABASE " + quoteStr(sysmasterPath_) + " AS sysmaster") == SQLITE_OK;
  return sysmaster_;
}

namespace {

// sysmaster:syssessions as every session reads it: the server's live sessions, which
// sysmaster.db does not hold (ixr_sessions.cpp), described as sysmaster describes the
// table, whatever release made that file.
TableRefPtr sessionList() {
  // Built once, on first use, by a thread-safe function-local static. The tabid is the kSysmaster
  // position plus 1, as createTables would give. source makes sqlName name the server's session
  // list instead of a table in the file. A parse failure is ignored, leaving cols as parsed so
  // far.
  static const TableRefPtr list = [] {
    auto t = std::make_shared<TableDef>();
    for (size_t k = 0; k < std::size(kSysmaster); ++k)
      if (std::strcmp(kSysmaster[k].name, "syssessions") == 0) {
        t->tabid = static_cast<int>(k + 1);
        (void)parseColumns(kSysmaster[k].columns, t->cols);
      }
    t->name = "syssessions";
    t->owner = "informix";
    t->schema = "sysmaster";
    t->source = kSessionListTable;
    return t;
  }();
  return list;
}

}  // namespace

// sysmaster:syssessions is checked first. Other sysmaster tables need the attachment and use a
// cache key prefixed "sysmaster:", so they never collide with main's names. Everything else needs
// a current database.
IxError Catalog::lookup(const TableName& tn, TableRefPtr& out) {
  if (tn.db == "sysmaster" && tn.name == "syssessions") {
    out = sessionList();
    return {};
  }
  if (tn.db == "sysmaster") {
    if (!attachSysmaster()) return ixErr(IXR_E_NO_TABLE, tn.name);
    std::string key = "sysmaster:" + tn.name;
    if (auto it = cache_.find(key); it != cache_.end()) {
      out = it->second;
      return {};
    }
    if (auto e = load("sysmaster", false, tn.name, 0, out)) return e;
    cache_[key] = out;
    return {};
  }
  if (dbname_.empty()) return ixErr(IXR_E_NO_DB_SELECTED);
  // Another database is never reached. The error names it as "db:name".
  if (!tn.db.empty() && tn.db != dbname_) return ixErr(IXR_E_NO_TABLE, tn.db + ":" + tn.name);
  if (auto e = lookupByName(tn.name, out)) return e;
  // The owner is checked only for permanent tables and only when one is written. After trailing
  // blanks are trimmed, the lengths must match and the characters are compared with bit 0x20 set,
  // so "Informix" matches "informix".
  if (!tn.owner.empty() && !out->temp) {
    std::string o = tn.owner;
    while (!o.empty() && o.back() == ' ') o.pop_back();
    bool match = o.size() == out->owner.size();
    for (size_t i = 0; match && i < o.size(); ++i) match = (o[i] | 0x20) == (out->owner[i] | 0x20);
    if (!match) return ixErr(IXR_E_NO_TABLE, tn.owner + "." + tn.name);
  }
  return {};
}

}  // namespace ixr
