// getinfo_test.cpp -- SQLGetInfo and SQLGetFunctions: the items answered by the
// driver itself, the per-connection caches in front of the back end, the
// conversion masks, and the cuts of string answers.

#include <cstring>
#include <string>

#include "stmt_fake.h"

namespace {

class GetInfoTest : public StmtTest {
 protected:
  // Counts log entries that start with "GetInfo " and end in a comma and id in upper-case hex. For
  // example, id 0x2A becomes ",2A". The leading comma keeps an entry ending ",12A" from matching.
  int CallsFor(uint32_t id) {
    int n = 0;
    char want[32];
    snprintf(want, sizeof want, ",%X", id);
    for (const std::string& e : Fake().Calls())
      if (e.rfind("GetInfo ", 0) == 0 && e.size() >= strlen(want) &&
          e.compare(e.size() - strlen(want), strlen(want), want) == 0)
        ++n;
    return n;
  }
};

// Each item below is asked three times on one connection. Integer and string items should reach
// the back end once, so their answers are held per connection. The current database should reach
// it on every ask, giving 3.
TEST_F(GetInfoTest, BackEndItemsCrossOnceAndTheCurrentDatabaseEveryTime) {
  Open();
  Fake().ints[DRVP_GETINFO_INT + SQL_MAX_COLUMNS_IN_TABLE] = 2048;
  Fake().ints[DRVP_GETINFO_INT + SQL_CONVERT_FUNCTIONS] = 0x00E40F01;
  Fake().ints[DRVP_GETINFO_INT + SQL_OJ_CAPABILITIES] = 0x7F;
  Fake().texts[DRVP_GETINFO_TEXT + SQL_DBMS_VER] = "11.70";
  Fake().texts[DRVP_GETINFO_TEXT + SQL_DATABASE_NAME] = "stores";
  struct Case {
    const char* name;
    SQLUSMALLINT type;
    uint32_t id;
    int calls;
  } cases[] = {
      {"16-bit item", SQL_MAX_COLUMNS_IN_TABLE, DRVP_GETINFO_INT + SQL_MAX_COLUMNS_IN_TABLE, 1},
      {"32-bit item", SQL_CONVERT_FUNCTIONS, DRVP_GETINFO_INT + SQL_CONVERT_FUNCTIONS, 1},
      {"string item", SQL_DBMS_VER, DRVP_GETINFO_TEXT + SQL_DBMS_VER, 1},
      {"current database", SQL_DATABASE_NAME, DRVP_GETINFO_TEXT + SQL_DATABASE_NAME, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 3; ++i) {
      char buf[64] = {};
      ASSERT_EQ(SQLGetInfo(dbc_, c.type, buf, sizeof buf, nullptr), SQL_SUCCESS);
    }
    // The count is cumulative per id. Each id appears in one case only, so the total equals that
    // case's calls.
    EXPECT_EQ(CallsFor(c.id), c.calls);
  }
  // The 32-bit mask must come back exactly as the back end gave it, with no bits added or dropped.
  SQLUINTEGER v = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_CONVERT_FUNCTIONS, &v, sizeof v, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 0x00E40F01u);
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_OJ_CAPABILITIES, &v, sizeof v, nullptr), SQL_SUCCESS);
  // Asked right after SQL_OJ_CAPABILITIES, info type 65003 is expected to give the same 0x7F. No
  // back-end request keyed on 65003 should appear in the log.
  ASSERT_EQ(SQLGetInfo(dbc_, 65003, &v, sizeof v, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 0x7Fu);
  EXPECT_EQ(CallsFor(DRVP_GETINFO_INT + 65003), 0);
  // A new connection starts with empty caches.
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  // Reconnecting on the same dbc handle must drop the cached answers of the earlier connection.
  ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)"DSN=;UID=u;PWD=p", SQL_NTS, nullptr, 0,
                             nullptr, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
  // A null buffer of length 0 still counts as an ask. The version reaches the back end a second
  // time, so the log holds 2 such entries in all.
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DBMS_VER, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(CallsFor(DRVP_GETINFO_TEXT + SQL_DBMS_VER), 2);
}

// Only an environment and a dbc exist here, with no connect. Items the driver answers itself
// succeed, and an item that needs the back end fails with 08003.
TEST_F(GetInfoTest, AnswersWithoutAConnection) {
  env_ = NewEnv();
  dbc_ = NewDbc(env_);
  char text[16] = {};
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DRIVER_ODBC_VER, text, sizeof text, &len), SQL_SUCCESS);
  EXPECT_STREQ(text, "03.50");
  EXPECT_EQ(len, 5);
  SQLUINTEGER mask = 0;
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_CONVERT_VARCHAR, &mask, sizeof mask, nullptr), SQL_SUCCESS);
  EXPECT_EQ(mask, 0x03FFu);
  // The wide call is expected to report a wider conversion mask (0xE003FF) than the narrow one
  // (0x03FF) for the same item.
  EXPECT_EQ(SQLGetInfoW(dbc_, SQL_CONVERT_VARCHAR, &mask, sizeof mask, nullptr), SQL_SUCCESS);
  EXPECT_EQ(mask, 0xE003FFu);
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DBMS_NAME, text, sizeof text, nullptr), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "08003");
}

TEST_F(GetInfoTest, RefusalsAndCuts) {
  Open();
  Fake().texts[DRVP_GETINFO_TEXT + SQL_DBMS_NAME] = "Kestrane Online";
  char text[4];
  SQLSMALLINT len = 0;
  // A 4-byte buffer holds 3 characters and a terminator. The length reports the full 15 characters
  // the fake back end returns, and the cut is flagged 01004.
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DBMS_NAME, text, sizeof text, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(text, "Kes");
  EXPECT_EQ(len, 15);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "01004");

  // For the wide call the buffer length is in bytes. One byte cannot hold a single SQLWCHAR, so
  // the buffer stays untouched. The length, 30, is 15 characters times 2 bytes.
  SQLWCHAR wide[4] = {'x', 0, 0, 0};
  EXPECT_EQ(SQLGetInfoW(dbc_, SQL_DBMS_NAME, wide, 1, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(wide[0], 'x');
  EXPECT_EQ(len, 30);
  // 8 bytes hold three wide characters and a terminator, so the third character lands in wide[2]
  // and wide[3] is 0.
  EXPECT_EQ(SQLGetInfoW(dbc_, SQL_DBMS_NAME, wide, sizeof wide, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(wide[2], 's');
  EXPECT_EQ(wide[3], 0);

  // A negative buffer length fails with HY090 before any answer is written. SQL_DM_VER is refused
  // with HY096, and SQL_DRIVER_NAME with IM001.
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DBMS_NAME, text, -1, &len), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "HY090");
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DM_VER, text, sizeof text, &len), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "HY096");
  EXPECT_EQ(SQLGetInfo(dbc_, SQL_DRIVER_NAME, text, sizeof text, &len), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_DBC, dbc_), "IM001");
}

TEST_F(GetInfoTest, Functions) {
  Open();
  // Every word starts as 0xFFFF. Each bit the test expects false therefore proves the call cleared
  // it, not merely left it alone.
  SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
  memset(bits, 0xFF, sizeof bits);
  ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, bits), SQL_SUCCESS);
  const auto has = [&](int id) { return SQL_FUNC_EXISTS(bits, id) == SQL_TRUE; };
  EXPECT_TRUE(has(SQL_API_SQLENDTRAN));
  EXPECT_FALSE(has(SQL_API_SQLBINDPARAM));
  EXPECT_FALSE(has(SQL_API_SQLBROWSECONNECT));
  EXPECT_TRUE(has(SQL_API_SQLFETCHSCROLL));
  // This back end serves no positioned operations.
  EXPECT_FALSE(has(SQL_API_SQLBULKOPERATIONS));
  EXPECT_FALSE(has(SQL_API_SQLSETPOS));
  // SQL_API_ODBC3_ALL_FUNCTIONS_SIZE is 250, so word 249 is the last one. It must be written as
  // zero.
  EXPECT_EQ(bits[249], 0);

  // In the ODBC 2 form, each function id indexes its own SQLUSMALLINT of SQL_TRUE or SQL_FALSE.
  // all[99] checks that the tail of the 100 entries is written too.
  SQLUSMALLINT all[100];
  memset(all, 0xFF, sizeof all);
  ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
  EXPECT_EQ(all[SQL_API_SQLCONNECT], SQL_TRUE);
  EXPECT_EQ(all[SQL_API_SQLDATASOURCES], SQL_FALSE);
  EXPECT_EQ(all[SQL_API_SQLSETSCROLLOPTIONS], SQL_FALSE);
  EXPECT_EQ(all[99], SQL_FALSE);

  const struct {
    SQLUSMALLINT id;
    SQLUSMALLINT exists;
  } single[] = {{SQL_API_SQLBROWSECONNECT, 0},
                {SQL_API_SQLFETCHSCROLL, 1},
                {SQL_API_SQLDESCRIBEPARAM, 1},
                {SQL_API_SQLBINDPARAM, 0},
                {4000, 0}};
  for (const auto& c : single) {
    SCOPED_TRACE(c.id);
    // v starts at 9, so a call that leaves it unwritten fails the check. Id 4000 is no function
    // and must read 0.
    SQLUSMALLINT v = 9;
    ASSERT_EQ(SQLGetFunctions(dbc_, c.id, &v), SQL_SUCCESS);
    EXPECT_EQ(v, c.exists);
  }
}

}  // namespace
