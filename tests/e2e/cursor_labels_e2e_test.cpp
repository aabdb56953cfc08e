// cursor_labels_e2e_test.cpp -- scrollable cursors over select lists whose labels are
// not the table's columns, through the Driver Manager on both builds: labels that are
// also column names, and expressions ordered by position or label. Every cursor type
// under every concurrency shows the rows in the server's order, and a positioned change
// reaches the row shown.

#include <string>
#include <vector>

#include "e2e_db.h"

namespace {

struct Shape {
  const char* name;
  SQLULEN type;
  SQLULEN keyset;
  SQLULEN conc;
};
const Shape kShapes[] = {
    {"forward-only", SQL_CURSOR_FORWARD_ONLY, 0, SQL_CONCUR_READ_ONLY},
    {"static read-only", SQL_CURSOR_STATIC, 0, SQL_CONCUR_READ_ONLY},
    {"static values", SQL_CURSOR_STATIC, 0, SQL_CONCUR_VALUES},
    {"static lock", SQL_CURSOR_STATIC, 0, SQL_CONCUR_LOCK},
    {"keyset read-only", SQL_CURSOR_KEYSET_DRIVEN, 0, SQL_CONCUR_READ_ONLY},
    {"keyset values", SQL_CURSOR_KEYSET_DRIVEN, 0, SQL_CONCUR_VALUES},
    {"keyset rowver", SQL_CURSOR_KEYSET_DRIVEN, 0, SQL_CONCUR_ROWVER},
    {"mixed read-only", SQL_CURSOR_KEYSET_DRIVEN, 2, SQL_CONCUR_READ_ONLY},
    {"mixed values", SQL_CURSOR_KEYSET_DRIVEN, 2, SQL_CONCUR_VALUES},
    {"dynamic read-only", SQL_CURSOR_DYNAMIC, 0, SQL_CONCUR_READ_ONLY},
    {"dynamic values", SQL_CURSOR_DYNAMIC, 0, SQL_CONCUR_VALUES},
};

class CursorLabels : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The column v falls as id rises: ordering by one is ordering against the other.
    ASSERT_TRUE(Recreate("slo", "id INTEGER PRIMARY KEY, v INTEGER"));
    for (int id = 1; id <= 4; ++id)
      ASSERT_TRUE(Exec("INSERT INTO slo VALUES (" + std::to_string(id) + ", " + std::to_string(50 - 10 * id) + ")"));
  }

  // Opens `sql` with the shape and reads every row with NEXT, then FIRST: the pairs of the
  // first two columns as "a:b ...", or the failure.
  std::string Rows(const Shape& s, const std::string& sql, bool* updatable = nullptr) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)s.type, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, (SQLPOINTER)s.conc, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)s.keyset, 0);
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) return "execute failed: " + Diags(SQL_HANDLE_STMT, stmt_);
    executed_ = rc == SQL_SUCCESS ? "" : Diags(SQL_HANDLE_STMT, stmt_);
    if (updatable != nullptr) {
      SQLULEN conc = 0;
      SQLGetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr);
      *updatable = conc != SQL_CONCUR_READ_ONLY;
    }
    SQLBindCol(stmt_, 1, SQL_C_SLONG, &a_, 0, &aInd_);
    SQLBindCol(stmt_, 2, SQL_C_SLONG, &b_, 0, &bInd_);
    std::string out;
    for (;;) {
      const SQLRETURN f = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
      if (f == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(f)) return out + " fetch failed: " + Diags(SQL_HANDLE_STMT, stmt_);
      out += (out.empty() ? "" : " ") + std::to_string(a_) + ":" + std::to_string(b_);
    }
    if (s.type != SQL_CURSOR_FORWARD_ONLY) {
      const SQLRETURN f = SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0);
      if (!SQL_SUCCEEDED(f)) return out + " first failed: " + Diags(SQL_HANDLE_STMT, stmt_);
    }
    return out;
  }

  int TableV(int id) {
    SQLHSTMT h = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h);
    SQLINTEGER v = -1;
    const std::string sql = "SELECT v FROM slo WHERE id = " + std::to_string(id);
    SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLBindCol(h, 1, SQL_C_SLONG, &v, 0, nullptr);
    if (SQLFetch(h) != SQL_SUCCESS) v = -1;
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return v;
  }

  std::string executed_;  // the execute's diagnostics
  SQLINTEGER a_ = 0, b_ = 0;
  SQLLEN aInd_ = 0, bInd_ = 0;
};

// Labels that name the other column: the rows come in the order of the label, and an
// update through the cursor changes the row it shows.
TEST_P(CursorLabels, LabelsThatAreColumnNames) {
  struct Query {
    const char* sql;
    const char* rows;
  };
  const Query queries[] = {
      {"SELECT a.v AS id, a.id AS v FROM slo a ORDER BY v", "40:1 30:2 20:3 10:4"},
      {"SELECT a.v id, a.id v FROM slo a ORDER BY v DESC", "10:4 20:3 30:2 40:1"},
      {"SELECT v AS id, id AS v FROM slo ORDER BY id", "10:4 20:3 30:2 40:1"},
      {"SELECT v id, id v FROM slo ORDER BY 2", "40:1 30:2 20:3 10:4"},
      {"SELECT a.v, a.id AS v FROM slo a ORDER BY v", "40:1 30:2 20:3 10:4"},
  };
  for (const Shape& s : kShapes)
    for (const Query& q : queries) {
      SCOPED_TRACE(std::string(s.name) + ": " + q.sql);
      SQLFreeStmt(stmt_, SQL_CLOSE);
      ASSERT_TRUE(Exec("UPDATE slo SET v = 50 - 10 * id"));
      bool updatable = false;
      EXPECT_EQ(Rows(s, q.sql, &updatable), q.rows);
      if (!updatable || s.type == SQL_CURSOR_FORWARD_ONLY) continue;
      // The first row shown: column 1 is its v, column 2 its id.
      EXPECT_EQ(a_, q.rows[0] == '4' ? 40 : 10);
      const int shownId = b_;
      a_ = 7;
      aInd_ = 4;
      bInd_ = SQL_COLUMN_IGNORE;
      EXPECT_EQ(SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
          << Diags(SQL_HANDLE_STMT, stmt_);
      SQLFreeStmt(stmt_, SQL_CLOSE);
      EXPECT_EQ(TableV(shownId), 7);
      EXPECT_EQ(TableV(shownId == 1 ? 4 : 1), shownId == 1 ? 10 : 40);
    }
}

// ORDER BY the position or the label of an expression: rows cannot be found again in
// that order by their keys, so every scrollable cursor but a static read-only one runs as
// one, saying so (01S02), as it does for the expression written out; never refused.
TEST_P(CursorLabels, ExpressionsOrderedByPositionOrLabel) {
  const char* const queries[] = {
      "SELECT id, v + 1 AS vp FROM slo ORDER BY 2",
      "SELECT id, v + 1 AS vp FROM slo ORDER BY vp",
      "SELECT id, v + 1 vp FROM slo ORDER BY vp, id",
      "SELECT id, v + 1 AS vp FROM slo ORDER BY 2 DESC",
      "SELECT id, -v AS vp FROM slo ORDER BY vp DESC",
  };
  const char* const rows[] = {"4:11 3:21 2:31 1:41", "4:11 3:21 2:31 1:41", "4:11 3:21 2:31 1:41",
                              "1:41 2:31 3:21 4:11", "4:-10 3:-20 2:-30 1:-40"};
  for (const Shape& s : kShapes)
    for (size_t i = 0; i < sizeof queries / sizeof queries[0]; ++i) {
      SCOPED_TRACE(std::string(s.name) + ": " + queries[i]);
      EXPECT_EQ(Rows(s, queries[i]), rows[i]);
      const bool asked = s.type == SQL_CURSOR_FORWARD_ONLY ||
                         (s.type == SQL_CURSOR_STATIC && s.conc == SQL_CONCUR_READ_ONLY);
      EXPECT_EQ(executed_.find("01S02") != std::string::npos, !asked) << executed_;
      SQLULEN type = 0;
      SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
      EXPECT_EQ(type, asked ? s.type : SQLULEN(SQL_CURSOR_STATIC));
    }
}

KES_E2E_BUILDS(CursorLabels);

}  // namespace
