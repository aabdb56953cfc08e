// Statements of the embedded runtime: DESCRIBE (statement types and column
// descriptions), markers, several cursors, FIRST/SKIP, UNIQUE, INTO TEMP, FOR UPDATE with
// WHERE CURRENT OF, ROWID, hold cursors, multi-statement PREPARE, nesting limits, and FETCH streaming rows
// into host variables without heap memory per row. That last is counted by replacing the
// global allocation functions of this test program (they only count while a test asks
// them to).
#include "tests/platform/informix/ixr_fixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

// The replacements below are a matched pair (malloc and free) that GCC cannot see as one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_news{0};
}  // namespace

// ThreadSanitizer's runtime defines the allocation functions itself: there the count is
// not kept, and the test that reads it is skipped.
#if defined(__SANITIZE_THREAD__)
#define KES_COUNTS_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KES_COUNTS_NEW 0
#endif
#endif
#ifndef KES_COUNTS_NEW
#define KES_COUNTS_NEW 1
#endif

#if KES_COUNTS_NEW
void* operator new(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_news++;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace ixrtest {
namespace {

class StmtTest : public IxrTest {
 protected:
  void SetUp() override {
    IxrTest::SetUp();
    makeDb();
    ASSERT_EQ(
        exec("create table t (id serial not null, name char(10), qty integer, price decimal(8,2), "
             "d date, primary key (id))"),
        0);
    for (const char* v :
         {"(0, 'apple', 3, 1.25, '01/02/2024')", "(0, 'pear', 5, 2.5, '02/03/2024')",
          "(0, 'fig', 1, 9.99, '03/04/2024')", "(0, 'kiwi', NULL, NULL, NULL)"})
      ASSERT_EQ(exec(std::string("insert into t values ") + v), 0) << ixr_sqlca()->sqlerrm;
  }

  int32_t prepare(const char* name, const std::string& sql) {
    EXPECT_EQ(ixr_prepare(name, sql.c_str()), 0) << sql << " -> " << ixr_sqlca()->sqlerrm;
    return ixr_name_id(name, IXR_ID_STATEMENT);
  }
};

TEST_F(StmtTest, DescribeAnswersTheStatementType) {
  struct Case {
    const char* sql;
    int type;
  };
  const Case cases[] = {
      {"select * from t", IXR_STMT_SELECT},
      {"insert into t (name) values ('x')", IXR_STMT_INSERT},
      {"update t set qty = 1", IXR_STMT_UPDATE},
      {"delete from t", IXR_STMT_DELETE},
      {"begin work", IXR_STMT_BEGIN_WORK},
      {"commit work", IXR_STMT_COMMIT_WORK},
      {"rollback work", IXR_STMT_ROLLBACK_WORK},
      {"create table u (a int)", IXR_STMT_CREATE_TABLE},
      {"drop table t", IXR_STMT_DROP_TABLE},
      {"set isolation to dirty read", IXR_STMT_SET_ISOLATION},
      {"select * from t into temp x", IXR_STMT_SELECT_INTO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    int32_t id = prepare("s", c.sql);
    IxrSqlda* d = nullptr;
    EXPECT_EQ(ixr_describe(id, &d), c.type);
    ixr_free_sqlda(d);
  }
  // DESCRIBE runs nothing: the table is still there.
  EXPECT_EQ(scalar("select count(*) from t"), "4");
}

TEST_F(StmtTest, DescribeGivesTypesLengthsAndNames) {
  int32_t id = prepare("s",
                       "select id, name, price, d, qty + 1, count(*), cast(null as varchar), 5, "
                       "sum(qty) total from t group by 1, 2, 3, 4, 5");
  IxrSqlda* d = nullptr;
  ASSERT_EQ(ixr_describe(id, &d), IXR_STMT_SELECT);
  ASSERT_EQ(d->sqld, 9);
  struct Want {
    int type;
    int len;
    const char* name;
  };
  const Want want[] = {
      {IXR_TYPE_SERIAL | IXR_TYPE_NOTNULL, 4, "id"}, {IXR_TYPE_CHAR, 10, "name"},
      {IXR_TYPE_DECIMAL, (8 << 8) | 2, "price"},     {IXR_TYPE_DATE, 4, "d"},
      {IXR_TYPE_INTEGER, 4, "(expression)"},         {IXR_TYPE_DECIMAL, (15 << 8), "(count(*))"},
      {IXR_TYPE_VARCHAR, 255, "(expression)"},       {IXR_TYPE_INTEGER, 4, "(constant)"},
      {IXR_TYPE_DECIMAL, (32 << 8), "total"},
  };
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(d->sqlvar[k].sqltype, want[k].type);
    EXPECT_EQ(d->sqlvar[k].sqllen, want[k].len);
    EXPECT_STREQ(d->sqlvar[k].sqlname, want[k].name);
  }
  ixr_free_sqlda(d);
}

TEST_F(StmtTest, InsertDescribesMarkerTargetsInOrder) {
  int32_t id = prepare("s", "insert into t (price, name, qty) values (?, 'x', ?)");
  IxrSqlda* d = nullptr;
  ASSERT_EQ(ixr_describe(id, &d), IXR_STMT_INSERT);
  ASSERT_EQ(d->sqld, 2);
  EXPECT_STREQ(d->sqlvar[0].sqlname, "price");
  EXPECT_EQ(d->sqlvar[0].sqltype, IXR_TYPE_DECIMAL);
  EXPECT_STREQ(d->sqlvar[1].sqlname, "qty");
  ixr_free_sqlda(d);
  id = prepare("s2", "insert into t (name) values ('y')");
  ASSERT_EQ(ixr_describe(id, &d), IXR_STMT_INSERT);
  EXPECT_EQ(d->sqld, 0);
  ixr_free_sqlda(d);
}

// A decimal constant compared with an integer or decimal column keeps its own digits:
// cut to the column's type it would find the rows of another value.
TEST_F(StmtTest, DecimalConstantsCompareAtTheirOwnPrecision) {
  struct Case {
    const char* where;
    const char* names;
  };
  const Case cases[] = {
      {"qty = 3.5", ""},
      {"qty < 3.5", "apple fig"},
      {"1.5 < qty", "apple pear"},
      {"qty between 0.5 and 1.5", "fig"},
      {"qty in (1.5, 5)", "pear"},
      {"qty + 0 in (1.0, 3.5)", "fig"},
      {"price = 1.251", ""},
      {"price between 2.495 and 2.499", ""},
      {"price in (9.991, 1.25)", "apple"},
      {"price * 1 > 9.985", "fig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::string names;
    for (const auto& row : query(std::string("select name from t where ") + c.where + " order by id"))
      names += (names.empty() ? "" : " ") + row[0];
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(StmtTest, ManyMarkers) {
  std::string sql = "select count(*) from t where qty in (";
  for (int k = 0; k < 300; ++k) sql += k ? ",?" : "?";
  sql += ")";
  Area in(300);
  for (int k = 0; k < 300; ++k) in.i32(k, k + 100);
  in.i32(299, 5);
  EXPECT_EQ(query(sql, in.get())[0][0], "1");
}

TEST_F(StmtTest, SeveralCursorsWithChangesWhileOpen) {
  int32_t a = prepare("sa", "select id from t order by id");
  int32_t b = prepare("sb", "select name from t order by name desc");
  int32_t ca = ixr_name_id("ca", IXR_ID_NEW_CURSOR), cb = ixr_name_id("cb", IXR_ID_NEW_CURSOR);
  ASSERT_EQ(ixr_declare(ca, "ca", a), 0);
  ASSERT_EQ(ixr_declare(cb, "cb", b), 0);
  ASSERT_EQ(ixr_open(ca, nullptr), 0);
  ASSERT_EQ(ixr_open(cb, nullptr), 0);
  Area oa(1), ob(1);
  oa.as(0, IXR_HOST_INT, 4);
  ob.as(0, IXR_HOST_STRING, 20);
  ASSERT_EQ(ixr_fetch(ca, oa.get()), 0);
  ASSERT_EQ(ixr_fetch(cb, ob.get()), 0);
  EXPECT_STREQ(ob.buf(0), "pear");
  EXPECT_EQ(exec("insert into t (name) values ('plum')"), 0);
  EXPECT_EQ(exec("update t set qty = 0 where name = 'fig'"), 0);
  EXPECT_EQ(exec("delete from t where name = 'kiwi'"), 0);
  int n = 1;
  while (ixr_fetch(ca, oa.get()) == 0) ++n;
  EXPECT_GE(n, 4);
  EXPECT_EQ(ixr_sqlca()->sqlcode, IXR_NOTFOUND);
  EXPECT_EQ(ixr_fetch(ca, oa.get()), IXR_NOTFOUND);
  EXPECT_EQ(ixr_close(ca), 0);
  EXPECT_EQ(ixr_fetch(ca, oa.get()), IXR_E_CURSOR_NOT_OPEN);
}

// PREPARE compiles the query once; the first cursor takes that compilation, so a second
// cursor and an EXECUTE of the same statement must each get one of their own.
TEST_F(StmtTest, CursorsAndExecuteShareOnePreparedQuery) {
  int32_t sid = prepare("sq", "select id from t where id >= 2 order by id");
  int32_t c1 = ixr_name_id("c1", IXR_ID_NEW_CURSOR), c2 = ixr_name_id("c2", IXR_ID_NEW_CURSOR);
  ASSERT_EQ(ixr_declare(c1, "c1", sid), 0);
  ASSERT_EQ(ixr_declare(c2, "c2", sid), 0);
  ASSERT_EQ(ixr_open(c1, nullptr), 0);
  ASSERT_EQ(ixr_open(c2, nullptr), 0);
  Area o1(1), o2(1);
  o1.as(0, IXR_HOST_INT, 4);
  o2.as(0, IXR_HOST_INT, 4);
  const auto id = [](Area& a) { return *reinterpret_cast<int32_t*>(a.buf(0)); };
  ASSERT_EQ(ixr_fetch(c1, o1.get()), 0);
  ASSERT_EQ(ixr_fetch(c1, o1.get()), 0);
  ASSERT_EQ(ixr_fetch(c2, o2.get()), 0);
  EXPECT_EQ(id(o1), 3);
  EXPECT_EQ(id(o2), 2);
  ASSERT_EQ(ixr_execute(sid, nullptr), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(ixr_sqlca()->sqlerrd[2], 3);
  ASSERT_EQ(ixr_fetch(c1, o1.get()), 0);
  EXPECT_EQ(id(o1), 4);
  EXPECT_EQ(ixr_fetch(c1, o1.get()), IXR_NOTFOUND);
  // Reopened, each cursor starts over on its own compilation.
  ASSERT_EQ(ixr_open(c1, nullptr), 0);
  ASSERT_EQ(ixr_fetch(c1, o1.get()), 0);
  ASSERT_EQ(ixr_fetch(c2, o2.get()), 0);
  EXPECT_EQ(id(o1), 2);
  EXPECT_EQ(id(o2), 3);
}

// A table changed under a prepared query: OPEN runs the new translation and says so when
// the columns DESCRIBE gave are no longer the result's, until the statement is described
// again; a change that leaves the columns as they were says nothing.
TEST_F(StmtTest, OpenSaysWhenTheDescribedColumnsChanged) {
  int32_t sid = prepare("sx", "select * from t where id = 1");
  int32_t cur = ixr_name_id("cx", IXR_ID_NEW_CURSOR);
  ASSERT_EQ(ixr_declare(cur, "cx", sid), 0);
  IxrSqlda* area = nullptr;
  ASSERT_EQ(ixr_describe(sid, &area), IXR_STMT_SELECT);
  ixr_free_sqlda(area);
  const auto openWarns = [&] {
    EXPECT_EQ(ixr_open(cur, nullptr), 0) << ixr_sqlca()->sqlerrm;
    const bool warned = ixr_sqlca()->sqlwarn[4] == 'W';
    EXPECT_EQ(ixr_sqlca()->sqlwarn[0], warned ? 'W' : ' ');
    EXPECT_EQ(ixr_close(cur), 0);
    return warned;
  };
  EXPECT_FALSE(openWarns());
  ASSERT_EQ(exec("create index tx on t (qty)"), 0);
  EXPECT_FALSE(openWarns());
  ASSERT_EQ(exec("alter table t add (extra integer)"), 0);
  EXPECT_TRUE(openWarns());
  EXPECT_TRUE(openWarns());
  ASSERT_EQ(ixr_describe(sid, &area), IXR_STMT_SELECT);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->sqld, 6);
  ixr_free_sqlda(area);
  EXPECT_FALSE(openWarns());
  ASSERT_EQ(exec("alter table t modify (name char(20))"), 0);
  EXPECT_TRUE(openWarns());
}

TEST_F(StmtTest, FetchRowsFillsArraysByStride) {
  int32_t sid = prepare("sr", "select id, name, qty from t order by id");
  int32_t cur = ixr_name_id("cr", IXR_ID_NEW_CURSOR);
  ASSERT_EQ(ixr_declare(cur, "cr", sid), 0);
  ASSERT_EQ(ixr_open(cur, nullptr), 0);
  int32_t ids[8] = {};
  char names[8][12] = {};
  int16_t qty[8] = {};
  int16_t ind[3][8] = {};
  IxrSqlVar vars[3] = {};
  vars[0] = {IXR_HOST_INT, 0, 4, reinterpret_cast<char*>(ids), ind[0], nullptr, 0, 0, 0};
  vars[1] = {IXR_HOST_STRING, 0, 12, names[0], ind[1], nullptr, 0, 0, 0};
  vars[2] = {IXR_HOST_SHORT, 0, 2, reinterpret_cast<char*>(qty), ind[2], nullptr, 0, 0, 0};
  IxrSqlda out{3, 0, 0, vars};
  const int32_t strides[3] = {4, 12, 2};
  int32_t fetched = -1;
  ASSERT_EQ(ixr_fetch_rows(cur, &out, 3, strides, &fetched), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(fetched, 3);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[2], 3);
  EXPECT_EQ(ids[2], 3);
  EXPECT_STREQ(names[1], "pear");
  EXPECT_EQ(qty[2], 1);
  // The area is as it was: the next call starts again at the arrays' first row.
  EXPECT_EQ(vars[1].sqldata, names[0]);
  EXPECT_EQ(vars[2].sqlind, ind[2]);
  EXPECT_EQ(ixr_fetch_rows(cur, &out, 3, strides, &fetched), IXR_NOTFOUND);
  EXPECT_EQ(fetched, 1);
  EXPECT_STREQ(names[0], "kiwi");
  EXPECT_EQ(ind[2][0], -1);
  EXPECT_EQ(ixr_fetch_rows(cur, &out, 3, strides, &fetched), IXR_NOTFOUND);
  EXPECT_EQ(fetched, 0);

  // A value that does not fit its host variable stops the block at its row, the rows
  // before it delivered.
  ASSERT_EQ(exec("update t set qty = 100000 where name = 'fig'"), 0);
  ASSERT_EQ(ixr_open(cur, nullptr), 0);
  const int code = ixr_fetch_rows(cur, &out, 4, strides, &fetched);
  EXPECT_LT(code, 0);
  EXPECT_EQ(ixr_sqlca()->sqlcode, code);
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(vars[0].sqldata, reinterpret_cast<char*>(ids));
  EXPECT_EQ(ixr_close(cur), 0);
  EXPECT_EQ(ixr_fetch_rows(cur, &out, 3, strides, &fetched), IXR_E_CURSOR_NOT_OPEN);
}

TEST_F(StmtTest, SelectClauses) {
  struct Case {
    const char* sql;
    Rows want;
  };
  const Case cases[] = {
      {"select first 2 name from t order by id", {{"apple"}, {"pear"}}},
      {"select skip 1 first 2 name from t order by id", {{"pear"}, {"fig"}}},
      {"select skip 3 name from t order by id", {{"kiwi"}}},
      {"select unique qty from t where qty is not null order by qty", {{"1"}, {"3"}, {"5"}}},
      {"select name from t order by qty desc, name", {{"pear"}, {"apple"}, {"fig"}, {"kiwi"}}},
      {"select name from t order by qty", {{"kiwi"}, {"fig"}, {"apple"}, {"pear"}}},
      {"select name from t where name matches 'p*' or name like '_ig'", {{"pear"}, {"fig"}}},
      {"select name from t where rowid = 2", {{"pear"}}},
      {"select count(*), sum(price), max(d) from t", {{"4", "13.74", "03/04/2024"}}},
      {"select name from t where d between '01/01/2024' and '02/28/2024' order by 1",
       {{"apple"}, {"pear"}}},
      {"select name from t where id in (select id from t where qty > 2) order by 1 for update",
       {{"apple"}, {"pear"}}},
      {"select count(*) from t having count(*) > 3", {{"4"}}},
      {"select 'ab' from t where id = 1 union select 'longer text' from t where id = 2 order by 1",
       {{"ab"}, {"longer text"}}},
      {"select null from t where id = 1 union select qty from t where id = 2", {{"NULL"}, {"5"}}},
      {"select name from t where id = 1 having 1 = 1", {{"apple"}}},
      {"select t.name, x.name from t, outer t x where x.id = t.id + 1 and t.id > 2 order by 1",
       {{"fig", "kiwi"}, {"kiwi", "NULL"}}},
      // A result named as another column: WHERE and a qualified ORDER BY mean the column.
      {"select name as qty from t where qty = 5", {{"pear"}}},
      {"select qty as name from t order by t.name", {{"3"}, {"1"}, {"NULL"}, {"5"}}},
      {"select name from t where qty > (select min(qty) from t x where x.id < t.id) order by 1",
       {{"pear"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(query(c.sql), c.want);
  }
}

TEST_F(StmtTest, IntoTempMakesASessionTable) {
  ASSERT_EQ(exec("select id, name, qty * 2 dbl from t where qty > 1 into temp tt with no log"), 0)
      << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(ixr_sqlca()->sqlerrd[2], 2);
  EXPECT_EQ(query("select name, dbl from tt order by id"), (Rows{{"apple", "6"}, {"pear", "10"}}));
  EXPECT_EQ(exec("select * from t into temp tt"), IXR_E_TABLE_EXISTS);
  EXPECT_EQ(exec("drop table tt"), 0);
  ASSERT_EQ(exec("create temp table tk (id serial(5), k char(3) primary key, n int default 9)"), 0);
  ASSERT_EQ(exec("insert into tk (k) values ('a'); insert into tk (k) values ('b')"), 0);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[1], 6);
  EXPECT_EQ(exec("insert into tk (k) values ('a')"), IXR_E_DUPLICATE);
  EXPECT_EQ(query("select id, k, n from tk order by id"), (Rows{{"5", "a", "9"}, {"6", "b", "9"}}));
  EXPECT_EQ(scalar("select count(*) from systables where tabname = 'tk'"),
            "0");  // not in the catalog
}

TEST_F(StmtTest, WhereCurrentOfChangesTheFetchedRow) {
  int32_t s = prepare("s", "select id, name from t order by id for update");
  int32_t c = ixr_name_id("cur", IXR_ID_NEW_CURSOR);
  ASSERT_EQ(ixr_declare(c, "cur", s), 0);
  ASSERT_EQ(ixr_open(c, nullptr), 0);
  Area out(2);
  out.as(0, IXR_HOST_INT, 4).as(1, IXR_HOST_STRING, 20);
  int32_t up = prepare("up", "update t set name = ? where current of cur");
  int32_t del = prepare("del", "delete from t where current of cur");
  IxrSqlda* d = nullptr;
  EXPECT_EQ(ixr_describe(up, &d), IXR_STMT_UPDATE_CURRENT);
  ixr_free_sqlda(d);
  EXPECT_EQ(ixr_execute(up, Area(1).str(0, "none").get()),
            IXR_E_NO_CURRENT_ROW);  // no row fetched yet
  ASSERT_EQ(ixr_fetch(c, out.get()), 0);
  ASSERT_EQ(ixr_fetch(c, out.get()), 0);
  EXPECT_STREQ(out.buf(1), "pear");
  Area in(1);
  in.str(0, "PEAR");
  ASSERT_EQ(ixr_execute(up, in.get()), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(ixr_sqlca()->sqlerrd[2], 1);
  ASSERT_EQ(ixr_fetch(c, out.get()), 0);
  ASSERT_EQ(ixr_execute(del, nullptr), 0);
  EXPECT_EQ(query("select name from t order by id"), (Rows{{"apple"}, {"PEAR"}, {"kiwi"}}));
}

TEST_F(StmtTest, CursorsHoldAcrossCommit) {
  ASSERT_EQ(ixr_begin_work(), 0);
  int32_t s = prepare("s", "select name from t order by id");
  int32_t c = ixr_name_id("cur", IXR_ID_NEW_CURSOR);
  ASSERT_EQ(ixr_declare(c, "cur", s), 0);
  ASSERT_EQ(ixr_open(c, nullptr), 0);
  Area out(1);
  out.as(0, IXR_HOST_STRING, 20);
  ASSERT_EQ(ixr_fetch(c, out.get()), 0);
  ASSERT_EQ(exec("insert into t (name) values ('lime')"), 0);
  ASSERT_EQ(ixr_commit_work(), 0);
  int n = 1;
  while (ixr_fetch(c, out.get()) == 0) ++n;
  EXPECT_GE(n, 4);
  EXPECT_EQ(ixr_sqlca()->sqlcode, IXR_NOTFOUND);
}

TEST_F(StmtTest, PrepareTakesSeveralStatements) {
  int32_t s = prepare(
      "s", "create table u (a integer);\ninsert into u values (1);\ninsert into u values (2)");
  ASSERT_EQ(ixr_execute(s, nullptr), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(scalar("select sum(a) from u"), "3");
  // Statements after a database switch run in the new database.
  ASSERT_EQ(exec("create database other; create table u (a integer); insert into u values (7)"), 0)
      << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(scalar("select sum(a) from u"), "7");
  ASSERT_EQ(exec("database db"), 0);
  EXPECT_EQ(scalar("select sum(a) from u"), "3");
}

// A comment left open swallows the rest of the statement: a syntax error, never a
// shorter statement run in its place.
TEST_F(StmtTest, AnUnterminatedCommentIsASyntaxError) {
  ASSERT_EQ(exec("create table victim (id integer); insert into victim values (4);"
                 "insert into victim values (5)"),
            0)
      << ixr_sqlca()->sqlerrm;
  for (const char* sql : {"delete from victim /* where id = 5", "delete from victim { where id = 5",
                          "delete from victim /* where id = 5 *"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(exec(sql), IXR_E_SYNTAX);
  }
  EXPECT_EQ(scalar("select count(*) from victim"), "2");
  EXPECT_EQ(exec("delete from victim /* closed */ where id = 5 { closed too }"), 0);
  EXPECT_EQ(scalar("select count(*) from victim"), "1");
}

TEST_F(StmtTest, ExecuteReportsRowsSerialAndRowid) {
  int32_t s = prepare("s", "insert into t (id, name) values (?, ?)");
  Area in(2);
  in.i32(0, 0).str(1, "new");
  ASSERT_EQ(ixr_execute(s, in.get()), 0);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[1], 5);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[5], 5);
  in.i32(0, 50);
  ASSERT_EQ(ixr_execute(s, in.get()), 0);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[1], 50);
  in.i32(0, 0);
  ASSERT_EQ(ixr_execute(s, in.get()), 0);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[1], 51);
  int32_t u = prepare("u", "update t set qty = 7 where qty is null");
  ASSERT_EQ(ixr_execute(u, nullptr), 0);
  EXPECT_EQ(ixr_sqlca()->sqlerrd[2], 4);
  EXPECT_EQ(ixr_execute(prepare("x", "insert into t (name) values (?)"), nullptr),
            IXR_E_HOSTVAR_COUNT);
}

// The sets of one EXECUTE call: each is asked for before it runs and reported after it
// ran; the first that fails ends the call with its code and the sets before it stay done;
// a caller that has no further set ends the call without an error.
TEST_F(StmtTest, ExecuteSetsRunsEachSetUntilTheFirstFailure) {
  struct Run {
    std::vector<int32_t> ids;
    int32_t stopAt = -1;
    Area in{2};
    std::vector<int32_t> asked;
    std::vector<std::string> done;  // "set:rows:serial"
  };
  const IxrSetInput next = [](void* ctx, int32_t k, const IxrSqlda** input) {
    auto* r = static_cast<Run*>(ctx);
    r->asked.push_back(k);
    if (k == r->stopAt) return 1;
    r->in.i32(0, r->ids[static_cast<size_t>(k)]).str(1, "set");
    *input = r->in.get();
    return 0;
  };
  const IxrSetDone done = [](void* ctx, int32_t k) {
    auto* r = static_cast<Run*>(ctx);
    const IxrCommArea* ca = ixr_sqlca();
    r->done.push_back(std::to_string(k) + ":" + std::to_string(ca->sqlerrd[2]) + ":" +
                      std::to_string(ca->sqlerrd[1]));
  };
  const int32_t s = prepare("s", "insert into t (id, name) values (?, ?)");
  for (bool inTxn : {false, true}) {
    SCOPED_TRACE(inTxn ? "in a transaction" : "each set on its own");
    ASSERT_EQ(exec("delete from t where id >= 10"), 0);
    if (inTxn) {
      ASSERT_EQ(exec("begin work"), 0);
    }
    Run failing;
    failing.ids = {10, 11, 10, 12};
    EXPECT_LT(ixr_execute_sets(s, 4, next, done, &failing), 0);
    EXPECT_EQ(failing.asked, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(failing.done, (std::vector<std::string>{"0:1:10", "1:1:11"}));
    Run stopped;
    stopped.ids = {20, 21, 22};
    stopped.stopAt = 2;
    EXPECT_EQ(ixr_execute_sets(s, 3, next, done, &stopped), 0);
    EXPECT_EQ(stopped.done, (std::vector<std::string>{"0:1:20", "1:1:21"}));
    if (inTxn) {
      ASSERT_EQ(exec("commit work"), 0);
    }
    EXPECT_EQ(scalar("select count(*) from t where id >= 10"), "4");
  }
  EXPECT_EQ(ixr_execute_sets(12345, 1, next, done, nullptr), IXR_E_NOT_PREPARED);
}

TEST_F(StmtTest, FreeForgetsNamesAndReprepareReplaces) {
  prepare("s", "select 1 from t");
  EXPECT_EQ(ixr_free("s"), 0);
  EXPECT_EQ(ixr_name_id("s", IXR_ID_STATEMENT), 0);
  EXPECT_EQ(ixr_sqlca()->sqlcode, IXR_E_NOT_PREPARED);
  EXPECT_EQ(ixr_free("s"), IXR_E_NOT_AVAILABLE);
  int32_t a = prepare("s", "select name from t");
  int32_t b = prepare("s", "select id from t");
  EXPECT_EQ(a, b);
  IxrSqlda* d = nullptr;
  ixr_describe(b, &d);
  EXPECT_STREQ(d->sqlvar[0].sqlname, "id");
  ixr_free_sqlda(d);
}

std::string repeat(const char* s, int n) {
  std::string r;
  for (int k = 0; k < n; ++k) r += s;
  return r;
}

// Nesting past the server's limit is refused before any recursive walk can exhaust the
// stack, whatever builds it; a statement just inside the limit still runs. All of it on
// a 256 KB stack.
TEST_F(StmtTest, DeepNestingIsTooComplexAndTheLimitRunsOnASmallStack) {
  const int deep = 20000;
  const std::vector<std::string> refused = {
      "select " + repeat("(", deep) + "1" + repeat(")", deep) + " from t",
      "select " + repeat("(", deep),
      "select id from t where " + repeat("not ", deep) + "id = 1",
      "select " + repeat("- ", deep) + "id from t",
      "select id from t where id in " + repeat("(select id from t where id in ", deep) + "(1)" +
          repeat(")", deep),
      "select " + repeat("abs(", deep) + "1" + repeat(")", deep) + " from t",
      "select id from " + repeat("(select id from ", deep) + "t" + repeat(")", deep),
  };
  // The query and the literal take a level each.
  const int inside = 98;
  const std::string atLimit =
      "select " + repeat("(", inside) + "id" + repeat(")", inside) + " from t where id = 1";
  ASSERT_EQ(ixr_set_connection("c1", 1), 0);
  onSmallStack(256 * 1024, [&] {
    ASSERT_EQ(ixr_set_connection("c1", 0), 0);
    for (const auto& sql : refused)
      EXPECT_EQ(ixr_prepare("deep", sql.c_str()), IXR_E_TOO_COMPLEX) << sql.substr(0, 60);
    EXPECT_EQ(scalar(atLimit), "1");
    EXPECT_EQ(ixr_prepare("deep", ("select (" + atLimit + ") from t").c_str()),
              IXR_E_TOO_COMPLEX);
    ASSERT_EQ(ixr_set_connection("c1", 1), 0);
  });
  ASSERT_EQ(ixr_set_connection("c1", 0), 0);
}

// Each kind of nesting reaches the depth the README gives it, and twice as deep is refused
// as too complex, not as a syntax error.
TEST_F(StmtTest, EachKindOfNestingReachesItsLimit) {
  const struct {
    const char* kind;
    int reach;
    std::string (*sql)(int n);
  } kinds[] = {
      {"function calls", 30,
       [](int n) { return "select " + repeat("abs(", n) + "id" + repeat(")", n) + " from t"; }},
      {"converting calls", 15,
       [](int n) { return "select " + repeat("length(", n) + "1" + repeat(")", n) + " from t"; }},
      {"IN subqueries", 10,
       [](int n) {
         std::string s = "select id from t";
         for (int k = 0; k < n; ++k) s = "select id from t where id in (" + s + ")";
         return s;
       }},
      {"EXISTS subqueries", 10,
       [](int n) {
         std::string s = "select id from t";
         for (int k = 0; k < n; ++k) s = "select id from t where exists (" + s + ")";
         return s;
       }},
      {"scalar subqueries", 8,
       [](int n) {
         std::string s = "select id from t where id = 1";
         for (int k = 0; k < n; ++k) s = "select (" + s + ") from t where id = 1";
         return s;
       }},
      {"tables in FROM", 15,
       [](int n) {
         return "select id from " + repeat("(select id from ", n) + "t" + repeat(")", n);
       }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    int rc = 0;
    query(k.sql(k.reach), nullptr, &rc);
    EXPECT_EQ(rc, 0) << ixr_sqlca()->sqlerrm;
    query(k.sql(2 * k.reach), nullptr, &rc);
    EXPECT_EQ(rc, IXR_E_TOO_COMPLEX);
  }
}

// The decimal a + a + ... (n terms) of a value given in hundredths, as the server
// writes it.
std::string hundredths(long long cents) {
  const std::string whole = std::to_string(cents / 100), frac = std::to_string(100 + cents % 100);
  return whole + "." + frac.substr(1);
}

// A chain of one operator is one level of nesting however long: conditions, sums,
// products, concatenations of any length (the lists applications and ORMs generate),
// prepared with markers too; all of it on a 256 KB stack. Each shape answers what the
// same question computed another way answers.
TEST_F(StmtTest, LongOperatorChainsRunAsOneLevel) {
  struct Shape {
    const char* name;
    std::string (*sql)(int n);
    std::string (*want)(int n);  // the chain's value, its markers being 0, 1, 2, ...
  };
  const Shape shapes[] = {
      {"or",
       [](int n) {
         std::string s = "select count(*) from t where id = 0";
         for (int k = 1; k < n; ++k) s += " or id = " + std::to_string(k);
         return s;
       },
       +[](int n) { return std::to_string(std::max(0, std::min(n - 1, 4))); }},
      {"or markers",
       [](int n) { return "select count(*) from t where id = ?" + repeat(" or id = ?", n - 1); },
       +[](int n) { return std::to_string(std::max(0, std::min(n - 1, 4))); }},
      {"and",
       [](int n) { return "select count(*) from t where id > 0" + repeat(" and id > 0", n - 1); },
       +[](int) { return std::string("4"); }},
      {"or of ands",
       [](int n) {
         std::string s = "select count(*) from t where (id = 0 and qty > 0)";
         for (int k = 1; k < n; ++k) s += " or (id = " + std::to_string(k) + " and name <> 'x')";
         return s;
       },
       +[](int n) { return std::to_string(std::max(0, std::min(n - 1, 4))); }},
      {"not or",
       [](int n) {
         return "select count(*) from t where not (id = 0" + repeat(" or id = 0", n - 1) + ")";
       },
       +[](int) { return std::string("4"); }},
      {"plus zero",
       [](int n) { return "select id" + repeat(" + 0", n - 1) + " from t where id = 2"; },
       +[](int) { return std::string("2"); }},
      {"minus one",
       [](int n) { return "select 20000" + repeat(" - 1", n - 1) + " from t where id = 2"; },
       +[](int n) { return std::to_string(20001 - n); }},
      {"times one",
       [](int n) { return "select qty" + repeat(" * 1", n - 1) + " from t where id = 2"; },
       +[](int) { return std::string("5"); }},
      {"plus and minus",
       [](int n) {
         std::string s = "select 0";
         for (int k = 1; k < n; ++k) s += (k % 2 ? " + " : " - ") + std::to_string(k);
         return s + " from t where id = 1";
       },
       +[](int n) {
         long long v = 0;
         for (int k = 1; k < n; ++k) v += k % 2 ? k : -k;
         return std::to_string(v);
       }},
      {"minus times",
       [](int n) { return "select qty" + repeat(" - 1 * 0", n - 1) + " from t where id = 2"; },
       +[](int) { return std::string("5"); }},
      {"sum of markers",
       [](int n) { return "select id * 0" + repeat(" + ?", n - 1) + " from t where id = 1"; },
       +[](int n) { return std::to_string(static_cast<long long>(n - 1) * (n - 2) / 2); }},
      {"concatenation",
       [](int n) { return "select trim(name" + repeat(" || ''", n - 1) + ") from t where id = 3"; },
       +[](int) { return std::string("fig"); }},
      {"concatenated markers",
       [](int n) {
         return "select length('x'" + repeat(" || ?", n - 1) + ") from t where id = 1";
       },
       +[](int n) {
         size_t len = 1;
         for (int k = 0; k < n - 1; ++k) len += std::to_string(k).size();
         return std::to_string(len);
       }},
      {"decimal column",
       [](int n) { return "select price" + repeat(" + price", n - 1) + " from t where id = 2"; },
       +[](int n) { return hundredths(250LL * n); }},
      {"decimal steps",
       [](int n) { return "select 0.01" + repeat(" + 0.01", n - 1) + " from t where id = 2"; },
       +[](int n) { return hundredths(n); }},
      {"money",
       [](int n) {
         return "select cast(price as money(8,2))" + repeat(" - cast(0.01 as money(8,2))", n - 1) +
                " from t where id = 3";
       },
       +[](int n) { return hundredths(999 - (n - 1)); }},
      {"datetime plus minutes",
       [](int n) {
         return "select datetime(2024-01-01 00:00) year to minute" +
                repeat(" + interval(1) minute to minute", n - 1) + " from t where id = 1";
       },
       +[](int n) {
         char buf[40];
         std::snprintf(buf, sizeof buf, "2024-01-%02d %02d:%02d", 1 + (n - 1) / 1440,
                       (n - 1) / 60 % 24, (n - 1) % 60);
         return std::string(buf);
       }},
  };
  ASSERT_EQ(ixr_set_connection("c1", 1), 0);
  onSmallStack(256 * 1024, [&] {
    ASSERT_EQ(ixr_set_connection("c1", 0), 0);
    for (const Shape& shape : shapes) {
      for (int n : {2, 16, 17, 101, 300, 10000}) {
        SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(n));
        const std::string sql = shape.sql(n);
        const int markers = static_cast<int>(std::count(sql.begin(), sql.end(), '?'));
        Area in(markers);
        for (int k = 0; k < markers; ++k) in.i32(k, k);
        int rc = 0;
        Rows rows = query(sql, markers ? in.get() : nullptr, &rc);
        ASSERT_EQ(rc, 0) << ixr_sqlca()->sqlerrm;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], shape.want(n));
      }
    }
    // Changes through a long list of conditions change what it names.
    EXPECT_EQ(exec("update t set qty = 7 where id = -1" + repeat(" or id = 3", 5000)), 0);
    EXPECT_EQ(ixr_sqlca()->sqlerrd[2], 1);
    EXPECT_EQ(scalar("select qty from t where id = 3"), "7");
    EXPECT_EQ(exec("update t set price = price" + repeat(" + 0.01", 3000) + " where id = 3"), 0);
    EXPECT_EQ(scalar("select price from t where id = 3"), "39.99");
    ASSERT_EQ(ixr_set_connection("c1", 1), 0);
  });
  ASSERT_EQ(ixr_set_connection("c1", 0), 0);
}

// UNION ALL and UNION of more members than SQLite takes in one compound (500), as
// applications generate them to insert many rows in one statement: every member's rows,
// in the order of the members for UNION ALL, each once for UNION.
TEST_F(StmtTest, LongCompoundSelectsRun) {
  ASSERT_EQ(exec("create table u (k integer, v varchar(10))"), 0);
  for (int n : {499, 500, 501, 1200}) {
    SCOPED_TRACE(n);
    std::string all, distinct;
    for (int k = 0; k < n; ++k) {
      all += (k ? " union all " : "") + std::string("select ") + std::to_string(k) + ", 'v" +
             std::to_string(k % 7) + "' from t where id = 1";
      distinct += (k ? " union " : "") + std::string("select qty + ") + std::to_string(k % 300) +
                  " from t where id < 3";
    }
    const Rows rows = query(all);
    ASSERT_EQ(rows.size(), static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
      ASSERT_EQ(rows[static_cast<size_t>(k)],
                (std::vector<std::string>{std::to_string(k), "v" + std::to_string(k % 7)}));
    // qty 3 and 5 plus 0..299 (or fewer): 2 + 300 values, or 2 + n for a shorter list.
    EXPECT_EQ(query("select count(*) from (" + distinct + ")")[0][0],
              std::to_string(std::min(n, 300) + 2));
    ASSERT_EQ(exec("delete from u"), 0);
    ASSERT_EQ(exec("insert into u " + all), 0) << ixr_sqlca()->sqlerrm;
    EXPECT_EQ(query("select count(*), sum(k) from u")[0],
              (std::vector<std::string>{std::to_string(n), std::to_string(n * (n - 1) / 2)}));
  }
}

// A list that mixes UNION with UNION ALL answers, past SQLite's 500 members too, the rows
// its operators give taken from the left one by one: each UNION makes everything before
// it distinct, each UNION ALL adds its member's rows as they are.
TEST_F(StmtTest, LongMixedCompoundSelectsRun) {
  struct Mix {
    const char* name;
    bool (*unionAt)(int k, int n);  // whether the operator before member k is UNION
  };
  const Mix mixes[] = {
      {"only the first", [](int k, int) { return k == 1; }},
      {"only the last", [](int k, int n) { return k == n - 1; }},
      {"every seventh", [](int k, int) { return k % 7 == 0; }},
      {"none past the middle", [](int k, int n) { return k < n / 2 && k % 3 == 0; }},
  };
  for (const Mix& mix : mixes) {
    for (int n : {40, 499, 501, 1300}) {
      SCOPED_TRACE(std::string(mix.name) + " " + std::to_string(n));
      std::string sql;
      std::multiset<int> want;
      for (int k = 0; k < n; ++k) {
        // Members of one row (ids 1 and 2 hold qty 3 and 5): values repeat often.
        const int v = k % 37;
        sql += (k == 0 ? "" : mix.unionAt(k, n) ? " union " : " union all ") +
               std::string("select qty + ") + std::to_string(v) + " from t where id = " +
               std::to_string(1 + k % 2);
        want.insert(v + (k % 2 ? 5 : 3));
        if (k > 0 && mix.unionAt(k, n)) {
          const std::set<int> distinct(want.begin(), want.end());
          want = std::multiset<int>(distinct.begin(), distinct.end());
        }
      }
      int rc = 0;
      const Rows rows = query(sql, nullptr, &rc);
      ASSERT_EQ(rc, 0) << ixr_sqlca()->sqlerrm;
      std::multiset<int> got;
      for (const auto& r : rows) got.insert(std::stoi(r[0]));
      EXPECT_EQ(got, want);
    }
  }
}

// A long chain answers, link by link, what the same links written one by one in
// parentheses answer: overflow into reals, integer division, NULL, division by zero,
// a DECIMAL's scale and rounding and its overflow, promotion from integer to DECIMAL to
// FLOAT along the chain, DATETIME and INTERVAL arithmetic. Links that change nothing (+ 0, * 1,
// || an empty VARCHAR, + a zero INTERVAL) lengthen each chain
// past the point where it becomes one call, so that call answers as SQLite's operators
// and the separate DECIMAL functions do.
TEST_F(StmtTest, LongChainsAnswerAsTheirLinksOneByOne) {
  struct Case {
    const char* chain;  // a chain whose tail is left to the test
    const char* links;  // the same links, each in parentheses
    const char* tail;   // a link that changes nothing
  };
  const Case cases[] = {
      {"9223372036854775807 + 1 - 1", "((9223372036854775807 + 1) - 1)", " + 0"},
      {"-9223372036854775807 - 1 - 1 + 2", "(((-9223372036854775807 - 1) - 1) + 2)", " - 0"},
      {"qty * 1000000000 * 1000000000 * 10 / 10", "((((qty * 1000000000) * 1000000000) * 10) / 10)",
       " * 1"},
      {"qty / 2 * 3", "((qty / 2) * 3)", " * 1"},
      {"qty + 1 + null", "((qty + 1) + null)", " + 0"},
      {"qty / 0 + 1", "((qty / 0) + 1)", " + 0"},
      {"qty + 1 + 1.5 + 0.25e0 + 1", "((((qty + 1) + 1.5) + 0.25e0) + 1)", " + 0"},
      {"0.1e0 + 0.2e0 + 0.3e0", "((0.1e0 + 0.2e0) + 0.3e0)", " + 0"},
      {"1e308 * 10 / 10", "((1e308 * 10) / 10)", " * 1"},
      {"d + 1 - 1 + 30", "(((d + 1) - 1) + 30)", " + 0"},
      {"d - d + 3", "((d - d) + 3)", " - 0"},
      {"price * 3 / 7 * 7", "(((price * 3) / 7) * 7)", " * 1"},
      {"price / 3 + price", "((price / 3) + price)", " + 0"},
      {"1 / 3.0 * 3", "((1 / 3.0) * 3)", " * 1"},
      {"cast(12.34 as money(8,2)) * 3 / 7 - 0.005", "(((cast(12.34 as money(8,2)) * 3) / 7) - 0.005)",
       " + 0"},
      {"99999999999999999999999999999999.0 * 10 + 1", "((99999999999999999999999999999999.0 * 10) + 1)",
       " + 0"},
      {"price / 0 + 1", "((price / 0) + 1)", " + 0"},
      {"price + null + price", "((price + null) + price)", " + 0"},
      {"price * 1 - 10 + qty", "(((price * 1) - 10) + qty)", " + 0"},
      {"trim(name) || 1 || 2.5e0 || 0.5 || d", "((((trim(name) || 1) || 2.5e0) || 0.5) || d)",
       " || cast('' as varchar(1))"},
      {"name || null || 'x'", "((name || null) || 'x')", " || cast('' as varchar(1))"},
      // DATETIME and INTERVAL links: month arithmetic that meets a day the month lacks,
      // qualifiers changing along the chain, DATE and number operands, overflow, NULL.
      {"d + interval(29) day to day + interval(1) month to month",
       "((d + interval(29) day to day) + interval(1) month to month)", " + interval(0) day to day"},
      {"d - interval(1) year to year - interval(2) month to month",
       "((d - interval(1) year to year) - interval(2) month to month)",
       " - interval(0) day to day"},
      {"d + 1 - 1 + interval(3) day to day", "(((d + 1) - 1) + interval(3) day to day)",
       " + interval(0) day to day"},
      {"extend(d, year to minute) + interval(1 02:03) day to minute - interval(5:30) hour to "
       "minute + interval(1) year to year",
       "(((extend(d, year to minute) + interval(1 02:03) day to minute) - interval(5:30) hour to "
       "minute) + interval(1) year to year)",
       " + interval(0) minute to minute"},
      {"datetime(2024-01) year to month + interval(11) month to month + interval(1-1) year to month",
       "((datetime(2024-01) year to month + interval(11) month to month) + interval(1-1) year to "
       "month)",
       " - interval(0) month to month"},
      {"interval(1) day to day + extend(d, year to day) + interval(1) day to day",
       "((interval(1) day to day + extend(d, year to day)) + interval(1) day to day)",
       " + interval(0) day to day"},
      {"extend(d, year to second) - datetime(2024-01-01 00:00:00) year to second + "
       "interval(1) day to day - interval(1:00:01) hour to second",
       "(((extend(d, year to second) - datetime(2024-01-01 00:00:00) year to second) + "
       "interval(1) day to day) - interval(1:00:01) hour to second)",
       " + interval(0) second to second"},
      {"interval(1 02:03:04) day to second * 3 / 7 * 2.5e0 - interval(10:00) hour to minute",
       "((((interval(1 02:03:04) day to second * 3) / 7) * 2.5e0) - interval(10:00) hour to "
       "minute)",
       " * 1"},
      {"qty * 2 * interval(1:30) hour to minute * 3",
       "(((qty * 2) * interval(1:30) hour to minute) * 3)", " / 1"},
      {"interval(1:00) hour to minute / 0 + interval(1) minute to minute",
       "((interval(1:00) hour to minute / 0) + interval(1) minute to minute)",
       " + interval(0) minute to minute"},
      {"interval(98 23:59:59) day to second + interval(1) day to day + interval(1) second to "
       "second",
       "((interval(98 23:59:59) day to second + interval(1) day to day) + interval(1) second to "
       "second)",
       " + interval(0) second to second"},
      {"interval(9) day to day * 9 * 9 * 1000000000000 / 1000000000000",
       "((((interval(9) day to day * 9) * 9) * 1000000000000) / 1000000000000)", " * 1"},
  };
  ASSERT_EQ(ixr_set_connection("c1", 1), 0);
  onSmallStack(256 * 1024, [&] {
    ASSERT_EQ(ixr_set_connection("c1", 0), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.chain);
      int want = 0;
      const Rows links = query(std::string("select ") + c.links + " from t order by id", nullptr,
                               &want);
      for (int n : {0, 1, 16, 20, 130, 10000}) {
        SCOPED_TRACE(n);
        int rc = 0;
        const Rows rows = query(std::string("select ") + c.chain + repeat(c.tail, n) +
                                    " from t order by id",
                                nullptr, &rc);
        EXPECT_EQ(rc, want);
        EXPECT_EQ(rows, links);
      }
    }
  });
  ASSERT_EQ(ixr_set_connection("c1", 0), 0);
}

// Random DATETIME and INTERVAL chains (runs of one precedence), each against the same links
// in parentheses, which the server computes one call at a time: qualifiers of both classes, month arithmetic
// that meets a day the month lacks, DATE operands, numbers that scale intervals, overflow
// and NULL rows.
TEST_F(StmtTest, RandomTemporalChainsAnswerAsTheirLinksOneByOne) {
  const char* const intervals[] = {
      "interval(5) day to day",      "interval(3:20) hour to minute", "interval(1-2) year to month",
      "interval(7) month to month",  "interval(12:34:56) hour to second",
      "interval(2 03) day to hour",  "interval(90) minute to minute", "interval(45) second to second",
      "interval(1) year to year",    "interval(99 23:59:59) day to second"};
  const char* const datetimes[] = {"extend(d, year to second)", "extend(d, year to day)",
                                   "datetime(2024-01-31 23:59) year to minute",
                                   "datetime(12-31) month to day", "datetime(10:30) hour to minute",
                                   "d"};
  const char* const numbers[] = {"2", "3", "0.5", "1.5e0", "qty", "0", "-1", "1000000"};
  // KES_CHAIN_CASES and KES_CHAIN_SEED make a longer run.
  const char* casesEnv = std::getenv("KES_CHAIN_CASES");
  const char* seedEnv = std::getenv("KES_CHAIN_SEED");
  const int cases = casesEnv ? std::atoi(casesEnv) : 400;
  std::mt19937 rng(seedEnv ? static_cast<unsigned>(std::strtoul(seedEnv, nullptr, 10)) : 20261212);
  auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
  int ran = 0;
  for (int c = 0; c < cases; ++c) {
    bool interval = rng() % 2;
    std::string chain = interval ? pick(intervals) : pick(datetimes), links = chain;
    const int n = 2 + static_cast<int>(rng() % 7);
    bool additive = false;  // a multiplying link after these needs the chain in parentheses
    for (int k = 0; k < n; ++k) {
      std::string link;
      const unsigned r = rng() % 10;
      if (!interval && r < 8) {
        link = std::string(r % 2 ? " - " : " + ") + pick(intervals);
      } else if (!interval) {
        link = std::string(" - ") + pick(datetimes);
        interval = true;
      } else if (r < 5) {
        link = std::string(r % 2 ? " - " : " + ") + pick(intervals);
      } else if (r < 9) {
        link = std::string(r % 2 ? " / " : " * ") + pick(numbers);
      } else {
        link = std::string(" + ") + pick(datetimes);
        interval = false;
      }
      const bool multiplying = link[1] == '*' || link[1] == '/';
      if (multiplying && additive) chain = "(" + chain + ")";
      additive = !multiplying;
      chain += link;
      links = "(" + links + link + ")";
    }
    SCOPED_TRACE(chain);
    int want = 0, rc = 0;
    const Rows expected = query("select " + links + " from t order by id", nullptr, &want);
    const Rows rows = query("select " + chain + " from t order by id", nullptr, &rc);
    EXPECT_EQ(rc, want);
    EXPECT_EQ(rows, expected);
    ran += want == 0;
  }
  EXPECT_GT(ran, cases / 4);  // enough of them are answered, not refused
}

// Integer literals of any length where the translator reads their value (ordinals,
// lengths, scales) are refused or taken at their limit, never an exception.
TEST_F(StmtTest, HugeIntegerLiteralsWhereAValueIsRead) {
  const std::string huge(60, '4');
  EXPECT_EQ(ixr_prepare("h", ("select id from t order by " + huge).c_str()), IXR_E_SYNTAX);
  for (const std::string& sql :
       {"select name[1," + huge + "] from t", "select substr(name, 1, " + huge + ") from t",
        "select lpad(name, " + huge + ", 'x') from t", "select round(price, " + huge + ") from t"}) {
    SCOPED_TRACE(sql);
    int rc = ixr_prepare("h", sql.c_str());
    EXPECT_EQ(rc, 0) << ixr_sqlca()->sqlerrm;
  }
}

class FetchAllocTest : public IxrTest {};

TEST_F(FetchAllocTest, NoHeapMemoryPerRow) {
  if (!KES_COUNTS_NEW) GTEST_SKIP() << "the sanitizer's allocation functions are not counted";
  makeDb();
  ASSERT_EQ(exec("create table r (i integer, v varchar(20), d decimal(10,2), dt date, f float, "
                 "ts datetime year to second, iv interval day to second, c char(30), s smallint)"),
            0);
  ASSERT_EQ(ixr_prepare("ins",
                        "insert into r values (?, 'name', 12.5, today, 1.5, current, "
                        "interval(1 02:03:04) day to second, 'padded text', 3)"),
            0);
  int32_t ins = ixr_name_id("ins", IXR_ID_STATEMENT);
  Area in(1);
  for (int k = 0; k < 200; ++k) ASSERT_EQ(ixr_execute(ins, in.i32(0, k).get()), 0);
  ASSERT_EQ(ixr_prepare("sel", "select i, v, d, dt, f, ts, iv, c, s, i, dt, f from r"), 0);
  int32_t cur = ixr_name_id("cur", IXR_ID_NEW_CURSOR);
  ASSERT_EQ(ixr_declare(cur, "cur", ixr_name_id("sel", IXR_ID_STATEMENT)), 0);
  ASSERT_EQ(ixr_open(cur, nullptr), 0);
  Area out(12);
  out.as(0, IXR_HOST_INT, 4)
      .as(1, IXR_HOST_STRING, 32)
      .as(2, IXR_HOST_STRING, 32)
      .as(3, IXR_HOST_DATE, 4);
  out.as(4, IXR_HOST_DOUBLE, 8)
      .as(5, IXR_HOST_DATETIME, sizeof(IxrDateTime))
      .as(6, IXR_HOST_STRING, 32);
  out.as(7, IXR_HOST_FIXCHAR, 30)
      .as(8, IXR_HOST_SHORT, 2)
      .as(9, IXR_HOST_STRING, 16)
      .as(10, IXR_HOST_STRING, 16);
  out.as(11, IXR_HOST_STRING, 32);
  reinterpret_cast<IxrDateTime*>(out.buf(5))->qual = IXR_QUAL_YEAR_TO_F5;
  ASSERT_EQ(ixr_fetch(cur, out.get()), 0);  // the first row may set up what the rest reuse
  g_news = 0;
  g_counting = true;
  int rows = 1;
  while (ixr_fetch(cur, out.get()) == 0) ++rows;
  g_counting = false;
  EXPECT_EQ(rows, 200);
  EXPECT_EQ(g_news.load(), 0);
  EXPECT_STREQ(out.buf(6), "1 02:03:04");
}

}  // namespace
}  // namespace ixrtest
