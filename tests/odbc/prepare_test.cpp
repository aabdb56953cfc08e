// prepare_test.cpp -- SQLPrepare and SQLExecDirect, the cursor settings the
// back end changes at prepare, further results, NativeSql, cursor names, and
// the small statement workers.

#include <cstring>
#include <string>

#include "odbc/stmt.h"
#include "stmt_fake.h"

namespace {

class PrepareTest : public StmtTest {
 protected:
  // A back-end call whose log line starts with call and holds part.
  static bool Logged(const std::string& call, const std::string& part) {
    // The call name must be a prefix of the entry, and the part may stand anywhere in it. For
    // example, Logged("SetOption", ",32030006,1") looks for a SetOption entry holding that text.
    for (const std::string& e : Fake().Calls())
      if (e.rfind(call, 0) == 0 && e.find(part) != std::string::npos) return true;
    return false;
  }
};

// A SELECT is told by its first word, whatever blanks, comments or parentheses stand
// before it.
TEST_F(PrepareTest, SelectIsToldByItsFirstWord) {
  // "selector" shows the first word must be exactly select, not start with it. The apostrophe
  // inside "-- it's" must not open a quote. A select inside a trailing or leading comment does not
  // count.
  Open();
  const struct {
    const char* text;
    uint32_t select;
  } cases[] = {{"select * from t", 1},
               {"SELECT 1", 1},
               {"selector", 0},
               {" select 1", 1},
               {"(select 1)", 1},
               {"-- it's\n /* a */ select 1", 1},
               {"update t set a = 1 -- select", 0},
               {"/* select */ update t set a = 1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)c.text, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(StmtOf(stmt_)->st_isSelect, c.select);
  }
}

// The cursor a positioned statement names stands outside quotes and comments.
TEST_F(PrepareTest, PositionedCursorOutsideQuotesAndComments) {
  // Besides quotes and comments, text inside braces is skipped too. In the last case c5 is ignored
  // and c6, after the closing brace, is taken. st_currentOf is null whenever no clause is found.
  Open();
  const struct {
    const char* text;
    const char* cursor;  // null: not positioned
  } cases[] = {{"update t set a = 1 where current of c1", "c1"},
               {"update t set a = 'current of x' where current of c2", "c2"},
               {"update t set a = 1 -- where current of c3", nullptr},
               {"delete from t /* where current of c4 */ where a = 1", nullptr},
               {"delete from t { where current of c5 } where current of c6", "c6"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)c.text, SQL_NTS), SQL_SUCCESS);
    const char* got = StmtOf(stmt_)->st_currentOf;
    if (c.cursor == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.cursor);
    }
  }
}

TEST_F(PrepareTest, TextLengths) {
  Open();
  // A negative length other than SQL_NTS is refused with HY090. The statement stays allocated,
  // with nothing prepared.
  EXPECT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"select 1", -1), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090");
  EXPECT_EQ(StmtOf(stmt_)->state, STMT_STATE_ALLOCATED);
  EXPECT_EQ(SQLExecDirect(stmt_, nullptr, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY009");
  // The statement is 8 + 39990 + 1 = 39999 bytes, so a length of 40000 ends on the blank that
  // begins the tail. Both prepare and direct execute must send exactly those 40000 bytes.
  std::string longText = "select '" + std::string(40000 - 10, 'x') + "'";
  longText += " trailing text that is not part of the statement";
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)longText.c_str(), 40000), SQL_SUCCESS);
  EXPECT_EQ(SFake().lastPrepared.size(), 40000u);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)longText.c_str(), 40000), SQL_SUCCESS);
  EXPECT_EQ(SFake().lastPrepared.size(), 40000u);
  SQLWCHAR wide[] = {'s', 'e', 'l', 'e', 'c', 't', ' ', '2', 'x', 0};
  // The wide length counts characters, not bytes. A length of 8 stops before 'x', and the narrowed
  // text is "select 2".
  ASSERT_EQ(SQLPrepareW(stmt_, wide, 8), SQL_SUCCESS);
  EXPECT_EQ(SFake().lastPrepared, "select 2");
}

TEST_F(PrepareTest, ChangedCursorSettingsAreOfferedAgainAtTheNextPrepare) {
  Open();
  // The application asks for a keyset cursor. The fake back end then reports a static one at
  // prepare, so the prepare returns 01S02 and the attribute reads back static.
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0),
            SQL_SUCCESS);
  Fake().ints[DRVP_STMT_OPTION + SQL_CURSOR_TYPE] = SQL_CURSOR_STATIC;
  EXPECT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"select 1", SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01S02");
  // ~0 is no cursor type, so a call that writes nothing fails the check.
  SQLULEN type = ~SQLULEN{0};
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_CURSOR_STATIC);

  // The back end now keeps the keyset type. The next prepare must offer the original request
  // again, a SetOption entry carrying 1 (SQL_CURSOR_KEYSET_DRIVEN), so the attribute reads keyset
  // once more.
  Fake().ints[DRVP_STMT_OPTION + SQL_CURSOR_TYPE] = SQL_CURSOR_KEYSET_DRIVEN;
  EXPECT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"select 2", SQL_NTS), SQL_SUCCESS);
  EXPECT_TRUE(Logged("SetOption", ",32030006,1"));
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_CURSOR_KEYSET_DRIVEN);
}

TEST_F(PrepareTest, ForwardOnlyReadOnlyStatementsAreNotReadBack) {
  Open();
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"select 1", SQL_NTS), SQL_SUCCESS);
  EXPECT_FALSE(Logged("GetInfo", ",32030006"));
  EXPECT_FALSE(Logged("GetInfo", ",32030007"));
}

TEST_F(PrepareTest, FailedPrepareLeavesNoPreparedStatement) {
  Open();
  // The first prepare succeeds and leaves a described result. The failing prepare that follows
  // must discard it.
  SFake().columns = {{"a", SQL_INTEGER, 10, 0, 11, 5, 4}};
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"select a from t", SQL_NTS), SQL_SUCCESS);
  // Code 68 with a message carrying SQLSTATE 42000 makes the prepare fail, and that state is
  // posted on the statement.
  SFake().prepareCode = 68;
  Fake().cursorMessages = {"[Informix Server]syntax error[SQLSTATE:42000]"};
  EXPECT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"selec a frm t", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "42000");
  SQLSMALLINT n = 0;
  // After the failed prepare the statement holds nothing prepared, so asking for its columns is a
  // sequence error, HY010.
  EXPECT_EQ(SQLNumResultCols(stmt_, &n), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY010");
}

TEST_F(PrepareTest, ParameterDirectionsStopAtAnUnknownOne) {
  Open();
  // The expected counts read as follows. *I1 and the unprefixed "plain" count as input, *O2 as
  // output, *B3 as in-out, and *U5 as one unknown. *O6, after the unknown, is not counted as
  // output.
  SFake().params = {{"*I1", SQL_INTEGER},   {"*O2", SQL_INTEGER}, {"*B3", SQL_INTEGER},
                    {"plain", SQL_INTEGER}, {"*U5", SQL_INTEGER}, {"*O6", SQL_INTEGER}};
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"execute procedure p(?,?,?,?,?,?)", SQL_NTS), SQL_SUCCESS);
  const Stmt* s = StmtOf(stmt_);
  EXPECT_EQ(s->st_numInParams, 2);
  EXPECT_EQ(s->st_numOutParams, 1);
  EXPECT_EQ(s->st_numInOutParams, 1);
  EXPECT_EQ(s->st_paramDirUnknown, 1);
  SQLSMALLINT n = 0;
  // The direction counts stop early, but all 6 parameters are still counted and described.
  ASSERT_EQ(SQLNumParams(stmt_, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 6);
  SQLSMALLINT type = 0;
  ASSERT_EQ(SQLDescribeParam(stmt_, 2, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_INTEGER);
  // 7 is past the 6 markers, so it fails with 07009.
  EXPECT_EQ(SQLDescribeParam(stmt_, 7, &type, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "07009");
}

TEST_F(PrepareTest, ExecDirectLeavesAResultPending) {
  Open();
  SFake().columns = {{"a", SQL_INTEGER, 10, 0, 11, 5, 4}};
  // Direct execution must call the back end's Execute, not just prepare.
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"select a from t", SQL_NTS), SQL_SUCCESS);
  EXPECT_TRUE(Fake().Called("Execute"));
  EXPECT_EQ(StmtOf(stmt_)->st_flags & 0x3, 0x3);
  SQLLEN rows = 0;
  ASSERT_EQ(SQLRowCount(stmt_, &rows), SQL_SUCCESS);
  // 7 is the row count the fake back end reports for this execution.
  EXPECT_EQ(rows, 7);
  ASSERT_EQ(SQLCloseCursor(stmt_), SQL_SUCCESS);
  // The fake now describes one parameter marker and nothing is bound, so execution fails with
  // 07002.
  SFake().params = {{"p", SQL_INTEGER}};
  EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"select a from t where a = ?", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "07002");
}

TEST_F(PrepareTest, MoreResults) {
  Open();
  // Without the more-results capability bit the call answers SQL_NO_DATA by itself, both before
  // and after a result. The back end's MoreResults is never called.
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"select 1", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);
  EXPECT_FALSE(Fake().Called("MoreResults"));

  // Reopening with both capability bits lets further results and parameter sets reach the back
  // end.
  Open(DRV_CAPBIT_MORE_RESULTS | DRV_CAPBIT_PARAM_OP);
  SFake().columns = {{"a", SQL_INTEGER, 10, 0, 11, 5, 4}};
  SQLULEN processed = 0;
  // With 3 parameter sets the processed counter starts at 1 after execution. It climbs to 2 and
  // then 3, and stays at 3 for the last two results, never passing the set size.
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"select a from t", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(processed, 1u);
  // The second result has no columns (the count of an UPDATE), the others do.
  SFake().moreResults = {0, 0, 0, 0};
  SFake().nextResults = {
      {{"b", SQL_INTEGER, 10, 0, 11, 5, 4}}, {}, {{"c", SQL_CHAR, 1, 0, 1, 1, 2}}, {}};
  for (SQLULEN want : {2u, 3u, 3u, 3u}) {
    EXPECT_EQ(SQLMoreResults(stmt_), SQL_SUCCESS);
    EXPECT_EQ(processed, want);
  }
  // The fake's queue of four results is used up, so the fifth call has nothing more and answers
  // SQL_NO_DATA.
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_NO_DATA);

  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"select a from t", SQL_NTS), SQL_SUCCESS);
  // A failure code from the back end while moving to the next result is posted with the SQLSTATE
  // from its message.
  SFake().moreResults = {68};
  Fake().cursorMessages = {"[Informix Server]broken[SQLSTATE:HY000]"};
  EXPECT_EQ(SQLMoreResults(stmt_), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY000");
}

TEST_F(PrepareTest, NativeSql) {
  Open();
  SFake().nativeSql = "select {fn ucase(a)} from t translated";
  char out[16];
  SQLINTEGER len = 0;
  // 16 bytes hold 15 characters and a terminator. The length reports the whole translation, and
  // the cut is flagged 01004.
  EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR*)"select 1", SQL_NTS, (SQLCHAR*)out, sizeof out, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, static_cast<SQLINTEGER>(SFake().nativeSql.size()));
  EXPECT_EQ(std::string(out), SFake().nativeSql.substr(0, 15));
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "01004");
  // A large application buffer is not cut to 16 bits on its way.
  std::string big(70000, '\0');
  EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR*)"select 1", SQL_NTS, (SQLCHAR*)big.data(), 70000, &len),
            SQL_SUCCESS);
  EXPECT_STREQ(big.c_str(), SFake().nativeSql.c_str());
  // Nor is a translation of 64 KB or more, whole in a buffer that holds it, and
  // reported at its full length where the buffer is short.
  SFake().nativeSql = std::string(69990, 'x') + " translated";
  big.assign(80000, '\0');
  EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR*)"select 1", SQL_NTS, (SQLCHAR*)big.data(), 80000, &len),
            SQL_SUCCESS);
  EXPECT_EQ(len, 70001);
  EXPECT_EQ(big.c_str(), SFake().nativeSql);
  EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR*)"select 1", SQL_NTS, (SQLCHAR*)big.data(), 70001, &len),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 70001);
  EXPECT_EQ(big.c_str(), SFake().nativeSql.substr(0, 70000));
  SFake().nativeSql = "select {fn ucase(a)} from t translated";

  SQLWCHAR wide[64];
  // The translation is 38 characters and fits the 64 wide characters. The length must equal the
  // character count, not the byte count.
  EXPECT_EQ(SQLNativeSqlW(dbc_, (SQLWCHAR*)u"select 1", SQL_NTS, wide, 64, &len), SQL_SUCCESS);
  EXPECT_EQ(len, static_cast<SQLINTEGER>(SFake().nativeSql.size()));
  EXPECT_EQ(wide[0], 's');

  // A negative text length other than SQL_NTS is refused with HY090.
  EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR*)"select 1", -7, (SQLCHAR*)out, sizeof out, &len),
            SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "HY090");
  // Back-end failure code 68 is expected to surface here as 42000.
  SFake().nativeSqlCode = 68;
  EXPECT_EQ(SQLNativeSql(dbc_, (SQLCHAR*)"select {fn", SQL_NTS, (SQLCHAR*)out, sizeof out, &len),
            SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "42000");
}

TEST_F(PrepareTest, CursorNames) {
  Open();
  SFake().cursorName = "SQL_CUR_LONG_NAME";
  char name[8];
  SQLSMALLINT len = 0;
  // 8 bytes hold 7 characters ("SQL_CUR") and a terminator. The length is the full 17 of
  // "SQL_CUR_LONG_NAME".
  EXPECT_EQ(SQLGetCursorName(stmt_, (SQLCHAR*)name, sizeof name, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(name, "SQL_CUR");
  EXPECT_EQ(len, 17);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01004");
  SQLWCHAR wide[32];
  // 32 wide characters hold all 17, so the last one, 'E', lands in wide[16].
  EXPECT_EQ(SQLGetCursorNameW(stmt_, wide, 32, &len), SQL_SUCCESS);
  EXPECT_EQ(len, 17);
  EXPECT_EQ(wide[16], 'E');
  EXPECT_EQ(SQLGetCursorName(stmt_, (SQLCHAR*)name, -1, &len), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090");
  // A failure code from the back end while reading the name makes the call fail.
  SFake().cursorNameCode = 24;
  EXPECT_EQ(SQLGetCursorName(stmt_, (SQLCHAR*)name, sizeof name, &len), SQL_ERROR);

  // A length of 6 limits the name sent to the back end to its first six characters, "orders".
  EXPECT_EQ(SQLSetCursorName(stmt_, (SQLCHAR*)"orders_cursor", 6), SQL_SUCCESS);
  EXPECT_TRUE(Fake().Called("SetCursorName orders"));
  // From here the back end refuses to set a name. The negative length on the next call is expected
  // to report HY090.
  SFake().setCursorNameCode = 24;
  EXPECT_EQ(SQLSetCursorName(stmt_, (SQLCHAR*)"x", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(SQLSetCursorName(stmt_, (SQLCHAR*)"x", -9), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090");
}

TEST_F(PrepareTest, ParameterSetsNeedTheBackEnd) {
  Open();
  SQLULEN processed = 0;
  // Without DRV_CAPBIT_PARAM_OP only a single parameter set is accepted. Asking for 2 fails with
  // IM001.
  EXPECT_EQ(SQLParamOptions(stmt_, 1, &processed), SQL_SUCCESS);
  EXPECT_EQ(SQLParamOptions(stmt_, 2, &processed), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "IM001");
  // After reopening with the capability bit, 0 sets is refused. 5 is accepted and reads back as
  // SQL_ATTR_PARAMSET_SIZE.
  Open(DRV_CAPBIT_PARAM_OP);
  EXPECT_EQ(SQLParamOptions(stmt_, 0, &processed), SQL_ERROR);
  EXPECT_EQ(SQLParamOptions(stmt_, 5, &processed), SQL_SUCCESS);
  SQLULEN sets = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, &sets, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(sets, 5u);
}

}  // namespace
