// arg_checks_e2e_test.cpp -- values and arguments the driver cannot take as given. An
// attribute value beyond what the driver holds becomes the nearest one it holds, with
// 01S02, and reads back as that; one that would name something else once cut is
// refused. An argument out of its range is refused with its own state and changes
// nothing. The attribute cases run through the Driver Manager and on the library loaded
// directly; the argument checks, most of which the Driver Manager makes itself, on the
// library loaded directly, as an XA monitor loads it.

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "direct_api.h"
#include "e2e_db.h"

namespace {

// Checks, on each build, how the driver answers attribute values it cannot hold and arguments
// outside their range. Besides the fixture's Driver Manager connection (dbc_, stmt_), SetUp makes
// a second connection by loading the library directly through DirectApi, with one statement on it;
// TearDown releases them in reverse. Roads gives both routes the same set of statement and
// connection calls, so one table of attribute cases runs twice. The argument checks call the
// loaded library's functions by name. The constants are the values at and just past 32 bits that
// the cases feed in.
constexpr SQLULEN kMax32 = INT32_MAX;
// Every bit set: the largest value an SQLULEN holds, far past any 32-bit attribute.
constexpr SQLULEN kAllOnes = ~SQLULEN{0};
// 2^32, the first value whose low 32 bits are all zero. Adding a valid value such as
// SQL_CURSOR_STATIC gives a number that, cut to 32 bits, would read as that value, so the driver
// must refuse it rather than take it.
constexpr SQLULEN k2p32 = SQLULEN{1} << 32;
constexpr SQLULEN k2p40 = SQLULEN{1} << 40;

// One way of reaching the driver: its statement calls and the state of their diagnostics.
struct Road {
  const char* name;
  // alloc and release make and free a statement on dbc. set and get pass a statement attribute as
  // an SQLULEN, setConn passes a connection attribute, and state reads the state of a handle's
  // diagnostics.
  std::function<SQLRETURN(SQLHDBC, SQLHSTMT*)> alloc;
  std::function<void(SQLHSTMT)> release;
  std::function<SQLRETURN(SQLHSTMT, SQLINTEGER, SQLULEN)> set;
  std::function<SQLRETURN(SQLHSTMT, SQLINTEGER, SQLULEN*)> get;
  std::function<SQLRETURN(SQLHDBC, SQLINTEGER, SQLULEN)> setConn;
  std::function<std::string(SQLSMALLINT, SQLHANDLE)> state;
  // The connection this route's statements are allocated on: the fixture's dbc_ or the directly
  // loaded dconn_.
  SQLHDBC dbc;
};

class ArgChecks : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    denv_ = api_.NewEnv();
    // Connects through the directly loaded library to the build's data source and the e2edata
    // database; a null handle means the connect failed.
    dconn_ = api_.Connect(denv_, std::string("DSN=") + GetParam().dsn +
                                     ";DATABASE=e2edata@kes_e2e_data");
    ASSERT_NE(dconn_, nullptr);
    ASSERT_EQ(api_.AllocHandle(SQL_HANDLE_STMT, dconn_, &dstmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    // Only what SetUp got to is freed, since a failed ASSERT there leaves later members null. The
    // statement is freed before its connection.
    if (dstmt_ != nullptr) {
      EXPECT_EQ(api_.FreeHandle(SQL_HANDLE_STMT, dstmt_), SQL_SUCCESS);
    }
    if (dconn_ != nullptr) api_.Release(denv_, dconn_);
    DbTest::TearDown();
  }

  // Builds both routes afresh on each call. The direct route captures api_ by reference, so the
  // returned Roads must not outlive the fixture.
  std::vector<Road> Roads() {
    Road dm{"Driver Manager",
            [](SQLHDBC c, SQLHSTMT* s) { return SQLAllocHandle(SQL_HANDLE_STMT, c, s); },
            [](SQLHSTMT s) { SQLFreeHandle(SQL_HANDLE_STMT, s); },
            [](SQLHSTMT s, SQLINTEGER a, SQLULEN v) {
              return SQLSetStmtAttr(s, a, reinterpret_cast<SQLPOINTER>(v), 0);
            },
            [](SQLHSTMT s, SQLINTEGER a, SQLULEN* v) {
              // The attribute is read into one SQLULEN whatever its type, with that size given as
              // the buffer length.
              return SQLGetStmtAttr(s, a, v, sizeof *v, nullptr);
            },
            [](SQLHDBC c, SQLINTEGER a, SQLULEN v) {
              return SQLSetConnectAttr(c, a, reinterpret_cast<SQLPOINTER>(v), 0);
            },
            [](SQLSMALLINT t, SQLHANDLE h) { return State(t, h); }, dbc_};
    const DirectApi& api = api_;
    Road direct{"direct",
                [&api](SQLHDBC c, SQLHSTMT* s) { return api.AllocHandle(SQL_HANDLE_STMT, c, s); },
                [&api](SQLHSTMT s) { api.FreeHandle(SQL_HANDLE_STMT, s); },
                [&api](SQLHSTMT s, SQLINTEGER a, SQLULEN v) {
                  return api.SetStmtAttr(s, a, reinterpret_cast<SQLPOINTER>(v));
                },
                [&api](SQLHSTMT s, SQLINTEGER a, SQLULEN* v) { return api.GetStmtAttr(s, a, v); },
                [&api](SQLHDBC c, SQLINTEGER a, SQLULEN v) {
                  using Fn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
                  return api.TextFn<Fn>("SQLSetConnectAttr")(c, a, reinterpret_cast<SQLPOINTER>(v),
                                                             0);
                },
                [&api](SQLSMALLINT t, SQLHANDLE h) { return api.State(t, h); }, dconn_};
    return {dm, direct};
  }

  // Declared before the handles and built from the build parameter, so the direct route loads that
  // build's library.
  DirectApi api_{GetParam()};
  SQLHENV denv_ = nullptr;
  SQLHDBC dconn_ = nullptr;
  SQLHSTMT dstmt_ = nullptr;
};

// Each case on a statement of its own: the answer, its state, and what the attribute
// reads afterwards (what is in force).
TEST_P(ArgChecks, StatementAttributesHoldWhatTheyAnswer) {
  struct Case {
    const char* what;
    SQLINTEGER attr;
    SQLULEN value;
    const char* state;  // "" for SQL_SUCCESS
    // What the attribute reads afterwards on the same statement: the value in force after the set,
    // whether it was taken, cut or refused.
    SQLULEN readBack;
  };
  // A value past 32 bits that still means the same thing is cut to the nearest held value with
  // 01S02; for example, 2^32 + 1 for the timeout reads back 2147483647. A value whose low 32 bits
  // would name a different setting, such as 2^32 + SQL_CURSOR_STATIC, is refused with HY024, and
  // the attribute keeps its default.
  const Case cases[] = {
      {"timeout past 32 bits", SQL_ATTR_QUERY_TIMEOUT, k2p32 + 1, "01S02", kMax32},
      {"timeout of all ones", SQL_ATTR_QUERY_TIMEOUT, kAllOnes, "01S02", kMax32},
      {"timeout of 2^31", SQL_ATTR_QUERY_TIMEOUT, SQLULEN{1} << 31, "01S02", kMax32},
      {"largest timeout held", SQL_ATTR_QUERY_TIMEOUT, kMax32, "", kMax32},
      {"row limit of all ones", SQL_ATTR_MAX_ROWS, kAllOnes, "01S02", kMax32},
      {"row limit of 2^32", SQL_ATTR_MAX_ROWS, k2p32, "01S02", kMax32},
      {"row limit", SQL_ATTR_MAX_ROWS, 7, "", 7},
      {"keyset size of 2^40", SQL_ATTR_KEYSET_SIZE, k2p40, "01S02", 5000},
      {"rowset size of 2^40", SQL_ATTR_ROW_ARRAY_SIZE, k2p40, "01S02", 100},
      {"parameter sets past 32 bits", SQL_ATTR_PARAMSET_SIZE, k2p32 + 1, "01S02", kMax32},
      {"parameter sets", SQL_ATTR_PARAMSET_SIZE, 3, "", 3},
      {"cursor type past 32 bits", SQL_ATTR_CURSOR_TYPE, k2p32 + SQL_CURSOR_STATIC, "HY024",
       SQL_CURSOR_FORWARD_ONLY},
      {"concurrency past 32 bits", SQL_ATTR_CONCURRENCY, k2p32 + SQL_CONCUR_LOCK, "HY024",
       SQL_CONCUR_READ_ONLY},
      {"retrieve data of 2^32", SQL_ATTR_RETRIEVE_DATA, k2p32, "HY024", SQL_RD_ON},
      {"no scan of 2^32 + 1", SQL_ATTR_NOSCAN, k2p32 + 1, "HY024", SQL_NOSCAN_OFF},
      {"asynchronous of 2^32 + 1", SQL_ATTR_ASYNC_ENABLE, k2p32 + 1, "HY024",
       SQL_ASYNC_ENABLE_OFF},
      {"row size past 32 bits", SQL_ATTR_ROW_BIND_TYPE, k2p32 + 8, "HY024", SQL_BIND_BY_COLUMN},
  };
  // Every case runs on every route, each on a fresh statement so that no earlier set can leak into
  // its read-back.
  for (const Road& road : Roads()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.what);
      SQLHSTMT s = nullptr;
      ASSERT_EQ(road.alloc(road.dbc, &s), SQL_SUCCESS);
      const SQLRETURN rc = road.set(s, c.attr, c.value);
      // The diagnostic is read only when there is one; a plain SQL_SUCCESS expects the empty
      // state.
      const std::string state = rc == SQL_SUCCESS ? "" : road.state(SQL_HANDLE_STMT, s);
      EXPECT_EQ(state, c.state);
      // The expected return follows from the state: empty gives SQL_SUCCESS, a state starting with
      // '0' such as 01S02 gives SQL_SUCCESS_WITH_INFO, and anything else such as HY024 gives
      // SQL_ERROR.
      EXPECT_EQ(rc, c.state[0] == '\0'          ? SQL_SUCCESS
                    : c.state[0] == '0'         ? SQL_SUCCESS_WITH_INFO
                                                : SQL_ERROR);
      // Seeded with a value no case expects, so a get that writes nothing fails the comparison.
      SQLULEN got = 12345;
      EXPECT_EQ(road.get(s, c.attr, &got), SQL_SUCCESS) << road.state(SQL_HANDLE_STMT, s);
      EXPECT_EQ(got, c.readBack);
      road.release(s);
    }
  }
}

// Statement attributes set on the connection are its statements' defaults: a value
// beyond them is cut as on a statement, and a new statement starts from what is held,
// its cursor too (a row limit given on the connection used to let every row through).
TEST_P(ArgChecks, ConnectionDefaultsHoldWhatTheyAnswer) {
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.name);
    // A row limit of 2 on the connection becomes the default for statements allocated after it.
    ASSERT_EQ(road.setConn(road.dbc, SQL_ATTR_MAX_ROWS, 2), SQL_SUCCESS);
    SQLHSTMT limited = nullptr;
    ASSERT_EQ(road.alloc(road.dbc, &limited), SQL_SUCCESS);
    int rows = 0;
    // The Driver Manager route executes through the global functions and the direct route through
    // api_, each on a statement of its own connection.
    if (road.dbc == dbc_) {
      ASSERT_EQ(SQLExecDirect(limited, (SQLCHAR*)"select tabid from systables", SQL_NTS),
                SQL_SUCCESS);
      while (SQLFetch(limited) == SQL_SUCCESS) ++rows;
    } else {
      ASSERT_EQ(api_.ExecDirect(limited, "select tabid from systables"), SQL_SUCCESS);
      while (api_.Fetch(limited) == SQL_SUCCESS) ++rows;
    }
    // The statement inherited the connection's limit, so the fetch loop stops at two rows however
    // many the catalog holds.
    EXPECT_EQ(rows, 2);
    road.release(limited);
    for (SQLINTEGER attr : {SQL_ATTR_QUERY_TIMEOUT, SQL_ATTR_MAX_ROWS}) {
      SCOPED_TRACE(attr);
      // 2^32 + 1 on the connection is cut as it would be on a statement: SQL_SUCCESS_WITH_INFO
      // with 01S02 on the connection handle, and a statement made afterwards reads 2147483647.
      EXPECT_EQ(road.setConn(road.dbc, attr, k2p32 + 1), SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(road.state(SQL_HANDLE_DBC, road.dbc), "01S02");
      SQLHSTMT s = nullptr;
      ASSERT_EQ(road.alloc(road.dbc, &s), SQL_SUCCESS);
      SQLULEN got = 0;
      EXPECT_EQ(road.get(s, attr, &got), SQL_SUCCESS);
      EXPECT_EQ(got, kMax32);
      road.release(s);
      // Reset to 0 so the next attribute and the next route start from no limit.
      EXPECT_EQ(road.setConn(road.dbc, attr, 0), SQL_SUCCESS);
    }
    // The low 32 bits name SQL_CURSOR_STATIC, so the connection refuses the value with HY024, just
    // as a statement does.
    EXPECT_EQ(road.setConn(road.dbc, SQL_ATTR_CURSOR_TYPE, k2p32 + SQL_CURSOR_STATIC), SQL_ERROR);
    EXPECT_EQ(road.state(SQL_HANDLE_DBC, road.dbc), "HY024");
  }
}

// A text in the build's form, terminated, for calls given a name.
std::vector<SQLWCHAR> Form(const DirectApi& api, const std::string& text) {
  // Packs text into SQLWCHAR storage in the build's character form. A wide build gets one SQLWCHAR
  // per char plus a terminating zero. A narrow build gets the bytes themselves, two to an element
  // with a two-byte SQLWCHAR: "systables" (9 bytes) takes 9 / 2 + 1 = 5 zeroed elements, the copy
  // fills 9 bytes, and the last byte is left as the terminator.
  std::vector<SQLWCHAR> out;
  if (api.wide()) {
    out.assign(text.begin(), text.end());
    out.push_back(0);
  } else {
    out.resize(text.size() / 2 + 1, 0);
    memcpy(out.data(), text.c_str(), text.size());
  }
  return out;
}

// Calls whose arguments are out of their range, each refused with its state; the
// statement "open" stands on the row of an open cursor, "idle" has none.
TEST_P(ArgChecks, ArgumentsOutOfRangeAreRefused) {
  const DirectApi& a = api_;
  // The fixture's statement gets an open cursor positioned on its single row (tabid 1), so the
  // cases that need a result have one; idle has never executed.
  SQLHSTMT open = dstmt_;
  SQLHSTMT idle = nullptr;
  ASSERT_EQ(a.AllocHandle(SQL_HANDLE_STMT, dconn_, &idle), SQL_SUCCESS);
  ASSERT_EQ(a.ExecDirect(open, "select tabid, tabname from systables where tabid = 1"),
            SQL_SUCCESS);
  ASSERT_EQ(a.Fetch(open), SQL_SUCCESS);
  SQLHDESC ird = nullptr, ard = nullptr;
  // The implementation row descriptor of the open cursor, which the application may not write, and
  // the application row descriptor of idle.
  ASSERT_EQ(a.GetStmtAttr(open, SQL_ATTR_IMP_ROW_DESC, &ird), SQL_SUCCESS);
  ASSERT_EQ(a.GetStmtAttr(idle, SQL_ATTR_APP_ROW_DESC, &ard), SQL_SUCCESS);
  // The table name in the build's text form, passed as SQLPOINTER to the catalog calls.
  const auto table = Form(a, "systables");
  char buf[256] = {};
  SQLINTEGER v = 0;
  SQLLEN ind = 0;
  SQLSMALLINT len = 0;

  using BindParameter = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                      SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  using Data = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
  using StmtText = SQLRETURN (*)(SQLHSTMT, SQLPOINTER, SQLINTEGER);
  using Names3 = SQLRETURN (*)(SQLHSTMT, SQLPOINTER, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                               SQLPOINTER, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT);
  using Special = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLPOINTER,
                                SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT);
  using Columns = SQLRETURN (*)(SQLHSTMT, SQLPOINTER, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                                SQLPOINTER, SQLSMALLINT, SQLPOINTER, SQLSMALLINT);
  using SetDescField = SQLRETURN (*)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER);
  using GetDescField =
      SQLRETURN (*)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
  // Functions looked up once by name in the loaded library and called through the given pointer
  // types.
  const auto bind_param = a.Fn<BindParameter>("SQLBindParameter");
  const auto special = a.TextFn<Special>("SQLSpecialColumns");
  const auto statistics = a.TextFn<Names3>("SQLStatistics");
  const auto set_desc = a.TextFn<SetDescField>("SQLSetDescField");
  const auto get_desc = a.TextFn<GetDescField>("SQLGetDescField");
  const auto set_pos = a.Fn<SQLRETURN (*)(SQLHSTMT, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)>(
      "SQLSetPos");

  struct Case {
    const char* what;
    SQLSMALLINT type;
    SQLHANDLE handle;
    std::function<SQLRETURN()> call;
    const char* state;
  };
  // Each case names the handle its diagnostic lands on and the state expected there; every one
  // must answer SQL_ERROR.
  const Case cases[] = {
      {"execute no text", SQL_HANDLE_STMT, idle,
       [&] { return a.TextFn<StmtText>("SQLExecDirect")(idle, nullptr, SQL_NTS); }, "HY009"},
      {"prepare no text", SQL_HANDLE_STMT, idle,
       [&] { return a.TextFn<StmtText>("SQLPrepare")(idle, nullptr, SQL_NTS); }, "HY009"},
      {"native form of no text", SQL_HANDLE_DBC, dconn_,
       [&] {
         using Fn = SQLRETURN (*)(SQLHDBC, SQLPOINTER, SQLINTEGER, SQLPOINTER, SQLINTEGER,
                                  SQLINTEGER*);
         SQLINTEGER out = 0;
         // A null statement text is refused with HY009 even when SQL_NTS is given as its length.
         return a.TextFn<Fn>("SQLNativeSql")(dconn_, nullptr, SQL_NTS, buf, 64, &out);
       },
       "HY009"},
      {"SetPos operation 99", SQL_HANDLE_STMT, open,
       [&] { return set_pos(open, 1, 99, SQL_LOCK_NO_CHANGE); }, "HY092"},
      {"SetPos lock type 99", SQL_HANDLE_STMT, open,
       [&] { return set_pos(open, 1, SQL_POSITION, 99); }, "HY092"},
      {"SetPos lock the cursors do not take", SQL_HANDLE_STMT, open,
       [&] { return set_pos(open, 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE); }, "HYC00"},
      {"bulk operation 99", SQL_HANDLE_STMT, open,
       [&] { return a.Fn<SQLRETURN (*)(SQLHSTMT, SQLSMALLINT)>("SQLBulkOperations")(open, 99); },
       "HY092"},
      {"set descriptor field 30000", SQL_HANDLE_DESC, ard,
       [&] { return set_desc(ard, 1, 30000, nullptr, 0); }, "HY091"},
      {"read descriptor field 30000", SQL_HANDLE_DESC, ird,
       [&] { return get_desc(ird, 1, 30000, buf, sizeof buf, nullptr); }, "HY091"},
      {"count of the IRD", SQL_HANDLE_DESC, ird,
       [&] { return set_desc(ird, 0, SQL_DESC_COUNT, reinterpret_cast<SQLPOINTER>(5), 0); },
       "HY016"},
      {"descriptor copied onto the IRD", SQL_HANDLE_DESC, ird,
       [&] { return a.Fn<SQLRETURN (*)(SQLHDESC, SQLHDESC)>("SQLCopyDesc")(ard, ird); }, "HY016"},
      {"parameter buffer length -9", SQL_HANDLE_STMT, idle,
       [&] {
         // Every other argument is valid, so the negative buffer length alone draws HY090.
         return bind_param(idle, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, -9, &ind);
       },
       "HY090"},
      {"parameter SQL type 999", SQL_HANDLE_STMT, idle,
       [&] { return bind_param(idle, 1, SQL_PARAM_INPUT, SQL_C_LONG, 999, 0, 0, &v, 0, &ind); },
       "HY004"},
      {"parameter 0", SQL_HANDLE_STMT, idle,
       [&] {
         // Parameter numbers start at 1, so 0 is an invalid descriptor index, 07009.
         return bind_param(idle, 0, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &ind);
       },
       "07009"},
      {"parameter C type 999", SQL_HANDLE_STMT, idle,
       [&] {
         return bind_param(idle, 1, SQL_PARAM_INPUT, 999, SQL_INTEGER, 0, 0, &v, 0, &ind);
       },
       "HY003"},
      {"column C type 999", SQL_HANDLE_STMT, idle,
       [&] { return a.Fn<Data>("SQLBindCol")(idle, 1, 999, buf, sizeof buf, &ind); }, "HY003"},
      {"column buffer length -9", SQL_HANDLE_STMT, idle,
       [&] { return a.Fn<Data>("SQLBindCol")(idle, 1, SQL_C_CHAR, buf, -9, &ind); }, "HY090"},
      {"data C type 999", SQL_HANDLE_STMT, open,
       [&] { return a.Fn<Data>("SQLGetData")(open, 1, 999, buf, sizeof buf, &ind); }, "HY003"},
      {"data buffer length -9", SQL_HANDLE_STMT, open,
       [&] { return a.Fn<Data>("SQLGetData")(open, 2, SQL_C_CHAR, buf, -9, &ind); }, "HY090"},
      {"cursor name with a statement after it", SQL_HANDLE_STMT, idle,
       [&] { return a.SetCursorName(idle, "c1; DELETE FROM acct", SQL_NTS); }, "34000"},
      {"cursor name of two words", SQL_HANDLE_STMT, idle,
       [&] { return a.SetCursorName(idle, "a b", SQL_NTS); }, "34000"},
      {"empty cursor name", SQL_HANDLE_STMT, idle,
       [&] { return a.SetCursorName(idle, "", SQL_NTS); }, "34000"},
      {"cursor name starting with a digit", SQL_HANDLE_STMT, idle,
       [&] { return a.SetCursorName(idle, "1c", SQL_NTS); }, "34000"},
      {"cursor name into a buffer of -1", SQL_HANDLE_STMT, idle,
       [&] {
         using Fn = SQLRETURN (*)(SQLHSTMT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
         // A negative buffer length for the returned name is refused with HY090.
         return a.TextFn<Fn>("SQLGetCursorName")(idle, buf, -1, &len);
       },
       "HY090"},
      {"free option 99", SQL_HANDLE_STMT, idle,
       [&] { return a.FreeStmt(idle, 99); }, "HY092"},
      {"fetch orientation 99", SQL_HANDLE_STMT, open,
       [&] { return a.FetchScroll(open, 99, 0); }, "HY106"},
      {"information type 30000", SQL_HANDLE_DBC, dconn_,
       [&] {
         using Fn = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
         return a.TextFn<Fn>("SQLGetInfo")(dconn_, 30000, buf, sizeof buf, &len);
       },
       "HY096"},
      {"column attribute 30000", SQL_HANDLE_STMT, open,
       [&] {
         using Fn = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                                  SQLSMALLINT*, SQLLEN*);
         SQLLEN n = 0;
         return a.TextFn<Fn>("SQLColAttribute")(open, 1, 30000, buf, sizeof buf, &len, &n);
       },
       "HY091"},
      {"column name into a buffer of -1", SQL_HANDLE_STMT, open,
       [&] {
         using Fn = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                                  SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*);
         SQLSMALLINT t = 0, d = 0, n = 0;
         SQLULEN size = 0;
         return a.TextFn<Fn>("SQLDescribeCol")(open, 1, buf, -1, &len, &t, &size, &d, &n);
       },
       "HY090"},
      {"type information of type 999", SQL_HANDLE_STMT, idle,
       [&] { return a.TextFn<SQLRETURN (*)(SQLHSTMT, SQLSMALLINT)>("SQLGetTypeInfo")(idle, 999); },
       "HY004"},
      {"foreign keys of neither table", SQL_HANDLE_STMT, idle,
       [&] {
         using Fn = SQLRETURN (*)(SQLHSTMT, SQLPOINTER, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                                  SQLPOINTER, SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLPOINTER,
                                  SQLSMALLINT, SQLPOINTER, SQLSMALLINT);
         // With every name null, neither the primary key table nor the foreign key table is given,
         // and the call is refused with HY009.
         return a.TextFn<Fn>("SQLForeignKeys")(idle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                               0, nullptr, 0, nullptr, 0);
       },
       "HY009"},
      {"special column kind 99", SQL_HANDLE_STMT, idle,
       [&] {
         return special(idle, 99, nullptr, 0, nullptr, 0, (SQLPOINTER)table.data(), SQL_NTS,
                        SQL_SCOPE_CURROW, SQL_NULLABLE);
       },
       "HY097"},
      {"special column scope 99", SQL_HANDLE_STMT, idle,
       [&] {
         return special(idle, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLPOINTER)table.data(),
                        SQL_NTS, 99, SQL_NULLABLE);
       },
       "HY098"},
      {"special column nullable 99", SQL_HANDLE_STMT, idle,
       [&] {
         return special(idle, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLPOINTER)table.data(),
                        SQL_NTS, SQL_SCOPE_CURROW, 99);
       },
       "HY099"},
      {"statistics of uniqueness 99", SQL_HANDLE_STMT, idle,
       [&] {
         return statistics(idle, nullptr, 0, nullptr, 0, (SQLPOINTER)table.data(), SQL_NTS, 99,
                           SQL_QUICK);
       },
       "HY100"},
      {"statistics of accuracy 99", SQL_HANDLE_STMT, idle,
       [&] {
         return statistics(idle, nullptr, 0, nullptr, 0, (SQLPOINTER)table.data(), SQL_NTS,
                           SQL_INDEX_ALL, 99);
       },
       "HY101"},
      {"columns of a name of length -5", SQL_HANDLE_STMT, idle,
       [&] {
         // -5 is neither SQL_NTS nor a length of zero or more, so the name's length is refused
         // with HY090.
         return a.TextFn<Columns>("SQLColumns")(idle, nullptr, 0, nullptr, 0,
                                                (SQLPOINTER)table.data(), -5, nullptr, 0);
       },
       "HY090"},
      {"statement attribute 99999", SQL_HANDLE_STMT, idle,
       [&] {
         SQLULEN out = 0;
         return a.GetStmtAttr(idle, 99999, &out);
       },
       "HY092"},
      {"connection attribute 99999", SQL_HANDLE_DBC, dconn_,
       [&] {
         using Fn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
         return a.TextFn<Fn>("SQLSetConnectAttr")(dconn_, 99999, nullptr, 0);
       },
       "HY092"},
      {"ODBC version 5", SQL_HANDLE_ENV, denv_,
       [&] {
         using Fn = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
         // Version 5 is not one the environment accepts, so SQL_ATTR_ODBC_VERSION refuses it with
         // HY024.
         return a.Fn<Fn>("SQLSetEnvAttr")(denv_, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)5, 0);
       },
       "HY024"},
      {"transaction end 99", SQL_HANDLE_DBC, dconn_,
       [&] {
         // A completion type other than commit or rollback is refused with HY012.
         return a.Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>("SQLEndTran")(
             SQL_HANDLE_DBC, dconn_, 99);
       },
       "HY012"},
  };
  // The full diagnostic record is printed only when the state differs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), SQL_ERROR);
    EXPECT_EQ(a.State(c.type, c.handle), c.state) << a.DiagRec(c.type, c.handle);
  }
  // Names that are identifiers are taken.
  for (const char* ok : {"c_1", "_x$2", "Orders"}) {
    // A leading underscore and a dollar sign are accepted as identifier characters, unlike the
    // space, the semicolon, the leading digit and the empty name refused above with 34000.
    EXPECT_EQ(a.SetCursorName(idle, ok, SQL_NTS), SQL_SUCCESS) << ok << ": "
                                                                << a.DiagRec(SQL_HANDLE_STMT, idle);
  }
  // The open cursor is where it was: its one row read, nothing after it.
  SQLINTEGER id = 0;
  // None of the refused calls on open moved its cursor: column 1 still reads 1, and since the
  // query matches one row, the next fetch finds none.
  EXPECT_EQ(a.GetInteger(open, 1, &id), SQL_SUCCESS);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(a.Fetch(open), SQL_NO_DATA);
  // Closes the cursor only; dstmt_ itself is freed in TearDown, while idle, made by this test, is
  // freed here.
  EXPECT_EQ(a.FreeStmt(open, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(a.FreeHandle(SQL_HANDLE_STMT, idle), SQL_SUCCESS);
}

// An environment whose connection is still connected is not freed: the connection and
// its open transaction stay as they were, for the application to end.
TEST_P(ArgChecks, EnvironmentWithAConnectionStaysUntilItEnds) {
  const DirectApi& a = api_;
  using SetConn = SQLRETURN (*)(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  const auto set_conn = a.TextFn<SetConn>("SQLSetConnectAttr");
  (void)a.ExecDirect(dstmt_, "drop table env_kept");
  // The drop just before has its result ignored, so a table left over from a previous run does not
  // stop this create.
  ASSERT_EQ(a.ExecDirect(dstmt_, "create table env_kept (id integer)"), SQL_SUCCESS)
      << a.DiagRec(SQL_HANDLE_STMT, dstmt_);
  // Autocommit off leaves the insert in an open transaction on dconn_.
  ASSERT_EQ(set_conn(dconn_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
  ASSERT_EQ(a.ExecDirect(dstmt_, "insert into env_kept values (7)"), SQL_SUCCESS);

  // Freeing the environment while its connection is still connected is a function sequence error,
  // HY010, and leaves the environment, connection and transaction in place.
  EXPECT_EQ(a.FreeHandle(SQL_HANDLE_ENV, denv_), SQL_ERROR);
  EXPECT_EQ(a.State(SQL_HANDLE_ENV, denv_), "HY010");
  // The still-open transaction can be committed, which shows that the refused free left it intact.
  EXPECT_EQ(a.Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>("SQLEndTran")(
                SQL_HANDLE_DBC, dconn_, SQL_COMMIT),
            SQL_SUCCESS)
      << a.DiagRec(SQL_HANDLE_DBC, dconn_);
  // Another connection sees the row the transaction committed.
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"select count(*) from env_kept where id = 7", SQL_NTS),
            SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  // The count is read through the fixture's own Driver Manager connection, a different session
  // from dconn_.
  SQLINTEGER n = 0;
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(n, 1);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // Autocommit goes back on so the drop commits and the table does not outlast the test.
  ASSERT_EQ(set_conn(dconn_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
  EXPECT_EQ(a.ExecDirect(dstmt_, "drop table env_kept"), SQL_SUCCESS);
}

KES_E2E_BUILDS(ArgChecks);

}  // namespace
