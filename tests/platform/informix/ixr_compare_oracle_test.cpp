// Random expressions over random INTEGER, SMALLINT, DECIMAL(p,s), floating DECIMAL(p),
// MONEY and FLOAT values (arithmetic, negation, searched and simple CASE), each asked of the
// embedded server in the ways SQLite compares values (ORDER BY, MIN and MAX, DISTINCT,
// COUNT(DISTINCT), GROUP BY, WHERE with comparisons, BETWEEN and IN, UNION, SUM) and
// answered again here: exactly for integers and decimals (values scaled by 10^12 in 128-bit
// integers), in doubles by the same steps for FLOAT. The values collide across scales and
// sort differently as text. CHAR and VARCHAR expressions are asked the same of values that
// differ in trailing blanks, letter case and digit counts. A fixed seed and a bounded number
// of expressions run in the test command; KES_ORACLE_SEED and KES_ORACLE_ROUNDS run others.
#include "tests/platform/informix/ixr_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>

namespace ixrtest {
namespace {

using i128 = __int128;
// Checks the embedded server's comparisons against answers computed here. Oracle draws rows and
// expression trees from one seeded generator, and each Node carries three things together: its SQL
// text, the kind of result the server gives it, and an eval lambda that computes the same value
// for a Row. One tree can therefore be both sent to the server and evaluated locally. Each round
// evaluates the trees over all rows and checks every query's text answer through same(), cmpV and
// cmpAcross, with conditions in three-valued logic. The text test repeats this with TextOracle,
// TextNode and cmpText.
constexpr int kPlaces = 12;  // fraction digits of the exact values
// 10^kPlaces, so an exact value x stands for x / 10^12; 2.5 is held as 2500000000000. Because
// every exact kind is scaled alike, 2, 2.00 and 2.0000 share one x and compare with plain integer
// operators.
const i128 kScale = [] {
  i128 s = 1;
  for (int k = 0; k < kPlaces; ++k) s *= 10;
  return s;
}();

// The result kind decides how values meet: both exact kinds compare as scaled integers, and kFloat
// forces doubles.
enum Kind { kInt, kDec, kFloat };

// A value as the server must answer it: exact (kInt, kDec) or a double (kFloat).
struct V {
  // Defaults to NULL, so V{} is the NULL answer every eval lambda returns. Only one of x and r is
  // meaningful, chosen by the Kind carried beside the value.
  bool null = true;
  i128 x = 0;
  double r = 0;
};

// Prints a scaled value as plain decimal text: sign, integer digits, then up to twelve fraction
// digits with trailing zeros dropped and no point when none remain. For example, -2500000000000
// prints as "-2.5" and 3000000000000 as "3".
std::string exactText(i128 v) {
  bool neg = v < 0;
  if (neg) v = -v;
  i128 ip = v / kScale, fp = v % kScale;
  std::string is;
  // A do-while, so an integer part of zero still yields the digit "0".
  do {
    is.insert(is.begin(), static_cast<char>('0' + static_cast<int>(ip % 10)));
    ip /= 10;
  } while (ip > 0);
  // Filled from the last place backwards so leading fraction zeros survive: 0.05 gives fp =
  // 50000000000, then "050000000000", then "05".
  std::string fs(kPlaces, '0');
  for (int k = kPlaces - 1; k >= 0; --k, fp /= 10)
    fs[static_cast<size_t>(k)] = static_cast<char>('0' + static_cast<int>(fp % 10));
  while (!fs.empty() && fs.back() == '0') fs.pop_back();
  return (neg ? "-" : "") + is + (fs.empty() ? "" : "." + fs);
}

// The double nearest an exact value, as the server converts a DECIMAL's text.
double toDouble(i128 v) { return std::strtod(exactText(v).c_str(), nullptr); }

// A decimal text the server answered, exactly; nullopt when it has more places.
std::optional<i128> parseExact(const std::string& t) {
  // Reads an optional '-', then digits, counting places after the first '.'. A second '.', a blank
  // or an exponent letter fails the parse. Digits past the twelfth place are accepted only when
  // they are zeros, so "2.5000000000000" still parses but a value needing more precision does not.
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && t[i] == '-') neg = true, ++i;
  i128 v = 0;
  int places = -1;
  for (; i < t.size(); ++i) {
    if (t[i] == '.' && places < 0) {
      places = 0;
      continue;
    }
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    if (places >= 0 && ++places > kPlaces) {
      if (t[i] != '0') return std::nullopt;
      continue;
    }
    v = v * 10 + (t[i] - '0');
  }
  // Scales up by the places not written: "1.5" has places 1, so 15 is multiplied eleven times by
  // 10, giving 1500000000000. "2" has no point, so it is multiplied twelve times.
  for (int k = std::max(places, 0); k < kPlaces; ++k) v *= 10;
  return neg ? -v : v;
}

// One row of table o. a and s may be NULL. d, e, m and p are scaled by kScale like V::x. f holds a
// double whose quarter-step values print exactly.
struct Row {
  int id;
  std::optional<int> a, s;
  i128 d, e, m, p;
  double f;
};

// The eval lambda must compute what the server computes for sql. col is false only for constants,
// and the flag is ORed up through binary and negation.
struct Node {
  std::string sql;
  Kind kind;
  std::function<V(const Row&)> eval;
  bool col = true;  // names a column somewhere
};

// A condition's value: 1 true, 0 false, -1 unknown (a NULL met).
struct Pred {
  std::string sql;
  std::function<int(const Row&)> eval;
};

V exactV(i128 x) { return V{false, x, 0}; }
V realV(double r) { return V{false, 0, r}; }
// An exact value turns into a double through its decimal text, as the server converts a DECIMAL,
// rather than by dividing x by kScale.
double asDouble(const V& v, Kind k) { return k == kFloat ? v.r : toDouble(v.x); }

i128 pow10(int n) {
  i128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// Two values compared as Informix compares them: exactly, or as doubles beside a FLOAT.
// -2 for a NULL.
int cmpAcross(const V& a, Kind ka, const V& b, Kind kb) {
  // A NULL on either side yields -2, which truth maps to unknown. A FLOAT on either side sends
  // both values through asDouble; otherwise the scaled integers compare, so INTEGER 2 equals
  // DECIMAL 2.0000.
  if (a.null || b.null) return -2;
  if (ka == kFloat || kb == kFloat) {
    const double x = asDouble(a, ka), y = asDouble(b, kb);
    return x < y ? -1 : x > y;
  }
  return a.x < b.x ? -1 : a.x > b.x;
}

// Any operator not listed before it is taken as "<>".
int truth(int cmp, const std::string& op) {
  if (cmp == -2) return -1;
  return op == "<"    ? cmp < 0
         : op == "<=" ? cmp <= 0
         : op == "="  ? cmp == 0
         : op == ">"  ? cmp > 0
         : op == ">=" ? cmp >= 0
                      : cmp != 0;
}

// Kleene logic: false decides AND, true decides OR, and otherwise unknown spreads. NOT leaves
// unknown as it is.
int and3(int p, int q) { return p == 0 || q == 0 ? 0 : p == 1 && q == 1 ? 1 : -1; }
int or3(int p, int q) { return p == 1 || q == 1 ? 1 : p == 0 && q == 0 ? 0 : -1; }
int not3(int p) { return p == -1 ? -1 : 1 - p; }

Kind wider(Kind a, Kind b) {
  // FLOAT outranks DECIMAL, which outranks INTEGER. CASE uses this to type its branches.
  return a == kFloat || b == kFloat ? kFloat : a == kDec || b == kDec ? kDec : kInt;
}

// A value of kind from as a value of the wider kind to.
V widen(V v, Kind from, Kind to) {
  // Only fills r when an exact value moves to FLOAT; x and NULL values are left alone.
  if (!v.null && to == kFloat && from != kFloat) v.r = toDouble(v.x);
  return v;
}

// Every pick draws from rng_, so one seed replays the same rows and expressions only if calls come
// in the same order. The tests interleave expr, pred, constant and pick, so changing any call
// shifts all later rounds.
class Oracle {
 public:
  explicit Oracle(uint64_t seed) : rng_(seed) {}

  std::vector<Row> rows(int n) {
    std::vector<Row> out;
    for (int id = 1; id <= n; ++id) {
      Row r;
      r.id = id;
      // Small values meet again at other scales: 2, 2.00, 2.0000, 2.0.
      const int common = pick(-6, 6);
      // Draws 1 in 10 leave a as NULL; the draw for s works the same way.
      if (pick(0, 9) == 0)
        r.a = std::nullopt;
      else
        r.a = pick(0, 2) == 0 ? common : pick(-30, 30);
      // Two places: pick 1234 gives 12.34, while common -3 gives -300 * 10^10, the exact value -3.
      r.d = (pick(0, 2) == 0 ? i128(common) * 100 : i128(pick(-9999, 9999))) * (kScale / 100);
      // Four places, up to ±9.9999; m steps by 0.25 up to ±249.75, and f by 0.25 up to ±50.
      r.e = (pick(0, 2) == 0 ? i128(common) * 10000 : i128(pick(-99999, 99999))) * (kScale / 10000);
      r.m = (pick(0, 2) == 0 ? i128(common) * 100 : i128(pick(-999, 999) * 25)) * (kScale / 100);
      r.f = pick(0, 2) == 0 ? common : pick(-200, 200) * 0.25;
      if (pick(0, 9) == 0)
        r.s = std::nullopt;
      else
        r.s = pick(0, 2) == 0 ? common : pick(-300, 300);
      // Six digits at most, at any place: 120000000, 0.125, -99.5.
      switch (pick(0, 3)) {
        case 0: r.p = i128(common) * kScale; break;
        case 1: r.p = i128(pick(-999, 999)) * pow10(pick(3, 5)) * kScale; break;
        default: r.p = i128(pick(-999999, 999999)) * (kScale / pow10(pick(0, 3))); break;
      }
      out.push_back(r);
    }
    return out;
  }

  static std::string insert(const Row& r) {
    char f[64];
    // %.17g gives enough digits to read the same double back. Values are listed in the table's
    // column order: id, a, d, e, f, m, s, p.
    std::snprintf(f, sizeof f, "%.17g", r.f);
    return "insert into o values (" + std::to_string(r.id) + ", " +
           (r.a ? std::to_string(*r.a) : std::string("null")) + ", " + exactText(r.d) + ", " +
           exactText(r.e) + ", " + f + ", " + exactText(r.m) + ", " +
           (r.s ? std::to_string(*r.s) : std::string("null")) + ", " + exactText(r.p) + ")";
  }

  // An expression over at least one column (a constant alone would be an ordinal).
  Node expr() {
    // Retries until the tree names a column, since an integer constant alone after ORDER BY or
    // GROUP BY reads as a column position. Two draws in three extend the term with a leaf.
    for (;;) {
      Node t = term();
      if (pick(0, 2) != 0) t = binary(t, leaf(), op());
      if (t.col) return t;
    }
  }

  // A condition: a comparison, BETWEEN or IN, each of them maybe negated, over
  // expressions, columns and constants of every kind.
  Pred pred() {
    Node x = pick(0, 1) ? leaf() : term();
    switch (pick(0, 2)) {
      case 0: {
        static const char* kOps[] = {"<", "<=", "=", ">", ">=", "<>"};
        const std::string o = kOps[pick(0, 5)];
        Node y = pick(0, 2) ? leaf() : term();
        // Evals and kinds are copied into the lambda because x and y are locals that die when pred
        // returns.
        auto xe = x.eval, ye = y.eval;
        const Kind xk = x.kind, yk = y.kind;
        return {paren(x.sql) + " " + o + " " + paren(y.sql),
                [=](const Row& r) { return truth(cmpAcross(xe(r), xk, ye(r), yk), o); }};
      }
      case 1: {
        const bool neg = pick(0, 2) == 0;
        Node lo = leaf(), hi = pick(0, 1) ? leaf() : constNode();
        auto xe = x.eval, le = lo.eval, he = hi.eval;
        const Kind xk = x.kind, lk = lo.kind, hk = hi.kind;
        return {paren(x.sql) + (neg ? " not" : "") + " between " + paren(lo.sql) + " and " +
                    paren(hi.sql),
                [=](const Row& r) {
                  const V v = xe(r);
                  // BETWEEN is computed as x >= lo AND x <= hi, so lo above hi makes it false
                  // rather than an error. NOT keeps unknown unknown, so a NULL bound drops the row
                  // under either form.
                  const int t = and3(truth(cmpAcross(v, xk, le(r), lk), ">="),
                                     truth(cmpAcross(v, xk, he(r), hk), "<="));
                  return neg ? not3(t) : t;
                }};
      }
      default: {
        const bool neg = pick(0, 2) == 0;
        std::vector<Node> items;
        const int n = pick(1, 4);
        for (int k = 0; k < n; ++k) items.push_back(pick(0, 1) ? constNode() : leaf());
        if (pick(0, 3) == 0) items.push_back(term());
        std::string sql = paren(x.sql) + (neg ? " not" : "") + " in (";
        for (size_t k = 0; k < items.size(); ++k) sql += (k ? ", " : "") + items[k].sql;
        auto xe = x.eval;
        const Kind xk = x.kind;
        return {sql + ")", [=](const Row& r) {
                  const V v = xe(r);
                  // Starts false and ORs each equality. With no match, one NULL item leaves the
                  // result unknown, so that row fails IN and NOT IN alike.
                  int t = 0;
                  for (const Node& i : items)
                    t = or3(t, truth(cmpAcross(v, xk, i.eval(r), i.kind), "="));
                  return neg ? not3(t) : t;
                }};
      }
    }
  }

  // A decimal literal of up to three places, or an integer.
  std::string constant() {
    // Each entry parses with parseExact. Kind follows from the point alone, so "3.00" is kDec and
    // equals integer 3.
    static const char* kConsts[] = {"2",     "-3",   "0",     "1.5", "0.25",
                                    "-2.50", "3.00", "0.125", "10",  "-0.5"};
    return kConsts[pick(0, 9)];
  }

  // Dereferences without a check, so it must receive text that parseExact accepts, such as the
  // constants above.
  static V literal(const std::string& text) { return exactV(*parseExact(text)); }
  static Kind literalKind(const std::string& text) {
    return text.find('.') == std::string::npos ? kInt : kDec;
  }

  // Both bounds are inclusive.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  Node constNode() {
    std::string c = constant();
    V v = literal(c);
    // col false marks a tree made of this constant alone.
    return {c, literalKind(c), [v](const Row&) { return v; }, false};
  }

  Node leaf() {
    // Seven columns and, in one draw of eight, a constant. a and s are scaled by kScale so they
    // compare directly with decimals.
    switch (pick(0, 7)) {
      case 0:
        return {"a", kInt, [](const Row& r) { return r.a ? exactV(i128(*r.a) * kScale) : V{}; }};
      case 1: return {"d", kDec, [](const Row& r) { return exactV(r.d); }};
      case 2: return {"e", kDec, [](const Row& r) { return exactV(r.e); }};
      case 3: return {"f", kFloat, [](const Row& r) { return realV(r.f); }};
      case 4: return {"m", kDec, [](const Row& r) { return exactV(r.m); }};
      case 5:
        return {"s", kInt, [](const Row& r) { return r.s ? exactV(i128(*r.s) * kScale) : V{}; }};
      case 6: return {"p", kDec, [](const Row& r) { return exactV(r.p); }};
      default: return constNode();
    }
  }

  // CASE WHEN c1 THEN b1 [WHEN c2 THEN b2] [ELSE b3] END, or its simple form CASE x WHEN
  // v1 THEN b1 ..., whose WHEN values compare with x as = does. It answers its branches'
  // values in the widest of their kinds; NULL when no branch is taken.
  Node caseNode() {
    const bool simple = pick(0, 1) == 1;
    // The searched form leaves x as an empty Node, which is never evaluated.
    Node x = simple ? leaf() : Node{};
    std::vector<std::pair<Pred, Node>> whens;
    const int n = pick(1, 2);
    for (int k = 0; k < n; ++k) {
      Pred c;
      if (simple) {
        Node w = pick(0, 1) ? constNode() : leaf();
        auto xe = x.eval, we = w.eval;
        const Kind xk = x.kind, wk = w.kind;
        // The WHEN text is the value alone. Since the test uses "=", a NULL operand or WHEN value
        // never takes that branch.
        c = {w.sql, [=](const Row& r) { return truth(cmpAcross(xe(r), xk, we(r), wk), "="); }};
      } else {
        c = pred();
      }
      whens.emplace_back(c, pick(0, 3) ? leaf() : constNode());
    }
    std::optional<Node> other;
    if (pick(0, 3) != 0) other = pick(0, 2) ? leaf() : constNode();
    // The CASE's kind is the widest of its THEN and ELSE kinds. A DECIMAL branch beside a FLOAT
    // one is therefore answered as a double.
    Kind k = whens[0].second.kind;
    for (const auto& w : whens) k = wider(k, w.second.kind);
    if (other) k = wider(k, other->kind);
    std::string sql = simple ? "case " + paren(x.sql) : "case";
    for (const auto& [c, b] : whens) sql += " when " + c.sql + " then " + paren(b.sql);
    if (other) sql += " else " + paren(other->sql);
    // The first condition that is exactly true wins; unknown counts as not taken. With no ELSE, an
    // unmatched row gets V{}, meaning NULL.
    return {sql + " end", k, [=](const Row& r) {
              for (const auto& [c, b] : whens)
                if (c.eval(r) == 1) return widen(b.eval(r), b.kind, k);
              return other ? widen(other->eval(r), other->kind, k) : V{};
            }};
  }

  std::string op() {
    static const char* kOps[] = {"+", "-", "*"};
    return kOps[pick(0, 2)];
  }

  Node term() {
    Node l = leaf();
    // Five ways: the leaf alone, its negation, its division, a binary with another leaf, or a
    // CASE.
    switch (pick(0, 4)) {
      case 0: return l;
      case 4: return caseNode();
      case 1: {
        auto ev = l.eval;
        return {"- " + paren(l.sql), l.kind,
                [ev](const Row& r) {
                  V v = ev(r);
                  // Negating both fields keeps the value right for either kind, and the null flag
                  // is untouched.
                  v.x = -v.x;
                  v.r = -v.r;
                  return v;
                },
                l.col};
      }
      case 2: {
        // Division by a number whose quotient stays exact in decimal (and for a FLOAT, in
        // binary).
        static const int kDiv[] = {2, 4, 8, 5};
        // A FLOAT is divided only by 2, 4 or 8, because a fifth is not exact in binary. Exact
        // kinds may also take 5.
        const int k = kDiv[pick(0, l.kind == kFloat ? 2 : 3)];
        Node d{std::to_string(k), kInt, [k](const Row&) { return exactV(i128(k) * kScale); },
               false};
        return binary(l, d, "/");
      }
      default: return binary(l, leaf(), op());
    }
  }

  static std::string paren(const std::string& s) {
    // Any text with a blank gets parentheses, so "- d" and "d + 2" nest safely while "d" or "-3"
    // stay bare.
    return s.find_first_of(" ") == std::string::npos ? s : "(" + s + ")";
  }

  static Node binary(const Node& l, const Node& r, const std::string& op) {
    // INTEGER stays INTEGER only for + - * of two integers; division or any DECIMAL gives DECIMAL,
    // and any FLOAT gives FLOAT.
    Kind k = l.kind == kFloat || r.kind == kFloat            ? kFloat
             : l.kind == kInt && r.kind == kInt && op != "/" ? kInt
                                                             : kDec;
    auto le = l.eval, re = r.eval;
    Kind lk = l.kind, rk = r.kind;
    char o = op[0];
    return {paren(l.sql) + " " + op + " " + paren(r.sql), k,
            [le, re, lk, rk, k, o](const Row& row) {
              V a = le(row), b = re(row);
              // NULL on either side gives NULL for every operator.
              if (a.null || b.null) return V{};
              if (k == kFloat) {
                double x = asDouble(a, lk), y = asDouble(b, rk);
                return realV(o == '+' ? x + y : o == '-' ? x - y : o == '*' ? x * y : x / y);
              }
              switch (o) {
                // Both operands share the 10^12 scale, so sums and differences need no rescaling.
                case '+': return exactV(a.x + b.x);
                case '-': return exactV(a.x - b.x);
                // In two steps, so that no product passes 128 bits.
                case '*': return exactV(a.x / kScale * b.x + a.x % kScale * b.x / kScale);
                // Rescales before dividing: 3 / 2 is 3e12 * 1e12 / 2e12 = 1.5e12. The only '/'
                // built comes from term, whose divisors are fixed nonzero integers.
                default: return exactV(a.x * kScale / b.x);
              }
            },
            l.col || r.col};
  }

  std::mt19937_64 rng_;
};

// Total order of one kind's values, NULL lowest.
int cmpV(const V& p, const V& q, Kind k) {
  // Unlike cmpAcross, two NULLs compare equal and sort below every value. This lets sorting and
  // grouping treat NULL as one group placed first.
  if (p.null || q.null) return (p.null ? 0 : 1) - (q.null ? 0 : 1);
  if (k == kFloat) return p.r < q.r ? -1 : p.r > q.r;
  return p.x < q.x ? -1 : p.x > q.x;
}

// Whether the server's text is the value v of kind k.
bool same(const std::string& text, const V& v, Kind k) {
  // Exact answers go through parseExact, so "2.00", "2" and "2.0000" all match 2e12. A FLOAT
  // answer must parse completely and equal the double exactly.
  if (v.null) return text == "NULL";
  if (k == kFloat) {
    char* end = nullptr;
    double r = std::strtod(text.c_str(), &end);
    return end && *end == 0 && r == v.r;
  }
  auto x = parseExact(text);
  return x && *x == v.x;
}

// Used only in failure messages.
std::string show(const V& v, Kind k) {
  if (v.null) return "NULL";
  if (k == kFloat) {
    char b[64];
    std::snprintf(b, sizeof b, "%.17g", v.r);
    return b;
  }
  return exactText(v.x);
}

class CompareOracle : public IxrTest {
 protected:
  void SetUp() override {
    IxrTest::SetUp();
    makeDb();
    const char* seedEnv = std::getenv("KES_ORACLE_SEED");
    const char* roundsEnv = std::getenv("KES_ORACLE_ROUNDS");
    // A non-numeric KES_ORACLE_ROUNDS gives 0 through atoi, which means each test's own bound.
    seed_ = seedEnv ? std::strtoull(seedEnv, nullptr, 10) : 20240611;
    rounds_ = roundsEnv ? std::atoi(roundsEnv) : 0;
  }
  uint64_t seed_ = 0;
  int rounds_ = 0;  // 0: the test's own bound
};

TEST_F(CompareOracle, ExpressionsCompareAsTheirExactValues) {
  const uint64_t seed = seed_;
  const int rounds = rounds_ ? rounds_ : 60;
  Oracle gen(seed);
  // The column types match Row: a INTEGER, d and e DECIMAL, f FLOAT, m MONEY, s SMALLINT, and p a
  // floating DECIMAL(6).
  ASSERT_EQ(exec("create table o (id integer, a integer, d decimal(8,2), e decimal(12,4), "
                 "f float, m money(8,2), s smallint, p decimal(6))"),
            0);
  const std::vector<Row> rows = gen.rows(30);
  for (const Row& r : rows) ASSERT_EQ(exec(Oracle::insert(r)), 0) << Oracle::insert(r);
  // Built after the inserts, so queries over d run with an index present.
  ASSERT_EQ(exec("create index od on o (d)"), 0);

  for (int round = 0; round < rounds; ++round) {
    const Node x = gen.expr();
    // y is used only by the join, the IN subquery and UNION.
    const Node y = gen.expr();
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + x.sql +
                 " | " + y.sql);
    std::vector<std::pair<V, int>> vals;
    for (const Row& r : rows) vals.emplace_back(x.eval(r), r.id);
    const Kind k = x.kind;

    // ORDER BY, both ways, ties by id.
    for (bool desc : {false, true}) {
      auto want = vals;
      // desc negates only the value comparison; ties always stay by ascending id, as ", id" asks.
      // With cmpV, NULLs come first ascending and last descending.
      std::sort(want.begin(), want.end(), [&](const auto& p, const auto& q) {
        int c = cmpV(p.first, q.first, k);
        if (desc) c = -c;
        return c != 0 ? c < 0 : p.second < q.second;
      });
      Rows got = query("select id from o order by " + x.sql + (desc ? " desc" : "") + ", id");
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i][0], std::to_string(want[i].second))
            << "order by position " << i << (desc ? " desc" : "");
    }

    // MIN and MAX.
    {
      // Both start as NULL and stay NULL when every value is, which is what MIN and MAX answer
      // then.
      V lo, hi;
      for (const auto& [v, id] : vals) {
        if (v.null) continue;
        if (lo.null || cmpV(v, lo, k) < 0) lo = v;
        if (hi.null || cmpV(v, hi, k) > 0) hi = v;
      }
      Rows got = query("select min(" + x.sql + "), max(" + x.sql + ") from o");
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(same(got[0][0], lo, k)) << got[0][0] << " want " << show(lo, k);
      EXPECT_TRUE(same(got[0][1], hi, k)) << got[0][1] << " want " << show(hi, k);
    }

    // DISTINCT, COUNT(DISTINCT) and GROUP BY: one value, one group, whatever the scale.
    std::vector<std::pair<V, int>> groups;  // value, rows
    {
      auto sorted = vals;
      std::sort(sorted.begin(), sorted.end(), [&](const auto& p, const auto& q) {
        const int c = cmpV(p.first, q.first, k);
        return c != 0 ? c < 0 : p.second < q.second;
      });
      for (const auto& [v, id] : sorted) {
        // Runs of values equal under cmpV form one group, so 2 and 2.00 count together and all
        // NULLs make one group. For values 2, 2.00, NULL, 3, there are three groups and two
        // non-null.
        if (!groups.empty() && cmpV(groups.back().first, v, k) == 0)
          ++groups.back().second;
        else
          groups.emplace_back(v, 1);
      }
      size_t nonNull = 0;
      for (const auto& g : groups) nonNull += g.first.null ? 0 : 1;
      // DISTINCT counts the NULL group, while COUNT(DISTINCT) does not, hence nonNull.
      EXPECT_EQ(query("select count(*) from (select distinct " + x.sql + " from o)")[0][0],
                std::to_string(groups.size()));
      EXPECT_EQ(query("select count(distinct " + x.sql + ") from o")[0][0],
                std::to_string(nonNull));
      Rows got = query("select " + x.sql + ", count(*) from o group by 1 order by 1");
      ASSERT_EQ(got.size(), groups.size());
      for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_TRUE(same(got[i][0], groups[i].first, k))
            << "group " << i << ": " << got[i][0] << " want " << show(groups[i].first, k);
        EXPECT_EQ(got[i][1], std::to_string(groups[i].second)) << "group " << i;
      }
    }

    // WHERE against a constant.
    {
      // Drawn from gen after the expressions, so these draws are part of the replayed sequence.
      const std::string c = gen.constant();
      const V cv = Oracle::literal(c);
      const char* ops[] = {"<", "<=", "=", ">", ">=", "<>"};
      const std::string op = ops[gen.pick(0, 5)];
      std::string want;
      for (const auto& [v, id] : vals) {
        if (v.null) continue;
        int cmp = k == kFloat ? (v.r < toDouble(cv.x) ? -1 : v.r > toDouble(cv.x))
                              : (v.x < cv.x ? -1 : v.x > cv.x);
        bool hit = op == "<"    ? cmp < 0
                   : op == "<=" ? cmp <= 0
                   : op == "="  ? cmp == 0
                   : op == ">"  ? cmp > 0
                   : op == ">=" ? cmp >= 0
                                : cmp != 0;
        if (hit) want += std::to_string(id) + " ";
      }
      std::string got;
      for (const auto& r :
           query("select id from o where " + x.sql + " " + op + " " + c + " order by id"))
        got += r[0] + " ";
      EXPECT_EQ(got, want) << "where " << op << " " << c;
    }

    // WHERE over comparisons, BETWEEN and IN, alone and joined.
    for (int k = 0; k < 2; ++k) {
      Pred c = gen.pred();
      if (k == 1) {
        const Pred q = gen.pred();
        const bool both = gen.pick(0, 1) == 1;
        auto ce = c.eval, qe = q.eval;
        c = {"(" + c.sql + (both ? ") and (" : ") or (") + q.sql + ")",
             [=](const Row& r) { return both ? and3(ce(r), qe(r)) : or3(ce(r), qe(r)); }};
      }
      std::string want, got;
      for (const Row& r : rows)
        if (c.eval(r) == 1) want += std::to_string(r.id) + " ";
      for (const auto& r : query("select id from o where " + c.sql + " order by id"))
        got += r[0] + " ";
      EXPECT_EQ(got, want) << "where " << c.sql;
    }

    // Two derived tables joined on their computed columns, and IN over a subquery: the
    // values meet as the columns of no declared type they have become.
    {
      int pairs = 0;
      std::string want;
      for (const Row& r : rows) {
        int in = 0;
        for (const Row& q : rows) {
          // A pair counts only on equality; a NULL gives -2, so it never joins.
          const int c = cmpAcross(x.eval(r), x.kind, y.eval(q), y.kind);
          pairs += c == 0;
          in = or3(in, truth(c, "="));
        }
        if (in == 1) want += std::to_string(r.id) + " ";
      }
      EXPECT_EQ(query("select count(*) from (select " + x.sql + " xv from o) p, (select " + y.sql +
                      " yv from o) q where p.xv = q.yv")[0][0],
                std::to_string(pairs))
          << "join";
      std::string got;
      for (const auto& r : query("select id from o where " + x.sql + " in (select " + y.sql +
                                 " from o) order by id"))
        got += r[0] + " ";
      EXPECT_EQ(got, want) << "in a subquery";
    }

    // UNION of two expressions: the values of both in the wider type, each once.
    {
      // Same kind rule as binary without division.
      const Kind uk = x.kind == kFloat || y.kind == kFloat ? kFloat
                      : x.kind == kInt && y.kind == kInt   ? kInt
                                                           : kDec;
      std::vector<V> all;
      for (const Row& r : rows)
        for (const Node* n : {&x, &y}) {
          V v = n->eval(r);
          if (!v.null && uk == kFloat && n->kind != kFloat) v.r = toDouble(v.x);
          all.push_back(v);
        }
      // Sorting and unique under cmpV collapse values equal across scales, and collapse all NULLs
      // into one that sorts first, as UNION keeps each value once.
      std::sort(all.begin(), all.end(), [&](const V& p, const V& q) { return cmpV(p, q, uk) < 0; });
      all.erase(std::unique(all.begin(), all.end(),
                            [&](const V& p, const V& q) { return cmpV(p, q, uk) == 0; }),
                all.end());
      Rows got = query("select " + x.sql + " from o union select " + y.sql + " from o order by 1");
      ASSERT_EQ(got.size(), all.size());
      for (size_t i = 0; i < all.size(); ++i)
        EXPECT_TRUE(same(got[i][0], all[i], uk))
            << "union " << i << ": " << got[i][0] << " want " << show(all[i], uk);
    }

    // SUM of exact values, by groups of ids.
    if (k != kFloat) {
      std::map<int, V> sums;
      for (const auto& [v, id] : vals) {
        // operator[] creates the group before the NULL check, so a group of only NULLs stays NULL,
        // as SUM answers. Ids 1 to 30 make three groups of ten.
        V& s = sums[id % 3];
        if (v.null) continue;
        s.x = s.null ? v.x : s.x + v.x;
        s.null = false;
      }
      std::vector<V> want;
      for (const auto& [g, s] : sums) want.push_back(s);
      // Sorted by value because the query orders by the sum, not by group.
      std::sort(want.begin(), want.end(),
                [&](const V& p, const V& q) { return cmpV(p, q, k) < 0; });
      Rows got = query("select sum(" + x.sql + ") from o group by mod(id, 3) order by 1");
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(same(got[i][0], want[i], k))
            << "sum " << i << ": " << got[i][0] << " want " << show(want[i], k);
      // SUM(DISTINCT) adds each value once, whatever the scales it comes in.
      V distinctSum;
      // The groups are already distinct under cmpV, so each value is added once; all NULL gives
      // NULL.
      for (const auto& g : groups)
        if (!g.first.null)
          distinctSum = exactV(distinctSum.null ? g.first.x : distinctSum.x + g.first.x);
      const std::string ds = scalar("select sum(distinct " + x.sql + ") from o");
      EXPECT_TRUE(same(ds, distinctSum, k))
          << "sum distinct: " << ds << " want " << show(distinctSum, k);
    }
    // Stops at the first failing round so the trace names the expression that failed.
    if (HasFailure()) break;
  }
}

// Text as Informix compares it: by its bytes, trailing blanks aside; a CHAR(n) value is
// its text padded with blanks to n, which a concatenation keeps.
using Text = std::optional<std::string>;

std::string rtrim(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// NULL gives -2, as in cmpAcross. Otherwise bytes compare after trailing blanks are dropped: "a  "
// equals "a", but " a" differs from "a", and "B" sorts before "a".
int cmpText(const Text& a, const Text& b) {
  if (!a || !b) return -2;
  const int c = rtrim(*a).compare(rtrim(*b));
  return c < 0 ? -1 : c > 0;
}

struct TextRow {
  int id;
  // c holds a CHAR(6) value padded to six; v holds a VARCHAR value as inserted.
  Text c, v;
};

struct TextNode {
  std::string sql;
  std::function<Text(const TextRow&)> eval;
  bool col = true;  // names a column somewhere
};

class TextOracle {
 public:
  explicit TextOracle(uint64_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Every word is at most three bytes and has no quote, so each fits both columns and lit needs no
  // escaping.
  std::string word() {
    static const char* kWords[] = {"a",  "a ", "a  ", "B",  "b", "ab", "a b",
                                   " a", "10", "9",   "-1", "Z", "b1", "aB"};
    return kWords[pick(0, 13)];
  }

  std::vector<TextRow> rows(int n) {
    std::vector<TextRow> out;
    for (int id = 1; id <= n; ++id) {
      TextRow r{id, std::nullopt, std::nullopt};
      // Each column is NULL in one draw of eight.
      if (pick(0, 7) != 0) {
        r.c = word();
        // Pads as CHAR(6) stores it, so a concatenation built on c carries the blanks: "a     " ||
        // "b" is not "ab".
        r.c->resize(6, ' ');
      }
      if (pick(0, 7) != 0) r.v = word();
      out.push_back(r);
    }
    return out;
  }

  static std::string lit(const std::string& t) { return "'" + t + "'"; }
  static std::string insert(const TextRow& r) {
    return "insert into t values (" + std::to_string(r.id) + ", " + (r.c ? lit(*r.c) : "null") +
           ", " + (r.v ? lit(*r.v) : "null") + ")";
  }

  TextNode constNode() {
    const std::string w = word();
    return {lit(w), [w](const TextRow&) { return Text(w); }, false};
  }

  TextNode leaf() {
    switch (pick(0, 2)) {
      case 0: return {"c", [](const TextRow& r) { return r.c; }};
      case 1: return {"v", [](const TextRow& r) { return r.v; }};
      default: return constNode();
    }
  }

  // A text expression over at least one column: a column, a concatenation, a CASE.
  TextNode expr() {
    for (;;) {
      TextNode x = leaf();
      switch (pick(0, 3)) {
        case 0: break;
        case 1: {
          TextNode y = leaf();
          auto xe = x.eval, ye = y.eval;
          x = {x.sql + " || " + y.sql,
               [=](const TextRow& r) -> Text {
                 const Text p = xe(r), q = ye(r);
                 // A NULL on either side gives NULL.
                 if (!p || !q) return std::nullopt;
                 return *p + *q;
               },
               x.col || y.col};
          break;
        }
        case 2: {
          // A simple CASE compares as = does: its operand is neither padded nor cut to a
          // WHEN value's length.
          TextNode w = constNode(), b = leaf(), o = leaf();
          auto xe = x.eval, we = w.eval, be = b.eval, oe = o.eval;
          x = {"case " + x.sql + " when " + w.sql + " then " + b.sql + " else " + o.sql + " end",
               [=](const TextRow& r) { return cmpText(xe(r), we(r)) == 0 ? be(r) : oe(r); }};
          break;
        }
        default: {
          TextNode y = leaf(), b = leaf(), o = leaf();
          auto xe = x.eval, ye = y.eval, be = b.eval, oe = o.eval;
          x = {"case when " + x.sql + " < " + y.sql + " then " + b.sql + " else " + o.sql + " end",
               [=](const TextRow& r) { return cmpText(xe(r), ye(r)) == -1 ? be(r) : oe(r); }};
          break;
        }
      }
      if (x.col) return x;
    }
  }

 private:
  std::mt19937_64 rng_;
};

TEST_F(CompareOracle, TextExpressionsCompareWithoutTheirTrailingBlanks) {
  const uint64_t seed = seed_;
  const int rounds = rounds_ ? rounds_ : 40;
  TextOracle gen(seed);
  ASSERT_EQ(exec("create table t (id integer, c char(6), v varchar(10))"), 0);
  const std::vector<TextRow> rows = gen.rows(24);
  for (const TextRow& r : rows) ASSERT_EQ(exec(TextOracle::insert(r)), 0) << TextOracle::insert(r);
  ASSERT_EQ(exec("create index tv on t (v)"), 0);
  auto show = [](const Text& t) { return t ? "'" + *t + "'" : std::string("NULL"); };
  // Trailing blanks are ignored because a CHAR result may come back padded.
  auto same = [](const std::string& got, const Text& want) {
    return want ? got != "NULL" && rtrim(got) == rtrim(*want) : got == "NULL";
  };

  for (int round = 0; round < rounds; ++round) {
    const TextNode x = gen.expr();
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + x.sql);
    std::vector<std::pair<Text, int>> vals;
    for (const TextRow& r : rows) vals.emplace_back(x.eval(r), r.id);
    auto order = [](const auto& p, const auto& q) {
      // NULL is lowest and two NULLs tie; ties always fall back to id, as the query's ", id" does.
      const int c =
          !p.first || !q.first ? (p.first ? 1 : 0) - (q.first ? 1 : 0) : cmpText(p.first, q.first);
      return c != 0 ? c < 0 : p.second < q.second;
    };

    // ORDER BY, ties by id.
    {
      auto want = vals;
      std::sort(want.begin(), want.end(), order);
      Rows got = query("select id from t order by " + x.sql + ", id");
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i][0], std::to_string(want[i].second)) << "order by position " << i;
    }

    // MIN and MAX; DISTINCT and GROUP BY: values equal but for trailing blanks are one.
    {
      auto sorted = vals;
      std::sort(sorted.begin(), sorted.end(), order);
      Text lo, hi;
      std::vector<std::pair<Text, int>> groups;
      for (const auto& [v, id] : sorted) {
        // In the sorted list the first non-null value is the minimum and the last is the maximum.
        if (v && !lo) lo = v;
        if (v) hi = v;
        // cmpText answers -2 for NULL, so a NULL group is matched by checking !v instead.
        if (!groups.empty() && (groups.back().first ? cmpText(groups.back().first, v) == 0 : !v))
          ++groups.back().second;
        else
          groups.emplace_back(v, 1);
      }
      Rows got = query("select min(" + x.sql + "), max(" + x.sql + ") from t");
      ASSERT_EQ(got.size(), 1u);
      EXPECT_TRUE(same(got[0][0], lo)) << got[0][0] << " want " << show(lo);
      EXPECT_TRUE(same(got[0][1], hi)) << got[0][1] << " want " << show(hi);
      EXPECT_EQ(query("select count(*) from (select distinct " + x.sql + " from t)")[0][0],
                std::to_string(groups.size()));
      got = query("select " + x.sql + ", count(*) from t group by 1 order by 1");
      ASSERT_EQ(got.size(), groups.size());
      for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_TRUE(same(got[i][0], groups[i].first))
            << "group " << i << ": " << got[i][0] << " want " << show(groups[i].first);
        EXPECT_EQ(got[i][1], std::to_string(groups[i].second)) << "group " << i;
      }
    }

    // WHERE: a comparison, BETWEEN and IN against columns and constants.
    for (int k = 0; k < 3; ++k) {
      std::string sql;
      std::function<int(const TextRow&)> eval;
      const TextNode y = gen.leaf(), z = gen.leaf();
      auto ye = y.eval, ze = z.eval, xe = x.eval;
      if (k == 0) {
        static const char* kOps[] = {"<", "<=", "=", ">", ">=", "<>"};
        const std::string o = kOps[gen.pick(0, 5)];
        sql = x.sql + " " + o + " " + y.sql;
        eval = [=](const TextRow& r) { return truth(cmpText(xe(r), ye(r)), o); };
      } else if (k == 1) {
        sql = x.sql + " between " + y.sql + " and " + z.sql;
        eval = [=](const TextRow& r) {
          return and3(truth(cmpText(xe(r), ye(r)), ">="), truth(cmpText(xe(r), ze(r)), "<="));
        };
      } else {
        const bool neg = gen.pick(0, 2) == 0;
        const TextNode w = gen.constNode();
        auto we = w.eval;
        sql = x.sql + (neg ? " not in (" : " in (") + y.sql + ", " + w.sql + ", " + z.sql + ")";
        eval = [=](const TextRow& r) {
          const Text v = xe(r);
          const int t = or3(or3(truth(cmpText(v, ye(r)), "="), truth(cmpText(v, we(r)), "=")),
                            truth(cmpText(v, ze(r)), "="));
          return neg ? not3(t) : t;
        };
      }
      std::string want, got;
      for (const TextRow& r : rows)
        if (eval(r) == 1) want += std::to_string(r.id) + " ";
      for (const auto& r : query("select id from t where " + sql + " order by id"))
        got += r[0] + " ";
      EXPECT_EQ(got, want) << "where " << sql;
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace ixrtest
