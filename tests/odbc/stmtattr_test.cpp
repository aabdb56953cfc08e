// stmtattr_test.cpp -- statement options and attributes: what reaches the back
// end, what the statement stores when the back end changes a value, ODBC 2
// options against ODBC 3 attributes, pointer attributes cleared by NULL, and
// the descriptor attributes.

#include <cstring>
#include <string>

#include "odbc/stmt.h"
#include "stmt_fake.h"

namespace {

// Fixture whose every test starts from StmtTest's setup and then opens with the
// DRV_CAPBIT_MAX_LENGTH capability bit, which the max-length cases below run against.
class StmtAttrTest : public StmtTest {
 protected:
  void SetUp() override {
    StmtTest::SetUp();
    Open(DRV_CAPBIT_MAX_LENGTH);
  }
  // Makes the back end put `inForce` in force when option is set.
  static void Adjusts(uint16_t option, int32_t inForce) {
    // Answer 75 is what the option cases read as "put the value in force"; the value itself goes
    // in ints under the same key, DRVP_STMT_OPTION plus the option number, so each option has its
    // own pair of slots.
    Fake().setAnswers[DRVP_STMT_OPTION + option] = 75;
    Fake().ints[DRVP_STMT_OPTION + option] = inForce;
  }
};

// One SQLSetStmtOption call: the value sent, how the back end answers, the expected return code
// and SQLSTATE, and what SQLGetStmtOption reads back afterwards.
struct OptionCase {
  const char* name;
  uint16_t option;
  SQLULEN value;
  int32_t backEnd;  // 0 accepts, 75 puts `inForce` in force, another code refuses
  int32_t inForce;
  SQLRETURN rc;
  const char* state;
  // Compared in full only for max length, keyset size and rowset size; for every other option only
  // the low 32 bits are compared.
  SQLULEN readBack;
};

TEST_F(StmtAttrTest, OptionsAreSentAndTheValueInForceIsKept) {
  const OptionCase cases[] = {
      {"cursor type accepted", SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, 0, 0, SQL_SUCCESS, nullptr,
       SQL_CURSOR_STATIC},
      {"cursor type lowered", SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, 75, SQL_CURSOR_STATIC,
       SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_STATIC},
      {"cursor type refused", SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, 43, 0, SQL_ERROR, "HY092",
       SQL_CURSOR_FORWARD_ONLY},
      {"concurrency lowered", SQL_CONCURRENCY, SQL_CONCUR_VALUES, 75, SQL_CONCUR_LOCK,
       SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_LOCK},
      {"keyset size", SQL_KEYSET_SIZE, 40, 0, 0, SQL_SUCCESS, nullptr, 40},
      {"rowset size lowered", SQL_ROWSET_SIZE, 500, 75, 100, SQL_SUCCESS_WITH_INFO, "01S02", 100},
      {"rowset size 0 is 1", SQL_ROWSET_SIZE, 0, 0, 0, SQL_SUCCESS, nullptr, 1},
      {"query timeout not capable", SQL_QUERY_TIMEOUT, 30, 43, 0, SQL_SUCCESS_WITH_INFO, "01S02",
       0},
      // Beyond what the cursor holds: the largest it holds, where -5 was taken as none.
      {"query timeout of 2^64 - 5", SQL_QUERY_TIMEOUT, static_cast<SQLULEN>(-5), 0, 0,
       SQL_SUCCESS_WITH_INFO, "01S02", 0x7FFFFFFF},
      {"max length raised to the least", SQL_MAX_LENGTH, 100, 0, 0, SQL_SUCCESS_WITH_INFO, "01S02",
       8192},
      {"max length 0", SQL_MAX_LENGTH, 0, 0, 0, SQL_SUCCESS, nullptr, 0},
      {"retrieve data changed is refused", SQL_RETRIEVE_DATA, 0, 75, 1, SQL_ERROR, "HY092",
       SQL_RD_ON},
      {"variable bookmarks read back as such", SQL_USE_BOOKMARKS, SQL_UB_VARIABLE, 0, 0,
       SQL_SUCCESS, nullptr, SQL_UB_VARIABLE},
      {"any other bookmark value is refused", SQL_USE_BOOKMARKS, 7, 0, 0, SQL_ERROR, "HY024",
       SQL_UB_OFF},
      {"fixed bookmarks", SQL_USE_BOOKMARKS, SQL_UB_ON, 0, 0, SQL_SUCCESS, nullptr, SQL_UB_ON},
      {"query timeout accepted", SQL_QUERY_TIMEOUT, 30, 0, 0, SQL_SUCCESS, nullptr, 30},
      {"bind type stored", SQL_BIND_TYPE, 24, 0, 0, SQL_SUCCESS, nullptr, 24},
      {"unknown option", 13, 0, 0, 0, SQL_ERROR, "HY092", 0},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // setAnswers is emptied per case so one case's refusal or adjustment cannot answer for the
    // next; ints is left as it is.
    Fake().setAnswers.clear();
    if (c.backEnd == 75) {
      Adjusts(c.option, c.inForce);
    } else if (c.backEnd != 0) {
      // Any other nonzero code refuses. The same 43 gives HY092 with the old value kept for cursor
      // type, but 01S02 with a read-back of 0 for query timeout.
      Fake().setAnswers[DRVP_STMT_OPTION + c.option] = c.backEnd;
    }
    // A new statement per case, so the value read back comes from this case's set and not an
    // earlier one.
    SQLHSTMT s = NewStmt();
    EXPECT_EQ(SQLSetStmtOption(s, c.option, c.value), c.rc);
    // A null state means the case checks no SQLSTATE.
    if (c.state != nullptr) {
      EXPECT_EQ(State(SQL_HANDLE_STMT, s), c.state);
    }
    // The unknown option 13 has nothing to read back.
    if (c.option == 13) continue;
    // Filled with a 0x5A pattern so a getter that writes only 4 bytes leaves the upper half
    // showing; that is why the narrow options are masked before comparing.
    SQLULEN v = 0x5A5A5A5A5A5A5A5Aull;
    // Example: the query timeout of 2^64 - 5 reads back as 0x7FFFFFFF after the mask; a full
    // 8-byte compare would also see the upper pattern bytes for this narrow option.
    SQLSMALLINT wide =
        c.option == SQL_MAX_LENGTH || c.option == SQL_KEYSET_SIZE || c.option == SQL_ROWSET_SIZE;
    ASSERT_EQ(SQLGetStmtOption(s, c.option, &v), SQL_SUCCESS);
    EXPECT_EQ(wide ? v : (v & 0xFFFFFFFF), c.readBack);
  }
}

// With a prepared statement set by hand at row 4 of a 10-row block, asking for rowset size 5
// answers 01S02 and sc_rowsetSize stays 1.
TEST_F(StmtAttrTest, RowsetSizeMidBlockIsKept) {
  Stmt* s = StmtOf(stmt_);
  s->state = STMT_STATE_PREPARED;
  s->st_block.rowCount = 10;
  s->st_blockRow = 4;
  EXPECT_EQ(SQLSetStmtOption(stmt_, SQL_ROWSET_SIZE, 5), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01S02");
  EXPECT_EQ(s->st_cursor.sc_rowsetSize, 1);
  // Restores the allocated state that was changed by hand above.
  s->state = STMT_STATE_ALLOCATED;
}

// The same setting through either interface reads the same through the other;
// every numeric attribute is written as the SQLULEN it is.
TEST_F(StmtAttrTest, OptionsAndAttributesAgree) {
  // Each value is set once through SQLSetStmtAttr and once through SQLSetStmtOption, and both
  // times read through SQLGetStmtAttr.
  struct Case {
    const char* name;
    SQLINTEGER attr;
    SQLULEN value;
  } cases[] = {
      {"max rows", SQL_ATTR_MAX_ROWS, 0x7FFFFFF5ull},
      {"max length", SQL_ATTR_MAX_LENGTH, 10000},
      {"keyset size", SQL_ATTR_KEYSET_SIZE, 12},
      {"row array size", SQL_ATTR_ROW_ARRAY_SIZE, 25},
      {"cursor type", SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN},
      {"concurrency", SQL_ATTR_CONCURRENCY, SQL_CONCUR_ROWVER},
      {"noscan", SQL_ATTR_NOSCAN, SQL_NOSCAN_ON},
      {"row bind type", SQL_ATTR_ROW_BIND_TYPE, 48},
      {"retrieve data", SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The back end reports what it was given.
    Fake().ints[DRVP_STMT_OPTION + static_cast<uint16_t>(c.attr)] = static_cast<int32_t>(c.value);
    for (bool viaAttr : {true, false}) {
      SQLHSTMT s = NewStmt();
      if (viaAttr) {
        ASSERT_EQ(SQLSetStmtAttr(s, c.attr, reinterpret_cast<SQLPOINTER>(c.value), 0), SQL_SUCCESS);
      } else {
        // On the ODBC 2 road the row array size goes as SQL_ROWSET_SIZE; every other attribute
        // number is passed as the option number unchanged.
        ASSERT_EQ(
            SQLSetStmtOption(s,
                             static_cast<SQLUSMALLINT>(
                                 c.attr == SQL_ATTR_ROW_ARRAY_SIZE ? SQL_ROWSET_SIZE : c.attr),
                             c.value),
            SQL_SUCCESS);
      }
      SQLULEN got;
      // All bytes 0xFF so a getter writing only 32 bits fails the compare: max rows 0x7FFFFFF5
      // would read as 0xFFFFFFFF7FFFFFF5.
      memset(&got, 0xFF, sizeof got);
      ASSERT_EQ(SQLGetStmtAttr(s, c.attr, &got, 0, nullptr), SQL_SUCCESS);
      EXPECT_EQ(got, c.value);
    }
  }
}

TEST_F(StmtAttrTest, NullClearsPointerAttributes) {
  const SQLINTEGER attrs[] = {SQL_ATTR_ROWS_FETCHED_PTR,      SQL_ATTR_ROW_STATUS_PTR,
                              SQL_ATTR_PARAMS_PROCESSED_PTR,  SQL_ATTR_PARAM_STATUS_PTR,
                              SQL_ATTR_FETCH_BOOKMARK_PTR,    SQL_ATTR_ROW_BIND_OFFSET_PTR,
                              SQL_ATTR_PARAM_BIND_OFFSET_PTR, SQL_ATTR_ROW_OPERATION_PTR};
  // Each pointer attribute takes a local address, reads back that same address, then reads back
  // null after NULL is set.
  for (SQLINTEGER attr : attrs) {
    SCOPED_TRACE(attr);
    SQLULEN target[4];
    ASSERT_EQ(SQLSetStmtAttr(stmt_, attr, target, SQL_IS_POINTER), SQL_SUCCESS);
    void* got = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, attr, &got, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, target);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, attr, nullptr, SQL_IS_POINTER), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(stmt_, attr, &got, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, nullptr);
  }
  // The rows-fetched pointer was set and cleared above; the IRD's rows-processed field reads null.
  // p starts at 1 so an output left unwritten would show.
  SQLHDESC ird = DescAttr(stmt_, SQL_ATTR_IMP_ROW_DESC);
  void* p = reinterpret_cast<void*>(1);
  ASSERT_EQ(SQLGetDescField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &p, SQL_IS_POINTER, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(p, nullptr);
}

TEST_F(StmtAttrTest, DescriptorAttributes) {
  SQLHSTMT other = NewStmt();
  SQLHDESC othersArd = DescAttr(other, SQL_ATTR_APP_ROW_DESC);
  // Another statement's own ARD may not become this statement's ARD.
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_ROW_DESC, othersArd, 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY017");

  // A second connection on the same environment, so the descriptor allocated on it belongs to that
  // connection.
  SQLHDBC second = Connected(env_);
  SQLHDESC foreign = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, second, &foreign), SQL_SUCCESS);
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, foreign, 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY024");
  // A value that is no descriptor handle at all is refused with the same state as the foreign one.
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, (SQLPOINTER)0x77770001, 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY024");

  SQLHDESC apd = nullptr;
  SQLINTEGER len = 0;
  // The length comes back as SQL_IS_POINTER and the handle is still the statement's st_apd, so
  // neither refused set replaced the APD.
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_APP_PARAM_DESC, &apd, 0, &len), SQL_SUCCESS);
  EXPECT_EQ(len, SQL_IS_POINTER);
  EXPECT_EQ(StmtOf(stmt_)->st_apd, DescOf(apd));
  // The implementation row descriptor cannot be set; this answers HY092 rather than HY024.
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_IMP_ROW_DESC, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY092");
}

TEST_F(StmtAttrTest, RowSizeBeyondDescriptorRangeRefused) {
  for (SQLINTEGER attr : {SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_PARAM_BIND_TYPE}) {
    SCOPED_TRACE(attr);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, attr, (SQLPOINTER)24, 0), SQL_SUCCESS);
    // 0x100000008 would read as 8 if cut to 32 bits; it is refused and the 24 set just before is
    // still read back.
    EXPECT_EQ(SQLSetStmtAttr(stmt_, attr, (SQLPOINTER)0x100000008ull, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY024");
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, attr, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, 24u);
  }
}

TEST_F(StmtAttrTest, ArraySizeZeroIsRefusedAndTheOldSizeKept) {
  const struct {
    SQLINTEGER attr;
    SQLULEN size;
  } cases[] = {{SQL_ATTR_ROW_ARRAY_SIZE, 3}, {SQL_ATTR_PARAMSET_SIZE, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, c.attr, (SQLPOINTER)c.size, 0), SQL_SUCCESS);
    // Zero is refused for both the row array size and the parameter-set size, and the size set
    // before it stays.
    EXPECT_EQ(SQLSetStmtAttr(stmt_, c.attr, (SQLPOINTER)0, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY024");
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtAttr(stmt_, c.attr, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, c.size);
  }
}

TEST_F(StmtAttrTest, CursorShapeAttributes) {
  // An insensitive cursor reads back as static, read-only and scrollable.
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_SENSITIVITY, (SQLPOINTER)SQL_INSENSITIVE, 0),
            SQL_SUCCESS);
  SQLULEN v = ~SQLULEN{0};
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQL_CURSOR_STATIC);
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CONCURRENCY, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQL_CONCUR_READ_ONLY);
  v = ~SQLULEN{0};
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_SCROLLABLE, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, SQL_SCROLLABLE);
  // 5 is none of the sensitivity values.
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_SENSITIVITY, (SQLPOINTER)5, 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY024");

  // Turning the automatic IPD on is answered with info, and the attribute still reads 0.
  EXPECT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ENABLE_AUTO_IPD, (SQLPOINTER)SQL_TRUE, 0),
            SQL_SUCCESS_WITH_INFO);
  v = ~SQLULEN{0};
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ENABLE_AUTO_IPD, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 0u);
}

TEST_F(StmtAttrTest, BookmarkAndRowNumberNeedAResult) {
  SQLULEN v = 0;
  // With no result set both the bookmark and the row number answer 24000.
  EXPECT_EQ(SQLGetStmtOption(stmt_, SQL_GET_BOOKMARK, &v), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
  EXPECT_EQ(SQLGetStmtOption(stmt_, SQL_ROW_NUMBER, &v), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "24000");
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"select 1 from t", SQL_NTS), SQL_SUCCESS);
  // After a select the bookmark still fails, now with HY011.
  EXPECT_EQ(SQLGetStmtOption(stmt_, SQL_GET_BOOKMARK, &v), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY011");
  // Set above 2^32 by hand so the option must return the full SQLULEN, 0x100000003, not 3.
  StmtOf(stmt_)->st_rowNumber = 0x100000003ull;
  v = 0;
  EXPECT_EQ(SQLGetStmtOption(stmt_, SQL_ROW_NUMBER, &v), SQL_SUCCESS);
  EXPECT_EQ(v, 0x100000003ull);
}

// A connection's ODBC 2 statement option reaches its statements until one refuses.
TEST_F(StmtAttrTest, ConnectionDefaultReachesEveryStatement) {
  // ODBC 2 environment; both statements exist before the connection option is set, so the keyset
  // size of 9 reaches statements already allocated.
  SQLHENV env2 = NewEnv(SQL_OV_ODBC2);
  SQLHDBC dbc = Connected(env2);
  SQLHSTMT a = nullptr, b = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc, &a), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(dbc, &b), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectOption(dbc, SQL_KEYSET_SIZE, 9), SQL_SUCCESS);
  for (SQLHSTMT s : {a, b}) {
    SQLULEN v = 0;
    ASSERT_EQ(SQLGetStmtOption(s, SQL_KEYSET_SIZE, &v), SQL_SUCCESS);
    EXPECT_EQ(v, 9u);
  }
}

}  // namespace
