// Statements that differ only in their literals reuse one translation: every answer
// (rows, described types and names, errors) must be the one a session that never saw the
// statement's shape gives.
#include "platform/informix/ixr_shape.h"

#include "tests/platform/informix/ixr_fixture.h"

namespace ixrtest {
namespace {

struct Answer {
  int rc = 0;
  std::vector<std::string> described;  // "type/len/name"
  Rows rows;

  bool operator==(const Answer& o) const {
    return rc == o.rc && described == o.described && rows == o.rows;
  }
};

std::ostream& operator<<(std::ostream& os, const Answer& a) {
  os << "rc " << a.rc << " cols";
  for (const auto& d : a.described) os << " [" << d << "]";
  os << " rows";
  for (const auto& r : a.rows) {
    os << " (";
    for (const auto& v : r) os << v << ",";
    os << ")";
  }
  return os;
}

class ShapeTest : public IxrTest {
 protected:
  void SetUp() override {
    IxrTest::SetUp();
    makeDb();
    // The table has one column of each kind of literal the pairs below compare: integer, char,
    // decimal, date, datetime and float.
    ASSERT_EQ(exec("create table t (id serial not null, name char(10), qty integer, "
                   "price decimal(8,2), d date, ts datetime year to second, f float, "
                   "primary key (id))"),
              0);
    // Inserting 0 into the serial column takes the next serial value, so the rows get ids 1 to 4
    // in this order; the tests rely on that, e.g. id 3 is 'fig'. The last row's NULLs give the
    // comparisons rows that no literal matches.
    for (const char* v : {"(0, 'apple', 3, 1.25, '01/02/2024', '2024-01-02 03:04:05', 0.5)",
                          "(0, 'it''s', -5, 2.5, '02/03/2024', '2024-02-03 04:05:06', 15)",
                          "(0, 'fig', 1, 9.99, '03/04/2024', '2024-03-04 05:06:07', 2.25)",
                          "(0, 'kiwi', NULL, NULL, NULL, NULL, NULL)"})
      ASSERT_EQ(exec(std::string("insert into t values ") + v), 0) << ixr_sqlca()->sqlerrm;
  }

  // The statement's answer on the current connection, through one statement and cursor
  // name as the driver uses them for a statement handle.
  Answer answer(const std::string& sql) {
    // The same names "st" and "cu" are used on every call, so each call prepares over the
    // statement the previous call left under that name.
    Answer a;
    const std::string st = "st", cu = "cu";
    // A failed prepare ends the answer with its code and no columns or rows, so an error must come
    // out with exactly the code a fresh session gives.
    if ((a.rc = ixr_prepare(st.c_str(), sql.c_str())) != 0) return a;
    int32_t sid = ixr_name_id(st.c_str(), IXR_ID_STATEMENT);
    IxrSqlda* d = nullptr;
    // DESCRIBE returns the statement type, or a negative error, which becomes the answer's code.
    if (int type = ixr_describe(sid, &d); type < 0) {
      a.rc = type;
      return a;
    }
    // An empty descriptor counts as zero columns; each fetch then delivers an empty row.
    int n = d ? d->sqld : 0;
    for (int k = 0; k < n; ++k)
      a.described.push_back(std::to_string(d->sqlvar[k].sqltype) + "/" +
                            std::to_string(d->sqlvar[k].sqllen) + "/" + d->sqlvar[k].sqlname);
    ixr_free_sqlda(d);
    int32_t cid = ixr_name_id(cu.c_str(), IXR_ID_NEW_CURSOR);
    // The short-circuit keeps the first nonzero code, from DECLARE or else from OPEN.
    if ((a.rc = ixr_declare(cid, cu.c_str(), sid)) != 0 || (a.rc = ixr_open(cid, nullptr)) != 0)
      return a;
    Area out(n);
    // Every column is fetched as a string of up to 600 bytes, so answers compare as text whatever
    // the column types are.
    for (int k = 0; k < n; ++k) out.as(k, IXR_HOST_STRING, 600);
    for (;;) {
      int r = ixr_fetch(cid, out.get());
      // NOT FOUND ends the rows normally and leaves the code at 0; any other nonzero code is kept
      // and also ends the fetching.
      if (r == IXR_NOTFOUND) break;
      if (r) {
        a.rc = r;
        break;
      }
      std::vector<std::string> row;
      // An indicator of -1 means a NULL value, written as "NULL" so that it cannot be confused
      // with an empty string.
      for (int k = 0; k < n; ++k) row.push_back(out.ind(k) == -1 ? "NULL" : out.buf(k));
      a.rows.push_back(row);
    }
    ixr_close(cid);
    return a;
  }

  // The answer of a session that has seen no statement yet.
  Answer fresh(const std::string& sql) {
    // The "fresh" connection has seen no statement yet. After it is dropped, "c1" is made current
    // again, so later calls run where the fixture set up. EXPECT is used rather than ASSERT
    // because gtest's ASSERT needs a void function.
    EXPECT_EQ(ixr_connect("db@srv", "fresh"), 0) << ixr_sqlca()->sqlerrm;
    Answer a = answer(sql);
    EXPECT_EQ(ixr_disconnect("fresh"), 0);
    EXPECT_EQ(ixr_set_connection("c1", 0), 0);
    return a;
  }
};

// shapeOf is tested directly: which literals become placeholder slots, and which texts get no
// shape at all.
TEST_F(ShapeTest, ShapesLiftOnlyShortPlainIntegers) {
  ixr::Shape sh;
  ASSERT_TRUE(ixr::shapeOf("select a1 from t where x = 12 and y = -3 -- 7\n", sh));
  // Each lifted integer becomes one \x01 byte. The minus sign stays in the key because only the
  // digits are lifted. The 7 inside the comment is left as written.
  EXPECT_EQ(sh.key, "select a1 from t where x = \x01 and y = -\x01 -- 7\n");
  ASSERT_EQ(sh.slots.size(), 2u);
  // "select a1 from t where x = " is 27 characters long, so the first slot starts at 27 and covers
  // the 2 digits of 12.
  EXPECT_EQ(sh.slots[0], std::make_pair(size_t{27}, size_t{2}));
  // Decimals, floats, leading zeros, ten digits and digits in strings, names and
  // comments stay in the key as written.
  EXPECT_FALSE(ixr::shapeOf("select 'a 1' from t1 where x = 1.5 or y = 2e3 or z = 007 "
                            "or w = 1234567890 {4} /* 5 */",
                            sh));
  // Texts the lexer refuses, or that hold the placeholder's bytes, have no shape.
  EXPECT_FALSE(ixr::shapeOf("select 1 from t where x = 'open", sh));
  EXPECT_FALSE(ixr::shapeOf("select 1 from t {", sh));
  // The placeholder byte inside a string would make two different texts produce the same key, so
  // such a text has no shape.
  EXPECT_FALSE(ixr::shapeOf("select 1 from t where x = '\x01'", sh));
}

// Each pair differs only in its literals: both texts, twice each and in either order,
// answer as they do in a session of their own.
TEST_F(ShapeTest, LiteralsOfEveryKindAnswerAsWithoutTheKeptTranslation) {
  // Some pairs cannot be lifted at all (decimals, strings, dates, 0002, ten digits), and some
  // differ in error or type, such as an invalid date or a number compared with a char column. A
  // kept translation must carry neither side's answer to the other.
  const std::pair<const char*, const char*> pairs[] = {
      {"select name, qty from t where id = 1", "select name, qty from t where id = 3"},
      {"select * from t where id = 2", "select * from t where id = 4"},
      {"select name from t where qty > -1 order by 1", "select name from t where qty > -6 order by 1"},
      {"select name from t where qty = -5", "select name from t where qty = 0"},
      {"select name from t where price = 1.25", "select name from t where price = 2.50"},
      {"select name from t where price > 2", "select name from t where price > 9"},
      {"select name from t where f < 1.5e1", "select name from t where f < 2e0"},
      {"select name from t where f > 1", "select name from t where f > 14"},
      {"select id from t where name = 'it''s'", "select id from t where name = 'fig'"},
      {"select id from t where name = 5", "select id from t where name = 7"},
      {"select name from t where d = '01/02/2024'", "select name from t where d = '02/03/2024'"},
      {"select name from t where d > 45293", "select name from t where d > 45000"},
      {"select name from t where d = '2024-13-45'", "select name from t where d = '03/04/2024'"},
      {"select name from t where ts = datetime(2024-01-02 03:04:05) year to second",
       "select name from t where ts = datetime(2024-03-04 05:06:07) year to second"},
      {"select name, null from t where id = 1", "select name, null from t where id = 2"},
      {"select 5, name from t where id = 5", "select 5, name from t where id = 2"},
      {"select qty + 1 from t where id = 1", "select qty + 1 from t where id = 2"},
      {"select first 2 name from t where id > 0 order by id",
       "select first 3 name from t where id > 1 order by id"},
      {"select name from t where id in (1, 2)", "select name from t where id in (3, 4)"},
      {"select name from t where id between 1 and 2", "select name from t where id between 2 and 4"},
      {"select name from t where 2 = id", "select name from t where 3 = id"},
      {"select name from t where id = 0002", "select name from t where id = 2"},
      {"select name from t where id = 1234567890", "select name from t where id = 1"},
      {"select count(*), sum(qty) from t where id < 3 group by name order by 1",
       "select count(*), sum(qty) from t where id < 9 group by name order by 1"},
      {"select name from t where qty > (select min(qty) from t x where x.id < 3) order by 1",
       "select name from t where qty > (select min(qty) from t x where x.id < 2) order by 1"},
      {"select name from t where id = 2 for update", "select name from t where id = 3 for update"},
      {"select name from t where id = 9", "select name from t where id = 1"},
  };
  // Both expected answers come from sessions of their own before the current connection sees
  // either text.
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(std::string(a) + " | " + b);
    const Answer wantA = fresh(a), wantB = fresh(b);
    // The order a, a, b, b, a covers a first use, a reuse of the same text, a switch to the other
    // literal, and a switch back. The comparison sql == a is by pointer, which works because the
    // list holds the same two pointers.
    for (const char* sql : {a, a, b, b, a}) {
      SCOPED_TRACE(sql);
      EXPECT_EQ(answer(sql), sql == a ? wantA : wantB);
    }
  }
}

// The kept translation follows the tables it names: a table altered, dropped, replaced
// by a temporary table or by a table of other columns.
TEST_F(ShapeTest, AChangedTableIsTranslatedAfresh) {
  // Seven columns come from the table as created, and this run leaves a translation for the shape.
  EXPECT_EQ(answer("select * from t where id = 1").described.size(), 7u);
  ASSERT_EQ(exec("alter table t drop f"), 0) << ixr_sqlca()->sqlerrm;
  // With column f dropped, the shape must be translated again; the next line checks that the
  // result now has six columns.
  EXPECT_EQ(answer("select * from t where id = 2"), fresh("select * from t where id = 2"));
  EXPECT_EQ(answer("select * from t where id = 2").described.size(), 6u);
  ASSERT_EQ(exec("drop table t"), 0);
  // With the table gone, the answer must be an error, not rows from the kept translation.
  EXPECT_NE(answer("select * from t where id = 1").rc, 0);
  ASSERT_EQ(exec("create temp table t (id integer, other varchar(5))"), 0)
      << ixr_sqlca()->sqlerrm;
  ASSERT_EQ(exec("insert into t values (3, 'temp')"), 0);
  // A temporary table of the same name but with other columns must be described and read as
  // itself.
  Answer a = answer("select * from t where id = 3");
  EXPECT_EQ(a.rows, (Rows{{"3", "temp"}}));
  EXPECT_EQ(a.described, (std::vector<std::string>{"2/4/id", "13/5/other"}));
  ASSERT_EQ(exec("drop table t"), 0);
  ASSERT_EQ(exec("create table t (id char(4), n smallint)"), 0);
  ASSERT_EQ(exec("insert into t values ('7', 1)"), 0);
  // Here the shape is new ("n = ?"), but its table again has other column types, and the described
  // types must follow them.
  a = answer("select * from t where n = 1");
  EXPECT_EQ(a.rows, (Rows{{"7", "1"}}));
  EXPECT_EQ(a.described, (std::vector<std::string>{"0/4/id", "1/2/n"}));
}

// Cursors of one shape open side by side each run a compilation of their own, and a
// compilation a cursor left goes with its database.
TEST_F(ShapeTest, CursorsOfOneShapeRunSideBySide) {
  // Three rounds, so that later rounds run on whatever the earlier rounds' cursors left behind.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int32_t cid[3];
    for (int k = 0; k < 3; ++k) {
      const std::string st = "p" + std::to_string(k), cu = "k" + std::to_string(k);
      // The three statements share one shape and differ only in the literal 1, 2 or 3.
      const std::string sql = "select name from t where id = " + std::to_string(k + 1);
      ASSERT_EQ(ixr_prepare(st.c_str(), sql.c_str()), 0) << ixr_sqlca()->sqlerrm;
      cid[k] = ixr_name_id(cu.c_str(), IXR_ID_NEW_CURSOR);
      ASSERT_EQ(ixr_declare(cid[k], cu.c_str(), ixr_name_id(st.c_str(), IXR_ID_STATEMENT)), 0);
      ASSERT_EQ(ixr_open(cid[k], nullptr), 0) << ixr_sqlca()->sqlerrm;
    }
    const char* want[] = {"apple", "it's", "fig"};
    // All three cursors are open before any is fetched, and they are read in reverse order. Each
    // must still return its own literal's row.
    for (int k = 2; k >= 0; --k) {
      Area out(1);
      out.as(0, IXR_HOST_STRING, 600);
      ASSERT_EQ(ixr_fetch(cid[k], out.get()), 0);
      EXPECT_STREQ(out.buf(0), want[k]);
      EXPECT_EQ(ixr_fetch(cid[k], out.get()), IXR_NOTFOUND);
      ixr_close(cid[k]);
    }
    // A fourth literal of the same shape, run through a fresh statement after the cursors close.
    EXPECT_EQ(answer("select name from t where id = 4").rows, (Rows{{"kiwi"}}));
  }
  // Closing and reopening the database drops what the cursors left; the same shape must then be
  // translated anew and still answer.
  ASSERT_EQ(exec("close database"), 0) << ixr_sqlca()->sqlerrm;
  ASSERT_EQ(exec("database db"), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(answer("select name from t where id = 3").rows, (Rows{{"fig"}}));
  EXPECT_EQ(answer("select name from t where id = 2").rows, (Rows{{"it's"}}));
}

}  // namespace
}  // namespace ixrtest
