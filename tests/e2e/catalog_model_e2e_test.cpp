// catalog_model_e2e_test.cpp -- every catalog function through the Driver Manager,
// on each driver library, compared with a model of random schemas: tables of
// several owners whose names hold '_' and '%', keys, indexes, foreign keys (to
// the table itself too), table and column grants by several grantors to several
// grantees, with and without grant option, and procedures, with ALTER TABLE,
// RENAME, GRANT and REVOKE between the calls, run from the calling session or
// another one; grants and revokes also come from the sessions of the grantors
// themselves, or name them with AS. Each call takes names or search
// patterns made from the model's names (wildcards that match other names,
// escaped wildcards, literal names that look like patterns), its rows are read
// by SQLGetData or in rowsets of bound 8-bit or wide text, and compared, in
// ODBC's order, with the rows the model computes.
// KES_CATALOG_SEED picks the first seed and KES_CATALOG_CASES the number of
// seeds (a few by default).

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_db.h"
#include "platform/informix/ixr_api.h"

namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
constexpr const char* kNull = "~";
constexpr const char* kServer = "kes_catmodel";

// ---------------------------------------------------------------------------
// The model.

struct Type {
  std::string sql;
  int narrow, wide;  // DATA_TYPE on each build
  std::string name;
  int size;
  std::string digits;
};

// Seven types are chosen by rng() % 7. The size and digits are what COLUMN_SIZE and DECIMAL_DIGITS
// should report, with kNull where there is none. Only char and varchar have a different DATA_TYPE
// on the wide build. For decimal, scale is 0 to 2 and prec is scale+1 to scale+10, so prec is
// always above scale: scale 2 with a draw of 4 gives "decimal(7,2)", size 7, digits "2".
Type RandomType(std::mt19937& rng) {
  // Drawn on every call, whatever the type; only char and varchar use it, as a length from 1 to
  // 30.
  const int n = 1 + static_cast<int>(rng() % 30);
  switch (rng() % 7) {
    case 0: return {"integer", 4, 4, "INTEGER", 10, kNull};
    case 1: return {"smallint", 5, 5, "SMALLINT", 5, kNull};
    case 2: return {"char(" + std::to_string(n) + ")", 1, -8, "CHAR", n, kNull};
    case 3: return {"varchar(" + std::to_string(n) + ")", 12, -9, "VARCHAR", n, kNull};
    case 4: {
      const int scale = static_cast<int>(rng() % 3);
      const int prec = scale + 1 + static_cast<int>(rng() % 10);
      return {"decimal(" + std::to_string(prec) + "," + std::to_string(scale) + ")",
              3,
              3,
              "DECIMAL",
              prec,
              std::to_string(scale)};
    }
    case 5: return {"date", 91, 91, "DATE", 10, kNull};
    default: return {"float", 8, 8, "FLOAT", 15, kNull};
  }
}

struct Col {
  std::string name;
  Type type;
  bool notNull = false;  // declared NOT NULL
};

// The owner is the table's owner for indexes made by constraints (addConstraintIndex) and the
// session's user for CREATE INDEX (createIndex).
struct Index {
  std::string name;  // as the catalog shows it
  std::string owner;
  bool unique = false;
  std::vector<std::string> cols;
  std::string constraint;  // the constraint it serves, "" for CREATE INDEX
};

// cols pair by position with the parent's primary-key columns: cols[j] references parent pk[j], as
// checkForeignKeys builds its rows.
struct ForeignKey {
  std::string name;
  std::vector<std::string> cols;
  std::string parent;  // table name
};

// Grants of one grantor to one grantee: privilege word -> grantable.
using Privs = std::map<std::string, bool>;
using Pair = std::pair<std::string, std::string>;  // grantor, grantee

// pkName is empty exactly when pk is. tableGrants maps (grantor, grantee) to privileges.
// columnGrants adds the column to that key. An entry emptied by a revoke stays in the map but
// yields no rows.
struct Table {
  std::string owner, name;
  std::vector<Col> cols;
  std::vector<std::string> pk;
  std::string pkName;
  std::vector<Index> indexes;
  std::vector<ForeignKey> fks;
  std::map<Pair, Privs> tableGrants;
  std::map<std::pair<Pair, std::string>, Privs> columnGrants;  // column

  // Answers -1 when the column is absent. Callers index cols with it only after the name is known
  // to be there.
  int find(const std::string& c) const {
    for (size_t i = 0; i < cols.size(); ++i)
      if (cols[i].name == c) return static_cast<int>(i);
    return -1;
  }
  // A primary-key column counts as not null even when not declared so. This drives NULLABLE in
  // SQLColumns and the SQL_NO_NULLS choice in SQLSpecialColumns.
  bool notNull(const Col& c) const {
    return c.notNull || std::find(pk.begin(), pk.end(), c.name) != pk.end();
  }
};

struct Procedure {
  std::string name;
  // The number of int parameters, reported as NUM_INPUT_PARAMS.
  int args;
};

// LIKE with '\' escaping the next character, as the catalog's search patterns are.
bool Like(const std::string& s, size_t i, const std::string& p, size_t j) {
  // Pattern used up: a match only when the string is used up as well.
  if (j == p.size()) return i == s.size();
  // '%' tries every split of the rest, from empty to all of it. "t%" against "t_1" tries "_1", "1"
  // and "" after the 't'.
  if (p[j] == '%') {
    for (size_t k = i; k <= s.size(); ++k)
      if (Like(s, k, p, j + 1)) return true;
    return false;
  }
  // Every other pattern character needs one character of the string.
  if (i == s.size()) return false;
  // A backslash with a following character matches that character only: "t\_1" matches "t_1" but
  // not "tx1". A trailing backslash falls to the next line and is compared as itself.
  if (p[j] == '\\' && j + 1 < p.size()) return s[i] == p[j + 1] && Like(s, i + 1, p, j + 2);
  // '_' matches any one character, anything else only itself.
  if (p[j] == '_' || p[j] == s[i]) return Like(s, i + 1, p, j + 1);
  return false;
}
bool Like(const std::string& s, const std::string& p) { return Like(s, 0, p, 0); }

// The delimited form, which lets names such as "t%1" be identifiers once DELIMIDENT is set.
std::string Quote(const std::string& id) { return "\"" + id + "\""; }
// A quoted literal, used for owners in CREATE TABLE and for grantees and grantors.
std::string Str(const std::string& s) { return "'" + s + "'"; }

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + Quote(n);
  return out;
}

// One row per line with cells joined by " | ", for failure messages.
std::string Show(const Rows& rows) {
  std::ostringstream os;
  for (const Row& r : rows) {
    os << "  ";
    for (size_t i = 0; i < r.size(); ++i) os << (i ? " | " : "") << r[i];
    os << "\n";
  }
  return os.str();
}

// The numbers in a row compare as numbers when rows are put in ODBC's order.
bool KeyLess(const Row& a, const Row& b, const std::vector<size_t>& keys) {
  for (size_t k : keys) {
    const std::string &x = a[k], &y = b[k];
    if (x == y) continue;
    const bool nx = !x.empty() && x.find_first_not_of("-0123456789") == std::string::npos;
    const bool ny = !y.empty() && y.find_first_not_of("-0123456789") == std::string::npos;
    if (nx && ny) return std::stol(x) < std::stol(y);
    return x < y;
  }
  return false;
}

// These differ only where '_' or '%' stands, so patterns made from one match others. "al_x"
// matches "alxx", and "al%" matches all three.
const char* const kOwners[] = {"al_x", "alxx", "al%"};
// As patterns, "t_" matches "t%" and "t1", "t_1" matches "t%1" and "tx1", and "t%" matches every
// name.
const char* const kTableNames[] = {"t_1", "t%1", "tx1", "t_", "t%", "t1"};
// Column names built the same way, so column patterns also match more than one name.
const char* const kColumnNames[] = {"c_1", "c%1", "cx1", "c1", "id", "v_"};
// Includes "public" and "al_x", which is also a table owner.
const char* const kGrantees[] = {"public", "bob", "b_b", "b%b", "al_x"};
// Besides the session's own user, who made the tables, and the grantees who pass on
// what they were granted with the option.
const char* const kGrantors[] = {"bob", "b_b", "al_x"};
const char* const kProcNames[] = {"p_1", "px1", "p%1"};
// onColumns marks the privileges grant() may give on a column list. The others are dropped from
// column grants.
struct Priv {
  const char* word;
  bool onColumns;  // SELECT, UPDATE, REFERENCES may be granted on columns
};
const Priv kPrivs[] = {{"SELECT", true}, {"UPDATE", true}, {"INSERT", false},   {"DELETE", false},
                       {"INDEX", false}, {"ALTER", false}, {"REFERENCES", true}};

// Changes a random schema step by step, on the connection and on peer and grantor sessions. It
// keeps the expected state in tables_ and procedures_ and compares each catalog call on stmt_ with
// rows computed from that state. It is parameterized by build: GetParam() gives the DSN and a
// name.
class DmCatalogModel : public DbTest {
 public:
  // Runs once for the suite, after the base fixture's setup and before any seed opens its own
  // database.
  static void SetUpTestSuite() {
    DbTest::SetUpTestSuite();
    MakeDatabase(kServer, "cmbase");
  }

 protected:
  // The sessions this fixture opened on env_ are freed before the base fixture's teardown runs.
  // DELIMIDENT is unset last so later tests start without it.
  void TearDown() override {
    closePeer();
    DbTest::TearDown();
    unsetenv("DELIMIDENT");
  }

  // Frees every grantor session, then the peer. Each statement is freed before its disconnect, and
  // each connection after it. With peer_ null the second half does nothing, so Open can call this
  // before making a new peer.
  void closePeer() {
    for (auto& [user, h] : grantors_) {
      SQLFreeHandle(SQL_HANDLE_STMT, h.second);
      SQLDisconnect(h.first);
      SQLFreeHandle(SQL_HANDLE_DBC, h.first);
    }
    grantors_.clear();
    if (peer_ == nullptr) return;
    SQLFreeHandle(SQL_HANDLE_STMT, peerStmt_);
    SQLDisconnect(peer_);
    SQLFreeHandle(SQL_HANDLE_DBC, peer_);
    peer_ = nullptr;
    peerStmt_ = nullptr;
  }

  // Diagnostics of the main statement, stmt_.
  std::string Diags() { return DbTest::Diags(SQL_HANDLE_STMT, stmt_); }

  // A fresh database for one seed, reached with DELIMIDENT on so that names
  // holding '%' are identifiers.
  void Open(const std::string& db) {
    // The database is made through the ixr API on a connection named "mk", which is closed before
    // the ODBC sessions open it.
    ASSERT_EQ(ixr_connect((std::string("@") + kServer).c_str(), "mk"), 0);
    ASSERT_EQ(ixr_execute_immediate(("CREATE DATABASE " + db + " WITH LOG").c_str()), 0);
    ASSERT_EQ(ixr_disconnect("mk"), 0);
    // Set before the connects below, so the sessions made from here on have it.
    setenv("DELIMIDENT", "y", 1);
    // The main statement and connection of the previous database are dropped, and dbc_ is
    // reconnected to the new one.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    SQLDisconnect(dbc_);
    // in_ keeps this string: sessionOf appends a UID to it for the grantors' sessions.
    const std::string in = std::string("DSN=") + GetParam().dsn + ";DATABASE=" + db + "@" + kServer;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
    // Another session that changes the schema too: the catalog answers what it
    // committed.
    closePeer();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &peer_), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(peer_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, peer_, &peerStmt_), SQL_SUCCESS);
    // db_ is the TABLE_CAT every expected row carries.
    db_ = db;
    in_ = in;
    // The session's user owns the CREATE INDEX indexes and the procedures, and is the default
    // grantor. It is read through Fetch, so it takes one of the three read paths too.
    Rows user =
        Fetch(SQLExecDirect(stmt_, (SQLCHAR*)"select user from systables where tabid = 1", SQL_NTS),
              "user");
    ASSERT_EQ(user.size(), 1u);
    user_ = user[0][0];
  }

  // A session of the user: for the session's own user either of its two, else one
  // opened on first use.
  SQLHSTMT sessionOf(const std::string& user) {
    // For its own user, one call in three goes to the peer session. The catalog must then show
    // what that other session committed.
    if (user == user_) return rng_() % 3 == 0 ? peerStmt_ : stmt_;
    auto it = grantors_.find(user);
    // A grantor's session is opened once and reused for the rest of the seed. closePeer frees it.
    if (it != grantors_.end()) return it->second.second;
    SQLHDBC dbc = nullptr;
    SQLHSTMT st = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
    // The same connection string with the grantor's UID appended.
    const std::string in = in_ + ";UID=" + user;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << in << "\n" << DbTest::Diags(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    grantors_[user] = {dbc, st};
    return st;
  }

  // Runs a change on either session, or as the given user; answers whether it
  // did what was expected of it, success or failure.
  bool Exec(const std::string& sql, const std::string& user = {}, bool fails = false) {
    // An empty user means the session's own user.
    SQLHSTMT st = sessionOf(user.empty() ? user_ : user);
    const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    // Reports only when the outcome differs from the one expected. With fails set, a success is
    // the failure reported.
    if (SQL_SUCCEEDED(rc) == fails)
      ADD_FAILURE() << trace_ << sql << (user.empty() ? "" : " as " + user) << " answered " << rc
                    << "\n"
                    << DbTest::Diags(SQL_HANDLE_STMT, st);
    // Closes any cursor, so the handle can run the next statement.
    SQLFreeStmt(st, SQL_CLOSE);
    // True when the outcome matched. Callers then update the model, and on false the seed stops.
    return SQL_SUCCEEDED(rc) != fails;
  }

  // Every row of the result as text, NULL as "~"; closes the cursor. The rows
  // are read one of three ways: SQLGetData row by row, or bound columns of 8-bit
  // or wide text in rowsets of 1 to 5 rows.
  Rows Fetch(SQLRETURN rc, const std::string& what) {
    Rows out;
    // Only SQL_SUCCESS is accepted: SQL_SUCCESS_WITH_INFO also counts as a failure and yields no
    // rows.
    if (rc != SQL_SUCCESS) {
      ADD_FAILURE() << trace_ << what << " answered " << rc << "\n" << Diags();
      SQLFreeStmt(stmt_, SQL_CLOSE);
      return out;
    }
    SQLSMALLINT n = 0;
    SQLNumResultCols(stmt_, &n);
    // 0 reads with SQLGetData, 1 binds 8-bit text and 2 binds wide text.
    const unsigned road = rng_() % 3;
    if (road == 0) {
      while ((rc = SQLFetch(stmt_)) == SQL_SUCCESS) {
        Row row;
        for (SQLUSMALLINT c = 1; c <= n; ++c) {
          // A 512-byte buffer per cell. A NULL becomes kNull.
          char buf[512] = {};
          SQLLEN ind = 0;
          EXPECT_EQ(SQLGetData(stmt_, c, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
          row.push_back(ind == SQL_NULL_DATA ? kNull : buf);
        }
        out.push_back(row);
      }
    } else {
      const bool wide = road == 2;
      // Rowsets of 1 to 5 rows.
      const SQLULEN rows = 1 + rng_() % 5;
      constexpr SQLLEN kWidth = 512;
      // One buffer per column holding every row of the rowset. Row r of a column starts at r *
      // kWidth.
      std::vector<std::vector<char>> bufs(static_cast<size_t>(n), std::vector<char>(rows * kWidth));
      std::vector<std::vector<SQLLEN>> inds(static_cast<size_t>(n), std::vector<SQLLEN>(rows));
      SQLULEN fetched = 0;
      // With fetched set by each fetch, the last rowset may be partial. Seven rows in rowsets of 3
      // give 3, 3, then 1, and then SQL_NO_DATA.
      EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0), SQL_SUCCESS);
      EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
      for (SQLUSMALLINT c = 1; c <= n; ++c)
        EXPECT_EQ(SQLBindCol(stmt_, c, wide ? SQL_C_WCHAR : SQL_C_CHAR, bufs[c - 1].data(), kWidth,
                             inds[c - 1].data()),
                  SQL_SUCCESS);
      while ((rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS) {
        for (SQLULEN r = 0; r < fetched; ++r) {
          Row row;
          for (size_t c = 0; c < static_cast<size_t>(n); ++c) {
            const char* v = bufs[c].data() + r * kWidth;
            if (inds[c][r] == SQL_NULL_DATA) {
              row.push_back(kNull);
            } else if (!wide) {
              row.push_back(v);
            } else {
              // The model's names are ASCII: one UTF-16 unit each.
              std::string text;
              // The indicator counts bytes, so the byte at each even offset is taken: 6 bytes give
              // 3 characters.
              for (SQLLEN k = 0; k < inds[c][r]; k += 2) text += v[k];
              row.push_back(text);
            }
          }
          out.push_back(row);
        }
      }
      // Unbinding and resetting the rowset size and the rows-fetched pointer come first. Otherwise
      // later calls on stmt_ would write into these buffers, which go out of scope here.
      SQLFreeStmt(stmt_, SQL_UNBIND);
      SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
      SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
    // The loops stop at the first result that is not SQL_SUCCESS. Anything other than SQL_NO_DATA
    // there is a failure.
    EXPECT_EQ(rc, SQL_NO_DATA) << trace_ << what << "\n" << Diags();
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }

  // The rows of the model's tables: patterns also match the system catalog's.
  static Rows User(Rows rows) {
    // Column 1 is the owner. Rows owned by "informix" are dropped, and no owner in kOwners has
    // that name.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const Row& r) { return r.at(1) == "informix"; }),
               rows.end());
    return rows;
  }

  // The chosen columns of each row.
  static Rows Pick(const Rows& rows, const std::vector<size_t>& cols) {
    Rows out;
    for (const Row& r : rows) {
      Row p;
      // A short row yields "<missing>" in place of an absent cell, so the comparison fails and
      // shows the row.
      for (size_t c : cols) p.push_back(c < r.size() ? r[c] : "<missing>");
      out.push_back(p);
    }
    return out;
  }

  bool Same(const std::string& what, const Rows& got, const Rows& want) {
    // Order counts: want is sorted as ODBC orders results.
    if (got == want) return true;
    ADD_FAILURE() << trace_ << what << "\ngot:\n" << Show(got) << "want:\n" << Show(want);
    return false;
  }

  // ---- the schema and its changes

  Table* table(const std::string& name) {
    // Looks up by name alone. createTable refuses a name already in use by any owner, so names are
    // unique in the model.
    for (Table& t : tables_)
      if (t.name == name) return &t;
    return nullptr;
  }

  // A foreign key from another table blocks a drop. A table referencing itself does not.
  bool referenced(const Table& t) const {
    for (const Table& o : tables_)
      for (const ForeignKey& k : o.fks)
        if (k.parent == t.name && o.name != t.name) return true;
    return false;
  }

  template <typename T, size_t N>
  const char* pick(const T (&names)[N]) {
    return names[rng_() % N];
  }

  // named_ gives pk_1, u_2, fk_3 and so on, unique within a seed. Run resets it.
  std::string constraintName(const char* prefix) { return prefix + std::to_string(++named_); }

  // The index the server made for a constraint: its name as the catalog shows it.
  std::string constraintIndex(const std::string& constraint) {
    Rows r = Fetch(
        SQLExecDirect(
            stmt_,
            (SQLCHAR*)("select idxname from sysconstraints where constrname = " + Str(constraint))
                .c_str(),
            SQL_NTS),
        "constraint index");
    if (r.size() != 1) {
      ADD_FAILURE() << trace_ << "no index for " << constraint;
      return "";
    }
    std::string n = r[0][0];
    // Leading blanks are removed from the name read from sysconstraints.
    n.erase(0, n.find_first_not_of(' '));
    return n;
  }

  void addConstraintIndex(Table& t, const std::string& constraint, bool unique,
                          const std::vector<std::string>& cols) {
    // A constraint's index is owned by the table's owner.
    t.indexes.push_back({constraintIndex(constraint), t.owner, unique, cols, constraint});
  }

  // Draws 1 to min(most, column count) distinct columns in random order. Three columns with most 2
  // give one or two.
  std::vector<std::string> someColumns(const Table& t, size_t most) {
    std::vector<std::string> names;
    for (const Col& c : t.cols) names.push_back(c.name);
    std::shuffle(names.begin(), names.end(), rng_);
    names.resize(1 + rng_() % std::min(most, names.size()));
    return names;
  }

  bool createTable() {
    std::string name = pick(kTableNames);
    // A name in use by any owner means no change, counted as success.
    if (table(name) != nullptr) return true;
    Table t;
    t.owner = pick(kOwners);
    t.name = name;
    // 1 to 4 distinct columns: repeated draws are skipped until there are enough.
    const size_t n = 1 + rng_() % 4;
    std::set<std::string> used;
    while (t.cols.size() < n) {
      std::string c = pick(kColumnNames);
      if (!used.insert(c).second) continue;
      t.cols.push_back({c, RandomType(rng_), rng_() % 3 == 0});
    }
    // The owner is written before the dot, so the table is created for that owner rather than the
    // session's user.
    std::string sql = "create table " + Str(t.owner) + "." + Quote(t.name) + " (";
    for (size_t i = 0; i < t.cols.size(); ++i)
      sql += (i ? ", " : "") + Quote(t.cols[i].name) + " " + t.cols[i].type.sql +
             (t.cols[i].notNull ? " not null" : "");
    // Half the tables get a primary key of one or two columns with a named constraint. Its index
    // name is read back after the create.
    if (rng_() % 2 == 0) {
      t.pk = someColumns(t, 2);
      t.pkName = constraintName("pk_");
      sql += ", primary key (" + Join(t.pk) + ") constraint " + Quote(t.pkName);
    }
    // On failure the model stays as it was.
    if (!Exec(sql + ")")) return false;
    if (!t.pk.empty()) addConstraintIndex(t, t.pkName, true, t.pk);
    // A new table is expected to carry these grants to public, given by the creator, without the
    // option.
    t.tableGrants[{user_, "public"}] = {{"SELECT", false},
                                        {"UPDATE", false},
                                        {"INSERT", false},
                                        {"DELETE", false},
                                        {"INDEX", false}};
    tables_.push_back(t);
    return true;
  }

  bool dropTable(Table& t) {
    // A table another table references is left alone, counted as success.
    if (referenced(t)) return true;
    if (!Exec("drop table " + Quote(t.name))) return false;
    const std::string name = t.name;
    tables_.erase(std::remove_if(tables_.begin(), tables_.end(),
                                 [&](const Table& x) { return x.name == name; }),
                  tables_.end());
    return true;
  }

  bool addColumn(Table& t) {
    std::string c = pick(kColumnNames);
    // A name already in the table means no change.
    if (t.find(c) >= 0) return true;
    Col col{c, RandomType(rng_), rng_() % 4 == 0};
    std::string sql = "alter table " + Quote(t.name) + " add (" + Quote(c) + " " + col.type.sql +
                      (col.notNull ? " not null" : "");
    size_t at = t.cols.size();
    // Half the time the column goes before a random existing one. The model inserts it at that
    // position, so later ordinals shift: [a, b, c] with at = 1 becomes [a, new, b, c].
    if (rng_() % 2 == 0) {
      at = rng_() % t.cols.size();
      sql += " before " + Quote(t.cols[at].name);
    }
    if (!Exec(sql + ")")) return false;
    t.cols.insert(t.cols.begin() + static_cast<long>(at), col);
    return true;
  }

  // Drops the constraints in `gone` (and the primary key when pkGone) from the
  // model with their indexes, and the foreign keys that referenced the primary
  // key from every table; `column`, when given, takes its keys and indexes along.
  void dropKeys(Table& t, std::set<std::string> gone, bool pkGone, const std::string& column) {
    // Whether a column list includes the dropped column.
    const auto uses = [&](const std::vector<std::string>& cols) {
      return !column.empty() && std::find(cols.begin(), cols.end(), column) != cols.end();
    };
    if (pkGone) {
      gone.insert(t.pkName);
      t.pk.clear();
      t.pkName.clear();
    }
    for (Table& o : tables_) {
      o.fks.erase(std::remove_if(o.fks.begin(), o.fks.end(),
                                 [&](const ForeignKey& k) {
                                   // A foreign key goes when it is on t and uses the column, when
                                   // it references t and t's key goes, or when it is named in
                                   // gone. Its name joins gone, so its index goes in the step
                                   // below for that table.
                                   const bool drop = (&o == &t && uses(k.cols)) ||
                                                     (k.parent == t.name && pkGone) ||
                                                     gone.count(k.name) != 0;
                                   if (drop) gone.insert(k.name);
                                   return drop;
                                 }),
                  o.fks.end());
      // Indexes are filtered after the foreign keys of the same table, so an index whose key went
      // in this pass is caught.
      o.indexes.erase(std::remove_if(o.indexes.begin(), o.indexes.end(),
                                     [&](const Index& x) {
                                       return (&o == &t && uses(x.cols)) ||
                                              gone.count(x.constraint) != 0;
                                     }),
                      o.indexes.end());
    }
  }

  bool dropColumn(Table& t) {
    // Every table keeps at least one column.
    if (t.cols.size() < 2) return true;
    const std::string c = t.cols[rng_() % t.cols.size()].name;
    if (!Exec("alter table " + Quote(t.name) + " drop " + Quote(c))) return false;
    // Dropping a column of the primary key drops the whole key. dropKeys then drops the foreign
    // keys that referenced it.
    const bool pkGone = std::find(t.pk.begin(), t.pk.end(), c) != t.pk.end();
    t.cols.erase(t.cols.begin() + t.find(c));
    dropKeys(t, {}, pkGone, c);
    // Column grants on the dropped column go with it.
    for (auto it = t.columnGrants.begin(); it != t.columnGrants.end();)
      it = it->first.second == c ? t.columnGrants.erase(it) : std::next(it);
    return true;
  }

  // A primary key, unique constraint or foreign key of the table.
  bool dropConstraint(Table& t) {
    std::vector<std::string> names;
    // Candidates are the constraints behind indexes: the primary key, unique constraints and
    // foreign keys.
    for (const Index& x : t.indexes)
      if (!x.constraint.empty()) names.push_back(x.constraint);
    if (names.empty()) return true;
    const std::string name = names[rng_() % names.size()];
    if (!Exec("alter table " + Quote(t.name) + " drop constraint " + Quote(name))) return false;
    // Dropping the primary-key constraint also drops every foreign key that referenced it.
    dropKeys(t, {name}, name == t.pkName, "");
    return true;
  }

  bool modifyColumn(Table& t) {
    // The column is changed in the model only after the statement succeeds. Keys and indexes keep
    // it.
    Col& c = t.cols[rng_() % t.cols.size()];
    const Type type = RandomType(rng_);
    const bool notNull = rng_() % 3 == 0;
    if (!Exec("alter table " + Quote(t.name) + " modify (" + Quote(c.name) + " " + type.sql +
              (notNull ? " not null" : "") + ")"))
      return false;
    c.type = type;
    c.notNull = notNull;
    return true;
  }

  bool renameColumn(Table& t) {
    const std::string to = pick(kColumnNames);
    // A name the table already has means no change.
    if (t.find(to) >= 0) return true;
    const std::string from = t.cols[rng_() % t.cols.size()].name;
    if (!Exec("rename column " + Quote(t.name) + "." + Quote(from) + " to " + Quote(to)))
      return false;
    // The name changes in this table's key, index and foreign-key column lists. Foreign keys
    // elsewhere list the parent's columns through the parent's pk, so they follow.
    const auto rename = [&](std::vector<std::string>& names) {
      std::replace(names.begin(), names.end(), from, to);
    };
    t.cols[t.find(from)].name = to;
    rename(t.pk);
    for (Index& x : t.indexes) rename(x.cols);
    for (ForeignKey& k : t.fks) rename(k.cols);
    // Map keys cannot change in place, so the column grants are rebuilt under the new name.
    std::map<std::pair<Pair, std::string>, Privs> grants;
    for (const auto& [key, privs] : t.columnGrants)
      grants[{key.first, key.second == from ? to : key.second}] = privs;
    t.columnGrants = grants;
    return true;
  }

  bool renameTable(Table& t) {
    const std::string to = pick(kTableNames);
    if (table(to) != nullptr) return true;
    if (!Exec("rename table " + Quote(t.name) + " to " + Quote(to))) return false;
    // Foreign keys store the parent's name, so every reference to the table follows the rename.
    for (Table& o : tables_)
      for (ForeignKey& k : o.fks)
        if (k.parent == t.name) k.parent = to;
    t.name = to;
    return true;
  }

  bool addUnique(Table& t) {
    const std::vector<std::string> cols = someColumns(t, 2);
    const std::string name = constraintName("u_");
    // A unique constraint on one or two columns, named so its index can be read back.
    if (!Exec("alter table " + Quote(t.name) + " add constraint unique (" + Join(cols) +
              ") constraint " + Quote(name)))
      return false;
    addConstraintIndex(t, name, true, cols);
    return true;
  }

  bool addForeignKey(Table& t) {
    std::vector<Table*> parents;
    for (Table& p : tables_)
      if (!p.pk.empty() && p.pk.size() <= t.cols.size()) parents.push_back(&p);
    if (parents.empty()) return true;
    Table& p = *parents[rng_() % parents.size()];
    std::vector<std::string> cols;
    for (const Col& c : t.cols) cols.push_back(c.name);
    // Random columns of t are paired in order with the parent's key columns.
    std::shuffle(cols.begin(), cols.end(), rng_);
    cols.resize(p.pk.size());
    const std::string name = constraintName("fk_");
    if (!Exec("alter table " + Quote(t.name) + " add constraint foreign key (" + Join(cols) +
              ") references " + Quote(p.name) + " (" + Join(p.pk) + ") constraint " + Quote(name)))
      return false;
    t.fks.push_back({name, cols, p.name});
    // A foreign key's index is not unique and belongs to the table's owner.
    addConstraintIndex(t, name, false, cols);
    return true;
  }

  bool createIndex(Table& t) {
    // Index names are "i_N" or "i%N", so they hold wildcards too.
    const std::string name = "i" + std::string(rng_() % 2 ? "_" : "%") + std::to_string(++named_);
    const bool unique = rng_() % 2 == 0;
    const std::vector<std::string> cols = someColumns(t, 3);
    if (!Exec(std::string("create ") + (unique ? "unique " : "") + "index " + Quote(name) + " on " +
              Quote(t.name) + " (" + Join(cols) + ")"))
      return false;
    // An index made by CREATE INDEX is owned by the session's user, not the table's owner.
    t.indexes.push_back({name, user_, unique, cols, ""});
    return true;
  }

  // Takes a grantor's grant of a privilege back, from the table or one column (an
  // empty column: the table, with the column grants of that privilege): when it
  // carried the grant option, the grantee's own grants of it go too, and theirs in
  // turn, except through the table's owner, who holds every privilege. Answers
  // whether grants made by others went.
  static bool Revoke(Table& t, const std::string& from, const std::string& to, const Priv& p,
                     const std::string& column, std::set<std::vector<std::string>>& cut) {
    // Example: the owner grants bob SELECT with the option, and bob grants SELECT to b_b. Revoking
    // owner to bob removes it with option true. cut gains {bob, SELECT, ""} and next is {b_b}. The
    // inner call removes bob's grant to b_b, finds no option and answers false. The outer call
    // answers true.
    bool option = false;
    const auto take = [&](Privs& privs) {
      auto it = privs.find(p.word);
      if (it == privs.end()) return;
      option |= it->second;
      privs.erase(it);
    };
    // count is checked first so that operator[] adds no empty entry for a pair that had no grant.
    if (column.empty() && t.tableGrants.count({from, to})) take(t.tableGrants[{from, to}]);
    // Column-capable privileges also lose the same pair's column grants: one column, or all of
    // them when none is named.
    if (p.onColumns)
      for (auto& [key, privs] : t.columnGrants)
        if (key.first == Pair{from, to} && (column.empty() || key.second == column)) take(privs);
    // The chain stops at a grant without the option, at the owner, or at a grantee already cut for
    // this privilege and column. The last keeps cycles such as bob, b_b, bob from looping.
    if (!option || to == t.owner || !cut.insert({to, p.word, column}).second) return false;
    std::set<std::string> next;
    if (column.empty())
      for (const auto& [pair, privs] : t.tableGrants)
        if (pair.first == to && privs.count(p.word)) next.insert(pair.second);
    if (p.onColumns)
      for (const auto& [key, privs] : t.columnGrants)
        if (key.first.first == to && (column.empty() || key.second == column) &&
            privs.count(p.word))
          next.insert(key.first.second);
    // The inner answers are ignored: only whether this level reached others counts.
    for (const std::string& h : next) Revoke(t, to, h, p, column, cut);
    return !next.empty();
  }

  bool grant(Table& t) {
    // The grantor is the session's user half the time, else one of kGrantors. The grantee is any
    // of kGrantees.
    std::string grantor = rng_() % 2 ? user_ : pick(kGrantors), grantee = pick(kGrantees);
    std::vector<const Priv*> privs;
    // The table's grants that carry the option, with the privileges they carry it for:
    // often their grantee passes such a privilege on, or a revoke cuts the chain there.
    std::vector<std::pair<Pair, std::vector<const Priv*>>> optioned;
    // Collects pairs whose grants carry the option for at least one privilege.
    for (const auto& [pair, held] : t.tableGrants) {
      std::vector<const Priv*> carried;
      for (const Priv& p : kPrivs)
        if (auto it = held.find(p.word); it != held.end() && it->second) carried.push_back(&p);
      if (!carried.empty()) optioned.emplace_back(pair, carried);
    }
    // Otherwise a revoke mostly takes back a grant that exists.
    std::vector<Pair> made;
    for (const auto& [pair, held] : t.tableGrants) made.push_back(pair);
    for (const auto& [key, held] : t.columnGrants) made.push_back(key.first);
    // Those whose grantee passed such a privilege on: a revoke there cuts a chain.
    std::vector<std::pair<Pair, std::vector<const Priv*>>> chained;
    // Keeps only the option pairs whose grantee has table grants of the same privilege to someone.
    for (const auto& [optionPair, carried] : optioned) {
      std::vector<const Priv*> passed;
      for (const Priv* p : carried)
        for (const auto& [pair, held] : t.tableGrants)
          if (pair.first == optionPair.second && held.count(p->word) &&
              std::find(passed.begin(), passed.end(), p) == passed.end())
            passed.push_back(p);
      if (!passed.empty()) chained.emplace_back(optionPair, passed);
    }
    // A revoke comes one time in two when a chain exists, else one in three.
    const bool revoke = rng_() % (chained.empty() ? 3 : 2) == 0;
    bool cutting = false;
    // Three in four such revokes cut a chain link, with the privileges passed on and no column
    // list.
    if (revoke && !chained.empty() && rng_() % 4 != 0) {
      const auto& [pair, passed] = chained[rng_() % chained.size()];
      privs = passed;
      std::tie(grantor, grantee) = pair;
      cutting = true;
    } else if (!optioned.empty() && rng_() % 2 == 0) {
      const auto& [pair, carried] = optioned[rng_() % optioned.size()];
      privs = carried;
      if (revoke)
        std::tie(grantor, grantee) = pair;
      else
        grantor = pair.second;
    } else if (revoke && !made.empty() && rng_() % 4 != 0) {
      std::tie(grantor, grantee) = made[rng_() % made.size()];
    }
    // A grant or revoke to oneself is skipped.
    if (grantor == grantee) return true;
    // The option is given only on grants, and never to public.
    const bool withGrant = !revoke && rng_() % 2 == 0 && grantee != "public";
    // Without privileges from above, each privilege is taken one time in three, with at least one.
    if (privs.empty()) {
      for (const Priv& p : kPrivs)
        if (rng_() % 3 == 0) privs.push_back(&p);
      if (privs.empty()) privs.push_back(&kPrivs[rng_() % std::size(kPrivs)]);
    }
    // Column grants come half the time, never when cutting. Privileges not grantable on columns
    // are dropped, and when none remain the step changes nothing.
    const bool onColumns = !cutting && rng_() % 2 == 0;
    std::vector<std::string> cols;
    std::string list;
    if (onColumns) {
      cols = someColumns(t, 2);
      privs.erase(
          std::remove_if(privs.begin(), privs.end(), [](const Priv* p) { return !p->onColumns; }),
          privs.end());
      if (privs.empty()) return true;
      for (const Priv* p : privs)
        list += (list.empty() ? "" : ", ") + std::string(p->word) + " (" + Join(cols) + ")";
    } else {
      for (const Priv* p : privs) list += (list.empty() ? "" : ", ") + std::string(p->word);
    }
    // The grantor's own session, or the calling one naming the grantor with AS.
    const bool as = grantor != user_ && rng_() % 4 == 0;
    const bool restrict = revoke && rng_() % 4 == 0;
    const std::string sql = std::string(revoke ? "revoke " : "grant ") + list + " on " +
                            Quote(t.name) + (revoke ? " from " : " to ") + Str(grantee) +
                            (withGrant ? " with grant option" : "") +
                            (as ? " as " + Str(grantor) : "") + (restrict ? " restrict" : "");
    // Changes go to a copy, so a refused statement leaves t as it was.
    Table after = t;
    bool cascaded = false;
    std::set<std::vector<std::string>> cut;
    for (const Priv* p : privs) {
      // Each privilege is applied per listed column, or once for the table through the empty
      // column.
      for (const std::string& c : onColumns ? cols : std::vector<std::string>{""}) {
        if (revoke) {
          cascaded |= Revoke(after, grantor, grantee, *p, c, cut);
          continue;
        }
        Privs& held = c.empty() ? after.tableGrants[{grantor, grantee}]
                                : after.columnGrants[{{grantor, grantee}, c}];
        // A grant without the option leaves an option already given.
        held[p->word] = withGrant || (held.count(p->word) && held[p->word]);
      }
    }
    // RESTRICT refuses to cut a chain, and changes nothing.
    const bool refused = restrict && cascaded;
    // Failure is expected exactly when RESTRICT would cut a chain.
    if (!Exec(sql, as ? std::string() : grantor, refused)) return false;
    if (!refused) t = after;
    return true;
  }

  bool createProcedure() {
    const std::string name = pick(kProcNames);
    // A procedure name already made means no change.
    for (const Procedure& p : procedures_)
      if (p.name == name) return true;
    // 0 to 3 int parameters named a0, a1 and so on. The model counts the procedure as owned by the
    // session's user.
    const int n = static_cast<int>(rng_() % 4);
    std::string params;
    for (int k = 0; k < n; ++k)
      params += (k ? ", " : "") + std::string("a") + std::to_string(k) + " int";
    if (!Exec("create procedure " + Quote(name) + "(" + params +
              ") returning int; return 1; end procedure"))
      return false;
    procedures_.push_back({name, n});
    return true;
  }

  bool change() {
    // Out of 100: 12 create a table (always, when there is none), 3 drop, 12 add a column, 6 drop
    // one, 2 drop a constraint, 4 modify, 3 rename a column, 2 rename a table, 6 add a unique
    // constraint, 7 a foreign key, 6 an index, 32 grant or revoke, and 5 create a procedure.
    const unsigned pickOne = rng_() % 100;
    if (tables_.empty() || pickOne < 12) return createTable();
    // A reference into tables_: dropTable may erase it, and returns right after.
    Table& t = tables_[rng_() % tables_.size()];
    if (pickOne < 15) return dropTable(t);
    if (pickOne < 27) return addColumn(t);
    if (pickOne < 33) return dropColumn(t);
    if (pickOne < 35) return dropConstraint(t);
    if (pickOne < 39) return modifyColumn(t);
    if (pickOne < 42) return renameColumn(t);
    if (pickOne < 44) return renameTable(t);
    if (pickOne < 50) return addUnique(t);
    if (pickOne < 57) return addForeignKey(t);
    if (pickOne < 63) return createIndex(t);
    if (pickOne < 95) {
      // Grants gather on a table that holds some besides the public one, so that
      // grantees pass on what they hold and revokes cut the chains.
      for (Table& x : tables_)
        if (x.tableGrants.size() > 1 && rng_() % 2 == 0) return grant(x);
      return grant(t);
    }
    return createProcedure();
  }

  // ---- arguments

  // A search pattern that matches name, or another name too.
  std::string patternFor(const std::string& name) {
    std::string p = name;
    // Every form matches name. Examples for "t%1": case 1 may give "t_1", case 2 "t%", case 3
    // "t\%1" (only itself), case 5 "%1". The plain name may match others too, as "t_1" matches
    // "tx1".
    switch (rng_() % 6) {
      case 0: return p;
      case 1: p[rng_() % p.size()] = '_'; return p;
      // The prefix is 0 to size-1 characters long, so "t_1" may become plain "%".
      case 2: return p.substr(0, rng_() % p.size()) + "%";
      case 3: {
        std::string e;
        for (char ch : p) e += (ch == '_' || ch == '%' ? "\\" : "") + std::string(1, ch);
        return e;
      }
      case 4: return "%";
      default: return "%" + p.substr(p.size() - 1);
    }
  }

  // A literal name: mostly one that exists, sometimes one that only matches
  // existing names as a pattern would.
  std::string literalFor(const std::string& name) {
    // Three times in four the name is unchanged. Otherwise one character becomes '_' or '%', which
    // as a literal names another table only if that spelling exists: "tx1" may become "t%1".
    if (rng_() % 4 != 0) return name;
    std::string p = name;
    p[rng_() % p.size()] = rng_() % 2 ? '_' : '%';
    return p;
  }

  // Empty (every schema) or a text made from a table's owner.
  std::string schemaArg(const Table& t, bool pattern) {
    // One time in three the schema is empty, matching every owner.
    if (rng_() % 3 == 0) return "";
    return pattern ? patternFor(t.owner) : literalFor(t.owner);
  }

  static bool schemaMatches(const std::string& arg, const std::string& owner, bool pattern) {
    return arg.empty() || (pattern ? Like(owner, arg) : owner == arg);
  }

  static SQLCHAR* Text(const std::string& s) { return (SQLCHAR*)s.c_str(); }
  // Lengths are passed explicitly rather than as null-terminated.
  static SQLSMALLINT Len(const std::string& s) { return static_cast<SQLSMALLINT>(s.size()); }

  // ---- the calls

  bool checkTables(const Table& t) {
    const std::string s = schemaArg(t, true), n = patternFor(t.name);
    // Half the time TABLE_TYPE is limited to "TABLE". The model holds only tables, so the rows are
    // the same either way.
    const bool typed = rng_() % 2 == 0;
    const std::string what = "SQLTables('" + s + "', '" + n + "')";
    Rows got = User(Fetch(SQLTables(stmt_, nullptr, 0, Text(s), Len(s), Text(n), Len(n),
                                    typed ? (SQLCHAR*)"TABLE" : nullptr, typed ? SQL_NTS : 0),
                          what));
    Rows want;
    for (const Table& x : tables_)
      if (schemaMatches(s, x.owner, true) && Like(x.name, n))
        want.push_back({db_, x.owner, x.name, "TABLE", ""});
    std::sort(want.begin(), want.end(), [](const Row& a, const Row& b) {
      // Sorted by type, catalog, schema and name.
      return KeyLess(a, b, {3, 0, 1, 2});
    });
    return Same(what, got, want);
  }

  bool checkColumns(const Table& t) {
    const std::string s = schemaArg(t, true), n = patternFor(t.name);
    // One time in three no column pattern is passed, so every column is listed.
    const std::string c = rng_() % 3 == 0 ? std::string() : patternFor(pick(kColumnNames));
    const std::string what = "SQLColumns('" + s + "', '" + n + "', '" + c + "')";
    Rows got = Pick(User(Fetch(SQLColumns(stmt_, nullptr, 0, Text(s), Len(s), Text(n), Len(n),
                                          c.empty() ? nullptr : Text(c), c.empty() ? 0 : Len(c)),
                               what)),
                    {0, 1, 2, 3, 4, 5, 6, 8, 10, 16, 17});
    Rows want;
    for (const Table& x : tables_) {
      if (!schemaMatches(s, x.owner, true) || !Like(x.name, n)) continue;
      for (size_t i = 0; i < x.cols.size(); ++i) {
        const Col& col = x.cols[i];
        if (!c.empty() && !Like(col.name, c)) continue;
        const bool nn = x.notNull(col);
        // DATA_TYPE depends on the build. NULLABLE is "0" for not-null columns, and the ordinal is
        // the 1-based position in cols.
        want.push_back({db_, x.owner, x.name, col.name,
                        std::to_string(Wide() ? col.type.wide : col.type.narrow), col.type.name,
                        std::to_string(col.type.size), col.type.digits, nn ? "0" : "1",
                        std::to_string(i + 1), nn ? "NO" : "YES"});
      }
    }
    std::sort(want.begin(), want.end(), [](const Row& a, const Row& b) {
      // Ordinals compare as numbers, so column 10 follows column 9.
      return KeyLess(a, b, {0, 1, 2, 9});
    });
    return Same(what, got, want);
  }

  bool checkPrimaryKeys(const Table& t) {
    // Literal names, not patterns. Names are unique in the model, so the rows come from at most
    // one table, already in key order, and need no sort.
    const std::string s = schemaArg(t, false), n = literalFor(t.name);
    const std::string what = "SQLPrimaryKeys('" + s + "', '" + n + "')";
    Rows got = Fetch(SQLPrimaryKeys(stmt_, nullptr, 0, Text(s), Len(s), Text(n), Len(n)), what);
    Rows want;
    for (const Table& x : tables_)
      if (schemaMatches(s, x.owner, false) && x.name == n)
        for (size_t k = 0; k < x.pk.size(); ++k)
          want.push_back({db_, x.owner, x.name, x.pk[k], std::to_string(k + 1), x.pkName});
    return Same(what, got, want);
  }

  bool checkForeignKeys(const Table& t) {
    // Named from the primary-key side, the foreign-key side or both.
    const unsigned side = rng_() % 3;
    const std::string pn = side != 1 ? literalFor(t.name) : "";
    std::string fn;
    if (side == 1)
      fn = literalFor(t.name);
    else if (side == 2)
      fn = tables_[rng_() % tables_.size()].name;
    const std::string what = "SQLForeignKeys('" + pn + "', '" + fn + "')";
    Rows got = Pick(Fetch(SQLForeignKeys(stmt_, nullptr, 0, nullptr, 0,
                                         pn.empty() ? nullptr : Text(pn), Len(pn), nullptr, 0,
                                         nullptr, 0, fn.empty() ? nullptr : Text(fn), Len(fn)),
                          what),
                    {1, 2, 3, 5, 6, 7, 8, 11, 12});
    Rows want;
    for (const Table& x : tables_)
      for (const ForeignKey& k : x.fks) {
        // Foreign keys whose parent is not in the model give no rows.
        const Table* p = table(k.parent);
        if (p == nullptr || (!pn.empty() && p->name != pn) || (!fn.empty() && x.name != fn))
          continue;
        for (size_t j = 0; j < k.cols.size(); ++j)
          want.push_back({p->owner, p->name, p->pk[j], x.owner, x.name, k.cols[j],
                          std::to_string(j + 1), k.name, p->pkName});
      }
    // With only the foreign-key side named, rows sort by parent owner and name. Otherwise they
    // sort by child owner and name. Then both sort by constraint name and KEY_SEQ.
    const std::vector<size_t> order =
        pn.empty() ? std::vector<size_t>{0, 1, 7, 6} : std::vector<size_t>{3, 4, 7, 6};
    std::sort(want.begin(), want.end(),
              [&](const Row& a, const Row& b) { return KeyLess(a, b, order); });
    return Same(what, got, want);
  }

  bool checkStatistics(const Table& t) {
    const std::string s = schemaArg(t, false), n = literalFor(t.name);
    // Half the calls ask for unique indexes only, so non-unique ones are left out of the model's
    // rows.
    const bool uniqueOnly = rng_() % 2 == 0;
    const std::string what =
        "SQLStatistics('" + s + "', '" + n + "', " + (uniqueOnly ? "unique" : "all") + ")";
    Rows got = Pick(Fetch(SQLStatistics(stmt_, nullptr, 0, Text(s), Len(s), Text(n), Len(n),
                                        uniqueOnly ? SQL_INDEX_UNIQUE : SQL_INDEX_ALL, SQL_QUICK),
                          what),
                    {1, 2, 3, 4, 5, 6, 7, 8});
    Rows want;
    for (const Table& x : tables_) {
      if (!schemaMatches(s, x.owner, false) || x.name != n) continue;
      for (const Index& ix : x.indexes) {
        if (uniqueOnly && !ix.unique) continue;
        for (size_t j = 0; j < ix.cols.size(); ++j)
          want.push_back({x.owner, x.name, ix.unique ? "0" : "1", ix.owner, ix.name, "3",
                          std::to_string(j + 1), ix.cols[j]});
      }
    }
    std::sort(want.begin(), want.end(), [](const Row& a, const Row& b) {
      // Sorted by NON_UNIQUE, TYPE, INDEX_QUALIFIER, INDEX_NAME and ORDINAL_POSITION.
      return KeyLess(a, b, {2, 5, 3, 4, 6});
    });
    return Same(what, got, want);
  }

  // The best row identifier: all the columns of one unique index (with
  // SQL_NO_NULLS one without nullable columns), none when there is no such index.
  bool checkSpecialColumns(const Table& t) {
    const std::string s = schemaArg(t, false), n = literalFor(t.name);
    const bool noNulls = rng_() % 2 == 0;
    const std::string what =
        "SQLSpecialColumns('" + s + "', '" + n + "', " + (noNulls ? "no nulls" : "nullable") + ")";
    Rows got =
        Fetch(SQLSpecialColumns(stmt_, SQL_BEST_ROWID, nullptr, 0, Text(s), Len(s), Text(n), Len(n),
                                SQL_SCOPE_SESSION, noNulls ? SQL_NO_NULLS : SQL_NULLABLE),
              what);
    // Every unique index of the named table is a candidate when nullable columns are allowed.
    std::vector<std::vector<std::string>> candidates;
    for (const Table& x : tables_) {
      if (!schemaMatches(s, x.owner, false) || x.name != n) continue;
      for (const Index& ix : x.indexes) {
        if (!ix.unique) continue;
        bool ok = true;
        // With SQL_NO_NULLS each column of the index must be not null, declared or through the
        // primary key.
        for (const std::string& c : ix.cols) ok = ok && (!noNulls || x.notNull(x.cols[x.find(c)]));
        if (ok) candidates.push_back(ix.cols);
      }
    }
    std::vector<std::string> cols;
    // Column 1 is COLUMN_NAME, collected in the order returned.
    for (const Row& r : got) {
      cols.push_back(r.at(1));
      // Each row must show "3" in column 0 and "1" in column 7. Otherwise the whole result is
      // reported against no rows.
      if (r.at(0) != "3" || r.at(7) != "1") return Same(what, got, {});
    }
    // The driver may pick any candidate, but its columns must come in the index's order. With no
    // candidate the result must be empty.
    if (candidates.empty()
            ? cols.empty()
            : std::find(candidates.begin(), candidates.end(), cols) != candidates.end())
      return true;
    std::string all;
    for (const auto& c : candidates) all += " (" + Join(c) + ")";
    ADD_FAILURE() << trace_ << what << " answered (" << Join(cols) << "), one of" << all
                  << " is due";
    return false;
  }

  bool checkTablePrivileges(const Table& t) {
    const std::string s = schemaArg(t, true), n = patternFor(t.name);
    const std::string what = "SQLTablePrivileges('" + s + "', '" + n + "')";
    Rows got =
        User(Fetch(SQLTablePrivileges(stmt_, nullptr, 0, Text(s), Len(s), Text(n), Len(n)), what));
    Rows want;
    for (const Table& x : tables_) {
      if (!schemaMatches(s, x.owner, true) || !Like(x.name, n)) continue;
      // One row per grantor, grantee and privilege. Emptied grant entries add none.
      for (const auto& [pair, privs] : x.tableGrants)
        for (const auto& [word, grantable] : privs)
          want.push_back(
              {db_, x.owner, x.name, pair.first, pair.second, word, grantable ? "YES" : "NO"});
    }
    std::sort(want.begin(), want.end(), [](const Row& a, const Row& b) {
      // Sorted by catalog, schema, table, privilege, grantee, then grantor.
      return KeyLess(a, b, {0, 1, 2, 5, 4, 3});
    });
    return Same(what, got, want);
  }

  // Every privilege held on a column, once per grantor and grantee: a grant on
  // the table counts on each of its columns, and grantable when any grant is.
  bool checkColumnPrivileges(const Table& t) {
    const std::string s = schemaArg(t, false), n = literalFor(t.name);
    const std::string c = rng_() % 3 == 0 ? std::string() : patternFor(pick(kColumnNames));
    const std::string what = "SQLColumnPrivileges('" + s + "', '" + n + "', '" + c + "')";
    Rows got = Fetch(SQLColumnPrivileges(stmt_, nullptr, 0, Text(s), Len(s), Text(n), Len(n),
                                         c.empty() ? nullptr : Text(c), c.empty() ? 0 : Len(c)),
                     what);
    // The key merges table and column grants of the same pair and privilege, and grantable is
    // ORed. A table SELECT without the option plus a column SELECT with it on c1, from one pair,
    // gives "YES" for c1 and "NO" for the other columns.
    std::map<Row, bool> held;  // owner, table, column, grantor, grantee, privilege
    for (const Table& x : tables_) {
      if (!schemaMatches(s, x.owner, false) || x.name != n) continue;
      for (const Col& col : x.cols) {
        if (!c.empty() && !Like(col.name, c)) continue;
        for (const auto& [pair, privs] : x.tableGrants)
          for (const auto& [word, grantable] : privs)
            if (word == "SELECT" || word == "UPDATE" || word == "INSERT" || word == "REFERENCES")
              held[{x.owner, x.name, col.name, pair.first, pair.second, word}] |= grantable;
        for (const auto& [key, privs] : x.columnGrants)
          if (key.second == col.name)
            for (const auto& [word, grantable] : privs)
              held[{x.owner, x.name, col.name, key.first.first, key.first.second, word}] |=
                  grantable;
      }
    }
    Rows want;
    for (const auto& [k, grantable] : held)
      want.push_back({db_, k[0], k[1], k[2], k[3], k[4], k[5], grantable ? "YES" : "NO"});
    std::sort(want.begin(), want.end(), [](const Row& a, const Row& b) {
      // Sorted by catalog, schema, table, column, privilege, grantor, then grantee.
      return KeyLess(a, b, {0, 1, 2, 3, 6, 4, 5});
    });
    return Same(what, got, want);
  }

  bool checkProcedures() {
    const std::string base = pick(kProcNames);
    // Half the calls pass no schema. Otherwise the schema is a pattern made from the session's
    // user, who owns every procedure in the model.
    const std::string n = patternFor(base), s = rng_() % 2 ? "" : patternFor(user_);
    const std::string what = "SQLProcedures('" + s + "', '" + n + "')";
    Rows got = Fetch(SQLProcedures(stmt_, nullptr, 0, Text(s), Len(s), Text(n), Len(n)), what);
    Rows want;
    for (const Procedure& p : procedures_)
      if (Like(p.name, n) && schemaMatches(s, user_, true))
        want.push_back({db_, user_, p.name, std::to_string(p.args), "-1", "-1", kNull, "0"});
    std::sort(want.begin(), want.end(), [](const Row& a, const Row& b) {
      // Sorted by schema and name.
      return KeyLess(a, b, {1, 2});
    });
    return Same(what, got, want);
  }

  bool check() {
    // With no tables, only SQLProcedures can be checked.
    if (tables_.empty()) return checkProcedures();
    // One random table supplies the names for the call. The call then compares every matching
    // table in the model.
    const Table t = tables_[rng_() % tables_.size()];
    switch (rng_() % 9) {
      case 0: return checkTables(t);
      case 1: return checkColumns(t);
      case 2: return checkPrimaryKeys(t);
      case 3: return checkForeignKeys(t);
      case 4: return checkStatistics(t);
      case 5: return checkSpecialColumns(t);
      case 6: return checkTablePrivileges(t);
      case 7: return checkColumnPrivileges(t);
      default: return checkProcedures();
    }
  }

 public:
  // One seed: a fresh database, then steps of a change followed by a few calls.
  void Run(uint32_t seed, int steps) {
    // Reseeding makes a seed replay the same changes, reading paths and calls.
    rng_.seed(seed);
    tables_.clear();
    procedures_.clear();
    named_ = 0;
    // One database per build and seed, so no earlier seed's schema is seen.
    Open(std::string("cm") + GetParam().name + std::to_string(seed));
    // If Open failed fatally, no session exists to run the steps.
    if (HasFatalFailure()) return;
    for (int step = 0; step < steps; ++step) {
      trace_ = "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": ";
      // Each step is one change and four checks. The first difference or unexpected outcome ends
      // this seed.
      if (!change()) return;
      for (int k = 0; k < 4; ++k)
        if (!check()) return;
    }
  }

 private:
  std::mt19937 rng_;
  // A second session of the same user, reached through sessionOf.
  SQLHDBC peer_ = nullptr;
  SQLHSTMT peerStmt_ = nullptr;
  std::map<std::string, std::pair<SQLHDBC, SQLHSTMT>> grantors_;  // their own sessions
  std::vector<Table> tables_;
  std::vector<Procedure> procedures_;
  // Counter for constraint and index names, reset per seed.
  int named_ = 0;
  // db_ is the database name, user_ the session's user, trace_ the seed and step prefixed to
  // failures, and in_ the connection string.
  std::string db_, user_, trace_, in_;
};

TEST_P(DmCatalogModel, RandomSchemas) {
  // Seed 3 cuts a chain of grants.
  uint32_t first = 1;
  int seeds = 3;
  // Both variables are optional. Without them, seeds 1 to 3 run.
  if (const char* e = std::getenv("KES_CATALOG_SEED")) first = static_cast<uint32_t>(std::atol(e));
  if (const char* e = std::getenv("KES_CATALOG_CASES")) seeds = std::atoi(e);
  // Each seed stops at its first difference; a long run goes on to the next.
  for (int k = 0; k < seeds; ++k) Run(first + static_cast<uint32_t>(k), 30);
}

// The instantiation that supplies the parameters GetParam() reads, the DSN and the build's name.
KES_E2E_BUILDS(DmCatalogModel);

}  // namespace
