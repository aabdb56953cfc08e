// extract_interval_e2e_test.cpp -- {fn EXTRACT(field FROM x)} where x is an INTERVAL,
// through the Driver Manager on both builds and every kind of database, against an oracle
// that reads each field from the value's count of units: the leading field unbounded, the
// others what is left below the field before them, signed as the interval, seconds with
// their fraction, 0 for a field finer than the last, and a refusal for a field of the
// other class or coarser than the leading one.

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "e2e_db.h"

namespace {

// Time units as the fields of EXTRACT name them, from YEAR to SECOND.
enum Unit { Year, Month, Day, Hour, Minute, Second, Fraction };
const char* const kUnitNames[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "FRACTION"};

// Units of a value's count: months for YEAR TO MONTH intervals, 10^-5 seconds for the rest.
int64_t UnitSize(Unit u) {
  switch (u) {
    case Year: return 12;
    case Month: return 1;
    case Day: return int64_t{86400} * 100000;
    case Hour: return int64_t{3600} * 100000;
    case Minute: return int64_t{60} * 100000;
    case Second: return 100000;
    case Fraction: return 1;
  }
  return 1;
}

struct Qualifier {
  Unit first;
  int digits;  // of the leading field
  Unit last;
  int fraction = 0;  // digits of a FRACTION last field
  std::string Sql() const {
    std::string s = std::string("INTERVAL ") + kUnitNames[first] + "(" + std::to_string(digits) +
                    ") TO " + kUnitNames[last];
    if (last == Fraction) s += "(" + std::to_string(fraction) + ")";
    return s;
  }
  bool Months() const { return first <= Month; }
  // The count's step: the last field's unit.
  int64_t Step() const {
    if (last != Fraction) return UnitSize(last);
    int64_t step = 1;
    for (int i = fraction; i < 5; ++i) step *= 10;
    return step;
  }
  // The largest count the leading field's digits allow.
  int64_t Max() const {
    int64_t lead = 1;
    for (int i = 0; i < digits; ++i) lead *= 10;
    lead -= 1;
    const int64_t rest = UnitSize(first) - Step();
    return lead * UnitSize(first) + rest;
  }
  // The value as the server reads it in this qualifier: "-5 13:14:15.12345".
  std::string Literal(int64_t v) const {
    std::string s = v < 0 ? "-" : "";
    const uint64_t a = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    const Unit lastField = last == Fraction ? Second : last;
    uint64_t rest = a;
    for (int u = first; u <= lastField; ++u) {
      const uint64_t size = static_cast<uint64_t>(UnitSize(static_cast<Unit>(u)));
      const uint64_t n = rest / size;
      rest %= size;
      char buf[32];
      if (u == first)
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n));
      else
        std::snprintf(buf, sizeof buf, "%02llu", static_cast<unsigned long long>(n));
      if (u != first) s += u == Month ? "-" : u == Hour ? " " : ":";
      s += buf;
      if (u == Second && last == Fraction) {
        std::snprintf(buf, sizeof buf, ".%05llu", static_cast<unsigned long long>(rest));
        s += std::string(buf).substr(0, 1 + fraction);
      }
    }
    return s;
  }
};

// The oracle: the field as text of the number the driver answers (seconds with five
// fraction digits), or nullptr when the field is refused.
bool Field(const Qualifier& q, Unit f, int64_t v, std::string* out) {
  if ((f <= Month) != q.Months() || f < q.first) return false;
  const Unit lastField = q.last == Fraction ? Second : q.last;
  int64_t n = 0;
  if (f > lastField) {
    n = 0;
  } else if (f == q.first) {
    n = f == Second ? v : v / UnitSize(f);
  } else {
    const int64_t before = UnitSize(static_cast<Unit>(f - 1));
    const int64_t below = v - v / before * before;
    n = f == Second ? below : below / UnitSize(f);
  }
  if (f != Second) {
    *out = std::to_string(n);
    return true;
  }
  char buf[48];
  const uint64_t a = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
  std::snprintf(buf, sizeof buf, "%s%llu.%05llu", n < 0 ? "-" : "",
                static_cast<unsigned long long>(a / 100000),
                static_cast<unsigned long long>(a % 100000));
  *out = buf;
  return true;
}

// A decimal's text as the test compares it: no sign on zero, a leading zero before the point.
std::string Canonical(std::string s) {
  if (s.size() > 1 && s[0] == '-' && s[1] == '.') s.insert(1, "0");
  if (!s.empty() && s[0] == '.') s.insert(0, "0");
  if (s.find_first_not_of("-0.") == std::string::npos && !s.empty() && s[0] == '-') s.erase(0, 1);
  return s;
}

const std::vector<Qualifier>& Qualifiers() {
  static const std::vector<Qualifier> q = {
      {Year, 9, Month},         {Year, 4, Year},     {Month, 9, Month},
      {Day, 9, Fraction, 5},    {Day, 9, Second},    {Day, 2, Minute},
      {Day, 3, Hour},           {Hour, 9, Minute},   {Hour, 2, Second},
      {Hour, 4, Fraction, 3},   {Minute, 9, Second}, {Minute, 2, Fraction, 1},
      {Second, 9, Fraction, 5}, {Second, 3, Second}, {Day, 9, Day},
  };
  return q;
}

class ExtractInterval : public DbTest {
 protected:
  // Rows k = 1.. of each column's values (nullopt: NULL), made from a seed: zero, each
  // column's limits, and random counts of every size.
  void Fill(uint64_t seed, int randomRows) {
    std::string cols = "k INTEGER, n DECIMAL(16,5)";
    for (size_t c = 0; c < Qualifiers().size(); ++c)
      cols += ", c" + std::to_string(c) + " " + Qualifiers()[c].Sql();
    ASSERT_TRUE(Recreate("xiv", cols));
    std::mt19937_64 rng(seed);
    const int rows = 5 + randomRows;
    values_.assign(static_cast<size_t>(rows), std::vector<std::pair<bool, int64_t>>());
    for (int r = 0; r < rows; ++r) {
      std::string sql = "INSERT INTO xiv VALUES (" + std::to_string(r + 1) + ", NULL";
      for (const Qualifier& q : Qualifiers()) {
        int64_t v = 0;
        bool null = false;
        switch (r) {
          case 0: v = 0; break;
          case 1: v = q.Max(); break;
          case 2: v = -q.Max(); break;
          case 3: null = true; break;
          case 4: v = -q.Step(); break;
          default: {
            // A count of any magnitude up to the limit: its digits drawn first.
            const int64_t max = q.Max() / q.Step();
            const int shift = static_cast<int>(rng() % 64);
            int64_t n = static_cast<int64_t>(rng() >> (shift < 1 ? 1 : shift));
            n %= max + 1;
            v = n * q.Step() * (rng() % 2 == 0 ? 1 : -1);
          }
        }
        values_[static_cast<size_t>(r)].push_back({null, v});
        sql += null ? ", NULL" : ", '" + q.Literal(v) + "'";
      }
      ASSERT_TRUE(Exec(sql + ")"));
    }
  }

  // Each row's field in row order, "NULL" or the oracle's text.
  std::vector<std::string> Want(size_t col, Unit f) const {
    std::vector<std::string> out;
    for (const auto& row : values_) {
      std::string s;
      if (row[col].first)
        s = "NULL";
      else
        (void)Field(Qualifiers()[col], f, row[col].second, &s);
      out.push_back(s);
    }
    return out;
  }

  // Runs the prepared statement, or sql directly, and reads column 1 of every row.
  std::vector<std::string> Rows(const std::string& sql = "") {
    std::vector<std::string> out;
    if (!SQL_SUCCEEDED(sql.empty() ? SQLExecute(stmt_)
                                   : SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      out.push_back("ERR " + Diags(SQL_HANDLE_STMT, stmt_));
      return out;
    }
    for (;;) {
      const SQLRETURN rc = SQLFetch(stmt_);
      if (rc == SQL_NO_DATA) break;
      if (rc != SQL_SUCCESS) {
        out.push_back("FETCH " + Diags(SQL_HANDLE_STMT, stmt_));
        break;
      }
      char buf[64] = {};
      SQLLEN ind = 0;
      if (SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind) != SQL_SUCCESS) {
        out.push_back("GETDATA " + Diags(SQL_HANDLE_STMT, stmt_));
        break;
      }
      out.push_back(ind == SQL_NULL_DATA ? "NULL" : Canonical(buf));
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }

  std::vector<std::vector<std::pair<bool, int64_t>>> values_;
};

std::string Column(size_t c) { return "c" + std::to_string(c); }

// Every field of every qualifier in a select list, at the qualifiers' limits, negative,
// NULL and at random sizes; the refused ones refused when prepared with 22018 and a reason.
TEST_P(ExtractInterval, EveryFieldOfEveryQualifier) {
  const uint64_t seed = EnvNumber("KES_EXTRACT_SEED", 53);
  ASSERT_NO_FATAL_FAILURE(Fill(seed, static_cast<int>(EnvNumber("KES_EXTRACT_ROWS", 6))));
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (size_t c = 0; c < Qualifiers().size(); ++c) {
    for (int f = Year; f <= Second; ++f) {
      const std::string sql = std::string("SELECT {fn EXTRACT(") + kUnitNames[f] + " FROM " +
                              Column(c) + ")} FROM xiv ORDER BY k";
      SCOPED_TRACE(sql + " of " + Qualifiers()[c].Sql());
      std::string probe;
      const bool answered = Field(Qualifiers()[c], static_cast<Unit>(f), 0, &probe);
      const SQLRETURN rc = SQLPrepare(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
      if (!answered) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22018") << Diags(SQL_HANDLE_STMT, stmt_);
        EXPECT_NE(Diags(SQL_HANDLE_STMT, stmt_).find("EXTRACT reads"), std::string::npos)
            << Diags(SQL_HANDLE_STMT, stmt_);
        continue;
      }
      ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
      EXPECT_EQ(Rows(), Want(c, static_cast<Unit>(f)));
    }
  }
}

// The field in a WHERE clause, an UPDATE's SET and WHERE, a DELETE, an expression of
// intervals, a subquery's own table and an outer one, beside a DATETIME's field, and
// nested in another escape.
TEST_P(ExtractInterval, EveryPlaceOfTheStatement) {
  ASSERT_NO_FATAL_FAILURE(Fill(7, 4));
  // DAY(9) TO FRACTION(5) and HOUR(9) TO MINUTE.
  const size_t ds = 3, hm = 7;
  const auto want = [&](size_t c, Unit f, size_t row) { return Want(c, f)[row]; };
  // WHERE: the rows whose hour is the second row's (the largest value's).
  const std::string h1 = want(ds, Hour, 1);
  ASSERT_EQ(SQLPrepare(stmt_,
                       (SQLCHAR*)("SELECT k FROM xiv WHERE {fn EXTRACT(HOUR FROM c3)} = " + h1 +
                                  " ORDER BY k")
                           .c_str(),
                       SQL_NTS),
            SQL_SUCCESS)
      << Diags(SQL_HANDLE_STMT, stmt_);
  std::vector<std::string> rows;
  for (size_t r = 0; r < values_.size(); ++r)
    if (want(ds, Hour, r) == h1) rows.push_back(std::to_string(r + 1));
  EXPECT_EQ(Rows(), rows);

  // UPDATE: SET from the field, WHERE on another field.
  ASSERT_TRUE(
      Exec("UPDATE xiv SET n = {fn EXTRACT(SECOND FROM c3)} WHERE "
           "{fn EXTRACT(MINUTE FROM c7)} = " +
           want(hm, Minute, 2)));
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT n FROM xiv ORDER BY k", SQL_NTS), SQL_SUCCESS);
  std::vector<std::string> got = Rows();
  for (size_t r = 0; r < values_.size(); ++r) {
    const bool hit = want(hm, Minute, r) == want(hm, Minute, 2);
    EXPECT_EQ(got[r], hit ? want(ds, Second, r) : "NULL") << r;
  }

  // Expressions of intervals, a correlated subquery, a DATETIME beside, CONVERT around.
  const struct {
    std::string sql;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT {fn EXTRACT(HOUR FROM c7 + c7)} FROM xiv WHERE k = 1", {"0"}},
      {"SELECT {fn EXTRACT(DAY FROM c3 - INTERVAL(1 00:00:00) DAY TO SECOND)} FROM xiv "
       "WHERE k = 1",
       {"-1"}},
      {"SELECT (SELECT {fn EXTRACT(MINUTE FROM x.c7)} FROM xiv y WHERE y.k = x.k) "
       "FROM xiv x WHERE x.k = 3",
       {want(hm, Minute, 2)}},
      {"SELECT {fn EXTRACT(HOUR FROM DATETIME(2024-02-29 13:14:15) YEAR TO SECOND)} + "
       "{fn EXTRACT(HOUR FROM c7)} FROM xiv WHERE k = 5",
       {std::to_string(13 + std::stoll(want(hm, Hour, 4)))}},
      {"SELECT {fn CONVERT({fn EXTRACT(MINUTE FROM c7)}, SQL_CHAR)} FROM xiv WHERE k = 2",
       {want(hm, Minute, 1)}},
      {"SELECT k FROM xiv WHERE k IN (SELECT k FROM xiv WHERE {fn EXTRACT(HOUR FROM c7)} "
       "= " +
           want(hm, Hour, 1) + ")",
       {"2"}},
      // Each branch of a UNION from its own table; a literal interval.
      {"SELECT {fn EXTRACT(MINUTE FROM c7)} FROM xiv WHERE k = 2 UNION ALL SELECT "
       "{fn EXTRACT(HOUR FROM INTERVAL(26:30) HOUR TO MINUTE)} FROM systables WHERE tabid = 1 "
       "UNION ALL SELECT {fn EXTRACT(HOUR FROM INTERVAL(1 02:30) DAY TO MINUTE)} FROM xiv "
       "WHERE k = 1 ORDER BY 1",
       {"2", "26", want(hm, Minute, 1)}},
      // Grouped by the field, and the field of the largest value.
      {"SELECT COUNT(*) FROM xiv WHERE k < 4 GROUP BY {fn EXTRACT(MINUTE FROM c7)} "
       "ORDER BY {fn EXTRACT(MINUTE FROM c7)}",
       {"1", "1", "1"}},
      {"SELECT {fn EXTRACT(HOUR FROM MAX(c3))} FROM xiv", {want(ds, Hour, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)c.sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    EXPECT_EQ(Rows(), c.rows);
  }

  // Through the scrollable cursors: each row's field wherever the cursor jumps.
  for (const SQLULEN type : {SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN}) {
    SCOPED_TRACE("cursor type " + std::to_string(type));
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &h), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0)))
        << Diags(SQL_HANDLE_STMT, h);
    // A keyset over an expression may become a static cursor (01S02).
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
        h, (SQLCHAR*)"SELECT k, {fn EXTRACT(MINUTE FROM c3)} FROM xiv ORDER BY k", SQL_NTS)))
        << Diags(SQL_HANDLE_STMT, h);
    const SQLLEN n = static_cast<SQLLEN>(values_.size());
    for (const SQLLEN row : {n, SQLLEN{1}, SQLLEN{2}, n - 1, SQLLEN{3}}) {
      ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_ABSOLUTE, row), SQL_SUCCESS)
          << Diags(SQL_HANDLE_STMT, h);
      char buf[32] = {};
      SQLLEN ind = 0;
      ASSERT_EQ(SQLGetData(h, 2, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
      EXPECT_EQ(ind == SQL_NULL_DATA ? "NULL" : std::string(buf),
                want(ds, Minute, static_cast<size_t>(row - 1)))
          << row;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
  }

  // INSERT of a field of a literal, and of each row's field.
  ASSERT_TRUE(Recreate("xiv_n", "k INTEGER, n INTEGER"));
  ASSERT_TRUE(Exec(
      "INSERT INTO xiv_n VALUES (0, {fn EXTRACT(MINUTE FROM INTERVAL(-26:30) HOUR TO MINUTE)})"));
  ASSERT_TRUE(Exec("INSERT INTO xiv_n SELECT k, {fn EXTRACT(HOUR FROM c3)} FROM xiv"));
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT n FROM xiv_n ORDER BY k", SQL_NTS), SQL_SUCCESS);
  rows = {"-30"};
  for (size_t r = 0; r < values_.size(); ++r) rows.push_back(want(ds, Hour, r));
  EXPECT_EQ(Rows(), rows);

  // DELETE of the rows whose day is negative.
  ASSERT_TRUE(Exec("DELETE FROM xiv WHERE {fn EXTRACT(DAY FROM c3)} < 0"));
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT k FROM xiv ORDER BY k", SQL_NTS), SQL_SUCCESS);
  rows.clear();
  for (size_t r = 0; r < values_.size(); ++r)
    if (want(ds, Day, r) == "NULL" || std::stoll(want(ds, Day, r)) >= 0)
      rows.push_back(std::to_string(r + 1));
  EXPECT_EQ(Rows(), rows);
}

// A marker inside the source is sent once: a field below the leading one is the value's
// remainder in the field's own units, exact up to 999999999 of them and refused with the
// server's overflow beyond, never cut; seconds with a fraction are refused.
TEST_P(ExtractInterval, SourcesWithMarkers) {
  ASSERT_NO_FATAL_FAILURE(Fill(11, 0));
  char text[32] = {};
  SQLLEN ind = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text,
                             sizeof text, &ind),
            SQL_SUCCESS);
  // c7 is HOUR(9) TO MINUTE, c4 DAY(9) TO SECOND, c3 DAY(9) TO FRACTION(5); row 2 holds
  // their largest values, row 5 one step below zero.
  const std::string hm = " FROM c7 - CAST(? AS INTERVAL HOUR(3) TO MINUTE))} FROM xiv WHERE k = ";
  const std::string ds = " FROM c4 - CAST(? AS INTERVAL DAY(3) TO SECOND))} FROM xiv WHERE k = ";
  const struct {
    std::string sql;
    const char* value;
    const char* want;  // "22015": the server's overflow
  } cases[] = {
      {"SELECT {fn EXTRACT(HOUR" + hm + "2", "24:00", "999999975"},
      {"SELECT {fn EXTRACT(MINUTE" + hm + "2", "24:00", "22015"},
      {"SELECT {fn EXTRACT(MINUTE" + hm + "5", "-1:30", "29"},
      {"SELECT {fn EXTRACT(DAY" + ds + "5", "1 00:00:00", "-1"},
      {"SELECT {fn EXTRACT(HOUR" + ds + "5", "-1 02:00:00", "1"},
      {"SELECT {fn EXTRACT(MINUTE" + ds + "5", "1 00:02:00", "-2"},
      {"SELECT {fn EXTRACT(SECOND" + ds + "5", "1 00:00:00", "-1.00000"},
      {"SELECT {fn EXTRACT(SECOND" + ds + "5", "-0 00:00:05", "4.00000"},
      {"SELECT {fn EXTRACT(SECOND" + ds + "NULL", "0 00:00:00", ""},
      {"SELECT {fn EXTRACT(MINUTE FROM c4)} FROM xiv WHERE k = ?", "2", "59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql + " with " + c.value);
    std::strcpy(text, c.value);
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)c.sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    const std::vector<std::string> got = Rows();
    if (std::string(c.want) == "22015") {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].substr(0, 9), "ERR 22015") << got[0];
    } else {
      EXPECT_EQ(got, *c.want ? std::vector<std::string>{c.want} : std::vector<std::string>{});
    }
  }
  const std::string refused =
      "SELECT {fn EXTRACT(SECOND FROM c3 - CAST(? AS INTERVAL DAY(3) TO "
      "SECOND))} FROM xiv";
  EXPECT_EQ(SQLPrepare(stmt_, (SQLCHAR*)refused.c_str(), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "22018");
  EXPECT_NE(Diags(SQL_HANDLE_STMT, stmt_).find("without parameter markers"), std::string::npos)
      << Diags(SQL_HANDLE_STMT, stmt_);
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
}

}  // namespace

KES_E2E_BUILDS(ExtractInterval);
KES_E2E_KINDS(ExtractInterval);
