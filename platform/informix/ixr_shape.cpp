// ixr_shape.cpp -- see ixr_shape.h.
#include "platform/informix/ixr_shape.h"

namespace ixr {
namespace {

// As the lexer reads words and numbers (ixr_lex.cpp).
bool isIdStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c & 0x80);
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdChar(char c) { return isIdStart(c) || isDigit(c) || c == '$'; }

// Nine digits keep every lifted value at or below 999999999, inside the 32-bit INTEGER range, so
// shapeParams can read it into an int64_t without checks.
constexpr size_t kMaxDigits = 9;  // every such literal is an INTEGER
constexpr size_t kMaxText = 16384;

// The end of the number token starting at i.
size_t numberEnd(std::string_view s, size_t i) {
  const size_t n = s.size();
  while (i < n && isDigit(s[i])) ++i;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && isDigit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t save = i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < n && isDigit(s[i])) {
      while (i < n && isDigit(s[i])) ++i;
    } else {
      i = save;
    }
  }
  return i;
}

bool liftableDigits(std::string_view t) {
  // Only plain digit runs are lifted. "0" is allowed, but "007", "1.5" and "1e3" stay in the key
  // as written, so their exact text is part of the shape.
  if (t.empty() || t.size() > kMaxDigits || (t.size() > 1 && t[0] == '0')) return false;
  for (char c : t)
    if (!isDigit(c)) return false;
  return true;
}

// Whether sql holds digits as a number of its own (not part of a name or a longer number).
bool holdsNumber(std::string_view sql, std::string_view digits) {
  for (size_t at = sql.find(digits); at != std::string_view::npos;
       at = sql.find(digits, at + 1)) {
    const size_t end = at + digits.size();
    // A '.' next to the match counts as part of a longer number. So "42" is found in "x = 42)" but
    // not in "t42", "420" or "1.42".
    const bool before = at > 0 && (isIdChar(sql[at - 1]) || sql[at - 1] == '.');
    const bool after = end < sql.size() && (isIdChar(sql[end]) || sql[end] == '.');
    if (!before && !after) return true;
  }
  return false;
}

}  // namespace

bool shapeOf(std::string_view s, Shape& out) {
  out.key.clear();
  out.slots.clear();
  const size_t n = s.size();
  // The key uses \x01 as its placeholder and shaped translations mark literals with \x01…\x02. A
  // text that already holds either byte is never shaped.
  if (n > kMaxText || s.find_first_of("\x01\x02") != std::string_view::npos) return false;
  out.key.reserve(n);
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    size_t j = i + 1;
    // A "--" comment runs up to, but not including, the newline. The newline is then copied as the
    // next one-byte token.
    if (c == '-' && j < n && s[j] == '-') {
      j = s.find('\n', i);
      if (j == std::string_view::npos) j = n;
    } else if (c == '{') {
      j = s.find('}', i);
      if (j == std::string_view::npos) return false;
      ++j;
    } else if (c == '/' && j < n && s[j] == '*') {
      j = s.find("*/", i + 2);
      if (j == std::string_view::npos) return false;
      j += 2;
    } else if (c == '\'' || c == '"') {
      bool closed = false;
      while (j < n) {
        if (s[j] == c) {
          if (j + 1 < n && s[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          closed = true;
          break;
        }
        ++j;
      }
      if (!closed) return false;
    } else if (isIdStart(c)) {
      while (j < n && isIdChar(s[j])) ++j;
    } else if (isDigit(c) || (c == '.' && j < n && isDigit(s[j]))) {
      j = numberEnd(s, i);
      // Numbers that cannot be lifted fall through and are copied into the key unchanged.
      if (liftableDigits(s.substr(i, j - i))) {
        // Texts that differ only in these digits get the same key, because each liftable number
        // becomes one \x01 byte. Its offset and length go into slots.
        out.key += '\x01';
        out.slots.emplace_back(i, j - i);
        i = j;
        continue;
      }
    }
    if (j > n) j = n;
    // Comments stay in the key as written: some carry optimizer directives.
    out.key.append(s.data() + i, j - i);
    i = j;
  }
  // A text with no slot has nothing to reuse a translation for, so it reports false.
  return !out.slots.empty();
}

bool shapeEntry(std::string_view text, const Shape& sh, const Translation& tr, ShapeEntry& out) {
  if (tr.lifted.empty() || tr.shaped.empty()) return false;
  out.slotLift.assign(sh.slots.size(), -1);
  std::vector<int> slotOf(tr.lifted.size(), -1);
  std::vector<bool> negOf(tr.lifted.size(), false);
  for (size_t i = 0; i < tr.lifted.size(); ++i) {
    const auto& [pos, lit] = tr.lifted[i];
    for (size_t k = 0; k < sh.slots.size(); ++k) {
      // A lifted literal is tied to the slot that starts at the same offset. "-5" matches slot
      // digits "5" and is marked as negated.
      if (sh.slots[k].first != pos) continue;
      const std::string_view digits = text.substr(pos, sh.slots[k].second);
      if (lit == digits) {
        slotOf[i] = static_cast<int>(k);
      } else if (lit.size() == digits.size() + 1 && lit[0] == '-' && lit.substr(1) == digits) {
        slotOf[i] = static_cast<int>(k);
        negOf[i] = true;
      }
      break;
    }
    if (slotOf[i] < 0) return false;
    // Only the sign of slotLift is read in this file: 1 marks a lifted slot.
    out.slotLift[static_cast<size_t>(slotOf[i])] = 1;
  }
  // Slots that were not lifted keep their first text. shapeParams refuses a later text whose text
  // there differs.
  out.fixedText.assign(sh.slots.size(), std::string());
  for (size_t k = 0; k < sh.slots.size(); ++k)
    if (out.slotLift[k] < 0) out.fixedText[k] = std::string(text.substr(sh.slots[k].first, sh.slots[k].second));
  out.pieces.clear();
  out.pieceSlot.clear();
  out.pieceNeg.clear();
  const std::string& t = tr.shaped;
  size_t from = 0;
  // Each marker is \x01, then the index into tr.lifted, then \x02. The text between markers
  // becomes pieces; for example, "a=\x010\x02" gives the pieces "a=" and "".
  for (size_t at = t.find('\x01'); at != std::string::npos; at = t.find('\x01', from)) {
    const size_t close = t.find('\x02', at);
    if (close == std::string::npos) return false;
    const size_t i = std::stoul(t.substr(at + 1, close - at - 1));
    if (i >= slotOf.size()) return false;
    out.pieces.push_back(t.substr(from, at - from));
    out.pieceSlot.push_back(slotOf[i]);
    out.pieceNeg.push_back(negOf[i]);
    from = close + 1;
  }
  out.pieces.push_back(t.substr(from));
  // Parameters are numbered in marker order: pieces "a=", " and b=", "" give "a=?1 and b=?2".
  out.paramSql = out.pieces[0];
  for (size_t j = 0; j < out.pieceSlot.size(); ++j)
    out.paramSql += "?" + std::to_string(j + 1) + out.pieces[j + 1];
  // A lifted literal's digits read anywhere else in the SQL would keep the first text's
  // value there: such a translation is not kept.
  for (size_t k = 0; k < sh.slots.size(); ++k) {
    // Here the first text's digits are searched for in the SQL outside the lifted places.
    if (out.slotLift[k] < 0) continue;
    const std::string_view digits = text.substr(sh.slots[k].first, sh.slots[k].second);
    for (const std::string& p : out.pieces)
      if (holdsNumber(p, digits)) return false;
  }
  out.tr = tr;
  // The SQL fields are cleared because paramSql and pieces now carry the SQL.
  out.tr.sql.clear();
  out.tr.shaped.clear();
  out.tr.lifted.clear();
  return true;
}

bool shapeParams(std::string_view text, const Shape& sh, const ShapeEntry& en,
                 std::vector<int64_t>& values) {
  if (sh.slots.size() != en.slotLift.size()) return false;
  for (size_t k = 0; k < sh.slots.size(); ++k)
    if (en.slotLift[k] < 0 && text.substr(sh.slots[k].first, sh.slots[k].second) != en.fixedText[k])
      return false;
  values.clear();
  values.reserve(en.pieceSlot.size());
  for (size_t j = 0; j < en.pieceSlot.size(); ++j) {
    // Each pieceSlot is at least 0, because shapeEntry gives up on any lifted literal without a
    // slot.
    const auto& slot = sh.slots[static_cast<size_t>(en.pieceSlot[j])];
    // At most nine digits (shapeOf): no overflow.
    int64_t v = 0;
    // The digits are read left to right: "123" gives 1, then 12, then 123.
    for (size_t i = 0; i < slot.second; ++i) v = v * 10 + (text[slot.first + i] - '0');
    // The text holds only the digits; the sign comes from the entry. So digits "5" yield -5 when
    // the first text's literal was "-5".
    values.push_back(en.pieceNeg[j] ? -v : v);
  }
  return true;
}

std::string fillLifted(const Translation& tr) {
  const std::string& t = tr.shaped;
  std::string sql;
  sql.reserve(t.size() + 8 * tr.lifted.size());
  size_t from = 0;
  for (size_t at = t.find('\x01'); at != std::string::npos; at = t.find('\x01', from)) {
    const size_t close = t.find('\x02', at);
    // On an unclosed marker the loop stops, and the text from that marker on is appended as
    // written.
    if (close == std::string::npos) break;
    sql.append(t, from, at - from);
    const size_t i = std::stoul(t.substr(at + 1, close - at - 1));
    // A marker whose index is out of range is dropped and adds nothing.
    if (i < tr.lifted.size()) sql += tr.lifted[i].second;
    from = close + 1;
  }
  sql.append(t, from, std::string::npos);
  return sql;
}

}  // namespace ixr
