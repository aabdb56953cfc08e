// Random expressions over the server's string functions (REPLACE, LPAD, RPAD, SUBSTR,
// SUBSTRING, TRIM, UPPER, LOWER, ||, LENGTH, CHAR_LENGTH, OCTET_LENGTH), LIKE and MATCHES
// with escapes, the exact numeric functions (CEIL, FLOOR, ROUND, TRUNC, ABS, MOD) and
// DATETIME and INTERVAL arithmetic and EXTEND, over UTF-8 text of one to four byte
// characters, empty strings and NULLs, each asked of the embedded server and answered
// again here from code points, 128-bit integers and the C library's calendar. A fixed seed
// and a bounded number of expressions run in the test command; KES_FUNC_SEED and
// KES_FUNC_CASES run others.
#include "tests/platform/informix/ixr_fixture.h"
#include "tests/utf8_chars.h"

#include <ctime>
#include <functional>
#include <optional>
#include <random>

namespace ixrtest {
namespace {

using Text = std::optional<std::string>;  // nullopt is NULL

// The characters the text is made of: one to four bytes each, the blank, and the
// characters that mean something to LIKE and MATCHES.
const char* const kChars[] = {"a", "b", "Z", " ", "-", "é", "ß", "日", "本",
                              "😀", "%", "_", "*", "?", "[", "]", "^",  "\\"};
const char* const kPlainChars[] = {"a", "b", "Z", " ", "-", "é", "ß", "日", "本", "😀"};

std::vector<std::string> chars(const std::string& s) { return Utf8Chars(s); }

std::string join(const std::vector<std::string>& v, size_t from = 0, size_t to = SIZE_MAX) {
  std::string s;
  for (size_t k = from; k < v.size() && k < to; ++k) s += v[k];
  return s;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

char32_t codePoint(const std::string& c) {
  const auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(c[k])); };
  switch (c.size()) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

// LIKE (% _) or MATCHES (* ? [set] [^set] with ranges) over characters, escape '\'.
bool matchFrom(const std::vector<std::string>& s, size_t i, const std::vector<std::string>& p,
               size_t j, bool matches) {
  if (j == p.size()) return i == s.size();
  const std::string& c = p[j];
  if (c == "\\" && j + 1 < p.size())
    return i < s.size() && s[i] == p[j + 1] && matchFrom(s, i + 1, p, j + 2, matches);
  if (c == (matches ? "*" : "%")) {
    for (size_t k = i; k <= s.size(); ++k)
      if (matchFrom(s, k, p, j + 1, matches)) return true;
    return false;
  }
  if (c == (matches ? "?" : "_")) return i < s.size() && matchFrom(s, i + 1, p, j + 1, matches);
  if (matches && c == "[") {
    size_t q = j + 1;
    const bool negate = q < p.size() && p[q] == "^";
    if (negate) ++q;
    bool hit = false, first = true;
    for (; q < p.size() && (p[q] != "]" || first); first = false) {
      if (q + 2 < p.size() && p[q + 1] == "-" && p[q + 2] != "]") {
        if (i < s.size() && codePoint(s[i]) >= codePoint(p[q]) &&
            codePoint(s[i]) <= codePoint(p[q + 2]))
          hit = true;
        q += 3;
      } else {
        if (i < s.size() && s[i] == p[q]) hit = true;
        ++q;
      }
    }
    if (q >= p.size() || i >= s.size() || hit == negate) return false;
    return matchFrom(s, i + 1, p, q + 1, matches);
  }
  return i < s.size() && s[i] == c && matchFrom(s, i + 1, p, j + 1, matches);
}

// A pattern without its trailing blanks, an escaped blank kept.
std::vector<std::string> patternWithoutPadding(std::vector<std::string> p) {
  size_t end = 0;
  for (size_t j = 0; j < p.size(); ++j) {
    if (p[j] == "\\" && j + 1 < p.size()) {
      end = ++j + 1;
    } else if (p[j] != " ") {
      end = j + 1;
    }
  }
  p.resize(end);
  return p;
}

struct Row {
  int id;
  Text s, t, c;               // VARCHAR(40), LVARCHAR(200), CHAR(24) (as stored, without padding)
  std::optional<__int128> d;  // DECIMAL(24,6) scaled by 10^6
  int dt[6];                  // DATETIME YEAR TO SECOND
};

constexpr __int128 kDecScale = 1000000;

std::string decText(__int128 v, int places) {
  const bool neg = v < 0;
  if (neg) v = -v;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v > 0);
  while (static_cast<int>(digits.size()) <= places) digits.insert(digits.begin(), '0');
  std::string out = digits.substr(0, digits.size() - static_cast<size_t>(places));
  if (places > 0) out += "." + digits.substr(digits.size() - static_cast<size_t>(places));
  return (neg && out.find_first_not_of("0.") != std::string::npos ? "-" : "") + out;
}

// Day counts from the C library's own calendar, not the server's.
int64_t daysFromCivil(int y, int m, int d) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  return static_cast<int64_t>(timegm(&tm)) / 86400;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  const time_t t = static_cast<time_t>(z * 86400);
  struct tm tm;
  gmtime_r(&t, &tm);
  y = tm.tm_year + 1900;
  m = tm.tm_mon + 1;
  d = tm.tm_mday;
}

std::string dtText(const int f[6], int first, int last) {
  static const char* kSep[] = {"", "-", "-", " ", ":", ":"};
  std::string out;
  char buf[8];
  for (int k = first; k <= last; ++k) {
    std::snprintf(buf, sizeof buf, k == 0 ? "%04d" : "%02d", f[k]);
    if (k > first) out += kSep[k];
    out += buf;
  }
  return out;
}

int64_t secondsOf(const int f[6]) {
  return daysFromCivil(f[0], f[1], f[2]) * 86400 + f[3] * 3600 + f[4] * 60 + f[5];
}

// An INTERVAL DAY TO SECOND of so many seconds as the server writes it.
std::string ivText(int64_t secs) {
  const int64_t a = secs < 0 ? -secs : secs;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld %02d:%02d:%02d", secs < 0 ? "-" : "",
                static_cast<long long>(a / 86400), static_cast<int>(a / 3600 % 24),
                static_cast<int>(a / 60 % 60), static_cast<int>(a % 60));
  return buf;
}

// An expression: its SQL, its value for a row, and whether it is a CHAR (whose trailing
// blanks LIKE and MATCHES do not match).
struct Str {
  std::string sql;
  std::function<Text(const Row&)> eval;
  bool padded = false;
};

class FunctionOracle {
 public:
  explicit FunctionOracle(uint64_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string text(int maxChars, bool plain = false) {
    std::string s;
    const int n = pick(0, maxChars);
    for (int k = 0; k < n; ++k)
      s += plain ? kPlainChars[pick(0, std::size(kPlainChars) - 1)]
                 : kChars[pick(0, std::size(kChars) - 1)];
    return s;
  }

  std::vector<Row> rows(int n) {
    std::vector<Row> out;
    for (int id = 1; id <= n; ++id) {
      Row r{};
      r.id = id;
      auto maybe = [&](int len) -> Text {
        if (pick(0, 7) == 0) return std::nullopt;
        return text(len);
      };
      r.s = maybe(8);
      r.t = maybe(8);
      r.c = maybe(6);
      if (r.c) r.c = rstrip(*r.c);
      if (pick(0, 7) != 0) {
        // Whole parts past a double's 53 bits too, fractions of a half and others.
        __int128 whole = pick(-999999, 999999);
        if (pick(0, 1)) whole = whole * 1000000000000 + pick(0, 999999999);
        const __int128 frac = pick(0, 2) == 0 ? pick(0, 2) * kDecScale / 2 : pick(0, 999999);
        r.d = whole * kDecScale + (whole < 0 ? -frac : frac);
      }
      int y = pick(1999, 2031), m = pick(1, 12);
      const int64_t days = daysFromCivil(y, m, 1) + pick(0, 27) + (pick(0, 3) == 0 ? 3 : 0);
      civilFromDays(days, r.dt[0], r.dt[1], r.dt[2]);
      r.dt[3] = pick(0, 23);
      r.dt[4] = pick(0, 59);
      r.dt[5] = pick(0, 59);
      out.push_back(r);
    }
    return out;
  }

  static std::string insert(const Row& r) {
    auto t = [](const Text& x) { return x ? quote(*x) : std::string("null"); };
    return "insert into f values (" + std::to_string(r.id) + ", " + t(r.s) + ", " + t(r.t) + ", " +
           t(r.c) + ", " + (r.d ? decText(*r.d, 6) : std::string("null")) + ", datetime(" +
           dtText(r.dt, 0, 5) + ") year to second)";
  }

  // A text expression no deeper than depth.
  Str str(int depth) {
    if (depth <= 0 || pick(0, 3) == 0) return leaf();
    switch (pick(0, 8)) {
      case 0: {  // REPLACE, with or without a new string, maybe an empty one
        Str x = str(depth - 1);
        std::string from = text(2, true);
        if (from.empty()) from = "a";
        const int form = pick(0, 2);
        const std::string by = form == 0 ? "" : text(2);
        auto xe = x.eval;
        return {"replace(" + x.sql + ", " + quote(from) + (form == 1 ? ", " + quote(by) : "") +
                    (form == 2 ? ", ''" : "") + ")",
                [=](const Row& r) -> Text {
                  Text v = xe(r);
                  if (!v) return v;
                  std::string out;
                  for (size_t i = 0; i < v->size();) {
                    if (v->compare(i, from.size(), from) == 0) {
                      out += form == 1 ? by : "";
                      i += from.size();
                    } else {
                      out += (*v)[i++];
                    }
                  }
                  return out;
                }};
      }
      case 1: {  // LPAD, RPAD by characters
        Str x = str(depth - 1);
        const bool left = pick(0, 1);
        const int n = pick(0, 12);
        std::string pad = text(3, true);
        if (pad.empty()) pad = "*";
        const bool own = pick(0, 2) != 0;
        auto xe = x.eval;
        return {std::string(left ? "lpad(" : "rpad(") + x.sql + ", " + std::to_string(n) +
                    (own ? ", " + quote(pad) : "") + ")",
                [=](const Row& r) -> Text {
                  Text v = xe(r);
                  if (!v) return v;
                  auto cs = chars(*v);
                  const auto ps = chars(own ? pad : " ");
                  if (cs.size() >= static_cast<size_t>(n))
                    return join(cs, 0, static_cast<size_t>(n));
                  std::vector<std::string> fill;
                  while (fill.size() + cs.size() < static_cast<size_t>(n))
                    fill.push_back(ps[fill.size() % ps.size()]);
                  return left ? join(fill) + *v : *v + join(fill);
                }};
      }
      case 2: {  // SUBSTR or SUBSTRING from a position on, maybe of a length
        Str x = str(depth - 1);
        const int from = pick(-6, 6), len = pick(-1, 6);
        const bool withLen = pick(0, 1), standard = pick(0, 1);
        auto xe = x.eval;
        const std::string f = std::to_string(from), n = std::to_string(len);
        return {standard ? "substring(" + x.sql + " from " + f + (withLen ? " for " + n : "") + ")"
                         : "substr(" + x.sql + ", " + f + (withLen ? ", " + n : "") + ")",
                [=](const Row& r) -> Text {
                  Text v = xe(r);
                  if (!v) return v;
                  const auto cs = chars(*v);
                  const int size = static_cast<int>(cs.size());
                  // SUBSTR reads 0 as 1 and a negative start from the end, and a
                  // negative length as the characters before the start; SUBSTRING's
                  // positions before the first count toward its length.
                  int a = standard || from > 0 ? from : from == 0 ? 1 : size + from + 1;
                  int b = withLen ? a + std::max(len, 0) : size + 1;
                  if (withLen && len < 0 && !standard) {
                    b = a;
                    a += len;
                  }
                  a = std::clamp(a, 1, size + 1);
                  b = std::clamp(b, a, size + 1);
                  return join(cs, static_cast<size_t>(a - 1), static_cast<size_t>(b - 1));
                }};
      }
      case 3: {  // TRIM of blanks or of one character, at either end or both
        Str x = str(depth - 1);
        static const char* kModes[] = {"both", "leading", "trailing"};
        const int mode = pick(0, 2);
        const bool blank = pick(0, 1);
        const std::string ch = blank ? " " : kPlainChars[pick(0, std::size(kPlainChars) - 1)];
        auto xe = x.eval;
        return {"trim(" + std::string(kModes[mode]) + (blank ? "" : " " + quote(ch)) + " from " +
                    x.sql + ")",
                [=](const Row& r) -> Text {
                  Text v = xe(r);
                  if (!v) return v;
                  auto cs = chars(*v);
                  size_t a = 0, b = cs.size();
                  if (mode != 2)
                    while (a < b && cs[a] == ch) ++a;
                  if (mode != 1)
                    while (b > a && cs[b - 1] == ch) --b;
                  return join(cs, a, b);
                }};
      }
      case 4: {  // UPPER, LOWER (letters of the ASCII range)
        Str x = str(depth - 1);
        const bool up = pick(0, 1);
        auto xe = x.eval;
        return {std::string(up ? "upper(" : "lower(") + x.sql + ")",
                [=](const Row& r) -> Text {
                  Text v = xe(r);
                  if (!v) return v;
                  for (char& c : *v) {
                    if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                    if (!up && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
                  }
                  return v;
                },
                x.padded};
      }
      default: {  // ||, NULL for a NULL
        Str x = str(depth - 1), y = str(depth - 1);
        auto xe = x.eval, ye = y.eval;
        return {"(" + x.sql + " || " + y.sql + ")",
                [=](const Row& r) -> Text {
                  Text a = xe(r), b = ye(r);
                  if (!a || !b) return std::nullopt;
                  return *a + *b;
                },
                x.padded&& y.padded};
      }
    }
  }

  // A number from text: LENGTH, CHAR_LENGTH, OCTET_LENGTH.
  Str length(int depth) {
    Str x = str(depth);
    const int kind = pick(0, 2);
    static const char* kNames[] = {"length(", "char_length(", "octet_length("};
    auto xe = x.eval;
    return {
        kNames[kind] + x.sql + ")", [=](const Row& r) -> Text {
          Text v = xe(r);
          if (!v) return v;
          const size_t n = kind == 0 ? rstrip(*v).size() : kind == 1 ? chars(*v).size() : v->size();
          return std::to_string(n);
        }};
  }

  // LIKE or MATCHES of a text column or expression with a pattern made from a value,
  // maybe with an ESCAPE clause; over the CHAR column the padding is not matched.
  Str like(int depth, const std::vector<Row>& rows) {
    const bool matches = pick(0, 1);
    const bool onChar = pick(0, 2) == 0;
    const Str x = onChar ? Str{"c", [](const Row& r) { return r.c; }, true} : str(depth);
    const bool padded = x.padded;
    // Made from one row's value, so that it often matches: each character kept (escaped
    // where it means something), or made a wildcard, a set that holds it or not, a run, or
    // a blank, escaped or not.
    const Text from = x.eval(rows[static_cast<size_t>(pick(0, static_cast<int>(rows.size()) - 1))]);
    std::vector<std::string> p;
    const std::string special = matches ? "*?[]\\" : "%_\\";
    for (const std::string& ch : chars(from ? *from : text(3))) {
      const std::string esc = special.find(ch) != std::string::npos ? "\\" + ch : ch;
      switch (pick(0, 9)) {
        case 0: p.push_back(matches ? "?" : "_"); break;
        case 1: p.push_back(matches ? "*" : "%"); break;
        case 2:
          p.push_back(matches && special.find(ch) == std::string::npos
                          ? "[" + std::string(pick(0, 1) ? "^" : "") + ch + "é]"
                          : esc);
          break;
        case 3: p.push_back(pick(0, 1) ? "\\ " : " "); break;
        case 4: p.push_back(kPlainChars[pick(0, std::size(kPlainChars) - 1)]); break;
        case 5: break;
        default: p.push_back(esc); break;
      }
    }
    if (pick(0, 2) == 0) p.push_back(pick(0, 1) ? " " : "\\ ");
    const std::string pattern = join(p);
    const bool escape = pick(0, 1);
    auto xe = x.eval;
    return {"case when " + x.sql + (matches ? " matches " : " like ") + quote(pattern) +
                (escape ? " escape '\\'" : "") + " then 'y' else 'n' end",
            [=](const Row& r) -> Text {
              Text v = xe(r);
              if (!v) return std::string("n");
              auto pc = chars(pattern);
              if (padded) pc = patternWithoutPadding(pc);
              return std::string(
                  matchFrom(chars(padded ? rstrip(*v) : *v), 0, pc, 0, matches) ? "y" : "n");
            }};
  }

  // CEIL, FLOOR, ROUND, TRUNC, ABS of the DECIMAL column; MOD of integers.
  Str number() {
    switch (pick(0, 4)) {
      case 0:
      case 1: {
        const bool up = pick(0, 1);
        return {std::string(up ? "ceil(d)" : "floor(d)"), [=](const Row& r) -> Text {
                  if (!r.d) return std::nullopt;
                  __int128 q = *r.d / kDecScale, rem = *r.d % kDecScale;
                  if (rem != 0 && (rem > 0) == up) q += up ? 1 : -1;
                  return decText(q, 0);
                }};
      }
      case 2: {
        const bool trunc = pick(0, 1);
        const int places = pick(0, 5);
        return {std::string(trunc ? "trunc(d, " : "round(d, ") + std::to_string(places) + ")",
                [=](const Row& r) -> Text {
                  if (!r.d) return std::nullopt;
                  __int128 unit = 1;
                  for (int k = places; k < 6; ++k) unit *= 10;
                  __int128 v = *r.d < 0 ? -*r.d : *r.d;
                  __int128 q = v / unit;
                  if (!trunc && (v % unit) * 2 >= unit) ++q;
                  return decText(*r.d < 0 ? -q : q, places);
                }};
      }
      case 3:
        return {"abs(d)", [](const Row& r) -> Text {
                  if (!r.d) return std::nullopt;
                  return decText(*r.d < 0 ? -*r.d : *r.d, 6);
                }};
      default: {
        const int a = pick(-50, 50), b = pick(1, 9) * (pick(0, 1) ? 1 : -1);
        return {"mod(" + std::to_string(a) + ", " + std::to_string(b) + ")",
                [=](const Row&) -> Text { return std::to_string(a % b); }};
      }
    }
  }

  // The DATETIME column plus or minus an INTERVAL DAY TO SECOND, or cut with EXTEND.
  Str datetime() {
    if (pick(0, 2) == 0) {
      static const int kCuts[][2] = {{0, 2}, {0, 3}, {1, 2}, {3, 5}, {2, 4}, {0, 5}};
      const auto* cut = kCuts[pick(0, 5)];
      static const char* kUnits[] = {"year", "month", "day", "hour", "minute", "second"};
      const int a = cut[0], b = cut[1];
      return {"extend(w, " + std::string(kUnits[a]) + " to " + kUnits[b] + ")",
              [=](const Row& r) -> Text { return dtText(r.dt, a, b); }};
    }
    if (pick(0, 2) == 0) {  // the interval between it and another, or a multiple of one
      int f[6];
      civilFromDays(daysFromCivil(pick(1990, 2040), pick(1, 12), 1) + pick(0, 27), f[0], f[1], f[2]);
      f[3] = pick(0, 23);
      f[4] = pick(0, 59);
      f[5] = pick(0, 59);
      const int64_t other = secondsOf(f);
      if (pick(0, 1))
        return {"w - datetime(" + dtText(f, 0, 5) + ") year to second",
                [=](const Row& r) -> Text { return ivText(secondsOf(r.dt) - other); }};
      const int n = pick(-3, 3);
      const int64_t iv = pick(0, 300) * int64_t{86400} + pick(0, 86399);
      return {"interval(" + ivText(iv) + ") day(3) to second * " + std::to_string(n) +
                  " + (w - w)",
              [=](const Row&) -> Text { return ivText(iv * n); }};
    }
    const int days = pick(0, 400), h = pick(0, 23), mi = pick(0, 59), se = pick(0, 59);
    const int sign = pick(0, 1) ? 1 : -1;
    char iv[48];
    std::snprintf(iv, sizeof iv, "interval(%d %02d:%02d:%02d) day(3) to second", days, h, mi, se);
    return {std::string("w ") + (sign > 0 ? "+ " : "- ") + iv, [=](const Row& r) -> Text {
              int64_t secs = (daysFromCivil(r.dt[0], r.dt[1], r.dt[2]) * 86400 + r.dt[3] * 3600 +
                              r.dt[4] * 60 + r.dt[5]) +
                             sign * (static_cast<int64_t>(days) * 86400 + h * 3600 + mi * 60 + se);
              int f[6];
              int64_t day = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
              int64_t rem = secs - day * 86400;
              civilFromDays(day, f[0], f[1], f[2]);
              f[3] = static_cast<int>(rem / 3600);
              f[4] = static_cast<int>(rem / 60 % 60);
              f[5] = static_cast<int>(rem % 60);
              return dtText(f, 0, 5);
            }};
  }

 private:
  Str leaf() {
    switch (pick(0, 3)) {
      case 0: return {"s", [](const Row& r) { return r.s; }};
      case 1: return {"t", [](const Row& r) { return r.t; }};
      default: {
        const std::string v = pick(0, 3) == 0 ? std::string() : text(4);
        // A literal is a CHAR; '' has no character to be one.
        return {quote(v), [v](const Row&) -> Text { return v; }, !v.empty()};
      }
    }
  }

  std::mt19937_64 rng_;
};

class IxrFunctionOracleTest : public IxrTest {};

TEST_F(IxrFunctionOracleTest, RandomFunctionsAnswerAsComputedHere) {
  makeDb();
  const char* seedEnv = std::getenv("KES_FUNC_SEED");
  const char* casesEnv = std::getenv("KES_FUNC_CASES");
  const uint64_t first = seedEnv ? std::strtoull(seedEnv, nullptr, 10) : 47;
  const int cases = casesEnv ? std::atoi(casesEnv) : 400;
  ASSERT_EQ(exec("create table f (id integer, s varchar(40), t lvarchar(200), c char(24), "
                 "d decimal(24,6), w datetime year to second)"),
            0);
  int failures = 0;
  for (uint64_t seed = first; seed < first + (seedEnv ? 1 : 2) && failures < 5; ++seed) {
    FunctionOracle o(seed);
    ASSERT_EQ(exec("delete from f"), 0);
    const auto rows = o.rows(6);
    for (const Row& r : rows)
      ASSERT_EQ(exec(FunctionOracle::insert(r)), 0) << FunctionOracle::insert(r);
    for (int k = 0; k < cases && failures < 5; ++k) {
      Str x;
      switch (o.pick(0, 9)) {
        case 0:
        case 1:
        case 2: x = o.str(3); break;
        case 3:
        case 4: x = o.length(2); break;
        case 5:
        case 6: x = o.like(2, rows); break;
        case 7:
        case 8: x = o.number(); break;
        default: x = o.datetime(); break;
      }
      const std::string sql = "select id, " + x.sql + " from f order by id";
      int rc = 0;
      const Rows got = query(sql, nullptr, &rc);
      if (rc != 0) {
        ADD_FAILURE() << "seed " << seed << ": " << sql << " -> " << rc << " "
                      << ixr_sqlca()->sqlerrm;
        ++failures;
        continue;
      }
      ASSERT_EQ(got.size(), rows.size()) << sql;
      for (size_t i = 0; i < rows.size(); ++i) {
        const Text want = x.eval(rows[i]);
        // Fetched as a string, a value comes without its trailing blanks; the lengths
        // above count them.
        const std::string w = want ? rstrip(*want) : "NULL";
        if (rstrip(got[i][1]) != w) {
          ADD_FAILURE() << "seed " << seed << " row " << rows[i].id << ": " << sql << "\n  got  ["
                        << got[i][1] << "]\n  want [" << w << "]";
          ++failures;
          break;
        }
      }
    }
  }
}

// Cases the random expressions found, and ones of their kind that they reach seldom.
TEST_F(IxrFunctionOracleTest, FoundCasesAnswerAsInformix) {
  makeDb();
  ASSERT_EQ(exec("create table v (c char(6), c3 char(3), lv lvarchar(100), d decimal(32,10))"), 0);
  ASSERT_EQ(exec("insert into v values ('ab\\', '', '', 1234567890123456789012.123456789)"), 0);
  struct Case {
    const char* expr;
    const char* want;
  };
  const Case cases[] = {
      // '' is empty beside any neighbour; stored in a CHAR it is padded.
      {"replace('555-12-34', '-', '')", "5551234"},
      {"'[' || nvl(null, '') || ']'", "[]"},
      {"'[' || case when c3 = '' then '' else 'x' end || ']'", "[]"},
      {"'[' || 'a' || '' || 'b' || ']'", "[ab]"},
      {"length('' || 'b')", "1"},
      {"octet_length(c3)", "3"},
      // LPAD and RPAD count whole characters.
      {"rpad('café', 4, '*')", "café"},
      {"octet_length(rpad('café', 4, '*'))", "5"},
      {"lpad('日本', 3, 'é')", "é日本"},
      {"rpad('a', 6, 'é日')", "aé日é日é"},
      {"lpad('日本語', 2)", "日本"},
      // SUBSTR reads a start of 0 as 1 and a negative one from the end; SUBSTRING's
      // positions before the first take their share of the length.
      {"substr('abcd', 0, 2)", "ab"},
      {"substr('abcd', -3, 2)", "bc"},
      {"substr('abcd', 3, -2)", "ab"},
      {"substr('abcd', 2, -3)", "a"},
      {"substring('abcd' from -1 for 3)", "a"},
      {"substring('日本語' from 2)", "本語"},
      // LENGTH counts bytes without the trailing blanks, CHAR_LENGTH characters.
      {"length('café')", "5"},
      {"length('日本 ')", "6"},
      {"char_length('日本')", "2"},
      {"octet_length('日本 ')", "7"},
      // INITCAP starts words after what is no letter or digit, HEX writes 32 bits.
      {"initcap('élan vital')", "élan Vital"},
      {"initcap('o''neil 2nd')", "O'Neil 2nd"},
      {"hex(-1)", "0xFFFFFFFF"},
      {"hex(255)", "0x000000FF"},
      // CEIL and FLOOR of a DECIMAL are exact.
      {"floor(d)", "1234567890123456789012"},
      {"ceil(d)", "1234567890123456789013"},
      {"ceil(-9007199254740993.5)", "-9007199254740993"},
      {"floor(-2.5)", "-3"},
      {"ceil(-0.5)", "0"},
      {"ceil(7)", "7"},
      // Over a CHAR only the pattern's unescaped trailing blanks are padding.
      {"case when c like 'ab\\ ' then 1 else 0 end", "0"},
      {"case when c matches 'ab\\ ' then 1 else 0 end", "0"},
      {"case when c like 'ab\\\\ ' then 1 else 0 end", "1"},
      {"case when c matches 'ab\\\\  ' then 1 else 0 end", "1"},
      // A MATCHES set holds characters, not bytes.
      {"case when 'ß' matches '[é日]' then 1 else 0 end", "0"},
      {"case when 'é' matches '[a日é]' then 1 else 0 end", "1"},
      {"case when '本' matches '[一-龥]' then 1 else 0 end", "1"},
      {"case when 'ß' matches '[^é]' then 1 else 0 end", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(scalar(std::string("select ") + c.expr + " from v"), c.want);
  }
  ASSERT_EQ(exec("update v set lv = lv || ''"), 0);
  EXPECT_EQ(scalar("select octet_length(lv) from v"), "0");
  ASSERT_EQ(exec("insert into v (c3) select case when c3 = '' then '' end from v"), 0);
  EXPECT_EQ(query("select octet_length(c3) from v"), (Rows{{"3"}, {"3"}}));
  // Described as the exact DECIMAL(32) they answer; of a FLOAT, a FLOAT.
  ASSERT_EQ(ixr_prepare("cf", "select ceil(d), floor(-2.5), ceil(1.5e0) from v"), 0);
  IxrSqlda* da = nullptr;
  ASSERT_EQ(ixr_describe(ixr_name_id("cf", IXR_ID_STATEMENT), &da), IXR_STMT_SELECT);
  ASSERT_EQ(da->sqld, 3);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(da->sqlvar[k].sqltype & 0xFF, IXR_TYPE_DECIMAL) << k;
    EXPECT_EQ(da->sqlvar[k].sqllen, 32 << 8) << k;
  }
  EXPECT_EQ(da->sqlvar[2].sqltype & 0xFF, IXR_TYPE_FLOAT);
  ixr_free_sqlda(da);
  ixr_free("cf");
}

// LENGTH leaves out the trailing blanks of text, not of TEXT and BYTE values.
TEST_F(IxrFunctionOracleTest, LengthOfTextAndByteCountsEveryByte) {
  makeDb();
  ASSERT_EQ(exec("create table b (t text, y byte, v varchar(10))"), 0);
  Area in(3);
  in.str(0, "ab  ").str(1, "é  ").str(2, "ab  ");
  ASSERT_EQ(ixr_prepare("ins", "insert into b values (?, ?, ?)"), 0);
  ASSERT_EQ(ixr_execute(ixr_name_id("ins", IXR_ID_STATEMENT), in.get()), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(query("select length(t), length(y), length(v), octet_length(v) from b"),
            (Rows{{"4", "4", "2", "4"}}));
}

// Filling the fields a DATETIME lacks from the current date never changes the ones it
// has: a day that the current year or month lacks is an error.
TEST_F(IxrFunctionOracleTest, ExtendingKeepsTheStoredFields) {
  makeDb();
  ASSERT_EQ(exec("create table w (md datetime month to day, dh datetime day to hour)"), 0);
  ASSERT_EQ(exec("insert into w values ('02-29', '31 10')"), 0);
  EXPECT_EQ(query("select md, dh from w"), (Rows{{"02-29", "31 10"}}));
  const time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  const int y = tm.tm_year + 1900, m = tm.tm_mon + 1;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int monthDays = m == 2 && leap ? 29 : kDays[m - 1];
  char want[32];
  int rc = 0;
  Rows got = query("select extend(md, year to day) from w", nullptr, &rc);
  if (leap) {
    std::snprintf(want, sizeof want, "%04d-02-29", y);
    EXPECT_EQ(got, (Rows{{want}}));
  } else {
    EXPECT_EQ(rc, IXR_E_DT_BAD_FIELD);
  }
  got = query("select extend(dh, year to hour) from w", nullptr, &rc);
  if (monthDays == 31) {
    std::snprintf(want, sizeof want, "%04d-%02d-31 10", y, m);
    EXPECT_EQ(got, (Rows{{want}}));
  } else {
    EXPECT_EQ(rc, IXR_E_DT_BAD_FIELD);
  }
  // Fetched as a whole DATETIME, as a driver reads it for a timestamp.
  IxrDateTime full{};
  full.qual = IXR_QUAL_YEAR_TO_F5;
  IxrDateTime md{};
  md.qual = IXR_QUAL(4, IXR_TU_MONTH, IXR_TU_DAY);
  ASSERT_EQ(ixr_datetime_from_text("02-29", &md), 0);
  EXPECT_EQ(ixr_datetime_extend(&md, &full), leap ? 0 : IXR_E_DT_BAD_FIELD);
  ASSERT_EQ(ixr_datetime_from_text("01-31", &md), 0);
  ASSERT_EQ(ixr_datetime_extend(&md, &full), 0);
  char buf[32];
  ASSERT_EQ(ixr_datetime_to_text(&full, buf, sizeof buf), 0);
  std::snprintf(want, sizeof want, "%04d-01-31 00:00:00.00000", y);
  EXPECT_STREQ(buf, want);
}

}  // namespace
}  // namespace ixrtest
