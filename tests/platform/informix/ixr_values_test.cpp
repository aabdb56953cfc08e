// Values at the edges of their types in the embedded server: floats beyond a target's
// range, DECIMALs far from their point, and character values stored by every route into
// every character type, on a MODE ANSI database (which refuses a longer value) and on one
// that is not (which cuts it at a whole character), against an oracle of the stored value.
#include "tests/platform/informix/ixr_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {
using namespace ixrtest;

class IxrValues : public IxrTest {
 protected:
  // Runs sql with one host variable per value (text, or a double when `dbl`).
  int execWith(const std::string& sql, const std::vector<std::string>& texts,
               const std::vector<double>& dbls = {}) {
    const int n = static_cast<int>(texts.size() + dbls.size());
    std::vector<IxrSqlVar> vars(static_cast<size_t>(n));
    std::vector<int16_t> inds(static_cast<size_t>(n), 0);
    std::vector<std::string> bufs(texts);
    std::vector<double> d(dbls);
    for (size_t k = 0; k < texts.size(); ++k) {
      vars[k].sqltype = IXR_HOST_STRING;
      vars[k].sqllen = static_cast<int32_t>(bufs[k].size() + 1);
      vars[k].sqldata = bufs[k].data();
      vars[k].sqlind = &inds[k];
    }
    for (size_t k = 0; k < d.size(); ++k) {
      IxrSqlVar& v = vars[texts.size() + k];
      v.sqltype = IXR_HOST_DOUBLE;
      v.sqllen = 8;
      v.sqldata = reinterpret_cast<char*>(&d[k]);
      v.sqlind = &inds[texts.size() + k];
    }
    IxrSqlda in{};
    in.sqld = static_cast<int16_t>(n);
    in.sqlvar = vars.data();
    if (int rc = ixr_prepare("vx", sql.c_str())) return rc;
    const int rc = ixr_execute(ixr_name_id("vx", IXR_ID_STATEMENT), &in);
    ixr_free("vx");
    return rc;
  }

  // The one value of a one-row, one-column query as text through a host variable of
  // `room` bytes (NUL included), with its indicator; the error code when it fails.
  std::string fetchText(const std::string& sql, size_t room, int16_t* ind = nullptr,
                        int* rc = nullptr, const std::vector<std::string>& texts = {}) {
    std::vector<char> buf(room, 0);
    int16_t i = 0;
    IxrSqlVar v{};
    v.sqltype = IXR_HOST_STRING;
    v.sqllen = static_cast<int32_t>(room);
    v.sqldata = buf.data();
    v.sqlind = &i;
    IxrSqlda out{};
    out.sqld = 1;
    out.sqlvar = &v;
    std::vector<std::string> bufs(texts);
    std::vector<IxrSqlVar> vars(texts.size());
    std::vector<int16_t> inds(texts.size(), 0);
    for (size_t k = 0; k < texts.size(); ++k) {
      vars[k].sqltype = IXR_HOST_STRING;
      vars[k].sqllen = static_cast<int32_t>(bufs[k].size() + 1);
      vars[k].sqldata = bufs[k].data();
      vars[k].sqlind = &inds[k];
    }
    IxrSqlda in{};
    in.sqld = static_cast<int16_t>(texts.size());
    in.sqlvar = vars.data();
    int r = fetchOne(sql, &out, texts.empty() ? nullptr : &in);
    if (rc) *rc = r;
    if (ind) *ind = i;
    return r ? std::string() : i == -1 ? std::string("NULL") : std::string(buf.data());
  }

  double fetchDouble(const std::string& sql, int* rc) {
    double d = 0;
    int16_t i = 0;
    IxrSqlVar v{};
    v.sqltype = IXR_HOST_DOUBLE;
    v.sqllen = 8;
    v.sqldata = reinterpret_cast<char*>(&d);
    v.sqlind = &i;
    IxrSqlda out{};
    out.sqld = 1;
    out.sqlvar = &v;
    *rc = fetchOne(sql, &out);
    return d;
  }

  int fetchOne(const std::string& sql, IxrSqlda* out, const IxrSqlda* in = nullptr) {
    if (int r = ixr_prepare("vq", sql.c_str())) return r;
    const int32_t sid = ixr_name_id("vq", IXR_ID_STATEMENT);
    const int32_t cid = ixr_name_id("vc", IXR_ID_NEW_CURSOR);
    int r = ixr_declare(cid, "vc", sid);
    if (!r) r = ixr_open(cid, in);
    if (!r) r = ixr_fetch(cid, out);
    ixr_close(cid);
    ixr_free("vc");
    ixr_free("vq");
    return r;
  }
};

TEST_F(IxrValues, FloatsBeyondATargetsRangeAreRefusedByEveryRoad) {
  makeDb();
  ASSERT_EQ(exec("create table t (id int, d decimal(10,2), d32 decimal(32), sf smallfloat, "
                 "f float)"),
            0);
  ASSERT_EQ(exec("insert into t (id, f, sf) values (1, 1e300, 1.5)"), 0);
  ASSERT_EQ(exec("insert into t (id, f, sf) values (2, -1e300, 2.5)"), 0);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* sql;
    std::vector<double> params;
  } refused[] = {
      {"insert into t (id, d) values (3, 1e300)", {}},
      {"insert into t (id, sf) values (3, 1e300)", {}},
      {"insert into t (id, sf) values (3, -3.5e38)", {}},
      {"insert into t (id, d32) values (3, 1e200)", {}},
      {"update t set d = f where id = 1", {}},
      {"update t set sf = f where id = 2", {}},
      {"update t set f = f * f where id = 1", {}},
      {"update t set sf = sf * 1e300 where id = 1", {}},
      {"insert into t (id, sf) select 3, f from t where id = 1", {}},
      {"insert into t (id, d) select 3, f from t where id = 2", {}},
      {"insert into t (id, f) select 3, f * f from t where id = 1", {}},
      {"insert into t (id, f) select 3, 1.5 from t where id = 2 union all "
       "select 4, (f + f) * 1e10 from t where id = 2",
       {}},
      {"insert into t (id, sf) values (3, ?)", {1e300}},
      {"insert into t (id, sf) values (3, ?)", {-1e39}},
      {"insert into t (id, d) values (3, ?)", {1e300}},
      {"insert into t (id, d32) values (3, ?)", {1e300}},
      {"insert into t (id, f) values (3, ?)", {inf}},
      {"insert into t (id, f) values (3, ?)", {-inf}},
      {"insert into t (id, f) values (3, ?)", {nan}},
      {"insert into t (id, d) values (3, ?)", {nan}},
      {"update t set f = ? where id = 1", {inf}},
      {"select count(*) from t where f < ?", {nan}},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(execWith(c.sql, {}, c.params), IXR_E_DECIMAL_OVERFLOW) << c.sql;
  }
  for (const char* q : {"select cast(f as decimal(10,2)) from t where id = 1",
                        "select cast(f as smallfloat) from t where id = 1",
                        "select cast(f as decimal(32)) from t where id = 2",
                        "select cast(f as decimal(32,16)) from t where id = 1",
                        "select f * f from t where id = 1"}) {
    int rc = 0;
    fetchText(q, 64, nullptr, &rc);
    EXPECT_EQ(rc, IXR_E_DECIMAL_OVERFLOW) << q;
    fetchDouble(q, &rc);
    EXPECT_EQ(rc, IXR_E_DECIMAL_OVERFLOW) << q;
  }
  // Nothing refused was stored, and the stored SMALLFLOATs are still what they were.
  EXPECT_EQ(query("select id, sf, d from t order by id"),
            (Rows{{"1", "1.5", "NULL"}, {"2", "2.5", "NULL"}}));
  // Read beside a SMALLFLOAT, a number beyond a float's range compares as a number.
  EXPECT_EQ(scalar("select count(*) from t where sf < 1e300"), "2");
  EXPECT_EQ(scalar("select count(*) from t where sf > -1e300"), "2");
  int rc = 0;
  fetchText("select count(*) from t where sf < 1e300", 16, nullptr, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(execWith("update t set d = 1 where sf < ?", {}, {1e300}), 0);
  EXPECT_EQ(scalar("select count(*) from t where d = 1"), "2");
  // The largest float a SMALLFLOAT holds is taken.
  EXPECT_EQ(execWith("update t set sf = ? where id = 1", {}, {3.4028234663852886e38}), 0);
}

// Arithmetic keeps no column's range: a sum or product of a column's own type (an INTEGER
// plus one, a DATE plus a day, a DECIMAL times ten) is checked against the column it goes
// into by every road that stores it, as are the smallest INTEGER and SMALLINT, which stand
// for NULL. A column of a view or a derived table may hold such a sum too.
TEST_F(IxrValues, ComputedValuesBeyondTheirColumnAreRefusedByEveryRoad) {
  makeDb();
  ASSERT_EQ(exec("create table t (id int, s smallint, i int, d date, m money(32,2), "
                 "x decimal(32,32), y decimal(32,0))"),
            0);
  ASSERT_EQ(exec("insert into t values (1, 32767, 2147483647, '12/31/9999', "
                 "999999999999999999999999999999.99, 0.99999999999999999999999999999999, "
                 "99999999999999999999999999999999)"),
            0);
  ASSERT_EQ(exec("insert into t values (2, -32767, -2147483647, '01/01/0001', "
                 "-999999999999999999999999999999.99, -0.99999999999999999999999999999999, "
                 "-99999999999999999999999999999999)"),
            0);
  ASSERT_EQ(exec("create view v (id, i) as select id, i + 1 from t"), 0);
  const Rows before = query("select * from t order by id");
  const struct {
    const char* sql;
    int rc;
  } refused[] = {
      {"update t set i = i + 1 where id = 1", IXR_E_INT_OVERFLOW},
      {"update t set i = i - 1 where id = 2", IXR_E_INT_OVERFLOW},
      {"update t set i = -i - 1 where id = 1", IXR_E_INT_OVERFLOW},
      {"update t set i = i * i where id = 1", IXR_E_INT_OVERFLOW},
      {"update t set s = s - 1 where id = 2", IXR_E_SMALLINT_OVERFLOW},
      {"update t set i = (select max(i) + 1 from t) where id = 2", IXR_E_INT_OVERFLOW},
      {"update t set i = case when id = 1 then i + 1 end where id = 1", IXR_E_INT_OVERFLOW},
      {"update t set d = d + 1 where id = 1", IXR_E_BAD_YEAR},
      {"update t set d = d - 1 where id = 2", IXR_E_BAD_YEAR},
      {"update t set m = m * 10 where id = 1", IXR_E_DECIMAL_OVERFLOW},
      {"update t set x = x + x where id = 2", IXR_E_DECIMAL_OVERFLOW},
      {"update t set y = y + 1 where id = 1", IXR_E_DECIMAL_OVERFLOW},
      {"insert into t (id, i) select 3, i + 1 from t where id = 1", IXR_E_INT_OVERFLOW},
      {"insert into t (id, i) select 3, q.i from (select i - 1 as i from t) q",
       IXR_E_INT_OVERFLOW},
      {"insert into t (id, i) select * from v where id = 1", IXR_E_INT_OVERFLOW},
      {"insert into t (id, i) select id, i from v", IXR_E_INT_OVERFLOW},
      {"insert into t (id, d) select 3, d + 1 from t where id = 1", IXR_E_BAD_YEAR},
      {"insert into t (id, y) select 3, y * 2 from t where id = 2", IXR_E_DECIMAL_OVERFLOW},
      {"insert into t (id, i) values (3, -2147483648)", IXR_E_INT_OVERFLOW},
      {"insert into t (id, s) values (3, -32768)", IXR_E_SMALLINT_OVERFLOW},
  };
  for (const auto& c : refused) EXPECT_EQ(exec(c.sql), c.rc) << c.sql;
  for (const char* q : {"select cast(i + 1 as integer) from t where id = 1",
                        "select cast(s - 1 as smallint) from t where id = 2"}) {
    int rc = 0;
    fetchText(q, 64, nullptr, &rc);
    EXPECT_NE(rc, 0) << q;
  }
  EXPECT_EQ(query("select * from t order by id"), before);
  // Copies of whole rows, and sums that stay inside the range, still go.
  ASSERT_EQ(exec("insert into t select * from t"), 0);
  ASSERT_EQ(exec("update t set i = i - 1, s = s - 1, d = d - 1, y = y - 1 where id = 1"), 0);
  EXPECT_EQ(query("select i, s, d, y from t where id = 1 order by i"),
            (Rows{{"2147483646", "32766", "12/30/9999", "99999999999999999999999999999998"},
                  {"2147483646", "32766", "12/30/9999", "99999999999999999999999999999998"}}));
}

// A number written with an exponent is a FLOAT: beyond a double's range it has no value
// and is refused wherever it stands; below it, it reads as zero. The most negative 64-bit
// integer is beyond a SMALLINT and an INTEGER as its magnitude is.
TEST_F(IxrValues, LiteralsBeyondTheirTypeAreRefused) {
  makeDb();
  ASSERT_EQ(exec("create table t (id int, s smallint, i int, f float, d decimal(32))"), 0);
  for (const char* sql : {"insert into t (id, f) values (1, 1e309)",
                          "insert into t (id, f) values (1, -1.8e308)",
                          "insert into t (id, d) values (1, 0.001e312)",
                          "insert into t (id, s) values (1, -9223372036854775808)",
                          "insert into t (id, i) values (1, -9223372036854775808)"}) {
    EXPECT_NE(exec(sql), 0) << sql;
  }
  for (const char* q : {"select 1e309 from t", "select cast(-1e309 as float) from t",
                        "select cast(1e400 as decimal(32)) from t"}) {
    int rc = 0;
    fetchText(q, 64, nullptr, &rc);
    EXPECT_EQ(rc, IXR_E_DECIMAL_OVERFLOW) << q;
  }
  EXPECT_EQ(scalar("select count(*) from t"), "0");
  ASSERT_EQ(exec("insert into t (id, f) values (1, 1e-400)"), 0);
  ASSERT_EQ(exec("update t set f = f + 4.9e-324, i = -2147483647, s = -32767"), 0);
  EXPECT_EQ(query("select f, i, s from t"), (Rows{{"5e-324", "-2147483647", "-32767"}}));
  int rc = 0;
  fetchText("select cast(-9223372036854775808 as smallint) from t", 64, nullptr, &rc);
  EXPECT_EQ(rc, IXR_E_SMALLINT_OVERFLOW);
}

// A marker cast to a type is converted to it as a stored value is: rounded to a floating
// DECIMAL's digits, refused beyond a fixed one's precision or an integer's range. Text of
// a number beyond a DECIMAL's range is a FLOAT's value, and a floating DECIMAL rounded up
// past the largest magnitude is refused.
TEST_F(IxrValues, CastMarkersAndRoundedDecimalsHoldTheirType) {
  makeDb();
  ASSERT_EQ(exec("create table t (id int, f float, d32 decimal(32), d16 decimal(16))"), 0);
  ASSERT_EQ(exec("insert into t (id, f, d32) values (1, 1.5, '9.9999999999999999999999999999999e129')"), 0);
  const struct {
    const char* sql;
    const char* param;
    int rc;
    const char* value;
  } cases[] = {
      {"select cast(? as decimal(16)) from t", "0.12345678901234567891", 0, "0.1234567890123457"},
      {"select cast(? as decimal(10,2)) from t", "12.345", 0, "12.35"},
      {"select cast(? as decimal(10,2)) from t", "5417506023703966318000000000000000000",
       IXR_E_DECIMAL_OVERFLOW, ""},
      {"select cast(? as smallint) from t", "99999", IXR_E_SMALLINT_OVERFLOW, ""},
      {"select cast(? as float) from t", "-1e300", 0, "-1e+300"},
      {"select count(*) from t where f < ?", "1e300", 0, "1"},
  };
  for (const auto& c : cases) {
    int rc = -1;
    const std::string got = fetchText(c.sql, 64, nullptr, &rc, {c.param});
    EXPECT_EQ(rc, c.rc) << c.sql << " " << c.param;
    if (c.rc == 0) EXPECT_EQ(got, c.value) << c.sql << " " << c.param;
  }
  EXPECT_EQ(exec("update t set d16 = d32"), IXR_E_DECIMAL_OVERFLOW);
  int rc = 0;
  fetchText("select cast(d32 as decimal(16)) from t", 160, nullptr, &rc);
  EXPECT_EQ(rc, IXR_E_DECIMAL_OVERFLOW);
  EXPECT_EQ(scalar("select count(*) from t where d16 is null"), "1");
}

// A FLOAT constant holds the double its text names, however SQLite would read that text:
// a literal, text stored into a FLOAT, and a constant compared.
TEST_F(IxrValues, FloatConstantsAreTheDoublesTheyName) {
  makeDb();
  ASSERT_EQ(exec("create table t (id int, f float)"), 0);
  const double want = -5.319576442392e-27;
  ASSERT_EQ(exec("insert into t values (1, -0.000000000000000000000000005319576442392)"), 0);
  ASSERT_EQ(exec("insert into t values (2, '-5.319576442392e-27')"), 0);
  ASSERT_EQ(exec("insert into t values (3, -5.319576442392e-27)"), 0);
  for (int id = 1; id <= 3; ++id) {
    int rc = -1;
    const double got = fetchDouble("select f from t where id = " + std::to_string(id), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, want) << id;
  }
  EXPECT_EQ(scalar("select count(*) from t where f = -5.319576442392e-27"), "3");
}

// A number becoming text too short for it loses fraction digits only: whole digits that
// do not fit are refused (-1207), by a CAST and by a store alike.
TEST_F(IxrValues, NumbersCutToTextKeepTheirWholeDigits) {
  makeDb();
  ASSERT_EQ(exec("create table t (id int, c char(3), v varchar(3), d decimal(10,2), f float)"), 0);
  ASSERT_EQ(exec("insert into t (id, d, f) values (1, 12.25, 1e20)"), 0);
  const struct {
    const char* sql;
    int rc;
    const char* value;
  } cases[] = {
      {"select cast(123456 as char(3)) from t", IXR_E_CONVERT_FIT, ""},
      {"select cast(-12.5 as char(2)) from t", IXR_E_CONVERT_FIT, ""},
      {"select cast(f as varchar(3)) from t", IXR_E_CONVERT_FIT, ""},
      {"select cast(12.5 as char(2)) from t", 0, "12"},
      {"select cast(d as varchar(4)) from t", 0, "12.2"},
      {"select cast(123 as char(3)) from t", 0, "123"},
  };
  for (const auto& c : cases) {
    int rc = -1;
    const std::string got = fetchText(c.sql, 64, nullptr, &rc);
    EXPECT_EQ(rc, c.rc) << c.sql;
    if (c.rc == 0) EXPECT_EQ(got, c.value) << c.sql;
  }
  EXPECT_EQ(exec("update t set c = 123456"), IXR_E_CONVERT_FIT);
  EXPECT_EQ(exec("update t set v = d * 100"), IXR_E_CONVERT_FIT);
  EXPECT_EQ(exec("update t set v = d"), 0);
  EXPECT_EQ(query("select c, v from t"), (Rows{{"NULL", "12"}}));
}

TEST_F(IxrValues, DecimalsFarFromTheirPointReadBackWhole) {
  makeDb();
  ASSERT_EQ(exec("create table t (id int, d decimal(32), m decimal(32,0))"), 0);
  struct Case {
    const char* literal;
    const char* exp;  // the text a host variable of the type's width gets
    double value;
  } cases[] = {
      {"1e95", "1e+95", 1e95},
      {"'-1.2345678901234567890123456789012e120'", "-1.2345678901234567890123456789012e+120",
       -1.2345678901234567890123456789012e120},
      {"'9.9999999999999999999999999999999e129'", "9.9999999999999999999999999999999e+129",
       9.9999999999999999999999999999999e129},
      {"1.5e-100", "1.5e-100", 1.5e-100},
  };
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    ASSERT_EQ(exec("insert into t (id, d) values (" + std::to_string(id) + ", " + c.literal + ")"),
              0)
        << c.literal;
    const std::string where = " from t where id = " + std::to_string(id);
    // A host variable as wide as the type's display width holds the exponent form.
    const size_t width = static_cast<size_t>(ixr_display_width(IXR_TYPE_DECIMAL, 32 << 8 | 255));
    int16_t ind = 0;
    int rc = 0;
    EXPECT_EQ(fetchText("select d" + where, width, &ind, &rc), c.exp) << c.literal;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ind, 0) << c.literal;
    EXPECT_DOUBLE_EQ(fetchDouble("select d" + where, &rc), c.value) << c.literal;
    EXPECT_EQ(rc, 0);
    // Arithmetic reads the stored text back.
    EXPECT_EQ(fetchText("select d * 1" + where, width, &ind, &rc), c.exp) << c.literal;
    EXPECT_EQ(rc, 0);
  }
  // Beyond DECIMAL's range, or a fixed DECIMAL's precision, the value is refused.
  EXPECT_EQ(exec("insert into t (id, d) values (9, 1e131)"), IXR_E_DECIMAL_OVERFLOW);
  EXPECT_EQ(exec("insert into t (id, m) values (9, 1e32)"), IXR_E_DECIMAL_OVERFLOW);
  EXPECT_EQ(exec("update t set d = d * 1e40 where id = 3"), IXR_E_DECIMAL_OVERFLOW);
  EXPECT_EQ(scalar("select count(*) from t where d > 1e94"), "2");
}

}  // namespace

namespace {

// What a character column of n bytes holds after a value is stored into it: the value
// cut at the last whole character that fits (a CHAR padded to n, which reads back
// without its blanks), or in a MODE ANSI database a refusal where anything but blanks
// lies past that cut.
struct Stored {
  bool refused = false;
  std::string value;
};

Stored storedOracle(const std::string& v, size_t n, bool padded, bool ansi) {
  size_t cut = v.size();
  if (cut > n) {
    cut = n;
    while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
  }
  if (ansi && v.find_first_not_of(' ', cut) != std::string::npos) return {true, {}};
  std::string s = v.substr(0, cut);
  if (padded)
    while (!s.empty() && s.back() == ' ') s.pop_back();
  return {false, s};
}

std::string quoted(const std::string& v) {
  std::string q = "'";
  for (char c : v) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

}  // namespace

// A kind of database: how it is made, and whether it is MODE ANSI. "switch" kinds make
// both and move from one to the other in SQL.
struct DbKind {
  const char* name;
  bool ansi;
};

class IxrStringRoutes : public IxrValues, public ::testing::WithParamInterface<DbKind> {
 protected:
  void makeKind(const DbKind& k) {
    const std::string n = k.name;
    if (n == "ToAnsi" || n == "FromAnsi") {
      // The session starts in a database of the other kind and moves to db in SQL.
      makeDb("db", k.ansi ? "log mode ansi" : "log");
      ASSERT_EQ(exec(k.ansi ? "create database other with log"
                            : "create database other with log mode ansi"),
                0);
      if (!k.ansi) ASSERT_EQ(exec("commit work"), 0) << ixr_sqlca()->sqlerrm;
      ASSERT_EQ(exec("close database"), 0) << ixr_sqlca()->sqlerrm;
      ASSERT_EQ(exec("database db"), 0) << ixr_sqlca()->sqlerrm;
      return;
    }
    makeDb("db", n == "Unlogged" ? "" : n == "BufferedLog" ? "buffered log" : n == "Logged" ? "log" : "log mode ansi");
  }
};

// Every route into every character type, against the oracle: literal, parameter, UPDATE
// from a column, INSERT ... SELECT, an expression, and a procedure's assignment.
TEST_P(IxrStringRoutes, EveryRouteHonoursTheDeclaredLength) {
  const bool ansi = GetParam().ansi;
  makeKind(GetParam());
  const std::string big(40000, 'x');
  std::string bigMixed;  // 4-byte characters, one of which crosses 32739
  while (bigMixed.size() < 32735) bigMixed += "a";
  while (bigMixed.size() < 40000) bigMixed += "\xF0\x9F\x98\x80";
  const std::vector<std::string> shortValues = {
      "",         "ab",       "abcd",       "abcde",     "a\xE2\x82\xAC", "ab\xE2\x82\xAC",
      "a\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "abcd  ",  "ab  ",  "    x",
      "ab\xE2\x82\xAC ", "it's"};
  struct Type {
    const char* decl;
    size_t n;
    bool padded;
    bool longValues;
  } types[] = {
      {"char(4)", 4, true, false},        {"nchar(4)", 4, true, false},
      {"varchar(4)", 4, false, false},    {"nvarchar(4)", 4, false, false},
      {"lvarchar(4)", 4, false, false},   {"lvarchar(32739)", 32739, false, true},
  };
  int routesChecked = 0;
  const char* seedEnv = std::getenv("KES_STRING_ORACLE_SEED");
  const char* countEnv = std::getenv("KES_STRING_ORACLE_VALUES");
  std::mt19937 rng(seedEnv ? static_cast<uint32_t>(std::strtoul(seedEnv, nullptr, 10)) : 53);
  const int randomValues = countEnv ? std::atoi(countEnv) : 12;
  for (const Type& ty : types) {
    SCOPED_TRACE(ty.decl);
    ASSERT_EQ(exec("create table t (id int, c " + std::string(ty.decl) + ", src text)"), 0)
        << ixr_sqlca()->sqlerrm;
    ASSERT_EQ(exec("create table s (id int, src lvarchar(32739))"), 0);
    ASSERT_EQ(exec(std::string("create procedure p(x lvarchar(32739)) returning lvarchar(32739); "
                               "define y ") +
                   ty.decl + "; let y = x; return y; end procedure"),
              0)
        << ixr_sqlca()->sqlerrm;
    std::vector<std::string> values = shortValues;
    // Random text of 1- to 4-byte characters and blanks around the length.
    static const char* const kChars[] = {"a", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (int k = 0; k < randomValues; ++k) {
      std::string v;
      const size_t len = static_cast<size_t>(rng() % (ty.n > 8 ? 8 : ty.n + 4));
      while (v.size() < len) v += kChars[rng() % 5];
      values.push_back(v);
    }
    if (ty.longValues) {
      values.push_back(big);
      values.push_back(bigMixed);
    }
    int id = 0;
    for (const std::string& v : values) {
      SCOPED_TRACE(v.size() > 40 ? "long value of " + std::to_string(v.size()) + " bytes" : v);
      const Stored want = storedOracle(v, ty.n, ty.padded, ansi);
      const auto check = [&](const char* route, int rc, int row) {
        ++routesChecked;
        if (want.refused) {
          EXPECT_EQ(rc, IXR_E_STRING_TOO_LONG) << route;
          return;
        }
        ASSERT_EQ(rc, 0) << route << " " << ixr_sqlca()->sqlerrm;
        int r = 0;
        EXPECT_EQ(fetchText("select c from t where id = " + std::to_string(row), 50000, nullptr, &r),
                  want.value)
            << route;
        EXPECT_EQ(r, 0) << route;
      };
      // The source of the routes that copy: a TEXT column and an LVARCHAR one.
      const int src = ++id;
      ASSERT_EQ(execWith("insert into t (id, src) values (" + std::to_string(src) + ", ?)", {v}), 0);
      if (v.size() <= 32739)
        ASSERT_EQ(execWith("insert into s values (" + std::to_string(src) + ", ?)", {v}), 0);
      if (v.size() <= 2000) {
        const int row = ++id;
        check("literal",
              exec("insert into t (id, c) values (" + std::to_string(row) + ", " + quoted(v) + ")"),
              row);
        check("update with a literal",
              exec("update t set c = " + quoted(v) + " where id = " + std::to_string(row)), row);
      }
      int row = ++id;
      check("parameter",
            execWith("insert into t (id, c) values (" + std::to_string(row) + ", ?)", {v}), row);
      check("update with a parameter",
            execWith("update t set c = ? where id = " + std::to_string(row), {v}), row);
      check("update from a column",
            exec("update t set c = src where id = " + std::to_string(src)), src);
      if (v.size() <= 32739) {
        row = ++id;
        check("insert select",
              exec("insert into t (id, c) select " + std::to_string(row) + ", src from s where id = " +
                   std::to_string(src)),
              row);
        row = ++id;
        ASSERT_EQ(exec("insert into t (id) values (" + std::to_string(row) + ")"), 0);
        check("expression",
              exec("update t set c = (select src || '' from s where id = " + std::to_string(src) +
                   ") where id = " + std::to_string(row)),
              row);
        // A procedure's variable takes what the column would.
        int rc = 0;
        std::string got = fetchText("execute function p(" + quoted(v) + ")", 50000, nullptr, &rc);
        ++routesChecked;
        if (want.refused) {
          EXPECT_EQ(rc, IXR_E_STRING_TOO_LONG) << "procedure";
        } else {
          EXPECT_EQ(rc, 0) << "procedure " << ixr_sqlca()->sqlerrm;
          // The CHAR variable's padding goes with it into the LVARCHAR result.
          if (ty.padded)
            while (!got.empty() && got.back() == ' ') got.pop_back();
          EXPECT_EQ(got, want.value) << "procedure";
        }
      }
    }
    ASSERT_EQ(exec("drop procedure p"), 0);
    ASSERT_EQ(exec("drop table t"), 0);
    ASSERT_EQ(exec("drop table s"), 0);
  }
  EXPECT_GT(routesChecked, 300);
}

INSTANTIATE_TEST_SUITE_P(Databases, IxrStringRoutes,
                         ::testing::Values(DbKind{"Unlogged", false}, DbKind{"BufferedLog", false},
                                           DbKind{"Logged", false}, DbKind{"ModeAnsi", true},
                                           DbKind{"ToAnsi", true}, DbKind{"FromAnsi", false}),
                         [](const auto& info) { return std::string(info.param.name); });
