// catalog_test.cpp -- the catalog workers over a recording back end: what the
// back end receives from each catalog function, the table types of SQLTables,
// the argument checks, and the statement a catalog call leaves.

#include <cstring>
#include <string>

#include "drv/errtab.h"
#include "odbc/catalog.h"
#include "odbc/conn.h"
#include "odbc/stmt.h"
#include "stmt_fake.h"

namespace {

// Copy of the fake's operation table with the catalog entries replaced; bindCatalog points the
// driver record at it, so it has static storage and outlives every record bound in a test.
DriverOps catalogOps{};
// Return code of every replaced catalog entry: 0 lets the call succeed, and a test sets an error
// code such as ERR_TABLE_NOT_FOUND to make the back end fail; SetUp puts it back to 0.
int32_t catalogCode = 0;

// Tells a null text from an empty one in the log: null gives (null), "" gives '' and "t" gives
// 't'.
std::string show(const char* s) { return s == nullptr ? "(null)" : std::string("'") + s + "'"; }

// Joins the entry's name and each text, shown as above, with single blanks through a fold
// expression, records the line in the fake's log and answers catalogCode; e.g. ("PrimaryKeys", "",
// "", "t") logs PrimaryKeys '' '' 't'.
template <typename... T>
int32_t logCall(const char* name, T... texts) {
  std::string line = name;
  ((line += " " + show(texts)), ...);
  Fake().Log(line);
  return catalogCode;
}

// Lets StmtFakeBind fill the record first and then copies its operations, so every entry not
// replaced below stays the fake's own and only the catalog entries log what they receive.
int32_t bindCatalog(DriverRecord* rec) {
  StmtFakeBind(rec);
  catalogOps = *rec->ops;
  // The lambdas capture nothing and reach only globals, which lets them convert to the plain
  // function pointers the operation table holds.
  catalogOps.DRV_DDColumns = [](DrvHandle, const DDColumnArgs* a) {
    return logCall("Columns", a->catalog, a->schema, a->object, a->column);
  };
  catalogOps.DRV_DDColumnPrivileges = [](DrvHandle, const DDColumnArgs* a) {
    return logCall("ColumnPrivileges", a->catalog, a->schema, a->object, a->column);
  };
  catalogOps.DRV_DDProcedureColumns = [](DrvHandle, const DDColumnArgs* a) {
    return logCall("ProcedureColumns", a->catalog, a->schema, a->object, a->column);
  };
  catalogOps.DRV_DDForeignKeys = [](DrvHandle, const DDForeignKeyArgs* a) {
    return logCall("ForeignKeys", a->pkCatalog, a->pkSchema, a->pkTable, a->fkCatalog, a->fkSchema,
                   a->fkTable);
  };
  catalogOps.DRV_DDPrimaryKeys = [](DrvHandle, const DDObjectArgs* a) {
    return logCall("PrimaryKeys", a->catalog, a->schema, a->object);
  };
  catalogOps.DRV_DDProcedures = [](DrvHandle, const DDObjectArgs* a) {
    return logCall("Procedures", a->catalog, a->schema, a->object);
  };
  catalogOps.DRV_DDTablePrivileges = [](DrvHandle, const DDObjectArgs* a) {
    return logCall("TablePrivileges", a->catalog, a->schema, a->object);
  };
  // The three numeric options are joined with slashes into one text so they pass through logCall
  // like the names; SQL_BEST_ROWID, SQL_SCOPE_SESSION and SQL_NO_NULLS arrive as '1/2/0'.
  catalogOps.DRV_DDSpecialColumns = [](DrvHandle, const DDSpecialColumnArgs* a) {
    const std::string opts = std::to_string(a->identifierType) + "/" + std::to_string(a->scope) +
                             "/" + std::to_string(a->nullable);
    return logCall("SpecialColumns", a->catalog, a->schema, a->table, opts.c_str());
  };
  catalogOps.DRV_DDStatistics = [](DrvHandle, const DDStatisticsArgs* a) {
    const std::string opts = std::to_string(a->unique) + "/" + std::to_string(a->accuracy);
    return logCall("Statistics", a->catalog, a->schema, a->table, opts.c_str());
  };
  catalogOps.DRV_DDTables = [](DrvHandle, const DDTablesArgs* a) {
    return logCall("Tables", a->catalog, a->schema, a->table, a->tableTypes);
  };
  // From here on the driver calls through the modified table instead of the fake's.
  rec->ops = &catalogOps;
  return 0;
}

class CatalogTest : public StmtTest {
 protected:
  // catalogCode is reset before each test so a failure code set by an earlier test does not carry
  // over.
  void SetUp() override {
    StmtTest::SetUp();
    catalogCode = 0;
    DriverSetBinder(bindCatalog);
  }
  // The last catalog call the back end received.
  static std::string Last() {
    // Keeps the latest log entry holding both a blank and a single quote, which skips entries such
    // as DDTypeInfo 91; a catalog call whose texts were all null logs only (null) and is skipped
    // too, and with no match the answer is empty.
    std::string last;
    for (const std::string& e : Fake().Calls())
      if (e.find(' ') != std::string::npos && e.find('\'') != std::string::npos) last = e;
    return last;
  }
};

// Casts a literal to the non-const SQLCHAR pointer the ODBC signatures take.
SQLCHAR* T(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

// Absent catalog names arrive as '' and absent patterns as '%' where the function takes a pattern,
// while a quoted name loses its quotes and a counted one is cut to its count.
TEST_F(CatalogTest, NamesReachTheBackEndNormalised) {
  Open();
  struct Case {
    const char* what;
    SQLRETURN (*call)(SQLHSTMT);
    const char* received;
  };
  const Case cases[] = {
      {"Columns, all absent",
       [](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
       "Columns '' '%' '%' '%'"},
      {"Columns, quoted and counted",
       [](SQLHSTMT s) {
         // The table text is read for 3 bytes only, "t" in double quotes, which then arrives
         // unquoted as 't'; the schema's single quotes are removed the same way.
         return SQLColumns(s, T("db"), SQL_NTS, T("'own'"), SQL_NTS, T("\"t\"xyz"), 3, T("c"), 1);
       },
       "Columns 'db' 'own' 't' 'c'"},
      {"ColumnPrivileges",
       [](SQLHSTMT s) {
         return SQLColumnPrivileges(s, nullptr, 0, nullptr, 0, T("t"), SQL_NTS, nullptr, 0);
       },
       "ColumnPrivileges '' '' 't' '%'"},
      {"ForeignKeys",
       [](SQLHSTMT s) {
         return SQLForeignKeys(s, nullptr, 0, nullptr, 0, T("p"), SQL_NTS, nullptr, 0, nullptr, 0,
                               nullptr, 0);
       },
       "ForeignKeys '' '' 'p' '' '' ''"},
      {"PrimaryKeys",
       [](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, T("t"), SQL_NTS); },
       "PrimaryKeys '' '' 't'"},
      {"ProcedureColumns",
       [](SQLHSTMT s) {
         return SQLProcedureColumns(s, nullptr, 0, nullptr, 0, T("p"), SQL_NTS, nullptr, 0);
       },
       "ProcedureColumns '' '%' 'p' '%'"},
      {"Procedures",
       [](SQLHSTMT s) { return SQLProcedures(s, nullptr, 0, nullptr, 0, nullptr, 0); },
       "Procedures '' '%' '%'"},
      {"SpecialColumns",
       [](SQLHSTMT s) {
         return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, T("t"), SQL_NTS,
                                  SQL_SCOPE_SESSION, SQL_NO_NULLS);
       },
       "SpecialColumns '' '' 't' '1/2/0'"},
      {"Statistics",
       [](SQLHSTMT s) {
         return SQLStatistics(s, nullptr, 0, nullptr, 0, T("t"), SQL_NTS, SQL_INDEX_UNIQUE,
                              SQL_QUICK);
       },
       "Statistics '' '' 't' '0/0'"},
      {"TablePrivileges",
       [](SQLHSTMT s) { return SQLTablePrivileges(s, nullptr, 0, nullptr, 0, nullptr, 0); },
       "TablePrivileges '' '%' '%'"},
      {"Tables, a bad length read to the terminator",
       [](SQLHSTMT s) {
         // A negative length other than SQL_NTS is read to the terminator here, and the table
         // types are trimmed and quoted: " view ,'TABLE'" arrives as 'view','TABLE'.
         return SQLTables(s, nullptr, 0, nullptr, 0, T("t"), -7, T(" view ,'TABLE'"), SQL_NTS);
       },
       "Tables '' '%' 't' ''view','TABLE''"},
      {"Tables, every type",
       [](SQLHSTMT s) { return SQLTables(s, T("%"), SQL_NTS, T(""), 0, T(""), 0, T("%"), 1); },
       "Tables '%' '' '' '%'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.call(stmt_), SQL_SUCCESS) << Message(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(Last(), c.received);
    // The cases run on one statement without closing it, so each catalog call is accepted over the
    // result the previous one left and must again leave state 2 with a result marked.
    EXPECT_EQ(StmtOf(stmt_)->state, 2);
    EXPECT_NE(StmtOf(stmt_)->st_flags & STMT_F_RESULT, 0);
  }
  // The wide form reaches the same back-end entry with its text made narrow.
  SQLWCHAR wideName[] = {'w', 0};
  ASSERT_EQ(SQLColumnsW(stmt_, nullptr, 0, nullptr, 0, wideName, SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(Last(), "Columns '' '%' 'w' '%'");
  // The type-information entry is not replaced by bindCatalog, so the fake logs it with the
  // numeric type and no quote, and it is found with Called instead of Last.
  ASSERT_EQ(SQLGetTypeInfo(stmt_, SQL_TYPE_DATE), SQL_SUCCESS);
  EXPECT_TRUE(Fake().Called("DDTypeInfo 91"));
}

TEST_F(CatalogTest, BadArgumentsAndFailures) {
  Open();
  // A negative length that is not SQL_NTS is refused as HY090 before the back end is reached.
  EXPECT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, -5, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY090");
  // A null table name is refused as HY009; the next three functions also need a table name.
  EXPECT_EQ(SQLPrimaryKeys(stmt_, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY009");
  EXPECT_EQ(SQLStatistics(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), SQL_ERROR);
  EXPECT_EQ(SQLSpecialColumns(stmt_, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), SQL_ERROR);
  EXPECT_EQ(SQLColumnPrivileges(stmt_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
  // Foreign keys need one of the two tables; empty names are names.
  EXPECT_EQ(SQLForeignKeys(stmt_, T("c"), SQL_NTS, T("o"), SQL_NTS, nullptr, 0, T("c"), SQL_NTS,
                           T("o"), SQL_NTS, nullptr, 0),
            SQL_ERROR);
  // None of the refused calls reached the back end, so nothing is logged yet.
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY009");
  EXPECT_EQ(Last(), "");
  // An empty primary-key table name with length 0 counts as a name, and the absent foreign-key
  // names arrive as '' rather than '%'.
  ASSERT_EQ(
      SQLForeignKeys(stmt_, nullptr, 0, nullptr, 0, T(""), 0, nullptr, 0, nullptr, 0, nullptr, 0),
      SQL_SUCCESS);
  EXPECT_EQ(Last(), "ForeignKeys '' '' '' '' '' ''");
  // Closes the result the foreign-keys call left before the statement is prepared.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);

  // A catalog call replaces a preparation: executing afterwards is out of sequence.
  ASSERT_EQ(SQLPrepare(stmt_, T("select 1"), SQL_NTS), SQL_SUCCESS);
  // The back end now fails the catalog call.
  catalogCode = ERR_TABLE_NOT_FOUND;
  EXPECT_EQ(SQLTables(stmt_, nullptr, 0, nullptr, 0, T("t"), SQL_NTS, nullptr, 0), SQL_ERROR);
  // The failed catalog call leaves state 1 instead of the prepared state, so the preparation is
  // gone and the execution below is out of sequence.
  EXPECT_EQ(StmtOf(stmt_)->state, 1);
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "HY010");
}

TEST_F(CatalogTest, TableTypesAndTheIncludeFlags) {
  struct Quote {
    const char* in;
    const char* out;
  };
  // "%x" still means every type, blanks around items are trimmed, quotes already present are not
  // doubled, and an empty item between commas becomes ''.
  const Quote quotes[] = {
      {"", ""},
      {"%", "%"},
      {"%x", "%"},
      {"TABLE", "'TABLE'"},
      {"TABLE,VIEW", "'TABLE','VIEW'"},
      {"  'TABLE' ,  'SYSTEM TABLE'  ", "'TABLE','SYSTEM TABLE'"},
      {"a,,b", "'a','','b'"},
  };
  for (const Quote& q : quotes) {
    SCOPED_TRACE(q.in);
    // The answer is allocated with malloc and released by the caller with free.
    char* out = QuoteTableTypes(q.in);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, q.out);
    free(out);
  }
  EXPECT_EQ(QuoteTableTypes(nullptr), nullptr);

  struct Flags {
    const char* connect;
    const char* types;
    const char* received;
  };
  // IV=YES adds 'VIEW' once when 'TABLE' is asked for and changes nothing otherwise; IA=YES with
  // TABLE sends no types at all.
  const Flags flags[] = {
      {";IV=YES", "TABLE", "'TABLE','VIEW'"},
      {";IV=YES", "TABLE,VIEW", "'TABLE','VIEW'"},
      {";IV=YES", "SYNONYM", "'SYNONYM'"},
      {";IA=YES", "TABLE", ""},
  };
  for (const Flags& f : flags) {
    SCOPED_TRACE(std::string(f.connect) + " " + f.types);
    // The include flags come from the connection string, so each case opens its own environment
    // and connection and frees them in reverse order.
    SQLHENV env = NewEnv();
    SQLHDBC dbc = Connected(env, (std::string("DSN=;UID=u;PWD=p") + f.connect).c_str());
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, T(f.types), SQL_NTS),
              SQL_SUCCESS);
    // Null catalog, schema and table arrive as '', '%' and '%', so only the types differ between
    // cases.
    EXPECT_EQ(Last(), std::string("Tables '' '%' '%' '") + f.received + "'");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
}

}  // namespace
