// escape_edges_e2e_test.cpp -- the scalar-function escapes the driver claims, with
// arguments at their edges, through the Driver Manager on both builds: NULL, empty and
// multi-byte text, counts and starts below one and past the text, divisors of zero, and
// markers bound as text, as integers and as doubles. Each answer is compared with ODBC's
// definition computed here; what the conversion masks claim is what CONVERT gives.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "e2e_db.h"
#include "tests/utf8_chars.h"

namespace {

using Text = std::optional<std::string>;  // nullopt: SQL NULL

// Empty, ASCII, and characters of two, three and four bytes.
const Text kTexts[] = {std::nullopt, std::string(""), std::string("abc"),
                       std::string("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z")};
constexpr int kTextCount = sizeof kTexts / sizeof kTexts[0];

// Characters from..to-1 of s, counted from 0 and clipped to it.
std::string Chars(const std::string& s, long from, long to) {
  const std::vector<std::string> c = Utf8Chars(s);
  const long n = static_cast<long>(c.size());
  std::string out;
  for (long i = std::max(0L, from); i < std::min(to, n); ++i) out += c[static_cast<size_t>(i)];
  return out;
}

long CharCount(const std::string& s) { return static_cast<long>(Utf8Chars(s).size()); }

class EscapeEdges : public DbTest {
 protected:
  // The first column of every row as text ("NULL" for NULL), or "ERR <state>" when the
  // statement or a fetch is refused. Markers take the values bound before.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      out.push_back("ERR " + State(SQL_HANDLE_STMT, stmt_));
      SQLFreeStmt(stmt_, SQL_CLOSE);
      return out;
    }
    for (;;) {
      const SQLRETURN f = SQLFetch(stmt_);
      if (f == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(f)) {
        out.push_back("ERR " + State(SQL_HANDLE_STMT, stmt_));
        break;
      }
      char buf[512] = {};
      SQLLEN ind = 0;
      const SQLRETURN g = SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
      out.push_back(g != SQL_SUCCESS         ? "GETDATA " + State(SQL_HANDLE_STMT, stmt_)
                    : ind == SQL_NULL_DATA ? std::string("NULL")
                                           : std::string(buf, static_cast<size_t>(ind)));
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }
};

// How a count or start reaches the server.
enum class Arg { Literal, IntMarker, TextMarker };

// LEFT, RIGHT and SUBSTRING over NULL, empty and multi-byte text, with counts and starts
// below one, inside and past the text, written as literals or bound to markers as
// integers or as text; the text itself also comes as a marker. ODBC's SUBSTRING counts
// positions as SQL does: those before the first character take their share of the length.
TEST_P(EscapeEdges, CutsTakeTheCharactersOdbcDefines) {
  ASSERT_TRUE(Recreate("ee_text", "id INTEGER, s VARCHAR(40)"));
  for (int i = 0; i < kTextCount; ++i) {
    SQLLEN len = kTexts[i] ? static_cast<SQLLEN>(kTexts[i]->size()) : SQL_NULL_DATA;
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                     kTexts[i] ? const_cast<char*>(kTexts[i]->data()) : nullptr, 0, &len);
    ASSERT_TRUE(Exec("INSERT INTO ee_text VALUES (" + std::to_string(i) + ", ?)"));
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  struct Fn {
    const char* name;
    int counts;  // how many numbers follow the text
    Text (*want)(const std::string& s, long a, long b);
  };
  const Fn fns[] = {
      {"LEFT", 1,
       [](const std::string& s, long n, long) -> Text { return Chars(s, 0, n); }},
      {"RIGHT", 1,
       [](const std::string& s, long n, long) -> Text {
         return n <= 0 ? "" : Chars(s, CharCount(s) - n, CharCount(s));
       }},
      {"SUBSTRING", 2,
       [](const std::string& s, long start, long n) -> Text {
         return Chars(s, start - 1, start - 1 + n);
       }},
      {"SUBSTRING", 1,
       [](const std::string& s, long start, long) -> Text {
         return Chars(s, start - 1, CharCount(s));
       }},
  };
  const std::vector<long> starts = {-3, -1, 0, 1, 2, 6, 7, 100};
  const std::vector<long> counts = {-2, 0, 1, 3, 6, 100};
  const std::vector<long> none = {0};
  int cases = 0;
  for (const Fn& f : fns) {
    for (const long a : f.counts == 2 ? starts : counts) {
      for (const long b : f.counts == 2 ? counts : none) {
        // A negative length is no substring of SQL's (an error there): left to the server.
        if (f.counts == 2 && b < 0) continue;
        for (const Arg how : {Arg::Literal, Arg::IntMarker, Arg::TextMarker}) {
          for (const bool textMarker : {false, true}) {
            SQLINTEGER ints[2] = {static_cast<SQLINTEGER>(a), static_cast<SQLINTEGER>(b)};
            std::string texts[2] = {std::to_string(a), std::to_string(b)};
            SQLLEN lens[2] = {static_cast<SQLLEN>(texts[0].size()),
                              static_cast<SQLLEN>(texts[1].size())};
            SQLUSMALLINT next = 1;
            std::string sql = std::string("SELECT {fn ") + f.name + "(";
            // Text bound to a marker is the same in every row: the multi-byte one.
            const Text* source = textMarker ? &kTexts[kTextCount - 1] : nullptr;
            SQLLEN sourceLen = 0;
            if (textMarker) {
              sourceLen = static_cast<SQLLEN>((*source)->size());
              SQLBindParameter(stmt_, next++, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                               const_cast<char*>((*source)->data()), 0, &sourceLen);
              sql += "?";
            } else {
              sql += "s";
            }
            for (int k = 0; k < f.counts; ++k) {
              sql += ", ";
              if (how == Arg::Literal) {
                sql += texts[k];
                continue;
              }
              sql += "?";
              if (how == Arg::IntMarker)
                SQLBindParameter(stmt_, next++, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                 &ints[k], 0, nullptr);
              else
                SQLBindParameter(stmt_, next++, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                                 texts[k].data(), 0, &lens[k]);
            }
            sql += ")} FROM ee_text ORDER BY id";
            SCOPED_TRACE(sql + " a=" + std::to_string(a) + " b=" + std::to_string(b));
            std::vector<std::string> want;
            for (int i = 0; i < kTextCount; ++i) {
              const Text& s = textMarker ? *source : kTexts[i];
              const Text w = s ? f.want(*s, a, b) : std::nullopt;
              want.push_back(w ? *w : "NULL");
            }
            EXPECT_EQ(Column(sql), want);
            SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
            ++cases;
          }
        }
      }
    }
  }
  EXPECT_GT(cases, 100);
}

// A divisor of zero is refused with 22012 wherever a claimed function or an operator
// divides (MOD, COT, a FLOAT divided), by literal, column or marker; never NULL or an
// infinity with success. Beside it the same roads answer their values.
TEST_P(EscapeEdges, DivisionByZeroIsRefused) {
  ASSERT_TRUE(Recreate("ee_num", "id INTEGER, n INTEGER, z INTEGER, f FLOAT, fz FLOAT"));
  ASSERT_TRUE(Exec("INSERT INTO ee_num VALUES (1, -7, 0, 2.5, 0)"));
  const struct {
    const char* expr;
    const char* want;  // nullptr: refused with 22012
  } cases[] = {
      {"{fn MOD(n, 3)}", "-1"},       {"{fn MOD(7, -3)}", "1"},   {"{fn MOD(n, z)}", nullptr},
      {"{fn MOD(n, 0)}", nullptr},    {"{fn COT(fz)}", nullptr},  {"{fn COT(0)}", nullptr},
      {"f / fz", nullptr},            {"f / 0", nullptr},         {"f / 2", "1.25"},
      {"f / (fz * 3)", nullptr},      {"n / z", nullptr},         {"{fn MOD(NULL, 0)}", nullptr},
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("SELECT ") + c.expr + " FROM ee_num";
    SCOPED_TRACE(sql);
    EXPECT_EQ(Column(sql), std::vector<std::string>{c.want ? c.want : "ERR 22012"});
  }
  // Markers: an integer and a double of zero.
  SQLINTEGER zero = 0;
  double dzero = 0;
  SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &zero, 0, nullptr);
  EXPECT_EQ(Column("SELECT {fn MOD(n, ?)} FROM ee_num"), std::vector<std::string>{"ERR 22012"});
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &dzero, 0, nullptr);
  EXPECT_EQ(Column("SELECT f / ? FROM ee_num"), std::vector<std::string>{"ERR 22012"});
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
}

// An operator beside an escape applies to the escape's whole value, as to a function's:
// the translation of each is one operand.
TEST_P(EscapeEdges, OperatorsBindToTheWholeEscape) {
  ASSERT_TRUE(Recreate("ee_ops", "d DATE, s VARCHAR(8), n INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO ee_ops VALUES ({d '2024-02-29'}, 'ab', 3)"));
  const struct {
    const char* expr;
    const char* want;
  } cases[] = {
      // 2024-02-29 was a Thursday, day 5.
      {"{fn DAYOFWEEK(d)} * 2", "10"},
      {"2 * {fn DAYOFWEEK(d)}", "10"},
      {"{fn DAYOFWEEK(d)} - {fn DAYOFWEEK(d)}", "0"},
      {"{fn CONCAT('1', '2')} * 2", "24"},
      {"{fn CONCAT(s, 'c')} || 'd'", "abcd"},
      {"{fn LENGTH({fn CONCAT(s, s)})} * n", "12"},
      {"{fn COT(1)} * 0", "0"},
      {"{fn RIGHT(s, 1)} || {fn LEFT(s, 1)}", "ba"},
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("SELECT ") + c.expr + " FROM ee_ops";
    SCOPED_TRACE(sql);
    EXPECT_EQ(Column(sql), std::vector<std::string>{c.want});
  }
}

// The conversion masks tell an ODBC 3 application what CONVERT gives: a date or a
// timestamp becomes a date or a timestamp, which the server describes as such; text of a
// date is not claimed, since CONVERT does not know its value is a date and the server's
// text of it is not ODBC's.
TEST_P(EscapeEdges, DateConversionsClaimedAreTheOnesCONVERTGives) {
  const auto mask = [&](SQLUSMALLINT item) {
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, item, &v, sizeof v, nullptr), SQL_SUCCESS);
    return v;
  };
  const SQLUINTEGER text = SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR |
                           SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR;
  EXPECT_EQ(mask(SQL_CONVERT_DATE), SQL_CVT_DATE | SQL_CVT_TIMESTAMP);
  EXPECT_EQ(mask(SQL_CONVERT_TIMESTAMP), SQL_CVT_DATE | SQL_CVT_TIMESTAMP);
  // No value is described as a time of day: at most a timestamp is claimed from one.
  EXPECT_EQ(mask(SQL_CONVERT_TIME) & ~SQL_CVT_TIMESTAMP, 0u);
  for (const SQLUSMALLINT from : {SQL_CONVERT_CHAR, SQL_CONVERT_VARCHAR, SQL_CONVERT_DECIMAL})
    EXPECT_EQ(mask(from) & (SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP), 0u) << from;
  EXPECT_EQ(mask(SQL_CONVERT_DATE) & text, 0u);

  ASSERT_TRUE(Recreate("ee_when", "d DATE, ts DATETIME YEAR TO SECOND"));
  ASSERT_TRUE(Exec("INSERT INTO ee_when VALUES ({d '2024-02-29'}, {ts '2024-02-29 13:14:15'})"));
  const struct {
    const char* expr;
    SQLSMALLINT type;
    const char* want;
  } cases[] = {
      {"{fn CONVERT(d, SQL_TIMESTAMP)}", SQL_TYPE_TIMESTAMP, "2024-02-29 00:00:00.00000"},
      {"{fn CONVERT(d, SQL_DATE)}", SQL_TYPE_DATE, "2024-02-29"},
      {"{fn CONVERT(ts, SQL_DATE)}", SQL_TYPE_DATE, "2024-02-29"},
      {"{fn CONVERT(ts, SQL_TIMESTAMP)}", SQL_TYPE_TIMESTAMP, "2024-02-29 13:14:15.00000"},
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("SELECT ") + c.expr + " FROM ee_when";
    SCOPED_TRACE(sql);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt_, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, c.type);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(Column(sql), std::vector<std::string>{c.want});
  }
}

KES_E2E_BUILDS(EscapeEdges);

// A value bound to a marker: text (8-bit or wide), an integer, a double, a date or a
// timestamp. Text goes as UTF-8 or UTF-16 and so reaches either build whole.
struct Bound {
  enum Kind { Text8, TextW, Int, Double, Date, Stamp } kind;
  Text text;  // Text8, TextW
  double number = 0;
  SQL_TIMESTAMP_STRUCT when{};
};

Bound T8(Text s) { return {Bound::Text8, std::move(s)}; }
Bound TW(Text s) { return {Bound::TextW, std::move(s)}; }
Bound I(long v) { return {Bound::Int, std::nullopt, static_cast<double>(v)}; }
Bound D(double v) { return {Bound::Double, std::nullopt, v}; }
Bound Day(int y, int m, int d) {
  Bound b{Bound::Date};
  b.when = {static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
  return b;
}
Bound Stamp(int y, int m, int d, int h, int mi, int s, unsigned frac) {
  Bound b{Bound::Stamp};
  b.when = {static_cast<SQLSMALLINT>(y),   static_cast<SQLUSMALLINT>(m),
            static_cast<SQLUSMALLINT>(d),  static_cast<SQLUSMALLINT>(h),
            static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s), frac};
  return b;
}

// 1 for Sunday .. 7 for Saturday, on the proleptic Gregorian calendar.
int DayOfWeek(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return static_cast<int>(((days % 7) + 11) % 7) + 1;  // 1970-01-01 was a Thursday
}

std::string TrimBlanks(const std::string& s, bool left, bool right) {
  size_t a = 0, b = s.size();
  while (left && a < b && s[a] == ' ') ++a;
  while (right && b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

class EscapeMarkers : public EscapeEdges {
 protected:
  // The one row's first column with the values bound to the statement's markers in turn.
  std::string With(const std::string& sql, const std::vector<Bound>& values) {
    std::vector<SQLLEN> lens(values.size());
    std::vector<std::u16string> wide(values.size());
    std::vector<SQLINTEGER> ints(values.size());
    std::vector<SQL_TIMESTAMP_STRUCT> whens(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
      const Bound& v = values[k];
      const auto n = static_cast<SQLUSMALLINT>(k + 1);
      whens[k] = v.when;
      switch (v.kind) {
        case Bound::Text8:
          lens[k] = v.text ? static_cast<SQLLEN>(v.text->size()) : SQL_NULL_DATA;
          SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                           v.text ? const_cast<char*>(v.text->data()) : nullptr, 0, &lens[k]);
          break;
        case Bound::TextW:
          wide[k] = v.text ? Utf8ToUtf16(*v.text) : u"";
          lens[k] = v.text ? static_cast<SQLLEN>(wide[k].size() * 2) : SQL_NULL_DATA;
          SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0,
                           wide[k].data(), 0, &lens[k]);
          break;
        case Bound::Int:
          ints[k] = static_cast<SQLINTEGER>(v.number);
          SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ints[k], 0,
                           nullptr);
          break;
        case Bound::Double:
          SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                           const_cast<double*>(&v.number), 0, nullptr);
          break;
        case Bound::Date:
          SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, 10, 0,
                           &whens[k], 0, nullptr);
          break;
        case Bound::Stamp:
          SQLBindParameter(stmt_, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                           25, 5, &whens[k], 0, nullptr);
          break;
      }
    }
    const std::vector<std::string> rows = Column(sql + " FROM ee_one");
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
  }
};

// Text functions of markers bound as 8-bit and as wide text: NULL, empty, blanks at both
// ends and characters of one to four bytes.
TEST_P(EscapeMarkers, TextFunctionsOfMarkers) {
  ASSERT_TRUE(Recreate("ee_one", "k INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO ee_one VALUES (1)"));
  const Text texts[] = {std::nullopt, std::string(""), std::string("  a B  "),
                        std::string("\xC3\x84 \xE6\x97\xA5\xF0\x9F\x98\x80 "), std::string("xyz")};
  const struct {
    const char* escape;
    int args;  // 1: the text; 2: the text twice; 3: the text, 'a', 'XY'
    Text (*want)(const std::string& s);
  } fns[] = {
      {"{fn LENGTH(?)}", 1,
       [](const std::string& s) -> Text {
         return std::to_string(CharCount(TrimBlanks(s, false, true)));
       }},
      {"{fn CHAR_LENGTH(?)}", 1, [](const std::string& s) -> Text { return std::to_string(CharCount(s)); }},
      {"{fn CHARACTER_LENGTH(?)}", 1,
       [](const std::string& s) -> Text { return std::to_string(CharCount(s)); }},
      {"{fn OCTET_LENGTH(?)}", 1, [](const std::string& s) -> Text { return std::to_string(s.size()); }},
      {"{fn LTRIM(?)}", 1, [](const std::string& s) -> Text { return TrimBlanks(s, true, false); }},
      {"{fn RTRIM(?)}", 1, [](const std::string& s) -> Text { return TrimBlanks(s, false, true); }},
      {"{fn CONCAT(?, ?)}", 2, [](const std::string& s) -> Text { return s + s; }},
      {"{fn REPLACE(?, 'a', ?)}", 2,
       [](const std::string& s) -> Text {
         std::string out;
         for (const char c : s) out += c == 'a' ? s : std::string(1, c);
         return out;
       }},
      {"{fn LEFT(?, 2)}", 1, [](const std::string& s) -> Text { return Chars(s, 0, 2); }},
      {"{fn RIGHT(?, 2)}", 1,
       [](const std::string& s) -> Text { return Chars(s, CharCount(s) - 2, CharCount(s)); }},
      {"{fn SUBSTRING(?, 2, 3)}", 1, [](const std::string& s) -> Text { return Chars(s, 1, 4); }},
  };
  for (const auto& f : fns) {
    for (const Text& t : texts) {
      for (const bool wide : {false, true}) {
        SCOPED_TRACE(std::string(f.escape) + (wide ? " wide " : " ") + (t ? "'" + *t + "'" : "NULL"));
        std::vector<Bound> values(f.args, wide ? TW(t) : T8(t));
        const Text w = t ? f.want(*t) : std::nullopt;
        EXPECT_EQ(With(std::string("SELECT ") + f.escape, values), w ? *w : "NULL");
      }
    }
  }
}

// Numeric functions of markers bound as doubles, integers and text: halves that round away
// from zero, negative places, negative dividends and divisors.
TEST_P(EscapeMarkers, NumericFunctionsOfMarkers) {
  ASSERT_TRUE(Recreate("ee_one", "k INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO ee_one VALUES (1)"));
  const double xs[] = {-2.5, -0.5, 0, 0.5, 2.567, 125, -1e15 - 0.5};
  const auto places = [](double x, int d, bool round) {
    const double scale = std::pow(10.0, d);
    const double y = x * scale;
    return (round ? std::round(y) : std::trunc(y)) / scale;
  };
  for (const double x : xs) {
    const struct {
      std::string escape;
      std::vector<Bound> extra;
      double want;
    } cases[] = {
        {"{fn ABS(?)}", {}, std::fabs(x)},
        {"{fn CEILING(?)}", {}, std::ceil(x)},
        {"{fn FLOOR(?)}", {}, std::floor(x)},
        {"{fn ROUND(?, 0)}", {}, std::round(x)},
        {"{fn ROUND(?, ?)}", {I(1)}, places(x, 1, true)},
        {"{fn ROUND(?, -1)}", {}, places(x, -1, true)},
        {"{fn TRUNCATE(?, 0)}", {}, std::trunc(x)},
        {"{fn TRUNCATE(?, ?)}", {I(-1)}, places(x, -1, false)},
        {"{fn POWER(?, 2)}", {}, x * x},
        {"{fn ATAN2(?, 2)}", {}, std::atan2(x, 2)},
        {"{fn EXP(?)}", {}, std::exp(x)},
        {"{fn CONVERT(?, SQL_INTEGER)}", {}, std::trunc(x)},
        {"{fn CONVERT(?, SQL_SMALLINT)}", {}, std::trunc(x)},
        {"{fn CONVERT(?, SQL_DOUBLE)}", {}, x},
        {"{fn CONVERT(?, SQL_DECIMAL)}", {}, x},
        {"{fn CONVERT(?, SQL_NUMERIC)}", {}, x},
        {"{fn CONVERT(?, SQL_VARCHAR)}", {}, x},
    };
    for (const auto& c : cases) {
      if (c.escape.find("EXP") != std::string::npos && std::fabs(x) > 700) continue;
      if (c.escape.find("_INTEGER") != std::string::npos && std::fabs(x) > 2e9) continue;
      if (c.escape.find("SMALLINT") != std::string::npos && std::fabs(x) > 32767) continue;
      for (const Bound& v : {D(x), T8(std::to_string(x))}) {
        if (v.kind == Bound::Text8 && std::fabs(x) > 1e6) continue;  // to_string keeps 6 places
        std::vector<Bound> values = {v};
        values.insert(values.end(), c.extra.begin(), c.extra.end());
        const std::string got = With("SELECT " + c.escape, values);
        SCOPED_TRACE(c.escape + " x = " + std::to_string(x) + (v.kind == Bound::Double ? " double" : " text"));
        char* end = nullptr;
        const double g = std::strtod(got.c_str(), &end);
        ASSERT_TRUE(end != nullptr && *end == '\0' && !got.empty()) << got;
        EXPECT_NEAR(g, c.want, 1e-12 * std::max(1.0, std::fabs(c.want))) << got;
      }
    }
  }
  // MOD of integers takes the dividend's sign; markers as integers and as text.
  const long mods[][3] = {{-7, 3, -1}, {7, -3, 1}, {-7, -3, -1}, {0, 5, 0}, {2147483647, 2, 1}};
  for (const auto& m : mods) {
    SCOPED_TRACE(std::to_string(m[0]) + " mod " + std::to_string(m[1]));
    EXPECT_EQ(With("SELECT {fn MOD(?, ?)}", {I(m[0]), I(m[1])}), std::to_string(m[2]));
    EXPECT_EQ(With("SELECT {fn MOD(?, ?)}", {T8(std::to_string(m[0])), T8(std::to_string(m[1]))}),
              std::to_string(m[2]));
  }
}

// Date functions of date and timestamp markers from the first day to the last, across the
// server's day 0 and a leap day; the day of the week computed on the proleptic calendar.
TEST_P(EscapeMarkers, DateFunctionsOfMarkers) {
  ASSERT_TRUE(Recreate("ee_one", "k INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO ee_one VALUES (1)"));
  const int days[][3] = {{1, 1, 1},    {1582, 10, 4}, {1899, 12, 31}, {1900, 2, 28},
                         {1900, 3, 1}, {2000, 2, 29}, {2024, 2, 29},  {9999, 12, 31}};
  for (const auto& d : days) {
    for (const bool stamp : {false, true}) {
      const Bound v = stamp ? Stamp(d[0], d[1], d[2], 23, 59, 58, 999990000) : Day(d[0], d[1], d[2]);
      SCOPED_TRACE(std::to_string(d[0]) + "-" + std::to_string(d[1]) + "-" + std::to_string(d[2]) +
                   (stamp ? " stamp" : " date"));
      const auto n = [](int v) { return std::to_string(v); };
      const struct {
        const char* escape;
        std::string want;
      } cases[] = {
          {"{fn YEAR(?)}", n(d[0])},
          {"{fn MONTH(?)}", n(d[1])},
          {"{fn DAYOFMONTH(?)}", n(d[2])},
          {"{fn DAYOFWEEK(?)}", n(DayOfWeek(d[0], d[1], d[2]))},
          {"{fn EXTRACT(YEAR FROM ?)}", n(d[0])},
          {"{fn EXTRACT(MONTH FROM ?)}", n(d[1])},
          {"{fn EXTRACT(DAY FROM ?)}", n(d[2])},
          {"{fn EXTRACT(HOUR FROM ?)}", n(stamp ? 23 : 0)},
          {"{fn EXTRACT(MINUTE FROM ?)}", n(stamp ? 59 : 0)},
          // The seconds keep their fraction: five digits, the server's.
          {"{fn EXTRACT(SECOND FROM ?)}", stamp ? "58.99999" : "0.00000"},
      };
      for (const auto& c : cases)
        EXPECT_EQ(With(std::string("SELECT ") + c.escape, {v}), c.want) << c.escape;
    }
  }
}

KES_E2E_BUILDS(EscapeMarkers);


}  // namespace
