// claims_e2e_test.cpp -- what SQLGetInfo says an application may write holds, through
// the Driver Manager on both builds. Every mask is read first and each claimed bit is
// exercised: each scalar function through its escape against ODBC's definition computed
// here (NULL, empty, boundary and UTF-8 arguments), each conversion between claimed
// types, each outer-join form, aggregate, ORDER BY form, transaction and DDL capability,
// and each name length limit at and one past it. A bit claimed without a case here
// fails, so that a claim and the behaviour cannot part.

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e_db.h"
#include "tests/utf8_chars.h"

namespace {

using Text = std::optional<std::string>;  // nullopt: SQL NULL


// Concatenates the pieces from index from up to but not including to, stopping at the vector's
// end, so a range past the end or with from >= to gives an empty string; e.g. three pieces with
// from 1 and to 25 give pieces 1 and 2.
std::string Join(const std::vector<std::string>& cs, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < cs.size(); ++i) out += cs[i];
  return out;
}

// The texts every string function is given: NULL, empty, blanks at both ends, the
// longest the column holds, and characters of two, three and four bytes.
const Text kTexts[] = {std::nullopt,
                       std::string(""),
                       std::string("abc"),
                       std::string("  a B  "),
                       std::string("Mixed Case"),
                       std::string(40, 'z'),
                       std::string("\xC3\x84\xC3\x96\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80")};
// The number of entries in kTexts, seven; the loops below index kTexts by it and pick the second
// argument as kTexts[(i + 2) % kTextCount].
constexpr int kTextCount = sizeof kTexts / sizeof kTexts[0];
// The numbers put in place of $n in counted escapes; 0 asks for nothing, and 25 reaches past the
// end of every text but the forty-character one.
const int kCounts[] = {0, 1, 2, 4, 25};

// SQL NULL stays NULL and any present value goes through f, the way every string function here
// treats a NULL argument.
Text Lift1(const Text& s, const std::function<std::string(const std::string&)>& f) {
  if (!s) return std::nullopt;
  return f(*s);
}

// Shifts only the ASCII letters by 32; every other byte, each byte of a multi-byte UTF-8 character
// included, is left as it is, so LCASE and UCASE of text other than ASCII are expected to return
// it unchanged.
std::string Ascii(std::string s, bool upper) {
  for (char& c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// find_first_not_of gives npos for an empty or all-blank string; clamping it to size() turns that
// into substr(size()), an empty string, instead of an out_of_range throw.
std::string TrimLeft(const std::string& s) {
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}
// An empty or all-blank string has no last non-blank, so it gives ""; otherwise everything up to
// that blank is kept, e.g. "  a B  " becomes "  a B".
std::string TrimRight(const std::string& s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? "" : s.substr(0, e + 1);
}

// Statements are ASCII; text other than ASCII goes as UTF-8 parameters, which reach
// either build unconverted.
class Claims : public DbTest {
 protected:
  // Reads a 32-bit info item such as a function or conversion mask. A failed call is recorded by
  // EXPECT and the test goes on, and 0 comes back then, which claims nothing.
  SQLUINTEGER Mask(SQLUSMALLINT item) {
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, item, &v, sizeof v, nullptr), SQL_SUCCESS) << item;
    return v;
  }
  // The same for 16-bit items such as SQL_TXN_CAPABLE and the name length limits, which are read
  // into an SQLUSMALLINT.
  SQLUSMALLINT Small(SQLUSMALLINT item) {
    SQLUSMALLINT v = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, item, &v, sizeof v, nullptr), SQL_SUCCESS) << item;
    return v;
  }
  // Reads a string item into 256 zeroed bytes; the result ends at the first NUL, and the length
  // written to len is not used.
  std::string Info(SQLUSMALLINT item) {
    char buf[256] = {};
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, item, buf, sizeof buf, &len), SQL_SUCCESS) << item;
    return buf;
  }
  // Every row of a query, its columns as text joined by '|' ("NULL" for NULL), or
  // "ERR" and the diagnostics of a refusal. No column is bound: SQLGetData reads each
  // value whole.
  std::vector<std::string> Rows(const std::string& sql, SQLSMALLINT* type = nullptr) {
    std::vector<std::string> out;
    // A refused statement becomes one row starting "ERR" with its diagnostics, and the cursor is
    // closed; callers test for a refusal with rfind("ERR", 0) == 0.
    const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
      out.push_back("ERR " + Diags(SQL_HANDLE_STMT, stmt_));
      SQLFreeStmt(stmt_, SQL_CLOSE);
      return out;
    }
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt_, &cols);
    // Only the last column is described, since cols is passed as the column number; in the
    // single-expression SELECTs that ask for a type, that column is the expression under test.
    if (type != nullptr) {
      SQLULEN size = 0;
      SQLSMALLINT digits = 0, nullable = 0;
      SQLDescribeCol(stmt_, cols, nullptr, 0, nullptr, type, &size, &digits, &nullable);
    }
    for (;;) {
      // Any fetch result other than plain SQL_SUCCESS stops reading and adds a "FETCH" row,
      // SQL_SUCCESS_WITH_INFO included, so a warning shows up as a mismatch against the expected
      // rows.
      const SQLRETURN f = SQLFetch(stmt_);
      if (f == SQL_NO_DATA) break;
      if (f != SQL_SUCCESS) {
        out.push_back("FETCH " + Diags(SQL_HANDLE_STMT, stmt_));
        break;
      }
      std::string row;
      for (SQLSMALLINT c = 1; c <= cols; ++c) {
        char buf[512] = {};
        SQLLEN ind = 0;
        const SQLRETURN g =
            SQLGetData(stmt_, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &ind);
        if (c > 1) row += '|';
        // A GETDATA result other than SQL_SUCCESS, a truncation past 511 bytes included, puts its
        // diagnostics where the value would be. Otherwise ind is the byte length, and the value is
        // copied by that length rather than up to a NUL.
        row += g != SQL_SUCCESS       ? "GETDATA " + Diags(SQL_HANDLE_STMT, stmt_)
               : ind == SQL_NULL_DATA ? std::string("NULL")
                                      : std::string(buf, static_cast<size_t>(ind));
      }
      out.push_back(row);
    }
    // Every path out of Rows closes the cursor, so stmt_ can run the next statement without an
    // invalid cursor state.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }
  // Gives only the first row, or "NO ROW" when the query returns none; a refused query still
  // yields its "ERR" row here.
  std::string One(const std::string& sql, SQLSMALLINT* type = nullptr) {
    const std::vector<std::string> rows = Rows(sql, type);
    return rows.empty() ? "NO ROW" : rows[0];
  }
  // Runs sql with text parameters.
  ::testing::AssertionResult ExecWith(const std::string& sql, const std::vector<Text>& params) {
    // The indicators live in lens until Exec has run, because ODBC reads bound parameter buffers
    // and lengths only at execution; the strings in params must outlive it too.
    std::vector<SQLLEN> lens(params.size());
    for (size_t k = 0; k < params.size(); ++k) {
      // A nullopt sends SQL_NULL_DATA with a null buffer; otherwise the byte length is given, so
      // the text needs no terminating NUL.
      lens[k] = params[k] ? static_cast<SQLLEN>(params[k]->size()) : SQL_NULL_DATA;
      // Every parameter is described as VARCHAR of column size 40, the size of the text columns
      // these tests write.
      SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                       SQL_VARCHAR, 40, 0,
                       params[k] ? const_cast<char*>(params[k]->data()) : nullptr, 0, &lens[k]);
    }
    const ::testing::AssertionResult r = Exec(sql);
    // Unbinds the parameters, so that later statements on stmt_ run with no parameters left bound.
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return r;
  }
  void TextTable() {
    // Row i holds kTexts[i] in s and kTexts[(i + 2) % 7] in t; e.g. row 5 pairs the forty z's with
    // NULL from kTexts[0].
    ASSERT_TRUE(Recreate("claim_text", "id INTEGER, s VARCHAR(40), t VARCHAR(40)"));
    for (int i = 0; i < kTextCount; ++i)
      ASSERT_TRUE(ExecWith("INSERT INTO claim_text VALUES (" + std::to_string(i) + ", ?, ?)",
                           {kTexts[i], kTexts[(i + 2) % kTextCount]}));
  }
};

// A string function: its mask bit, the escape applied to s (and t), a number n where it
// takes one, and ODBC's definition of its result.
struct StringFn {
  SQLUINTEGER bit;
  const char* escape;  // over the columns s and t; $n stands for the number
  // The expected result for the text in s, the text in t and the number n; nullopt means the
  // function must answer NULL.
  std::function<Text(const Text& s, const Text& t, int n)> want;
};

// Replaces each $n with n, e.g. "{fn LEFT(s, $n)}" with 4 becomes "{fn LEFT(s, 4)}"; an escape
// without $n comes back unchanged.
std::string Fill(std::string e, int n) {
  // Each search starts again from the beginning; the inserted digits never contain "$n", so the
  // loop ends once every placeholder is gone.
  for (size_t p; (p = e.find("$n")) != std::string::npos;) e.replace(p, 2, std::to_string(n));
  return e;
}

TEST_P(Claims, StringFunctionsAnswerWhatOdbcDefines) {
  TextTable();
  // Splits a text with Utf8Chars before applying f, so that LEFT, RIGHT and SUBSTRING are defined
  // over the pieces it returns and not over bytes; NULL stays NULL through Lift1.
  auto chars = [](const Text& s, std::function<std::string(const std::vector<std::string>&)> f) {
    return Lift1(s, [&](const std::string& v) { return f(Utf8Chars(v)); });
  };
  // Renders a count as decimal text, the form in which Rows reads every column through SQL_C_CHAR.
  auto count = [](size_t n) { return std::to_string(n); };
  const StringFn fns[] = {
      {SQL_FN_STR_CONCAT, "{fn CONCAT(s, t)}",
       [](const Text& s, const Text& t, int) -> Text {
         // CONCAT is NULL when either argument is NULL, e.g. row 5, whose t is NULL.
         if (!s || !t) return std::nullopt;
         return *s + *t;
       }},
      {SQL_FN_STR_LEFT, "{fn LEFT(s, $n)}",
       [&](const Text& s, const Text&, int n) {
         // The first n characters, the whole text when it holds fewer than n, and "" for n = 0.
         return chars(s, [&](const auto& c) { return Join(c, 0, static_cast<size_t>(n)); });
       }},
      {SQL_FN_STR_RIGHT, "{fn RIGHT(s, $n)}",
       [&](const Text& s, const Text&, int n) {
         return chars(s, [&](const auto& c) {
           // Starts n characters before the end, or at 0 when the text holds n or fewer; e.g.
           // "abc" with n = 2 starts at 1 and gives "bc".
           return Join(c, c.size() > static_cast<size_t>(n) ? c.size() - n : 0, c.size());
         });
       }},
      {SQL_FN_STR_SUBSTRING, "{fn SUBSTRING(s, 2, $n)}",
       [&](const Text& s, const Text&, int n) {
         // Position 2 counted from 1 is index 1, so "abc" with n = 4 gives "bc", and n = 0 gives
         // "".
         return chars(s, [&](const auto& c) { return Join(c, 1, 1 + static_cast<size_t>(n)); });
       }},
      {SQL_FN_STR_LTRIM, "{fn LTRIM(s)}",
       [](const Text& s, const Text&, int) { return Lift1(s, TrimLeft); }},
      {SQL_FN_STR_RTRIM, "{fn RTRIM(s)}",
       [](const Text& s, const Text&, int) { return Lift1(s, TrimRight); }},
      // Characters without the trailing blanks.
      {SQL_FN_STR_LENGTH, "{fn LENGTH(s)}",
       [&](const Text& s, const Text&, int) {
         // Trailing blanks are dropped before counting, so "  a B  " counts 5 while CHAR_LENGTH
         // below counts 7.
         return Lift1(s, [&](const std::string& v) { return count(Utf8Chars(TrimRight(v)).size()); });
       }},
      {SQL_FN_STR_CHAR_LENGTH, "{fn CHAR_LENGTH(s)}",
       [&](const Text& s, const Text&, int) {
         // Counts every character, the leading and trailing blanks included.
         return Lift1(s, [&](const std::string& v) { return count(Utf8Chars(v).size()); });
       }},
      {SQL_FN_STR_CHARACTER_LENGTH, "{fn CHARACTER_LENGTH(s)}",
       [&](const Text& s, const Text&, int) {
         return Lift1(s, [&](const std::string& v) { return count(Utf8Chars(v).size()); });
       }},
      {SQL_FN_STR_OCTET_LENGTH, "{fn OCTET_LENGTH(s)}",
       [&](const Text& s, const Text&, int) {
         // Counts bytes, so for the multi-byte text it is larger than CHAR_LENGTH.
         return Lift1(s, [&](const std::string& v) { return count(v.size()); });
       }},
      {SQL_FN_STR_LCASE, "{fn LCASE(s)}",
       [](const Text& s, const Text&, int) {
         return Lift1(s, [](const std::string& v) { return Ascii(v, false); });
       }},
      {SQL_FN_STR_UCASE, "{fn UCASE(s)}",
       [](const Text& s, const Text&, int) {
         return Lift1(s, [](const std::string& v) { return Ascii(v, true); });
       }},
      {SQL_FN_STR_REPLACE, "{fn REPLACE(s, 'a', 'xy')}",
       [](const Text& s, const Text&, int) {
         // After each replacement the search resumes two bytes on, past the inserted "xy", so the
         // inserted text is not searched again; e.g. "abc" becomes "xybc", and "Mixed Case" keeps
         // its text, having only a capital A-free mix with one lowercase a turned into "xy".
         return Lift1(s, [](std::string v) {
           for (size_t p = 0; (p = v.find('a', p)) != std::string::npos; p += 2)
             v.replace(p, 1, "xy");
           return v;
         });
       }},
  };
  // Only bits set here are exercised; any bit set here with no entry in fns stays in mask &
  // ~tested and fails the check at the end.
  const SQLUINTEGER mask = Mask(SQL_STRING_FUNCTIONS);
  SQLUINTEGER tested = 0;
  for (const StringFn& f : fns) {
    if ((mask & f.bit) == 0) continue;
    tested |= f.bit;
    // Escapes that take $n run once for each count; the others run only with the first count and
    // then break out of the loop.
    const bool counted = std::string(f.escape).find("$n") != std::string::npos;
    for (int n : kCounts) {
      // ORDER BY id lines row i up with kTexts[i], which is how want is built below.
      const std::string sql = "SELECT id, " + Fill(f.escape, n) + " FROM claim_text ORDER BY id";
      SCOPED_TRACE(sql);
      std::vector<std::string> want;
      for (int i = 0; i < kTextCount; ++i) {
        // Uses the same pairing of s and t as TextTable, so each expected value matches the row's
        // stored texts.
        const Text w = f.want(kTexts[i], kTexts[(i + 2) % kTextCount], n);
        // Builds each row as Rows renders it, id and value joined by '|', with "NULL" for SQL
        // NULL.
        want.push_back(std::to_string(i) + "|" + (w ? *w : "NULL"));
      }
      EXPECT_EQ(Rows(sql), want);
      if (!counted) break;
    }
  }
  EXPECT_EQ(mask & ~tested, 0u) << "claimed without a case";
}

// A numeric function: its mask bit, its escape over x, and ODBC's definition.
struct NumberFn {
  SQLUINTEGER bit;
  const char* escape;                                 // over the column x
  // The expected value of the function at x, or nullopt when x lies outside the function's domain.
  std::function<std::optional<double>(double)> want;  // nullopt: x outside the domain
};

TEST_P(Claims, NumericFunctionsAnswerWhatOdbcDefines) {
  ASSERT_TRUE(Recreate("claim_num", "id INTEGER, x FLOAT"));
  // The seven values checked; they are stored with ids 1 to 7, after the NULL row with id 0.
  const double xs[] = {0, 1, -2.5, 0.5, 2.567, 100, -7};
  ASSERT_TRUE(Exec("INSERT INTO claim_num VALUES (0, NULL)"));
  for (int i = 0; i < 7; ++i)
    ASSERT_TRUE(Exec("INSERT INTO claim_num VALUES (" + std::to_string(i + 1) + ", " +
                     std::to_string(xs[i]) + ")"));
  using R = std::optional<double>;
  // Wraps a result as expected only when ok holds; a row whose x lies outside the domain is then
  // not compared.
  auto in = [](bool ok, double v) { return ok ? R(v) : std::nullopt; };
  // PI is written as PI() + x * 0, so its value depends on x like every other case: pi on each
  // row, and NULL on the NULL row.
  const NumberFn fns[] = {
      {SQL_FN_NUM_ABS, "{fn ABS(x)}", [](double x) { return R(std::fabs(x)); }},
      {SQL_FN_NUM_ACOS, "{fn ACOS(x)}",
       [&](double x) { return in(std::fabs(x) <= 1, std::acos(x)); }},
      {SQL_FN_NUM_ASIN, "{fn ASIN(x)}",
       [&](double x) { return in(std::fabs(x) <= 1, std::asin(x)); }},
      {SQL_FN_NUM_ATAN, "{fn ATAN(x)}", [](double x) { return R(std::atan(x)); }},
      {SQL_FN_NUM_ATAN2, "{fn ATAN2(x, 2)}", [](double x) { return R(std::atan2(x, 2)); }},
      {SQL_FN_NUM_CEILING, "{fn CEILING(x)}", [](double x) { return R(std::ceil(x)); }},
      {SQL_FN_NUM_COS, "{fn COS(x)}", [](double x) { return R(std::cos(x)); }},
      // Away from 0, whose cotangent is a division by zero, refused for the whole statement.
      {SQL_FN_NUM_COT, "{fn COT(x + 1)}", [](double x) { return R(1 / std::tan(x + 1)); }},
      {SQL_FN_NUM_EXP, "{fn EXP(x)}", [](double x) { return R(std::exp(x)); }},
      {SQL_FN_NUM_FLOOR, "{fn FLOOR(x)}", [](double x) { return R(std::floor(x)); }},
      {SQL_FN_NUM_LOG, "{fn LOG(x)}", [&](double x) { return in(x > 0, std::log(x)); }},
      {SQL_FN_NUM_LOG10, "{fn LOG10(x)}", [&](double x) { return in(x > 0, std::log10(x)); }},
      // The sign of the dividend, as SQL has it.
      {SQL_FN_NUM_MOD, "{fn MOD(x * 2, 3)}",
       [](double x) { return R(std::fmod(std::trunc(x * 2), 3)); }},
      {SQL_FN_NUM_SIN, "{fn SIN(x)}", [](double x) { return R(std::sin(x)); }},
      {SQL_FN_NUM_SQRT, "{fn SQRT(x)}", [&](double x) { return in(x >= 0, std::sqrt(x)); }},
      {SQL_FN_NUM_TAN, "{fn TAN(x)}", [](double x) { return R(std::tan(x)); }},
      {SQL_FN_NUM_PI, "{fn PI()} + x * 0", [](double) { return R(M_PI); }},
      {SQL_FN_NUM_POWER, "{fn POWER(x, 2)}", [](double x) { return R(x * x); }},
      {SQL_FN_NUM_ROUND, "{fn ROUND(x, 1)}", [](double x) { return R(std::round(x * 10) / 10); }},
      {SQL_FN_NUM_TRUNCATE, "{fn TRUNCATE(x, 1)}",
       [](double x) { return R(std::trunc(x * 10) / 10); }},
  };
  const SQLUINTEGER mask = Mask(SQL_NUMERIC_FUNCTIONS);
  SQLUINTEGER tested = 0;
  for (const NumberFn& f : fns) {
    if ((mask & f.bit) == 0) continue;
    tested |= f.bit;
    std::string e = f.escape;
    const std::string sql = "SELECT id, " + e + " FROM claim_num ORDER BY id";
    SCOPED_TRACE(sql);
    const std::vector<std::string> rows = Rows(sql);
    // Eight rows, the NULL row and one for each value; when the count differs the first row is
    // shown, which holds the diagnostics of a refusal.
    ASSERT_EQ(rows.size(), 8u) << (rows.empty() ? "" : rows[0]);
    // Every function here gives NULL for a NULL argument.
    EXPECT_EQ(rows[0], "0|NULL");
    for (int i = 0; i < 7; ++i) {
      const R w = f.want(xs[i]);
      if (!w) continue;
      const std::string& got = rows[i + 1];
      // The value is the text after the first '|', following the id.
      const size_t bar = got.find('|');
      ASSERT_NE(bar, std::string::npos);
      const double v = std::strtod(got.c_str() + bar + 1, nullptr);
      // The tolerance is 1e-9 of the expected value's magnitude, and 1e-9 absolute below 1; e.g.
      // EXP(100), about 2.7e43, may differ by about 2.7e34.
      EXPECT_NEAR(v, *w, 1e-9 * std::max(1.0, std::fabs(*w))) << "x = " << xs[i] << ": " << got;
    }
  }
  EXPECT_EQ(mask & ~tested, 0u) << "claimed without a case";
}

TEST_P(Claims, TimeDateFunctionsAnswerWhatOdbcDefines) {
  // One row holds a fixed moment and a fixed date, and the other holds NULL in both columns; ORDER
  // BY id puts them in that order.
  ASSERT_TRUE(Recreate("claim_when", "id INTEGER, ts DATETIME YEAR TO SECOND, d DATE"));
  ASSERT_TRUE(
      Exec("INSERT INTO claim_when VALUES (1, {ts '2024-02-29 13:14:15'}, "
           "{d '2024-02-29'})"));
  ASSERT_TRUE(Exec("INSERT INTO claim_when VALUES (2, NULL, NULL)"));
  // Taken before any current-time query runs, as the lower end of the window that the answers must
  // fall in.
  const std::time_t before = std::time(nullptr);
  const SQLUINTEGER mask = Mask(SQL_TIMEDATE_FUNCTIONS);
  struct Case {
    SQLUINTEGER bit;
    const char* expr;
    const char* want;  // the row of 2024-02-29 13:14:15, then the NULL row
  };
  const Case cases[] = {
      {SQL_FN_TD_YEAR, "{fn YEAR(d)}", "2024"},
      {SQL_FN_TD_MONTH, "{fn MONTH(ts)}", "2"},
      {SQL_FN_TD_DAYOFMONTH, "{fn DAYOFMONTH(d)}", "29"},
      // 1 is Sunday: 2024-02-29 was a Thursday.
      {SQL_FN_TD_DAYOFWEEK, "{fn DAYOFWEEK(d)}", "5"},
      {SQL_FN_TD_EXTRACT, "{fn EXTRACT(YEAR FROM ts)}", "2024"},
      {SQL_FN_TD_EXTRACT, "{fn EXTRACT(MONTH FROM d)}", "2"},
      {SQL_FN_TD_EXTRACT, "{fn EXTRACT(DAY FROM ts)}", "29"},
      {SQL_FN_TD_EXTRACT, "{fn EXTRACT(HOUR FROM ts)}", "13"},
      {SQL_FN_TD_EXTRACT, "{fn EXTRACT(MINUTE FROM ts)}", "14"},
      // The seconds with the five fraction digits the server holds, as ODBC's scale asks.
      {SQL_FN_TD_EXTRACT, "{fn EXTRACT(SECOND FROM ts)}", "15.00000"},
  };
  SQLUINTEGER tested = 0;
  for (const Case& c : cases) {
    if ((mask & c.bit) == 0) continue;
    tested |= c.bit;
    const std::string sql = std::string("SELECT ") + c.expr + " FROM claim_when ORDER BY id";
    // Each claimed function must give the fixed row's value first and then NULL for the NULL row.
    EXPECT_EQ(Rows(sql), (std::vector<std::string>{c.want, "NULL"})) << sql;
  }
  // The current date and time, each as its own type, agree with each other and with
  // the clock.
  const struct {
    SQLUINTEGER bit;
    const char* expr;
  } now[] = {{SQL_FN_TD_NOW, "{fn NOW()}"},
             {SQL_FN_TD_CURDATE, "{fn CURDATE()}"},
             {SQL_FN_TD_CURRENT_DATE, "{fn CURRENT_DATE()}"},
             {SQL_FN_TD_CURTIME, "{fn CURTIME()}"},
             {SQL_FN_TD_CURRENT_TIME, "{fn CURRENT_TIME()}"}};
  for (const auto& c : now) {
    if ((mask & c.bit) == 0) continue;
    tested |= c.bit;
    // Filtering on id = 1 gives exactly one row.
    const std::string got = One(std::string("SELECT ") + c.expr + " FROM claim_when WHERE id = 1");
    const std::time_t after = std::time(nullptr);
    bool near = false;
    // Tries each second from one before the start to one after the answer, in local time; it
    // accepts a bare date, a bare time, or a text that starts with the date and time, so fraction
    // digits after the seconds may follow.
    for (std::time_t t = before - 1; t <= after + 1 && !near; ++t) {
      std::tm tm{};
      localtime_r(&t, &tm);
      char date[16], time[16];
      std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
      std::strftime(time, sizeof time, "%H:%M:%S", &tm);
      // rfind with a start position of 0 matches only at the beginning, which makes it a prefix
      // test.
      near = got == date || got == time || got.rfind(std::string(date) + " " + time, 0) == 0;
    }
    EXPECT_TRUE(near) << c.expr << " answered " << got;
  }
  EXPECT_EQ(mask & ~tested, 0u) << "claimed without a case";
}

TEST_P(Claims, SystemFunctionsAnswerWhatOdbcDefines) {
  ASSERT_TRUE(Recreate("claim_one", "k INTEGER"));
  ASSERT_TRUE(Exec("INSERT INTO claim_one VALUES (1)"));
  const SQLUINTEGER mask = Mask(SQL_SYSTEM_FUNCTIONS);
  SQLUINTEGER tested = 0;
  if (mask & SQL_FN_SYS_USERNAME) {
    tested |= SQL_FN_SYS_USERNAME;
    // The connection names no user: the session is the process's.
    const std::string user = One("SELECT {fn USER()} FROM claim_one");
    EXPECT_FALSE(user.empty());
    // USER() must name the same user that SQLGetInfo reports for the connection.
    EXPECT_EQ(user, Info(SQL_USER_NAME));
  }
  if (mask & SQL_FN_SYS_DBNAME) {
    tested |= SQL_FN_SYS_DBNAME;
    // DATABASE() must name the database that SQLGetInfo reports.
    EXPECT_EQ(One("SELECT {fn DATABASE()} FROM claim_one"), Info(SQL_DATABASE_NAME));
  }
  if (mask & SQL_FN_SYS_IFNULL) {
    tested |= SQL_FN_SYS_IFNULL;
    // IFNULL of NULL gives its second argument.
    EXPECT_EQ(One("SELECT {fn IFNULL(NULL, 3)} FROM claim_one"), "3");
  }
  EXPECT_EQ(mask & ~tested, 0u) << "claimed without a case";
}

// Each claimed conversion gives a value of the named type: the number (cut toward zero
// for an integer type), its text, or the date and time it holds; a value the type cannot
// hold is refused.
TEST_P(Claims, ConvertGivesTheNamedType) {
  // One column for each source type, each filled from one row so that every conversion reads a
  // known value.
  ASSERT_TRUE(Recreate("claim_cvt",
                       "id INTEGER, c CHAR(6), vc VARCHAR(6), dc DECIMAL(6,2), "
                       "nu NUMERIC(6,2), fl FLOAT, re SMALLFLOAT, i INTEGER, "
                       "si SMALLINT, big DECIMAL(12,0), d DATE, "
                       "tm DATETIME HOUR TO SECOND, ts DATETIME YEAR TO SECOND, tx TEXT"));
  // Row 1 holds the known values; tx is left NULL here and set by the parameter below.
  ASSERT_TRUE(
      Exec("INSERT INTO claim_cvt VALUES (1, '12', '-7', 2.5, -2.5, 12.75, -1.5, 7, "
           "-3, 100000, {d '2024-02-29'}, {t '13:14:15'}, "
           "{ts '2024-02-29 13:14:15'}, NULL)"));
  // The TEXT column is written through a parameter, so that it holds the text "12".
  ASSERT_TRUE(ExecWith("UPDATE claim_cvt SET tx = ? WHERE id = 1", {std::string("12")}));
  // Row 2 is all NULL, so every conversion must also give NULL on it.
  ASSERT_TRUE(
      Exec("INSERT INTO claim_cvt VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
           "NULL, NULL, NULL, NULL, NULL, NULL)"));
  enum Kind { Number, Text, Date, Time, Stamp };
  const struct {
    SQLUSMALLINT item;
    const char* column;
    Kind kind;
    // The number a Number source holds; it is 0 and not read for dates and times.
    double value;
  } sources[] = {
      {SQL_CONVERT_CHAR, "c", Number, 12},         {SQL_CONVERT_VARCHAR, "vc", Number, -7},
      {SQL_CONVERT_DECIMAL, "dc", Number, 2.5},    {SQL_CONVERT_NUMERIC, "nu", Number, -2.5},
      {SQL_CONVERT_FLOAT, "fl", Number, 12.75},    {SQL_CONVERT_DOUBLE, "fl", Number, 12.75},
      {SQL_CONVERT_REAL, "re", Number, -1.5},      {SQL_CONVERT_INTEGER, "i", Number, 7},
      {SQL_CONVERT_SMALLINT, "si", Number, -3},    {SQL_CONVERT_DATE, "d", Date, 0},
      {SQL_CONVERT_TIME, "tm", Time, 0},           {SQL_CONVERT_TIMESTAMP, "ts", Stamp, 0},
      {SQL_CONVERT_WCHAR, "c", Number, 12},        {SQL_CONVERT_WVARCHAR, "vc", Number, -7},
      {SQL_CONVERT_LONGVARCHAR, "tx", Number, 12}, {SQL_CONVERT_WLONGVARCHAR, "tx", Number, 12},
  };
  // A text target may be described as any of the character types, narrow or wide.
  const std::vector<SQLSMALLINT> text = {SQL_CHAR,  SQL_VARCHAR,  SQL_LONGVARCHAR,
                                         SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR};
  const struct {
    SQLUINTEGER bit;
    const char* name;
    std::vector<SQLSMALLINT> types;  // what the column may be described as
    Kind kind;
    bool integral;
  } targets[] = {
      {SQL_CVT_CHAR, "SQL_CHAR", text, Text, false},
      {SQL_CVT_VARCHAR, "SQL_VARCHAR", text, Text, false},
      {SQL_CVT_LONGVARCHAR, "SQL_LONGVARCHAR", text, Text, false},
      {SQL_CVT_WCHAR, "SQL_WCHAR", text, Text, false},
      {SQL_CVT_WVARCHAR, "SQL_WVARCHAR", text, Text, false},
      {SQL_CVT_WLONGVARCHAR, "SQL_WLONGVARCHAR", text, Text, false},
      {SQL_CVT_DECIMAL, "SQL_DECIMAL", {SQL_DECIMAL, SQL_NUMERIC}, Number, false},
      {SQL_CVT_NUMERIC, "SQL_NUMERIC", {SQL_DECIMAL, SQL_NUMERIC}, Number, false},
      {SQL_CVT_FLOAT, "SQL_FLOAT", {SQL_FLOAT, SQL_DOUBLE}, Number, false},
      {SQL_CVT_DOUBLE, "SQL_DOUBLE", {SQL_FLOAT, SQL_DOUBLE}, Number, false},
      {SQL_CVT_REAL, "SQL_REAL", {SQL_REAL}, Number, false},
      {SQL_CVT_INTEGER, "SQL_INTEGER", {SQL_INTEGER}, Number, true},
      {SQL_CVT_SMALLINT, "SQL_SMALLINT", {SQL_SMALLINT}, Number, true},
      {SQL_CVT_DATE, "SQL_DATE", {SQL_DATE, SQL_TYPE_DATE}, Date, false},
      {SQL_CVT_TIME, "SQL_TIME", {SQL_TIME, SQL_TYPE_TIME}, Time, false},
      {SQL_CVT_TIMESTAMP, "SQL_TIMESTAMP", {SQL_TIMESTAMP, SQL_TYPE_TIMESTAMP}, Stamp, false},
  };
  // The union of every target bit this test has a case for; a source that claims a bit outside it
  // fails at the check below.
  SQLUINTEGER known = 0;
  for (const auto& t : targets) known |= t.bit;
  for (const auto& s : sources) {
    // Each source type has its own info item, whose mask names the types its values may be
    // converted to.
    const SQLUINTEGER mask = Mask(s.item);
    EXPECT_EQ(mask & ~known, 0u) << "conversions of " << s.column << " claimed without a case";
    for (const auto& t : targets) {
      if ((mask & t.bit) == 0) continue;
      const std::string sql = std::string("SELECT {fn CONVERT(") + s.column + ", " + t.name +
                              ")} FROM claim_cvt ORDER BY id";
      SCOPED_TRACE(sql);
      SQLSMALLINT type = 0;
      const std::vector<std::string> rows = Rows(sql, &type);
      // Two rows are expected: row 1 with the value and row 2 with NULL.
      ASSERT_EQ(rows.size(), 2u) << rows[0];
      // The result column must be described as one of the types the target allows.
      EXPECT_NE(std::find(t.types.begin(), t.types.end(), type), t.types.end())
          << "described as " << type;
      EXPECT_EQ(rows[1], "NULL");
      // Trailing blanks are cut because a CHAR result is padded out to its size.
      const std::string got = TrimRight(rows[0]);
      if (s.kind == Number) {
        // Text of a number is that number; CHAR keeps its blanks, which are no digits.
        const double want = t.integral ? std::trunc(s.value) : s.value;
        char* end = nullptr;
        EXPECT_EQ(std::strtod(got.c_str(), &end), want) << got;
        // strtod must consume the whole text; leading blanks are skipped by strtod, and trailing
        // ones were cut above.
        EXPECT_TRUE(end != nullptr && *end == '\0') << got;
        continue;
      }
      // Dates and times keep what both types hold; a time gains today's date.
      const bool date = s.kind != Time && t.kind != Time;
      const bool time = s.kind != Date && t.kind != Date;
      if (date)
        EXPECT_NE(got.find(t.kind == Text ? "2024" : "2024-02-29"), std::string::npos) << got;
      if (time) EXPECT_NE(got.find("13:14:15"), std::string::npos) << got;
      if (s.kind == Date && t.kind == Stamp) EXPECT_NE(got.find("00:00:00"), std::string::npos);
    }
  }
  // The value 100000 in big lies beyond SMALLINT's range of -32768 to 32767, so a claimed
  // DECIMAL-to-SMALLINT conversion must refuse it.
  if (Mask(SQL_CONVERT_DECIMAL) & SQL_CVT_SMALLINT)
    EXPECT_EQ(
        One("SELECT {fn CONVERT(big, SQL_SMALLINT)} FROM claim_cvt WHERE id = 1").rfind("ERR", 0),
        0u);
  // A conversion that is not claimed is refused, never answered with the value as it was.
  EXPECT_EQ(One("SELECT {fn CONVERT(dc, SQL_BIGINT)} FROM claim_cvt WHERE id = 1").rfind("ERR", 0),
            0u);
}

TEST_P(Claims, OuterJoinsKeepEveryRowOfTheDominantTable) {
  ASSERT_TRUE(Recreate("ja", "k INTEGER"));
  ASSERT_TRUE(Recreate("jb", "k INTEGER, v VARCHAR(10)"));
  ASSERT_TRUE(Recreate("jc", "k INTEGER, w VARCHAR(10)"));
  // ja holds keys 1, 2 and 3; jb holds keys 1 and 2; jc holds keys 1 and 3. Row 3 of ja has no
  // match in jb, and row 2 has none in jc.
  for (const char* ins :
       {"INSERT INTO ja VALUES (1)", "INSERT INTO ja VALUES (2)", "INSERT INTO ja VALUES (3)",
        "INSERT INTO jb VALUES (1, 'b1')", "INSERT INTO jb VALUES (2, 'b2')",
        "INSERT INTO jc VALUES (1, 'c1')", "INSERT INTO jc VALUES (3, 'c3')"})
    ASSERT_TRUE(Exec(ins));
  // Each case below needs every bit it lists, e.g. nested forms with a right join need both
  // SQL_OJ_NESTED and SQL_OJ_RIGHT.
  const SQLUINTEGER oj = Mask(SQL_OJ_CAPABILITIES);
  using V = std::vector<std::string>;
  // An example with ja.k > jb.k: key 1 has no smaller key in jb and gets NULL, key 2 matches 1,
  // and key 3 matches both 1 and 2, which gives four rows.
  const struct {
    SQLUINTEGER bits;
    const char* sql;
    V want;
  } cases[] = {
      {SQL_OJ_LEFT,
       "SELECT ja.k, jb.v FROM {oj ja LEFT OUTER JOIN jb ON ja.k = jb.k} ORDER BY 1",
       {"1|b1", "2|b2", "3|NULL"}},
      {SQL_OJ_RIGHT,
       "SELECT jb.k, ja.k FROM {oj jb RIGHT OUTER JOIN ja ON ja.k = jb.k} ORDER BY 2",
       {"1|1", "2|2", "NULL|3"}},
      // The statement's WHERE filters the joined rows; the join condition stays whole.
      {SQL_OJ_LEFT,
       "SELECT ja.k, jb.v FROM {oj ja LEFT OUTER JOIN jb ON ja.k = jb.k} "
       "WHERE ja.k = 1 OR ja.k = 3 ORDER BY 1",
       {"1|b1", "3|NULL"}},
      {SQL_OJ_LEFT,
       "SELECT ja.k FROM {oj ja LEFT OUTER JOIN jb ON ja.k = jb.k} WHERE jb.v IS NULL",
       {"3"}},
      {SQL_OJ_LEFT,
       "SELECT ja.k, jb.v FROM {oj ja LEFT OUTER JOIN jb ON ja.k = jb.k AND jb.v = 'b1' "
       "OR jb.v = 'zz'} ORDER BY 1",
       {"1|b1", "2|NULL", "3|NULL"}},
      {SQL_OJ_RIGHT,
       "SELECT ja.k FROM --(*vendor(Microsoft),product(ODBC) oj jb RIGHT OUTER JOIN ja ON "
       "ja.k = jb.k*)-- WHERE jb.v IS NULL",
       {"3"}},
      {SQL_OJ_ALL_COMPARISON_OPS,
       "SELECT ja.k, jb.k FROM {oj ja LEFT OUTER JOIN jb ON ja.k > jb.k} ORDER BY 1, 2",
       {"1|NULL", "2|1", "3|1", "3|2"}},
      {SQL_OJ_NESTED,
       "SELECT ja.k, jb.v, jc.w FROM {oj ja LEFT OUTER JOIN jb ON ja.k = jb.k "
       "LEFT OUTER JOIN jc ON ja.k = jc.k} ORDER BY 1",
       {"1|b1|c1", "2|b2|NULL", "3|NULL|c3"}},
      {SQL_OJ_NESTED,
       "SELECT ja.k, jb.v, jc.w FROM {oj {oj ja LEFT OUTER JOIN jb ON ja.k = jb.k} "
       "LEFT OUTER JOIN jc ON jb.k = jc.k} ORDER BY 1",
       {"1|b1|c1", "2|b2|NULL", "3|NULL|NULL"}},
      {SQL_OJ_NESTED | SQL_OJ_RIGHT,
       "SELECT ja.k, jb.v, jc.w FROM {oj {oj jb RIGHT OUTER JOIN ja ON ja.k = jb.k} "
       "LEFT OUTER JOIN jc ON ja.k = jc.k} ORDER BY 1",
       {"1|b1|c1", "2|b2|NULL", "3|NULL|c3"}},
      {SQL_OJ_NESTED | SQL_OJ_INNER,
       "SELECT ja.k, jb.v, jc.w FROM {oj ja LEFT OUTER JOIN {oj jb INNER JOIN jc ON jb.k = jc.k} "
       "ON ja.k = jb.k} ORDER BY 1",
       {"1|b1|c1", "2|NULL|NULL", "3|NULL|NULL"}},
      {SQL_OJ_NESTED | SQL_OJ_RIGHT,
       "SELECT ja.k, jb.v, jc.w FROM {oj jc RIGHT OUTER JOIN {oj ja LEFT OUTER JOIN jb ON "
       "ja.k = jb.k} ON jc.k = ja.k} ORDER BY 1",
       {"1|b1|c1", "2|b2|NULL", "3|NULL|c3"}},
      {SQL_OJ_NESTED,
       "SELECT ja.k, jb.v, jc.w FROM {oj {oj {oj ja LEFT OUTER JOIN jb ON ja.k = jb.k} "
       "LEFT OUTER JOIN jc ON ja.k = jc.k} LEFT OUTER JOIN jb jb3 ON jb3.k = jc.k} "
       "WHERE jb3.k IS NULL ORDER BY 1",
       {"2|b2|NULL", "3|NULL|c3"}},
      // The inner table of a left outer join in an inner join of its own.
      {SQL_OJ_INNER,
       "SELECT ja.k, jb.v, jc.w FROM {oj ja LEFT OUTER JOIN jb ON ja.k = jb.k "
       "INNER JOIN jc ON jb.k = jc.k} ORDER BY 1",
       {"1|b1|c1"}},
      // Two escapes in one FROM.
      {SQL_OJ_LEFT,
       "SELECT ja.k, jb.v, jc.k, jc.w FROM {oj ja LEFT OUTER JOIN jb ON ja.k = jb.k}, "
       "{oj jc LEFT OUTER JOIN jb jb2 ON jc.k = jb2.k} WHERE ja.k = jc.k ORDER BY 1",
       {"1|b1|1|c1", "3|NULL|3|c3"}},
  };
  SQLUINTEGER tested = 0;
  for (const auto& c : cases) {
    // A case runs only when all its bits are claimed, and all of them then count as tested.
    if ((oj & c.bits) != c.bits) continue;
    tested |= c.bits;
    EXPECT_EQ(Rows(c.sql), c.want) << c.sql;
  }
  // A static cursor, the scrollable one outer joins have, reads the same rows.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE,
                                           reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0)));
  // The static cursor attribute set above stays on stmt_, so every claimed case runs again through
  // that cursor type and must return the same rows.
  for (const auto& c : cases)
    if ((oj & c.bits) == c.bits) EXPECT_EQ(Rows(c.sql), c.want) << "static: " << c.sql;
  // NOT_ORDERED and FULL are claims this test would have to learn first.
  EXPECT_EQ(oj & ~tested, 0u) << "claimed without a case";
}

TEST_P(Claims, AggregatesAndOrderByFormsHold) {
  ASSERT_TRUE(Recreate("claim_agg", "k INTEGER, g INTEGER"));
  // k holds 1, 2, 2 and 7, so SUM is 12, AVG is 3 and the number of distinct values is 3.
  for (const char* v : {"(1, 1)", "(2, 1)", "(2, 2)", "(7, 2)"})
    ASSERT_TRUE(Exec(std::string("INSERT INTO claim_agg VALUES ") + v));
  const SQLUINTEGER af = Mask(SQL_AGGREGATE_FUNCTIONS);
  const struct {
    SQLUINTEGER bit;
    const char* expr;
    const char* want;
  } aggs[] = {
      {SQL_AF_AVG, "AVG(k)", "3"},      {SQL_AF_COUNT, "COUNT(k)", "4"},
      {SQL_AF_MAX, "MAX(k)", "7"},      {SQL_AF_MIN, "MIN(k)", "1"},
      {SQL_AF_SUM, "SUM(k)", "12"},     {SQL_AF_DISTINCT, "COUNT(DISTINCT k)", "3"},
      {SQL_AF_ALL, "SUM(ALL k)", "12"},
  };
  SQLUINTEGER tested = 0;
  for (const auto& a : aggs) {
    if ((af & a.bit) == 0) continue;
    tested |= a.bit;
    const std::string got = One(std::string("SELECT ") + a.expr + " FROM claim_agg");
    // Compared as numbers, so that an AVG answer with fraction digits, such as 3.0, still matches
    // "3".
    EXPECT_EQ(std::strtod(got.c_str(), nullptr), std::strtod(a.want, nullptr)) << a.expr << got;
  }
  EXPECT_EQ(af & ~tested, 0u) << "claimed without a case";
  using V = std::vector<std::string>;
  // Ordering by k * -1 gives k from largest to smallest: 7, 2, 2, 1.
  if (Info(SQL_EXPRESSIONS_IN_ORDERBY) == "Y")
    EXPECT_EQ(Rows("SELECT k FROM claim_agg ORDER BY k * -1"), (V{"7", "2", "2", "1"}));
  // Ordering by k, which is not selected, descending and then by g gives the rows (7,2), (2,1),
  // (2,2), (1,1), so g reads 2, 1, 2, 1.
  if (Info(SQL_ORDER_BY_COLUMNS_IN_SELECT) == "N")
    EXPECT_EQ(Rows("SELECT g FROM claim_agg ORDER BY k DESC, g"), (V{"2", "1", "2", "1"}));
}

// What SQL_TXN_CAPABLE says may run inside a transaction is undone with it.
TEST_P(Claims, TransactionsUndoWhatTheyClaimToHold) {
  const SQLUSMALLINT tc = Small(SQL_TXN_CAPABLE);
  // The rollback check needs transactions, so a database that claims none stops the test here.
  ASSERT_NE(tc, SQL_TC_NONE) << "the test database is logged";
  ASSERT_TRUE(Recreate("claim_txn", "k INTEGER"));
  // Drops a table left by an earlier run; the result is ignored because the table may not exist.
  SQLExecDirect(stmt_, (SQLCHAR*)"DROP TABLE claim_txn_ddl", SQL_NTS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  // With autocommit off, the insert and any DDL below stay uncommitted until SQLEndTran.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0),
            SQL_SUCCESS);
  EXPECT_TRUE(Exec("INSERT INTO claim_txn VALUES (1)"));
  const bool ddl = tc == SQL_TC_ALL || tc == SQL_TC_DDL_COMMIT || tc == SQL_TC_DDL_IGNORE;
  // DDL runs inside the transaction only when SQL_TC_ALL claims that DDL and DML mix in one
  // transaction.
  if (tc == SQL_TC_ALL) EXPECT_TRUE(Exec("CREATE TABLE claim_txn_ddl (k INTEGER)"));
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
  // Autocommit is turned back on before the checks, so the queries below and the tests that follow
  // run in autocommit.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0),
            SQL_SUCCESS);
  // The rolled-back insert must have left the table empty.
  EXPECT_EQ(One("SELECT COUNT(*) FROM claim_txn"), "0");
  // Under SQL_TC_ALL the table created in the transaction must be gone after the rollback, so the
  // catalog must list no table named claim_txn_ddl.
  if (ddl && tc == SQL_TC_ALL)
    EXPECT_EQ(One("SELECT COUNT(*) FROM systables WHERE tabname = 'claim_txn_ddl'"), "0");
}

// Each claimed DDL form runs and does what it says; what a constraint forbids is refused.
TEST_P(Claims, DataDefinitionHoldsWhereClaimed) {
  const struct {
    SQLUSMALLINT item;
    SQLUINTEGER bit;
    // For example, the SQL_DI_DROP_INDEX case drops the unique index, so two equal inserts both
    // succeed and the count is 2.
    std::vector<std::string> run;  // each must succeed, in order
    const char* refused;           // then this must fail (or nullptr)
    const char* query;             // and this answer `want` (or nullptr)
    const char* want;
  } cases[] = {
      {SQL_CREATE_TABLE,
       SQL_CT_CREATE_TABLE,
       {"CREATE TABLE claim_ddl (k INTEGER)"},
       nullptr,
       "SELECT COUNT(*) FROM claim_ddl",
       "0"},
      {SQL_CREATE_TABLE,
       SQL_CT_LOCAL_TEMPORARY,
       {"CREATE TEMP TABLE claim_tmp (k INTEGER)", "INSERT INTO claim_tmp VALUES (3)"},
       nullptr,
       "SELECT k FROM claim_tmp",
       "3"},
      {SQL_CREATE_TABLE,
       SQL_CT_COLUMN_CONSTRAINT,
       {"CREATE TABLE claim_ddl (k INTEGER NOT NULL UNIQUE)", "INSERT INTO claim_ddl VALUES (1)"},
       "INSERT INTO claim_ddl VALUES (1)",
       "SELECT COUNT(*) FROM claim_ddl",
       "1"},
      {SQL_CREATE_TABLE,
       SQL_CT_COLUMN_DEFAULT,
       {"CREATE TABLE claim_ddl (k INTEGER DEFAULT 7, j INTEGER)",
        "INSERT INTO claim_ddl (j) VALUES (1)"},
       nullptr,
       "SELECT k FROM claim_ddl",
       "7"},
      {SQL_CREATE_TABLE,
       SQL_CT_TABLE_CONSTRAINT,
       {"CREATE TABLE claim_ddl (k INTEGER, j INTEGER, PRIMARY KEY (k, j))",
        "INSERT INTO claim_ddl VALUES (1, 2)"},
       "INSERT INTO claim_ddl VALUES (1, 2)",
       "SELECT COUNT(*) FROM claim_ddl",
       "1"},
      {SQL_CREATE_TABLE,
       SQL_CT_CONSTRAINT_NAME_DEFINITION,
       {"CREATE TABLE claim_ddl (k INTEGER UNIQUE CONSTRAINT claim_uk)",
        "INSERT INTO claim_ddl VALUES (1)"},
       "INSERT INTO claim_ddl VALUES (1)",
       "SELECT COUNT(*) FROM claim_ddl",
       "1"},
      {SQL_DROP_TABLE,
       SQL_DT_DROP_TABLE,
       {"CREATE TABLE claim_ddl (k INTEGER)", "DROP TABLE claim_ddl"},
       "SELECT k FROM claim_ddl",
       nullptr,
       nullptr},
      {SQL_DROP_TABLE,
       SQL_DT_RESTRICT,
       {"CREATE TABLE claim_ddl (k INTEGER)", "DROP TABLE claim_ddl RESTRICT"},
       "SELECT k FROM claim_ddl",
       nullptr,
       nullptr},
      {SQL_DROP_TABLE,
       SQL_DT_CASCADE,
       {"CREATE TABLE claim_ddl (k INTEGER)", "DROP TABLE claim_ddl CASCADE"},
       "SELECT k FROM claim_ddl",
       nullptr,
       nullptr},
      {SQL_CREATE_VIEW,
       SQL_CV_CREATE_VIEW,
       {"CREATE TABLE claim_ddl (k INTEGER)", "INSERT INTO claim_ddl VALUES (4)",
        "CREATE VIEW claim_view AS SELECT k FROM claim_ddl"},
       nullptr,
       "SELECT k FROM claim_view",
       "4"},
      {SQL_CREATE_VIEW,
       SQL_CV_CHECK_OPTION,
       {"CREATE TABLE claim_ddl (k INTEGER)",
        "CREATE VIEW claim_view AS SELECT k FROM claim_ddl WHERE k > 0 WITH CHECK OPTION"},
       "INSERT INTO claim_view VALUES (-1)",
       "SELECT COUNT(*) FROM claim_ddl",
       "0"},
      {SQL_DROP_VIEW,
       SQL_DV_DROP_VIEW,
       {"CREATE TABLE claim_ddl (k INTEGER)", "CREATE VIEW claim_view AS SELECT k FROM claim_ddl",
        "DROP VIEW claim_view"},
       "SELECT k FROM claim_view",
       nullptr,
       nullptr},
      {SQL_DROP_VIEW,
       SQL_DV_RESTRICT,
       {"CREATE TABLE claim_ddl (k INTEGER)", "CREATE VIEW claim_view AS SELECT k FROM claim_ddl",
        "DROP VIEW claim_view RESTRICT"},
       "SELECT k FROM claim_view",
       nullptr,
       nullptr},
      {SQL_DROP_VIEW,
       SQL_DV_CASCADE,
       {"CREATE TABLE claim_ddl (k INTEGER)", "CREATE VIEW claim_view AS SELECT k FROM claim_ddl",
        "DROP VIEW claim_view CASCADE"},
       "SELECT k FROM claim_view",
       nullptr,
       nullptr},
      {SQL_DDL_INDEX,
       SQL_DI_CREATE_INDEX,
       {"CREATE TABLE claim_ddl (k INTEGER)", "CREATE UNIQUE INDEX claim_ix ON claim_ddl (k)",
        "INSERT INTO claim_ddl VALUES (1)"},
       "INSERT INTO claim_ddl VALUES (1)",
       nullptr,
       nullptr},
      {SQL_DDL_INDEX,
       SQL_DI_DROP_INDEX,
       {"CREATE TABLE claim_ddl (k INTEGER)", "CREATE UNIQUE INDEX claim_ix ON claim_ddl (k)",
        "DROP INDEX claim_ix", "INSERT INTO claim_ddl VALUES (1)",
        "INSERT INTO claim_ddl VALUES (1)"},
       nullptr,
       "SELECT COUNT(*) FROM claim_ddl",
       "2"},
      {SQL_INDEX_KEYWORDS,
       SQL_IK_ASC,
       {"CREATE TABLE claim_ddl (k INTEGER)", "CREATE INDEX claim_ix ON claim_ddl (k ASC)"},
       nullptr,
       nullptr,
       nullptr},
      {SQL_INDEX_KEYWORDS,
       SQL_IK_DESC,
       {"CREATE TABLE claim_ddl (k INTEGER)", "CREATE INDEX claim_ix ON claim_ddl (k DESC)"},
       nullptr,
       nullptr,
       nullptr},
      {SQL_ALTER_TABLE,
       SQL_AT_ADD_COLUMN,
       {"CREATE TABLE claim_ddl (k INTEGER)", "INSERT INTO claim_ddl VALUES (1)",
        "ALTER TABLE claim_ddl ADD (m INTEGER)"},
       nullptr,
       "SELECT COUNT(m) FROM claim_ddl",
       "0"},
      {SQL_ALTER_TABLE,
       SQL_AT_DROP_COLUMN,
       {"CREATE TABLE claim_ddl (k INTEGER, m INTEGER)", "ALTER TABLE claim_ddl DROP (m)"},
       "SELECT m FROM claim_ddl",
       nullptr,
       nullptr},
  };
  // Each item is checked on its own, so a bit claimed without a case is reported against its item.
  const SQLUSMALLINT items[] = {SQL_CREATE_TABLE, SQL_DROP_TABLE, SQL_CREATE_VIEW,
                                SQL_DROP_VIEW,    SQL_DDL_INDEX,  SQL_INDEX_KEYWORDS,
                                SQL_ALTER_TABLE};
  for (SQLUSMALLINT item : items) {
    const SQLUINTEGER mask = Mask(item);
    SQLUINTEGER tested = 0;
    for (const auto& c : cases) {
      // Cases of other items and bits that this item does not claim are skipped.
      if (c.item != item || (mask & c.bit) == 0) continue;
      tested |= c.bit;
      SCOPED_TRACE(c.run.back());
      // Drops a view and a table left by an earlier case, the view before the table it reads;
      // failures are ignored since either may not exist.
      for (const char* drop : {"DROP VIEW claim_view", "DROP TABLE claim_ddl"}) {
        SQLExecDirect(stmt_, (SQLCHAR*)drop, SQL_NTS);
        SQLFreeStmt(stmt_, SQL_CLOSE);
      }
      // Each statement of the case must succeed, and a failure stops the test, since the checks
      // below depend on what it creates.
      for (const std::string& sql : c.run) ASSERT_TRUE(Exec(sql));
      // The refused statement must fail, e.g. a second insert of a key that the constraint makes
      // unique.
      if (c.refused != nullptr) EXPECT_FALSE(Exec(c.refused));
      if (c.query != nullptr) EXPECT_EQ(One(c.query), c.want);
    }
    EXPECT_EQ(mask & ~tested, 0u) << "item " << item << " claimed without a case";
  }
}

TEST_P(Claims, SchemaDefinitionHoldsWhereClaimed) {
  const SQLUINTEGER cs = Mask(SQL_CREATE_SCHEMA);
  if ((cs & SQL_CS_CREATE_SCHEMA) == 0) return;
  // The connection's user names the schema's authorization, so the table is created under that
  // user.
  const std::string user = Info(SQL_USER_NAME);
  EXPECT_TRUE(
      Exec("CREATE SCHEMA AUTHORIZATION " + user + " CREATE TABLE claim_schema_t (k INTEGER)"));
  EXPECT_EQ(One("SELECT COUNT(*) FROM claim_schema_t"), "0");
  EXPECT_TRUE(Exec("DROP TABLE claim_schema_t"));
}

// A name at the claimed length works everywhere an application meets it: in DDL, in
// queries and in the catalog's answers. One past it is refused.
TEST_P(Claims, NamesAtTheirLimitsWorkEverywhere) {
  const SQLUSMALLINT tableMax = Small(SQL_MAX_TABLE_NAME_LEN);
  const SQLUSMALLINT columnMax = Small(SQL_MAX_COLUMN_NAME_LEN);
  // Both limits must exceed 2 for the names below to be built.
  ASSERT_GT(tableMax, 2);
  ASSERT_GT(columnMax, 2);
  // The name is exactly tableMax characters long: a "t" followed by tableMax - 1 n's; the column
  // name is built the same way from columnMax.
  const std::string table = "t" + std::string(tableMax - 1, 'n');
  const std::string column = "c" + std::string(columnMax - 1, 'm');
  // Drops a table left by an earlier run; the result is ignored.
  SQLExecDirect(stmt_, (SQLCHAR*)("DROP TABLE " + table).c_str(), SQL_NTS);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_TRUE(Exec("CREATE TABLE " + table + " (" + column + " INTEGER)"));
  EXPECT_TRUE(Exec("INSERT INTO " + table + " (" + column + ") VALUES (5)"));
  EXPECT_EQ(One("SELECT " + column + " FROM " + table), "5");
  // Looks the table up by its full name; the catalog must return it spelled exactly as it was
  // created.
  ASSERT_EQ(SQLTables(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  char name[600] = {};
  SQLLEN ind = 0;
  // Column 3 of the SQLTables result is TABLE_NAME.
  EXPECT_EQ(SQLGetData(stmt_, 3, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
  EXPECT_EQ(std::string(name), table);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLColumns(stmt_, nullptr, 0, nullptr, 0, (SQLCHAR*)table.c_str(), SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, stmt_);
  // Column 4 of the SQLColumns result is COLUMN_NAME, and the single column is the first row.
  EXPECT_EQ(SQLGetData(stmt_, 4, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
  EXPECT_EQ(std::string(name), column);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_TRUE(Exec("DROP TABLE " + table));
  // Adding one more character makes the name one past the table limit, which must be refused; the
  // next line does the same for the column limit.
  EXPECT_FALSE(Exec("CREATE TABLE " + table + "n (k INTEGER)"));
  EXPECT_FALSE(Exec("CREATE TABLE claim_names (" + column + "m INTEGER)"));
}

// Text longer in bytes than its described size in characters reaches the application
// whole where nothing cuts it, and cut with 01004 and its whole length into a buffer too
// small for it.
TEST_P(Claims, UnicodeTextLongerInBytesThanItsSizeFetches) {
  ASSERT_TRUE(Recreate("claim_utf8", "v VARCHAR(40)"));
  const std::string v = "\xC3\x84\xC3\x96\xC3\xBC\xE6\x97\xA5\xE6\x9C\xAC";  // ÄÖü日本
  ASSERT_TRUE(ExecWith("INSERT INTO claim_utf8 VALUES (?)", {v}));
  // The first nine bytes, which the test takes to be v's first four characters, the answer LEFT(v,
  // 4) must give.
  const std::string four = v.substr(0, 9);
  EXPECT_EQ(One("SELECT {fn LEFT(v, 4)} FROM claim_utf8"), four);
  // SUBSTRING from the second character for three characters must give seven bytes starting at
  // byte 2.
  EXPECT_EQ(One("SELECT {fn SUBSTRING(v, 2, 3)} FROM claim_utf8"), v.substr(2, 7));
  // The native SUBSTR must also count characters and not bytes.
  EXPECT_EQ(One("SELECT SUBSTR(v, 1, 4) FROM claim_utf8"), four);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT {fn LEFT(v, 4)} FROM claim_utf8", SQL_NTS),
            SQL_SUCCESS);
  // Six bytes hold five bytes of data and the terminator, fewer than the nine bytes of the answer,
  // so the fetch must truncate.
  char small[6] = {};
  SQLLEN len = 0;
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, small, sizeof small, &len), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(SQL_HANDLE_STMT, stmt_), "01004");
  // On truncation the indicator still gives the whole length in bytes, nine, and not the number of
  // bytes written.
  EXPECT_EQ(len, static_cast<SQLLEN>(four.size()));
  // The column is unbound before the cursor closes, so the later queries on stmt_ that use
  // SQLGetData do not write into small.
  SQLFreeStmt(stmt_, SQL_UNBIND);
  SQLFreeStmt(stmt_, SQL_CLOSE);
}

KES_E2E_BUILDS(Claims);

}  // namespace
