// Random expressions over random INTEGER, DECIMAL, MONEY and FLOAT values, each asked of the
// embedded server in the ways SQLite compares values (ORDER BY, MIN and MAX, DISTINCT,
// COUNT(DISTINCT), GROUP BY, WHERE, UNION, SUM) and answered again here: exactly for
// integers and decimals (values scaled by 10^12 in 128-bit integers), in doubles by the
// same steps for FLOAT. The values collide across scales and sort differently as text.
// A fixed seed and a bounded number of expressions run in the test command;
// KES_ORACLE_SEED and KES_ORACLE_ROUNDS run others.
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
constexpr int kPlaces = 12;  // fraction digits of the exact values
const i128 kScale = [] {
  i128 s = 1;
  for (int k = 0; k < kPlaces; ++k) s *= 10;
  return s;
}();

enum Kind { kInt, kDec, kFloat };

// A value as the server must answer it: exact (kInt, kDec) or a double (kFloat).
struct V {
  bool null = true;
  i128 x = 0;
  double r = 0;
};

std::string exactText(i128 v) {
  bool neg = v < 0;
  if (neg) v = -v;
  i128 ip = v / kScale, fp = v % kScale;
  std::string is;
  do {
    is.insert(is.begin(), static_cast<char>('0' + static_cast<int>(ip % 10)));
    ip /= 10;
  } while (ip > 0);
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
  for (int k = std::max(places, 0); k < kPlaces; ++k) v *= 10;
  return neg ? -v : v;
}

struct Row {
  int id;
  std::optional<int> a;
  i128 d, e, m;
  double f;
};

struct Node {
  std::string sql;
  Kind kind;
  std::function<V(const Row&)> eval;
};

V exactV(i128 x) { return V{false, x, 0}; }
V realV(double r) { return V{false, 0, r}; }
double asDouble(const V& v, Kind k) { return k == kFloat ? v.r : toDouble(v.x); }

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
      if (pick(0, 9) == 0)
        r.a = std::nullopt;
      else
        r.a = pick(0, 2) == 0 ? common : pick(-30, 30);
      r.d = (pick(0, 2) == 0 ? i128(common) * 100 : i128(pick(-9999, 9999))) * (kScale / 100);
      r.e = (pick(0, 2) == 0 ? i128(common) * 10000 : i128(pick(-99999, 99999))) * (kScale / 10000);
      r.m = (pick(0, 2) == 0 ? i128(common) * 100 : i128(pick(-999, 999) * 25)) * (kScale / 100);
      r.f = pick(0, 2) == 0 ? common : pick(-200, 200) * 0.25;
      out.push_back(r);
    }
    return out;
  }

  static std::string insert(const Row& r) {
    char f[64];
    std::snprintf(f, sizeof f, "%.17g", r.f);
    return "insert into o values (" + std::to_string(r.id) + ", " +
           (r.a ? std::to_string(*r.a) : std::string("null")) + ", " + exactText(r.d) + ", " +
           exactText(r.e) + ", " + f + ", " + exactText(r.m) + ")";
  }

  // An expression over at least one column (a constant alone would be an ordinal).
  Node expr() {
    for (;;) {
      Node t = term();
      if (pick(0, 2) != 0) t = binary(t, leaf(), op());
      if (t.sql.find_first_of("adefm") != std::string::npos) return t;
    }
  }

  // A decimal literal of up to three places, or an integer.
  std::string constant() {
    static const char* kConsts[] = {"2",     "-3",   "0",     "1.5", "0.25",
                                    "-2.50", "3.00", "0.125", "10",  "-0.5"};
    return kConsts[pick(0, 9)];
  }

  static V literal(const std::string& text) { return exactV(*parseExact(text)); }
  static Kind literalKind(const std::string& text) {
    return text.find('.') == std::string::npos ? kInt : kDec;
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  Node leaf() {
    switch (pick(0, 5)) {
      case 0:
        return {"a", kInt, [](const Row& r) { return r.a ? exactV(i128(*r.a) * kScale) : V{}; }};
      case 1: return {"d", kDec, [](const Row& r) { return exactV(r.d); }};
      case 2: return {"e", kDec, [](const Row& r) { return exactV(r.e); }};
      case 3: return {"f", kFloat, [](const Row& r) { return realV(r.f); }};
      case 4: return {"m", kDec, [](const Row& r) { return exactV(r.m); }};
      default: {
        std::string c = constant();
        V v = literal(c);
        return {c, literalKind(c), [v](const Row&) { return v; }};
      }
    }
  }

  std::string op() {
    static const char* kOps[] = {"+", "-", "*"};
    return kOps[pick(0, 2)];
  }

  Node term() {
    Node l = leaf();
    switch (pick(0, 3)) {
      case 0: return l;
      case 1: {
        auto ev = l.eval;
        return {"- " + paren(l.sql), l.kind, [ev](const Row& r) {
                  V v = ev(r);
                  v.x = -v.x;
                  v.r = -v.r;
                  return v;
                }};
      }
      case 2: {
        // Division by a number whose quotient stays exact in decimal (and for a FLOAT, in
        // binary).
        static const int kDiv[] = {2, 4, 8, 5};
        const int k = kDiv[pick(0, l.kind == kFloat ? 2 : 3)];
        Node d{std::to_string(k), kInt, [k](const Row&) { return exactV(i128(k) * kScale); }};
        return binary(l, d, "/");
      }
      default: return binary(l, leaf(), op());
    }
  }

  static std::string paren(const std::string& s) {
    return s.find_first_of(" ") == std::string::npos ? s : "(" + s + ")";
  }

  static Node binary(const Node& l, const Node& r, const std::string& op) {
    Kind k = l.kind == kFloat || r.kind == kFloat            ? kFloat
             : l.kind == kInt && r.kind == kInt && op != "/" ? kInt
                                                             : kDec;
    auto le = l.eval, re = r.eval;
    Kind lk = l.kind, rk = r.kind;
    char o = op[0];
    return {paren(l.sql) + " " + op + " " + paren(r.sql), k,
            [le, re, lk, rk, k, o](const Row& row) {
              V a = le(row), b = re(row);
              if (a.null || b.null) return V{};
              if (k == kFloat) {
                double x = asDouble(a, lk), y = asDouble(b, rk);
                return realV(o == '+' ? x + y : o == '-' ? x - y : o == '*' ? x * y : x / y);
              }
              switch (o) {
                case '+': return exactV(a.x + b.x);
                case '-': return exactV(a.x - b.x);
                case '*': return exactV(a.x * b.x / kScale);
                default: return exactV(a.x * kScale / b.x);
              }
            }};
  }

  std::mt19937_64 rng_;
};

// Total order of one kind's values, NULL lowest.
int cmpV(const V& p, const V& q, Kind k) {
  if (p.null || q.null) return (p.null ? 0 : 1) - (q.null ? 0 : 1);
  if (k == kFloat) return p.r < q.r ? -1 : p.r > q.r;
  return p.x < q.x ? -1 : p.x > q.x;
}

// Whether the server's text is the value v of kind k.
bool same(const std::string& text, const V& v, Kind k) {
  if (v.null) return text == "NULL";
  if (k == kFloat) {
    char* end = nullptr;
    double r = std::strtod(text.c_str(), &end);
    return end && *end == 0 && r == v.r;
  }
  auto x = parseExact(text);
  return x && *x == v.x;
}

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
  }
};

TEST_F(CompareOracle, ExpressionsCompareAsTheirExactValues) {
  const char* seedEnv = std::getenv("KES_ORACLE_SEED");
  const char* roundsEnv = std::getenv("KES_ORACLE_ROUNDS");
  const uint64_t seed = seedEnv ? std::strtoull(seedEnv, nullptr, 10) : 20240611;
  const int rounds = roundsEnv ? std::atoi(roundsEnv) : 60;
  Oracle gen(seed);
  ASSERT_EQ(exec("create table o (id integer, a integer, d decimal(8,2), e decimal(12,4), "
                 "f float, m money(8,2))"),
            0);
  const std::vector<Row> rows = gen.rows(30);
  for (const Row& r : rows) ASSERT_EQ(exec(Oracle::insert(r)), 0) << Oracle::insert(r);
  ASSERT_EQ(exec("create index od on o (d)"), 0);

  for (int round = 0; round < rounds; ++round) {
    const Node x = gen.expr();
    const Node y = gen.expr();
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + x.sql +
                 " | " + y.sql);
    std::vector<std::pair<V, int>> vals;
    for (const Row& r : rows) vals.emplace_back(x.eval(r), r.id);
    const Kind k = x.kind;

    // ORDER BY, both ways, ties by id.
    for (bool desc : {false, true}) {
      auto want = vals;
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
        if (!groups.empty() && cmpV(groups.back().first, v, k) == 0)
          ++groups.back().second;
        else
          groups.emplace_back(v, 1);
      }
      size_t nonNull = 0;
      for (const auto& g : groups) nonNull += g.first.null ? 0 : 1;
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

    // UNION of two expressions: the values of both in the wider type, each once.
    {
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
        V& s = sums[id % 3];
        if (v.null) continue;
        s.x = s.null ? v.x : s.x + v.x;
        s.null = false;
      }
      std::vector<V> want;
      for (const auto& [g, s] : sums) want.push_back(s);
      std::sort(want.begin(), want.end(),
                [&](const V& p, const V& q) { return cmpV(p, q, k) < 0; });
      Rows got = query("select sum(" + x.sql + ") from o group by mod(id, 3) order by 1");
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(same(got[i][0], want[i], k))
            << "sum " << i << ": " << got[i][0] << " want " << show(want[i], k);
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace ixrtest
