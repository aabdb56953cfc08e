// ixr_ddl.cpp -- the statements of the embedded server that are not SELECT, INSERT,
// UPDATE or DELETE: DDL (which keeps the system catalog), privileges, databases,
// transactions and session settings. A table's SQLite definition is always generated
// from its catalog description (TableModel), so that CREATE TABLE and every ALTER TABLE
// take one road: describe, change, write the catalog rows, (re)build the SQLite table.
// Threading: runs on the thread the session is current on, inside the statement's
// transaction or savepoint.
#include "platform/informix/ixr_call.h"

#include "platform/informix/ixr_convert.h"
#include "platform/informix/ixr_datetime.h"
#include "platform/informix/ixr_db.h"
#include "platform/informix/ixr_proc.h"
#include "platform/informix/ixr_xa_store.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

namespace ixr {
namespace {

// A column as the model holds it. The source field decides how buildTable fills the column when
// the table is rebuilt: loadModel sets it to the column's quoted name, alterTable wraps it in
// ix_conv when the type changes, and an empty source leaves the column out of the row copy, so it
// takes its default.
struct ColModel {
  std::string name;
  IxType type;
  char defKind = 0;     // sysdefaults.type, 0 for none
  std::string defText;  // sysdefaults.default
  std::string source;   // SQL of its value in the old table ("" for a new column)
};

// A constraint as the model holds it. For P, U and R constraints, loadModel fills cols from the
// parts of the constraint's index. For C and N constraints it fills them from syscoldepend. For R,
// primary is the constrid of the referenced key and ptabid is the tabid of the table that holds
// it.
struct ConsModel {
  int constrid = 0;
  std::string name;
  char type = 0;  // P U R C N
  std::vector<std::string> cols;
  std::string idxname;
  int ptabid = 0, primary = 0;  // R
  bool cascade = false;
  std::string checkText;  // C
};

// An index as the model holds it. In sysindexes a descending column is a negative part number;
// partsOf in loadModel turns that sign into the bool of each pair.
struct IndexModel {
  std::string name;
  std::string owner;  // who made it; a constraint's index is the table owner's
  char type = 'D';
  std::vector<std::pair<std::string, bool>> cols;  // name, descending
};

// The position of a column in cols is its column number less one. writeModel, asTableDef and
// moveColumnGrants all number columns this way, so inserting or erasing a column renumbers every
// column after it.
struct TableModel {
  int tabid = 0;
  std::string name, owner;
  std::vector<ColModel> cols;
  std::vector<ConsModel> cons;
  std::vector<IndexModel> indexes;  // user indexes and constraint indexes alike

  // Exact, case-sensitive linear search. Callers test for -1 before they index cols with the
  // result.
  int find(const std::string& c) const {
    for (size_t i = 0; i < cols.size(); ++i)
      if (cols[i].name == c) return static_cast<int>(i);
    return -1;
  }
};

// Turns a SQLite result code into the session's error, passing the session's lock-timeout flag.
IxError sqlFail(Session& s, int rc) { return fromSqlite(s.db, rc, Op::Other, s.lockTimedOut); }

// Strips trailing blanks only. Catalog values such as owner names and default texts come back
// blank-padded, and comparisons need them without the padding.
std::string trimRight(std::string v) {
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

// An empty dbname means the session has no database open.
IxError needDb(Session& s) { return s.dbname.empty() ? ixErr(IXR_E_NO_DB_SELECTED) : IxError{}; }

// A name is taken by any systables row, whatever its tabtype (table, view or synonym), or by one
// of the session's temporary tables.
bool nameTaken(Session& s, const std::string& name) {
  Sql q(s.db, "SELECT 1 FROM systables WHERE tabname = ?1");
  q.bind(1, name);
  return q.step() == SQLITE_ROW || s.cat->temp(name) != nullptr;
}

// Builds a TableDef from the model, numbering columns by position. The check translator and a
// self-referencing foreign key need a definition of a table that may not yet be in the catalog.
TableDef asTableDef(const TableModel& m) {
  TableDef t;
  t.tabid = m.tabid;
  t.name = m.name;
  t.owner = m.owner;
  for (size_t i = 0; i < m.cols.size(); ++i) {
    ColumnDef c;
    c.name = m.cols[i].name;
    c.type = m.cols[i].type;
    c.colno = static_cast<int>(i + 1);
    t.cols.push_back(c);
  }
  return t;
}

// The SQL of a column default as SQLite keeps it.
IxError defaultSql(Session& s, const ColModel& c, std::string& out) {
  out.clear();
  // Kind 0 and 'N' give no SQLite default. 'C' uses the column's own qualifier when the column is
  // a DATETIME and YEAR TO FRACTION(5) otherwise. 'L' converts the catalog text into the column's
  // type and writes it as a SQLite literal, and a conversion failure stops the whole CREATE. Any
  // other kind also gives no default.
  switch (c.defKind) {
    case 0:
    case 'N': return {};
    case 'T': out = "(ix_today())"; return {};
    case 'C': {
      int q = baseType(c.type.code) == IXR_TYPE_DATETIME ? c.type.len : IXR_QUAL_YEAR_TO_F5;
      out = "(ix_current(" + std::to_string(q) + "))";
      return {};
    }
    case 'U': out = "(ix_user())"; return {};
    case 'S': out = quoteStr(s.server.name); return {};
    case 'L': {
      Val v = Val::ofText(c.defText), cv;
      if (auto e = convertValue(v, tText(), c.type, cv)) return e;
      out = sqlLiteral(cv);
      return {};
    }
  }
  return {};
}

// The check text is parsed as the WHERE clause of a dummy SELECT so that the ordinary parser reads
// it as an expression. The table name in that SELECT only satisfies the parser; columns resolve
// against the model through translateCheck.
IxError checkSql(Session& s, const TableModel& m, const std::string& text, std::string& out) {
  Ast ast;
  if (auto e = parseSql("select 1 from ixr_check where " + text, false, ast)) return e;
  TableDef t = asTableDef(m);
  TransCtx ctx = transCtx(s);
  return translateCheck(ctx, ast, ast.stmts[0]->select->cores[0]->where, t, out);
}

// SQLite DDL of the table (without its indexes).
IxError createSql(Session& s, const TableModel& m, const std::string& sqlName, std::string& out) {
  // Only CHECK and FOREIGN KEY constraints are written into the table. Primary and unique keys
  // come from the unique indexes that buildTable creates from m.indexes, and NOT NULL comes from
  // each column type's notnull flag through sqliteColumn.
  out = "CREATE TABLE " + sqlName + " (";
  for (size_t i = 0; i < m.cols.size(); ++i) {
    ColumnDef c;
    c.name = m.cols[i].name;
    c.type = m.cols[i].type;
    std::string def;
    if (auto e = defaultSql(s, m.cols[i], def)) return e;
    out += (i ? ", " : "") + sqliteColumn(c, def);
  }
  for (const ConsModel& k : m.cons) {
    if (k.type == 'C') {
      std::string sql;
      if (auto e = checkSql(s, m, k.checkText, sql)) return e;
      out += ", CONSTRAINT " + quoteId(k.name) + " CHECK (" + sql + ")";
    } else if (k.type == 'R') {
      TableRefPtr p;
      // The referenced columns are found through the referenced key's index: its constrid gives
      // its idxname, the index gives its column numbers, and the referenced table's current
      // definition maps those numbers back to names.
      if (auto e = s.cat->lookupById(k.ptabid, "main", p)) return e;
      Sql q(s.db, "SELECT idxname FROM sysconstraints WHERE constrid = ?1");
      q.bind(1, k.primary);
      // A missing referenced constraint row, or a missing index row for it, is reported as
      // IXR_E_NO_REFERENCED_KEY under the foreign key's own name.
      if (q.step() != SQLITE_ROW) return ixErr(IXR_E_NO_REFERENCED_KEY, k.name);
      Sql ix(s.db,
             "SELECT part1, part2, part3, part4, part5, part6, part7, part8, part9, part10, "
             "part11, part12, "
             "part13, part14, part15, part16 FROM sysindexes WHERE idxname = ?1");
      ix.bind(1, q.str(0));
      if (ix.step() != SQLITE_ROW) return ixErr(IXR_E_NO_REFERENCED_KEY, k.name);
      std::vector<std::string> pcols;
      for (int j = 0; j < 16; ++j) {
        int64_t cn = ix.i64(j);
        // A part of zero or below names no referenced column and is skipped.
        if (cn <= 0) continue;
        for (const auto& c : p->cols)
          if (c.colno == cn) pcols.push_back(c.name);
      }
      out += ", CONSTRAINT " + quoteId(k.name) + " FOREIGN KEY (";
      for (size_t j = 0; j < k.cols.size(); ++j) out += (j ? ", " : "") + quoteId(k.cols[j]);
      out += ") REFERENCES " + quoteId(p->name) + " (";
      for (size_t j = 0; j < pcols.size(); ++j) out += (j ? ", " : "") + quoteId(pcols[j]);
      out += ")";
      // Only the cascading delete rule is written. Without it, SQLite applies its default NO
      // ACTION rule.
      if (k.cascade) out += " ON DELETE CASCADE";
    }
  }
  out += ")";
  return {};
}

// Builds CREATE [UNIQUE] INDEX on the unqualified table name, with DESC after each descending
// column. Only type 'U' gives UNIQUE; any other type gives a plain index.
std::string indexSql(const TableModel& m, const IndexModel& ix) {
  std::string s = std::string("CREATE ") + (ix.type == 'U' ? "UNIQUE " : "") + "INDEX " +
                  quoteId(ix.name) + " ON " + quoteId(m.name) + " (";
  for (size_t j = 0; j < ix.cols.size(); ++j)
    s += (j ? ", " : "") + quoteId(ix.cols[j].first) + (ix.cols[j].second ? " DESC" : "");
  return s + ")";
}

// Reads the whole description of a table from the catalog: its systables row, its columns in colno
// order, its defaults, its indexes, its constraints, and then each constraint's columns, reference
// and check text. byNo maps catalog column numbers to names for the later steps. An unknown tabid
// answers IXR_E_NO_TABLE.
IxError loadModel(Session& s, int tabid, TableModel& m) {
  m = TableModel{};
  m.tabid = tabid;
  {
    Sql q(s.db, "SELECT tabname, owner FROM systables WHERE tabid = ?1");
    q.bind(1, tabid);
    if (q.step() != SQLITE_ROW) return ixErr(IXR_E_NO_TABLE);
    m.name = q.str(0);
    m.owner = trimRight(q.str(1));
  }
  std::map<int, std::string> byNo;
  {
    Sql q(s.db,
          "SELECT colname, colno, coltype, collength FROM syscolumns WHERE tabid = ?1 ORDER BY "
          "colno");
    q.bind(1, tabid);
    while (q.step() == SQLITE_ROW) {
      ColModel c;
      c.name = q.str(0);
      c.source = quoteId(c.name);
      c.type = fromCatalog(static_cast<int>(q.i64(2)), static_cast<int>(q.i64(3)));
      byNo[static_cast<int>(q.i64(1))] = c.name;
      m.cols.push_back(c);
    }
  }
  {
    Sql q(s.db, "SELECT colno, type, \"default\" FROM sysdefaults WHERE tabid = ?1");
    q.bind(1, tabid);
    while (q.step() == SQLITE_ROW) {
      // A default row for a column number absent from syscolumns maps to an empty name, which find
      // does not match, so the row is ignored.
      int k = m.find(byNo[static_cast<int>(q.i64(0))]);
      if (k < 0) continue;
      std::string t = q.str(1);
      // The first character of sysdefaults.type is the kind; an empty type means no default.
      m.cols[static_cast<size_t>(k)].defKind = t.empty() ? 0 : t[0];
      m.cols[static_cast<size_t>(k)].defText = q.isNull(2) ? std::string() : trimRight(q.str(2));
    }
  }
  // Reads 16 part columns starting at index first. A zero part is unused. A negative part names
  // column -part in descending order; for example, -3 is column 3 descending.
  auto partsOf = [&](Sql& ix, int first) {
    std::vector<std::pair<std::string, bool>> v;
    for (int j = 0; j < 16; ++j) {
      int64_t cn = ix.i64(first + j);
      if (cn == 0) continue;
      v.emplace_back(byNo[static_cast<int>(cn < 0 ? -cn : cn)], cn < 0);
    }
    return v;
  };
  {
    Sql q(s.db,
          "SELECT idxname, idxtype, part1, part2, part3, part4, part5, part6, part7, part8, part9, "
          "part10, "
          "part11, part12, part13, part14, part15, part16, owner FROM sysindexes WHERE tabid = ?1");
    q.bind(1, tabid);
    while (q.step() == SQLITE_ROW) {
      IndexModel ix;
      ix.name = q.str(0);
      std::string t = q.str(1);
      // An empty idxtype is taken as a plain ('D') index.
      ix.type = t.empty() ? 'D' : t[0];
      ix.cols = partsOf(q, 2);
      ix.owner = q.isNull(18) ? std::string() : trimRight(q.str(18));
      m.indexes.push_back(ix);
    }
  }
  {
    Sql q(s.db,
          "SELECT constrid, constrname, constrtype, idxname FROM sysconstraints WHERE tabid = ?1 "
          "ORDER BY constrid");
    q.bind(1, tabid);
    while (q.step() == SQLITE_ROW) {
      ConsModel k;
      k.constrid = static_cast<int>(q.i64(0));
      k.name = q.str(1);
      std::string t = q.str(2);
      // An empty constrtype is taken as a check constraint.
      k.type = t.empty() ? 'C' : t[0];
      k.idxname = q.isNull(3) ? std::string() : q.str(3);
      m.cons.push_back(k);
    }
  }
  // A constraint with an index takes its columns from that index's parts in order. Check and NOT
  // NULL constraints instead take theirs from syscoldepend below.
  for (ConsModel& k : m.cons) {
    for (const IndexModel& ix : m.indexes)
      if (!k.idxname.empty() && ix.name == k.idxname)
        for (auto& c : ix.cols) k.cols.push_back(c.first);
    if (k.type == 'R') {
      Sql q(s.db, "SELECT \"primary\", ptabid, delrule FROM sysreferences WHERE constrid = ?1");
      q.bind(1, k.constrid);
      if (q.step() == SQLITE_ROW) {
        k.primary = static_cast<int>(q.i64(0));
        k.ptabid = static_cast<int>(q.i64(1));
        // A delrule of "C" means ON DELETE CASCADE; any other rule means no cascade.
        k.cascade = q.str(2) == "C";
      }
    }
    if (k.type == 'C' || k.type == 'N') {
      Sql q(s.db,
            "SELECT checktext FROM syschecks WHERE constrid = ?1 AND type = 'T' ORDER BY seqno");
      q.bind(1, k.constrid);
      while (q.step() == SQLITE_ROW) {
        std::string chunk = q.str(0);  // syschecks keeps the text in chunks of 32
        // Each stored chunk is padded, or cut, to exactly 32 bytes, so blanks that ended a middle
        // chunk are put back. For example, stored chunks "a > " and "0" rejoin with the blank
        // intact. The trimRight that follows removes only the padding of the last chunk.
        chunk.resize(32, ' ');
        k.checkText += chunk;
      }
      k.checkText = trimRight(k.checkText);
      Sql d(s.db, "SELECT colno FROM syscoldepend WHERE constrid = ?1");
      d.bind(1, k.constrid);
      while (d.step() == SQLITE_ROW) k.cols.push_back(byNo[static_cast<int>(d.i64(0))]);
    }
  }
  return {};
}

// The catalog rows that describe a table's columns, defaults, indexes and constraints.
constexpr const char* kDescribing[] = {
    "DELETE FROM syscolumns WHERE tabid = ?1",
    "DELETE FROM sysdefaults WHERE tabid = ?1",
    "DELETE FROM sysindexes WHERE tabid = ?1",
    "DELETE FROM sysreferences WHERE constrid IN (SELECT constrid FROM sysconstraints WHERE tabid "
    "= ?1)",
    "DELETE FROM syschecks WHERE constrid IN (SELECT constrid FROM sysconstraints WHERE tabid = "
    "?1)",
    "DELETE FROM syscoldepend WHERE tabid = ?1",
    "DELETE FROM sysconstraints WHERE tabid = ?1",
};

// Runs each statement with ?1 bound to tabid and stops at the first one that fails.
IxError deleteRows(Session& s, int64_t tabid, const char* const* sqls, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    Sql d(s.db, sqls[k]);
    d.bind(1, tabid);
    if (int rc = d.run()) return sqlFail(s, rc);
  }
  return {};
}

// Replaces every catalog row that describes the table (not its privileges).
IxError writeModel(Session& s, const TableModel& m, bool fresh) {
  // With fresh, the table has no describing rows yet, as on CREATE, so nothing is deleted and the
  // version stays as created. Otherwise every describing row is deleted and rewritten, and the
  // version goes up by one.
  int64_t tabid = m.tabid;
  if (!fresh)
    if (auto e = deleteRows(s, tabid, kDescribing, std::size(kDescribing))) return e;
  int rowsize = 0;
  Sql col(s.db,
          "INSERT INTO syscolumns (colname, tabid, colno, coltype, collength, colmin, colmax) "
          "VALUES (?1, ?2, ?3, ?4, ?5, NULL, NULL)");
  Sql def(s.db,
          "INSERT INTO sysdefaults (tabid, colno, type, \"default\", class) VALUES (?1, ?2, ?3, "
          "?4, 'T')");
  for (size_t i = 0; i < m.cols.size(); ++i) {
    const ColModel& c = m.cols[i];
    col.reset();
    col.bind(1, c.name)
        .bind(2, tabid)
        .bind(3, static_cast<int64_t>(i + 1))
        .bind(4, catalogCode(c.type));
    // The length is narrowed to a signed 16-bit value before it is stored. For example, 40000 is
    // stored as -25536.
    col.bind(5, static_cast<int64_t>(static_cast<int16_t>(c.type.len)));
    if (int rc = col.run()) return sqlFail(s, rc);
    // The estimated row size counts a character column's length, capped at 32767, and 8 bytes for
    // any other column. For example, CHAR(10) plus an INTEGER gives 18. The total is capped at
    // 32767 when systables is updated.
    rowsize += isCharType(c.type.code) ? std::min(charLength(c.type), 32767) : 8;
    // Only columns with a default kind get a sysdefaults row. Only literal defaults carry their
    // text; the other kinds store NULL.
    if (c.defKind) {
      def.reset();
      def.bind(1, tabid).bind(2, static_cast<int64_t>(i + 1)).bind(3, std::string(1, c.defKind));
      if (c.defKind == 'L')
        def.bind(4, c.defText);
      else
        def.bindNull(4);
      if (int rc = def.run()) return sqlFail(s, rc);
    }
  }
  // A name that is no longer in the model maps to 0, the value that marks an unused part or
  // column.
  auto colno = [&](const std::string& n) { return static_cast<int64_t>(m.find(n) + 1); };
  Sql ix(s.db,
         "INSERT INTO sysindexes (idxname, owner, tabid, idxtype, clustered, part1, part2, part3, "
         "part4, part5, "
         "part6, part7, part8, part9, part10, part11, part12, part13, part14, part15, part16, "
         "levels, leaves, "
         "nunique, clust) VALUES (?1, ?2, ?3, ?4, '-', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
         "?14, ?15, ?16, "
         "?17, ?18, ?19, ?20, 1, 1, 0, 0)");
  for (const IndexModel& x : m.indexes) {
    ix.reset();
    // An index with no recorded owner is recorded under the table's owner.
    ix.bind(1, x.name)
        .bind(2, x.owner.empty() ? m.owner : x.owner)
        .bind(3, tabid)
        .bind(4, std::string(1, x.type));
    // Parts past the index's columns are bound 0, and only the first 16 columns are recorded.
    for (int j = 0; j < 16; ++j)
      ix.bind(5 + j, j < static_cast<int>(x.cols.size())
                         ? colno(x.cols[static_cast<size_t>(j)].first)
                         : 0);
    if (int rc = ix.run()) return sqlFail(s, rc);
  }
  Sql con(s.db,
          "INSERT INTO sysconstraints (constrid, constrname, owner, tabid, constrtype, idxname) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  Sql ref(s.db,
          "INSERT INTO sysreferences (constrid, \"primary\", ptabid, updrule, delrule, matchtype, "
          "pendant) "
          "VALUES (?1, ?2, ?3, 'R', ?4, 'N', 'N')");
  Sql chk(s.db,
          "INSERT INTO syschecks (constrid, type, seqno, checktext) VALUES (?1, 'T', ?2, ?3)");
  Sql dep(s.db, "INSERT INTO syscoldepend (constrid, tabid, colno) VALUES (?1, ?2, ?3)");
  for (const ConsModel& k : m.cons) {
    con.reset();
    // Every constraint is recorded under the table's owner.
    con.bind(1, k.constrid)
        .bind(2, k.name)
        .bind(3, m.owner)
        .bind(4, tabid)
        .bind(5, std::string(1, k.type));
    if (k.idxname.empty())
      con.bindNull(6);
    else
      con.bind(6, k.idxname);
    if (int rc = con.run()) return sqlFail(s, rc);
    if (k.type == 'R') {
      ref.reset();
      // The update rule is always recorded as 'R'; only the delete rule follows the model.
      ref.bind(1, k.constrid).bind(2, k.primary).bind(3, k.ptabid).bind(4, k.cascade ? "C" : "R");
      if (int rc = ref.run()) return sqlFail(s, rc);
    }
    if (k.type == 'C') {
      // The check text is stored in 32-byte pieces numbered from 0; loadModel reads them back in
      // seqno order. For example, 70 bytes give three rows, numbered 0, 1 and 2.
      for (size_t off = 0, seq = 0; off < k.checkText.size(); off += 32, ++seq) {
        chk.reset();
        chk.bind(1, k.constrid)
            .bind(2, static_cast<int64_t>(seq))
            .bind(3, k.checkText.substr(off, 32));
        if (int rc = chk.run()) return sqlFail(s, rc);
      }
    }
    // Check and NOT NULL constraints record their columns in syscoldepend; this is where loadModel
    // finds them again.
    if (k.type == 'C' || k.type == 'N') {
      for (const auto& c : k.cols) {
        dep.reset();
        dep.bind(1, k.constrid).bind(2, tabid).bind(3, colno(c));
        if (int rc = dep.run()) return sqlFail(s, rc);
      }
    }
  }
  // A table altered is another version of it: what a client learnt of its columns,
  // indexes and keys may no longer hold.
  Sql up(s.db,
         "UPDATE systables SET ncols = ?2, nindexes = ?3, rowsize = ?4, version = version + ?5 "
         "WHERE tabid = ?1");
  // nindexes counts every index in the model, the indexes behind constraints included.
  up.bind(1, tabid)
      .bind(2, static_cast<int64_t>(m.cols.size()))
      .bind(3, static_cast<int64_t>(m.indexes.size()));
  up.bind(4, std::min(rowsize, 32767)).bind(5, int64_t{fresh ? 0 : 1});
  if (int rc = up.run()) return sqlFail(s, rc);
  return {};
}

// Builds the SQLite table from the model, copying the rows of the old table when there
// is one. Other tables' foreign keys keep naming the table, so the old one is renamed
// away without rewriting them: that takes foreign keys unenforced for the while (with
// them on, SQLite points the other tables' keys at the renamed copy, which is then
// dropped, and checks the copied rows against a table whose keys have no index yet).
// The table's own keys are checked once it is whole.
IxError buildTable(Session& s, const TableModel& m, bool rebuild) {
  // A new table is created directly. A rebuild renames the old table to ixr_old, creates the new
  // one, copies the rows across and drops the old table. keys receives the connection's
  // foreign-key setting on entry: -1 as the new value only reads it, and 0 then turns enforcement
  // off.
  std::string sql;
  if (auto e = createSql(s, m, quoteId(m.name), sql)) return e;
  int keys = 0;
  if (!rebuild) {
    if (auto e = runSql(s, sql, Op::Other)) return e;
  } else {
    if (auto e = runSql(s, "PRAGMA legacy_alter_table=ON", Op::Other)) return e;
    sqlite3_db_config(s.db, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &keys);
    sqlite3_db_config(s.db, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
    IxError e = runSql(s, "ALTER TABLE " + quoteId(m.name) + " RENAME TO ixr_old", Op::Other);
    if (!e) e = runSql(s, sql, Op::Other);
    if (!e) {
      // rowid is copied so that every row keeps its row id. Columns with an empty source (new
      // columns) are left out and take their defaults. A source may be an ix_conv call that
      // converts the old value.
      std::string cols = "rowid", vals = "rowid";
      for (const ColModel& c : m.cols) {
        if (c.source.empty()) continue;
        cols += ", " + quoteId(c.name);
        vals += ", " + c.source;
      }
      e = runSql(
          s, "INSERT INTO " + quoteId(m.name) + " (" + cols + ") SELECT " + vals + " FROM ixr_old",
          Op::Insert);
    }
    if (!e) e = runSql(s, "DROP TABLE ixr_old", Op::Other);
    runSql(s, "PRAGMA legacy_alter_table=OFF", Op::Other);
    sqlite3_db_config(s.db, SQLITE_DBCONFIG_ENABLE_FKEY, keys, nullptr);
    if (e) return e;
  }
  // Indexes are created after the rows are in. A duplicate in the copied rows therefore fails on
  // the unique index of a primary or unique key.
  for (const IndexModel& ix : m.indexes)
    if (auto e = runSql(s, indexSql(m, ix), Op::Other)) return e;
  // Keys are checked only when enforcement was on at entry. On the CREATE path keys stays 0, so a
  // new, empty table is never checked. Only the first violation reported is used.
  if (keys != 0) {
    Sql q(s.db, "PRAGMA foreign_key_check(" + quoteId(m.name) + ")");
    if (q.step() == SQLITE_ROW) {
      // The key SQLite names by its position among the table's keys, last first.
      std::vector<const ConsModel*> refs;
      for (const ConsModel& k : m.cons)
        if (k.type == 'R') refs.push_back(&k);
      // Column 3 of the foreign_key_check row is the foreign key's id. For example, with foreign
      // keys a, b and c in model order, id 0 names c. An id outside that range reports no name.
      const int64_t fkid = q.i64(3);
      const bool named = fkid >= 0 && fkid < static_cast<int64_t>(refs.size());
      return ixErr(IXR_E_REF_MISSING,
                   named ? refs[refs.size() - 1 - static_cast<size_t>(fkid)]->name : "");
    }
  }
  return {};
}

// Adds a constraint to the model: names it, gives it its index, checks its columns.
IxError addConstraint(Session& s, TableModel& m, ConsModel k, const ConstraintDef* def) {
  // Every listed column must already be in the model. Columns added earlier in the same statement
  // count.
  for (const auto& c : k.cols)
    if (m.find(c) < 0) return ixErr(IXR_E_NO_COLUMN, c);
  k.constrid = static_cast<int>(catalogNextId(s.db, "sysconstraints"));
  // Unnamed constraints get a letter, the tabid, "_" and the constrid. A primary key uses 'u'; the
  // other types lower-case their own letter ('R' becomes 'r'). For example, tabid 105 and constrid
  // 12 give "u105_12" for a unique key.
  char prefix = k.type == 'P' ? 'u' : static_cast<char>(k.type | 0x20);
  if (k.name.empty())
    k.name = std::string(1, prefix) + std::to_string(m.tabid) + "_" + std::to_string(k.constrid);
  for (const ConsModel& o : m.cons)
    if (o.name == k.name) return ixErr(IXR_E_UNSUPPORTED, "constraint " + k.name + " exists");
  if (k.type == 'P' || k.type == 'U' || k.type == 'R') {
    // The index behind a key is named with a leading blank, for example " 105_12"; dropIndex
    // refuses any name that starts with a blank. Primary and unique keys get a unique index, and
    // foreign keys a plain one.
    k.idxname = " " + std::to_string(m.tabid) + "_" + std::to_string(k.constrid);
    IndexModel ix;
    ix.name = k.idxname;
    ix.type = k.type == 'R' ? 'D' : 'U';
    for (const auto& c : k.cols) ix.cols.emplace_back(c, false);
    m.indexes.push_back(ix);
  }
  if (k.type == 'P') {
    for (const ConsModel& o : m.cons)
      if (o.type == 'P') return ixErr(IXR_E_UNSUPPORTED, "the table already has a primary key");
    // The columns of a primary key become NOT NULL. alterTable recomputes every notnull flag from
    // the remaining constraints afterwards.
    for (const auto& c : k.cols) m.cols[static_cast<size_t>(m.find(c))].type.notnull = true;
  }
  if (k.type == 'N') m.cols[static_cast<size_t>(m.find(k.cols[0]))].type.notnull = true;
  if (k.type == 'R' && def) {
    TableRefPtr p;
    // A table that references itself uses the model being built, so its own columns and any keys
    // added earlier in the statement can be referenced before the catalog holds them.
    if (def->refTable.name == m.name) {
      p = std::make_shared<TableDef>(asTableDef(m));
    } else if (auto e = s.cat->lookup(def->refTable, p)) {
      return e;
    }
    if (p->temp || p->tabtype != 'T') return ixErr(IXR_E_NO_REFERENCED_KEY, def->refTable.name);
    std::vector<std::string> pcols = def->refCols;
    // The referenced key: the columns given, else the primary key.
    TableModel pm;
    if (p->tabid == m.tabid)
      pm = m;
    else if (auto e = loadModel(s, p->tabid, pm))
      return e;
    // A primary key and a unique constraint may cover the same columns: the
    // primary key is the one referenced.
    int primary = 0;
    // Without referenced columns, the primary key is chosen. With columns, a constraint whose
    // columns equal them in the same order is chosen, and a primary key replaces a unique one
    // found before it. For example, columns (a) matching a unique key and then a primary key
    // select the primary key; if they match only two unique keys, the first one is kept.
    for (const ConsModel& o : pm.cons) {
      if (o.type != 'P' && o.type != 'U') continue;
      if (((pcols.empty() && o.type == 'P') || o.cols == pcols) && (primary == 0 || o.type == 'P'))
        primary = o.constrid;
    }
    if (!primary) return ixErr(IXR_E_NO_REFERENCED_KEY, def->refTable.name);
    k.ptabid = p->tabid;
    k.primary = primary;
    k.cascade = def->cascade;
  }
  // The check text is kept as written; checkSql translates it each time the table is built.
  if (k.type == 'C' && def) k.checkText = def->checkText;
  m.cons.push_back(std::move(k));
  return {};
}

// Carries over only type, name and columns; addConstraint fills in the rest.
ConsModel consFrom(const ConstraintDef& d) {
  ConsModel k;
  k.type = d.type;
  k.name = d.name;
  k.cols = d.cols;
  return k;
}

// notnull is cleared because NOT NULL comes from the table's P and N constraints. A literal
// default is validated against the column type here; the SQL that defaultLiteral produces is
// discarded, and the catalog keeps the literal's text.
IxError colModel(const ColDef& cd, ColModel& c) {
  c.name = cd.name;
  c.type = cd.type;
  c.type.notnull = false;
  c.defKind = cd.defaultValue.kind;
  if (cd.defaultValue.kind == 'L') {
    // Checked against the type here; the catalog keeps the value as written.
    std::string sql;
    if (auto e = defaultLiteral(cd.defaultValue.literal, cd.type, sql)) return e;
    c.defText = cd.defaultValue.literal->text;
  }
  return {};
}

IxError grantPublic(Session& s, int tabid) {
  // In an ANSI database a new table grants nothing to public. Otherwise public gets select,
  // update, insert, delete and index, at positions 0, 1, 3, 4 and 5 of tabauth.
  if (s.ansi()) return {};
  Sql q(s.db,
        "INSERT INTO systabauth (grantor, grantee, tabid, tabauth) VALUES (?1, 'public', ?2, "
        "'su-idx---')");
  q.bind(1, s.user).bind(2, tabid);
  if (int rc = q.run()) return sqlFail(s, rc);
  return {};
}

// A temporary table exists only in the session catalog and the SQLite temp schema, with no catalog
// rows. Only column and table constraints of type P or U take effect, as unique indexes, and P
// also makes its column NOT NULL. Only literal defaults are applied.
IxError createTemp(Session& s, Stmt* st) {
  auto def = std::make_shared<TableDef>();
  def->name = st->table.name;
  std::vector<std::string> defaults, uniques;
  for (size_t i = 0; i < st->colDefs.size(); ++i) {
    const ColDef& cd = st->colDefs[i];
    if (def->find(cd.name) >= 0) return ixErr(IXR_E_COLUMN_EXISTS, cd.name);
    ColumnDef c;
    c.name = cd.name;
    c.type = cd.type;
    c.colno = static_cast<int>(i + 1);
    for (const auto& k : cd.constraints) {
      if (k.type == 'P') c.type.notnull = true;
      if (k.type == 'P' || k.type == 'U') uniques.push_back(quoteId(cd.name));
    }
    std::string dsql;
    if (cd.defaultValue.kind == 'L')
      if (auto e = defaultLiteral(cd.defaultValue.literal, cd.type, dsql)) return e;
    defaults.push_back(dsql);
    if (baseType(c.type.code) == IXR_TYPE_SERIAL) {
      def->serialCol = static_cast<int>(i);
      def->serialStart = cd.serialStart;
    }
    def->cols.push_back(c);
  }
  for (const auto& k : st->tableConstraints) {
    if (k.type != 'P' && k.type != 'U') continue;
    std::string cols;
    for (size_t j = 0; j < k.cols.size(); ++j) cols += (j ? ", " : "") + quoteId(k.cols[j]);
    uniques.push_back(cols);
  }
  return tempTableCreate(s, def, defaults, uniques);
}

IxError createTable(Session& s, Stmt* st) {
  if (st->temp) return createTemp(s, st);
  const std::string& name = st->table.name;
  // Creation runs in this order: name check, columns, SERIAL count, constraints, systables row,
  // describing rows, SQLite table, serial counter, public grant. writeModel comes before
  // buildTable because createSql reads a foreign key's referenced key from the catalog, even when
  // the key belongs to this same table.
  if (nameTaken(s, name)) return ixErr(IXR_E_TABLE_EXISTS, name);
  if (st->colDefs.empty()) return ixErr(IXR_E_SYNTAX, name);
  TableModel m;
  m.name = name;
  m.owner = st->table.owner.empty() ? s.user : st->table.owner;
  // The new tabid is also stored as the table's partnum (both bind ?3).
  m.tabid = static_cast<int>(catalogNextId(s.db, "systables"));
  int serials = 0, serialStart = 1;
  for (const ColDef& cd : st->colDefs) {
    if (m.find(cd.name) >= 0) return ixErr(IXR_E_COLUMN_EXISTS, cd.name);
    ColModel c;
    if (auto e = colModel(cd, c)) return e;
    if (baseType(c.type.code) == IXR_TYPE_SERIAL) {
      ++serials;
      serialStart = cd.serialStart;
    }
    // A BLOB column cannot take a literal default.
    if (isBlobType(c.type.code) && cd.defaultValue.kind == 'L')
      return ixErr(IXR_E_BLOB_LITERAL, cd.name);
    m.cols.push_back(c);
  }
  if (serials > 1) return ixErr(IXR_E_UNSUPPORTED, "a table has at most one SERIAL column");
  // Column constraints are added before table constraints, so they receive the lower constrids.
  for (const ColDef& cd : st->colDefs)
    for (const ConstraintDef& d : cd.constraints)
      if (auto e = addConstraint(s, m, consFrom(d), &d)) return e;
  for (const ConstraintDef& d : st->tableConstraints)
    if (auto e = addConstraint(s, m, consFrom(d), &d)) return e;
  int32_t today = dateToday();
  Sql t(s.db,
        "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, "
        "created, "
        "version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname) "
        "VALUES (?1, ?2, ?3, ?3, 0, 0, 0, 0, ?4, 1, 'T', 'P', 0, 16, 16, 0, '', NULL)");
  t.bind(1, m.name).bind(2, m.owner).bind(3, m.tabid).bind(4, today);
  if (int rc = t.run()) return sqlFail(s, rc);
  if (auto e = writeModel(s, m, true)) return e;
  if (auto e = buildTable(s, m, false)) return e;
  if (serials) {
    Sql q(s.db, "INSERT INTO ixr_serial (tabid, last) VALUES (?1, ?2)");
    // ixr_serial holds the last value issued, so it starts one below the first value. For example,
    // SERIAL(100) stores 99.
    q.bind(1, m.tabid).bind(2, serialStart - 1);
    if (int rc = q.run()) return sqlFail(s, rc);
  }
  return grantPublic(s, m.tabid);
}

IxError tableFor(Session& s, const TableName& tn, char want, TableRefPtr& out) {
  // A temporary table passes with no further checks. Otherwise sysmaster tables and catalog tables
  // (tabid below 100) are refused, and a want other than 0 requires that tabtype.
  if (auto e = s.cat->lookup(tn, out)) return e;
  if (out->temp) return {};
  if (out->schema != "main")
    return ixErr(IXR_E_UNSUPPORTED, "the sysmaster database cannot be changed");
  if (out->tabid < 100)
    return ixErr(IXR_E_UNSUPPORTED, "catalog table " + out->name + " cannot be changed");
  if (want && out->tabtype != want) return ixErr(IXR_E_NO_TABLE, tn.name);
  // Synonyms resolve to their table; DROP needs the named object itself.
  return {};
}

IxError deleteTableRows(Session& s, int tabid) {
  // First the describing rows go, then the privileges, the view text, the dependency rows in which
  // the table is the dependent, the serial counter, and finally the systables row.
  static const char* kRest[] = {
      "DELETE FROM systabauth WHERE tabid = ?1", "DELETE FROM syscolauth WHERE tabid = ?1",
      "DELETE FROM sysviews WHERE tabid = ?1",   "DELETE FROM sysdepend WHERE dtabid = ?1",
      "DELETE FROM ixr_serial WHERE tabid = ?1", "DELETE FROM systables WHERE tabid = ?1",
  };
  if (auto e = deleteRows(s, tabid, kDescribing, std::size(kDescribing))) return e;
  return deleteRows(s, tabid, kRest, std::size(kRest));
}

// Answers the tabtype of the named object, or an empty string when no row has that name. tabid is
// set only when the name is found.
std::string objectType(Session& s, const std::string& name, int& tabid) {
  Sql q(s.db, "SELECT tabtype, tabid FROM systables WHERE tabname = ?1");
  q.bind(1, name);
  if (q.step() != SQLITE_ROW) return {};
  tabid = static_cast<int>(q.i64(1));
  return q.str(0);
}

IxError dropTable(Session& s, Stmt* st, bool view) {
  const std::string& name = st->table.name;
  // A temporary table of the name is dropped first, taking its session state with it. DROP VIEW
  // never looks at temporary tables.
  if (!view && s.cat->temp(name)) {
    if (auto e = runSql(s, "DROP TABLE temp." + quoteId(name), Op::Other)) return e;
    s.cat->dropTemp(name);
    s.tempSerial.erase(name);
    return {};
  }
  int tabid = 0;
  std::string type = objectType(s, name, tabid);
  if (type.empty() || type[0] != (view ? 'V' : 'T')) return ixErr(IXR_E_NO_TABLE, name);
  if (tabid < 100) return ixErr(IXR_E_UNSUPPORTED, "catalog table " + name + " cannot be dropped");
  // Views over the table go with it.
  std::vector<std::string> views;
  {
    Sql q(s.db,
          "SELECT t.tabname FROM sysdepend d, systables t WHERE d.btabid = ?1 AND t.tabid = "
          "d.dtabid");
    q.bind(1, tabid);
    while (q.step() == SQLITE_ROW) views.push_back(q.str(0));
  }
  // Each dependent view is dropped through this same function with view set, so views built over
  // those views go too.
  for (const auto& v : views) {
    Stmt dv;
    dv.table.name = v;
    if (auto e = dropTable(s, &dv, true)) return e;
  }
  if (auto e =
          runSql(s, std::string(view ? "DROP VIEW " : "DROP TABLE ") + quoteId(name), Op::Delete))
    return e;
  {
    // Removes the rows that name this object as a base. The rows in which it is the dependent go
    // in deleteTableRows.
    Sql d(s.db, "DELETE FROM sysdepend WHERE btabid = ?1");
    d.bind(1, tabid).run();
  }
  return deleteTableRows(s, tabid);
}

// Drops the table's foreign keys that reference one of the given keys, with their indexes.
void dropReferencing(TableModel& m, const std::set<int>& keys) {
  // Removes every foreign key whose referenced constrid is in keys, together with the indexes
  // named by those foreign keys.
  if (keys.empty()) return;
  std::set<std::string> indexes;
  m.cons.erase(std::remove_if(m.cons.begin(), m.cons.end(),
                              [&](const ConsModel& k) {
                                const bool gone = k.type == 'R' && keys.count(k.primary) != 0;
                                if (gone && !k.idxname.empty()) indexes.insert(k.idxname);
                                return gone;
                              }),
               m.cons.end());
  m.indexes.erase(std::remove_if(m.indexes.begin(), m.indexes.end(),
                                 [&](const IndexModel& ix) { return indexes.count(ix.name) != 0; }),
                  m.indexes.end());
}

// The grants of one table, keyed by grantor and grantee (and column): systabauth's
// tabauth has positions s u * i d x a r -, where '*' marks a pair that also has column
// grants; syscolauth's colauth has s u r. Upper case carries the grant option.
struct TableGrants {
  using Pair = std::pair<std::string, std::string>;         // grantor, grantee
  // Keyed by (grantor, grantee); the value is a 9-character tabauth string.
  std::map<Pair, std::string> table;                        // tabauth
  // Keyed by ((grantor, grantee), colno); the value is a 3-character colauth string.
  std::map<std::pair<Pair, int64_t>, std::string> columns;  // colno -> colauth

  // All or nothing: store() rewrites every grant of the table from what was read.
  IxError load(Session& s, int64_t tabid) {
    // Short stored strings are padded with '-' to their full width, so that every position can be
    // read or set. Any step result other than a row or done aborts the load.
    int rc;
    Sql q(s.db, "SELECT grantor, grantee, tabauth FROM systabauth WHERE tabid = ?1");
    q.bind(1, tabid);
    while ((rc = q.step()) == SQLITE_ROW) {
      std::string auth = q.str(2);
      auth.resize(9, '-');
      table[{q.str(0), q.str(1)}] = auth;
    }
    if (rc != SQLITE_DONE) return sqlFail(s, rc);
    Sql c(s.db, "SELECT grantor, grantee, colno, colauth FROM syscolauth WHERE tabid = ?1");
    c.bind(1, tabid);
    while ((rc = c.step()) == SQLITE_ROW) {
      std::string auth = c.str(3);
      auth.resize(3, '-');
      columns[{{c.str(0), c.str(1)}, c.i64(2)}] = auth;
    }
    if (rc != SQLITE_DONE) return sqlFail(s, rc);
    return {};
  }

  // Writes every grant back: a pair's column-grant mark follows its column grants, and
  // a row that grants nothing goes.
  IxError store(Session& s, int64_t tabid) {
    // The column-grant mark is rebuilt from scratch. A pair that has only column grants gains an
    // all-'-' table entry that carries the mark; for example, a colauth of "s--" yields a tabauth
    // of "--*------".
    for (auto& [pair, auth] : table) auth[2] = '-';
    for (const auto& [key, auth] : columns)
      if (auth != "---") table.try_emplace(key.first, std::string(9, '-')).first->second[2] = '*';
    // Every row for the table is deleted and the maps are written back in full. Entries that grant
    // nothing are skipped.
    for (const char* sql :
         {"DELETE FROM systabauth WHERE tabid = ?1", "DELETE FROM syscolauth WHERE tabid = ?1"}) {
      Sql d(s.db, sql);
      d.bind(1, tabid);
      if (int rc = d.run()) return sqlFail(s, rc);
    }
    Sql i(s.db,
          "INSERT INTO systabauth (grantor, grantee, tabid, tabauth) VALUES (?1, ?2, ?3, ?4)");
    for (const auto& [pair, auth] : table) {
      if (auth == std::string(9, '-')) continue;
      i.reset();
      i.bind(1, pair.first).bind(2, pair.second).bind(3, tabid).bind(4, auth);
      if (int rc = i.run()) return sqlFail(s, rc);
    }
    Sql c(s.db,
          "INSERT INTO syscolauth (grantor, grantee, tabid, colno, colauth) VALUES (?1, ?2, ?3, "
          "?4, ?5)");
    for (const auto& [key, auth] : columns) {
      if (auth == "---") continue;
      c.reset();
      c.bind(1, key.first.first).bind(2, key.first.second).bind(3, tabid).bind(4, key.second);
      c.bind(5, auth);
      if (int rc = c.run()) return sqlFail(s, rc);
    }
    return {};
  }
};

// Column grants name their column by number: after ALTER TABLE each follows its column
// to its new number, and the grants of a dropped column go with it.
IxError moveColumnGrants(Session& s, int64_t tabid, const std::map<int64_t, std::string>& before,
                         const TableModel& m) {
  // before maps old column numbers to names. Each grant moves to the new position of its column's
  // name, plus one. For example, the grants on column 3 "price" move to column 2 once column 1 is
  // dropped. Grants on a dropped column, or on a column that is new under an old name, are
  // discarded.
  TableGrants g;
  if (auto e = g.load(s, tabid)) return e;
  if (g.columns.empty()) return {};
  auto old = std::move(g.columns);
  g.columns.clear();
  for (const auto& [key, auth] : old) {
    auto it = before.find(key.second);
    const int k = it == before.end() ? -1 : m.find(it->second);
    // A column dropped and added again under its name is another column.
    if (k < 0 || m.cols[static_cast<size_t>(k)].source.empty()) continue;
    g.columns[{key.first, static_cast<int64_t>(k + 1)}] = auth;
  }
  return g.store(s, tabid);
}

IxError alterTable(Session& s, Stmt* st) {
  TableRefPtr t;
  // Every action edits the loaded model in order, and any error abandons the model before anything
  // is written. Afterwards NOT NULL is recomputed, type changes become conversions, foreign keys
  // on lost keys are dropped, the catalog and column grants are rewritten, the table is rebuilt,
  // and then every other table that referenced a lost key is rebuilt too.
  if (auto e = tableFor(s, st->table, 'T', t)) return e;
  if (t->temp) return ixErr(IXR_E_UNSUPPORTED, "a temporary table cannot be altered");
  TableModel m;
  if (auto e = loadModel(s, t->tabid, m)) return e;
  std::map<int64_t, std::string> colnos;  // the columns' numbers before the change
  for (size_t i = 0; i < m.cols.size(); ++i) colnos[static_cast<int64_t>(i + 1)] = m.cols[i].name;
  // Kept so that primary and unique keys removed by the actions can be found afterwards.
  const std::vector<ConsModel> consBefore = m.cons;
  for (AlterAction& a : st->alters) {
    switch (a.kind) {
      case AlterKind::AddColumn: {
        if (m.find(a.col.name) >= 0) return ixErr(IXR_E_COLUMN_EXISTS, a.col.name);
        ColModel c;
        if (auto e = colModel(a.col, c)) return e;
        if (baseType(c.type.code) == IXR_TYPE_SERIAL) {
          for (const auto& o : m.cols)
            if (baseType(o.type.code) == IXR_TYPE_SERIAL)
              return ixErr(IXR_E_UNSUPPORTED, "a table has at most one SERIAL column");
        }
        // A new column goes at the end, unless BEFORE names a column; then it takes that column's
        // position and every later column shifts up by one.
        size_t at = m.cols.size();
        if (!a.before.empty()) {
          int b = m.find(a.before);
          if (b < 0) return ixErr(IXR_E_NO_COLUMN, a.before);
          at = static_cast<size_t>(b);
        }
        m.cols.insert(m.cols.begin() + static_cast<long>(at), c);
        for (const ConstraintDef& d : a.col.constraints)
          if (auto e = addConstraint(s, m, consFrom(d), &d)) return e;
        break;
      }
      case AlterKind::DropColumn: {
        int k = m.find(a.name);
        if (k < 0) return ixErr(IXR_E_NO_COLUMN, a.name);
        // Every constraint that lists the column goes, including multi-column ones, with its
        // index. So does every user index that has the column as a part.
        m.cols.erase(m.cols.begin() + k);
        if (m.cols.empty())
          return ixErr(IXR_E_UNSUPPORTED, "the last column of a table cannot be dropped");
        // Constraints and indexes on the column go with it.
        auto uses = [&](const std::vector<std::string>& cols) {
          return std::find(cols.begin(), cols.end(), a.name) != cols.end();
        };
        std::vector<std::string> dropIdx;
        m.cons.erase(std::remove_if(m.cons.begin(), m.cons.end(),
                                    [&](const ConsModel& c) {
                                      bool u = uses(c.cols);
                                      if (u && !c.idxname.empty()) dropIdx.push_back(c.idxname);
                                      return u;
                                    }),
                     m.cons.end());
        m.indexes.erase(std::remove_if(m.indexes.begin(), m.indexes.end(),
                                       [&](const IndexModel& ix) {
                                         for (auto& c : ix.cols)
                                           if (c.first == a.name) return true;
                                         return std::find(dropIdx.begin(), dropIdx.end(),
                                                          ix.name) != dropIdx.end();
                                       }),
                        m.indexes.end());
        break;
      }
      case AlterKind::ModifyColumn: {
        int k = m.find(a.col.name);
        if (k < 0) return ixErr(IXR_E_NO_COLUMN, a.col.name);
        ColModel c;
        if (auto e = colModel(a.col, c)) return e;
        // The column keeps its old source, so its values carry over; a change of type turns that
        // source into a conversion further down.
        c.source = m.cols[static_cast<size_t>(k)].source;
        m.cols[static_cast<size_t>(k)] = c;
        // MODIFY restates the column: its old NOT NULL goes unless given again.
        m.cons.erase(std::remove_if(m.cons.begin(), m.cons.end(),
                                    [&](const ConsModel& x) {
                                      return x.type == 'N' && x.cols.size() == 1 &&
                                             x.cols[0] == a.col.name;
                                    }),
                     m.cons.end());
        for (const ConstraintDef& d : a.col.constraints)
          if (auto e = addConstraint(s, m, consFrom(d), &d)) return e;
        break;
      }
      case AlterKind::AddConstraint:
        if (auto e = addConstraint(s, m, consFrom(a.constraint), &a.constraint)) return e;
        break;
      case AlterKind::DropConstraint: {
        auto it = std::find_if(m.cons.begin(), m.cons.end(),
                               [&](const ConsModel& c) { return c.name == a.name; });
        if (it == m.cons.end())
          return ixErr(IXR_E_UNSUPPORTED, "constraint " + a.name + " does not exist");
        std::string idx = it->idxname;
        // The notnull flags are recomputed from the constraints after the loop anyway.
        if (it->type == 'N' && it->cols.size() == 1)
          m.cols[static_cast<size_t>(m.find(it->cols[0]))].type.notnull = false;
        m.cons.erase(it);
        m.indexes.erase(std::remove_if(m.indexes.begin(), m.indexes.end(),
                                       [&](const IndexModel& ix) { return ix.name == idx; }),
                        m.indexes.end());
        break;
      }
    }
  }
  // NOT NULL follows the constraints that remain.
  for (ColModel& c : m.cols) c.type.notnull = false;
  // Only primary keys and NOT NULL constraints make a column NOT NULL. A unique or check
  // constraint never does.
  for (const ConsModel& k : m.cons)
    if (k.type == 'P' || k.type == 'N')
      for (const auto& c : k.cols)
        if (m.find(c) >= 0) m.cols[static_cast<size_t>(m.find(c))].type.notnull = true;
  // Values of modified columns convert into their new type on the way over.
  for (ColModel& c : m.cols) {
    // A surviving column is matched to the old table's definition by comparing its quoted old name
    // with its source; new columns have no source and are skipped. notnull is cleared on both
    // sides, so only a change of type or length adds ix_conv, which receives the old base type and
    // length and the new ones.
    if (c.source.empty()) continue;
    int k = -1;
    for (size_t i = 0; i < t->cols.size(); ++i)
      if (quoteId(t->cols[i].name) == c.source) k = static_cast<int>(i);
    if (k < 0) continue;
    const ColumnDef& old = t->cols[static_cast<size_t>(k)];
    IxType nt = c.type, ot = old.type;
    nt.notnull = ot.notnull = false;
    if (!(ot == nt))
      c.source = "ix_conv(" + quoteId(old.name) + ", " + std::to_string(baseType(ot.code)) + ", " +
                 std::to_string(ot.len) + ", " + std::to_string(baseType(nt.code)) + ", " +
                 std::to_string(nt.len) + ")";
  }
  // A primary key or unique constraint that went (dropped, or with one of its columns)
  // takes the foreign keys that referenced it along, here and in other tables.
  std::set<int> goneKeys;
  // A primary or unique key is lost when its constrid is no longer in the model, whether it was
  // dropped directly or went with one of its columns.
  for (const ConsModel& o : consBefore)
    if ((o.type == 'P' || o.type == 'U') &&
        std::none_of(m.cons.begin(), m.cons.end(),
                     [&](const ConsModel& k) { return k.constrid == o.constrid; }))
      goneKeys.insert(o.constrid);
  dropReferencing(m, goneKeys);
  // The catalog is written before the rebuild because createSql reads referenced keys from
  // sysconstraints and sysindexes, self-references included. It is written before
  // moveColumnGrants, which takes the new column numbers from m.
  if (auto e = writeModel(s, m, false)) return e;
  if (auto e = moveColumnGrants(s, t->tabid, colnos, m)) return e;
  if (auto e = buildTable(s, m, true)) return e;
  std::set<int> children;
  // Finds every table whose foreign keys still reference a lost key. The keys of this table were
  // already removed from the catalog by writeModel, so the table does not find itself.
  for (int id : goneKeys) {
    Sql q(s.db,
          "SELECT c.tabid FROM sysconstraints c, sysreferences r WHERE r.constrid = c.constrid "
          "AND r.\"primary\" = ?1");
    q.bind(1, id);
    while (q.step() == SQLITE_ROW) children.insert(static_cast<int>(q.i64(0)));
  }
  // Each child drops its foreign keys on the lost keys and is rewritten and rebuilt, so that its
  // SQLite table no longer names the old keys.
  for (int child : children) {
    TableModel cm;
    if (auto e = loadModel(s, child, cm)) return e;
    dropReferencing(cm, goneKeys);
    if (auto e = writeModel(s, cm, false)) return e;
    if (auto e = buildTable(s, cm, true)) return e;
  }
  return {};
}

IxError renameTable(Session& s, Stmt* st) {
  TableRefPtr t;
  if (auto e = tableFor(s, st->table, 'T', t)) return e;
  if (t->temp) return ixErr(IXR_E_UNSUPPORTED, "a temporary table cannot be renamed");
  // The new name must be free among all catalog objects and the session's temporary tables.
  if (nameTaken(s, st->name)) return ixErr(IXR_E_TABLE_EXISTS, st->name);
  if (auto e = runSql(s, "ALTER TABLE " + quoteId(t->name) + " RENAME TO " + quoteId(st->name),
                      Op::Other))
    return e;
  // Renames the systables row, and the base name recorded for synonyms of the table.
  Sql u(s.db, "UPDATE systables SET tabname = ?2 WHERE tabid = ?1");
  u.bind(1, t->tabid).bind(2, st->name);
  if (int rc = u.run()) return sqlFail(s, rc);
  Sql v(s.db, "UPDATE syssyntable SET tabname = ?2 WHERE btabid = ?1");
  v.bind(1, t->tabid).bind(2, st->name);
  v.run();
  return {};
}

IxError renameColumn(Session& s, Stmt* st) {
  TableRefPtr t;
  if (auto e = tableFor(s, st->table, 'T', t)) return e;
  if (t->find(st->name) < 0) return ixErr(IXR_E_NO_COLUMN, st->name);
  if (t->find(st->name2) >= 0) return ixErr(IXR_E_COLUMN_EXISTS, st->name2);
  if (auto e = runSql(s,
                      "ALTER TABLE " + t->sqlName() + " RENAME COLUMN " + quoteId(st->name) +
                          " TO " + quoteId(st->name2),
                      Op::Other))
    return e;
  // For a temporary table, the session catalog's definition is replaced with a copy that carries
  // the new column name. No catalog rows are involved.
  if (t->temp) {
    auto def = std::make_shared<TableDef>(*t);
    def->cols[static_cast<size_t>(def->find(st->name))].name = st->name2;
    s.cat->addTemp(def);
    return {};
  }
  // For a permanent table, the syscolumns row is renamed and the table's version goes up by one.
  Sql u(s.db, "UPDATE syscolumns SET colname = ?3 WHERE tabid = ?1 AND colname = ?2");
  u.bind(1, t->tabid).bind(2, st->name).bind(3, st->name2);
  if (int rc = u.run()) return sqlFail(s, rc);
  Sql v(s.db, "UPDATE systables SET version = version + 1 WHERE tabid = ?1");
  if (int rc = v.bind(1, t->tabid).run()) return sqlFail(s, rc);
  return {};
}

IxError createIndex(Session& s, Stmt* st) {
  TableRefPtr t;
  if (auto e = tableFor(s, st->table, 'T', t)) return e;
  {
    Sql q(s.db, "SELECT 1 FROM sysindexes WHERE idxname = ?1");
    q.bind(1, st->name);
    // Index names must be unique across sysindexes, whatever their table.
    if (q.step() == SQLITE_ROW) return ixErr(IXR_E_INDEX_EXISTS, st->name);
  }
  // At most 16 columns are allowed, the number of part columns in sysindexes.
  if (st->idxCols.size() > 16) return ixErr(IXR_E_SYNTAX, st->name);
  IndexModel ix;
  ix.name = st->name;
  ix.type = st->unique ? 'U' : 'D';
  for (const IndexCol& c : st->idxCols) {
    if (t->find(c.name) < 0) return ixErr(IXR_E_NO_COLUMN, c.name);
    ix.cols.emplace_back(c.name, c.desc);
  }
  // The model is built only to give indexSql the table's name.
  TableModel m;
  m.name = t->name;
  std::string sql = indexSql(m, ix);
  // For a temporary table, "temp." is inserted right after "INDEX ", so that "CREATE INDEX \"ix\""
  // becomes "CREATE INDEX temp.\"ix\"" and the index goes in the temp schema.
  if (t->temp) sql.insert(sql.find("INDEX ") + 6, "temp.");
  if (auto e = runSql(s, sql, Op::Other))
    return e.code == IXR_E_DUPLICATE ? ixErr(IXR_E_DUPLICATE, st->name, IXR_ISAM_DUPLICATE) : e;
  if (t->temp) return {};
  Sql q(s.db,
        "INSERT INTO sysindexes (idxname, owner, tabid, idxtype, clustered, part1, part2, part3, "
        "part4, part5, "
        "part6, part7, part8, part9, part10, part11, part12, part13, part14, part15, part16, "
        "levels, leaves, "
        "nunique, clust) VALUES (?1, ?2, ?3, ?4, '-', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
        "?15, ?16, "
        "?17, ?18, ?19, ?20, 1, 1, 0, 0)");
  // A user index is recorded under the session user. Its parts are the table's column numbers, in
  // the order of the index's columns.
  q.bind(1, ix.name).bind(2, s.user).bind(3, t->tabid).bind(4, std::string(1, ix.type));
  for (int j = 0; j < 16; ++j)
    q.bind(5 + j,
           j < static_cast<int>(ix.cols.size())
               ? static_cast<int64_t>(
                     t->cols[static_cast<size_t>(t->find(ix.cols[static_cast<size_t>(j)].first))]
                         .colno)
               : 0);
  if (int rc = q.run()) return sqlFail(s, rc);
  Sql u(s.db,
        "UPDATE systables SET nindexes = nindexes + 1, version = version + 1 WHERE tabid = ?1");
  u.bind(1, t->tabid).run();
  return {};
}

IxError dropIndex(Session& s, Stmt* st) {
  Sql q(s.db, "SELECT tabid FROM sysindexes WHERE idxname = ?1");
  q.bind(1, st->name);
  // A name that is not in sysindexes is tried as an index in the temp schema; if that fails as
  // well, the index does not exist.
  if (q.step() != SQLITE_ROW) {
    // An index of a temporary table lives in the temp schema only.
    if (runSql(s, "DROP INDEX temp." + quoteId(st->name), Op::Other))
      return ixErr(IXR_E_NO_INDEX, st->name);
    return {};
  }
  int64_t tabid = q.i64(0);
  q.reset();  // a statement still reading sysindexes would lock out DROP INDEX
  // A leading blank marks the index behind a constraint, as named by addConstraint.
  if (!st->name.empty() && st->name[0] == ' ')
    return ixErr(IXR_E_UNSUPPORTED, "a constraint index cannot be dropped");
  if (auto e = runSql(s, "DROP INDEX " + quoteId(st->name), Op::Other)) return e;
  Sql d(s.db, "DELETE FROM sysindexes WHERE idxname = ?1");
  d.bind(1, st->name).run();
  Sql u(s.db,
        "UPDATE systables SET nindexes = nindexes - 1, version = version + 1 WHERE tabid = ?1");
  u.bind(1, tabid).run();
  return {};
}

IxError createView(Session& s, Stmt* st, Ast& ast) {
  const std::string& name = st->table.name;
  if (nameTaken(s, name)) return ixErr(IXR_E_TABLE_EXISTS, name);
  TransCtx ctx = transCtx(s);
  std::string sql;
  std::vector<ResultCol> cols;
  // The view's SELECT is translated first; the column names come from the view's column list when
  // one is given, and from the query's result otherwise.
  if (auto e = translateQuery(ctx, ast, st->select, sql, cols)) return e;
  if (!st->cols.empty()) {
    if (st->cols.size() != cols.size()) return ixErr(IXR_E_INSERT_COUNT);
    for (size_t k = 0; k < cols.size(); ++k) cols[k].name = st->cols[k];
  }
  for (size_t k = 0; k < cols.size(); ++k) {
    // A result column without a name, or one that begins with '(', is refused.
    if (cols[k].name.empty() || cols[k].name[0] == '(') return ixErr(IXR_E_SYNTAX, cols[k].name);
    for (size_t j = 0; j < k; ++j)
      if (cols[j].name == cols[k].name) return ixErr(IXR_E_COLUMN_EXISTS, cols[k].name);
  }
  std::string ddl = "CREATE VIEW " + quoteId(name) + " (";
  for (size_t k = 0; k < cols.size(); ++k) ddl += (k ? ", " : "") + quoteId(cols[k].name);
  ddl += ") AS " + sql;
  // The SQLite view is created first; its catalog rows follow: a systables row of type 'V', its
  // columns through writeModel, its text, its dependencies, and the public grant.
  if (auto e = runSql(s, ddl, Op::Other)) return e;
  TableModel m;
  m.name = name;
  m.owner = st->table.owner.empty() ? s.user : st->table.owner;
  m.tabid = static_cast<int>(catalogNextId(s.db, "systables"));
  for (const auto& c : cols) {
    ColModel cm;
    cm.name = c.name;
    cm.type = c.type;
    cm.type.notnull = false;
    m.cols.push_back(cm);
  }
  Sql t(s.db,
        "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, "
        "created, "
        "version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname) "
        "VALUES (?1, ?2, 0, ?3, 0, 0, 0, 0, ?4, 1, 'V', 'P', 0, 0, 0, 0, '', NULL)");
  t.bind(1, m.name).bind(2, m.owner).bind(3, m.tabid).bind(4, dateToday());
  if (int rc = t.run()) return sqlFail(s, rc);
  if (auto e = writeModel(s, m, true)) return e;
  // The stored text is the statement's own source, with trailing blanks, newlines and semicolons
  // removed. It is stored in 64-byte rows numbered from 0.
  std::string text = ast.text.substr(st->pos, st->end - st->pos);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == ';'))
    text.pop_back();
  Sql v(s.db, "INSERT INTO sysviews (tabid, seqno, viewtext) VALUES (?1, ?2, ?3)");
  for (size_t off = 0, seq = 0; off < text.size(); off += 64, ++seq) {
    v.reset();
    v.bind(1, m.tabid).bind(2, static_cast<int64_t>(seq)).bind(3, text.substr(off, 64));
    if (int rc = v.run()) return sqlFail(s, rc);
  }
  // Every base table the view reads, for DROP TABLE to find its views.
  std::vector<std::string> bases;
  // Collects the FROM tables of every core, going into subqueries in FROM. Only tables of the main
  // schema that are not temporary are recorded.
  std::function<void(Select*)> walk = [&](Select* sel) {
    for (SelectCore* c : sel->cores)
      for (TableRef* r : c->from) {
        if (r->subquery)
          walk(r->subquery);
        else if (r->def && !r->def->temp && r->def->schema == "main")
          bases.push_back(r->def->name);
      }
  };
  walk(st->select);
  // The dependency rows are resolved by name through systables, and each takes the base table's
  // tabtype. Sorting and removing duplicates writes one row per base table, even when the same
  // table appears twice in the query.
  Sql d(s.db,
        "INSERT INTO sysdepend (btabid, btype, dtabid, dtype) SELECT tabid, tabtype, ?1, 'V' FROM "
        "systables WHERE tabname = ?2");
  std::sort(bases.begin(), bases.end());
  bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
  for (const auto& b : bases) {
    d.reset();
    d.bind(1, m.tabid).bind(2, b);
    if (int rc = d.run()) return sqlFail(s, rc);
  }
  return grantPublic(s, m.tabid);
}

IxError createSynonym(Session& s, Stmt* st) {
  // A synonym is a systables row of type 'P' (public) or 'S', holding the target's column count,
  // together with a syssynonyms row and a syssyntable row that point at the target's tabid.
  if (nameTaken(s, st->name)) return ixErr(IXR_E_TABLE_EXISTS, st->name);
  TableRefPtr t;
  if (auto e = s.cat->lookup(st->table, t)) return e;
  // Only permanent tables of the main schema can be targets of a synonym.
  if (t->temp || t->schema != "main") return ixErr(IXR_E_NO_TABLE, st->table.name);
  int64_t tabid = catalogNextId(s.db, "systables");
  std::string owner = st->name2.empty() ? s.user : st->name2;
  Sql q(s.db,
        "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, "
        "created, "
        "version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname) "
        "VALUES (?1, ?2, 0, ?3, 0, ?4, 0, 0, ?5, 1, ?6, 'P', 0, 0, 0, 0, '', NULL)");
  q.bind(1, st->name).bind(2, owner).bind(3, tabid).bind(4, static_cast<int64_t>(t->cols.size()));
  q.bind(5, dateToday()).bind(6, st->isPublic ? "P" : "S");
  if (int rc = q.run()) return sqlFail(s, rc);
  Sql a(s.db, "INSERT INTO syssynonyms (owner, synname, created, tabid) VALUES (?1, ?2, ?3, ?4)");
  a.bind(1, owner).bind(2, st->name).bind(3, dateToday()).bind(4, tabid);
  if (int rc = a.run()) return sqlFail(s, rc);
  Sql b(s.db,
        "INSERT INTO syssyntable (tabid, servername, dbname, owner, tabname, btabid) VALUES (?1, "
        "NULL, NULL, ?2, ?3, ?4)");
  b.bind(1, tabid).bind(2, t->owner).bind(3, t->name).bind(4, t->tabid);
  if (int rc = b.run()) return sqlFail(s, rc);
  return {};
}

IxError dropSynonym(Session& s, Stmt* st) {
  int tabid = 0;
  std::string type = objectType(s, st->table.name, tabid);
  // Only synonym rows (tabtype 'P' or 'S') can be dropped this way; their three catalog rows go
  // together.
  if (type != "P" && type != "S") return ixErr(IXR_E_NO_TABLE, st->table.name);
  for (const char* sql :
       {"DELETE FROM syssynonyms WHERE tabid = ?1", "DELETE FROM syssyntable WHERE tabid = ?1",
        "DELETE FROM systables WHERE tabid = ?1"}) {
    Sql d(s.db, sql);
    d.bind(1, tabid);
    if (int rc = d.run()) return sqlFail(s, rc);
  }
  return {};
}

IxError createProc(Session& s, Stmt* st, Ast& ast) {
  Sql q(s.db, "SELECT 1 FROM sysprocedures WHERE procname = ?1");
  q.bind(1, st->name);
  if (q.step() == SQLITE_ROW) return ixErr(IXR_E_ROUTINE_EXISTS, st->name);
  // The routine is checked before any catalog row is written. isproc is "T" when the routine
  // returns nothing and "f" when it does.
  if (auto e = procCheck(s, ast, st)) return e;
  int64_t procid = catalogNextId(s.db, "sysprocedures");
  Sql p(s.db,
        "INSERT INTO sysprocedures (procname, owner, procid, mode, retsize, symsize, datasize, "
        "codesize, "
        "numargs, isproc) VALUES (?1, ?2, ?3, 'O', ?4, 0, 0, 0, ?5, ?6)");
  p.bind(1, st->name)
      .bind(2, s.user)
      .bind(3, procid)
      .bind(4, static_cast<int64_t>(st->returns.size()));
  p.bind(5, st->numArgs).bind(6, st->returns.empty() ? "T" : "f");
  if (int rc = p.run()) return sqlFail(s, rc);
  std::string text = ast.text.substr(st->pos, st->end - st->pos);
  while (!text.empty() && (text.back() == '\n' || text.back() == ';' || text.back() == ' '))
    text.pop_back();
  // Chunks of 256 bytes; a chunk keeps its trailing blanks.
  Sql b(s.db, "INSERT INTO sysprocbody (procid, datakey, seqno, data) VALUES (?1, 'T', ?2, ?3)");
  // Body rows are numbered from 1, whereas view text rows start from 0.
  for (size_t off = 0, seq = 1; off < text.size(); off += 256, ++seq) {
    b.reset();
    b.bind(1, procid).bind(2, static_cast<int64_t>(seq)).bind(3, text.substr(off, 256));
    if (int rc = b.run()) return sqlFail(s, rc);
  }
  return {};
}

IxError dropProc(Session& s, Stmt* st) {
  Sql q(s.db, "SELECT procid FROM sysprocedures WHERE procname = ?1");
  q.bind(1, st->name);
  if (q.step() != SQLITE_ROW) return ixErr(IXR_E_NO_ROUTINE, st->name);
  int64_t id = q.i64(0);
  // The lookup is reset before the deletes, as in dropIndex, and procForget is called with the
  // name before the catalog rows go.
  q.reset();
  procForget(s, st->name);
  for (const char* sql : {"DELETE FROM sysprocbody WHERE procid = ?1",
                          "DELETE FROM sysprocedures WHERE procid = ?1"}) {
    Sql d(s.db, sql);
    d.bind(1, id);
    if (int rc = d.run()) return sqlFail(s, rc);
  }
  return {};
}

// A revoke of a privilege that carried the grant option cuts the chain it started:
// every grant of that privilege its holder made goes too, and theirs in turn. A revoke
// on the whole table takes the column grants of the privilege along; one on columns
// only those. The table's owner holds every privilege by owning it, so no chain
// through the owner is cut.
class GrantChange {
 public:
  // Holds a reference to the loaded grants and edits them in place; nothing is written until the
  // caller runs store.
  GrantChange(TableGrants& g, std::string owner) : g_(g), owner_(std::move(owner)) {}

  void grant(const std::string& grantor, const std::string& grantee, char letter, bool option) {
    // A pair with no table grants yet starts from all '-'.
    setLetter(g_.table.try_emplace({grantor, grantee}, std::string(9, '-')).first->second,
              tablePos(letter), letter, option);
  }
  void grantColumn(const std::string& grantor, const std::string& grantee, char letter,
                   int64_t colno, bool option) {
    setLetter(g_.columns.try_emplace({{grantor, grantee}, colno}, "---").first->second,
              columnPos(letter), letter, option);
  }

  // colno 0: the whole table.
  void revoke(const std::string& grantor, const std::string& grantee, char letter, int64_t colno) {
    bool option = false;
    // With colno 0, the revoke clears the table letter and, for s, u or r, that letter on every
    // column of the pair. With a column number it clears only that column.
    if (colno == 0) {
      auto it = g_.table.find({grantor, grantee});
      if (it != g_.table.end()) option |= clearLetter(it->second, tablePos(letter));
    }
    if (isColumnLetter(letter))
      for (auto& [key, auth] : g_.columns)
        if (key.first.first == grantor && key.first.second == grantee &&
            (colno == 0 || key.second == colno))
          option |= clearLetter(auth, columnPos(letter));
    // A cascade runs only when a cleared letter carried the grant option and the grantee is not
    // the table's owner. cut_ stops a cycle in which users granted to each other. For example, if
    // A grants s with the option to B and B grants s to C, revoking A's grant to B then revokes
    // B's grant to C.
    if (!option || grantee == owner_) return;
    if (!cut_.insert({grantee, letter, colno}).second) return;
    cascaded_ |= madeAny(grantee, letter, colno);
    for (const std::string& h : madeTo(grantee, letter, colno)) revoke(grantee, h, letter, colno);
  }

  // Whether a revoke reached grants that others made.
  bool cascaded() const { return cascaded_; }

 private:
  static bool isColumnLetter(char letter) {
    return letter == 's' || letter == 'u' || letter == 'r';
  }
  static size_t tablePos(char letter) {
    // The index of the letter in the tabauth layout; for example, 'i' is 3 and 'a' is 6.
    static constexpr std::string_view kLetters = "su-idxar-";
    return kLetters.find(letter);
  }
  // Any letter other than 's' and 'u' maps to the third position, which belongs to 'r'.
  static size_t columnPos(char letter) { return letter == 's' ? 0 : letter == 'u' ? 1 : 2; }
  static void setLetter(std::string& auth, size_t p, char letter, bool option) {
    // A grant without the option never takes away an option already held.
    const bool held = auth[p] != '-' && auth[p] != letter;
    // Clearing bit 0x20 upper-cases the letter to mark the grant option. For example, if 'S' is
    // held, granting 's' without the option leaves 'S' in place; if 's' is held, granting with the
    // option gives 'S'.
    auth[p] = option || held ? static_cast<char>(letter & ~0x20) : letter;
  }
  // Answers whether the letter cleared carried the grant option.
  static bool clearLetter(std::string& auth, size_t p) {
    const bool option = auth[p] >= 'A' && auth[p] <= 'Z';
    auth[p] = '-';
    return option;
  }
  static bool holds(const std::string& auth, size_t p) { return auth[p] != '-'; }

  // Whom the user granted the letter to, on the table or the columns a revoke covers.
  std::set<std::string> madeTo(const std::string& user, char letter, int64_t colno) const {
    // With colno 0, both the user's table grants and the grants on any column count; with a column
    // number, only grants on that column count.
    std::set<std::string> out;
    if (colno == 0)
      for (const auto& [pair, auth] : g_.table)
        if (pair.first == user && holds(auth, tablePos(letter))) out.insert(pair.second);
    if (isColumnLetter(letter))
      for (const auto& [key, auth] : g_.columns)
        if (key.first.first == user && (colno == 0 || key.second == colno) &&
            holds(auth, columnPos(letter)))
          out.insert(key.first.second);
    return out;
  }
  bool madeAny(const std::string& user, char letter, int64_t colno) const {
    return !madeTo(user, letter, colno).empty();
  }

  TableGrants& g_;
  std::string owner_;
  // Each entry records a holder, letter and column whose grants have already been cut, so none is
  // cut twice.
  std::set<std::tuple<std::string, char, int64_t>> cut_;  // holder, letter, column
  bool cascaded_ = false;
};

IxError grantRevoke(Session& s, Stmt* st) {
  bool grant = st->kind == StmtKind::Grant;
  if (!st->dbPriv.empty()) {
    // "dba" gives 'D', "resource" gives 'R', and any other level gives 'C'. The grantee's sysusers
    // row is always deleted first, so a grant replaces the previous level and any revoke removes
    // the user's row entirely.
    char type = st->dbPriv == "dba" ? 'D' : st->dbPriv == "resource" ? 'R' : 'C';
    for (const auto& g : st->grantees) {
      Sql d(s.db, "DELETE FROM sysusers WHERE username = ?1");
      d.bind(1, g).run();
      if (grant) {
        Sql i(s.db,
              "INSERT INTO sysusers (username, usertype, priority, password, defrole) VALUES (?1, "
              "?2, 5, NULL, NULL)");
        i.bind(1, g).bind(2, std::string(1, type));
        if (int rc = i.run()) return sqlFail(s, rc);
      }
    }
    return {};
  }
  TableRefPtr t;
  if (auto e = tableFor(s, st->table, 0, t)) return e;
  // Privileges on a temporary table are accepted and ignored.
  if (t->temp) return {};
  // Each grant is its grantor's: the user who runs the statement, or the one its AS
  // clause names.
  const std::string grantor = st->grantor.empty() ? s.user : st->grantor;
  std::vector<std::pair<char, std::vector<int64_t>>> colnos;
  // Every named column is resolved to its number before any grant changes, so an unknown column
  // leaves the grants untouched.
  for (const auto& [letter, cols] : st->colPrivs) {
    colnos.emplace_back(letter, std::vector<int64_t>());
    for (const auto& cname : cols) {
      int k = t->find(cname);
      if (k < 0) return ixErr(IXR_E_NO_COLUMN, cname);
      colnos.back().second.push_back(t->cols[static_cast<size_t>(k)].colno);
    }
  }
  TableGrants grants;
  if (auto e = grants.load(s, t->tabid)) return e;
  GrantChange change(grants, t->owner);
  for (const auto& g : st->grantees) {
    for (char l : st->privs) {
      if (grant)
        change.grant(grantor, g, l, st->withGrant);
      else
        change.revoke(grantor, g, l, 0);
    }
    for (const auto& [letter, cols] : colnos)
      for (int64_t colno : cols) {
        if (grant)
          change.grantColumn(grantor, g, letter, colno, st->withGrant);
        else
          change.revoke(grantor, g, letter, colno);
      }
  }
  // RESTRICT refuses a revoke whose grantee passed the privilege on.
  if (st->revokeRestrict && change.cascaded())
    return ixErr(IXR_E_UNSUPPORTED, "REVOKE RESTRICT of a privilege its grantee granted to others");
  return grants.store(s, t->tabid);
}

void setWarnings(Session& s, IxrCommArea& ca) {
  // sqlwarn[1] marks a logged database, [2] an ANSI one and [3] an online one. [0] is set only
  // when the database is logged or online.
  if (s.logged()) ca.sqlwarn[1] = 'W';
  if (s.ansi()) ca.sqlwarn[2] = 'W';
  if (s.online()) ca.sqlwarn[3] = 'W';
  if (s.logged() || s.online()) ca.sqlwarn[0] = 'W';
}

}  // namespace

IxError tempTableCreate(Session& s, std::shared_ptr<TableDef> def,
                        const std::vector<std::string>& defaults,
                        const std::vector<std::string>& uniques) {
  const std::string& name = def->name;
  TableRefPtr exists;
  // Refused when a temporary table of the name exists, or when lookupByName finds any table of
  // that name (a lookup that answers no error).
  if (s.cat->temp(name) || !s.cat->lookupByName(name, exists))
    return ixErr(IXR_E_TABLE_EXISTS, name);
  def->schema = "temp";
  def->temp = true;
  std::string sql = "CREATE TEMP TABLE " + quoteId(name) + " (";
  for (size_t i = 0; i < def->cols.size(); ++i)
    sql += (i ? ", " : "") +
           sqliteColumn(def->cols[i], i < defaults.size() ? defaults[i] : std::string());
  sql += ")";
  if (auto e = runSql(s, sql, Op::Other)) return e;
  // Each unique key becomes a temp-schema unique index named ixr_, the table name, "_" and its
  // position; for example, the second key of table t is "ixr_t_1".
  for (size_t k = 0; k < uniques.size(); ++k)
    if (auto e =
            runSql(s,
                   "CREATE UNIQUE INDEX temp." + quoteId("ixr_" + name + "_" + std::to_string(k)) +
                       " ON " + quoteId(name) + " (" + uniques[k] + ")",
                   Op::Other))
      return e;
  // The session keeps the table's last serial value, which starts one below the first value to
  // issue.
  if (def->serialCol >= 0) s.tempSerial[name] = def->serialStart - 1;
  s.cat->addTemp(def);
  s.ddlVersion++;
  s.schemaWrites++;
  return {};
}

IxError execOther(Session& s, Ast& ast, Prepared::Part& part, IxrCommArea& ca) {
  Stmt* st = part.st;
  // The statements in this first switch run without an open database.
  switch (st->kind) {
    case StmtKind::Begin: return txnBegin(s);
    case StmtKind::Commit: return txnCommit(s);
    case StmtKind::Rollback: return txnRollback(s);
    case StmtKind::SetIsolation: s.isolation = st->isolation; return {};
    case StmtKind::SetLockMode:
      // NOWAIT waits 0 ms and the default wait uses kDefaultLockWaitMs; any other value is in
      // seconds, so WAIT 5 gives 5000 ms.
      s.lockWaitMs = st->lockWait == kLockNoWait        ? 0
                     : st->lockWait == kLockWaitDefault ? kDefaultLockWaitMs
                                                        : st->lockWait * 1000;
      return {};
    case StmtKind::SetOther:
    case StmtKind::UpdateStats: return {};
    case StmtKind::CreateDatabase: {
      // The database lock is held only while the database is created and is released before the
      // session opens it.
      if (s.inTxn) return ixErr(IXR_E_TXN_OPEN);
      {
        DatabasesLock held(s.server);
        if (auto e = dbCreate(s.server, st->name, st->logMode, s.user)) return e;
      }
      if (auto e = sessionOpenDb(s, st->name)) return e;
      setWarnings(s, ca);
      return {};
    }
    case StmtKind::DropDatabase: {
      std::string db = lowerName(st->name);
      // A database is refused when it is the session's own, when another session uses it, or when
      // the server's session file lists its path.
      if (db == s.dbname || databaseInUse(s, s.server.name, db))
        return ixErr(IXR_E_DATABASE_IN_USE, db);
      // Sessions of other processes have their database's file listed in the server's
      // session file: the one they write to must stay where they opened it.
      DatabasesLock held(s.server);
      if (validDbName(db) && held.inUse(dbPath(s.server, db)))
        return ixErr(IXR_E_DATABASE_IN_USE, db);
      return dbDrop(s.server, db);
    }
    case StmtKind::Database: {
      if (s.inTxn) return ixErr(IXR_E_TXN_OPEN);
      if (auto e = sessionOpenDb(s, st->name)) return e;
      setWarnings(s, ca);
      return {};
    }
    case StmtKind::CloseDatabase:
      if (s.inTxn) return ixErr(IXR_E_TXN_OPEN);
      // Opening the empty name leaves the session with no database.
      return sessionOpenDb(s, "");
    default: break;
  }
  if (auto e = needDb(s)) return e;
  switch (st->kind) {
    case StmtKind::Lock:
    case StmtKind::Unlock: {
      TableRefPtr t;
      // LOCK and UNLOCK only check that the table resolves.
      return s.cat->lookup(st->table, t);
    }
    case StmtKind::ExecuteProcedure: return procExecute(s, ast, part, nullptr);
    default: break;
  }
  // Schema changes wait for the database's in-doubt global transaction branches: a
  // branch's record must still fit its tables when it is committed.
  bool tempOnly = (st->kind == StmtKind::CreateTable && st->temp) ||
                  (st->kind == StmtKind::DropTable && s.cat->temp(st->table.name));
  // Creating a temporary table, or dropping one, skips the guard.
  if (!tempOnly)
    if (auto e = branchSchemaGuard(s)) return e;
  // Every remaining statement runs through inStatement. ddlVersion goes up and the catalog cache
  // is invalidated whether or not it succeeds; schemaWrites goes up only on success.
  IxError e = inStatement(s, Op::Other, [&]() -> IxError {
    switch (st->kind) {
      case StmtKind::CreateTable: return createTable(s, st);
      case StmtKind::DropTable: return dropTable(s, st, false);
      case StmtKind::DropView: return dropTable(s, st, true);
      case StmtKind::AlterTable: return alterTable(s, st);
      case StmtKind::RenameTable: return renameTable(s, st);
      case StmtKind::RenameColumn: return renameColumn(s, st);
      case StmtKind::CreateIndex: return createIndex(s, st);
      case StmtKind::DropIndex: return dropIndex(s, st);
      case StmtKind::CreateView: return createView(s, st, ast);
      case StmtKind::CreateSynonym: return createSynonym(s, st);
      case StmtKind::DropSynonym: return dropSynonym(s, st);
      case StmtKind::CreateProcedure: return createProc(s, st, ast);
      case StmtKind::DropProcedure: return dropProc(s, st);
      case StmtKind::Grant:
      case StmtKind::Revoke: return grantRevoke(s, st);
      default: return ixErr(IXR_E_SYNTAX);
    }
  });
  s.ddlVersion++;
  if (!e) s.schemaWrites++;
  s.cat->invalidate();
  return e;
}

}  // namespace ixr
