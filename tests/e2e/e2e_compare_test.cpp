// e2e_compare_test.cpp -- what an application reads from expressions that compare values:
// DECIMAL results sorted, aggregated and made distinct by their value, a simple CASE and
// IN comparing as `=` does, a CASE described with a type that holds every branch, every
// value a DECIMAL holds delivered, negated negative numbers and parenthesised CASE
// operands; both builds.

#include <cstring>
#include <string>
#include <vector>

#include "e2e_db.h"

namespace {

// Fixture over DbTest that adds one reading helper. Every test here runs SQL on the inherited
// stmt_ and leaves its cursor closed before the next statement.
class Compare : public DbTest {
 protected:
  // The first column of every row, as text.
  std::vector<std::string> Column(const std::string& sql) {
    // Stays empty when the statement fails. The EXPECT records the failure, and the loop condition
    // stops before any fetch.
    std::vector<std::string> out;
    SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << "\n" << Diags(SQL_HANDLE_STMT, stmt_);
    // A fetch that returns SQL_SUCCESS_WITH_INFO fails the EXPECT but is still read. Only a real
    // failure ends the loop early.
    while (SQL_SUCCEEDED(rc) && (rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
      EXPECT_EQ(rc, SQL_SUCCESS) << sql << "\n" << Diags(SQL_HANDLE_STMT, stmt_);
      if (!SQL_SUCCEEDED(rc)) break;
      // 128 bytes holds every value these tests select. A longer one would come back cut with a
      // warning, and the EXPECT on SQLGetData would report it.
      char text[128] = {};
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS) << sql;
      // A NULL is recorded as the word NULL, so expected lists can name it.
      out.push_back(ind == SQL_NULL_DATA ? "NULL" : text);
    }
    // Closing the cursor lets the next SQLExecDirect on stmt_ run. It also runs after a failed
    // statement or fetch.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }

  using Texts = std::vector<std::string>;
};

TEST_P(Compare, DecimalResultsSortAndAggregateByValue) {
  ASSERT_TRUE(Recreate("cmx", "a INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO cmx VALUES (-3)"));
  ASSERT_TRUE(Exec("INSERT INTO cmx VALUES (-1)"));
  ASSERT_TRUE(Exec("INSERT INTO cmx VALUES (20)"));
  ASSERT_TRUE(Exec("INSERT INTO cmx VALUES (3)"));
  // Grouping by a yields one sum per value. Ordering by it must be numeric: -3, -1, 3, 20. Sorting
  // the same values as text would give -1, -3, 20, 3.
  EXPECT_EQ(Column("SELECT SUM(a) FROM cmx GROUP BY a ORDER BY 1"), (Texts{"-3", "-1", "3", "20"}));
  // The keys 30.0, 4.5, -1.5 and -4.5 are DECIMALs. Descending order puts 20 first and -3 last.
  EXPECT_EQ(Column("SELECT a FROM cmx ORDER BY a * 1.5 DESC"), (Texts{"20", "3", "-1", "-3"}));
  // The least key is -3 * 1.5 = -4.5.
  EXPECT_EQ(Column("SELECT MIN(a * 1.5) FROM cmx"), (Texts{"-4.5"}));
  // The greatest is 20 * 1.5. It keeps the one fraction digit of 1.5, so it reads 30.0.
  EXPECT_EQ(Column("SELECT MAX(a * 1.5) FROM cmx"), (Texts{"30.0"}));
  // A static cursor keeps the order it was given: its last row is the least.
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0),
            SQL_SUCCESS);
  // a / 2 gives 10, 1.5, -0.5 and -1.5. Descending order makes 10 the first row and -1.5 the last.
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT a / 2 FROM cmx ORDER BY 1 DESC", SQL_NTS),
            SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  // SQL_FETCH_LAST and SQL_FETCH_FIRST need the static cursor set above. A forward-only cursor
  // could not scroll back.
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  double last = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &last, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(last, -1.5);
  ASSERT_EQ(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  double first = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &first, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(first, 10);
}

// Values of different storage meet by their value: an INTEGER column beside a floating
// DECIMAL column, and computed values, text and DATETIMEs in IN over a subquery.
TEST_P(Compare, IntegersMeetDecimalsByValue) {
  ASSERT_TRUE(Recreate("cid", "id INTEGER, a INTEGER, p DECIMAL(6)"));
  ASSERT_TRUE(Exec("INSERT INTO cid VALUES (1, -3, 20)"));
  ASSERT_TRUE(Exec("INSERT INTO cid VALUES (2, 10, 9)"));
  ASSERT_TRUE(Exec("INSERT INTO cid VALUES (3, 5, -100)"));
  // a against p row by row: -3 >= 20 is false, 10 >= 9 is true, and 5 >= -100 is true.
  EXPECT_EQ(Column("SELECT id FROM cid WHERE a >= p ORDER BY id"), (Texts{"2", "3"}));
  EXPECT_EQ(Column("SELECT id FROM cid WHERE a < p ORDER BY id"), (Texts{"1"}));
  // -a is 3, -10 and -5. The subquery yields -5, 8 and 3, so rows 1 (3) and 3 (-5) match.
  EXPECT_EQ(Column("SELECT id FROM cid WHERE - a IN (SELECT a * 1.0 - 2 FROM cid) ORDER BY id"),
            (Texts{"1", "3"}));
  // a + 0 is -3, 10 and 5. p / 2 is 10, 4.5 and -50, so only row 2 meets a member.
  EXPECT_EQ(Column("SELECT id FROM cid WHERE a + 0 = ANY (SELECT p / 2 FROM cid) ORDER BY id"),
            (Texts{"2"}));
  ASSERT_TRUE(Recreate("cit", "id INTEGER, c CHAR(4), dt DATETIME YEAR TO SECOND, d DATE"));
  ASSERT_TRUE(Exec("INSERT INTO cit VALUES (1, '05', '2020-01-01 00:00:00', '2020-01-01')"));
  ASSERT_TRUE(Exec("INSERT INTO cit VALUES (2, '7', '2020-01-01 00:00:01', '2019-12-31')"));
  // id + 4 is 5 and 6, and the subquery yields the texts '05' and '7'. '05' must equal 5 as a
  // number, so row 1 matches. Row 2's 6 meets nothing.
  EXPECT_EQ(Column("SELECT id FROM cit WHERE id + 4 IN (SELECT c FROM cit) ORDER BY id"),
            (Texts{"1"}));
  // Row 1's DATETIME is midnight of a stored DATE and matches it. Row 2 is one second past
  // midnight and equals neither date.
  EXPECT_EQ(Column("SELECT id FROM cit WHERE dt IN (SELECT d FROM cit) ORDER BY id"), (Texts{"1"}));
}

// A scalar subquery of several rows is refused with the server's -284, never answered
// with its first row.
TEST_P(Compare, AScalarSubqueryOfSeveralRowsIsRefused) {
  ASSERT_TRUE(Recreate("csq", "id INTEGER, a INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO csq VALUES (1, 5)"));
  ASSERT_TRUE(Exec("INSERT INTO csq VALUES (2, 7)"));
  // Each row correlates to the next id. Row 1 finds a = 7; row 2 finds no row, and so yields NULL
  // rather than an error.
  EXPECT_EQ(Column("SELECT (SELECT a FROM csq x WHERE x.id = csq.id + 1) FROM csq ORDER BY id"),
            (Texts{"7", "NULL"}));
  // The refusal may come from the execute or from the first fetch. The fetch runs only when the
  // execute succeeded, and either way the final code must be SQL_ERROR.
  SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)"SELECT (SELECT a FROM csq) FROM csq", SQL_NTS);
  if (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt_);
  ASSERT_EQ(rc, SQL_ERROR);
  SQLCHAR state[6] = {}, text[300] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, &native, text, sizeof text, &len),
            SQL_SUCCESS);
  // The native code of the first diagnostic record carries the server's error number.
  EXPECT_EQ(native, -284);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

TEST_P(Compare, EqualDecimalsOfDifferentScalesAreOneValue) {
  ASSERT_TRUE(Recreate("cdd", "a INTEGER, b INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO cdd VALUES (1, 4)"));
  ASSERT_TRUE(Exec("INSERT INTO cdd VALUES (1, 3)"));
  // Both rows compute zero, from 1/4 - 1/4 and 1/3 - 1/3. DISTINCT, COUNT(DISTINCT) and GROUP BY
  // must each see one value, which is why the single group counts 2.
  EXPECT_EQ(Column("SELECT DISTINCT a / b - a / b FROM cdd").size(), 1u);
  EXPECT_EQ(Column("SELECT COUNT(DISTINCT a / b - a / b) FROM cdd"), (Texts{"1"}));
  EXPECT_EQ(Column("SELECT COUNT(*) FROM cdd GROUP BY a / b - a / b"), (Texts{"2"}));
  // UNION drops duplicates, so 1.0 and 1.00 must collapse to one row.
  EXPECT_EQ(Column("SELECT 1.0 FROM cdd UNION SELECT 1.00 FROM cdd").size(), 1u);
}

TEST_P(Compare, ASimpleCaseComparesAsEqualsDoes) {
  ASSERT_TRUE(Recreate("ccs", "flag CHAR(1), n INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO ccs VALUES ('Y', 1)"));
  // The CHAR(1) value 'Y' must not equal 'Yes' in a simple CASE.
  EXPECT_EQ(Column("SELECT CASE flag WHEN 'Yes' THEN 'matched' ELSE 'no' END FROM ccs"),
            (Texts{"no"}));
  // n = 1 against 1.7 must not match, so the comparison must not round the WHEN value to the
  // operand's integer type.
  EXPECT_EQ(Column("SELECT CASE n WHEN 1.7 THEN 'matched' ELSE 'no' END FROM ccs"), (Texts{"no"}));
  // Negating COUNT(*) twice gives back 1, which equals COUNT(*).
  EXPECT_EQ(Column("SELECT CASE - - COUNT(*) WHEN COUNT(*) THEN 'matched' ELSE 'no' END FROM ccs"),
            (Texts{"matched"}));
  // A marker among the WHEN values compares as the operand's neighbour.
  SQLINTEGER one = 1;
  // The marker is bound before Column runs SQLExecDirect, which takes the value 1 from this
  // binding.
  ASSERT_EQ(
      SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &one, 0, nullptr),
      SQL_SUCCESS);
  EXPECT_EQ(Column("SELECT CASE n WHEN ? THEN 'matched' ELSE 'no' END FROM ccs"),
            (Texts{"matched"}));
  // Resetting the parameters keeps the binding from reaching later statements on stmt_.
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
}

TEST_P(Compare, ACaseIsDescribedWithATypeThatHoldsEveryBranch) {
  ASSERT_TRUE(Recreate("cct", "n INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO cct VALUES (1)"));
  // n is 1, so the ELSE branch runs. The described type must hold both 1 and 2.5.
  const char* sql = "SELECT CASE WHEN n = 2 THEN 1 ELSE 2.5 END FROM cct";
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  // scale starts at -1 so that a describe which never writes it cannot pass as scale 0.
  SQLSMALLINT type = 0, scale = -1, nullable = 0, nameLen = 0;
  SQLULEN size = 0;
  SQLCHAR name[64];
  ASSERT_EQ(SQLDescribeCol(stmt_, 1, name, sizeof name, &nameLen, &type, &size, &scale, &nullable),
            SQL_SUCCESS);
  // DECIMAL with scale 1 and at least two digits is the least type that holds both 1 and 2.5.
  EXPECT_EQ(type, SQL_DECIMAL);
  EXPECT_EQ(scale, 1);
  EXPECT_GE(size, 2u);
  // The prepared statement runs only after the describe, so the description comes from preparation
  // alone.
  ASSERT_EQ(SQLExecute(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  double v = 0;
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(v, 2.5);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

TEST_P(Compare, InComparesEachMemberAsEqualsDoes) {
  ASSERT_TRUE(Recreate("cin", "id INTEGER, n INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO cin VALUES (1, 1)"));
  // 1 against 1.5 is no match, so IN yields no row and NOT IN yields row 1.
  EXPECT_EQ(Column("SELECT id FROM cin WHERE n IN (n + 0.5)"), Texts{});
  EXPECT_EQ(Column("SELECT id FROM cin WHERE n NOT IN (n + 0.5)"), (Texts{"1"}));
  // The bound double 1.5 equals n + 0.5, so the IN list matches on its first member even though
  // its second, n, does not.
  SQLDOUBLE half = 1.5;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &half, 0,
                             nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(Column("SELECT id FROM cin WHERE n + 0.5 IN (?, n)"), (Texts{"1"}));
  // Resetting keeps the bound 1.5 from reaching later statements.
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
}

// Every value a DECIMAL holds reaches the application: as text (in exponent form where its
// plain digits pass the described width), and as a number.
TEST_P(Compare, EveryValueADecimalHoldsIsDelivered) {
  ASSERT_TRUE(Recreate("cbig", "id INTEGER, d5 DECIMAL(5), d20 DECIMAL(20), d32 DECIMAL(32)"));
  // Every stored value lies far outside the plain digits of its column's declared precision. d5,
  // for instance, holds 1e-20 and 1.2345e24.
  ASSERT_TRUE(
      Exec("INSERT INTO cbig VALUES (1, 0.00000000000000000001, "
           "10000000000000000000000000000, 10000000000000000000000000000000000000000)"));
  ASSERT_TRUE(
      Exec("INSERT INTO cbig VALUES (2, 1234500000000000000000000, "
           "1000000000000000000000000000, 0.5)"));
  struct Case {
    const char* sql;
    const char* text;
    double number;
  };
  const Case cases[] = {
      {"SELECT d5 FROM cbig WHERE id = 1", "1e-20", 1e-20},
      {"SELECT d5 FROM cbig WHERE id = 2", "1.2345e+24", 1.2345e24},
      {"SELECT d20 FROM cbig WHERE id = 1", "1e+28", 1e28},
      {"SELECT d20 FROM cbig WHERE id = 2", "1000000000000000000000000000", 1e27},
      {"SELECT d32 FROM cbig WHERE id = 1", "1e+40", 1e40},
      {"SELECT COUNT(*) / -26182638 FROM cbig WHERE id = 1", "-3.819324851835021360338098857724e-8",
       -3.819324851835021360338098857724e-8},
  };
  // Each read of a value runs the statement again: a value read whole is not read twice.
  auto row = [&](const char* sql) {
    // Closing first lets the statement run again. Each read below needs a fresh row, because a
    // value already read whole cannot be read a second time.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)sql, SQL_NTS)) &&
           SQLFetch(stmt_) == SQL_SUCCESS;
  };
  // Each case reads its value four ways: narrow text, wide text, a double, and narrow text into a
  // buffer too short.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    SQLLEN ind = 0;
    ASSERT_TRUE(row(c.sql)) << Diags(SQL_HANDLE_STMT, stmt_);
    char text[64] = {};
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    EXPECT_STREQ(text, c.text);
    ASSERT_TRUE(row(c.sql));
    SQLWCHAR wide[64] = {};
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_WCHAR, wide, sizeof wide, &ind), SQL_SUCCESS);
    // Every expected text is ASCII, so each character is one UTF-16 unit. The indicator counts two
    // bytes per character.
    EXPECT_EQ(ind, static_cast<SQLLEN>(2 * std::strlen(c.text)));
    // The expected string widens each ASCII byte to one char16_t unit.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide)),
              std::u16string(c.text, c.text + std::strlen(c.text)));
    ASSERT_TRUE(row(c.sql));
    double number = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_DOUBLE, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_DOUBLE_EQ(number, c.number);
    // An exponent form is a number only whole: a buffer too short for it is out of range.
    ASSERT_TRUE(row(c.sql));
    // Five bytes hold four characters and the terminator. Every expected text is at least five
    // characters, so none fits.
    char shortText[5] = {};
    EXPECT_EQ(SQLGetData(stmt_, 1, SQL_C_CHAR, shortText, sizeof shortText, &ind), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22003");
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

TEST_P(Compare, ANegatedNegativeNumberIsNoComment) {
  ASSERT_TRUE(Recreate("cng", "id INTEGER, v INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO cng VALUES (1, 20)"));
  // Negating -12 must give 12.
  EXPECT_EQ(Column("SELECT - CAST(-12 AS INTEGER) FROM cng"), (Texts{"12"}));
  // With v = 20, the test 20 > 15 holds. The trailing id = 1 must still take part in the
  // condition.
  EXPECT_EQ(Column("SELECT id FROM cng WHERE v > - CAST(-15 AS INTEGER) AND id = 1"), (Texts{"1"}));
}

TEST_P(Compare, AParenthesisedCaseOperandIsAnOperand) {
  ASSERT_TRUE(Recreate("cpo", "x INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO cpo VALUES (1)"));
  // The parenthesised (x) is the CASE operand. It equals 1, so the CASE yields 2.
  EXPECT_EQ(Column("SELECT CASE (x) WHEN 1 THEN 2 END FROM cpo"), (Texts{"2"}));
}

// Instantiates each TEST_P of Compare once for each build the macro sets up.
KES_E2E_BUILDS(Compare);

}  // namespace
