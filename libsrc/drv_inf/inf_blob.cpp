// inf_blob.cpp -- takes quoted literals meant for BYTE and TEXT columns out of an
// INSERT or UPDATE and keeps them as hidden parameters of the cursor; decodes
// the hexadecimal text of a BYTE literal.
// Owns the rewritten text and the hidden literals until the cursor takes them.
// Threading: one call at a time per cursor.

#include "drv_inf/inf_blob.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drv/errtab.h"
#include "drv_inf/inf_cursor.h"
#include "util/str.h"

#include "drv_inf/inf_text.h"

namespace {

using namespace inf_text;

// The keyword stands as a word of its own at position i.
bool wordAt(std::string_view s, size_t i, std::string_view w) {
  // Compares the keyword letter by letter ignoring case, then requires no identifier character
  // just before or just after it, so "values" matches in "x VALUES(" but not in "myvalues" or
  // "values2".
  if (i + w.size() > s.size()) return false;
  for (size_t k = 0; k < w.size(); ++k)
    if (lower(s[i + k]) != lower(w[k])) return false;
  if (i > 0 && isIdent(s[i - 1])) return false;
  return i + w.size() == s.size() || !isIdent(s[i + w.size()]);
}

// A keyword standing as a word of its own, from position `from`, ignoring case.
size_t findWord(std::string_view s, std::string_view w, size_t from = 0) {
  // Scans each start position from `from`; a `from` past the end gives npos without entering the
  // loop.
  for (size_t i = from; i + w.size() <= s.size(); ++i) {
    if (wordAt(s, i, w)) return i;
  }
  return std::string_view::npos;
}

// Sizes are compared first, so a name matches only when it has the same length and the same
// letters in either case.
bool equalCi(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The hidden literals found so far, freed unless handed over.
struct Found {
  std::vector<InfHiddenParam> items;
  ~Found() {
    for (InfHiddenParam& p : items) std::free(p.text);
  }
  // Outputs are zeroed first, so an empty list or a failed allocation leaves the caller with null
  // and 0. The structs are copied bitwise, which moves the text pointers into the new array, and
  // `items` is cleared so the destructor does not free them a second time. If calloc fails, the
  // items stay and the destructor frees them.
  int32_t handOver(InfHiddenParam** list, int32_t* count) {
    *list = nullptr;
    *count = 0;
    if (items.empty()) return 0;
    auto* out = static_cast<InfHiddenParam*>(std::calloc(items.size(), sizeof(InfHiddenParam)));
    if (out == nullptr) return ERR_MEMORY;
    std::memcpy(out, items.data(), items.size() * sizeof(InfHiddenParam));
    *count = static_cast<int32_t>(items.size());
    items.clear();
    *list = out;
    // Collapses doubled quotes in each handed-over literal in place, e.g. a literal written
    // 'it''s' is kept as it's.
    HiddenParamsUndouble(*list, *count);
    return 0;
  }
};

// The rewritten text is duplicated before the hand-over; if the hand-over fails, that copy is
// freed and `*rewritten` is left untouched, so nothing leaks and no half result escapes.
int32_t finish(std::string& out, Found& found, char** rewritten, InfHiddenParam** list,
               int32_t* listCount) {
  char* text = dupView(out);
  if (text == nullptr) return ERR_MEMORY;
  if (int32_t rc = found.handOver(list, listCount); rc != 0) {
    std::free(text);
    return rc;
  }
  *rewritten = text;
  return 0;
}

// The text after a keyword at the start of s (blanks first), or npos.
size_t afterKeyword(std::string_view s, std::string_view kw, bool exact = false) {
  // Leading blanks are skipped and the keyword must be followed by a blank, '(' or the end. The
  // result is the offset past the trailing blanks: for "  UPDATE  t SET" and "update" it is 10,
  // the index of 't'. With `exact`, the letters must match case as well.
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  // `i` never exceeds the size here, so the subtraction cannot wrap around.
  if (s.size() - i < kw.size()) return std::string_view::npos;
  for (size_t k = 0; k < kw.size(); ++k) {
    char a = s[i + k], b = kw[k];
    if (exact ? a != b : lower(a) != lower(b)) return std::string_view::npos;
  }
  i += kw.size();
  if (i < s.size() && !isSpace(s[i]) && s[i] != '(') return std::string_view::npos;
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

}  // namespace

// Returns 16 for any character that is not a hex digit, so callers reject a digit by testing for a
// value above 15.
int InfHexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 16;
}

// An optional 0x or 0X prefix is skipped. An odd digit count gives the last digit the high nibble
// and a low nibble of 0: "0xABC" has 3 digits, n = 2, and yields the bytes AB and C0. On empty
// input or a bad digit, the buffer is freed and the outputs stay null and 0.
int32_t HexLiteralDecode(const char* text, uint8_t** out, uint32_t* len) noexcept {
  *out = nullptr;
  *len = 0;
  if (text == nullptr) return ERR_HEX_LITERAL;
  // text[1] is read only after text[0] was '0', so for "0" it reads the terminator and stays in
  // bounds.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  const size_t digits = std::strlen(text);
  const size_t n = (digits + 1) / 2;
  if (n == 0) return ERR_HEX_LITERAL;
  auto* bytes = static_cast<uint8_t*>(std::malloc(n));
  if (bytes == nullptr) return ERR_MEMORY;
  for (size_t i = 0; i < n; ++i) {
    const int hi = InfHexDigitValue(text[2 * i]);
    // When 2i+1 equals the digit count, the high digit was the last one and the low nibble
    // defaults to 0.
    const int lo = 2 * i + 1 < digits ? InfHexDigitValue(text[2 * i + 1]) : 0;
    if (hi > 15 || lo > 15) {
      std::free(bytes);
      return ERR_HEX_LITERAL;
    }
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  *out = bytes;
  *len = static_cast<uint32_t>(n);
  return 0;
}

// The opener is the first single quote if the text has any, and only otherwise the first double
// quote. A pair of the opening quote inside the literal is skipped as one escaped quote.
// `*closing` is set only on success; an unclosed literal returns null.
const char* NextQuotedLiteral(const char* text, const char** closing) noexcept {
  *closing = nullptr;
  const char* open = std::strchr(text, '\'');
  if (open == nullptr) open = std::strchr(text, '"');
  if (open == nullptr) return nullptr;
  const char q = *open;
  for (const char* p = open + 1; *p != '\0'; ++p) {
    if (*p != q) continue;
    // p[1] is in bounds because *p is not the terminator here.
    if (p[1] == q) {
      ++p;
      continue;
    }
    *closing = p;
    return open;
  }
  return nullptr;
}

// A writer pointer trails the reader: each character is copied, and when it is the entry's quote
// followed by another, the second is skipped. With quote ' the text a''b becomes a'b. Entries with
// null text or no quote are left as they are.
void HiddenParamsUndouble(InfHiddenParam* list, int32_t count) noexcept {
  for (int32_t i = 0; i < count; ++i) {
    char* t = list[i].text;
    const char q = list[i].quote;
    if (t == nullptr || q == '\0') continue;
    char* w = t;
    for (char* r = t; *r != '\0'; ++r) {
      *w++ = *r;
      if (*r == q && r[1] == q) ++r;
    }
    *w = '\0';
  }
}

// Matches case-insensitively and returns 1 at the first match. Null names are skipped, and
// `*index` is not written on a miss.
int NameIndexLookup(const char* name, char* const* names, int count, int* index) noexcept {
  for (int i = 0; i < count; ++i) {
    if (names[i] != nullptr && str_icmp(name, names[i]) == 0) {
      *index = i;
      return 1;
    }
  }
  return 0;
}

// The text must begin UPDATE <table> SET, or the result is ERR_SYNTAX. The SET list is walked up
// to WHERE while counting '?' markers and '=' signs. Each '=' looks back for the column name; when
// that column is BYTE or TEXT, the next quoted literal is replaced by '?' and kept as a hidden
// parameter.
int32_t ExtractUpdateBlobLiterals(const char* text, const char* table, int count,
                                  const int16_t* types, char* const* names, char** rewritten,
                                  InfHiddenParam** list, int32_t* listCount) noexcept {
  try {
    std::string_view t(text);
    size_t p = afterKeyword(t, "update");
    if (p == std::string_view::npos) return ERR_SYNTAX;
    // The table name is matched like a keyword: case is ignored, and it must be followed by a
    // blank or '('.
    size_t q = afterKeyword(t.substr(p), table);
    if (q == std::string_view::npos) return ERR_SYNTAX;
    p += q;
    q = afterKeyword(t.substr(p), "set");
    if (q == std::string_view::npos) return ERR_SYNTAX;
    p += q;

    // The output starts as the statement text up to the start of the SET list; later text is
    // appended from `copied`.
    std::string out(t.substr(0, p));
    Found found;
    int markers = 0;
    int items = 0;
    int assigned = -1;  // the BYTE/TEXT column of the latest '=', or -1
    bool afterEquals = false;
    size_t i = p;
    size_t copied = p;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '\'' || c == '"') {
        size_t e = i + 1;
        // Advances to the closing quote, stepping over doubled quotes. For 'a''b', at the first
        // quote of the pair e moves by two and the scan continues at b.
        while (e < t.size() && !(t[e] == c && (e + 1 >= t.size() || t[e + 1] != c))) {
          if (t[e] == c) ++e;
          ++e;
        }
        // With an unclosed literal, the rest of the text is appended unchanged after the loop.
        if (e >= t.size()) break;  // unclosed: the text is left as it is
        if (afterEquals && assigned >= 0) {
          // More literals than BYTE/TEXT columns is a syntax error; `found` frees the literals
          // already taken.
          if (static_cast<int>(found.items.size()) >= count) return ERR_SYNTAX;
          out.append(t.substr(copied, i - copied));
          out += '?';
          InfHiddenParam h{};
          h.text = dupView(t.substr(i + 1, e - i - 1));
          if (h.text == nullptr) return ERR_MEMORY;
          // Counts the visible markers before this point plus the hidden ones already found,
          // giving the 0-based ordinal of the new '?'. In "SET a = ?, b = 'x'" the literal gets 1.
          h.paramIndex = markers + static_cast<int32_t>(found.items.size());
          // This is the 0-based ordinal of the assignment within the SET list.
          h.columnPosition = items - 1;
          h.quote = c;
          h.type = types[assigned];
          found.items.push_back(h);
          copied = e + 1;
        }
        // Any literal, taken or not, ends the search that follows this '='.
        afterEquals = false;
        i = e + 1;
        continue;
      }
      // Markers in the WHERE clause come after every hidden one, so they need not be counted.
      if (wordAt(t, i, "where")) break;
      if (c == '?') {
        ++markers;
      } else if (c == '=') {
        ++items;
        afterEquals = true;
        size_t e = i;
        while (e > p && isSpace(t[e - 1])) --e;
        size_t b = e;
        while (b > p && !isSpace(t[b - 1]) && t[b - 1] != ',') --b;
        std::string_view col = t.substr(b, e - b);
        if (col.size() >= 2 && col.front() == '"' && col.back() == '"')
          col = col.substr(1, col.size() - 2);
        std::string name(col);
        int idx = -1;
        // `assigned` is -1 unless the column is one of the BYTE/TEXT names.
        assigned = NameIndexLookup(name.c_str(), names, count, &idx) ? idx : -1;
      }
      ++i;
    }
    out.append(t.substr(copied));
    return finish(out, found, rewritten, list, listCount);
  } catch (...) {
    return ERR_MEMORY;
  }
}

// The table name, VALUES and a '(' must all be present. The BYTE/TEXT columns are turned into
// value positions (`pending`, ascending), then the literals of the VALUES list are matched to
// those positions in order.
int32_t ExtractInsertBlobLiterals(const char* text, const char* table, int count,
                                  const int32_t* positions, const int16_t* types,
                                  char* const* names, char** rewritten, InfHiddenParam** list,
                                  int32_t* listCount) noexcept {
  try {
    std::string_view t(text);
    const size_t tab = t.find(table);
    const size_t values = findWord(t, "values");
    const size_t paren = t.find('(');
    if (tab == std::string_view::npos || values == std::string_view::npos ||
        paren == std::string_view::npos)
      return ERR_SYNTAX;

    struct Pending {
      int32_t position;
      int16_t type;
    };
    std::vector<Pending> pending;
    // A '(' before VALUES opens a column list. Each listed BYTE/TEXT column is recorded with its
    // ordinal in the list. A double-quoted name must match exactly; other names match ignoring
    // case.
    if (paren < values) {
      const size_t close = t.find(')', paren);
      // The column list must close before VALUES.
      if (close == std::string_view::npos || close > values) return ERR_SYNTAX;
      std::string_view cols = t.substr(paren + 1, close - paren - 1);
      int32_t pos = 0;
      // Splits on commas; when there is no comma left, substr(0, npos) takes the last item whole.
      while (true) {
        const size_t comma = cols.find(',');
        std::string_view item = trim(cols.substr(0, comma));
        const bool quoted = item.size() >= 2 && item.front() == '"' && item.back() == '"';
        if (quoted) item = item.substr(1, item.size() - 2);
        for (int k = 0; k < count; ++k) {
          if (names[k] == nullptr) continue;
          if (quoted ? item == names[k] : equalCi(item, names[k])) {
            pending.push_back({pos, types[k]});
            break;
          }
        }
        if (comma == std::string_view::npos) break;
        cols.remove_prefix(comma + 1);
        ++pos;
      }
    } else {
      // Without a column list, the values follow the table's column order, so the table positions
      // are used directly.
      for (int k = 0; k < count; ++k) pending.push_back({positions[k], types[k]});
    }

    // The values list runs from the first '(' after VALUES to the last ')' in the text.
    const size_t open = t.find('(', values);
    const size_t last = t.rfind(')');
    if (open == std::string_view::npos || last == std::string_view::npos || last < open)
      return ERR_SYNTAX;
    std::string out(t.substr(0, open + 1));
    std::string valuesText(t.substr(open + 1, last - open - 1));
    Found found;
    size_t next = 0;
    int markers = 0;
    int32_t position = 0;
    size_t from = 0;
    // Stops once every pending column has been matched or no literal remains.
    while (next < pending.size()) {
      const char* closing = nullptr;
      const char* lit = NextQuotedLiteral(valuesText.c_str() + from, &closing);
      if (lit == nullptr) break;
      const size_t b = static_cast<size_t>(lit - valuesText.c_str());
      const size_t e = static_cast<size_t>(closing - valuesText.c_str());
      // Commas and markers are counted only between literals, so those inside quoted text do not
      // move the value position or the marker ordinal.
      for (size_t k = from; k < b; ++k) {
        if (valuesText[k] == '?') ++markers;
        if (valuesText[k] == ',') ++position;
      }
      out.append(valuesText, from, b - from);
      // A literal at the next pending position becomes '?'. Any other literal is copied unchanged,
      // with both of its quotes.
      if (position == pending[next].position) {
        InfHiddenParam h{};
        h.text = dupView(std::string_view(valuesText).substr(b + 1, e - b - 1));
        if (h.text == nullptr) return ERR_MEMORY;
        h.paramIndex = markers + static_cast<int32_t>(found.items.size());
        h.columnPosition = pending[next].position;
        h.quote = *lit;
        h.type = pending[next].type;
        found.items.push_back(h);
        out += '?';
        ++next;
      } else {
        out.append(valuesText, b, e - b + 1);
      }
      from = e + 1;
    }
    // The text after the last literal and the closing ')' onward are appended unchanged.
    out.append(valuesText, from, std::string::npos);
    out.append(t.substr(last));
    return finish(out, found, rewritten, list, listCount);
  } catch (...) {
    return ERR_MEMORY;
  }
}

// Finds the statement kind and table, fetches the table's columns, keeps only the BYTE and TEXT
// ones, and runs the matching extractor. The cursor's text and hidden list are replaced only when
// every step has succeeded; any error leaves them unchanged.
int32_t RewriteBlobLiterals(InfCursor* cur) noexcept {
  try {
    // Markers and quotes inside comments are text: the literals are sought, and the
    // hidden markers placed, among the statement's own (the comments go as blanks).
    const std::string plain = blankComments(cur->request.translated);
    std::string_view s(plain);
    std::string table;
    bool insert = false;
    size_t p = afterKeyword(s, "insert");
    if (p != std::string_view::npos) {
      size_t q = afterKeyword(s.substr(p), "into");
      // INSERT without INTO is not handled and returns ERR_NOT_CAPABLE.
      if (q == std::string_view::npos) return ERR_NOT_CAPABLE;
      p += q;
      const size_t paren = s.find('(', p);
      const size_t values = findWord(s, "values", p);
      if (paren == std::string_view::npos || values == std::string_view::npos) return ERR_SYNTAX;
      // The table name ends at '(' or at VALUES, whichever comes first: "INSERT INTO t1 (a) VALUES
      // ('x')" gives "t1".
      const size_t end = paren < values ? paren : values;
      table = std::string(trim(s.substr(p, end - p)));
      insert = true;
    } else if ((p = afterKeyword(s, "update")) != std::string_view::npos) {
      const size_t set = findWord(s, "set", p);
      if (set == std::string_view::npos) return ERR_SYNTAX;
      table = std::string(trim(s.substr(p, set - p)));
    } else {
      // Statements other than INSERT and UPDATE get ERR_NOT_CAPABLE.
      return ERR_NOT_CAPABLE;
    }
    if (table.empty()) return ERR_SYNTAX;

    uint16_t n = 0;
    ColumnInfo* cols = nullptr;
    if (int32_t rc = SMDColumns(cur, table.c_str(), &n, &cols); rc != 0) return rc;
    std::vector<int32_t> positions;
    std::vector<int16_t> types;
    std::vector<std::string> nameStore;
    // Positions are indexes in the table's full column list, kept only for BYTE and TEXT columns.
    for (uint16_t i = 0; i < n; ++i) {
      if (cols[i].nativeType != IXR_TYPE_BYTE && cols[i].nativeType != IXR_TYPE_TEXT) continue;
      positions.push_back(i);
      types.push_back(cols[i].nativeType);
      nameStore.emplace_back(cols[i].fullName != nullptr ? cols[i].fullName : cols[i].name);
    }
    // The names were copied into `nameStore` above, so they outlive the column array freed here.
    ColumnInfoFree(cols, n);
    std::vector<char*> names;
    // These pointers point into `nameStore`, which must not grow after this point.
    for (std::string& nm : nameStore) names.push_back(nm.data());

    char* rewritten = nullptr;
    InfHiddenParam* list = nullptr;
    int32_t count = 0;
    const int k = static_cast<int>(names.size());
    int32_t rc =
        insert
            ? ExtractInsertBlobLiterals(plain.c_str(), table.c_str(), k, positions.data(),
                                        types.data(), names.data(), &rewritten, &list, &count)
            : ExtractUpdateBlobLiterals(plain.c_str(), table.c_str(), k, types.data(),
                                        names.data(), &rewritten, &list, &count);
    if (rc != 0) return rc;
    // The old text and the old hidden list are freed only now, after the extractor has produced
    // their replacements.
    std::free(cur->request.translated);
    cur->request.translated = rewritten;
    HiddenParamsFree(cur->hiddenParams, cur->hiddenCount);
    cur->hiddenParams = list;
    cur->hiddenCount = count;
    return 0;
  } catch (...) {
    return ERR_MEMORY;
  }
}
