// text_roads_e2e_test.cpp -- random text written and read back through the Driver
// Manager by every road an application has, on both builds, and compared after every
// call with a model of what ODBC lets the application see: statement literals (8-bit
// and wide), parameters of 8-bit and wide C types with exact lengths and SQL_NTS,
// parameter arrays and data at execution in pieces that split characters; SQLGetData
// in pieces of any size (odd sizes into wide buffers), bound columns whose buffers cut
// the value, rowsets column-wise and row-wise whose size changes between fetches, on
// forward-only, static and keyset-driven cursors, and the column's described lengths.
// BYTE and TEXT values are read back in pieces of SQL_C_CHAR, SQL_C_WCHAR and
// SQL_C_BINARY. The seed and the number of values come from KES_TEXT_SEED and
// KES_TEXT_CASES.

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_db.h"
#include "tests/utf8_chars.h"

namespace {

using Bytes = std::string;     // UTF-8 text
using Units = std::u16string;  // UTF-16 text

Units Utf16(const Bytes& s) { return Utf8ToUtf16(s); }

size_t CharLen(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The longest prefix of whole characters of at most n bytes.
Bytes CutWhole(const Bytes& s, size_t n) {
  size_t i = 0;
  while (i < s.size() && i + CharLen(static_cast<unsigned char>(s[i])) <= n)
    i += CharLen(static_cast<unsigned char>(s[i]));
  return s.substr(0, i);
}

// Bytes of c from `at` that a piece of SQLGetData with room for `room` bytes takes: all
// of its room, as ODBC has it and as applications that join pieces count on, splitting
// the character there, which the next piece ends.
size_t PieceLen(const Bytes& c, size_t at, size_t room) { return std::min(c.size() - at, room); }

// Whether a character of the C type's encoding begins at byte k of c.
bool Boundary(SQLSMALLINT cType, const Bytes& c, size_t k) {
  if (k == 0 || k >= c.size()) return true;
  if (cType == SQL_C_CHAR) return (static_cast<unsigned char>(c[k]) & 0xC0) != 0x80;
  if (k % 2 != 0) return false;
  const auto hi = static_cast<unsigned char>(c[k + 1]);
  return hi < 0xDC || hi > 0xDF;  // a low surrogate ends the character before it
}

// Bytes of c that a bound buffer with room for `room` bytes takes: whole characters only.
size_t BoundLen(SQLSMALLINT cType, const Bytes& c, size_t room) {
  size_t n = std::min(c.size(), room);
  while (n > 0 && !Boundary(cType, c, n)) --n;
  return n;
}

std::string Hex(const void* p, size_t n) {
  static const char* kHex = "0123456789ABCDEF";
  std::string s;
  for (size_t k = 0; k < n; ++k) {
    const auto b = static_cast<const unsigned char*>(p)[k];
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

// The text columns under test; widths count bytes, as the server stores them.
struct Column {
  const char* name;
  const char* decl;
  size_t width;
  bool fixed;  // CHAR and NCHAR: blanks fill the value out to the width
};
const Column kColumns[] = {
    {"c", "CHAR(12)", 12, true},        {"vc", "VARCHAR(12)", 12, false},
    {"nc", "NCHAR(12)", 12, true},      {"nvc", "NVARCHAR(12)", 12, false},
    {"lvc", "LVARCHAR(60)", 60, false},
};
constexpr int kCols = sizeof kColumns / sizeof kColumns[0];

// What an application reads of a value written to a column: text longer than the
// column is cut at its last whole character; a fixed width is filled with blanks,
// which a fetch leaves out unless the connection asks for them (SPACEPADCHAR).
Bytes Stored(const Column& col, const Bytes& v, bool padChar) {
  Bytes s = CutWhole(v, col.width);
  if (!col.fixed) return s;
  if (padChar) return s.append(col.width - s.size(), ' ');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const char* const kChars[] = {
    "a",
    "Z",
    "0",
    " ",
    "'",
    "%",
    "\xC3\xA9",
    "\xC3\x9F",
    "\xCE\xA9",  // 1 and 2 bytes
    "\xE2\x82\xAC",
    "\xE4\xB8\xAD",
    "\xEF\xBF\xBD",  // 3 bytes
    "\xF0\x9F\x98\x80",
    "\xF0\x9D\x84\x9E",  // 4 bytes
};

// The application's bytes of one C type: UTF-8 for SQL_C_CHAR, UTF-16 for SQL_C_WCHAR.
Bytes AsC(SQLSMALLINT cType, const Bytes& v) {
  if (cType == SQL_C_CHAR) return v;
  const Units u = Utf16(v);
  return Bytes(reinterpret_cast<const char*>(u.data()), u.size() * 2);
}

class TextRoads : public DbTest {
 protected:
  void SetUp() override {
    // The Driver Manager converts statement text between the builds' encodings with
    // the locale's character set.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    DbTest::SetUp();
    std::string cols = "id INTEGER PRIMARY KEY";
    for (const Column& c : kColumns) cols += std::string(", ") + c.name + " " + c.decl;
    ASSERT_TRUE(Recreate(table_, cols));
    ASSERT_TRUE(Recreate(table_ + "_blobs", "id INTEGER, b BYTE, t TEXT"));
  }

  // Connects again, with CHAR values filled out to their width or not.
  void Reconnect(bool padChar) {
    padChar_ = padChar;
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    SQLDisconnect(dbc_);
    std::string in = std::string("DSN=") + GetParam().dsn +
                     ";DATABASE=e2edata@kes_e2e_data;SPACEPADCHAR=" + (padChar ? "1" : "0");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, dbc_);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  }

  std::mt19937_64 rng_;
  bool padChar_ = false;
  std::string table_ = std::string("troads_") + GetParam().name;
  std::vector<std::vector<Bytes>> rows_;         // the stored value of every column, by id - 1
  std::vector<std::vector<std::string>> roads_;  // how each was written
  std::string where_;                            // the seed and case, for every failure

  size_t Pick(size_t n) { return static_cast<size_t>(rng_() % n); }
  SQLSMALLINT SqlType() {
    const SQLSMALLINT kTypes[] = {SQL_CHAR, SQL_VARCHAR, SQL_WCHAR, SQL_WVARCHAR};
    return kTypes[Pick(4)];
  }

  // Random text: ASCII and characters of 2, 3 and 4 bytes, empty, only blanks, with
  // trailing blanks, and of lengths around the column's width.
  Bytes Text(size_t width) {
    switch (Pick(8)) {
      case 0: return "";
      case 1: return Bytes(1 + Pick(width), ' ');
      default: break;
    }
    const size_t target = Pick(4) == 0 ? width - 1 + Pick(3) : Pick(width + 1);
    Bytes s;
    while (true) {
      const char* c = kChars[Pick(std::size(kChars))];
      if (s.size() + std::strlen(c) > target) break;
      s += c;
    }
    if (Pick(4) == 0) s.append(1 + Pick(3), ' ');
    return s;
  }

  SQLRETURN ExecDirect(const Bytes& sql, bool wide) {
    if (!wide) return SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    Units u = Utf16(sql);
    return SQLExecDirectW(stmt_, (SQLWCHAR*)u.c_str(), SQL_NTS);
  }

  // --- Writes -------------------------------------------------------------------------

  // Writes row id's column j by one road: an INSERT that makes the row, or an UPDATE.
  void Write(int id, int j, const Bytes& v, int road, bool insert) {
    const Column& col = kColumns[j];
    const std::string what = where_ + " write road " + std::to_string(road) + " column " +
                             col.name + " value [" + v + "]";
    auto statement = [&](const Bytes& value) {
      return insert ? "INSERT INTO " + table_ + " (id, " + col.name + ") VALUES (" +
                          std::to_string(id) + ", " + value + ")"
                    : "UPDATE " + table_ + " SET " + col.name + " = " + value +
                          " WHERE id = " + std::to_string(id);
    };
    const SQLSMALLINT cType = road % 2 == 0 ? SQL_C_CHAR : SQL_C_WCHAR;
    const SQLSMALLINT sqlType = SqlType();
    const Bytes c = AsC(cType, v);
    SQLRETURN rc;
    switch (road) {
      case 0:
      case 1: {  // a literal in narrow or wide statement text
        Bytes lit;
        for (char ch : v) lit += ch == '\'' ? Bytes("''") : Bytes(1, ch);
        rc = ExecDirect(statement("'" + lit + "'"), road == 1);
        break;
      }
      case 2:
      case 3:  // a parameter with its exact length or SQL_NTS
      case 4:
      case 5: {
        Bytes buf = c + Bytes(4, '\0');
        SQLLEN ind = road >= 4 ? SQL_NTS : static_cast<SQLLEN>(c.size());
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, cType, sqlType, col.width, 0, buf.data(),
                              static_cast<SQLLEN>(buf.size()), &ind);
        if (rc == SQL_SUCCESS) rc = ExecDirect(statement("?"), false);
        break;
      }
      default: {  // data at execution, in pieces that split characters
        SQLLEN ind =
            Pick(2) ? SQL_DATA_AT_EXEC : SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(c.size()));
        rc = SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, cType, sqlType, col.width, 0,
                              (SQLPOINTER)1, 0, &ind);
        if (rc == SQL_SUCCESS) rc = ExecDirect(statement("?"), false);
        if (rc == SQL_NEED_DATA) {
          SQLPOINTER token = nullptr;
          rc = SQLParamData(stmt_, &token);
          EXPECT_EQ(rc, SQL_NEED_DATA) << what;
          size_t at = 0;
          do {
            size_t n = Pick(c.size() + 1 - at + 1);
            if (cType == SQL_C_WCHAR) n &= ~size_t{1};
            n = std::min(n, c.size() - at);
            rc = SQLPutData(stmt_, const_cast<char*>(c.data() + at), static_cast<SQLLEN>(n));
            ASSERT_EQ(rc, SQL_SUCCESS) << what << Diags(SQL_HANDLE_STMT, stmt_);
            at += n;
          } while (at < c.size());
          rc = SQLParamData(stmt_, &token);
        }
        break;
      }
    }
    ASSERT_EQ(rc, SQL_SUCCESS) << what << "\n" << Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }

  // A parameter array: one column of several rows, lengths given per row.
  void WriteArray(int firstId, int j, const std::vector<Bytes>& vs, SQLSMALLINT cType) {
    const Column& col = kColumns[j];
    const size_t n = vs.size();
    size_t stride = 2;
    std::vector<Bytes> cs;
    for (const Bytes& v : vs) {
      cs.push_back(AsC(cType, v));
      stride = std::max(stride, cs.back().size() + 2);
    }
    Bytes buf(stride * n, '\0');
    std::vector<SQLLEN> ind(n);
    std::vector<SQLINTEGER> ids(n);
    for (size_t r = 0; r < n; ++r) {
      std::memcpy(&buf[r * stride], cs[r].data(), cs[r].size());
      ind[r] = Pick(3) == 0 ? SQL_NTS : static_cast<SQLLEN>(cs[r].size());
      ids[r] = firstId + static_cast<SQLINTEGER>(r);
    }
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)n, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                               ids.data(), 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, cType, SqlType(), col.width, 0,
                               buf.data(), static_cast<SQLLEN>(stride), ind.data()),
              SQL_SUCCESS);
    const SQLRETURN rc =
        ExecDirect("UPDATE " + table_ + " SET " + col.name + " = ? WHERE id = ?", false);
    EXPECT_EQ(rc, SQL_SUCCESS) << where_ << " array of " << n << "\n"
                               << Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0);
  }

  // Fills `rows` rows: each value by a random road, or a column of every row at once
  // by a parameter array.
  void Fill(int rows) {
    ASSERT_TRUE(Exec("DELETE FROM " + table_));
    rows_.assign(static_cast<size_t>(rows), std::vector<Bytes>(kCols));
    roads_.assign(static_cast<size_t>(rows), std::vector<std::string>(kCols));
    for (int j = 0; j < kCols; ++j) {
      std::vector<Bytes> vs;
      for (int id = 1; id <= rows; ++id) {
        vs.push_back(Text(kColumns[j].width));
        rows_[static_cast<size_t>(id - 1)][static_cast<size_t>(j)] =
            Stored(kColumns[j], vs.back(), padChar_);
      }
      if (j > 0 && Pick(3) == 0) {
        const SQLSMALLINT cType = Pick(2) ? SQL_C_CHAR : SQL_C_WCHAR;
        for (auto& r : roads_)
          r[static_cast<size_t>(j)] = "array of C type " + std::to_string(cType);
        WriteArray(1, j, vs, cType);
      } else {
        for (int id = 1; id <= rows; ++id) {
          int road = static_cast<int>(Pick(8));
          // The Driver Manager carries statement text between the builds' encodings
          // as UCS-2: characters beyond the BMP do not survive it.
          if (road == (Wide() ? 0 : 1) &&
              vs[static_cast<size_t>(id - 1)].find('\xF0') != Bytes::npos)
            road = 2;
          roads_[static_cast<size_t>(id - 1)][static_cast<size_t>(j)] =
              "road " + std::to_string(road);
          Write(id, j, vs[static_cast<size_t>(id - 1)], road, j == 0);
        }
      }
      if (HasFatalFailure()) return;
    }
  }

  // --- Reads --------------------------------------------------------------------------

  void Select(SQLULEN cursorType) {
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)cursorType, 0), SQL_SUCCESS);
    std::string sql = "SELECT id";
    for (const Column& c : kColumns) sql += std::string(", ") + c.name;
    ASSERT_EQ(ExecDirect(sql + " FROM " + table_ + " ORDER BY id", false), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
  }

  void Close() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0);
  }

  // The described lengths of every column, against the longest value the fetch can
  // deliver in the column's default C type.
  void CheckDescribed() {
    for (int j = 0; j < kCols; ++j) {
      const Column& col = kColumns[j];
      const auto n = static_cast<SQLUSMALLINT>(j + 2);
      SQLCHAR name[64];
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      ASSERT_EQ(
          SQLDescribeCol(stmt_, n, name, sizeof name, &nameLen, &type, &size, &digits, &nullable),
          SQL_SUCCESS);
      SQLLEN length = 0, octets = 0, display = 0;
      SQLColAttribute(stmt_, n, SQL_DESC_LENGTH, nullptr, 0, nullptr, &length);
      SQLColAttribute(stmt_, n, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets);
      SQLColAttribute(stmt_, n, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display);
      const bool wideType = type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
      const std::string what = where_ + " column " + col.name + " type " + std::to_string(type) +
                               " size " + std::to_string(size) + " length " +
                               std::to_string(length) + " octets " + std::to_string(octets) +
                               " display " + std::to_string(display);
      EXPECT_EQ(wideType, Wide()) << what;
      EXPECT_EQ(static_cast<SQLLEN>(size), length) << what;
      EXPECT_GE(display, length) << what;
      // Every stored value fits what the description promises, in characters and in
      // bytes of the column's own C type.
      for (const auto& row : rows_) {
        const Bytes& v = row[static_cast<size_t>(j)];
        const size_t chars = Utf16(v).size();
        EXPECT_LE(chars, size) << what << " [" << v << "]";
        EXPECT_LE(AsC(wideType ? SQL_C_WCHAR : SQL_C_CHAR, v).size(), static_cast<size_t>(octets))
            << what << " [" << v << "]";
      }
    }
  }

  // SQLGetData of one cell in pieces of the sizes given, then of random sizes,
  // compared after every call.
  void GetPieces(int row, int j, SQLSMALLINT cType, std::vector<SQLLEN> sizes = {}) {
    const Bytes want = AsC(cType, rows_[static_cast<size_t>(row)][static_cast<size_t>(j)]);
    const std::string label =
        " row " + std::to_string(row + 1) + " column " + kColumns[j].name + " written by " +
        (roads_.empty() ? "" : roads_[static_cast<size_t>(row)][static_cast<size_t>(j)]);
    ReadPieces(static_cast<SQLUSMALLINT>(j + 2), cType, want, cType == SQL_C_CHAR ? 1 : 2,
               label, std::move(sizes));
  }

  // SQLGetData of column n, whose whole value in C type cType is `want`, in pieces:
  // each fills its room before the terminator of `term` bytes, in whole `step`s (a
  // UTF-16 unit, or the two hex digits of a byte), splitting text characters there.
  void ReadPieces(SQLUSMALLINT n, SQLSMALLINT cType, const Bytes& want, size_t term,
                  const std::string& label, std::vector<SQLLEN> sizes = {}, size_t step = 0) {
    if (step == 0) step = cType == SQL_C_WCHAR ? 2 : 1;
    size_t at = 0;
    bool first = true;
    for (int call = 0; call < 400; ++call) {
      const size_t left = want.size() - at;
      SQLLEN b = static_cast<size_t>(call) < sizes.size()
                     ? sizes[static_cast<size_t>(call)]
                     : static_cast<SQLLEN>(Pick(3) == 0 ? left + term + Pick(3)
                                                        : Pick(left + term + 2) + 1);
      std::vector<unsigned char> buf(static_cast<size_t>(b) + 8, 0xAB);
      SQLLEN ind = -7;
      const SQLRETURN rc = SQLGetData(stmt_, n, cType, buf.data(), b, &ind);
      std::ostringstream what;
      what << where_ << label << " C type " << cType << " call " << call << " buffer " << b
           << " at " << at << " of " << want.size() << " want [" << Hex(want.data(), want.size())
           << "] got rc " << rc << " ind " << ind << " ["
           << Hex(buf.data(), static_cast<size_t>(b)) << "] "
           << (SQL_SUCCEEDED(rc) ? "" : Diags(SQL_HANDLE_STMT, stmt_));
      if (left == 0 && !first) {
        ASSERT_EQ(rc, SQL_NO_DATA) << what.str();
        return;
      }
      first = false;
      // Room for whole steps of the C type before the terminator.
      size_t room = static_cast<size_t>(b) >= term ? static_cast<size_t>(b) - term : 0;
      room -= room % step;
      const size_t got = PieceLen(want, at, room);
      // A buffer without room for the terminator cuts even empty text.
      const bool cut = got < left || static_cast<size_t>(b) < term;
      ASSERT_EQ(rc, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << what.str();
      if (cut) {
        ASSERT_EQ(State(SQL_HANDLE_STMT, stmt_), "01004") << what.str();
      }
      ASSERT_EQ(ind, static_cast<SQLLEN>(left)) << what.str();
      if (static_cast<size_t>(b) >= term) {
        ASSERT_EQ(Hex(buf.data(), got + term), Hex(want.data() + at, got) + Bytes(2 * term, '0'))
            << what.str();
      }
      at += got;
    }
    FAIL() << where_ << " no end after 400 calls";
  }

  // A BYTE and a TEXT value written by parameters and read back with SQLGetData in
  // pieces (the sizes given, then random ones) as SQL_C_CHAR, SQL_C_WCHAR and
  // SQL_C_BINARY: the bytes as hex digits or as they are, the text as text or as the
  // bytes of the column's own encoding.
  void ReadBlobs(const Bytes& bytes, const Bytes& text, SQLSMALLINT byteType, SQLSMALLINT textType,
                 const std::vector<SQLLEN>& sizes = {}) {
    const std::string blobs = table_ + "_blobs";
    ASSERT_TRUE(Exec("DELETE FROM " + blobs));
    SQLLEN byteLen = static_cast<SQLLEN>(bytes.size());
    SQLLEN textLen = static_cast<SQLLEN>(text.size());
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                               bytes.size() + 1, 0, const_cast<char*>(bytes.data()), byteLen,
                               &byteLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                               text.size() + 1, 0, const_cast<char*>(text.data()), textLen,
                               &textLen),
              SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("INSERT INTO " + blobs + " VALUES (1, ?, ?)", false), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    ASSERT_EQ(ExecDirect("SELECT b, t FROM " + blobs, false), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLSMALLINT textSql = 0;
    ASSERT_EQ(SQLDescribeCol(stmt_, 2, nullptr, 0, nullptr, &textSql, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    const Bytes hex = Hex(bytes.data(), bytes.size());
    const std::string label = " bytes [" + hex + "] text [" + text + "]";
    switch (byteType) {
      case SQL_C_BINARY: ReadPieces(1, byteType, bytes, 0, " BYTE" + label, sizes); break;
      case SQL_C_CHAR: ReadPieces(1, byteType, hex, 1, " BYTE" + label, sizes, 2); break;
      default: ReadPieces(1, byteType, AsC(SQL_C_WCHAR, hex), 2, " BYTE" + label, sizes, 4); break;
    }
    if (HasFatalFailure()) return;
    if (textType == SQL_C_BINARY) {
      const bool wideText = textSql == SQL_WLONGVARCHAR;
      ReadPieces(2, textType, wideText ? AsC(SQL_C_WCHAR, text) : text, 0, " TEXT" + label,
                 sizes, 1);
    } else {
      ReadPieces(2, textType, AsC(textType, text), textType == SQL_C_CHAR ? 1 : 2,
                 " TEXT" + label, sizes);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }

  // Reads through SQLGetData: forward-only row by row, or scrollable cursors moved to
  // random rows (each row read again and again).
  void ReadByGetData() {
    const SQLULEN cursors[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC,
                               SQL_CURSOR_KEYSET_DRIVEN};
    const SQLULEN cursor = cursors[Pick(3)];
    Select(cursor);
    if (HasFatalFailure()) return;
    CheckDescribed();
    const int rows = static_cast<int>(rows_.size());
    for (int step = 0; step < rows; ++step) {
      int row = step;
      SQLRETURN rc;
      if (cursor == SQL_CURSOR_FORWARD_ONLY) {
        rc = SQLFetch(stmt_);
      } else {
        row = static_cast<int>(Pick(static_cast<size_t>(rows)));
        rc = SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, row + 1);
      }
      ASSERT_EQ(rc, SQL_SUCCESS) << where_ << " cursor " << cursor << " row " << row + 1 << " "
                                 << Diags(SQL_HANDLE_STMT, stmt_);
      // Columns in order, each from its first piece to its end (some left half read).
      for (int j = 0; j < kCols; ++j) {
        if (Pick(6) == 0) continue;
        GetPieces(row, j, Pick(2) ? SQL_C_CHAR : SQL_C_WCHAR);
        if (HasFatalFailure()) return;
      }
    }
    Close();
  }

  // Reads through bound columns: rowsets column-wise or row-wise, each column of a C
  // type and buffer of its own, the rowset size changed between fetches.
  void ReadByRowsets() {
    const SQLULEN cursors[] = {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC,
                               SQL_CURSOR_KEYSET_DRIVEN};
    const SQLULEN cursor = cursors[Pick(3)];
    const bool byRow = Pick(2) == 0;
    const size_t maxRowset = 1 + Pick(6);
    const int rows = static_cast<int>(rows_.size());
    SQLSMALLINT cType[kCols];
    SQLLEN bufLen[kCols];
    size_t offset[kCols];  // row-wise: the column's place in a row
    size_t rowBytes = 0;
    for (int j = 0; j < kCols; ++j) {
      cType[j] = Pick(2) ? SQL_C_CHAR : SQL_C_WCHAR;
      const size_t most = AsC(cType[j], Bytes(kColumns[j].width, 'x')).size() + 2;
      bufLen[j] = static_cast<SQLLEN>(Pick(4) == 0 ? most : 1 + Pick(most));
      offset[j] = rowBytes;
      // Each row holds every column's buffer followed by its indicator.
      rowBytes += ((static_cast<size_t>(bufLen[j]) + 7) & ~size_t{7}) + sizeof(SQLLEN);
    }
    std::vector<unsigned char> rowArea(rowBytes * maxRowset);
    std::vector<std::vector<unsigned char>> colData(kCols);
    std::vector<std::vector<SQLLEN>> colInd(kCols, std::vector<SQLLEN>(maxRowset));
    for (int j = 0; j < kCols; ++j) colData[j].resize(static_cast<size_t>(bufLen[j]) * maxRowset);
    auto data = [&](int j, size_t r) -> unsigned char* {
      return byRow ? &rowArea[r * rowBytes + offset[j]]
                   : &colData[j][r * static_cast<size_t>(bufLen[j])];
    };
    auto indAt = [&](int j, size_t r) -> SQLLEN* {
      return byRow ? reinterpret_cast<SQLLEN*>(data(j, r) +
                                               ((static_cast<size_t>(bufLen[j]) + 7) & ~size_t{7}))
                   : &colInd[j][r];
    };
    auto scribble = [&] {
      std::fill(rowArea.begin(), rowArea.end(), 0xAB);
      for (int j = 0; j < kCols; ++j) {
        std::fill(colData[j].begin(), colData[j].end(), 0xAB);
        std::fill(colInd[j].begin(), colInd[j].end(), -7);
      }
    };
    std::vector<SQLUSMALLINT> status(maxRowset);
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE,
                             (SQLPOINTER)(byRow ? rowBytes : SQL_BIND_BY_COLUMN), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    Select(cursor);
    if (HasFatalFailure()) return;
    for (int j = 0; j < kCols; ++j)
      ASSERT_EQ(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(j + 2), cType[j], data(j, 0), bufLen[j],
                           indAt(j, 0)),
                SQL_SUCCESS);
    int start = 0;    // 1-based first row of the rowset held; 0 before the first
    size_t held = 0;  // its rowset size
    for (int step = 0; step < 2 * rows + 2; ++step) {
      size_t size = 1 + Pick(maxRowset);
      // A rowset of wide rows may be held to fewer rows (01S02); the size in force counts.
      const SQLRETURN set = SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)size, 0);
      ASSERT_TRUE(set == SQL_SUCCESS ||
                  (set == SQL_SUCCESS_WITH_INFO && State(SQL_HANDLE_STMT, stmt_) == "01S02"))
          << Diags(SQL_HANDLE_STMT, stmt_);
      SQLULEN inForce = 0;
      ASSERT_EQ(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &inForce, 0, nullptr), SQL_SUCCESS);
      ASSERT_TRUE(set == SQL_SUCCESS ? inForce == size : inForce >= 1 && inForce < size) << inForce;
      size = inForce;
      scribble();
      int want;
      SQLRETURN rc;
      std::string move;
      if (cursor == SQL_CURSOR_FORWARD_ONLY || Pick(2)) {
        want = start == 0 ? 1 : start + static_cast<int>(held);
        move = "NEXT";
        rc = cursor == SQL_CURSOR_FORWARD_ONLY && Pick(2)
                 ? SQLFetch(stmt_)
                 : SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0);
      } else {
        want = 1 + static_cast<int>(Pick(static_cast<size_t>(rows) + 1));
        move = "ABSOLUTE " + std::to_string(want);
        rc = SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, want);
      }
      std::ostringstream what;
      what << where_ << " cursor " << cursor << (byRow ? " by row" : " by column") << " rowset "
           << size << " " << move << " rc " << rc;
      if (want > rows) {
        ASSERT_EQ(rc, SQL_NO_DATA) << what.str();
        if (cursor == SQL_CURSOR_FORWARD_ONLY) break;
        start = rows + 1;
        held = size;
        continue;
      }
      const size_t got = std::min(size, static_cast<size_t>(rows - want + 1));
      bool cut = false;
      for (size_t r = 0; r < got; ++r) {
        bool rowCut = false;
        for (int j = 0; j < kCols; ++j) {
          const Bytes v =
              AsC(cType[j], rows_[static_cast<size_t>(want - 1) + r][static_cast<size_t>(j)]);
          const size_t term = cType[j] == SQL_C_CHAR ? 1 : 2;
          size_t room =
              static_cast<size_t>(bufLen[j]) >= term ? static_cast<size_t>(bufLen[j]) - term : 0;
          if (cType[j] == SQL_C_WCHAR) room &= ~size_t{1};
          const size_t n = BoundLen(cType[j], v, room);
          rowCut |= n < v.size() || static_cast<size_t>(bufLen[j]) < term;
          const std::string cell =
              what.str() + " row " + std::to_string(want + static_cast<int>(r)) + " column " +
              kColumns[j].name + " written by " +
              roads_[static_cast<size_t>(want - 1) + r][static_cast<size_t>(j)] + " C type " +
              std::to_string(cType[j]) + " buffer " + std::to_string(bufLen[j]) + " want [" +
              Hex(v.data(), v.size()) + "] got ind " + std::to_string(*indAt(j, r)) + " [" +
              Hex(data(j, r), static_cast<size_t>(bufLen[j])) + "]";
          ASSERT_EQ(*indAt(j, r), static_cast<SQLLEN>(v.size())) << cell;
          if (static_cast<size_t>(bufLen[j]) >= term) {
            ASSERT_EQ(Hex(data(j, r), n + term), Hex(v.data(), n) + Bytes(2 * term, '0')) << cell;
          }
        }
        EXPECT_EQ(status[r], rowCut ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS)
            << what.str() << " row " << r;
        cut |= rowCut;
      }
      for (size_t r = got; r < size; ++r) EXPECT_EQ(status[r], SQL_ROW_NOROW) << what.str();
      ASSERT_EQ(fetched, got) << what.str();
      ASSERT_EQ(rc, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
          << what.str() << " " << Diags(SQL_HANDLE_STMT, stmt_);
      start = want;
      held = size;
    }
    Close();
  }

  void Run(uint64_t seed, int rows) {
    rng_.seed(seed);
    where_ = "seed " + std::to_string(seed);
    Reconnect(seed % 2 == 0);
    if (HasFatalFailure()) return;
    Fill(rows);
    if (HasFatalFailure()) return;
    for (int k = 0; k < 3; ++k) {
      ReadByGetData();
      if (HasFatalFailure()) return;
      ReadByRowsets();
      if (HasFatalFailure()) return;
    }
  }
};

// Cases the random runs found, each as small as it fails: a value written to one
// column and read back with SQLGetData in pieces of the sizes given, or into a bound
// buffer of the first size.
TEST_P(TextRoads, FoundCasesReadBackAsStored) {
  struct Case {
    int column;
    const char* value;
    SQLSMALLINT cType;
    bool bound;
    std::vector<SQLLEN> sizes;
  };
  const Case kCases[] = {
      // A piece fills its room, splitting the character there; a bound buffer keeps
      // whole characters.
      {4, "a\xC3\xA9", SQL_C_CHAR, false, {3, 100}},
      {1, "a\xE2\x82\xAC", SQL_C_CHAR, true, {4}},
      // The piece after a split character ends it and fills its buffer too, splitting
      // the next.
      {4,
       "\xF0\x9D\x84\x9E\xEF\xBF\xBD"
       "a",
       SQL_C_CHAR,
       false,
       {3, 4, 100}},
      {4, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", SQL_C_WCHAR, false, {4, 6, 100}},
      // A bound buffer with room for half a surrogate pair takes none of it.
      {3, "\xF0\x9F\x98\x80Z", SQL_C_WCHAR, true, {5}},
      {3, "\xF0\x9F\x98\x80Z", SQL_C_CHAR, true, {4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(kColumns[c.column].name) + " [" + c.value + "] C type " +
                 std::to_string(c.cType) + (c.bound ? " bound" : " pieces"));
    rows_.assign(1, std::vector<Bytes>(kCols));
    rows_[0][static_cast<size_t>(c.column)] = Stored(kColumns[c.column], c.value, padChar_);
    ASSERT_TRUE(Exec("DELETE FROM " + table_));
    for (int road = 2; road < 4; ++road) {
      ASSERT_TRUE(Exec("DELETE FROM " + table_));
      Write(1, c.column, c.value, road, true);
      for (const SQLULEN cursor : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        Select(cursor);
        if (!c.bound) {
          ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
          GetPieces(0, c.column, c.cType, c.sizes);
        } else {
          const Bytes want = AsC(c.cType, rows_[0][static_cast<size_t>(c.column)]);
          const size_t term = c.cType == SQL_C_CHAR ? 1 : 2;
          std::vector<unsigned char> buf(static_cast<size_t>(c.sizes[0]), 0xAB);
          SQLLEN ind = -7;
          ASSERT_EQ(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(c.column + 2), c.cType, buf.data(),
                               c.sizes[0], &ind),
                    SQL_SUCCESS);
          EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
          EXPECT_EQ(ind, static_cast<SQLLEN>(want.size()));
          size_t room = static_cast<size_t>(c.sizes[0]) - term;
          if (c.cType == SQL_C_WCHAR) room &= ~size_t{1};
          const size_t n = BoundLen(c.cType, want, room);
          EXPECT_EQ(Hex(buf.data(), n + term), Hex(want.data(), n) + Bytes(2 * term, '0'));
        }
        Close();
      }
    }
  }
}

// BYTE read as hex digits in pieces continues exactly where the last piece stopped,
// whatever the bytes (ones that would lead a text character above all); TEXT read as
// bytes in pieces is its encoding's bytes; empty bytes read into no room are whole.
TEST_P(TextRoads, FoundBlobCasesReadBackInPieces) {
  const Bytes bytes("\xD9\x9B\xB7\x4E\xB9\xE9\x7E\xE7\x57\xF7\x0D\x63\x85\xE7\xAA\x52\x9B");
  for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
    SCOPED_TRACE(cType);
    ReadBlobs(bytes, "a\xE2\x82\xAC\xF0\x9F\x98\x80z", cType, SQL_C_BINARY,
              {11, 11, 10, 9, 3, 2, 1, 1, 100});
    if (HasFatalFailure()) return;
  }
  // Empty bytes fit a buffer of no bytes: nothing is cut.
  ReadBlobs("", "", SQL_C_BINARY, SQL_C_BINARY, {0, 0});
}

TEST_P(TextRoads, RandomTextThroughEveryRoadReadsBackAsStored) {
  const uint64_t first = EnvNumber("KES_TEXT_SEED", 1);
  const uint64_t cases = EnvNumber("KES_TEXT_CASES", 6);
  for (uint64_t seed = first; seed < first + cases; ++seed) {
    Run(seed, 12);
    if (HasFatalFailure()) return;
  }
}

// Random bytes in BYTE and random text in TEXT read back in random pieces of every
// C type that takes them whole; KES_TEXT_SEED and KES_TEXT_CASES as above.
TEST_P(TextRoads, RandomBlobsReadBackInPiecesOfEveryCType) {
  const uint64_t first = EnvNumber("KES_TEXT_SEED", 1);
  const uint64_t cases = 4 * EnvNumber("KES_TEXT_CASES", 6);
  const SQLSMALLINT kTypes[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY};
  for (uint64_t seed = first; seed < first + cases; ++seed) {
    rng_.seed(seed);
    where_ = "seed " + std::to_string(seed);
    Bytes bytes(Pick(4) == 0 ? Pick(3) : Pick(80), '\0');
    for (char& c : bytes) c = static_cast<char>(rng_() & 0xFF);
    const Bytes text = Text(1 + Pick(60));
    ReadBlobs(bytes, text, kTypes[Pick(3)], kTypes[Pick(3)]);
    if (HasFatalFailure()) return;
  }
}

KES_E2E_BUILDS(TextRoads);

}  // namespace
