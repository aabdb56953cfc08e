// escape_edges_e2e_test.cpp -- the scalar-function escapes the driver claims, with
// arguments at their edges, through the Driver Manager on both builds: NULL, empty and
// multi-byte text, counts and starts below one and past the text, divisors of zero, and
// markers bound as text, as integers and as doubles. Each answer is compared with ODBC's
// definition computed here; what the conversion masks claim is what CONVERT gives.

#include <algorithm>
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

}  // namespace
