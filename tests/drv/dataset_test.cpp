// dataset_test.cpp -- the row buffer: slot widths, value comparison, truncation and
// narrowing, and ownership of long values on every path, failed allocations
// included (the sanitizers report any leak or double free).

#include "drv/dataset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "drv/errtab.h"

namespace {

// Allocates at least one byte, so a zero-length value still gets a buffer of its own, and copies
// the value into it. The test never frees these copies itself: the dataset that holds them must
// release them through DatasetFree.
void* Dup(const void* p, size_t n) {
  void* q = std::malloc(n ? n : 1);
  std::memcpy(q, p, n);
  return q;
}

// len counts units and unit gives the bytes per unit, so u"abc" with unit 2 copies 6 bytes. The
// {length, pointer} header goes into row r's slot through memcpy, which needs no alignment of the
// slot. A zero indicator marks the row as not NULL.
void SetLong(const DatasetColumn& c, uint32_t r, const void* v, uint32_t len, uint32_t unit = 1) {
  DatasetLong e{len, Dup(v, size_t(len) * unit)};
  std::memcpy(c.data + size_t(r) * c.width, &e, sizeof e);
  c.ind[r] = 0;
}

// Reads the header back by value, so tests can compare the pointer itself: a clone must hold a
// different buffer, and a moved value leaves a null pointer behind.
DatasetLong GetLong(const DatasetColumn& c, uint32_t r) {
  DatasetLong e;
  std::memcpy(&e, c.data + size_t(r) * c.width, sizeof e);
  return e;
}

// Row r starts at r times the column width; the size_t cast keeps a large product from wrapping in
// 32 bits.
char* Slot(const DatasetColumn& c, uint32_t r) { return c.data + size_t(r) * c.width; }

// One column as Build takes it: its type and its slot width in bytes.
struct Layout {
  int32_t type;
  uint32_t width;
};

// Columns without storage in the given layout, storage for `rows` rows.
void Build(Dataset& ds, std::initializer_list<Layout> cols, int32_t rows) {
  // An ASSERT failure here returns only from Build, not from the calling test. Columns are
  // appended with no storage; DatasetSetRows then allocates `rows` slots for each of them.
  ASSERT_EQ(DatasetInit(&ds, uint16_t(cols.size())), 0);
  for (const Layout& l : cols)
    ds.cols[ds.colCount++] = DatasetColumn{l.type, l.width, nullptr, nullptr};
  ASSERT_EQ(DatasetSetRows(&ds, rows), 0);
}

// Every kind of storage the library handles: a fixed value, the three long
// types, a prefixed text, and the fixed character columns truncation widens.
// Row 1 is NULL throughout; the long values are long enough to matter.
void MakeSource(Dataset& ds) {
  Build(ds,
        {{DS_INTEGER, 4},
         {DS_LONGCHAR, 16},
         {DS_LONGWCHAR, 16},
         {DS_VARCHAR4, DatasetTypeWidth(DS_VARCHAR4, 8)},
         {DS_CHAR, 10},
         {DS_WCHAR, DatasetTypeWidth(DS_WCHAR, 6)}},
        3);
  // Row 0 gets 3000 bytes and row 2 gets 2998 (size minus r), so the two rows differ in their long
  // values as well as in their other columns.
  const std::string text(3000, 'x');
  const std::u16string wide(2000, u'\u00e9');
  for (uint32_t r : {0u, 2u}) {
    // Row 0 holds 7 and row 2 holds 9.
    int32_t v = int32_t(r) + 7;
    std::memcpy(Slot(ds.cols[0], r), &v, 4);
    ds.cols[0].ind[r] = 0;
    SetLong(ds.cols[1], r, text.data(), uint32_t(text.size() - r));
    SetLong(ds.cols[2], r, wide.data(), uint32_t(wide.size() - r), 2);
    // The VARCHAR4 slot is a 4-byte length of 5 followed by the text.
    uint32_t len = 5;
    std::memcpy(Slot(ds.cols[3], r), &len, 4);
    std::memcpy(Slot(ds.cols[3], r) + 4, r ? "later" : "first", 5);
    // Row 0 copies "ab" with its NUL (3 bytes) and leaves stale bytes after it; row 2 fills all 10
    // bytes and has no terminator.
    std::memcpy(Slot(ds.cols[4], r), r ? "abcdefghij" : "ab", r ? 10 : 3);
    // Row 0 fills all 6 units (12 bytes). Row 2 copies "wxyz" with its terminating unit: 5 units,
    // 10 bytes.
    std::memcpy(Slot(ds.cols[5], r), r ? u"wxyz" : u"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac",
                r ? 10 : 12);
    // Columns 0 to 2 got their indicators above or from SetLong; this sets the rest.
    for (uint16_t c = 3; c < 6; ++c) ds.cols[c].ind[r] = 0;
  }
  // Set after filling, so row 1 counts as a row even though nothing was written to it.
  ds.rowCount = 3;
}

// Row ra of a against row rb of b for rows [0, n).
void ExpectRowsEqual(const Dataset& a, uint32_t ra, const Dataset& b, uint32_t rb, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // Starts at -1, so a call that never writes eq fails the check rather than passing as either
    // answer.
    int32_t eq = -1;
    ASSERT_EQ(DatasetCompareRows(&a, ra + i, &b, rb + i, &eq), 0) << "row " << i;
    EXPECT_EQ(eq, 1) << "row " << i;
  }
}

void ExpectSame(const Dataset& a, const Dataset& b) {
  // Both counts are checked first, so the row loop stays inside both datasets.
  ASSERT_EQ(a.colCount, b.colCount);
  ASSERT_EQ(a.rowCount, b.rowCount);
  ExpectRowsEqual(a, 0, b, 0, uint32_t(a.rowCount));
}

struct Cell {
  uint16_t col;
  uint32_t row;
  std::string_view value;
};

// Each cell's value as DatasetGetValue reads it.
void ExpectValues(const Dataset& ds, std::initializer_list<Cell> cells) {
  // Cells are written {column, row, value}; the 32-byte buffer bounds every value, and len goes in
  // as room and comes back as the bytes read.
  for (const Cell& c : cells) {
    SCOPED_TRACE("col " + std::to_string(c.col) + " row " + std::to_string(c.row));
    char buf[32];
    uint32_t len = sizeof buf;
    ASSERT_EQ(DatasetGetValue(&ds, c.row, c.col, buf, &len), 0);
    EXPECT_EQ(std::string_view(buf, len), c.value);
  }
}

// DatasetFree releases what the dataset holds, and std::free releases the Dataset itself, which
// clones and layouts are allocated with. Nulling the pointer keeps the caller away from freed
// memory.
void Release(Dataset*& ds) {
  DatasetFree(ds);
  std::free(ds);
  ds = nullptr;
}

// Runs op with the n-th allocation of the library failing; true when the failure
// was reached.
bool Inject(uint32_t n, int32_t& rc, const std::function<int32_t()>& op) {
  // Arms the failure of allocation n and runs op. The count is read before the reset, and the
  // reset to 0 lets the checks and frees that follow allocate normally.
  DatasetTestFailAlloc(n);
  rc = op();
  const bool hit = DatasetTestAllocCount() >= n;
  DatasetTestFailAlloc(0);
  return hit;
}

// One operation run with a failing allocation: its operands are clones of the
// source (the first may be the source's bare layout of three rows).
struct FaultCase {
  const char* name;
  // How many clones of the source are passed as a and b: 0, 1 or 2. With 0, the op creates a
  // itself.
  int operands;
  // The first operand is the source's empty layout with room for 3 rows, not a full clone.
  bool layout;
  bool intact;  // a failure leaves the operands as they were
  // Runs the operation on the operands and returns its error code.
  std::function<int32_t(Dataset*& a, Dataset*& b, Dataset& src)> op;
  // Checks the result after a run that met no failure.
  std::function<void(const Dataset* a, const Dataset* b, const Dataset& src)> done;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

const FaultCase kFaultCases[] = {
    {"Clone", 0, false, true,
     [](Dataset*& a, Dataset*&, Dataset& src) { return DatasetClone(&a, &src); },
     [](const Dataset* a, const Dataset*, const Dataset& src) {
       // The clone must match the source row for row and hold its own copy of the long value, not
       // share it.
       ExpectSame(*a, src);
       EXPECT_NE(GetLong(a->cols[1], 0).data, GetLong(src.cols[1], 0).data);
     }},
    {"CopyRows", 1, true, false,
     [](Dataset*& a, Dataset*&, Dataset& src) {
       // The last argument is 0 here; CopyColumnFillsTheWholeCapacity passes 1, and there the
       // source's long value is moved out. A failure may stop after some rows were copied, so this
       // case is not intact.
       for (uint32_t r = 0; r < 3; ++r)  // each row appends
         if (int32_t e = DatasetCopyRow(a, &src, r, r, 0)) return e;
       return 0;
     },
     [](const Dataset* a, const Dataset*, const Dataset& src) { ExpectSame(*a, src); }},
    {"Append", 2, false, true,
     [](Dataset*& a, Dataset*& b, Dataset&) { return DatasetAppend(a, b); },
     [](const Dataset* a, const Dataset* b, const Dataset& src) {
       // 3 rows plus 3 rows, with the capacity grown to exactly 6.
       EXPECT_EQ(a->rowCount, 6);
       EXPECT_EQ(a->rowCapacity, 6);
       ExpectRowsEqual(*a, 3, src, 0, 3);
       EXPECT_EQ(GetLong(b->cols[1], 0).data, nullptr);  // the value moved
     }},
    {"Join", 2, false, true, [](Dataset*& a, Dataset*& b, Dataset&) { return DatasetJoin(a, b); },
     [](const Dataset* a, const Dataset* b, const Dataset&) {
       // 6 columns plus 6.
       EXPECT_EQ(a->colCount, 12);
       EXPECT_EQ(b->cols[1].data, nullptr);  // b's storage went to a
     }},
    {"CopyColumns", 1, true, false,
     [](Dataset*& a, Dataset*&, Dataset& src) {
       // A failure can leave some columns already copied, so this case is not intact.
       for (uint16_t c = 0; c < src.colCount; ++c)
         if (int32_t e = DatasetCopyColumn(a, &src, c, c)) return e;
       return 0;
     },
     [](const Dataset* a, const Dataset*, const Dataset& src) { ExpectSame(*a, src); }},
    {"InsertColumn", 1, false, true,
     [](Dataset*& a, Dataset*&, Dataset&) { return DatasetInsertColumn(a, 1, DS_LONGBINARY, 16); },
     [](const Dataset* a, const Dataset*, const Dataset&) {
       EXPECT_EQ(a->colCount, 7);
       EXPECT_EQ(a->cols[1].type, DS_LONGBINARY);
       // The new column is NULL in its rows, and the old column 1 moves to index 2.
       EXPECT_EQ(a->cols[1].ind[2], DS_IND_NULL);
       EXPECT_EQ(a->cols[2].type, DS_LONGCHAR);
     }},
    {"Reverse", 1, false, true, [](Dataset*& a, Dataset*&, Dataset&) { return DatasetReverse(&a); },
     [](const Dataset* a, const Dataset*, const Dataset& src) {
       // DatasetReverse takes the pointer itself, so it may replace a. Source row 2 comes first
       // and source row 0 comes last.
       ExpectRowsEqual(*a, 0, src, 2, 1);
       ExpectRowsEqual(*a, 2, src, 0, 1);
     }},
    {"NarrowAndTruncate", 1, false, false,
     [](Dataset*& a, Dataset*&, Dataset&) {
       // The narrowing may have taken effect before the truncation fails, so this case is not
       // intact.
       int32_t e = DatasetToAnsi(a);
       return e ? e : DatasetTruncate(a, 3);
     },
     [](const Dataset* a, const Dataset*, const Dataset&) {
       EXPECT_EQ(a->cols[2].type, DS_LONGCHAR);
       EXPECT_EQ(GetLong(a->cols[2], 0).length, 2u);  // cut at a whole character
       // The fixed CHAR column becomes a VARCHAR4 when it is truncated.
       EXPECT_EQ(a->cols[4].type, DS_VARCHAR4);
     }},
};

class DatasetFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  // src_ and ref_ are built the same way, and only src_ is handed to operations, so ref_ stays a
  // witness to compare against.
  void SetUp() override {
    MakeSource(src_);
    MakeSource(ref_);
  }
  void TearDown() override {
    ExpectSame(src_, ref_);  // a source is never harmed by a failure
    DatasetFree(&src_);
    DatasetFree(&ref_);
  }
  Dataset* Operand(bool layout) {
    Dataset* d = nullptr;
    // EXPECT rather than ASSERT: a failed clone still returns d, possibly null, and the test
    // carries on.
    EXPECT_EQ(layout ? DatasetCloneLayout(&d, &src_, 3) : DatasetClone(&d, &src_), 0);
    return d;
  }
  Dataset src_{};
  Dataset ref_{};
};

}  // namespace

// Expected slot width for each type and declared size. Traced from the table: STRING 5 gives 6,
// WCHAR 5 gives 10, WSTRING 5 gives 12, VARCHAR4 5 gives 12 while 4 gives exactly 8, and VARCHAR2
// 5 and 6 both give 8. Type 99 keeps its size.
TEST(Dataset, TypeWidths) {
  struct Case {
    int32_t type;
    uint32_t size;
    uint32_t width;
  };
  constexpr Case kCases[] = {
      {DS_NONE, 5, 1},
      {DS_CHAR, 5, 5},
      {DS_BIT, 5, 1},
      {DS_TINYINT, 5, 1},
      {DS_SMALLINT, 5, 2},
      {DS_INTEGER, 5, 4},
      {DS_UTINYINT, 5, 1},
      {DS_USMALLINT, 5, 2},
      {DS_UINTEGER, 5, 4},
      {DS_REAL, 5, 4},
      {DS_DOUBLE, 5, 8},
      {DS_DATE, 5, 6},
      {DS_TIME, 5, 6},
      {DS_TIMESTAMP, 99, 16},
      {DS_BINARY, 5, 5},
      {DS_LONGCHAR, 5, 16},
      {DS_LONGBINARY, 5, 16},
      {DS_STRING, 5, 6},
      {DS_VARCHAR1, 5, 6},
      {DS_VARCHAR2, 5, 8},
      {DS_VARCHAR2, 6, 8},
      {DS_VARCHAR4, 5, 12},
      {DS_VARCHAR4, 4, 8},
      {DS_VARBINARY1, 5, 6},
      {DS_VARBINARY2, 5, 8},
      {DS_VARBINARY4, 5, 12},
      {DS_WCHAR, 5, 10},
      {DS_WSTRING, 5, 12},
      {DS_LONGWCHAR, 5, 16},
      {DS_WVARCHAR4, 5, 16},
      {DS_WVARCHAR4, 6, 16},
      {99, 7, 7},
      // A width past 32 bits saturates, so no allocation can take it for real.
      {DS_WCHAR, 0x80000000u, UINT32_MAX},
      {DS_VARCHAR4, UINT32_MAX - 2, UINT32_MAX},
      {DS_STRING, UINT32_MAX, UINT32_MAX},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " size " + std::to_string(c.size));
    EXPECT_EQ(DatasetTypeWidth(c.type, c.size), c.width);
  }
}

TEST(Dataset, ImpossibleSizesAreMemoryErrors) {
  // The width saturates to UINT32_MAX, as in the TypeWidths table.
  DatasetColumn col{DS_WCHAR, DatasetTypeWidth(DS_WCHAR, 0x80000000u), nullptr, nullptr};
  // A failed allocation must leave the column with no storage.
  EXPECT_EQ(DatasetColumnAlloc(&col, 2), ERR_MEMORY);
  EXPECT_EQ(col.data, nullptr);
  col = DatasetColumn{DS_BINARY, 1u << 20, nullptr, nullptr};
  EXPECT_EQ(DatasetColumnAlloc(&col, 1u << 13), ERR_MEMORY);  // 8 GiB: beyond the 4 GiB limit
  // Zero rows succeeds and allocates nothing.
  EXPECT_EQ(DatasetColumnAlloc(&col, 0), 0);
  EXPECT_EQ(col.data, nullptr);
  EXPECT_EQ(col.ind, nullptr);

  Dataset ds{};
  Build(ds, {{DS_INTEGER, 4}}, 4);
  // The insertion fails and the dataset keeps its single INTEGER column.
  EXPECT_EQ(DatasetInsertColumn(&ds, 0, DS_BINARY, UINT32_MAX), ERR_MEMORY);
  EXPECT_EQ(ds.colCount, 1);
  EXPECT_EQ(ds.cols[0].type, DS_INTEGER);
  // Widening the column by hand makes 8192 rows need 8 GiB; after that request fails, the dataset
  // reports no capacity at all.
  ds.cols[0].width = 1u << 20;
  EXPECT_EQ(DatasetSetRows(&ds, 1 << 13), ERR_MEMORY);
  EXPECT_EQ(ds.rowCapacity, 0);
  DatasetFree(&ds);
}

// Each case puts one row into two datasets. Text types compare only up to their own length or
// terminator, so stale bytes after it do not count; binary compares the whole slot. NULL equals
// only NULL.
TEST(Dataset, CompareRowsNullFirstThenOwnLength) {
  struct Case {
    const char* name;
    int32_t type;
    uint32_t width;
    std::string_view a, b;  // slot bytes; empty means a NULL row
    int32_t equal;
  };
  using namespace std::literals;
  const Case kCases[] = {
      {"NULL against 0", DS_INTEGER, 4, ""sv, "\0\0\0\0"sv, 0},
      {"NULL against NULL", DS_INTEGER, 4, ""sv, ""sv, 1},
      {"0 against 0", DS_INTEGER, 4, "\0\0\0\0"sv, "\0\0\0\0"sv, 1},
      {"char, stale bytes after NUL", DS_CHAR, 6, "ab\0xyz"sv, "ab\0qrs"sv, 1},
      {"char, different text", DS_CHAR, 6, "ab\0xyz"sv, "ac\0xyz"sv, 0},
      {"string, stale bytes", DS_STRING, 6, "abc\0de"sv, "abc\0fg"sv, 1},
      {"varchar2, stale bytes", DS_VARCHAR2, 8, "\x02\0abXXXX"sv, "\x02\0abYYYY"sv, 1},
      {"varchar2, other length", DS_VARCHAR2, 8, "\x02\0abcXXX"sv, "\x03\0abcXXX"sv, 0},
      {"wchar, stale units", DS_WCHAR, 6, "a\0\0\0x\0"sv, "a\0\0\0y\0"sv, 1},
      {"wstring, stale units", DS_WSTRING, 6, "a\0\0\0x\0"sv, "a\0\0\0y\0"sv, 1},
      {"wvarchar4, stale units", DS_WVARCHAR4, 8, "\x01\0\0\0a\0x\0"sv, "\x01\0\0\0a\0y\0"sv, 1},
      {"binary compares whole slot", DS_BINARY, 3, "a\0x"sv, "a\0y"sv, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Dataset a{}, b{};
    Build(a, {{c.type, c.width}}, 1);
    Build(b, {{c.type, c.width}}, 1);
    for (auto [ds, v] : {std::pair{&a, c.a}, std::pair{&b, c.b}}) {
      // A NULL row copies no bytes; any other row must fill the slot exactly.
      ASSERT_TRUE(v.empty() || v.size() == c.width);
      std::memcpy(ds->cols[0].data, v.data(), v.size());
      ds->cols[0].ind[0] = v.empty() ? DS_IND_NULL : 0;
      ds->rowCount = 1;
    }
    int32_t eq = -1;
    EXPECT_EQ(DatasetCompareRows(&a, 0, &b, 0, &eq), 0);
    EXPECT_EQ(eq, c.equal);
    DatasetFree(&a);
    DatasetFree(&b);
  }
}

// Long values compare by content, not by buffer.
TEST(Dataset, CompareRowsLongValuesAndLayout) {
  Dataset a{}, b{};
  Build(a, {{DS_LONGWCHAR, 16}}, 2);
  Build(b, {{DS_LONGWCHAR, 16}}, 2);
  SetLong(a.cols[0], 0, u"abc", 3, 2);
  SetLong(b.cols[0], 0, u"abc", 3, 2);  // same text, another buffer
  SetLong(a.cols[0], 1, u"abc", 3, 2);
  SetLong(b.cols[0], 1, u"abd", 3, 2);
  a.rowCount = b.rowCount = 2;
  int32_t eq = -1;
  EXPECT_EQ(DatasetCompareRows(&a, 0, &b, 0, &eq), 0);
  EXPECT_EQ(eq, 1);
  EXPECT_EQ(DatasetCompareRows(&a, 1, &b, 1, &eq), 0);
  EXPECT_EQ(eq, 0);
  // Row 2 is past rowCount 2.
  EXPECT_EQ(DatasetCompareRows(&a, 2, &b, 0, &eq), ERR_GENERAL);
  b.cols[0].type = DS_LONGCHAR;
  eq = -1;
  // Columns whose types differ are an error, and eq is left as it was.
  EXPECT_EQ(DatasetCompareRows(&a, 0, &b, 0, &eq), ERR_GENERAL);
  EXPECT_EQ(eq, -1);
  // The type is restored before freeing, so the values are freed as the kind they were made as.
  b.cols[0].type = DS_LONGWCHAR;
  DatasetFree(&a);
  DatasetFree(&b);
}

// Runs the operation for n = 1, 2, ... with the n-th allocation failing until it
// completes without meeting the failure; every failure must be a clean ERR_MEMORY
// that leaks nothing and frees nothing twice.
TEST_P(DatasetFault, FailsCleanly) {
  const FaultCase& c = GetParam();
  uint32_t n = 1;
  for (; n < 200; ++n) {
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    // Fresh operands for every n, since a failed or successful run may have consumed them.
    Dataset* a = c.operands > 0 ? Operand(c.layout) : nullptr;
    Dataset* b = c.operands > 1 ? Operand(false) : nullptr;
    // Lets intact cases check that a was not replaced. For Clone, a must still be null after a
    // failure.
    Dataset* const before = a;
    int32_t rc;
    const bool hit = Inject(n, rc, [&] { return c.op(a, b, src_); });
    if (hit) {
      EXPECT_EQ(rc, ERR_MEMORY);
      if (c.intact) {
        EXPECT_EQ(a, before);
        for (const Dataset* d : {a, b})
          if (d) ExpectSame(*d, src_);
      }
    } else {
      EXPECT_EQ(rc, 0);
      c.done(a, b, src_);
    }
    Release(a);
    Release(b);
    // The first n the operation runs past without meeting the failure ends the loop.
    if (!hit) break;
  }
  // n above 1 proves the operation allocated at least once; n below 200 proves it finished within
  // the bound.
  EXPECT_GT(n, 1u);
  EXPECT_LT(n, 200u);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Dataset, DatasetFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dataset, CopyColumnFillsTheWholeCapacity) {
  Dataset src{};
  MakeSource(src);
  Dataset* dst = nullptr;
  // An empty layout with room for 5 rows, copied into column by column.
  ASSERT_EQ(DatasetCloneLayout(&dst, &src, 5), 0);
  for (uint16_t c = 0; c < src.colCount; ++c) ASSERT_EQ(DatasetCopyColumn(dst, &src, c, c), 0);
  EXPECT_EQ(dst->rowCount, 3);
  EXPECT_EQ(dst->rowCapacity, 5);
  // The two spare rows have storage in every column.
  EXPECT_EQ(DatasetCopyRow(dst, &src, 3, 0, 0), 0);
  EXPECT_EQ(DatasetCopyRow(dst, &src, 4, 2, 1), 0);
  // Row 5 equals the capacity.
  EXPECT_EQ(DatasetCopyRow(dst, &src, 5, 2, 0), ERR_GENERAL);  // capacity reached
  EXPECT_EQ(GetLong(src.cols[1], 2).data, nullptr);            // moved into dst
  Release(dst);
  DatasetFree(&src);
}

// Each mismatched call must fail without touching a, which is still compared against its twin b at
// the end.
TEST(Dataset, LayoutMismatchesChangeNothing) {
  Dataset a{}, b{}, c{};
  MakeSource(a);
  MakeSource(b);
  Build(c, {{DS_INTEGER, 4}, {DS_LONGCHAR, 16}}, 3);
  c.rowCount = 3;
  EXPECT_EQ(DatasetAppend(&a, &c), ERR_GENERAL);
  // b differs from a only in one slot width; it is put back so b can serve as a's twin.
  b.cols[3].width += 4;
  EXPECT_EQ(DatasetAppend(&a, &b), ERR_GENERAL);
  b.cols[3].width -= 4;
  // A dataset appended to itself is refused.
  EXPECT_EQ(DatasetAppend(&a, &a), ERR_GENERAL);
  EXPECT_EQ(DatasetCopyRow(&a, &c, 0, 0, 1), ERR_GENERAL);
  c.rowCount = 2;
  EXPECT_EQ(DatasetJoin(&a, &c), ERR_GENERAL);  // row counts differ
  c.rowCount = 3;
  ASSERT_EQ(DatasetSetRows(&c, 4), 0);
  EXPECT_EQ(DatasetJoin(&a, &c), ERR_GENERAL);  // same rows, other capacity
  EXPECT_EQ(a.rowCount, 3);
  EXPECT_EQ(a.colCount, 6);
  ExpectSame(a, b);
  DatasetFree(&a);
  DatasetFree(&b);
  DatasetFree(&c);
}

// Blocks appended one after another, a row each, as a result handed over a row at
// a time is gathered: the bytes copied stay linear in the rows (each row moves a
// bounded number of times as the capacity grows), and every value arrives.
TEST(Dataset, AppendingRowByRowCopiesLinearBytes) {
  constexpr int32_t kRows = 3000;
  constexpr uint32_t kWidth = 1000;
  Dataset all{};
  // Starts with no rows, so capacity must grow as the rows arrive.
  Build(all, {{DS_INTEGER, 4}, {DS_VARCHAR4, kWidth}, {DS_LONGCHAR, 16}}, 0);
  const uint64_t before = DatasetTestBytesCopied();
  for (int32_t r = 0; r < kRows; ++r) {
    Dataset one{};
    Build(one, {{DS_INTEGER, 4}, {DS_VARCHAR4, kWidth}, {DS_LONGCHAR, 16}}, 1);
    std::memcpy(Slot(one.cols[0], 0), &r, 4);
    one.cols[0].ind[0] = 0;
    const std::string text = std::to_string(r);
    SetLong(one.cols[2], 0, text.data(), uint32_t(text.size()));
    one.rowCount = 1;
    ASSERT_EQ(DatasetAppend(&all, &one), 0);
    // The long value moved into `all`, so freeing `one` cannot free it twice.
    EXPECT_EQ(GetLong(one.cols[2], 0).data, nullptr);
    DatasetFree(&one);
  }
  // One row is 4 + 1000 + 16 bytes plus three 2-byte indicators: 1026 bytes. The bound is 4 × 1026
  // × 3000, which is 12,312,000 bytes.
  const uint64_t row = 4 + kWidth + 16 + 3 * sizeof(int16_t);
  EXPECT_LE(DatasetTestBytesCopied() - before, 4 * row * kRows);
  ASSERT_EQ(all.rowCount, kRows);
  ASSERT_GE(all.rowCapacity, kRows);
  for (int32_t r = 0; r < kRows; r += 7) {
    int32_t v = -1;
    std::memcpy(&v, Slot(all.cols[0], uint32_t(r)), 4);
    EXPECT_EQ(v, r);
    // The VARCHAR4 column is never written and arrives NULL.
    EXPECT_EQ(all.cols[1].ind[r], DS_IND_NULL);
    const DatasetLong e = GetLong(all.cols[2], uint32_t(r));
    EXPECT_EQ(std::string(static_cast<const char*>(e.data), e.length), std::to_string(r));
  }
  DatasetFree(&all);
}

// Room reserved after the first row keeps that row and its long value, and the rows
// appended up to it move no slot again: only their own bytes are copied.
TEST(Dataset, ReservedRoomTakesAppendedRowsWithoutMovingSlots) {
  constexpr int32_t kRows = 100;
  // 64 KiB slots, so any move of the VARCHAR4 slots would blow the byte bound below.
  constexpr uint32_t kWidth = 64 << 10;
  Dataset all{}, one{};
  Build(all, {{DS_INTEGER, 4}, {DS_VARCHAR4, kWidth}, {DS_LONGCHAR, 16}}, 1);
  Build(one, {{DS_INTEGER, 4}, {DS_VARCHAR4, kWidth}, {DS_LONGCHAR, 16}}, 1);
  auto fill = [](Dataset& ds, int32_t r) {
    std::memcpy(Slot(ds.cols[0], 0), &r, 4);
    ds.cols[0].ind[0] = 0;
    const std::string text = std::to_string(r);
    SetLong(ds.cols[2], 0, text.data(), uint32_t(text.size()));
    ds.rowCount = 1;
  };
  fill(all, 0);
  // A negative count is refused.
  EXPECT_EQ(DatasetReserve(&all, -1), ERR_GENERAL);
  ASSERT_EQ(DatasetReserve(&all, kRows), 0);
  EXPECT_EQ(all.rowCapacity, kRows);
  ASSERT_EQ(DatasetReserve(&all, 2), 0);  // already room: nothing changes
  EXPECT_EQ(all.rowCapacity, kRows);
  const uint64_t before = DatasetTestBytesCopied();
  for (int32_t r = 1; r < kRows; ++r) {
    // Clears one's row before it is filled again with the next value.
    DatasetResetRows(&one);
    fill(one, r);
    ASSERT_EQ(DatasetAppend(&all, &one), 0);
  }
  // 100 × (4 + 8 + 16 + 6) = 3400 bytes, far below a single 64 KiB slot.
  EXPECT_LE(DatasetTestBytesCopied() - before, uint64_t{kRows} * (4 + 8 + 16 + 3 * 2));
  ASSERT_EQ(all.rowCount, kRows);
  EXPECT_EQ(all.rowCapacity, kRows);
  for (int32_t r = 0; r < kRows; ++r) {
    int32_t v = -1;
    std::memcpy(&v, Slot(all.cols[0], uint32_t(r)), 4);
    EXPECT_EQ(v, r);
    const DatasetLong e = GetLong(all.cols[2], uint32_t(r));
    EXPECT_EQ(std::string(static_cast<const char*>(e.data), e.length), std::to_string(r));
  }
  DatasetFree(&one);
  DatasetFree(&all);
}

TEST(Dataset, InsertAndDeleteRowsAndColumns) {
  Dataset ds{};
  Build(ds, {{DS_INTEGER, 4}, {DS_LONGCHAR, 16}, {DS_STRING, 4}}, 3);
  int32_t v = 5;
  std::memcpy(Slot(ds.cols[0], 0), &v, 4);
  ds.cols[0].ind[0] = 0;
  SetLong(ds.cols[1], 0, "abc", 3);
  ds.rowCount = 1;
  // Inserting at 0 shifts the filled row to row 1, long value included.
  ASSERT_EQ(DatasetInsertRow(&ds, 0), 0);
  ASSERT_EQ(DatasetInsertRow(&ds, 2), 0);            // at rowCount: appends a NULL row
  // The capacity of 3 is reached.
  EXPECT_EQ(DatasetInsertRow(&ds, 0), ERR_GENERAL);  // full
  EXPECT_EQ(ds.cols[1].ind[0], DS_IND_NULL);
  EXPECT_EQ(ds.cols[1].ind[1], 0);
  EXPECT_EQ(ds.cols[1].ind[2], DS_IND_NULL);
  EXPECT_EQ(std::memcmp(GetLong(ds.cols[1], 1).data, "abc", 3), 0);
  ASSERT_EQ(DatasetDeleteColumn(&ds, 0), 0);
  EXPECT_EQ(ds.colCount, 2);
  EXPECT_EQ(ds.cols[0].type, DS_LONGCHAR);
  EXPECT_EQ(ds.cols[1].type, DS_STRING);
  // The freed last entry has its storage cleared.
  EXPECT_EQ(ds.cols[2].data, nullptr);
  int32_t type = 0, width = 0;
  EXPECT_EQ(DatasetColumnType(&ds, 1, &type, &width), 0);
  EXPECT_EQ(width, 4);
  // Index 2 is past the two remaining columns.
  EXPECT_EQ(DatasetColumnType(&ds, 2, &type, &width), ERR_GENERAL);
  DatasetFree(&ds);
}

TEST(Dataset, GetValue) {
  Dataset ds{};
  Build(ds, {{DS_STRING, 6}, {DS_VARCHAR2, 6}, {DS_CHAR, 4}}, 2);
  std::memcpy(Slot(ds.cols[0], 0), "abc", 4);
  // The prefix claims 255 bytes, but only the 4 bytes after it fit in the slot.
  std::memcpy(Slot(ds.cols[1], 0), "\xff\x00wxyz", 6);  // prefix claims more than the slot
  std::memcpy(Slot(ds.cols[2], 0), "ab\0z", 4);
  for (uint16_t c = 0; c < 3; ++c) ds.cols[c].ind[0] = 0;
  ds.rowCount = 2;
  struct Case {
    uint32_t row;
    uint16_t col;
    uint32_t len;
    std::string_view bytes;
  };
  using namespace std::literals;
  // Cases are {row, column, room, bytes}. Room 2 cuts "abc" to "ab"; row 1 was never written and
  // reads empty; CHAR returns all 4 bytes, NUL included; room 0 reads nothing.
  const Case kCases[] = {
      {0, 0, 2, "ab"sv},    {0, 0, 9, "abc"sv},   {1, 0, 9, ""sv},
      {0, 1, 99, "wxyz"sv}, {0, 2, 9, "ab\0z"sv}, {0, 2, 0, ""sv},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " col " + std::to_string(c.col));
    char buf[16] = {};
    uint32_t len = c.len;
    EXPECT_EQ(DatasetGetValue(&ds, c.row, c.col, buf, &len), 0);
    // With room 0 the returned length is not checked.
    EXPECT_EQ(std::string_view(buf, c.len == 0 ? 0 : len), c.bytes);
  }
  uint32_t len = 4;
  char buf[4];
  // Row 2 is past rowCount 2.
  EXPECT_EQ(DatasetGetValue(&ds, 2, 0, buf, &len), ERR_GENERAL);
  DatasetFree(&ds);
}

TEST(Dataset, TruncateKeepsEachValuesOwnLength) {
  Dataset ds{};
  Build(ds, {{DS_CHAR, 10}, {DS_BINARY, 4}, {DS_STRING, 8}, {DS_VARCHAR1, 6}, {DS_WCHAR, 8}}, 3);
  using namespace std::literals;
  const std::string_view chars[] = {"ab\0stale12"sv, "abcdefghij"sv, "a\xc3\xa9xxxxxx"sv};
  for (uint32_t r = 0; r < 3; ++r) {
    std::memcpy(Slot(ds.cols[0], r), chars[r].data(), 10);
    std::memcpy(Slot(ds.cols[1], r), "\0\1\2\3", 4);
    std::memcpy(Slot(ds.cols[2], r), "a\xc3\xa9z", 5);
    std::memcpy(Slot(ds.cols[3], r), "\x05hello", 6);
    std::memcpy(Slot(ds.cols[4], r), u"ab\0x", 8);
    for (uint16_t c = 0; c < 5; ++c) ds.cols[c].ind[r] = 0;
  }
  ds.rowCount = 3;
  // Every value is cut to its first 3 units. The fixed types turn variable: CHAR 10 becomes
  // VARCHAR4 of width 16.
  ASSERT_EQ(DatasetTruncate(&ds, 3), 0);
  EXPECT_EQ(ds.cols[0].type, DS_VARCHAR4);
  EXPECT_EQ(ds.cols[0].width, 16u);
  EXPECT_EQ(ds.cols[1].type, DS_VARBINARY4);
  EXPECT_EQ(ds.cols[4].type, DS_WVARCHAR4);
  // Row 0 of column 0 stops at its NUL ("ab"); the STRING keeps 3 bytes; the VARCHAR1 "hello"
  // becomes "hel"; the WCHAR stops at its NUL unit after two units.
  ExpectValues(ds, {
                       {0, 0, "ab"sv},
                       {0, 1, "abc"sv},
                       {0, 2, "a\xc3\xa9"sv},
                       {1, 0, "\0\1\2"sv},
                       {2, 0, "a\xc3\xa9"sv},
                       {3, 0, "hel"sv},
                       {4, 0, "a\0b\0"sv},
                   });
  DatasetFree(&ds);
}

TEST(Dataset, ToAnsiSizesByRealLength) {
  Dataset ds{};
  Build(ds,
        {{DS_WCHAR, DatasetTypeWidth(DS_WCHAR, 2)},
         {DS_WSTRING, DatasetTypeWidth(DS_WSTRING, 4)},
         {DS_LONGWCHAR, 16},
         {DS_WVARCHAR4, DatasetTypeWidth(DS_WVARCHAR4, 4)}},
        3);
  // Row 1 is left unset in columns 0, 1 and 3, and reads empty after narrowing.
  for (uint32_t r : {0u, 2u}) {
    std::memcpy(Slot(ds.cols[0], r), r ? u"ab" : u"\u20ac\u20ac",
                4);  // 6 UTF-8 bytes in a 4-byte slot
    std::memcpy(Slot(ds.cols[1], r), u"a\u00e9", 6);
    SetLong(ds.cols[2], r, u"\u20acz", 2, 2);
    std::memcpy(Slot(ds.cols[3], r), "\x02\0\0\0", 4);
    std::memcpy(Slot(ds.cols[3], r) + 4, u"\u00e9\u00e9", 4);
    for (uint16_t c : {0, 1, 3}) ds.cols[c].ind[r] = 0;
  }
  ds.rowCount = 3;
  ASSERT_EQ(DatasetToAnsi(&ds), 0);
  EXPECT_EQ(ds.cols[0].type, DS_STRING);
  EXPECT_EQ(ds.cols[0].width, 7u);  // grown to the longest value
  EXPECT_EQ(ds.cols[1].type, DS_STRING);
  // WSTRING 4 was 10 bytes wide, room enough for the narrowed text.
  EXPECT_EQ(ds.cols[1].width, 10u);  // the value fits: width unchanged
  EXPECT_EQ(ds.cols[2].type, DS_LONGCHAR);
  EXPECT_EQ(ds.cols[3].type, DS_VARCHAR4);
  using namespace std::literals;
  ExpectValues(ds, {
                       {0, 0, "\xe2\x82\xac\xe2\x82\xac"sv},
                       {0, 1, ""sv},
                       {0, 2, "ab"sv},
                       {1, 2, "a\xc3\xa9"sv},
                       {2, 0, "\xe2\x82\xacz"sv},
                       {3, 2, "\xc3\xa9\xc3\xa9"sv},
                   });
  DatasetFree(&ds);
}

// Storage a fetch fills: every slot reads as an empty value (or zero) before anything is
// written, the wide text slots too, although only their start is cleared; the same
// storage laid out again over bytes a longer value left reads empty as well. A failed
// allocation keeps no storage.
TEST(Dataset, StorageToFillStartsEverySlotEmpty) {
  const std::initializer_list<Layout> layout = {
      {DS_STRING, 300},     {DS_WSTRING, 602},  {DS_VARCHAR4, 304}, {DS_WVARCHAR4, 604},
      {DS_VARBINARY2, 302}, {DS_STRING, 20},    {DS_CHAR, 300},     {DS_INTEGER, 4},
      {DS_LONGCHAR, 16}};
  for (int pass = 0; pass < 2; ++pass) {
    Dataset ds{};
    ASSERT_EQ(DatasetInit(&ds, uint16_t(layout.size())), 0);
    for (const Layout& l : layout)
      ds.cols[ds.colCount++] = DatasetColumn{l.type, l.width, nullptr, nullptr};
    // Prepares storage for a fetch to fill, rather than through DatasetSetRows as Build does.
    ASSERT_EQ(DatasetSetRowsToFill(&ds, 5), 0);
    ASSERT_EQ(ds.rowCapacity, 5);
    ds.rowCount = 5;
    for (uint16_t c = 0; c < ds.colCount; ++c) {
      const DatasetColumn& col = ds.cols[c];
      for (uint32_t r = 0; r < 5; ++r) {
        SCOPED_TRACE("column " + std::to_string(c) + " row " + std::to_string(r));
        EXPECT_EQ(col.ind[r], DS_IND_NULL);
        col.ind[r] = 0;
        // The buffer is one byte wider than the slot and filled with 'q', so any byte read back as
        // zero came from the slot.
        std::vector<char> buf(col.width + 1, 'q');
        uint32_t len = col.width;
        ASSERT_EQ(DatasetGetValue(&ds, r, c, buf.data(), &len), 0);
        const bool fixed = col.type == DS_CHAR || col.type == DS_INTEGER;
        // Fixed types read their full width, all zero; the others read as an empty value.
        EXPECT_EQ(len, fixed ? col.width : 0u);
        for (uint32_t k = 0; k < len; ++k) ASSERT_EQ(buf[k], 0) << k;
        // Leaves bytes a longer value would leave, for the second pass to find if it is handed the
        // same memory.
        if (col.type != DS_LONGCHAR) std::memset(Slot(col, r), 0xAB, col.width);  // a longer value
      }
    }
    // The next pass may be handed the same bytes.
    DatasetFree(&ds);
  }
  Dataset ds{};
  Build(ds, {{DS_STRING, 4096}, {DS_WSTRING, 8194}}, 0);
  // Fails each of the first four allocations in turn: every one must leave no capacity and no
  // storage in either column.
  for (uint32_t n = 1; n <= 4; ++n) {
    DatasetTestFailAlloc(n);
    EXPECT_EQ(DatasetSetRowsToFill(&ds, 3), ERR_MEMORY) << n;
    EXPECT_EQ(ds.rowCapacity, 0);
    EXPECT_EQ(ds.cols[0].data, nullptr);
    EXPECT_EQ(ds.cols[1].data, nullptr);
  }
  DatasetTestFailAlloc(0);
  DatasetFree(&ds);
}
