// mixed_e2e_test.cpp -- a keyset-driven cursor whose keyset is a window smaller than
// its result (a mixed cursor) through the Driver Manager and each driver library:
// every move against the rowset ODBC's positioning rules name in the result cut at
// SQL_ATTR_MAX_ROWS (set before the statement runs or lowered while it is open), the
// same walk on a static cursor holding the rules to account; and the key columns the
// cursor re-reads its rows by when the table was dropped and made again with others.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_db.h"

namespace {

constexpr int kBefore = 0;
constexpr int kAfter = -1;

// Where a result of `count` rows read in rowsets of `rowset` rows stands after a
// scroll, by ODBC's cursor positioning rules: the 1-based start of the rowset, or
// kBefore / kAfter.
int NextStart(int start, SQLSMALLINT orientation, int offset, int count, int rowset) {
  const int last = std::max(count - rowset + 1, 1);
  if (count == 0) return orientation == SQL_FETCH_PRIOR ? kBefore : kAfter;
  switch (orientation) {
    case SQL_FETCH_FIRST: return 1;
    case SQL_FETCH_LAST: return last;
    case SQL_FETCH_NEXT:
      if (start == kBefore) return 1;
      if (start == kAfter || start + rowset > count) return kAfter;
      return start + rowset;
    case SQL_FETCH_PRIOR:
      if (start == kBefore || start == 1) return kBefore;
      if (start == kAfter) return last;
      if (start <= rowset) return 1;
      // A rowset that a lowered limit left beyond the end has only the end before it.
      return start - rowset > count ? kAfter : start - rowset;
    case SQL_FETCH_RELATIVE: {
      // From either end a move away from it is an absolute one.
      if ((start == kBefore && offset > 0) || (start == kAfter && offset < 0)) {
        if (offset > 0) return offset > count ? kAfter : offset;
        if (-offset <= count) return count + offset + 1;
        return -offset > rowset ? kBefore : 1;
      }
      if (start == kBefore || start == kAfter) return start;
      const int to = start + offset;
      if (to > count) return kAfter;
      if (to >= 1) return to;
      if (start == 1 || -offset > rowset) return kBefore;
      return 1;
    }
    default: return kAfter;
  }
}

struct Move {
  SQLSMALLINT orientation;
  int offset;
};

const char* Name(SQLSMALLINT o) {
  switch (o) {
    case SQL_FETCH_NEXT: return "NEXT";
    case SQL_FETCH_PRIOR: return "PRIOR";
    case SQL_FETCH_FIRST: return "FIRST";
    case SQL_FETCH_LAST: return "LAST";
    case SQL_FETCH_RELATIVE: return "RELATIVE";
    default: return "?";
  }
}

class Mixed : public DbTest {
 protected:
  static constexpr int kRows = 23;
  static constexpr SQLULEN kRowset = 4;

  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Recreate(table_, "id INTEGER PRIMARY KEY, name VARCHAR(10)"));
    ASSERT_TRUE(InsertIds("INSERT INTO " + table_ + " (id) VALUES (?)", kRows));
    ASSERT_TRUE(Exec("UPDATE " + table_ + " SET name = 'n' || id"));
  }

  // A cursor of `type` (keyset window `keyset`) over the table in id order under
  // limit `limit`, its ids bound.
  void Open(SQLULEN type, SQLULEN keyset, SQLULEN limit) {
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)keyset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, (SQLPOINTER)limit, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    const std::string sql = "SELECT id, name FROM " + table_ + " ORDER BY id";
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLULEN inForce = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &inForce, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(inForce, type);
    ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, ids_, 0, nullptr), SQL_SUCCESS);
  }
  void Close() {
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
  }
  void TearDown() override {
    if (other_ != nullptr) {
      SQLDisconnect(other_);
      SQLFreeHandle(SQL_HANDLE_DBC, other_);
    }
    DbTest::TearDown();
  }

  // A second connection to the same database, as another application's.
  ::testing::AssertionResult ConnectOther() {
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &other_);
    const std::string in = std::string("DSN=") + GetParam().dsn + ";DATABASE=e2edata@kes_e2e_data";
    if (SQL_SUCCEEDED(SQLDriverConnect(other_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, nullptr, 0,
                                       nullptr, SQL_DRIVER_NOPROMPT)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Diags(SQL_HANDLE_DBC, other_);
  }

  // The ids of the rowset held ("-" for a row shown deleted).
  std::vector<std::string> Held() const {
    std::vector<std::string> got;
    for (SQLULEN i = 0; i < fetched_; ++i)
      got.push_back(status_[i] == SQL_ROW_DELETED ? "-" : std::to_string(ids_[i]));
    return got;
  }
  static std::vector<std::string> Expected(int start, int count) {
    std::vector<std::string> want;
    for (int id = start; id <= count && id < start + static_cast<int>(kRowset); ++id)
      want.push_back(std::to_string(id));
    return want;
  }

  // Each move against the rowset the rules name in a result of `count` rows; every
  // row read is read again alike by SQLSetPos(SQL_REFRESH). *start is where the
  // cursor stands before and after.
  void Walk(const std::vector<Move>& moves, int count, int* start) {
    SQLULEN keyset = 0, type = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, &keyset, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    const bool mixed = keyset > 0 || type == SQL_CURSOR_DYNAMIC;
    for (const Move& m : moves) {
      SCOPED_TRACE(testing::Message() << Name(m.orientation) << " " << m.offset << " from "
                                      << *start << " in " << count << " rows");
      fetched_ = 0;
      const SQLRETURN rc = SQLFetchScroll(stmt_, m.orientation, m.offset);
      if (mixed && m.orientation == SQL_FETCH_RELATIVE &&
          ((*start == kBefore && m.offset > 0) || (*start == kAfter && m.offset < 0))) {
        // A dynamic or mixed cursor moves only relative to where it stands.
        ASSERT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY106");
        continue;
      }
      const int want = NextStart(*start, m.orientation, m.offset, count, kRowset);
      *start = want;
      if (want == kBefore || want == kAfter) {
        ASSERT_EQ(rc, SQL_NO_DATA)
            << Diags(SQL_HANDLE_STMT, stmt_) << "rowset " << testing::PrintToString(Held());
        continue;
      }
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, stmt_);
      const std::vector<std::string> rows = Expected(want, count);
      ASSERT_EQ(Held(), rows);
      SQLLEN total = 0;
      ASSERT_EQ(SQLRowCount(stmt_, &total), SQL_SUCCESS);
      EXPECT_TRUE(total == -1 || total == count) << total;
      std::memset(ids_, 0, sizeof ids_);
      for (SQLULEN r = 1; r <= fetched_; ++r)
        ASSERT_EQ(SQLSetPos(stmt_, r, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << r << " " << Diags(SQL_HANDLE_STMT, stmt_);
      EXPECT_EQ(Held(), rows);
    }
  }

  std::string table_ = std::string("mx_") + GetParam().name;
  SQLINTEGER ids_[kRowset] = {};
  SQLUSMALLINT status_[kRowset] = {};
  SQLULEN fetched_ = 0;
  SQLHDBC other_ = nullptr;
};

struct Type {
  const char* name;
  SQLULEN type;
  SQLULEN keyset;
};
const Type kTypes[] = {{"mixed", SQL_CURSOR_KEYSET_DRIVEN, 6},
                       {"dynamic", SQL_CURSOR_DYNAMIC, 0},
                       {"static", SQL_CURSOR_STATIC, 0}};

// Moves that cross the keyset window's edges in both directions, reach both ends of
// the result and leave them again.
const std::vector<Move> kWalk = {
    {SQL_FETCH_NEXT, 0},      {SQL_FETCH_NEXT, 0},      {SQL_FETCH_NEXT, 0},
    {SQL_FETCH_NEXT, 0},      {SQL_FETCH_NEXT, 0},      {SQL_FETCH_NEXT, 0},
    {SQL_FETCH_NEXT, 0},      {SQL_FETCH_PRIOR, 0},     {SQL_FETCH_PRIOR, 0},
    {SQL_FETCH_PRIOR, 0},     {SQL_FETCH_LAST, 0},      {SQL_FETCH_PRIOR, 0},
    {SQL_FETCH_NEXT, 0},      {SQL_FETCH_NEXT, 0},      {SQL_FETCH_PRIOR, 0},
    {SQL_FETCH_FIRST, 0},     {SQL_FETCH_RELATIVE, 3},  {SQL_FETCH_RELATIVE, 7},
    {SQL_FETCH_RELATIVE, -2}, {SQL_FETCH_RELATIVE, 1},  {SQL_FETCH_RELATIVE, -9},
    {SQL_FETCH_RELATIVE, 2},  {SQL_FETCH_RELATIVE, 20}, {SQL_FETCH_PRIOR, 0},
    {SQL_FETCH_RELATIVE, -1}, {SQL_FETCH_RELATIVE, 5},  {SQL_FETCH_RELATIVE, 0},
    {SQL_FETCH_LAST, 0},      {SQL_FETCH_RELATIVE, -6}, {SQL_FETCH_RELATIVE, 9},
    {SQL_FETCH_FIRST, 0},     {SQL_FETCH_PRIOR, 0},     {SQL_FETCH_NEXT, 0},
    {SQL_FETCH_RELATIVE, 11}, {SQL_FETCH_NEXT, 0},      {SQL_FETCH_PRIOR, 0},
    {SQL_FETCH_PRIOR, 0},     {SQL_FETCH_PRIOR, 0},     {SQL_FETCH_PRIOR, 0},
};

// The limit counts rows from the start of the result wherever the keyset window
// stands: below, at and above the window's size, past the result, and none.
TEST_P(Mixed, RowLimitHoldsWhereverTheKeysetWindowStands) {
  const SQLULEN kLimits[] = {5, 6, 11, 30, 0};
  for (const Type& t : kTypes) {
    for (const SQLULEN limit : kLimits) {
      SCOPED_TRACE(testing::Message() << t.name << ", limit " << limit);
      Open(t.type, t.keyset, limit);
      const int count = limit == 0 ? kRows : std::min<int>(kRows, static_cast<int>(limit));
      int start = kBefore;
      Walk(kWalk, count, &start);
      if (t.keyset > 0 || t.type == SQL_CURSOR_DYNAMIC) {
        // A dynamic or mixed cursor moves only relative to where it stands.
        EXPECT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 2), SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY106");
      }
      Close();
      if (HasFatalFailure()) return;
    }
  }
}

// A limit lowered while the result is open holds from the next fetch on, also where
// the window holds rows past it or stands beyond it; one raised does not stretch it.
TEST_P(Mixed, RowLimitLoweredWhileOpenHoldsFromTheNextFetch) {
  struct Case {
    const char* name;
    std::vector<Move> before;  // from the first rowset on
    SQLULEN later;
  };
  const Case kCases[] = {
      {"in the first window", {}, 3},
      {"window past the limit", {{SQL_FETCH_NEXT, 0}}, 7},
      {"rowset past the limit", {{SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}}, 5},
      {"after LAST", {{SQL_FETCH_LAST, 0}}, 9},
      {"after LAST, then back", {{SQL_FETCH_LAST, 0}, {SQL_FETCH_PRIOR, 0}}, 13},
      {"raised", {{SQL_FETCH_NEXT, 0}}, 40},
      {"lifted", {{SQL_FETCH_NEXT, 0}}, 0},
  };
  for (const Type& t : kTypes) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << t.name << ", " << c.name);
      Open(t.type, t.keyset, 17);
      int start = kBefore;
      Walk({{SQL_FETCH_NEXT, 0}}, 17, &start);
      Walk(c.before, 17, &start);
      EXPECT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, (SQLPOINTER)c.later, 0)));
      const int count = c.later == 0 || c.later > 17 ? 17 : static_cast<int>(c.later);
      Walk({{SQL_FETCH_PRIOR, 0},
            {SQL_FETCH_NEXT, 0},
            {SQL_FETCH_NEXT, 0},
            {SQL_FETCH_LAST, 0},
            {SQL_FETCH_NEXT, 0},
            {SQL_FETCH_PRIOR, 0},
            {SQL_FETCH_FIRST, 0},
            {SQL_FETCH_RELATIVE, 8},
            {SQL_FETCH_NEXT, 0},
            {SQL_FETCH_NEXT, 0},
            {SQL_FETCH_NEXT, 0}},
           count, &start);
      Close();
      if (HasFatalFailure()) return;
    }
  }
}

// The limit of a keyset-driven result read before on the same statement is no limit of
// the mixed cursor's windows after it.
TEST_P(Mixed, RowLimitOfAnEarlierKeysetIsNoneOfTheWindows) {
  Open(SQL_CURSOR_KEYSET_DRIVEN, 0, 3);
  int start = kBefore;
  Walk({{SQL_FETCH_NEXT, 0}, {SQL_FETCH_NEXT, 0}}, 3, &start);
  Close();
  Open(SQL_CURSOR_KEYSET_DRIVEN, 6, 0);
  start = kBefore;
  Walk(kWalk, kRows, &start);
  Close();
}

// Another session deletes rows while the mixed cursor moves its window through the
// result, each way: rows it delivered, rows in its window not yet delivered and rows
// beyond the window. No row that is still there is passed over or delivered twice.
TEST_P(Mixed, RowsDeletedElsewhereNeverHideTheRowsBesideThem) {
  ASSERT_TRUE(ConnectOther());
  SQLHSTMT del = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other_, &del), SQL_SUCCESS);
  std::vector<int> gone;
  auto remove = [&](int id) {
    const std::string sql = "DELETE FROM " + table_ + " WHERE id = " + std::to_string(id);
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(del, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        << Diags(SQL_HANDLE_STMT, del);
    SQLFreeStmt(del, SQL_CLOSE);
    gone.push_back(id);
  };
  // The rows a fetch delivered, holes left out.
  auto rowset = [&](SQLSMALLINT orientation) {
    std::vector<int> got;
    fetched_ = 0;
    const SQLRETURN rc = SQLFetchScroll(stmt_, orientation, 0);
    EXPECT_TRUE(rc == SQL_NO_DATA || SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, stmt_);
    for (SQLULEN i = 0; SQL_SUCCEEDED(rc) && i < fetched_; ++i)
      if (status_[i] != SQL_ROW_DELETED) got.push_back(ids_[i]);
    return got;
  };
  for (const SQLSMALLINT way : {SQL_FETCH_NEXT, SQL_FETCH_PRIOR}) {
    SCOPED_TRACE(way == SQL_FETCH_NEXT ? "forwards" : "backwards");
    gone.clear();
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0);
    ASSERT_TRUE(Recreate(table_, "id INTEGER PRIMARY KEY, name VARCHAR(10)"));
    ASSERT_TRUE(InsertIds("INSERT INTO " + table_ + " (id) VALUES (?)", kRows));
    Open(SQL_CURSOR_KEYSET_DRIVEN, 6, 0);
    std::vector<int> seen = rowset(way == SQL_FETCH_NEXT ? SQL_FETCH_FIRST : SQL_FETCH_LAST);
    std::vector<int> last = seen;
    while (!last.empty()) {
      // One row delivered, one the next rowset would hold, one beyond it.
      const int step = way == SQL_FETCH_NEXT ? 1 : -1;
      const int edge = way == SQL_FETCH_NEXT ? last.back() : last.front();
      for (int id : {edge - step, edge + 2 * step, edge + 7 * step})
        if (id >= 1 && id <= kRows && std::find(gone.begin(), gone.end(), id) == gone.end())
          remove(id);
      std::vector<int> next = rowset(way);
      if (next.empty()) break;
      if (way == SQL_FETCH_NEXT) {
        EXPECT_GT(next.front(), last.back()) << testing::PrintToString(next);
      } else if (next.back() >= last.front()) {
        // Only the first rowset may hold rows delivered before, when fewer than a
        // rowset's rows were left before it.
        EXPECT_EQ(next.front(), 1) << testing::PrintToString(next);
      }
      seen.insert(seen.end(), next.begin(), next.end());
      last = next;
    }
    for (int id = 1; id <= kRows; ++id)
      if (std::find(gone.begin(), gone.end(), id) == gone.end())
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), id) != seen.end())
            << "row " << id << " was never delivered";
    Close();
  }
  SQLFreeHandle(SQL_HANDLE_STMT, del);
}

// SQLSetPos on all the rows of a rowset after SQL_ATTR_ROW_ARRAY_SIZE changed since it
// was fetched: grown, the operation reaches the rows fetched; shrunk, where the rows
// past the new size would be left out, it is refused rather than done in part.
TEST_P(Mixed, SetPosOnTheWholeRowsetAfterItsSizeChanged) {
  const Type kEvery[] = {kTypes[0],
                         kTypes[1],
                         {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
                         {"dynamic", SQL_CURSOR_DYNAMIC, 0}};
  for (const Type& t : kEvery) {
    for (const SQLULEN later : {SQLULEN{2}, SQLULEN{6}}) {
      SCOPED_TRACE(testing::Message() << t.name << ", rowset size 4 then " << later);
      ASSERT_TRUE(Exec("UPDATE " + table_ + " SET name = 'n' || id"));
      ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0),
                SQL_SUCCESS);
      Open(t.type, t.keyset, 0);
      char names[kRowset][11] = {};
      SQLLEN nameLen[kRowset] = {};
      ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, names, sizeof names[0], nameLen), SQL_SUCCESS);
      ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)later, 0), SQL_SUCCESS);
      for (SQLULEN r = 0; r < kRowset; ++r) {
        std::snprintf(names[r], sizeof names[r], "u%d", static_cast<int>(r + 1));
        nameLen[r] = SQL_NTS;
      }
      const SQLRETURN rc = SQLSetPos(stmt_, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
      std::vector<std::string> changed;
      if (later < kRowset) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY107");
        // One row within the new size is still the row it was.
        EXPECT_EQ(SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, stmt_);
        changed = {"2"};
      } else {
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, stmt_);
        changed = {"1", "2", "3", "4"};
      }
      Close();
      ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_READ_ONLY, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
      const std::string sql = "SELECT id FROM " + table_ + " WHERE name LIKE 'u%' ORDER BY id";
      ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS)
          << Diags(SQL_HANDLE_STMT, stmt_);
      SQLINTEGER id = 0;
      ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
      std::vector<std::string> got;
      while (SQLFetch(stmt_) == SQL_SUCCESS) got.push_back(std::to_string(id));
      EXPECT_EQ(got, changed);
      Close();
      if (HasFatalFailure()) return;
    }
  }
}

// A limit below a dynamic cursor's rowset size makes every rowset the limit's rows.
TEST_P(Mixed, RowLimitBelowTheRowsetCutsADynamicCursorsRowsets) {
  Open(SQL_CURSOR_DYNAMIC, 0, 3);
  int start = kBefore;
  Walk({{SQL_FETCH_NEXT, 0},
        {SQL_FETCH_NEXT, 0},
        {SQL_FETCH_LAST, 0},
        {SQL_FETCH_PRIOR, 0},
        {SQL_FETCH_FIRST, 0},
        {SQL_FETCH_RELATIVE, 5}},
       3, &start);
  Close();
}

// A table dropped and made again with another key, or none, or given another unique
// index, on this connection or another one: a keyset-driven cursor over it reads its
// rows, and changes them, by the key the table has now, not by the one it had.
TEST_P(Mixed, KeysOfATableMadeAgainAreTheNewTables) {
  const std::string t = std::string("kc_") + GetParam().name;
  struct Case {
    const char* name;
    bool otherConnection;
    std::vector<std::string> first;  // the table as the cursor first learns its key
    std::vector<std::string> remake;
    SQLULEN cursorType;  // what the keyset-driven request gets afterwards
  };
  const std::string keyed = "CREATE TABLE " + t + " (id INTEGER PRIMARY KEY, k INTEGER, v CHAR(3))";
  const std::string plain = "CREATE TABLE " + t + " (id INTEGER, k INTEGER, v CHAR(3))";
  const std::string drop = "DROP TABLE " + t;
  const Case kCases[] = {
      {"another key, this connection",
       false,
       {keyed},
       {drop, "CREATE TABLE " + t + " (id INTEGER, k INTEGER PRIMARY KEY, v CHAR(3))"},
       SQL_CURSOR_KEYSET_DRIVEN},
      {"another key, another connection",
       true,
       {keyed},
       {drop, plain, "CREATE UNIQUE INDEX " + t + "_k ON " + t + " (k)"},
       SQL_CURSOR_KEYSET_DRIVEN},
      {"another unique index, another connection",
       true,
       {plain, "CREATE UNIQUE INDEX " + t + "_i ON " + t + " (id)"},
       {"DROP INDEX " + t + "_i", "CREATE UNIQUE INDEX " + t + "_k ON " + t + " (k)"},
       SQL_CURSOR_KEYSET_DRIVEN},
      {"unique index dropped, another connection",
       true,
       {plain, "CREATE UNIQUE INDEX " + t + "_i ON " + t + " (id)"},
       {"DROP INDEX " + t + "_i"},
       SQL_CURSOR_STATIC},
      {"no key, another connection", true, {keyed}, {drop, plain}, SQL_CURSOR_STATIC},
      {"no key, this connection", false, {keyed}, {drop, plain}, SQL_CURSOR_STATIC},
  };
  const std::string select = "SELECT id, k, v FROM " + t + " ORDER BY k, v";
  ASSERT_TRUE(ConnectOther());
  SQLHSTMT elsewhere = nullptr, here = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other_, &elsewhere), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &here), SQL_SUCCESS);
  auto run = [&](SQLHSTMT h, const std::string& sql) {
    const SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLFreeStmt(h, SQL_CLOSE);
    return rc == SQL_SUCCESS || rc == SQL_NO_DATA ? ::testing::AssertionSuccess()
                                                  : ::testing::AssertionFailure()
                                                        << sql << " answered " << rc << "\n"
                                                        << Diags(SQL_HANDLE_STMT, h);
  };
  SQLINTEGER id[3], k[3];
  SQLCHAR v[3][4];
  SQLLEN vLen[3];
  auto open = [&](SQLRETURN* rc) {
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0);
    *rc = SQLExecDirect(stmt_, (SQLCHAR*)select.c_str(), SQL_NTS);
    SQLBindCol(stmt_, 1, SQL_C_SLONG, id, 0, nullptr);
    SQLBindCol(stmt_, 2, SQL_C_SLONG, k, 0, nullptr);
    SQLBindCol(stmt_, 3, SQL_C_CHAR, v, sizeof v[0], vLen);
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cursor learns the key the table has first.
    SQLExecDirect(here, (SQLCHAR*)drop.c_str(), SQL_NTS);
    SQLFreeStmt(here, SQL_CLOSE);
    for (const std::string& sql : c.first) ASSERT_TRUE(run(here, sql));
    ASSERT_TRUE(run(here, "INSERT INTO " + t + " VALUES (1, 1, 'a')"));
    SQLRETURN rc = SQL_ERROR;
    open(&rc);
    ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    // Then it changes, and id repeats: rows told apart only by the new key, or not at all.
    SQLHSTMT maker = c.otherConnection ? elsewhere : here;
    for (const std::string& sql : c.remake) ASSERT_TRUE(run(maker, sql));
    const bool keyset = c.cursorType == SQL_CURSOR_KEYSET_DRIVEN;
    ASSERT_TRUE(run(maker, "DELETE FROM " + t));
    for (const char* row : {"(1, 1, 'a')", keyset ? "(1, 2, 'b')" : "(1, 1, 'a')", "(2, 3, 'c')"})
      ASSERT_TRUE(run(maker, "INSERT INTO " + t + " VALUES " + row));
    open(&rc);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, stmt_);
    SQLULEN type = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, c.cursorType);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(fetched, 3u);
    const std::vector<std::string> want = {"a", keyset ? "b" : "a", "c"};
    EXPECT_EQ((std::vector<std::string>{(char*)v[0], (char*)v[1], (char*)v[2]}), want);
    // A change of the second row reaches that row alone, or none where no key tells
    // the row from its twin.
    std::strcpy((char*)v[1], "B");
    vLen[1] = SQL_NTS;
    const SQLRETURN update = SQLSetPos(stmt_, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
    if (keyset) {
      EXPECT_EQ(update, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    } else {
      EXPECT_EQ(update, SQL_ERROR);
    }
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
    // The statement's next cursor is the one asked for now, whatever the one before
    // was served as.
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_READ_ONLY, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
    const std::string count = "SELECT k FROM " + t + " WHERE v = 'B'";
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)count.c_str(), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQLULEN{SQL_CURSOR_FORWARD_ONLY});
    std::vector<int> changed;
    SQLINTEGER one = 0;
    SQLBindCol(stmt_, 1, SQL_C_SLONG, &one, 0, nullptr);
    while (SQLFetch(stmt_) == SQL_SUCCESS) changed.push_back(one);
    EXPECT_EQ(changed, keyset ? std::vector<int>{2} : std::vector<int>{});
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_UNBIND), SQL_SUCCESS);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, elsewhere);
  SQLFreeHandle(SQL_HANDLE_STMT, here);
}

KES_E2E_BUILDS(Mixed);

}  // namespace
