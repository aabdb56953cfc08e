// Escape translation and request analysis: pure text in, text and counts out.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "drv/errtab.h"
#include "drv_inf/inf_escape.h"

namespace {

// One row of the table: the request text, the translation expected, and the counts and flags the
// analysis must report for it.
struct Case {
  // Copied into a std::string before analysis, so the text handed over always ends in a NUL.
  std::string_view in;
  // Function escapes leave a blank where the brace stood, so "{fn ucase(name)}" gives "
  // upper(name)", while date, time, join and call escapes do not; a trailing ';' and blanks are
  // dropped, a '\r' becomes '\n' and a tab a blank.
  std::string_view out;
  // Counts '?' outside quotes and comments: "where a = ? and b = 'it''s ?'" gives 1, and "{?= call
  // f(?)}" gives 2, the return value included.
  int markers;
  // REQ_SELECT for a query, even one in parentheses; REQ_DML for insert, update and delete;
  // REQ_OTHER for DDL, calls and bare escapes. The first statement decides, so "delete from a; {d
  // ...}" is REQ_DML.
  int kind;
  // Items of the top-level select list: "(select a, b, (c, d) from t)" gives 3 because commas
  // inside parentheses do not count; "select *" gives 1; other kinds give 0.
  int columns;
  // REQF_MARKERS whenever markers is above 0; REQF_STAR for a * list; REQF_CALL, plus REQF_RETURN
  // for a ?= call; REQF_EXTRACT for an extract escape; REQF_FOR_UPDATE only for a FOR UPDATE that
  // is neither quoted nor in a subquery.
  int flags;
};

// Texts that are not statements of their own are classified REQ_OTHER.
constexpr Case kCases[] = {
    {"select * from t where d = {d '2001-02-03'}",
     "select * from t where d = DATETIME(2001-02-03) YEAR TO DAY", 0, REQ_SELECT, 1, REQF_STAR},
    {"{d '2001/2/3'}", "DATETIME(2001-02-03) YEAR TO DAY", 0, REQ_OTHER, 0, 0},
    {"{t '04:05:06'}", "DATETIME(04:05:06) HOUR TO SECOND", 0, REQ_OTHER, 0, 0},
    {"{ts '2001-02-03 04:05:06.5'}", "DATETIME(2001-02-03 04:05:06.50000) YEAR TO FRACTION(5)", 0,
     REQ_OTHER, 0, 0},
    {"{ts '2001-02-03 04:05:06'}", "DATETIME(2001-02-03 04:05:06.00000) YEAR TO FRACTION(5)", 0,
     REQ_OTHER, 0, 0},
    {"{ts '2001-02-03 04:05:06.1234567'}",
     "DATETIME(2001-02-03 04:05:06.12345) YEAR TO FRACTION(5)", 0, REQ_OTHER, 0, 0},
    {"select {fn ucase(name)}, b from t", "select  upper(name), b from t", 0, REQ_SELECT, 2, 0},
    {"{fn left(name, 3)}", " substr(name,1, 3)", 0, REQ_OTHER, 0, 0},
    {"{fn right(s, 2)}", " substr((s) || 'x', -1, -char_length(substr(rpad('', 32739, 'x'), 1,  2)))",
     0, REQ_OTHER, 0, 0},
    {"{fn right(?, ?)}", " substr((?) || 'x', -1, -char_length(substr(rpad('', 32739, 'x'), 1,  ?)))",
     2, REQ_OTHER, 0, REQF_MARKERS},
    {"{fn concat(a, b)}", " (a ||  b)", 0, REQ_OTHER, 0, 0},
    {"{fn concat('x,y', b)}", " ('x,y' ||  b)", 0, REQ_OTHER, 0, 0},
    {"{fn dayofweek(d)} * 2", " (weekday((d))+1) * 2", 0, REQ_OTHER, 0, 0},
    {"{fn CONVERT(x, SQL_INTEGER)}", "CAST(x AS INTEGER)", 0, REQ_OTHER, 0, 0},
    {"{fn convert(x, sql_date)}", "CAST(x AS DATE)", 0, REQ_OTHER, 0, 0},
    {"{fn convert(f(a, b), SQL_WVARCHAR)}", "CAST(f(a, b) AS LVARCHAR(32739))", 0, REQ_OTHER, 0, 0},
    {"{fn extract(HOUR FROM ts)}", " CAST(CAST(EXTEND( ts, hour TO hour) AS CHAR(2)) AS INTEGER)", 0,
     REQ_OTHER, 0, REQF_EXTRACT},
    {"{fn extract(Second FROM ts)}",
     " CAST(CAST(EXTEND( ts, second TO fraction(5)) AS CHAR(8)) AS DECIMAL(7,5))", 0, REQ_OTHER,
     0, REQF_EXTRACT},
    {"{fn extract(YEAR FROM d)}", " year( d)", 0, REQ_OTHER, 0, REQF_EXTRACT},
    {"{fn extract(YEAR FROM ?)} = ?", " year( ?) = ?", 2, REQ_OTHER, 0,
     REQF_MARKERS | REQF_EXTRACT},
    // SQL's positions: a start before the first character takes its share of the length.
    {"{fn substring(s, 0, 2)}", " SUBSTRING(s FROM  0 FOR  2)", 0, REQ_OTHER, 0, 0},
    {"{fn SUBSTRING(f(a, ','), ?)}", " SUBSTRING(f(a, ',') FROM  ?)", 1, REQ_OTHER, 0,
     REQF_MARKERS},
    {"{fn CEILING(x)} + {fn floor(y)}", " ceil(x) +  floor(y)", 0, REQ_OTHER, 0, 0},
    {"{fn pi()}", " 3.14159265358979", 0, REQ_OTHER, 0, 0},
    {"{fn aaa(x)} {fn zzz(y)}", " aaa(x)  zzz(y)", 0, REQ_OTHER, 0, 0},
    {"{fn ucase({fn lcase(x)})}", " upper( lower(x))", 0, REQ_OTHER, 0, 0},
    {"select * from {oj a LEFT OUTER JOIN b ON a.k = b.k} where x > 0",
     "select * from a LEFT OUTER JOIN b ON a.k = b.k where x > 0", 0, REQ_SELECT, 1, REQF_STAR},
    {"select * from --*(oj a LEFT OUTER JOIN b ON a.k = b.k--*) where x > 0",
     "select * from a LEFT OUTER JOIN b ON a.k = b.k where x > 0", 0, REQ_SELECT, 1, REQF_STAR},
    {"select * from --(*vendor(Kestrane),product(ODBC) oj a LEFT OUTER JOIN b ON a.k = b.k*)-- "
     "where x > 0",
     "select * from a LEFT OUTER JOIN b ON a.k = b.k where x > 0", 0, REQ_SELECT, 1, REQF_STAR},
    {"select a from {oj a RIGHT OUTER JOIN b ON a.k = b.k} order by 1",
     "select a from a RIGHT OUTER JOIN b ON a.k = b.k order by 1", 0, REQ_SELECT, 1, 0},
    {"select * from {oj {oj a LEFT OUTER JOIN b ON a.k = b.k} LEFT OUTER JOIN c ON b.k = c.k}",
     "select * from (a LEFT OUTER JOIN b ON a.k = b.k) LEFT OUTER JOIN c ON b.k = c.k", 0,
     REQ_SELECT, 1, REQF_STAR},
    {"select * from {oj a LEFT OUTER JOIN {oj b INNER JOIN c ON b.k = c.k} ON a.k = b.k}",
     "select * from a LEFT OUTER JOIN (b INNER JOIN c ON b.k = c.k) ON a.k = b.k", 0, REQ_SELECT,
     1, REQF_STAR},
    // OUTER is optional in a join, and a line break is a blank.
    {"select * from {oj a LEFT JOIN b ON a.k = b.k}",
     "select * from a LEFT JOIN b ON a.k = b.k", 0, REQ_SELECT, 1, REQF_STAR},
    {"select * from {oj a\nRIGHT\tJOIN b\nON a.k = b.k}",
     "select * from a\nRIGHT JOIN b\nON a.k = b.k", 0, REQ_SELECT, 1, REQF_STAR},
    // Clause words as qualified names, or inside a subquery, are the join's own.
    {"select * from {oj a LEFT JOIN b ON a.full = b.order AND a.k IN (select k from c where "
     "k > 0 order by 1)}",
     "select * from a LEFT JOIN b ON a.full = b.order AND a.k IN (select k from c where k > 0 "
     "order by 1)",
     0, REQ_SELECT, 1, REQF_STAR},
    {"{call p(?, ?)}", "execute procedure p(?, ?)", 2, REQ_OTHER, 0, REQF_MARKERS | REQF_CALL},
    {"{call p}", "execute procedure p()", 0, REQ_OTHER, 0, REQF_CALL},
    {"{?= call f(?)}", "execute procedure f(?)", 2, REQ_OTHER, 0,
     REQF_MARKERS | REQF_CALL | REQF_RETURN},
    {"{escape '\\'}", "ESCAPE '\\'", 0, REQ_OTHER, 0, 0},
    {"delete from a; {d '2001-01-01'}", "delete from a;\nDATETIME(2001-01-01) YEAR TO DAY", 0,
     REQ_DML, 0, 0},
    {"select a from t;  ", "select a from t", 0, REQ_SELECT, 1, 0},
    {"  select a,\r\nb\tfrom t", "select a,\n\nb from t", 0, REQ_SELECT, 2, 0},
    {"select '?', \"a,b\" from t where a = ? and b = 'it''s ?'",
     "select '?', \"a,b\" from t where a = ? and b = 'it''s ?'", 1, REQ_SELECT, 2, REQF_MARKERS},
    {"(select a, b, (c, d) from t)", "(select a, b, (c, d) from t)", 0, REQ_SELECT, 3, 0},
    {"insert into t values (?)", "insert into t values (?)", 1, REQ_DML, 0, REQF_MARKERS},
    {"UPDATE t SET a = 1", "UPDATE t SET a = 1", 0, REQ_DML, 0, 0},
    {"create table t (a int)", "create table t (a int)", 0, REQ_OTHER, 0, 0},
    // Quotes are honoured inside escapes: braces and markers there are literal text.
    {"{fn ucase('}')}", " upper('}')", 0, REQ_OTHER, 0, 0},
    {"select {fn concat('{d ''x''}', \"--*(\")} from t",
     "select  ('{d ''x''}' ||  \"--*(\") from t", 0, REQ_SELECT, 1, 0},
    {"select a from t where d = {d '2001-02-03' }",
     "select a from t where d = DATETIME(2001-02-03) YEAR TO DAY", 0, REQ_SELECT, 1, 0},
    // A brace that opens no escape opens a comment, which the server reads as one.
    {"select a from t {zz top}", "select a from t {zz top}", 0, REQ_SELECT, 1, 0},
    // Markers, quotes, braces and FROM inside comments of each kind are text.
    {"select a -- from ?\n, b from t where a = ? -- it's ?",
     "select a -- from ?\n, b from t where a = ? -- it's ?", 1, REQ_SELECT, 2, REQF_MARKERS},
    {"select a /* , ? { */ from t { it's ?, } where a = {fn abs(?)} /* ? */",
     "select a /* , ? { */ from t { it's ?, } where a =  abs(?) /* ? */", 1, REQ_SELECT, 1,
     REQF_MARKERS},
    {"{+ORDERED} select * from t", "{+ORDERED} select * from t", 0, REQ_SELECT, 1, REQF_STAR},
    {"/* a; */ insert into t values (?)", "/* a; */ insert into t values (?)", 1, REQ_DML, 0,
     REQF_MARKERS},
    {"{ d is the date } select d from t where d = { d '2001-02-03'}",
     "{ d is the date } select d from t where d = DATETIME(2001-02-03) YEAR TO DAY", 0,
     REQ_SELECT, 1, 0},
    {"{fn curdate} {fn is not a function}", " today {fn is not a function}", 0, REQ_OTHER, 0, 0},
    {"select 'a--b', \"/*\" from t -- '", "select 'a--b', \"/*\" from t -- '", 0, REQ_SELECT, 2,
     0},
    // A cursor whose rows a positioned statement may name; not for a quoted or nested one.
    {"select a from t FOR\nUpdate", "select a from t FOR\nUpdate", 0, REQ_SELECT, 1,
     REQF_FOR_UPDATE},
    {"select a from t where a > 0 for update of a", "select a from t where a > 0 for update of a",
     0, REQ_SELECT, 1, REQF_FOR_UPDATE},
    {"select a from t where b = 'for update'", "select a from t where b = 'for update'", 0,
     REQ_SELECT, 1, 0},
    {"select a from t where a in (select for from u for update)",
     "select a from t where a in (select for from u for update)", 0, REQ_SELECT, 1, 0},
    {"select a from t for read only", "select a from t for read only", 0, REQ_SELECT, 1, 0},
};

// Each row must analyse with result 0 and match all five outputs; the request is freed after each
// row, and the ASSERT stops the test at the first row that fails.
TEST(AnalyseRequest, TranslatesAndClassifies) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.in));
    InfRequest req;
    std::string in(c.in);
    ASSERT_EQ(AnalyseRequest(&req, in.c_str()), 0);
    // Worked translations from the table: "2001/2/3" becomes 2001-02-03; a timestamp fraction is
    // padded or cut to five digits, ".5" to ".50000" and ".1234567" to ".12345"; an oj escape
    // loses its braces, but one nested inside another becomes parentheses.
    EXPECT_EQ(std::string_view(req.translated), c.out);
    EXPECT_EQ(req.markers, c.markers);
    EXPECT_EQ(req.kind, c.kind);
    EXPECT_EQ(req.columns, c.columns);
    EXPECT_EQ(req.flags, c.flags);
    InfRequestFree(&req);
  }
}

TEST(AnalyseRequest, RefusesSelectWithoutFromAndDeepNesting) {
  InfRequest req;
  // A select with no FROM is refused, and req.text is left null.
  EXPECT_EQ(AnalyseRequest(&req, "select 1"), ERR_SYNTAX);
  EXPECT_EQ(req.text, nullptr);
  // nested(2) is "{fn abs({fn abs(x)})}": each level wraps the text in one more escape.
  const auto nested = [](int depth) {
    std::string s = "x";
    for (int k = 0; k < depth; ++k) s = "{fn abs(" + s + ")}";
    return s;
  };
  // 32 levels are accepted and 33 refused; req is reused, and freed only after the call that
  // succeeds.
  EXPECT_EQ(AnalyseRequest(&req, nested(33).c_str()), ERR_SYNTAX);
  EXPECT_EQ(AnalyseRequest(&req, nested(32).c_str()), 0);
  InfRequestFree(&req);
}

// Text a translation would drop unseen is a syntax error: what follows the literal of
// a date, time or timestamp escape, and an escape left open (with the rest of the
// statement inside it).
TEST(AnalyseRequest, RefusesEscapesThatWouldDropText) {
  // Every text must be refused with ERR_SYNTAX rather than translated with part of it lost.
  for (const char* text : {
           "select a from t where d = {d '2001-02-03' + 1}",
           "delete from t where d = {d '2001-02-03') or (1 = 1}",
           "select a from t where x = {t '04:05:06'; drop table t}",
           "select a from t where x = {ts '2001-02-03 04:05:06' or 1=1}",
           "select a from t where x = {d '2001-02-03}",
           "delete from t {fn x where a = 1",
           "delete from t where a = {fn lcase('x)}",
           // A comment left open takes the rest with it too.
           "delete from t /* where a = 1",
           "delete from t { where a = 1",
           // A conversion the server cannot make, or to no type, is not left undone.
           "select {fn convert(x, SQL_BIGINT)} from t",
           "select {fn convert(x, SQL_BINARY)} from t",
           "select {fn convert(x, SQL_NOSUCH)} from t",
           "select {fn convert(x, )} from t",
           // An escape that cannot be read is not dropped from the statement.
           "select * from {oj a, b} where a.k = b.k",
           "select * from {oj a LEFT JOIN b}",
           // A clause of the statement inside the join, or a join the server cannot run.
           "select * from {oj a LEFT JOIN b ON a.k = b.k WHERE a.k > 1}",
           "select * from {oj a LEFT JOIN b ON a.k = b.k order  by 1}",
           "select * from {oj a LEFT JOIN b ON a.k = b.k GROUP BY a.k}",
           "select * from {oj a FULL OUTER JOIN b ON a.k = b.k}",
           "select * from {oj a full join b ON a.k = b.k}",
           "select {fn left(x)} from t",
           "select {fn substring(x)} from t",
           "select {fn substring(x, 1, 2, 3)} from t",
       }) {
    SCOPED_TRACE(text);
    InfRequest req;
    EXPECT_EQ(AnalyseRequest(&req, text), ERR_SYNTAX);
    // Freed after each refused analysis too, so InfRequestFree must accept what a refused request
    // leaves behind.
    InfRequestFree(&req);
  }
}

TEST(FindEscapeFunction, SearchesWithoutCaseAndKnowsTheEnds) {
  // The lookup ignores case and returns the stored entry, here "abs%", rather than the name
  // searched for.
  const char* abs = FindEscapeFunction(INF_ScalarFunctions, INF_ScalarFunctionCount, "ABS");
  ASSERT_NE(abs, nullptr);
  EXPECT_STREQ(abs, "abs%");
  EXPECT_STREQ(FindEscapeFunction(INF_ScalarFunctions, INF_ScalarFunctionCount, "Year"), "year%");
  // The whole name must match: a prefix ("ab") or a longer name ("yearx") finds nothing.
  EXPECT_EQ(FindEscapeFunction(INF_ScalarFunctions, INF_ScalarFunctionCount, "ab"), nullptr);
  EXPECT_EQ(FindEscapeFunction(INF_ScalarFunctions, INF_ScalarFunctionCount, "yearx"), nullptr);
  // SQL_BINARY is not among the conversion types, which fits the refused convert to SQL_BINARY
  // above.
  EXPECT_EQ(FindEscapeFunction(INF_ConvertTypes, INF_ConvertTypeCount, "sql_binary"), nullptr);
}

// A null part means the name must come back with that part null.
struct ProcCase {
  const char* in;
  const char* catalog;
  const char* schema;
  const char* name;
};

TEST(ReadProcedureName, SplitsQualifiedNames) {
  // A quoted name is split at its dot too, with the quotes dropped and case kept; text that is no
  // call still returns 0, with every part null.
  const ProcCase cases[] = {
      {"{call p(?)}", nullptr, nullptr, "p"},
      {"{?= call own.p(?)}", nullptr, "own", "p"},
      {"{ call db.own.p }", "db", "own", "p"},
      {"{call \"my.proc\"()}", nullptr, "my", "proc"},
      {"{call \"Own\".\"P\"}", nullptr, "Own", "P"},
      {"select 1 from t", nullptr, nullptr, nullptr},
  };
  for (const ProcCase& c : cases) {
    SCOPED_TRACE(c.in);
    InfProcName p;
    ASSERT_EQ(ReadProcedureName(c.in, &p), 0);
    // Equal when both are null, or when both hold the same text; a null result against an expected
    // name fails.
    auto same = [](const char* got, const char* want) {
      return want == nullptr ? got == nullptr : got != nullptr && std::string_view(got) == want;
    };
    EXPECT_TRUE(same(p.catalog, c.catalog));
    EXPECT_TRUE(same(p.schema, c.schema));
    EXPECT_TRUE(same(p.name, c.name));
    InfProcNameFree(&p);
  }
}

}  // namespace
