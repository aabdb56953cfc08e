// The translation of expressions answers as Informix does: DECIMAL and MONEY values compare
// by their value wherever SQLite compares (ORDER BY, MIN and MAX, DISTINCT, GROUP BY,
// UNION, IN, joins and indexes), a simple CASE and IN compare as `=` does, CASE, NVL and
// DECODE answer a type that holds every branch, and no text the translation writes reads
// as a comment. The values sort differently as text and as numbers: negatives, different
// digit counts, different scales.
#include "tests/platform/informix/ixr_fixture.h"

namespace ixrtest {
namespace {

class TranslateTest : public IxrTest {
 protected:
  void SetUp() override {
    IxrTest::SetUp();
    makeDb();
    ASSERT_EQ(exec("create table n (id integer, a integer, d decimal(8,2), m money(8,2), "
                   "f float, c char(6), flag char(1), g decimal(20,10), x integer)"),
              0);
    const char* rows[] = {
        "(1, -3, -3.25, 10.00, 1.5, '05', 'Y', 5, 5)",
        "(2, -1, 10.5, 9.00, -2.5, '10', 'N', 2147483647.0000000001, 2147483647)",
        "(3, 20, 2.00, 100, 100, '9', 'Y', -0.5, 3)",
        "(4, 3, 100, -0.5, 0.25, '-2', 'N', 3, 4)",
    };
    for (const char* r : rows)
      ASSERT_EQ(exec(std::string("insert into n values ") + r), 0) << ixr_sqlca()->sqlerrm;
  }

  struct Case {
    const char* sql;
    Rows want;
  };

  void check(const Case* cases, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      SCOPED_TRACE(cases[k].sql);
      EXPECT_EQ(query(cases[k].sql), cases[k].want);
    }
  }

  // The described type and length of the first result column.
  std::pair<int, int> described(const std::string& sql) {
    EXPECT_EQ(ixr_prepare("dsc", sql.c_str()), 0) << sql << " " << ixr_sqlca()->sqlerrm;
    IxrSqlda* d = nullptr;
    ixr_describe(ixr_name_id("dsc", IXR_ID_STATEMENT), &d);
    std::pair<int, int> t{-1, -1};
    if (d && d->sqld > 0) t = {d->sqlvar[0].sqltype & IXR_TYPE_MASK, d->sqlvar[0].sqllen};
    ixr_free_sqlda(d);
    ixr_free("dsc");
    return t;
  }
};

TEST_F(TranslateTest, DecimalExpressionsOrderAndCompareByValue) {
  ASSERT_EQ(exec("create index nd on n (d)"), 0);
  ASSERT_EQ(exec("create view vw (id, y) as select id, d * 1 from n"), 0);
  const Case cases[] = {
      {"select sum(a) from n group by a order by 1", {{"-3"}, {"-1"}, {"3"}, {"20"}}},
      {"select a from n order by a * 1.5 desc", {{"20"}, {"3"}, {"-1"}, {"-3"}}},
      {"select min(a * 1.5), max(a * 1.5) from n", {{"-4.5", "30.0"}}},
      {"select min(a / 2), max(-d) from n", {{"-1.5", "3.25"}}},
      {"select id from n order by -d", {{"4"}, {"2"}, {"3"}, {"1"}}},
      {"select id from n order by d + m", {{"1"}, {"2"}, {"4"}, {"3"}}},
      {"select id from n order by round(d, 0) desc", {{"4"}, {"2"}, {"3"}, {"1"}}},
      {"select avg(d) from n group by id order by 1", {{"-3.25"}, {"2"}, {"10.5"}, {"100"}}},
      {"select id from n where d * 1 > 5 order by id", {{"2"}, {"4"}}},
      {"select id from n where d + 0 between -4 and 3 order by id", {{"1"}, {"3"}}},
      {"select id from n group by id having sum(d) < 5 order by id", {{"1"}, {"3"}}},
      {"select a / 2 from n union select d from n order by 1",
       {{"-3.25"}, {"-1.5"}, {"-0.5"}, {"1.5"}, {"2.00"}, {"10"}, {"10.50"}, {"100.00"}}},
      {"select x.id, y.id from n x, n y where x.a * 0.5 = y.d - 0.5 order by 1",
       {{"3", "2"}, {"4", "3"}}},
      {"select id from n where d > 5 order by d", {{"2"}, {"4"}}},
      {"select id from n where d = (select max(d * 1) from n)", {{"4"}}},
      {"select y from (select d * 1 y from n) order by y",
       {{"-3.25"}, {"2.00"}, {"10.50"}, {"100.00"}}},
      {"select id from vw order by y", {{"1"}, {"3"}, {"2"}, {"4"}}},
      {"select id from vw where y > 5 order by id", {{"2"}, {"4"}}},
      {"select max(y) from vw", {{"100.00"}}},
      {"select id from n where m < d order by id", {{"2"}, {"4"}}},
      {"select id from n where m * 1 < d order by id", {{"2"}, {"4"}}},
      // An INTEGER column beside a DECIMAL of more digits than a double holds.
      {"select id from n where g = x order by id", {{"1"}}},
      {"select id from n where g > x order by id", {{"2"}}},
      {"select id from n where d = '10.501'", {}},
      {"select id from n where d in (select m * 1 from n)", {{"4"}}},
      {"select id from n where m in (select d from n where id > 0) order by id", {{"3"}}},
      // An INTEGER column beside a DECIMAL too long for a double compares as decimals,
      // on either side.
      {"select id from n where x >= g order by id", {{"1"}, {"3"}, {"4"}}},
      {"select id from n where x < g order by id", {{"2"}}},
      {"select id from n where g <= x order by id", {{"1"}, {"3"}, {"4"}}},
      // Computed values of different storage meet in IN over a subquery by their value.
      {"select id from n where - a in (select a * 1.0 from n) order by id", {{"1"}, {"4"}}},
      {"select id from n where - a not in (select a * 1.0 from n) order by id", {{"2"}, {"3"}}},
      {"select id from n where round(d, 0) in (select a + 0 from n) order by id", {{"1"}}},
      {"select id from n where f + 0 in (select d - 0 from n) order by id", {{"3"}}},
      {"select id from n where d - 0 in (select f + 0 from n) order by id", {{"4"}}},
      {"select id from n where a * 5 = any (select m * 1 from n) order by id", {{"3"}}},
      {"select id from n where c in (select a + 8 from n) order by id", {{"1"}}},
      {"select id from n where a + 8 in (select c from n) order by id", {{"1"}}},
      {"select id from n where a + 8 not in (select c from n where id < 3) order by id",
       {{"2"}, {"3"}, {"4"}}},
  };
  check(cases, std::size(cases));
}

// DATETIMEs of different qualifiers, and a DATE beside a DATETIME, meet in IN over a
// subquery as = compares them: extended to the qualifier that spans both.
TEST_F(TranslateTest, InOverASubqueryComparesDatetimesAsEqualsDoes) {
  ASSERT_EQ(exec("create table dts (id integer, dt datetime year to second, dd datetime year to "
                 "day, d date)"),
            0);
  ASSERT_EQ(exec("insert into dts values (1, '2020-01-01 00:00:00', '2020-01-01', '2020-01-01')"),
            0);
  ASSERT_EQ(exec("insert into dts values (2, '2020-01-01 00:00:01', '2019-12-31', '2019-12-31')"),
            0);
  const Case cases[] = {
      {"select id from dts where dt in (select dd from dts) order by id", {{"1"}}},
      {"select id from dts where dt not in (select dd from dts) order by id", {{"2"}}},
      {"select id from dts where dd in (select dt from dts) order by id", {{"1"}}},
      {"select id from dts where d in (select dt from dts) order by id", {{"1"}}},
      {"select id from dts where dt in (select d from dts) order by id", {{"1"}}},
      {"select id from dts where dt in (select dt from dts where dt > dts.dd) order by id",
       {{"2"}}},
  };
  check(cases, std::size(cases));
}

// A scalar subquery answers its one row, or NULL for none; several rows are an error,
// where SQLite answered the first.
TEST_F(TranslateTest, AScalarSubqueryAnswersOneRow) {
  const Case cases[] = {
      {"select (select a from n where id = 2) from n where id = 1", {{"-1"}}},
      {"select (select a from n x where x.id = n.id) from n order by id",
       {{"-3"}, {"-1"}, {"20"}, {"3"}}},
      {"select id from n where a = (select max(a) from n)", {{"3"}}},
      {"select (select a from n where id > 9) from n where id = 1", {{"NULL"}}},
      {"select id from n order by (select d from n x where x.id = n.id)",
       {{"1"}, {"3"}, {"2"}, {"4"}}},
      {"select id from n where c = (select c from n x where x.id = 1)", {{"1"}}},
      {"select id from n where d * 1 > (select m from n x where x.id = 2) order by id",
       {{"2"}, {"4"}}},
  };
  check(cases, std::size(cases));
  for (const char* sql : {"select (select a from n) from n where id = 1",
                          "select id from n where a < (select a from n where id > 2)",
                          "select id from n order by (select a from n)"}) {
    SCOPED_TRACE(sql);
    int rc = 0;
    query(sql, nullptr, &rc);
    EXPECT_EQ(rc, IXR_E_SUBQUERY_ROWS);
  }
  EXPECT_EQ(exec("update n set x = (select a from n) where id = 1"), IXR_E_SUBQUERY_ROWS);
  EXPECT_EQ(exec("update n set x = (select max(a) from n) where id = 1"), 0);
  EXPECT_EQ(scalar("select x from n where id = 1"), "20");
}

TEST_F(TranslateTest, EqualDecimalsOfDifferentScalesAreOneValue) {
  ASSERT_EQ(exec("create table dd2 (a integer, b integer)"), 0);
  ASSERT_EQ(exec("insert into dd2 values (1, 4); insert into dd2 values (1, 3)"), 0);
  const Case cases[] = {
      {"select count(*) from (select distinct a / b - a / b from dd2)", {{"1"}}},
      {"select count(distinct a / b - a / b) from dd2", {{"1"}}},
      {"select count(*) from dd2 group by a / b - a / b", {{"2"}}},
      {"select count(*) from (select 1.0 from dd2 union select 1.00 from dd2)", {{"1"}}},
      {"select count(*) from (select distinct d * 2 - d from n union select m from n)", {{"7"}}},
      {"select count(*) from (select 1.50 from dd2 union select 3 / 2 from dd2 union "
       "select count(*) - 0.5 from dd2)",
       {{"1"}}},
      {"select count(*) from (select count(*) from dd2 union select 2.0 from dd2)", {{"1"}}},
      {"select count(*) from n where d in (100, 2)", {{"2"}}},
  };
  check(cases, std::size(cases));
}

// CASE x WHEN v (and DECODE) compare as x = v does, never x converted to v's type or v
// to x's.
TEST_F(TranslateTest, ASimpleCaseComparesAsEqualsDoes) {
  const Case cases[] = {
      {"select case flag when 'Yes' then 'm' else 'no' end from n where id = 1", {{"no"}}},
      {"select case flag when 'Y ' then 'm' else 'no' end from n where id = 1", {{"m"}}},
      {"select case a when -3.5 then 'm' else 'no' end from n where id = 1", {{"no"}}},
      {"select case a when -3.0 then 'm' else 'no' end from n where id = 1", {{"m"}}},
      {"select case - - count(*) when count(*) then 'm' else 'no' end from n", {{"m"}}},
      {"select case d when 10.50 then 'm' else 'no' end from n order by id",
       {{"no"}, {"m"}, {"no"}, {"no"}}},
      {"select case c when 5 then 'm' else 'no' end from n order by id",
       {{"m"}, {"no"}, {"no"}, {"no"}}},
      {"select case d * 1 when m then 'm' when 100 then 'h' end from n order by id",
       {{"NULL"}, {"NULL"}, {"NULL"}, {"h"}}},
      {"select decode(a, -3.5, 'm', -1, 'one', 'no') from n order by id",
       {{"no"}, {"one"}, {"no"}, {"no"}}},
      {"select decode(flag, 'Yes', 1, 0) from n where id = 1", {{"0"}}},
  };
  check(cases, std::size(cases));
}

// The result of CASE, NVL and DECODE holds every branch, and the description says so.
TEST_F(TranslateTest, ACaseAnswersATypeThatHoldsEveryBranch) {
  const Case cases[] = {
      {"select case when a = 2 then 1 else 2.5 end from n where id = 1", {{"2.5"}}},
      {"select case when a > 0 then a else 0.25 end from n order by id",
       {{"0.25"}, {"0.25"}, {"20.00"}, {"3.00"}}},
      {"select case when a > 0 then d else f end from n order by id",
       {{"1.5"}, {"-2.5"}, {"2"}, {"100"}}},
      {"select case when a > 0 then 'a longer text' else 'x' end from n where id = 3",
       {{"a longer text"}}},
      {"select nvl(case when a > 0 then a end, 0.5) from n order by id",
       {{"0.5"}, {"0.5"}, {"20.0"}, {"3.0"}}},
      {"select decode(id, 1, a, 2, d, 0.125) from n order by id",
       {{"-3.000"}, {"10.500"}, {"0.125"}, {"0.125"}}},
      {"select case when id = 1 then count(*) else sum(d) end from n group by id order by 1",
       {{"1.00"}, {"2.00"}, {"10.50"}, {"100.00"}}},
  };
  check(cases, std::size(cases));
  struct Type {
    const char* expr;
    int type, len;
  };
  const Type types[] = {
      {"case when a = 2 then 1 else 2.5 end", IXR_TYPE_DECIMAL, (32 << 8) | 1},
      {"case when a = 2 then 1 else 2 end", IXR_TYPE_INTEGER, 4},
      {"case when a = 2 then d else f end", IXR_TYPE_FLOAT, 8},
      {"case when a = 2 then 'ab' else 'abcd' end", IXR_TYPE_CHAR, 4},
      {"nvl(a, 2.5)", IXR_TYPE_DECIMAL, (32 << 8) | 1},
      {"decode(a, 1, d, 2, 0.125)", IXR_TYPE_DECIMAL, (32 << 8) | 3},
  };
  for (const Type& t : types) {
    SCOPED_TRACE(t.expr);
    EXPECT_EQ(described(std::string("select ") + t.expr + " from n"),
              std::make_pair(t.type, t.len));
  }
}

// x IN (a, b) compares as x = a OR x = b does, whatever the members' types.
TEST_F(TranslateTest, InComparesEachMemberAsEqualsDoes) {
  const Case cases[] = {
      {"select id from n where a in (a + 0.5)", {}},
      {"select id from n where a not in (a + 0.5) order by id", {{"1"}, {"2"}, {"3"}, {"4"}}},
      {"select id from n where a in (d, 20) order by id", {{"3"}}},
      {"select id from n where d in (a, 100, m) order by id", {{"4"}}},
      {"select id from n where d * 1 in (2, -3.250) order by id", {{"1"}, {"3"}}},
      {"select id from n where c in (5, 10) order by id", {{"1"}, {"2"}}},
      {"select id from n where c in ('05   ', 'x') order by id", {{"1"}}},
      {"select id from n where flag || '' in ('Y') order by id", {{"1"}, {"3"}}},
      {"select count(*) from n having count(*) in (4, 5)", {{"4"}}},
      {"select id from n where a in (1.5, 20)", {{"3"}}},
      {"select id from n where a not in (select d from n) order by id",
       {{"1"}, {"2"}, {"3"}, {"4"}}},
  };
  check(cases, std::size(cases));
}

// A number compared with text compares as the text's number, as a column would.
TEST_F(TranslateTest, NumbersComparedWithTextCompareAsNumbers) {
  const Case cases[] = {
      {"select id from n where c = 5", {{"1"}}},
      {"select id from n where c < 10 order by id", {{"1"}, {"3"}, {"4"}}},
      {"select id from n where 9 = c", {{"3"}}},
      {"select id from n where c = a + 8 order by id", {{"1"}}},
      {"select id from n where c = '05'", {{"1"}}},
  };
  check(cases, std::size(cases));
  int rc = 0;
  ASSERT_EQ(exec("insert into n (id, c) values (5, 'abc')"), 0);
  query("select id from n where c = 5", nullptr, &rc);
  EXPECT_EQ(rc, IXR_E_CHAR_TO_NUMBER);
}

// Two minus signs together start a comment in SQLite.
TEST_F(TranslateTest, NegationNeverWritesACommentStart) {
  const Case cases[] = {
      {"select - cast(-12 as integer) from n where id = 1", {{"12"}}},
      {"select id from n where a > - cast(-15 as integer)", {{"3"}}},
      {"select - (- a) from n where id = 1", {{"-3"}}},
      {"select -(-d), - -f from n where id = 2", {{"10.50", "-2.5"}}},
      {"select id from n where 1 - -a = -2", {{"1"}}},
      {"select - cast(-1.5 as float) from n where id = 1", {{"1.5"}}},
  };
  check(cases, std::size(cases));
}

TEST_F(TranslateTest, AParenthesisedCaseOperandIsAnOperand) {
  const Case cases[] = {
      {"select case (a) when -3 then 2 end from n where id = 1", {{"2"}}},
      {"select case (a + 1) when -2 then 'm' else 'no' end from n where id = 1", {{"m"}}},
      {"select case ((a)) when 20 then 'm' end from n order by id",
       {{"NULL"}, {"NULL"}, {"m"}, {"NULL"}}},
      {"select case (select max(a) from n) when 20 then 'm' end from n where id = 1", {{"m"}}},
  };
  check(cases, std::size(cases));
}

// A value stored into a floating DECIMAL(p) keeps p significant digits, as a literal does.
TEST_F(TranslateTest, AFloatingDecimalColumnKeepsItsDigits) {
  ASSERT_EQ(exec("create table fl (id integer, d5 decimal(5), d32 decimal(32))"), 0);
  ASSERT_EQ(exec("insert into fl select id, g * 1, g * 1 from n where id = 2"), 0)
      << ixr_sqlca()->sqlerrm;
  ASSERT_EQ(exec("insert into fl values (3, 1.234567, 1.234567)"), 0);
  ASSERT_EQ(exec("update fl set d5 = d32 * 1 where id = 3"), 0);
  const Case cases[] = {
      {"select d5, d32 from fl order by id",
       {{"2147500000", "2147483647.0000000001"}, {"1.2346", "1.234567"}}},
      {"select id from fl where d5 = 2147500000", {{"2"}}},
  };
  check(cases, std::size(cases));
}

// A numeric literal stored into a column converts to the column's type, as any value
// does: out of range it is refused, into an INTEGER it loses its fraction, into a
// SMALLFLOAT its digits past a float's. Compared, it keeps its own value.
TEST_F(TranslateTest, ALiteralStoredTakesItsColumnsType) {
  ASSERT_EQ(exec("create table ov (id integer, si smallint, i integer, sf smallfloat)"), 0);
  struct Store {
    const char* sql;
    int rc;
  };
  const Store stores[] = {
      {"insert into ov (id, si) values (1, 99999)", IXR_E_SMALLINT_OVERFLOW},
      {"insert into ov (id, i) values (1, 3000000000)", IXR_E_INT_OVERFLOW},
      {"insert into ov (id, i) values (1, 1e20)", IXR_E_INT_OVERFLOW},
      {"update n set x = 2147483648 where id = 1", IXR_E_INT_OVERFLOW},
      {"insert into ov values (1, -32767, 2.7e0, 0.1e0)", 0},
      {"insert into ov values (2, 32767, -2147483647, 16777217)", 0},
  };
  for (const Store& st : stores) {
    SCOPED_TRACE(st.sql);
    EXPECT_EQ(exec(st.sql), st.rc);
  }
  const Case cases[] = {
      {"select si, i, sf from ov order by id",
       {{"-32767", "2", "0.1"}, {"32767", "-2147483647", "16777216"}}},
      {"select id from ov where sf = 0.1", {{"1"}}},
      {"select id from ov where i = 2.7e0", {}},
      {"select id from ov where i in (3000000000, 2)", {{"1"}}},
      {"select id from ov where si < 99999 order by id", {{"1"}, {"2"}}},
  };
  check(cases, std::size(cases));
}

// A DECIMAL holds values whose text is longer than the width its type describes; such a
// value reaches a host variable of that width in exponent form, every digit kept.
TEST_F(TranslateTest, ALongDecimalReachesAHostVariableOfItsWidth) {
  ASSERT_EQ(exec("create table big (id integer, d5 decimal(5), d20 decimal(20), d32 decimal(32))"),
            0);
  ASSERT_EQ(
      exec("insert into big values (1, 0.00000000000000000001, 10000000000000000000000000000, "
           "10000000000000000000000000000000000000000)"),
      0)
      << ixr_sqlca()->sqlerrm;
  ASSERT_EQ(exec("insert into big values (2, 1234500000000000000000000, "
                 "1000000000000000000000000000, -0.00000000000000000000000000000000000012345)"),
            0);
  ASSERT_EQ(exec("insert into big values (3, -1.25, 12, 0.5)"), 0);
  struct Case {
    const char* expr;
    int id;
    const char* want;
  };
  const Case cases[] = {
      {"d5", 1, "1e-20"},
      {"d5", 2, "1.2345e+24"},
      {"d5", 3, "-1.25"},
      {"d20", 1, "1e+28"},
      {"d20", 2, "1000000000000000000000000000"},
      {"d32", 1, "1e+40"},
      {"d32", 2, "-1.2345e-37"},
      {"count(*) / -26182638", 1, "-3.819324851835021360338098857724e-8"},
      {"1 / 26182638", 1, "0.00000003819324851835021360338098857724"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    const std::string sql =
        std::string("select ") + c.expr + " from big where id = " + std::to_string(c.id);
    ASSERT_EQ(ixr_prepare("lg", sql.c_str()), 0) << ixr_sqlca()->sqlerrm;
    const int32_t sid = ixr_name_id("lg", IXR_ID_STATEMENT);
    IxrSqlda* d = nullptr;
    ASSERT_EQ(ixr_describe(sid, &d), IXR_STMT_SELECT);
    const int width = ixr_display_width(d->sqlvar[0].sqltype, d->sqlvar[0].sqllen);
    ixr_free_sqlda(d);
    const int32_t cid = ixr_name_id("lgc", IXR_ID_NEW_CURSOR);
    ASSERT_EQ(ixr_declare(cid, "lgc", sid), 0);
    ASSERT_EQ(ixr_open(cid, nullptr), 0);
    Area out(1);
    out.as(0, IXR_HOST_STRING, width + 1);  // as the driver's fetch slot
    ASSERT_EQ(ixr_fetch(cid, out.get()), 0) << ixr_sqlca()->sqlerrm;
    EXPECT_EQ(out.ind(0), 0);
    EXPECT_STREQ(out.buf(0), c.want);
    ixr_close(cid);
    ixr_free("lgc");
    ixr_free("lg");
  }
}

}  // namespace
}  // namespace ixrtest
