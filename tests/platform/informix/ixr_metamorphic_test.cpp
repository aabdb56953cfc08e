// Random WHERE conditions over a table of every column type the server has (numbers of
// each kind, character types, DATE, DATETIME and INTERVAL), with NULLs everywhere and
// values that are equal though written differently, asked of the embedded server in ways
// that must agree without knowing what the answer is:
//  - the rows where p holds, where NOT (p) holds and where p is unknown (a CASE in the
//    select list) are disjoint and together every row, and the WHERE agrees with the CASE;
//  - the same query on a copy of the table with an index on every column, and ordered by
//    a column, answers the same rows;
//  - the statement with markers bound by several host types answers as with literals,
//    and with each column written as an expression of its value (NVL, CASE, + 0);
//  - for each column and each pair of comparable columns, ORDER BY, MIN, MAX, DISTINCT,
//    COUNT(DISTINCT) and GROUP BY agree with the server's own `<`, `=` and `<=`, which
//    must be a total order over the non-NULL values.
// A refusal must be a refusal on every side. A fixed seed and a bounded number of
// conditions run in the test command; KES_META_SEED and KES_META_CASES run others.
#include "tests/platform/informix/ixr_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace ixrtest {
namespace {

enum Cls { kNum, kText, kNumText, kDate, kDtDay, kDtTime, kIvDay, kIvMonth };

struct Col {
  const char* name;
  const char* type;
  Cls cls;
  std::vector<std::string> pool;  // values as SQL literals
  bool nullable = true;
};

const std::vector<std::string> kNumbers = {
    "0", "-0", "1", "1.0", "1.00", "-1", "0.1", "0.10", "2.5", "-2.5", "10", "1e1",
    "1.0e0", "99.99", "100", "-100", "0.01", "1.005", "32767", "-32767", "12345.67", "0.3",
    "1e-1", "2147483647.0000000001", "32767.00000000000001", "2147483647"};
const std::vector<std::string> kTexts = {
    "''",    "'a'",  "'a '", "'a  '",    "'A'",         "'ab'",  "'b'",   "' a'",   "'1'",
    "'01'",  "'1.0'", "'10'", "'9'",     "'2024-01-31'", "'01/31/2024'", "'%'", "'_'",
    "'a_b'", "'abc'", "'ab '", "'Ab'"};

std::vector<Col> columns() {
  auto q = [](std::vector<std::string> v) {
    for (auto& s : v) s = "'" + s + "'";
    return v;
  };
  return {
      {"si", "smallint", kNum, {"0", "1", "-1", "2", "10", "100", "32767", "-32767", "9"}},
      {"it", "integer", kNum, {"0", "1", "-1", "10", "100", "2147483647", "-2147483647", "99"}},
      {"sr", "serial", kNum, {}, false},
      {"d2", "decimal(8,2)", kNum,
       {"0", "1", "1.00", "-1", "0.1", "0.10", "2.5", "-2.5", "10", "99.99", "0.01", "12345.67",
        "0.3", "100"}},
      {"d4", "decimal(12,4)", kNum,
       {"0", "1.0000", "-1", "0.1", "2.5", "10", "0.0001", "1.005", "-0.3333", "100", "99.99"}},
      {"df", "decimal(16)", kNum,
       {"0", "1", "-1", "0.1", "2.5", "1e1", "1.005", "12345678901234.5", "0.3", "1e-10",
        "100"}},
      {"mo", "money(8,2)", kNum, {"0", "1", "-1", "0.1", "2.5", "10", "99.99", "0.01", "100"}},
      {"fl", "float", kNum,
       {"0", "-0.0", "1", "1.0", "-1", "0.1", "0.3", "2.5", "1e1", "1e20", "1.005",
        "0.30000000000000004", "100", "99.99"}},
      {"sf", "smallfloat", kNum, {"0", "1", "-1", "0.1", "2.5", "10", "1e10", "0.3", "100"}},
      {"ch", "char(6)", kText, kTexts},
      {"vc", "varchar(12)", kText, kTexts},
      {"lv", "lvarchar(40)", kText, kTexts},
      {"nc", "nchar(6)", kText, kTexts},
      {"nv", "nvarchar(12)", kText, kTexts},
      {"nt", "varchar(12)", kNumText,
       q({"1", "01", "1.0", "-0", "0", "10", "9", "2.50", "1e1", " 7", "-3.5", "0.1", "7 "})},
      {"da", "date", kDate,
       q({"01/31/2024", "02/29/2024", "03/01/2024", "12/31/1999", "01/01/2000", "02/28/2023",
          "03/01/2023"})},
      {"dd", "datetime year to day", kDtDay,
       {"datetime(2024-01-31) year to day", "datetime(2024-02-29) year to day",
        "datetime(2024-03-01) year to day", "datetime(1999-12-31) year to day",
        "datetime(2000-01-01) year to day"}},
      {"ds", "datetime year to second", kDtDay,
       {"datetime(2024-01-31 00:00:00) year to second",
        "datetime(2024-01-31 23:59:59) year to second",
        "datetime(2024-02-01 00:00:00) year to second",
        "datetime(1999-12-31 12:30:00) year to second",
        "datetime(2000-01-01 00:00:00) year to second"}},
      {"dh", "datetime hour to fraction(3)", kDtTime,
       {"datetime(00:00:00.000) hour to fraction(3)", "datetime(23:59:59.999) hour to fraction(3)",
        "datetime(12:00:00.500) hour to fraction(3)", "datetime(12:00:00.000) hour to fraction(3)",
        "datetime(12:00:00.5) hour to fraction(3)"}},
      {"iv", "interval day to second", kIvDay,
       {"interval(1 00:00:00) day to second", "interval(0 00:00:00) day to second",
        "interval(-1 12:00:00) day to second", "interval(0 23:59:59) day to second",
        "interval(2 00:00:00) day to second", "interval(0 12:00:00) day to second"}},
      {"iy", "interval year to month", kIvMonth,
       {"interval(1-00) year to month", "interval(0-00) year to month",
        "interval(-1-06) year to month", "interval(0-11) year to month",
        "interval(2-01) year to month", "interval(0-06) year to month"}},
  };
}

// Whether columns of these classes may be compared (the others are refused alike, which
// the oracles check too, but seldom).
bool comparable(Cls a, Cls b) {
  auto group = [](Cls c) {
    switch (c) {
      case kNum:
      case kNumText: return 0;
      case kText: return 1;
      case kDate:
      case kDtDay: return 2;
      case kDtTime: return 3;
      case kIvDay: return 4;
      case kIvMonth: return 5;
    }
    return -1;
  };
  if (a == kNumText && b == kText) return true;
  if (a == kText && b == kNumText) return true;
  return group(a) == group(b);
}

// One literal of a condition and the host values a marker in its place may be bound to.
struct Bind {
  int host;
  std::string text;  // the value as the host variable's text (numbers parsed from it)
};
struct Lit {
  std::string sql;
  std::vector<Bind> binds;  // empty: stays a literal
};

// A condition as a tree, so that a failing one can be cut down to a small one.
struct Cond {
  enum Kind { Atom, Not, And, Or } kind = Atom;
  std::vector<std::string> parts;  // Atom: text between literals
  std::vector<Lit> lits;
  std::vector<std::shared_ptr<Cond>> kids;
  // The condition as SQL; `wrapped` writes each column an atom names in the form of the
  // same value it was given (an expression), the plain name otherwise.
  std::string text(bool wrapped = false) const {
    switch (kind) {
      case Not: return "not (" + kids[0]->text(wrapped) + ")";
      case And: return "(" + kids[0]->text(wrapped) + " and " + kids[1]->text(wrapped) + ")";
      case Or: return "(" + kids[0]->text(wrapped) + " or " + kids[1]->text(wrapped) + ")";
      case Atom: break;
    }
    std::string s = render(parts[0], wrapped);
    for (size_t k = 0; k < lits.size(); ++k) s += lits[k].sql + render(parts[k + 1], wrapped);
    return s;
  }
  // A column in a part is written "\x01wrapped\x02name\x03".
  static std::string render(const std::string& part, bool wrapped) {
    std::string out;
    for (size_t i = 0; i < part.size();) {
      if (part[i] != '\x01') {
        out += part[i++];
        continue;
      }
      const size_t mid = part.find('\x02', i), end = part.find('\x03', mid);
      out += wrapped ? part.substr(i + 1, mid - i - 1) : part.substr(mid + 1, end - mid - 1);
      i = end + 1;
    }
    return out;
  }
};
using CondP = std::shared_ptr<Cond>;

int64_t daysOf(int y, int m, int d) {
  using namespace std::chrono;
  return (sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}} -
          sys_days{year{1899} / December / day{31}})
      .count();
}

// Host variable k of a as a decimal number's text.
void decimal(Area& a, int k, const char* text) {
  a.as(k, IXR_HOST_DECIMAL);
  std::snprintf(a.buf(k), 600, "%s", text);
}

class Meta : public IxrTest {
 protected:
  void SetUp() override {
    IxrTest::SetUp();
    makeDb();
  }

  std::mt19937_64 rng_;
  std::vector<Col> cols_ = columns();
  int nrows_ = 0;
  int refused_ = 0;
  std::vector<int> allIds_;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  const T& one(const std::vector<T>& v) {
    return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
  }

  // Two tables of the same rows: t as it is, ti with an index on every column.
  void makeTables(int n) {
    nrows_ = n;
    for (const char* tab : {"t", "ti"}) {
      std::string ddl = std::string("create table ") + tab + " (id integer not null";
      for (auto& c : cols_) ddl += std::string(", ") + c.name + " " + c.type;
      ddl += ")";
      ASSERT_EQ(exec(ddl), 0) << ddl << " " << ixr_sqlca()->sqlerrm;
    }
    for (int id = 1; id <= n; ++id) {
      std::string vals = std::to_string(id);
      for (auto& c : cols_) {
        if (!c.nullable)
          vals += ", " + std::to_string(pick(0, 3) == 0 ? id : 1000 - id);
        else if (pick(0, 7) == 0)
          vals += ", null";
        else
          vals += ", " + one(c.pool);
      }
      for (const char* tab : {"t", "ti"}) {
        std::string ins = std::string("insert into ") + tab + " values (" + vals + ")";
        ASSERT_EQ(exec(ins), 0) << ins << " " << ixr_sqlca()->sqlerrm;
      }
      allIds_.push_back(id);
    }
    ASSERT_EQ(exec("create unique index ti_id on ti (id)"), 0) << ixr_sqlca()->sqlerrm;
    for (auto& c : cols_) {
      std::string ix = std::string("create ") + (c.nullable ? "" : "unique ") + "index ti_" +
                       c.name + " on ti (" + c.name + ")";
      ASSERT_EQ(exec(ix), 0) << ix << " " << ixr_sqlca()->sqlerrm;
    }
    ASSERT_EQ(exec("create index ti_pair on ti (ch, d2)"), 0) << ixr_sqlca()->sqlerrm;
  }

  // ---------------------------------------------------------------- literals

  // A number. A marker beside text is text whatever its host type, and so not the same
  // value: there the number stays a literal.
  Lit numLit(bool besideNumber = true) {
    const std::string& s = one(kNumbers);
    Lit l{s, {}};
    if (!besideNumber) return l;
    l.binds.push_back({IXR_HOST_STRING, s});
    const bool exp = s.find('e') != std::string::npos;
    if (!exp) l.binds.push_back({IXR_HOST_DECIMAL, s});
    char* end = nullptr;
    const long long i = std::strtoll(s.c_str(), &end, 10);
    if (*end == 0) {
      l.binds.push_back({IXR_HOST_LONG, s});
      if (i >= INT32_MIN && i <= INT32_MAX) l.binds.push_back({IXR_HOST_INT, s});
      if (i >= INT16_MIN && i <= INT16_MAX) l.binds.push_back({IXR_HOST_SHORT, s});
    }
    const double d = std::strtod(s.c_str(), nullptr);
    // Only a value a double holds exactly is the same value bound as a double: few
    // significant digits, and a binary fraction.
    int digits = 0;
    for (char ch : s.substr(0, s.find('e')))
      if (ch >= '0' && ch <= '9' && (digits || ch != '0')) ++digits;
    if (digits <= 15 && std::fabs(d) < 1e15 && d * 1024 == std::floor(d * 1024) && s != "-0") {
      l.binds.push_back({IXR_HOST_DOUBLE, s});
      if (std::fabs(d) < 1e6) l.binds.push_back({IXR_HOST_FLOAT, s});
    }
    return l;
  }

  static Lit quoted(const std::string& sqlText) {
    // sqlText is a quoted literal without embedded quotes.
    return Lit{sqlText, {{IXR_HOST_STRING, sqlText.substr(1, sqlText.size() - 2)}}};
  }

  Lit dateLit() {
    static const int dates[][3] = {{2024, 1, 31}, {2024, 2, 29}, {2024, 3, 1}, {1999, 12, 31},
                                   {2000, 1, 1},  {2023, 2, 28}, {2023, 3, 1}};
    const auto& d = dates[pick(0, 6)];
    char txt[32];
    std::snprintf(txt, sizeof txt, "%02d/%02d/%04d", d[1], d[2], d[0]);
    Lit l = quoted(std::string("'") + txt + "'");
    l.binds.push_back({IXR_HOST_DATE, std::to_string(daysOf(d[0], d[1], d[2]))});
    return l;
  }

  // A DATETIME literal, which a marker may take as a DATETIME host value or as text.
  static Lit dtLit(const std::string& sql) {
    static const std::pair<const char*, int> quals[] = {
        {"year to day", IXR_QUAL(8, IXR_TU_YEAR, IXR_TU_DAY)},
        {"year to second", IXR_QUAL(14, IXR_TU_YEAR, IXR_TU_SECOND)},
        {"hour to fraction(3)", IXR_QUAL(9, IXR_TU_HOUR, IXR_TU_SECOND + 3)},
        {"hour to second", IXR_QUAL(6, IXR_TU_HOUR, IXR_TU_SECOND)}};
    const size_t open = sql.find('('), close = sql.find(')');
    const std::string fields = sql.substr(open + 1, close - open - 1);
    const std::string qual = sql.substr(close + 2);
    Lit l{sql, {{IXR_HOST_STRING, fields}}};
    for (auto& [name, q] : quals)
      if (qual == name) l.binds.push_back({IXR_HOST_DATETIME, std::to_string(q) + "|" + fields});
    return l;
  }

  Lit literalFor(const Col& c) {
    if (pick(0, 19) == 0) return Lit{"null", {}};
    switch (c.cls) {
      case kNum:
        switch (pick(0, 5)) {
          case 0: return quoted("'" + one(kNumbers) + "'");
          case 1: {
            const std::string& v = one(c.pool.empty() ? kNumbers : c.pool);
            return v[0] == '\'' ? quoted(v) : Lit{v, {{IXR_HOST_STRING, v}}};
          }
          default: return numLit();
        }
      case kText: return quoted(one(kTexts));
      case kNumText:
        if (pick(0, 1)) return numLit(false);
        return quoted(one(c.pool));
      case kDate:
        switch (pick(0, 5)) {
          case 0: return dtLit("datetime(2024-01-31) year to day");
          case 1: return Lit{std::to_string(pick(36000, 46000)), {}};
          default: return dateLit();
        }
      case kDtDay:
        switch (pick(0, 4)) {
          case 0: return quoted("'2024-01-31 23:59:59'");
          case 1: return quoted("'2024-01-31'");
          case 2: return dateLit();
          default: return dtLit(one(c.pool));
        }
      case kDtTime:
        switch (pick(0, 3)) {
          case 0: return quoted("'12:00:00.5'");
          case 1: return dtLit("datetime(12:00:00) hour to second");
          default: return dtLit(one(c.pool));
        }
      case kIvDay:
        switch (pick(0, 3)) {
          case 0: return quoted("'1 00:00:00'");
          case 1: return Lit{"interval(24) hour to hour", {}};
          default: return Lit{one(c.pool), {}};
        }
      case kIvMonth:
        switch (pick(0, 3)) {
          case 0: return quoted("'1-00'");
          case 1: return Lit{"interval(12) month to month", {}};
          default: return Lit{one(c.pool), {}};
        }
    }
    return Lit{"null", {}};
  }

  // ---------------------------------------------------------------- conditions

  const Col& someCol() { return one(cols_); }
  // A column to compare c with: one of its kind, or seldom one of another that holds no
  // text (text that reads as no number or date fails row by row, as early as the plan
  // happens to meet it, which no two plans need agree on).
  const Col& partnerOf(const Col& c, bool strict = false) {
    for (int tries = 0; tries < 50; ++tries) {
      const Col& d = someCol();
      if (comparable(c.cls, d.cls)) return d;
      const bool text = c.cls == kText || c.cls == kNumText || d.cls == kText || d.cls == kNumText;
      if (!text && !strict && pick(0, 30) == 0) return d;
    }
    return c;
  }

  // A column as a token: its name, and an expression of the same value and type.
  std::string ref(const Col& c) {
    const std::string n = c.name;
    std::vector<std::string> forms = {"nvl(" + n + ", " + n + ")",
                                      "case when 1 = 1 then " + n + " end",
                                      "case when " + n + " is null then null else " + n + " end"};
    // Arithmetic keeps the type of integers and DECIMALs (a SMALLFLOAT's becomes FLOAT),
    // and a DATE plus days is a DATE.
    if (c.cls == kNum && std::string(c.type) != "smallfloat" && std::string(c.type) != "float")
      forms.insert(forms.end(), {"(" + n + " + 0)", "(" + n + " * 1)", "(- (-" + n + "))"});
    if (c.cls == kDate) forms.push_back("(" + n + " + 0)");
    return "\x01" + one(forms) + "\x02" + n + "\x03";
  }

  CondP atom() {
    static const char* ops[] = {"=", "<>", "!=", "<", "<=", ">", ">="};
    auto a = std::make_shared<Cond>();
    const Col& c = someCol();
    const std::string cn = ref(c);
    auto lit = [&](const std::string& before, const std::string& after = "") {
      a->parts.push_back(before);
      a->lits.push_back(literalFor(c));
      a->parts.push_back(after);
    };
    switch (pick(0, 14)) {
      case 0:
      case 1:
        a->parts = {cn + " " + ops[pick(0, 6)] + " " + ref(partnerOf(c))};
        break;
      case 2:
      case 3:
      case 4:
        if (pick(0, 3) == 0) {
          a->parts.push_back("");
          a->lits.push_back(literalFor(c));
          a->parts.push_back(std::string(" ") + ops[pick(0, 6)] + " " + cn);
        } else {
          lit(cn + " " + ops[pick(0, 6)] + " ");
        }
        break;
      case 5:
      case 6: {
        a->parts.push_back(cn + (pick(0, 2) == 0 ? " not" : "") + " between ");
        a->lits.push_back(literalFor(c));
        a->parts.push_back(" and ");
        a->lits.push_back(literalFor(c));
        a->parts.push_back("");
        break;
      }
      case 7:
      case 8: {
        a->parts.push_back(cn + (pick(0, 2) == 0 ? " not" : "") + " in (");
        const int n = pick(1, 4);
        for (int k = 0; k < n; ++k) {
          a->lits.push_back(literalFor(c));
          a->parts.push_back(k + 1 < n ? ", " : "");
        }
        if (pick(0, 2) == 0) a->parts.back() += ", " + ref(partnerOf(c));
        a->parts.back() += ")";
        break;
      }
      case 9:
        a->parts = {cn + (pick(0, 1) ? " is null" : " is not null")};
        break;
      // Subqueries over the table itself: SQLite runs them through automatic indexes.
      case 12: {
        const std::string d = partnerOf(c, true).name, k = std::to_string(pick(0, nrows_));
        a->parts = {pick(0, 1) ? cn + (pick(0, 2) == 0 ? " not" : "") + " in (select y." + d +
                                     " from t y where y.id <= " + k + ")"
                               : std::string(pick(0, 2) == 0 ? "not " : "") +
                                     "exists (select 1 from t y where y." + d + " " +
                                     ops[pick(0, 6)] + " o." + c.name + " and y.id <= " + k +
                                     ")"};
        break;
      }
      case 13: {
        const std::string d = partnerOf(c, true).name, k = std::to_string(pick(0, nrows_));
        static const char* aggs[] = {"min", "max"};
        a->parts = {cn + " " + ops[pick(0, 6)] + " (select " + aggs[pick(0, 1)] + "(y." + d +
                    ") from t y where y.id <= " + k + ")"};
        break;
      }
      case 14: {
        const std::string d = partnerOf(c, true).name, k = std::to_string(pick(0, nrows_));
        static const char* qs[] = {"any", "all", "some"};
        a->parts = {cn + " " + ops[pick(0, 6)] + " " + qs[pick(0, 2)] + " (select y." + d +
                    " from t y where y.id <= " + k + ")"};
        break;
      }
      default: {
        static const std::vector<std::string> likes = {
            "'a%'", "'%a'", "'a_'", "'_'", "'%'", "'a'", "'a '", "'%1%'", "'A%'", "'%b%'", "''"};
        static const std::vector<std::string> matches = {
            "'a*'", "'*a'", "'a?'", "'[ab]*'", "'*'", "'a'", "'?'", "'*1*'", "'[!a]*'", "''"};
        const Col& t = c.cls == kText || c.cls == kNumText ? c : cols_[9 + pick(0, 5)];
        const bool like = pick(0, 1);
        a->parts.push_back(ref(t) + (pick(0, 3) == 0 ? " not" : "") +
                           (like ? " like " : " matches "));
        a->lits.push_back(quoted(one(like ? likes : matches)));
        a->parts.push_back("");
        break;
      }
    }
    return a;
  }

  CondP cond(int depth) {
    const int k = depth <= 0 ? 0 : pick(0, 5);
    if (k < 3) return atom();
    auto c = std::make_shared<Cond>();
    c->kind = k == 3 ? Cond::Not : k == 4 ? Cond::And : Cond::Or;
    c->kids.push_back(cond(depth - 1));
    if (c->kind != Cond::Not) c->kids.push_back(cond(depth - 1));
    return c;
  }

  // ---------------------------------------------------------------- running

  struct Answer {
    int rc = 0;
    std::string err;
    Rows rows;
  };

  Answer ask(const std::string& sql, IxrSqlda* in = nullptr) {
    Answer a;
    a.rc = run(sql, in, a.rows);
    if (a.rc) a.err = ixr_sqlca()->sqlerrm;
    return a;
  }

  static std::vector<int> ids(const Rows& r, size_t col = 0) {
    std::vector<int> v;
    for (auto& row : r) v.push_back(std::atoi(row[col].c_str()));
    std::sort(v.begin(), v.end());
    return v;
  }

  static std::string list(const std::vector<int>& v) {
    std::string s;
    for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
    return "{" + s + "}";
  }

  // Collects the atoms' literals in order.
  static void litsOf(const Cond& c, std::vector<const Lit*>& out) {
    for (auto& l : c.lits) out.push_back(&l);
    for (auto& k : c.kids) litsOf(*k, out);
  }
  // The condition with markers where a literal may be bound, and their values.
  std::string markerText(const Cond& c, std::vector<Bind>& binds, bool wrapped) {
    switch (c.kind) {
      case Cond::Not: return "not (" + markerText(*c.kids[0], binds, wrapped) + ")";
      case Cond::And:
      case Cond::Or: {
        std::string l = markerText(*c.kids[0], binds, wrapped);
        return "(" + l + (c.kind == Cond::And ? " and " : " or ") +
               markerText(*c.kids[1], binds, wrapped) + ")";
      }
      case Cond::Atom: break;
    }
    std::string s = Cond::render(c.parts[0], wrapped);
    for (size_t k = 0; k < c.lits.size(); ++k) {
      const Lit& l = c.lits[k];
      if (!l.binds.empty() && pick(0, 2) != 0) {
        binds.push_back(one(l.binds));
        s += "?";
      } else {
        s += l.sql;
      }
      s += Cond::render(c.parts[k + 1], wrapped);
    }
    return s;
  }

  static void bindTo(Area& a, int k, const Bind& b) {
    switch (b.host) {
      case IXR_HOST_STRING: a.str(k, b.text.c_str()); break;
      case IXR_HOST_DECIMAL: decimal(a, k, b.text.c_str()); break;
      case IXR_HOST_SHORT: {
        a.as(k, IXR_HOST_SHORT, 2);
        const auto v = static_cast<int16_t>(std::atoi(b.text.c_str()));
        std::memcpy(a.buf(k), &v, 2);
        break;
      }
      case IXR_HOST_INT: a.i32(k, std::atoi(b.text.c_str())); break;
      case IXR_HOST_DATE:
        a.i32(k, std::atoi(b.text.c_str()));
        a.var(k).sqltype = IXR_HOST_DATE;
        break;
      case IXR_HOST_LONG: {
        a.as(k, IXR_HOST_LONG, 8);
        const int64_t v = std::strtoll(b.text.c_str(), nullptr, 10);
        std::memcpy(a.buf(k), &v, 8);
        break;
      }
      case IXR_HOST_FLOAT: {
        a.as(k, IXR_HOST_FLOAT, 4);
        const float v = std::strtof(b.text.c_str(), nullptr);
        std::memcpy(a.buf(k), &v, 4);
        break;
      }
      case IXR_HOST_DOUBLE: a.dbl(k, std::strtod(b.text.c_str(), nullptr)); break;
      case IXR_HOST_DATETIME: {
        IxrDateTime dt{};
        dt.qual = static_cast<int16_t>(std::atoi(b.text.c_str()));
        EXPECT_EQ(ixr_datetime_from_text(b.text.c_str() + b.text.find('|') + 1, &dt), 0)
            << b.text;
        a.as(k, IXR_HOST_DATETIME, sizeof dt);
        std::memcpy(a.buf(k), &dt, sizeof dt);
        break;
      }
    }
  }

  static const char* hostName(int h) {
    switch (h) {
      case IXR_HOST_STRING: return "string";
      case IXR_HOST_DECIMAL: return "decimal";
      case IXR_HOST_SHORT: return "short";
      case IXR_HOST_INT: return "int";
      case IXR_HOST_LONG: return "long";
      case IXR_HOST_FLOAT: return "float";
      case IXR_HOST_DOUBLE: return "double";
      case IXR_HOST_DATE: return "date";
      case IXR_HOST_DATETIME: return "datetime";
    }
    return "?";
  }

  // Every oracle over one condition: "" when they agree, else what differs.
  std::string check(const Cond& c, bool markers = true) {
    const std::string p = c.text();
    Answer yes = ask("select id from t o where " + p);
    Answer no = ask("select id from t o where not (" + p + ")");
    Answer cs = ask("select id, case when " + p + " then 1 when not (" + p +
                    ") then 0 else 2 end from t o");
    Answer ix = ask("select id from ti o where " + p);
    const Col& oc = one(cols_);
    Answer ord = ask("select id from ti o where " + p + " order by " + oc.name +
                     (pick(0, 1) ? " desc" : "") + ", id");
    const Answer* all[] = {&yes, &no, &cs, &ix, &ord};
    const char* names[] = {"where p", "where not p", "case", "indexed", "indexed ordered"};
    int failed = 0;
    for (auto* a : all) failed += a->rc != 0;
    if (failed == 5) {
      ++refused_;
      return "";  // refused alike
    }
    if (failed) {
      std::string s = "refused on one side only:";
      for (int k = 0; k < 5; ++k)
        s += std::string(" ") + names[k] + "=" + std::to_string(all[k]->rc) +
             (all[k]->rc ? " (" + all[k]->err + ")" : "");
      return s;
    }
    std::vector<int> t1, t0, tu;
    for (auto& row : cs.rows) {
      const int id = std::atoi(row[0].c_str());
      (row[1] == "1" ? t1 : row[1] == "0" ? t0 : tu).push_back(id);
    }
    std::sort(t1.begin(), t1.end());
    std::sort(t0.begin(), t0.end());
    const std::vector<int> y = ids(yes.rows), n = ids(no.rows);
    if (ids(cs.rows) != allIds_) return "the CASE did not answer every row once";
    if (y != t1) return "where p " + list(y) + " but case says true for " + list(t1);
    if (n != t0) return "where not p " + list(n) + " but case says false for " + list(t0);
    if (ids(ix.rows) != y) return "indexed table answers " + list(ids(ix.rows)) + ", not " + list(y);
    if (ids(ord.rows) != y)
      return std::string("indexed, ordered by ") + oc.name + ": " + list(ids(ord.rows)) +
             ", not " + list(y);
    // Each column written as an expression of its own value answers the same rows.
    const std::string wp = c.text(true);
    Answer w = ask("select id from t o where " + wp);
    if (w.rc) return "with columns as expressions refused (" + w.err + "): " + wp;
    if (ids(w.rows) != y) return "with columns as expressions " + list(ids(w.rows)) + ": " + wp;
    if (!markers) return "";
    std::vector<Bind> binds;
    // Markers meet the columns, or the columns as expressions of their values.
    const std::string mp = markerText(c, binds, pick(0, 1));
    if (binds.empty()) return "";
    Area in(static_cast<int>(binds.size()));
    for (size_t k = 0; k < binds.size(); ++k) bindTo(in, static_cast<int>(k), binds[k]);
    Answer m = ask("select id from t o where " + mp, in.get());
    std::string how;
    for (auto& b : binds) how += std::string(" ") + hostName(b.host) + ":'" + b.text + "'";
    if (m.rc) return "with markers refused (" + m.err + "): " + mp + " bound" + how;
    if (ids(m.rows) != y)
      return "with markers " + list(ids(m.rows)) + " not " + list(y) + ": " + mp + " bound" + how;
    return "";
  }

  // The values of the columns a condition names, row by row, to read a finding by.
  std::string rowsOf(const std::string& p) {
    std::string sel = "id", out;
    for (auto& c : cols_)
      if (p.find(c.name) != std::string::npos) sel += std::string(", ") + c.name;
    for (auto& row : query("select " + sel + " from t order by id")) {
      for (auto& v : row) out += "[" + v + "] ";
      out += "\n";
    }
    return out;
  }

  // The smallest part of a failing condition that still fails.
  CondP shrink(CondP c) {
    for (bool again = true; again;) {
      again = false;
      for (auto& k : c->kids) {
        // A child alone, or a child shrunk in place.
        if (!check(*k, false).empty()) {
          c = k;
          again = true;
          break;
        }
      }
    }
    for (auto& k : c->kids) {
      auto saved = k;
      k = shrink(k);
      if (check(*c, false).empty()) k = saved;
    }
    return c;
  }

  // ---------------------------------------------------------------- order oracle

  // The pairs (x, y) of rows where `x.a op y.b` holds.
  std::set<std::pair<int, int>> rel(const std::string& a, const std::string& op,
                                    const std::string& b, std::string& err) {
    Answer r = ask("select x.id, y.id from t x, t y where x." + a + " " + op + " y." + b);
    std::set<std::pair<int, int>> s;
    if (r.rc) err = "x." + a + " " + op + " y." + b + ": " + r.err;
    for (auto& row : r.rows) s.insert({std::atoi(row[0].c_str()), std::atoi(row[1].c_str())});
    return s;
  }

  // ORDER BY, MIN, MAX, DISTINCT, COUNT(DISTINCT) and GROUP BY of one column agree with
  // its `<`, `=` and `<=`, and those are a total order over its non-NULL values.
  void checkOrder(const Col& c) {
    const std::string cn = c.name;
    std::string err;
    auto lt = rel(cn, "<", cn, err), eq = rel(cn, "=", cn, err), le = rel(cn, "<=", cn, err);
    ASSERT_EQ(err, "");
    std::vector<int> vals;
    for (auto& row : query("select id from t where " + cn + " is not null"))
      vals.push_back(std::atoi(row[0].c_str()));
    for (int x : vals)
      for (int y : vals) {
        const bool l = lt.count({x, y}), e = eq.count({x, y}), g = lt.count({y, x});
        ASSERT_EQ(l + e + g, 1) << cn << " rows " << x << ", " << y << ": not one of <, =, >";
        ASSERT_EQ(le.count({x, y}) == 1, l || e) << cn << " rows " << x << ", " << y;
        for (int z : vals)
          if (le.count({x, y}) && le.count({y, z})) {
            ASSERT_TRUE(le.count({x, z})) << cn << " <= is not transitive: " << x << y << z;
          }
      }
    for (auto& [x, y] : le)
      ASSERT_TRUE(std::count(vals.begin(), vals.end(), x)) << cn << " row " << x << " is NULL";
    // Classes of `=`.
    std::map<int, int> classOf;
    int classes = 0;
    std::map<int, int> sizes;
    for (int x : vals) {
      if (classOf.count(x)) continue;
      ++classes;
      for (int y : vals)
        if (eq.count({x, y})) classOf[y] = classes, sizes[classes]++;
    }
    for (const char* dir : {"", " desc"}) {
      Rows o = query("select id from t order by " + cn + dir);
      std::vector<int> seq;
      bool nullsDone = false, inNulls = false;
      for (auto& row : o) {
        const int id = std::atoi(row[0].c_str());
        const bool isNull = !classOf.count(id);
        if (isNull && !seq.empty() && !inNulls) inNulls = true;
        if (!isNull && inNulls) nullsDone = true;
        ASSERT_FALSE(nullsDone) << cn << dir << ": NULLs amid the values";
        if (!isNull) seq.push_back(id);
      }
      ASSERT_EQ(o.size(), static_cast<size_t>(nrows_));
      for (size_t k = 1; k < seq.size(); ++k) {
        const int x = *dir ? seq[k] : seq[k - 1], y = *dir ? seq[k - 1] : seq[k];
        ASSERT_TRUE(le.count({x, y}))
            << "order by " << cn << dir << " puts row " << seq[k - 1] << " before " << seq[k];
      }
      if (seq.empty() || *dir) continue;
      std::vector<int> first, last;
      for (int y : vals) {
        if (classOf[y] == classOf[seq.front()]) first.push_back(y);
        if (classOf[y] == classOf[seq.back()]) last.push_back(y);
      }
      std::sort(first.begin(), first.end());
      std::sort(last.begin(), last.end());
      EXPECT_EQ(ids(query("select id from t where " + cn + " = (select min(" + cn + ") from t)")),
                first)
          << "min(" << cn << ")";
      EXPECT_EQ(ids(query("select id from t where " + cn + " = (select max(" + cn + ") from t)")),
                last)
          << "max(" << cn << ")";
    }
    EXPECT_EQ(scalar("select count(distinct " + cn + ") from t"), std::to_string(classes)) << cn;
    const bool anyNull = vals.size() < static_cast<size_t>(nrows_);
    EXPECT_EQ(query("select distinct " + cn + " from t").size(),
              static_cast<size_t>(classes + anyNull))
        << "distinct " << cn;
    std::multiset<int> want, got;
    for (auto& [k, n] : sizes) want.insert(n);
    if (anyNull) want.insert(nrows_ - static_cast<int>(vals.size()));
    for (auto& row : query("select count(*) from t group by " + cn))
      got.insert(std::atoi(row[0].c_str()));
    EXPECT_EQ(got, want) << "group by " << cn;
  }

  // Two comparable columns: `x.a = y.b` respects each column's own `=`, and exactly one of
  // <, =, > holds between non-NULL values.
  void checkAcross(const Col& a, const Col& b) {
    std::string err;
    auto e = rel(a.name, "=", b.name, err), l = rel(a.name, "<", b.name, err),
         g = rel(a.name, ">", b.name, err);
    auto ea = rel(a.name, "=", a.name, err), eb = rel(b.name, "=", b.name, err);
    auto lb = rel(b.name, "<", b.name, err);
    if (!err.empty()) {
      // Refused: every comparison of the two must be.
      EXPECT_TRUE(e.empty() && l.empty() && g.empty()) << a.name << " vs " << b.name << ": " << err;
      return;
    }
    std::set<int> na, nb;
    for (auto& [x, y] : ea) na.insert(x);
    for (auto& [x, y] : eb) nb.insert(x);
    for (int x : na)
      for (int y : nb) {
        const int n = e.count({x, y}) + l.count({x, y}) + g.count({x, y});
        EXPECT_EQ(n, 1) << "x." << a.name << " vs y." << b.name << " rows " << x << ", " << y;
        if (n != 1) return;
        // Text beside a number compares as a number, while text beside text compares as
        // text: the columns' own orders carry over only between columns of one class.
        if (a.cls != b.cls) continue;
        for (int z : nb) {
          if (eb.count({y, z})) {
            EXPECT_EQ(e.count({x, y}), e.count({x, z}))
                << a.name << " = " << b.name << " rows " << x << ", " << y << " ~ " << z;
          }
          if (l.count({x, y}) && lb.count({y, z})) {
            EXPECT_TRUE(l.count({x, z})) << a.name << " < " << b.name << " rows " << x << y << z;
          }
        }
        for (int w : na) {
          if (ea.count({w, x})) {
            EXPECT_EQ(e.count({x, y}), e.count({w, y}))
                << a.name << " = " << b.name << " rows " << w << " ~ " << x << ", " << y;
          }
        }
      }
  }

  static uint64_t envNum(const char* name, uint64_t dflt) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : dflt;
  }
};

// Cases the random runs found, each the smallest form of its fault.
TEST_F(Meta, FoundCasesAnswerAsInformix) {
  ASSERT_EQ(exec("create table j (id integer, ch char(6), vc varchar(12), d2 decimal(8,2), "
                 "d4 decimal(12,4), mo money(8,2))"),
            0);
  ASSERT_EQ(exec("insert into j values (1, 'a', 'a ', 1, 1.0, 1)"), 0);
  ASSERT_EQ(exec("insert into j values (2, 'b', 'b', 2.5, 2.50, 2.5)"), 0);
  ASSERT_EQ(exec("insert into j values (3, NULL, 'c', NULL, 3, NULL)"), 0);
  struct Case {
    const char* sql;
    Rows want;
  } cases[] = {
      // A join on values equal under their collation but not byte for byte, which SQLite
      // ran through an automatic index with a Bloom filter.
      {"select x.id, y.id from j x, j y where x.vc = y.ch order by 1", {{"1", "1"}, {"2", "2"}}},
      {"select x.id, y.id from j x, j y where x.d2 = y.d4 order by 1", {{"1", "1"}, {"2", "2"}}},
      {"select x.id, y.id from j x, j y where x.d4 = y.mo order by 1", {{"1", "1"}, {"2", "2"}}},
      {"select count(*) from j x, j y where x.ch = y.vc and x.d2 = y.d4", {{"2"}}},
      {"select x.id from j x where exists (select 1 from j y where y.vc = x.ch) order by 1",
       {{"1"}, {"2"}}},
  };
  auto expectRows = [&](const auto& list) {
    for (const Case& c : list) {
      SCOPED_TRACE(c.sql);
      EXPECT_EQ(query(c.sql), c.want);
    }
  };
  expectRows(cases);
  // Text beside an integer compares as the number it reads as, with its fraction.
  ASSERT_EQ(exec("create table i (id integer, si smallint, it integer)"), 0);
  ASSERT_EQ(exec("insert into i values (1, 0, 1)"), 0);
  ASSERT_EQ(exec("insert into i values (2, 100, 100)"), 0);
  const Case texts[] = {
      {"select id from i where si = '0.10'", {}},
      {"select id from i where si in ('0.10', '1e2') order by id", {{"2"}}},
      {"select id from i where '0.10' < si order by id", {{"2"}}},
      {"select id from i where it between '0.10' and '99.99'", {{"1"}}},
      {"select id from i where it not between ' 1.5' and '100'", {{"1"}}},
      {"select id from i where si + 0 = '100.0'", {{"2"}}},
      // An IN list's decimals beside an integer no double holds apart from it.
      {"select id from i where it in (100.00000000000000001)", {}},
      {"select id from i where it in (100.00000000000000001, 1) order by id", {{"1"}}},
      {"select id from i where si not in ('100.00000000000000001', 1.5) order by id",
       {{"1"}, {"2"}}},
      {"select id from i where it in (100.00, 0.5)", {{"2"}}},
      {"select case si when '0.10' then 'x' when '100' then 'y' end from i order by id",
       {{"NULL"}, {"y"}}},
  };
  expectRows(texts);
  int rc = 0;
  query("select id from i where si = 'abc'", nullptr, &rc);
  EXPECT_EQ(rc, IXR_E_CHAR_TO_NUMBER);
  // A DATETIME or INTERVAL has no comparison with a number or the other's kind: refused,
  // where each answered false (and NOT of it true).
  ASSERT_EQ(exec("create table dt (id integer, dh datetime hour to second, iv interval day to "
                 "day, n decimal(8,2), da date)"),
            0);
  ASSERT_EQ(exec("insert into dt values (1, datetime(12:00:00) hour to second, interval(1) day "
                 "to day, 1, '01/31/2024')"),
            0);
  for (const char* sql :
       {"select id from dt where not (dh = n)", "select id from dt where dh <> 5",
        "select id from dt where iv in (1, 2)", "select id from dt where dh in (select n from dt)",
        "select id from dt where iv not between 0 and n", "select id from dt where iv < da",
        "select id from dt where case dh when 1 then 1 end is null",
        "select id from dt where dh > iv"}) {
    SCOPED_TRACE(sql);
    query(sql, nullptr, &rc);
    EXPECT_EQ(rc, IXR_E_BAD_CONVERSION);
  }
  EXPECT_EQ(query("select id from dt where dh = '12:00:00' and iv = '1' and da = "
                  "datetime(2024-01-31) year to day and dh is not null"),
            (Rows{{"1"}}));
  // A SMALLFLOAT beside a number of more digits: the number takes the float's precision,
  // written as a decimal, an exponent or text, or bound as text, double or float.
  ASSERT_EQ(exec("create table f (id integer, sf smallfloat)"), 0);
  ASSERT_EQ(exec("insert into f values (1, 0.1)"), 0);
  ASSERT_EQ(exec("insert into f values (2, 16777216)"), 0);
  for (const char* sql : {"select id from f where sf = 0.1", "select id from f where sf = 0.1e0",
                          "select id from f where sf = '0.1'", "select id from f where 1e-1 = sf",
                          "select id from f where sf between 0.1e0 and 0.1",
                          "select id from f where sf in (0.1e0, 3)"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(query(sql), (Rows{{"1"}}));
  }
  struct Marked {
    const char* sql;
    std::function<void(Area&)> bind;
    Rows want;
  } marked[] = {
      {"select id from f where sf = ?", [](Area& a) { a.str(0, "0.1"); }, {{"1"}}},
      {"select id from f where sf = ?", [](Area& a) { a.dbl(0, 0.1); }, {{"1"}}},
      {"select id from f where sf <= ?", [](Area& a) { a.dbl(0, 0.1); }, {{"1"}}},
      {"select id from f where sf > ?", [](Area& a) { a.dbl(0, 0.1); }, {{"2"}}},
      {"select id from f where sf between ? and ?",
       [](Area& a) { a.str(0, "0").str(1, "0.1"); }, {{"1"}}},
      {"select id from f where sf in (?)", [](Area& a) { a.str(0, "0.1"); }, {{"1"}}},
      {"select id from f where sf = ?", [](Area& a) { a.i32(0, 16777217); }, {{"2"}}},
      // Beside an integer a bound decimal keeps its fraction however far down it is.
      {"select id from i where it = ?", [](Area& a) { a.str(0, "100.00000000000000001"); }, {}},
      {"select id from i where it in (?, 7)",
       [](Area& a) { decimal(a, 0, "100.00000000000000001"); }, {}},
      {"select id from i where it < ? order by id",
       [](Area& a) { decimal(a, 0, "100.00000000000000001"); }, {{"1"}, {"2"}}},
      {"select id from i where it > ?", [](Area& a) { a.str(0, "99.99999999999999999"); },
       {{"2"}}},
      {"select id from i where si <= ?", [](Area& a) { a.str(0, "-0.00000000000000001"); }, {}},
  };
  for (auto& m : marked) {
    SCOPED_TRACE(m.sql);
    Area in(2);
    m.bind(in);
    EXPECT_EQ(query(m.sql, in.get()), m.want);
  }
}

TEST_F(Meta, EveryColumnOrdersAsItCompares) {
  rng_.seed(envNum("KES_META_SEED", 38));
  makeTables(36);
  if (HasFatalFailure()) return;
  for (auto& c : cols_) {
    SCOPED_TRACE(c.name);
    checkOrder(c);
    if (HasFatalFailure()) return;
  }
  for (size_t i = 0; i < cols_.size(); ++i)
    for (size_t j = 0; j < cols_.size(); ++j)
      if (i != j && comparable(cols_[i].cls, cols_[j].cls)) checkAcross(cols_[i], cols_[j]);
}

TEST_F(Meta, RandomConditionsAgreeWithThemselves) {
  const uint64_t seed = envNum("KES_META_SEED", 38);
  const uint64_t cases = envNum("KES_META_CASES", 300);
  rng_.seed(seed);
  makeTables(36);
  if (HasFatalFailure()) return;
  int found = 0;
  std::set<std::string> seen;
  for (uint64_t k = 0; k < cases && found < 20; ++k) {
    CondP c = cond(pick(0, 3));
    const std::string why = check(*c);
    if (why.empty()) continue;
    CondP small = check(*c, false).empty() ? c : shrink(c);
    const std::string swhy = small == c ? why : check(*small, false);
    if (!seen.insert(small->text()).second) continue;
    ++found;
    ADD_FAILURE() << "seed " << seed << " case " << k << ": where " << small->text() << "\n  "
                  << swhy << "\n  (whole: " << c->text() << ")\n" << rowsOf(small->text());
  }
  // A run where nearly every condition is refused would prove nothing.
  std::fprintf(stderr, "%llu conditions, %d refused alike, %d findings\n",
               static_cast<unsigned long long>(cases), refused_, found);
  EXPECT_LT(refused_, static_cast<int>(cases) / 2);
}

}  // namespace
}  // namespace ixrtest
