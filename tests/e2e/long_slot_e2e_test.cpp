// long_slot_e2e_test.cpp -- text columns declared as long as the server allows, whose
// values run from empty to the whole declared length, read through the Driver Manager on
// both builds: every value comes back whole, never with bytes a longer value left behind
// in the same slot, whatever the cursor (forward-only, static past the memory it keeps,
// keyset-driven), the rowset size, the C type, the direction, and SQLGetData in pieces.
// Blocks, windows and rowsets of such columns do not clear their slots beyond a value's
// start, so a short value after a long one is the case to watch.

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_db.h"
#include "tests/utf8_chars.h"

namespace {

// Enough rows that the static cursor's result passes the memory it keeps and is read
// back in windows.
constexpr int kRows = 300;
constexpr size_t kLong = 32739;

// Row k's value: long ASCII, short text, long text of 4-byte characters (surrogate pairs
// in UTF-16), empty, a short value beyond ASCII, NULL, in turn.
std::string Value(int k, bool* null) {
  *null = false;
  switch (k % 6) {
    case 0: {
      std::string s(kLong, 'x');
      s.replace(0, std::to_string(k).size(), std::to_string(k));
      return s;
    }
    case 1: return "r" + std::to_string(k);
    case 2: {
      std::string s;
      while (s.size() + 4 <= kLong) s += "\xF0\x9F\x98\x80";
      return s;
    }
    case 3: return "";
    case 4: return "\xC3\xA9" + std::to_string(k);
    default: *null = true; return "";
  }
}

class LongSlots : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Recreate("long_slots", "id INTEGER PRIMARY KEY, v LVARCHAR(32739), t TEXT"));
    SQLINTEGER id = 0;
    std::string text;
    SQLLEN ind = 0;
    ASSERT_TRUE(Exec("BEGIN WORK"));
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"INSERT INTO long_slots VALUES (?, ?, ?)", SQL_NTS),
              SQL_SUCCESS);
    for (int k = 0; k < kRows; ++k) {
      bool null = false;
      text = Value(k, &null);
      id = k;
      ind = null ? SQL_NULL_DATA : static_cast<SQLLEN>(text.size());
      // The TEXT column holds the value with more after it: past 32 KB for the long ones.
      std::string more = text + std::string(null ? 0 : 7261, 'z');
      SQLLEN moreInd = null ? SQL_NULL_DATA : static_cast<SQLLEN>(more.size());
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
      SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kLong, 0, text.data(), 0,
                       &ind);
      SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, more.size() + 1, 0,
                       more.data(), 0, &moreInd);
      ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
    }
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    ASSERT_TRUE(Exec("COMMIT WORK"));
  }

  // The value row k is due in the C type given, or "NULL".
  static std::string Due(int k, bool text, SQLSMALLINT cType) {
    bool null = false;
    std::string v = Value(k, &null);
    if (null) return "NULL";
    if (text) v += std::string(7261, 'z');
    if (cType == SQL_C_CHAR) return v;
    const std::u16string w = Utf8ToUtf16(v);
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * 2);
  }

  // Every row of `expr` through bound arrays of `rowset` rows on a cursor of the type
  // given, forward (or, with backward, LAST and then PRIOR); the mismatches, described.
  std::string Bound(const std::string& expr, bool text, SQLULEN cursor, SQLULEN rowset,
                    SQLSMALLINT cType, bool backward) {
    const SQLLEN width = (cType == SQL_C_WCHAR ? 2 : 1) * static_cast<SQLLEN>(kLong + 7262);
    std::vector<char> data(static_cast<size_t>(width) * rowset);
    std::vector<SQLLEN> ind(rowset);
    std::vector<SQLINTEGER> ids(rowset);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursor, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLBindCol(stmt_, 1, SQL_C_SLONG, ids.data(), 0, nullptr);
    SQLBindCol(stmt_, 2, cType, data.data(), width, ind.data());
    const std::string sql = "SELECT id, " + expr + " FROM long_slots ORDER BY id";
    std::string bad;
    if (SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS) != SQL_SUCCESS) {
      bad = sql + ": " + Diags(SQL_HANDLE_STMT, stmt_);
    } else {
      // Backward, the last PRIOR gives the first rowset again (01S06): rows count once.
      std::vector<bool> seen(kRows);
      SQLRETURN rc = backward ? SQLFetchScroll(stmt_, SQL_FETCH_LAST, 0)
                              : SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
      for (; SQL_SUCCEEDED(rc) && bad.empty();
           rc = SQLFetchScroll(stmt_, backward ? SQL_FETCH_PRIOR : SQL_FETCH_NEXT, 0)) {
        for (SQLULEN r = 0; r < fetched && bad.empty(); ++r) {
          const int k = ids[r];
          if (k < 0 || k >= kRows || ind[r] > width) {
            bad = "row " + std::to_string(k) + " of length " + std::to_string(ind[r]);
            break;
          }
          seen[static_cast<size_t>(k)] = true;
          const std::string got =
              ind[r] == SQL_NULL_DATA
                  ? "NULL"
                  : std::string(&data[r * static_cast<size_t>(width)], static_cast<size_t>(ind[r]));
          if (got != Due(k, text, cType))
            bad = "row " + std::to_string(k) + ": " + std::to_string(got.size()) + " bytes [" +
                  got.substr(0, 24) + "...], due " + std::to_string(Due(k, text, cType).size());
        }
      }
      if (bad.empty() && rc != SQL_NO_DATA) bad = "fetch: " + Diags(SQL_HANDLE_STMT, stmt_);
      if (bad.empty() && std::count(seen.begin(), seen.end(), true) != kRows) bad = "rows missing";
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0);
    return bad;
  }
};

TEST_P(LongSlots, ShortValuesAfterLongOnesComeBackWhole) {
  const SQLSMALLINT cTypes[] = {SQL_C_CHAR, SQL_C_WCHAR};
  const struct {
    const char* expr;
    bool text;
  } exprs[] = {{"v", false},
               {"{fn CONVERT(v, SQL_VARCHAR)}", false},
               {"{fn CONVERT(t, SQL_LONGVARCHAR)}", true}};
  const struct {
    SQLULEN cursor;
    SQLULEN rowset;
    bool backward;
  } roads[] = {{SQL_CURSOR_FORWARD_ONLY, 1, false}, {SQL_CURSOR_FORWARD_ONLY, 7, false},
               {SQL_CURSOR_STATIC, 1, false},       {SQL_CURSOR_STATIC, 7, true},
               {SQL_CURSOR_KEYSET_DRIVEN, 7, false}};
  for (const auto& e : exprs)
    for (const auto& r : roads)
      for (const SQLSMALLINT c : cTypes) {
        // The TEXT road through every cursor once, as 8-bit text.
        if (e.text && (c != SQL_C_CHAR || r.rowset == 1)) continue;
        const std::string bad = Bound(e.expr, e.text, r.cursor, r.rowset, c, r.backward);
        EXPECT_EQ(bad, "") << e.expr << ", cursor " << r.cursor << ", rowsets of " << r.rowset
                           << (r.backward ? " backward" : "") << ", C type " << c;
      }
}

TEST_P(LongSlots, GetDataInPiecesAfterLongValues) {
  for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
    SCOPED_TRACE(cType);
    const size_t unit = cType == SQL_C_WCHAR ? 2 : 1;
    ASSERT_EQ(SQLExecDirect(stmt_,
                            (SQLCHAR*)"SELECT id, {fn CONVERT(v, SQL_VARCHAR)} FROM long_slots "
                                      "WHERE id < 24 ORDER BY id",
                            SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    int k = 0;
    for (; SQLFetch(stmt_) == SQL_SUCCESS; ++k) {
      std::string value;
      bool null = false;
      std::vector<char> buf(4001 * unit);
      for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt_, 2, cType, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
        if (rc == SQL_NO_DATA) break;
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, stmt_);
        if (ind == SQL_NULL_DATA) {
          null = true;
          break;
        }
        const size_t piece = rc == SQL_SUCCESS ? static_cast<size_t>(ind) : buf.size() - unit;
        value.append(buf.data(), piece);
        if (rc == SQL_SUCCESS) break;
      }
      EXPECT_EQ(null ? "NULL" : value, Due(k, false, cType)) << "row " << k;
    }
    EXPECT_EQ(k, 24);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

KES_E2E_BUILDS(LongSlots);

}  // namespace
