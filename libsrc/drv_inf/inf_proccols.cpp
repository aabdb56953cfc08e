// inf_proccols.cpp -- ProcedureColumns from the text of stored procedures, and
// the parameter description of procedure calls built on it.
// The catalog keeps each procedure's text in lines of 256 bytes; the lines of
// a procedure are joined, its header's parameter list and RETURNING clause
// parsed, and the whole result built at once as a Dataset the cursor owns, from
// which later fetches only copy rows.
// Threading: on the caller's thread under the connection's call lock.

#include "drv_inf/inf_proccols.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "drv/errtab.h"
#include "drv_inf/inf_connect.h"
#include "drv_inf/inf_cursor.h"
#include "drv_inf/inf_log.h"
#include "drv_inf/inf_ops.h"
#include "util/conv.h"
#include "util/str.h"

namespace {

// Builds a cursor's ProcedureColumns result from stored procedure text, then serves rows and
// procedure-call parameter descriptions from it. buildResult fetches the text rows in batches and
// unprepares the source cursor. It then joins consecutive rows of one procedure id and gives each
// joined text to ProcTextParse. That function cuts out the parameter list and any RETURNING list,
// and ProcItemListParse splits them into ProcColumn items. The items, optionally filtered by a
// LIKE pattern on their names, are written into a Dataset laid out by header() and stored on the
// cursor; ProcColumnsFetch then copies rows from it until CF_EOD. DescribeProcParams runs the same
// catalog call on a scratch cursor to fill a call's parameter descriptions.
constexpr const char* kSrc = "drv_inf/inf_proccols";
// Rows asked per Fetch. fetchSource keeps fetching while the running total is a whole multiple of
// this, and takes a short or empty batch as the end.
constexpr uint16_t kBatch = 60;
// Longest a declaration part may grow. DeclParts::add drops any further characters, so a
// 300-character name keeps its first 255.
constexpr size_t kPartMax = 255;

bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Printable: the visible ASCII characters and every byte of a UTF-8 sequence,
// so that names in any script are read whole.
bool isPrint(unsigned char c) { return (c > ' ' && c < 0x7F) || c >= 0x80; }

// Case-blind byte-by-byte equality through str_toupper. Strings of different length never match,
// so "INT" does not equal "INTEGER".
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (str_toupper(static_cast<unsigned char>(a[i])) !=
        str_toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(str_toupper(static_cast<unsigned char>(c)));
  return out;
}

// Decimal value of a digit string; callers fill it only with '0' to '9'. It saturates instead of
// overflowing, so "99999999999" gives INT32_MAX, and an empty string gives 0.
int32_t number(const std::string& digits) {
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

// The pieces of one declaration read so far. word holds the token after the type and its
// parentheses, such as DEFAULT, and deflt holds the text after that word.
struct DeclParts {
  std::string name, type, size, scale, word, deflt;
  void clear() {
    name.clear(), type.clear(), size.clear(), scale.clear(), word.clear(), deflt.clear();
  }
  static void add(std::string& part, char c) {
    if (part.size() < kPartMax) part += c;
  }
};

// What every item of one procedure shares. schema and name are references, so the context must not
// outlive the strings ProcTextParse was given.
struct ProcContext {
  const std::string& schema;
  const std::string& name;
  int32_t id;
  std::vector<ProcColumn>* out;
};

// Turns one item's parts into a ProcColumn appended to the context's vector, normalising the type
// name. CHARACTER becomes CHAR, DEC and NUMERIC become DECIMAL, and anything starting with DOUBLE
// becomes FLOAT. An unknown type keeps its upper-cased spelling with both size and scale read.
// Only sized types take a size and only scaled ones a scale: DECIMAL(8,2) gives 8 and 2, while
// INTEGER(5) keeps neither.
void ProcColumnAdd(const ProcContext& p, int32_t columnType, int32_t ordinal, const DeclParts& x) {
  ProcColumn c;
  c.schema = p.schema;
  c.procedure = p.name;
  c.procedureId = p.id;
  c.ordinal = ordinal;
  c.columnType = columnType;
  // Return items carry no declared name, because the reader never enters kName for columnType 5.
  c.name = columnType == 5 ? "RETURN VALUE" : x.name;
  c.defaultText = x.deflt;
  const std::string t = upper(x.type);
  bool sized = false, scaled = false;
  if (t == "BYTE" || t == "NCHAR" || t == "NVARCHAR" || t == "VARCHAR" ||
      t == "CHARACTER VARYING") {
    c.typeName = t;
    sized = true;
  } else if (t == "CHAR" || t == "CHARACTER") {
    c.typeName = "CHAR";
    sized = true;
  } else if (t == "DATE" || t == "DATETIME" || t == "INTERVAL" || t == "SERIAL" ||
             t == "SMALLINT" || t == "TEXT") {
    c.typeName = t;
  } else if (t == "DEC" || t == "DECIMAL" || t == "NUMERIC") {
    c.typeName = "DECIMAL";
    sized = scaled = true;
  } else if (t == "FLOAT" || t.rfind("DOUBLE", 0) == 0) {
    c.typeName = "FLOAT";
  } else if (t == "INT" || t == "INTEGER") {
    c.typeName = "INTEGER";
  } else if (t == "MONEY") {
    c.typeName = "MONEY";
    sized = scaled = true;
  } else if (t == "SMALLFLOAT" || t == "REAL") {
    c.typeName = "SMALLFLOAT";
  } else {
    c.typeName = t;
    sized = scaled = true;
  }
  // An empty part, as for VARCHAR without parentheses, reads as 0.
  if (sized) c.size = number(x.size);
  if (scaled) c.scale = number(x.scale);
  p.out->push_back(std::move(c));
}

// Splits a parameter list (columnType 1) or a return list (5) into items. A
// character-driven reader of the parts name, type, size, scale, a word after
// the type and a default; a quoted default keeps its blanks and commas.
void ProcItemListParse(std::string_view list, int32_t columnType, const ProcContext& p) {
  // kAfterX follows a blank after part X, and kClosed follows the ')' of a size or scale. kWord
  // and kAfterWord cover the keyword before a default.
  enum {
    kStart,
    kName,
    kAfterName,
    kType,
    kAfterType,
    kSize,
    kScale,
    kClosed,
    kWord,
    kAfterWord,
    kDefault
  };
  int state = kStart;
  int32_t ordinal = 1;
  DeclParts x;
  char quote = 0;  // the quote a default is inside, or 0
  // Tracing "b DECIMAL(8,2) DEFAULT 0": b is the name and DECIMAL the type, then '(' enters kSize
  // and 8 is the size. The comma moves to kScale with 2 as the scale, and ')' leads to kClosed.
  // DEFAULT becomes the word and 0 the default, added when the list ends.
  for (size_t i = 0;; ++i) {
    // The last item is added at the end of the text unless nothing was read after the final comma,
    // so a trailing comma adds no empty item.
    if (i == list.size()) {
      if (state != kStart) ProcColumnAdd(p, columnType, ordinal, x);
      return;
    }
    const auto c = static_cast<unsigned char>(list[i]);
    // Inside a quoted default every byte, blanks and commas included, is kept until the same quote
    // character closes it; DEFAULT 'a, b' keeps 'a, b' whole.
    if (state == kDefault && quote != 0) {
      DeclParts::add(x.deflt, static_cast<char>(c));
      if (c == static_cast<unsigned char>(quote)) quote = 0;
      continue;
    }
    // A comma ends the item except inside a size, where it separates the size from the scale.
    if (c == ',' && state != kSize) {
      ProcColumnAdd(p, columnType, ordinal, x);
      ++ordinal;
      x.clear();
      state = kStart;
      continue;
    }
    // Blanks only end a part and are never stored outside a quote, so an unquoted default loses
    // its inner blanks.
    if (isSpace(c)) {
      if (state == kName) {
        state = kAfterName;
      } else if (state == kType) {
        // REFERENCES BYTE and REFERENCES TEXT declare BYTE and TEXT.
        if (iequals(x.type, "REFERENCES")) {
          x.type.clear();
          state = kAfterName;
        } else {
          state = kAfterType;
        }
      } else if (state == kWord) {
        // CHAR VARYING followed by a blank becomes the single type "CHAR VARYING". The state
        // returns to kAfterType, so in "CHAR VARYING (20)" the '(' still opens the size.
        if ((iequals(x.type, "CHAR") || iequals(x.type, "CHARACTER")) &&
            iequals(x.word, "VARYING")) {
          x.type += " VARYING";
          state = kAfterType;
        } else {
          state = kAfterWord;
        }
      }
      continue;
    }
    // Control bytes other than the blanks, and DEL, are skipped entirely.
    if (!isPrint(c)) continue;
    // The first switch moves to the state a printable character starts. The second stores that
    // same character in the new state's part, so the letter that opens a type is kept in the type.
    switch (state) {
      case kStart: state = columnType == 1 ? kName : kType; break;
      case kAfterName: state = kType; break;
      case kType:
        // '(' only changes state; kSize and kScale store nothing but digits, so parentheses never
        // enter a part.
        if (c == '(') state = kSize;
        break;
      case kAfterType: state = c == '(' ? kSize : kWord; break;
      case kSize:
        if (c == ')')
          state = kClosed;
        else if (c == ',')
          state = kScale;
        break;
      case kScale:
        if (c == ')') state = kClosed;
        break;
      // The first printable after the ')' of a size opens a fresh word.
      case kClosed:
        state = kWord;
        x.word.clear();
        break;
      case kAfterWord: state = kDefault; break;
      default: break;
    }
    const bool digit = c >= '0' && c <= '9';
    switch (state) {
      case kName: DeclParts::add(x.name, static_cast<char>(c)); break;
      case kType: DeclParts::add(x.type, static_cast<char>(c)); break;
      case kSize:
        if (digit) DeclParts::add(x.size, static_cast<char>(c));
        break;
      case kScale:
        if (digit) DeclParts::add(x.scale, static_cast<char>(c));
        break;
      case kWord: DeclParts::add(x.word, static_cast<char>(c)); break;
      case kDefault:
        DeclParts::add(x.deflt, static_cast<char>(c));
        // An opening quote in a default switches to quoted mode, which the top of the loop
        // handles.
        if (c == '\'' || c == '"') quote = static_cast<char>(c);
        break;
      default: break;
    }
  }
}

// The position of "returning" as a word of its own in text, or npos.
size_t findReturning(std::string_view text) {
  constexpr std::string_view kWord = "returning";
  // Tests every position case-blind and accepts a match only if neither neighbour is a letter,
  // digit, underscore or non-ASCII byte. "RETURNING int" matches at 0, while "returning_x" and
  // "xreturning" do not.
  for (size_t i = 0; i + kWord.size() <= text.size(); ++i) {
    if (!iequals(text.substr(i, kWord.size()), kWord)) continue;
    const auto before = i > 0 ? static_cast<unsigned char>(text[i - 1]) : ' ';
    const auto after =
        i + kWord.size() < text.size() ? static_cast<unsigned char>(text[i + kWord.size()]) : ' ';
    const auto ident = [](unsigned char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || c >= 0x80;
    };
    if (!ident(before) && !ident(after)) return i;
  }
  return std::string_view::npos;
}

// LIKE with '%', '_' and '\' escaping the character after it.
bool likeMatch(std::string_view pattern, std::string_view text) {
  // Matches forward and backtracks to the last '%': on a mismatch the pattern resumes after that
  // '%' and the text one character further on. For "a%c" against "abc", 'c' first fails against
  // 'b', then '%' takes "b" and the match succeeds. Comparison is case-sensitive, and a final
  // backslash matches a literal backslash.
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      char want = pattern[p];
      size_t step = 1;
      bool any = want == '_';
      if (want == '\\' && p + 1 < pattern.size()) {
        want = pattern[p + 1];
        step = 2;
        any = false;
      }
      if (any || want == text[t]) {
        p += step;
        ++t;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  // Trailing '%' characters match the empty remainder, so "ab%" matches "ab".
  return p == pattern.size();
}

// ---------------------------------------------------------------------------
// Types.

bool v3(const InfCursor* cur) { return cur->conn->odbcVersion == 3; }

// The SQL type of a recorded type name: the same as the result columns of that
// type are described with, so that the two agree.
int32_t ProcTypeSqlType(const std::string& t, bool wide, bool odbc3) {
  // Unlisted names keep 1, the same code as narrow CHAR. Under ODBC 3 the codes 9 to 11 move up by
  // 82, so DATE gives 91 instead of 9.
  int32_t s = 1;
  if (t == "CHAR" || t == "CHARACTER" || t == "NCHAR")
    s = wide ? -8 : 1;
  else if (t == "VARCHAR" || t == "NVARCHAR" || t == "CHARACTER VARYING" || t == "CHAR VARYING")
    s = wide ? -9 : 12;
  else if (t == "SMALLINT")
    s = 5;
  else if (t == "INT" || t == "INTEGER")
    s = 4;
  else if (t == "REAL" || t == "SMALLFLOAT")
    s = 7;
  else if (t == "FLOAT")
    s = 8;
  else if (t == "DEC" || t == "DECIMAL" || t == "NUMERIC" || t == "MONEY")
    s = 3;
  else if (t == "DATE")
    s = 9;
  else if (t == "DATETIME")
    s = 11;
  else if (t == "BYTE")
    s = -4;
  else if (t == "TEXT")
    s = wide ? -10 : -1;
  // INTERVAL and every type without a mapping are text.
  if (odbc3 && s >= 9 && s <= 11) s += 82;
  return s;
}

// Collapses the date and time codes of either version (9 to 11, 91 to 93) to 9, and 101 to 113 to
// 10. Every other code passes through; e.g. 93 gives 9.
int32_t VerboseSqlType(int32_t t) {
  if ((t >= 9 && t <= 11) || (t >= 91 && t <= 93)) return 9;
  if (t >= 101 && t <= 113) return 10;
  return t;
}

// Character, decimal and binary codes report the declared size, fixed types a constant width, the
// long types 2147483640, and unlisted codes 0.
int32_t ProcColumnSize(int32_t t, int32_t size) {
  switch (t) {
    case 1:
    case 2:
    case 3:
    case 12:
    case -2:
    case -3:
    case -8:
    case -9: return size;
    case 4:
    case 9:
    case 91: return 10;
    case 5: return 5;
    case 6:
    case 8: return 15;
    case 7: return 7;
    case 10:
    case 92: return 8;
    case 11:
    case 93: return 25;
    case -1:
    case -4:
    case -10: return 2147483640;
    case -7: return 1;
    case -6: return 3;
    case -5: return 20;
    default: return 0;
  }
}

// Codes 2 and 3 need two bytes beyond the size, so 8 gives 10. Codes -8 and -9 double the size, so
// 30 gives 60, saturating at INT32_MAX.
int32_t ProcBufferLength(int32_t t, int32_t size) {
  switch (t) {
    case 1:
    case 12:
    case -2:
    case -3: return size;
    case 2:
    case 3: return size + 2;
    case 4:
    case 7: return 4;
    case 5: return 2;
    case 6:
    case 8: return 8;
    case 9:
    case 10:
    case 91:
    case 92: return 6;
    case 11:
    case 93: return 16;
    case -1:
    case -4:
    case -10: return 2147483640;
    case -8:
    case -9: return size <= INT32_MAX / 2 ? 2 * size : INT32_MAX;
    case -7:
    case -6: return 1;
    case -5: return 20;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// The result.

enum ResultCol {
  // Each enumerator indexes both INF_ProcColumnsHeader and the Dataset columns, so this order must
  // match the header rows.
  kCat = 0,
  kSchem,
  kProc,
  kColumnName,
  kColumnType,
  kDataType,
  kTypeName,
  kColumnSize,
  kBufferLength,
  kDigits,
  kRadix,
  kNullable,
  kRemarks,
  kDefault,
  kSqlDataType,
  kSub,
  kOctets,
  kOrdinal,
  kIsNullable,
  // The column count, 19; it sizes the header array and every ColumnInfo and Dataset built here.
  kResultCols
};

struct HeaderCol {
  const char* name;
  int32_t kind;  // 0 text, 1 smallint, 2 integer, 3 narrow text in both builds
  uint32_t size;
};

constexpr HeaderCol INF_ProcColumnsHeader[kResultCols] = {
    {"PROCEDURE_CAT", 0, 128},  {"PROCEDURE_SCHEM", 0, 32},  {"PROCEDURE_NAME", 0, 128},
    {"COLUMN_NAME", 0, 128},    {"COLUMN_TYPE", 1, 0},       {"DATA_TYPE", 1, 0},
    {"TYPE_NAME", 0, 32},       {"COLUMN_SIZE", 2, 0},       {"BUFFER_LENGTH", 2, 0},
    {"DECIMAL_DIGITS", 1, 0},   {"NUM_PREC_RADIX", 1, 0},    {"NULLABLE", 1, 0},
    {"REMARKS", 0, 1},          {"COLUMN_DEF", 0, 512},      {"SQL_DATA_TYPE", 1, 0},
    {"SQL_DATETIME_SUB", 1, 0}, {"CHAR_OCTET_LENGTH", 2, 0}, {"ORDINAL_POSITION", 2, 0},
    {"IS_NULLABLE", 3, 3},
};

// The result's column types in ResultCol order, ended by a {0, 0} row after the 19 columns.
constexpr CatalogResultType kProcColumnsTypes[] = {
    {CAT_TEXT, 128}, {CAT_TEXT, 32}, {CAT_TEXT, 128}, {CAT_TEXT, 128}, {5, 0},
    {5, 0},          {CAT_TEXT, 32}, {4, 0},          {4, 0},          {5, 0},
    {5, 0},          {5, 0},         {CAT_TEXT, 1},   {CAT_TEXT, 512}, {5, 0},
    {5, 0},          {4, 0},         {4, 0},          {12, 3},         {0, 0},
};

// The description of the in-memory result, laid out by the connection's mode:
// wide text on a wide connection, length-prefixed 8-bit text otherwise.
ColumnInfo* header(bool wide) {
  ColumnInfo* cols = ColumnInfoAlloc(kResultCols);
  if (cols == nullptr) return nullptr;
  for (int i = 0; i < kResultCols; ++i) {
    const HeaderCol& h = INF_ProcColumnsHeader[i];
    const bool w = wide && h.kind == 0;
    // Kind 1 becomes code 5 and kind 2 becomes code 4. Kind 0 becomes -9 on a wide connection and
    // 12 otherwise, while kind 3 stays 12 in both. The caller frees the array with ColumnInfoFree
    // unless it hands it to the cursor.
    const int32_t type = h.kind == 1 ? 5 : h.kind == 2 ? 4 : w ? -9 : 12;
    cols[i] = CatalogDescribe(h.name, type, w ? DS_WSTRING : DS_VARCHAR2, h.size);
    cols[i].flags = 2;
  }
  return cols;
}

char* slot(DatasetColumn& col, uint32_t r) { return col.data + static_cast<size_t>(r) * col.width; }

// Narrows to 16 bits and marks the cell not null. Cells never set keep whatever
// DatasetFromColumnInfo prepared.
void setShort(DatasetColumn& col, uint32_t r, int32_t v) {
  const auto s = static_cast<int16_t>(v);
  std::memcpy(slot(col, r), &s, sizeof s);
  col.ind[r] = 0;
}

void setInt(DatasetColumn& col, uint32_t r, int32_t v) {
  std::memcpy(slot(col, r), &v, sizeof v);
  col.ind[r] = 0;
}

// UTF-8 text into a DS_WSTRING or DS_VARCHAR2 cell, cut to the column on a
// whole character.
void setText(DatasetColumn& col, uint32_t r, const std::string& text) {
  char* s = slot(col, r);
  if (col.type == DS_WSTRING) {
    // Leaves one unit for the terminator, so a 258-byte cell holds at most 128 units plus the 0.
    const int64_t maxUnits = static_cast<int64_t>(col.width / 2) - 1;
    int64_t consumed = 0;
    auto* out = reinterpret_cast<char16_t*>(s);
    int64_t n =
        utf8n_to_wcs(text.data(), out, static_cast<int64_t>(text.size()), maxUnits, &consumed);
    // A failed conversion gives an empty string instead of a negative index.
    if (n < 0) n = 0;
    out[n] = 0;
  } else {
    // 8-bit cells hold a 2-byte length and at most width minus 2 bytes. The loop backs over
    // continuation bytes so the cut never splits a character: a cut inside a 3-byte character
    // moves to before its first byte.
    size_t n = std::min<size_t>(text.size(), col.width - 2);
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    const auto len = static_cast<uint16_t>(n);
    std::memcpy(s, &len, sizeof len);
    std::memcpy(s + 2, text.data(), n);
  }
  col.ind[r] = 0;
}

void writeRow(Dataset* ds, uint32_t r, const ProcColumn& c, bool wide, bool odbc3) {
  DatasetColumn* col = ds->cols;
  const int32_t type = ProcTypeSqlType(c.typeName, wide, odbc3);
  const int32_t size = ProcColumnSize(type, c.size);
  setText(col[kSchem], r, c.schema);
  setText(col[kProc], r, c.procedure);
  setText(col[kColumnName], r, c.name);
  setShort(col[kColumnType], r, c.columnType);
  setShort(col[kDataType], r, type);
  setText(col[kTypeName], r, c.typeName);
  setInt(col[kColumnSize], r, size);
  setInt(col[kBufferLength], r, ProcBufferLength(type, size));
  // Timestamps report 5 digits whatever scale was declared.
  setShort(col[kDigits], r, type == 11 || type == 93 ? 5 : c.scale);
  setShort(col[kRadix], r, 10);
  setShort(col[kNullable], r, c.nullable);
  // An empty default leaves the cell untouched.
  if (!c.defaultText.empty()) setText(col[kDefault], r, c.defaultText);
  setShort(col[kSqlDataType], r, VerboseSqlType(type));
  // The datetime subcode is written only for the date, time and timestamp codes of either version.
  switch (type) {
    case 9:
    case 91: setShort(col[kSub], r, 1); break;
    case 10:
    case 92: setShort(col[kSub], r, 2); break;
    case 11:
    case 93: setShort(col[kSub], r, 3); break;
    default: break;
  }
  // Narrow text and binary report the size, wide text its doubled buffer length, and wide long
  // text the fixed maximum. Other types leave the cell unset.
  switch (type) {
    case 1:
    case 12:
    case -1:
    case -2:
    case -3:
    case -4: setInt(col[kOctets], r, size); break;
    case -8:
    case -9: setInt(col[kOctets], r, ProcBufferLength(type, size)); break;
    case -10: setInt(col[kOctets], r, 2147483640); break;
    default: break;
  }
  setInt(col[kOrdinal], r, c.ordinal);
  // nullable 0 gives NO, 1 gives YES, and any other value an empty string.
  setText(col[kIsNullable], r, c.nullable == 0 ? "NO" : c.nullable == 1 ? "YES" : "");
}

// ---------------------------------------------------------------------------
// Reading the procedure-text query.

// The text of a cell as UTF-8: 8-bit text as it stands (a fixed-width cell
// whole, its blanks included), wide text converted.
bool cellText(const DatasetColumn& col, uint32_t r, std::string* out) {
  // A NULL cell reads as empty and succeeds, while an unsupported cell type returns false for the
  // caller to report. DS_CHAR keeps every byte of the width, so a stored line's trailing blanks
  // survive the join. A failed wide conversion throws bad_alloc, which ProcColumnsResult catches.
  const char* s = col.data + static_cast<size_t>(r) * col.width;
  out->clear();
  if (col.ind[r] == DS_IND_NULL) return true;
  switch (col.type) {
    case DS_STRING: out->assign(s, strnlen(s, col.width)); return true;
    case DS_CHAR: out->assign(s, col.width); return true;
    case DS_WSTRING: {
      const auto* w = reinterpret_cast<const char16_t*>(s);
      size_t n = 0;
      while (n < col.width / 2 && w[n] != 0) ++n;
      char* u = wcsn_to_utf8_dup(w, static_cast<int64_t>(n));
      if (u == nullptr) throw std::bad_alloc();
      out->assign(u);
      std::free(u);
      return true;
    }
    default: return false;
  }
}

int32_t fetchSource(InfCursor* cur, Dataset* rows) {
  // The stored lines are fixed-width: read as such, a line that ends in a blank
  // keeps it when the lines are joined.
  if (cur->resultCount > 3 &&
      (cur->results[3].bindType == DS_STRING || cur->results[3].bindType == DS_WSTRING)) {
    ColumnInfo& src = cur->results[3];
    // Only CHAR and NCHAR text columns are rebound to DS_CHAR, with an octet length equal to the
    // precision but at least 1. This happens before the first Fetch.
    if (src.nativeType == IXR_TYPE_CHAR || src.nativeType == IXR_TYPE_NCHAR) {
      src.bindType = DS_CHAR;
      src.octetLength = static_cast<uint32_t>(std::max(src.precision, 1));
    }
  }
  int32_t rc = Fetch(cur->handle, kBatch, rows);
  // A full batch may have more behind it, so another is asked for. 120 rows followed by an empty
  // batch stop at 120, and a first batch of 45 never enters the loop.
  while (rc == 0 && rows->rowCount > 0 && rows->rowCount % kBatch == 0) {
    Dataset batch{};
    rc = Fetch(cur->handle, kBatch, &batch);
    if (rc == 0 && batch.rowCount > 0) rc = DatasetAppend(rows, &batch);
    const bool last = batch.rowCount < kBatch;
    DatasetFree(&batch);
    if (last) break;
  }
  if (rc != 0) INF_LOG(LOG_ERR, kSrc, "ProcColsGetBaseRsltSet: Couldn't fetch result set.");
  return rc;
}

// Every procedure's columns, the procedures in the order the query gave them.
int32_t parseAll(const Dataset& rows, std::vector<ProcColumn>* items) {
  // Columns are read by position: 0 schema, 1 name, 2 procedure id (which must be DS_INTEGER), and
  // 3 a line of text.
  if (rows.colCount < 4) return ERR_GENERAL;
  const DatasetColumn& ids = rows.cols[2];
  if (ids.type != DS_INTEGER) {
    INF_LOG(LOG_ERR, kSrc, "getNumProcs: Unexpected cType.");
    return ERR_GENERAL;
  }
  const auto idAt = [&ids](int32_t r) {
    int32_t v = 0;
    std::memcpy(&v, ids.data + static_cast<size_t>(r) * ids.width, sizeof v);
    return v;
  };
  std::string schema, name, line, text;
  for (int32_t r = 0; r < rows.rowCount;) {
    if (!cellText(rows.cols[0], static_cast<uint32_t>(r), &schema)) {
      INF_LOG(LOG_ERR, kSrc, "getProcSrc: PROC_SCHEM - Unexpected cType.");
      return ERR_GENERAL;
    }
    if (!cellText(rows.cols[1], static_cast<uint32_t>(r), &name)) {
      INF_LOG(LOG_ERR, kSrc, "getProcSrc: PROC_NAME - Unexpected cType.");
      return ERR_GENERAL;
    }
    const int32_t id = idAt(r);
    text.clear();
    // Only consecutive rows with the same id are joined, in row order. Schema and name come from
    // the first row of the group.
    for (; r < rows.rowCount && idAt(r) == id; ++r) {
      if (!cellText(rows.cols[3], static_cast<uint32_t>(r), &line)) {
        INF_LOG(LOG_ERR, kSrc, "getProcSrc: PROC_SRC - Unexpected cType.");
        return ERR_GENERAL;
      }
      text += line;
    }
    // One procedure whose text fails to parse fails the whole result.
    if (int32_t rc = ProcTextParse(schema, name, id, text, items); rc != 0) return rc;
  }
  return 0;
}

// Takes the pointer by reference and nulls it, so a second call does nothing.
void freeMem(Dataset*& ds) {
  if (ds == nullptr) return;
  DatasetFree(ds);
  std::free(ds);
  ds = nullptr;
}

int32_t buildResult(InfCursor* cur, const char* pattern) {
  Dataset rows{};
  int32_t rc = fetchSource(cur, &rows);
  // The source cursor is unprepared once its rows are read, before the in-memory description
  // replaces its own.
  if (rc == 0) rc = UnPrepareCursor(cur);
  std::vector<ProcColumn> items;
  // No rows give an empty result, not an error.
  if (rc == 0 && rows.rowCount > 0) rc = parseAll(rows, &items);
  DatasetFree(&rows);
  if (rc != 0) return rc;
  // A null, empty or "%" pattern keeps every item. Otherwise items whose name fails likeMatch are
  // dropped, including the name "RETURN VALUE".
  if (pattern != nullptr && pattern[0] != '\0' && std::strcmp(pattern, "%") != 0)
    std::erase_if(items, [pattern](const ProcColumn& c) { return !likeMatch(pattern, c.name); });

  const bool wide = CatWide(cur);
  ColumnInfo* cols = header(wide);
  if (cols == nullptr) return ERR_MEMORY;
  auto* ds = static_cast<Dataset*>(std::calloc(1, sizeof(Dataset)));
  if (ds == nullptr) {
    ColumnInfoFree(cols, kResultCols);
    return ERR_MEMORY;
  }
  const auto total = static_cast<int32_t>(items.size());
  rc = DatasetFromColumnInfo(cols, kResultCols, total, ds);
  // If laying out the Dataset fails, both allocations are released here; on success both pass to
  // the cursor below.
  if (rc != 0) {
    std::free(ds);
    ColumnInfoFree(cols, kResultCols);
    return rc;
  }
  for (int32_t r = 0; r < total; ++r)
    writeRow(ds, static_cast<uint32_t>(r), items[static_cast<size_t>(r)], wide, v3(cur));
  ds->rowCount = total;
  // From here the cursor owns cols and ds, and ProcColumnsFetch reads ds from memRow onward.
  cur->results = cols;
  cur->resultCount = kResultCols;
  cur->memResult = ds;
  return 0;
}

}  // namespace

int32_t ProcTextParse(const std::string& schema, const std::string& name, int32_t id,
                      const std::string& text, std::vector<ProcColumn>* out) {
  // The first '(' opens the parameter list, and its partner is found by depth, so "p(a
  // DECIMAL(8,2))" closes at the last ')'. No '(' gives ERR_GENERAL, and no partner gives
  // ERR_SYNTAX.
  const size_t open = text.find('(');
  if (open == std::string::npos) return ERR_GENERAL;
  int depth = 0;
  size_t close = open;
  for (; close < text.size(); ++close) {
    if (text[close] == '(') ++depth;
    if (text[close] == ')' && --depth == 0) break;
  }
  if (close == text.size()) return ERR_SYNTAX;
  const ProcContext p{schema, name, id, out};
  const std::string_view params = std::string_view(text).substr(open + 1, close - open - 1);
  if (!params.empty()) ProcItemListParse(params, 1, p);
  const std::string_view rest = std::string_view(text).substr(close + 1);
  // RETURNING is sought only between the list and the first ';', so words in the body never count.
  // Without a ';' no return items are read.
  const size_t semi = rest.find(';');
  if (semi == std::string_view::npos) return 0;
  const std::string_view head = rest.substr(0, semi);
  const size_t ret = findReturning(head);
  // Skips the nine letters of "returning": "p(a int) returning int, char(5);" gives parameter a
  // and return items INTEGER and CHAR of size 5, ordinals 1 and 2.
  if (ret != std::string_view::npos) ProcItemListParse(head.substr(ret + 9), 5, p);
  return 0;
}

// Turns any exception from the build into ERR_MEMORY and marks the description changed either way.
// On failure the memory result and the descriptions are freed and cleared, so the cursor keeps no
// partial result.
int32_t ProcColumnsResult(InfCursor* cur, const char* columnPattern) noexcept {
  int32_t rc = 0;
  try {
    rc = buildResult(cur, columnPattern);
  } catch (...) {
    rc = ERR_MEMORY;
  }
  InfDescriptionChanged(cur);
  if (rc != 0) {
    freeMem(cur->memResult);
    ColumnInfoFree(cur->results, cur->resultCount);
    cur->results = nullptr;
    cur->resultCount = 0;
  }
  return rc;
}

const CatalogResultType* ProcColumnsResultTypes() noexcept { return kProcColumnsTypes; }

// Copies up to rows rows from memRow into ds and advances memRow. 150 rows fetched 60 at a time
// give 60, 60 and 30, then CF_EOD is set and later calls return an empty Dataset.
int32_t ProcColumnsFetch(InfCursor* cur, uint16_t rows, Dataset* ds) noexcept {
  const Dataset* mem = cur->memResult;
  if (rows == 0 || (cur->flags & CF_EOD) != 0 || mem == nullptr || mem->rowCount <= 0 ||
      cur->memRow >= static_cast<uint32_t>(mem->rowCount)) {
    DatasetFree(ds);
    return DatasetInit(ds, 0);
  }
  const uint32_t left = static_cast<uint32_t>(mem->rowCount) - cur->memRow;
  const uint32_t take = std::min<uint32_t>(rows, left);
  Dataset* target = ds;
  // Gives ds the memory result's column layout sized for take rows before the rows are copied in.
  if (int32_t rc = DatasetCloneLayout(&target, mem, static_cast<int32_t>(take)); rc != 0) return rc;
  for (uint32_t k = 0; k < take; ++k) {
    if (int32_t rc = DatasetCopyRow(ds, cur->memResult, k, cur->memRow + k, 0); rc != 0) {
      DatasetFree(ds);
      return rc;
    }
  }
  cur->memRow += take;
  cur->rowCount = take;
  if (cur->memRow >= static_cast<uint32_t>(mem->rowCount)) cur->flags |= CF_EOD;
  return 0;
}

// Fills the cursor's parameter descriptions from a ProcedureColumns call on a scratch cursor of
// the same connection, which is ended on every path. paramsDescribed is set only on success. With
// no markers the query is skipped and only the flag changes.
int32_t DescribeProcParams(InfCursor* cur) noexcept {
  const uint16_t n = cur->request.markers;
  DrvHandle h = 0;
  if (int32_t rc = INF_AllocCursor(cur->conn->handle, &h); rc != 0) return rc;
  int32_t rc = 0;
  Dataset block{};
  try {
    // "? = call": the first marker receives the procedure's return value.
    const bool returnFirst = (cur->request.flags & REQF_RETURN) != 0;
    const DDColumnArgs args{cur->proc.catalog != nullptr ? cur->proc.catalog : "",
                            cur->proc.schema != nullptr ? cur->proc.schema : "",
                            cur->proc.name != nullptr ? cur->proc.name : "", ""};
    if (n > 0) rc = INF_DDProcedureColumns(h, &args);
    InfCursor* scratch = InfCursorLookup(h);
    const bool wide = CatWide(cur);
    // The procedure's rows are few: read them whole, then hand them out.
    struct Param {
      std::string name;
      int16_t sqlType = 0;
      int32_t size = 0;
      int16_t scale = 0;
      int16_t nullable = 2;
    };
    std::vector<Param> inputs, returns;
    while (rc == 0 && n > 0) {
      // Asks for one row more than there are markers. The loop ends on an error, an empty block,
      // an unexpected layout, or when the scratch cursor reports CF_EOD or cannot be found.
      rc = Fetch(h, static_cast<uint16_t>(n + 1), &block);
      if (rc != 0 || block.rowCount == 0) break;
      const DatasetColumn* c = block.cols;
      // The block must have the layout header() builds for this connection's mode; otherwise
      // reading stops with the rows gathered so far.
      if (block.colCount < kResultCols ||
          c[kColumnName].type != (wide ? DS_WSTRING : DS_VARCHAR2) ||
          c[kColumnType].type != DS_SMALLINT || c[kDataType].type != DS_SMALLINT ||
          c[kDigits].type != DS_SMALLINT || c[kNullable].type != DS_SMALLINT ||
          c[kColumnSize].type != DS_INTEGER)
        break;
      for (int32_t r = 0; r < block.rowCount; ++r) {
        const auto get16 = [&](int col) {
          int16_t v = 0;
          std::memcpy(&v, c[col].data + static_cast<size_t>(r) * c[col].width, sizeof v);
          return v;
        };
        Param pc;
        const DatasetColumn& nameCol = c[kColumnName];
        const char* s = nameCol.data + static_cast<size_t>(r) * nameCol.width;
        // 8-bit names are length-prefixed, and wide names go through cellText.
        if (nameCol.ind[r] != DS_IND_NULL) {
          if (nameCol.type == DS_VARCHAR2) {
            uint16_t len = 0;
            std::memcpy(&len, s, sizeof len);
            pc.name.assign(s + 2, len);
          } else {
            (void)cellText(nameCol, static_cast<uint32_t>(r), &pc.name);
          }
        }
        pc.sqlType = get16(kDataType);
        int32_t size = 0;
        std::memcpy(&size, c[kColumnSize].data + static_cast<size_t>(r) * c[kColumnSize].width,
                    sizeof size);
        pc.size = size;
        pc.scale = get16(kDigits);
        pc.nullable = get16(kNullable);
        (get16(kColumnType) == 5 ? returns : inputs).push_back(std::move(pc));
      }
      if (scratch == nullptr || (scratch->flags & CF_EOD) != 0) break;
    }
    if (rc == 0) {
      // The return marker is an output ("*O" leads its name) whether or not the
      // procedure says what it returns; the arguments' markers follow it.
      std::vector<const Param*> order;
      // Slot 0 belongs to the return value when the call has one. A null entry leaves slot 0 with
      // only its "*O" name when the procedure declares no return.
      if (returnFirst) order.push_back(returns.empty() ? nullptr : &returns[0]);
      for (const Param& pc : inputs) order.push_back(&pc);
      if (returnFirst && n > 0 && cur->paramCount > 0)
        std::snprintf(cur->paramInfo[0].name, sizeof cur->paramInfo[0].name, "*O");
      // Stops at the shortest of the ordered items, the markers and the cursor's descriptions;
      // three inputs with n = 2 fill only two slots.
      for (size_t i = 0; i < order.size() && i < n && i < cur->paramCount; ++i) {
        if (order[i] == nullptr) continue;
        ColumnInfo& pi = cur->paramInfo[i];
        const Param& pc = *order[i];
        // fullName gets the whole name in its own allocation and the old one is freed, while name
        // keeps at most 40 characters.
        char* full = static_cast<char*>(std::malloc(pc.name.size() + 1));
        if (full == nullptr) throw std::bad_alloc();
        std::memcpy(full, pc.name.c_str(), pc.name.size() + 1);
        std::free(pi.fullName);
        pi.fullName = full;
        std::snprintf(pi.name, sizeof pi.name, returnFirst && i == 0 ? "*O%.40s" : "%.40s",
                      pc.name.c_str());
        pi.sqlType = pc.sqlType;
        pi.nativeType = pc.sqlType;
        pi.precision = pi.displaySize = pc.size;
        pi.scale = pc.scale;
        pi.flags = static_cast<uint32_t>(pc.nullable);
      }
    }
  } catch (...) {
    rc = ERR_MEMORY;
  }
  // The block and the scratch cursor are released whether the work succeeded, failed or threw.
  DatasetFree(&block);
  (void)INF_EndCursor(h);
  if (rc == 0) cur->paramsDescribed = 1;
  return rc;
}
