// Execute with parameter Datasets and fetch at the operation-table level.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent_support.h"
#include "drv/errtab.h"
#include "drv_inf/inf_connect.h"
#include "drv_inf/inf_date.h"
#include "platform/informix/ixr_api.h"

namespace {

using Fetching = AgentTest;

// Writes a 4-byte integer into row r of column c, using the column's width as the row stride, and
// sets its indicator to 0 so the driver takes the value.
void setInt(Dataset* ds, uint16_t c, int32_t r, int32_t v) {
  std::memcpy(ds->cols[c].data + static_cast<size_t>(r) * ds->cols[c].width, &v, 4);
  ds->cols[c].ind[r] = 0;
}

// memcpy reads from the packed byte buffer, so the cell needs no alignment; the column width must
// be at least 4.
int32_t getInt(const Dataset& ds, uint16_t c, int32_t r) {
  int32_t v;
  std::memcpy(&v, ds.cols[c].data + static_cast<size_t>(r) * ds.cols[c].width, 4);
  return v;
}

// A long cell holds a DatasetLong (data pointer and length), not the text itself; the string is
// built from that length, so embedded or missing NULs do not matter.
std::string getLong(const Dataset& ds, uint16_t c, int32_t r) {
  DatasetLong lv;
  std::memcpy(&lv, ds.cols[c].data + static_cast<size_t>(r) * ds.cols[c].width, sizeof lv);
  return std::string(static_cast<const char*>(lv.data), lv.length);
}

// Every day of the years 1 to 9999 and a margin on both sides, and the extremes: the
// agent's reckoning gives what the runtime gives (zeros where the runtime refuses).
TEST(DateToYmd, AgreesWithTheRuntimeOnEveryDay) {
  int16_t first[3] = {1, 1, 1};
  int16_t last[3] = {12, 31, 9999};
  IxrDate from = 0;
  IxrDate to = 0;
  ASSERT_EQ(ixr_date_from_mdy(first, &from), 0);
  ASSERT_EQ(ixr_date_from_mdy(last, &to), 0);
  // The runtime answers month, day, year and the agent answers year, month, day, so the fields are
  // compared crosswise.
  const auto agree = [](IxrDate days) {
    // The runtime's status is ignored: when it refuses a day, mdy stays all zeros, and ymd starts
    // at -1 so the agent must write the zeros itself to agree.
    int16_t mdy[3] = {};
    (void)ixr_date_to_mdy(days, mdy);
    int16_t ymd[3] = {-1, -1, -1};
    InfDateToYmd(days, ymd);
    return ymd[0] == mdy[2] && ymd[1] == mdy[0] && ymd[2] == mdy[1];
  };
  // Covers 400 days before year 1 and after year 9999, where both sides should refuse alike.
  for (IxrDate d = from - 400; d <= to + 400; ++d) ASSERT_TRUE(agree(d)) << "day " << d;
  // The extremes probe day counts far outside any calendar range, including the most negative
  // int32.
  for (IxrDate d : {INT32_MIN, INT32_MIN + 1, -1000000000, 1000000000, INT32_MAX})
    EXPECT_TRUE(agree(d)) << "day " << d;
}

// The self-join yields more than 10 rows; with at most 10 rows and blocks of 4 they come as 4, 4,
// 2, and then an empty block.
TEST_F(Fetching, BlocksStopAtMaxRows) {
  DrvHandle conn = connect();
  DrvHandle cur = 0;
  ASSERT_EQ(INF_AllocCursor(conn, &cur), 0);
  int32_t maxRows = 10;
  // Statement options are addressed as DRVP_STMT_OPTION plus the option's own number.
  ASSERT_EQ(INF_SetOption(cur, DRVP_STMT_OPTION + SQL_MAX_ROWS, &maxRows), 0);
  ASSERT_EQ(INF_Prepare(cur, "select t1.a from t t1, t t2"), 0);
  ASSERT_EQ(INF_Execute(cur), 0);
  std::vector<int32_t> sizes;
  ASSERT_EQ(fetchAll(cur, 4, &sizes), 0);
  EXPECT_EQ(sizes, (std::vector<int32_t>{4, 4, 2, 0}));
  Dataset ds{};
  // Fetching past the end still succeeds and returns a Dataset with no columns; once the cursor is
  // closed, fetching is a sequence error.
  EXPECT_EQ(Fetch(cur, 4, &ds), 0);
  EXPECT_EQ(ds.colCount, 0);
  DatasetFree(&ds);
  EXPECT_EQ(INF_CloseCursor(cur), 0);
  EXPECT_EQ(Fetch(cur, 4, &ds), ERR_SEQUENCE);
}

// A fetch that fails answers the statement's code and the ISAM code that says why, row by
// row and in a block alike; the rows before the failure stay.
TEST_F(Fetching, FailingFetchKeepsTheRowsBeforeAndSaysWhy) {
  // Both modes must report the same two error entries: the statement's code first and the ISAM
  // code second.
  for (const bool rowByRow : {true, false}) {
    SCOPED_TRACE(rowByRow ? "row by row" : "block");
    DrvHandle conn = connect();
    DrvHandle cur = 0;
    ASSERT_EQ(exec(conn, "select a from t order by a", &cur), 0);
    Dataset ds{};
    if (rowByRow) {
      // The callback runs as rows arrive and arms a FETCH failure once the cursor's count reaches
      // 1; the rows read before the failure, with values 1 and 2, stay in ds.
      InfCursorLookup(cur)->rowCallback = [](InfCursor* c) {
        if (c->rowCount == 1) ixr_test_fail_next(-244, -131, "FETCH");
      };
      EXPECT_EQ(Fetch(cur, 5, &ds), ERR_SYNTAX);
      EXPECT_EQ(ds.rowCount, 2);
      EXPECT_EQ(getInt(ds, 0, 1), 2);
    } else {
      ixr_test_fail_next(-244, -131, "FETCH");
      EXPECT_EQ(Fetch(cur, 5, &ds), ERR_SYNTAX);
    }
    DatasetFree(&ds);
    std::vector<std::string> e = errors(cur);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_NE(e[0].find("(-244)"), std::string::npos) << e[0];
    EXPECT_NE(e[1].find("(-131)"), std::string::npos) << e[1];
  }
}

TEST_F(Fetching, AddedOrderByColumnIsNotDelivered) {
  DrvHandle conn = connect();
  DrvHandle cur = 0;
  // The ORDER BY column a is not in the select list. With a <= 3 and descending order, the rows
  // are "three", "two", "one", and only b is described and delivered.
  ASSERT_EQ(exec(conn, "select distinct b from t where a <= 3 order by a desc", &cur), 0);
  uint16_t n = 0;
  ColumnInfo* cols = nullptr;
  ASSERT_EQ(INF_DescribeColumns(cur, &n, &cols), 0);
  EXPECT_EQ(n, 1);
  ColumnInfoFree(cols, n);
  Dataset ds{};
  ASSERT_EQ(Fetch(cur, 10, &ds), 0);
  ASSERT_EQ(ds.rowCount, 3);
  EXPECT_EQ(ds.colCount, 1);
  EXPECT_STREQ(ds.cols[0].data, "three");
  EXPECT_STREQ(ds.cols[0].data + 2 * ds.cols[0].width, "one");
  DatasetFree(&ds);

  // The per-column attributes cover the application's columns only.
  int16_t attrCount = 0;
  ColAttr* attrs = nullptr;
  ASSERT_EQ(INF_ColAttributes(cur, &n, &attrCount, &cols, &attrs), 0);
  EXPECT_EQ(n, 1);
  bool typeName = false;
  for (int16_t i = 0; i < attrCount; ++i) {
    EXPECT_LE(attrs[i].column, 1);
    if (attrs[i].attrId == 14 && attrs[i].column == 1)
      typeName = std::string(attrs[i].value.strVal) == "VCHAR";
    // Entries whose valueKind is 0 carry a heap string that the caller must free; other entries
    // own nothing.
    if (attrs[i].valueKind == 0) std::free(attrs[i].value.strVal);
  }
  EXPECT_TRUE(typeName);
  std::free(attrs);
  ColumnInfoFree(cols, n);
}

TEST_F(Fetching, NextBlockReusesTheColumnStorage) {
  // The caller hands the previous block back: its columns (the hidden ORDER BY
  // one too) keep their storage, and only a different layout is laid out anew.
  DrvHandle conn = connect();
  DrvHandle cur = 0;
  // With a <= 6 the descending b values are six through one. A block of 4 ends at "three", and the
  // next block holds "two" and "one".
  ASSERT_EQ(exec(conn, "select distinct b from t where a <= 6 order by a desc", &cur), 0);
  Dataset ds{};
  ASSERT_EQ(Fetch(cur, 4, &ds), 0);
  ASSERT_EQ(ds.rowCount, 4);
  // Capacity 2 counts the hidden ORDER BY column that colCount leaves out.
  ASSERT_EQ(ds.colCapacity, 2);
  const char* visible = ds.cols[0].data;
  const char* hidden = ds.cols[1].data;
  EXPECT_STREQ(ds.cols[0].data + 3 * ds.cols[0].width, "three");
  ASSERT_EQ(Fetch(cur, 4, &ds), 0);
  ASSERT_EQ(ds.rowCount, 2);
  EXPECT_EQ(ds.colCount, 1);
  // The same data pointers prove that the second block was written into the first block's storage.
  EXPECT_EQ(ds.cols[0].data, visible);
  EXPECT_EQ(ds.cols[1].data, hidden);
  EXPECT_STREQ(ds.cols[0].data, "two");
  EXPECT_STREQ(ds.cols[0].data + ds.cols[0].width, "one");

  DrvHandle other = 0;
  ASSERT_EQ(exec(conn, "select a from t order by a", &other), 0);
  // Handing the same Dataset to a cursor with an integer layout lays it out anew; with order by a,
  // row 3 is 4.
  ASSERT_EQ(Fetch(other, 4, &ds), 0);
  ASSERT_EQ(ds.rowCount, 4);
  EXPECT_EQ(ds.colCount, 1);
  EXPECT_EQ(ds.cols[0].type, DS_INTEGER);
  EXPECT_EQ(getInt(ds, 0, 3), 4);
  DatasetFree(&ds);

  // Long values of the previous block are released as the next one comes in.
  ASSERT_EQ(exec(conn, "create table tl (id integer, txt text)"), 0);
  ASSERT_EQ(exec(conn, "insert into tl values (1, 'first')"), 0);
  ASSERT_EQ(exec(conn, "insert into tl values (2, 'second')"), 0);
  // The TEXT column makes each fetch return one row. The id storage is reused, and the previous
  // long value is replaced.
  ASSERT_EQ(exec(conn, "select id, txt from tl order by id", &cur), 0);
  ASSERT_EQ(Fetch(cur, 10, &ds), 0);
  ASSERT_EQ(ds.rowCount, 1);
  const char* ids = ds.cols[0].data;
  EXPECT_EQ(getLong(ds, 1, 0), "first");
  ASSERT_EQ(Fetch(cur, 10, &ds), 0);
  ASSERT_EQ(ds.rowCount, 1);
  EXPECT_EQ(ds.cols[0].data, ids);
  EXPECT_EQ(getInt(ds, 0, 0), 2);
  EXPECT_EQ(getLong(ds, 1, 0), "second");
  DatasetFree(&ds);
}

TEST_F(Fetching, HiddenTextLiteralsRunInEveryRowOnce) {
  DrvHandle conn = connect();
  ASSERT_EQ(exec(conn, "create table th (id integer, txt text, bin byte)"), 0);
  DrvHandle cur = 0;
  ASSERT_EQ(INF_AllocCursor(conn, &cur), 0);
  // The two quoted literals are not parameter markers; the driver carries them as hidden
  // parameters for every row.
  ASSERT_EQ(INF_Prepare(cur, "insert into th (id, txt, bin) values (?, 'it''s', '0x4142')"), 0);
  Dataset* ds = NewParamDataset(DS_INTEGER, 4, 3);
  for (int r = 0; r < 3; ++r) setInt(ds, 0, r, r + 1);
  ASSERT_EQ(INF_SetParams(cur, ds), 0);
  // Two executions of three sets store each id twice, which gives the six expected rows.
  ASSERT_EQ(INF_Execute(cur), 0);
  ASSERT_EQ(INF_Execute(cur), 0);
  // The caller's parameter Dataset now holds the two hidden literal columns as well, but the
  // described parameter count stays at the one marker.
  EXPECT_EQ(ds->colCount, 3);
  uint16_t n = 0;
  ASSERT_EQ(INF_DescribeParams(cur, &n, nullptr), 0);
  EXPECT_EQ(n, 1);

  // An UPDATE keeps its hidden literal to itself as well.
  ASSERT_EQ(INF_Prepare(cur, "update th set txt = 'new' where id = ?"), 0);
  // Only the two rows with id 3 change to 'new'.
  Dataset* one = NewParamDataset(DS_INTEGER, 4, 1);
  setInt(one, 0, 0, 3);
  ASSERT_EQ(INF_SetParams(cur, one), 0);
  ASSERT_EQ(INF_Execute(cur), 0);
  ASSERT_EQ(INF_DescribeParams(cur, &n, nullptr), 0);
  EXPECT_EQ(n, 1);

  // BYTE and TEXT results come one row per call.
  ASSERT_EQ(INF_Prepare(cur, "select id, txt, bin from th order by id"), 0);
  ASSERT_EQ(INF_Execute(cur), 0);
  std::vector<std::string> got;
  for (;;) {
    Dataset rows{};
    ASSERT_EQ(Fetch(cur, 100, &rows), 0);
    if (rows.rowCount == 0) break;
    EXPECT_EQ(rows.rowCount, 1);
    got.push_back(std::to_string(getInt(rows, 0, 0)) + ":" + getLong(rows, 1, 0) + ":" +
                  getLong(rows, 2, 0));
    DatasetFree(&rows);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1:it's:AB", "1:it's:AB", "2:it's:AB", "2:it's:AB",
                                           "3:new:AB", "3:new:AB"}));
}

TEST_F(Fetching, DatesAndTimestampsBothWays) {
  DrvHandle conn = connect();
  ASSERT_EQ(exec(conn, "create table td (id integer, ts datetime year to fraction(5), d date)"), 0);
  DrvHandle cur = 0;
  ASSERT_EQ(INF_AllocCursor(conn, &cur), 0);
  ASSERT_EQ(INF_Prepare(cur, "insert into td (id, d) values (1, ?)"), 0);
  // A DS_DATE cell is three int16 values, year, month and day, in 6 bytes.
  Dataset* ds = NewParamDataset(DS_DATE, 6, 1);
  // February 30 does not exist, so the execute fails with ERR_DATE_OVERFLOW and stores nothing.
  const int16_t bad[3] = {2001, 2, 30};
  std::memcpy(ds->cols[0].data, bad, 6);
  ds->cols[0].ind[0] = 0;
  ASSERT_EQ(INF_SetParams(cur, ds), 0);
  EXPECT_EQ(INF_Execute(cur), ERR_DATE_OVERFLOW);
  const int16_t good[3] = {2001, 2, 3};
  std::memcpy(ds->cols[0].data, good, 6);
  ASSERT_EQ(INF_Execute(cur), 0);
  ASSERT_EQ(INF_Execute(cur), 0);
  // Executing twice leaves the caller's date bytes as they were.
  EXPECT_EQ(std::memcmp(ds->cols[0].data, good, 6), 0);

  ASSERT_EQ(exec(conn, "insert into td (id, ts) values (2, '2001-02-03 04:05:06.12345')"), 0);
  ASSERT_EQ(INF_Prepare(cur, "insert into td (id, ts) values (3, ?)"), 0);
  Dataset* ts = NewParamDataset(DS_TIMESTAMP, 16, 1);
  // The 16-byte timestamp cell holds an int16 year at offset 0, five uint16 fields at offsets 2 to
  // 11, and uint32 nanoseconds at offset 12.
  const uint16_t fields[5] = {2, 3, 4, 5, 6};
  const int16_t year = 2001;
  const uint32_t ns = 123456789;
  std::memcpy(ts->cols[0].data, &year, 2);
  std::memcpy(ts->cols[0].data + 2, fields, 10);
  std::memcpy(ts->cols[0].data + 12, &ns, 4);
  ts->cols[0].ind[0] = 0;
  ASSERT_EQ(INF_SetParams(cur, ts), 0);
  ASSERT_EQ(INF_Execute(cur), 0);

  ASSERT_EQ(INF_Prepare(cur, "select d, ts from td order by id"), 0);
  ASSERT_EQ(INF_Execute(cur), 0);
  Dataset rows{};
  ASSERT_EQ(Fetch(cur, 10, &rows), 0);
  // The four rows are, in id order: two rows with id 1 from the date inserts, id 2 from the
  // literal, and id 3 from the parameter.
  ASSERT_EQ(rows.rowCount, 4);
  int16_t ymd[3];
  std::memcpy(ymd, rows.cols[0].data, 6);
  EXPECT_EQ(ymd[0], 2001);
  EXPECT_EQ(ymd[1], 2);
  EXPECT_EQ(ymd[2], 3);
  // Row 2 (id 2) gave no date, so its date indicator is null.
  EXPECT_EQ(rows.cols[0].ind[2], DS_IND_NULL);
  uint32_t frac = 0;
  std::memcpy(&frac, rows.cols[1].data + 2 * 16 + 12, 4);
  // The column keeps 5 fractional digits, so the literal .12345 reads back as 123450000 ns.
  EXPECT_EQ(frac, 123450000u);
  std::memcpy(&frac, rows.cols[1].data + 3 * 16 + 12, 4);
  // The parameter's 123456789 ns is cut to five digits and also reads back as 123450000.
  EXPECT_EQ(frac, 123450000u);
  DatasetFree(&rows);
}

TEST_F(Fetching, WideConnectionsDeliverUtf16) {
  // Only the first 4 bytes of WideConnectMarker are put into srvopts, which makes this a wide
  // connection.
  std::string marked(WideConnectMarker, 4);
  DriverConnectParams p{};
  p.srvopts = marked.c_str();
  p.dbpath = "logged@ol_test";
  p.uid = "";
  p.pwd = "";
  DrvHandle conn = 0;
  ASSERT_EQ(INF_Connect(server_, &p, &conn), 0);
  ASSERT_EQ(exec(conn, "insert into t values (11, 'h\xc3\xa9llo')"), 0);
  DrvHandle cur = 0;
  ASSERT_EQ(exec(conn, "select b from t where a = 11", &cur), 0);
  Dataset rows{};
  ASSERT_EQ(Fetch(cur, 10, &rows), 0);
  ASSERT_EQ(rows.rowCount, 1);
  // On a wide connection a character column comes back as NUL-terminated UTF-16.
  EXPECT_EQ(rows.cols[0].type, DS_WSTRING);
  const auto* w = reinterpret_cast<const char16_t*>(rows.cols[0].data);
  EXPECT_EQ(std::u16string(w), u"h\u00e9llo");
  DatasetFree(&rows);

  // ASCII text of every length up to and past two runs of eight, and text that fills
  // its column, widen whole in one block; so does non-ASCII text beside it.
  ASSERT_EQ(exec(conn, "create table ta (k integer, v varchar(40))"), 0);
  std::vector<std::u16string> want;
  for (int n = 0; n <= 40; ++n) {
    std::string v;
    // Each length gets its own shifted letters; for example, n = 3 gives (3+0)%26, (3+1)%26 and
    // (3+2)%26, that is "def".
    for (int i = 0; i < n; ++i) v += static_cast<char>('a' + (n + i) % 26);
    // Length 17 is replaced by a three-character non-ASCII value, so wide conversion of mixed text
    // is checked in the same block.
    if (n == 17) v = "\xc3\xa9t\xc3\xa9";
    const std::string sql = "insert into ta values (" + std::to_string(n) + ", '" + v + "')";
    ASSERT_EQ(exec(conn, sql.c_str()), 0);
    // Building a u16string from ASCII bytes widens each byte to one UTF-16 unit.
    want.push_back(n == 17 ? u"\u00e9t\u00e9" : std::u16string(v.begin(), v.end()));
  }
  ASSERT_EQ(exec(conn, "select v from ta order by k", &cur), 0);
  ASSERT_EQ(Fetch(cur, 100, &rows), 0);
  ASSERT_EQ(rows.rowCount, 41);
  for (int n = 0; n <= 40; ++n) {
    const auto* cell =
        reinterpret_cast<const char16_t*>(rows.cols[0].data + n * size_t{rows.cols[0].width});
    EXPECT_EQ(std::u16string(cell), want[n]) << n;
  }
  DatasetFree(&rows);

  // A TEXT value arrives as wide text whose length counts characters.
  ASSERT_EQ(exec(conn, "create table tw (t text)"), 0);
  ASSERT_EQ(exec(conn, "insert into tw values ('d\xc3\xa9j\xc3\xa0')"), 0);
  ASSERT_EQ(exec(conn, "select t from tw", &cur), 0);
  ASSERT_EQ(Fetch(cur, 10, &rows), 0);
  ASSERT_EQ(rows.rowCount, 1);
  EXPECT_EQ(rows.cols[0].type, DS_LONGWCHAR);
  DatasetLong lv;
  std::memcpy(&lv, rows.cols[0].data, sizeof lv);
  // The length counts UTF-16 units, 4 for "déjà", not the 6 UTF-8 bytes that were inserted.
  EXPECT_EQ(lv.length, 4u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(lv.data), lv.length), u"d\u00e9j\u00e0");
  DatasetFree(&rows);
}

}  // namespace

namespace {

TEST_F(Fetching, ParameterRowsOfASelectComeAsResults) {
  DrvHandle conn = connect();
  DrvHandle cur = 0;
  ASSERT_EQ(INF_AllocCursor(conn, &cur), 0);
  ASSERT_EQ(INF_Prepare(cur, "select b from t where a = ?"), 0);
  Dataset* ds = NewParamDataset(DS_USMALLINT, 2, 3);
  // 40000 does not fit in a signed 16-bit value, so it checks that the unsigned type is kept; no
  // row has that key.
  const uint16_t keys[3] = {2, 40000, 5};
  for (int r = 0; r < 3; ++r) {
    std::memcpy(ds->cols[0].data + 2 * r, &keys[r], 2);
    ds->cols[0].ind[r] = 0;
  }
  // A null statement text executes the one already prepared, once for each parameter set.
  ASSERT_EQ(INF_PrepareExecute(cur, nullptr, ds, 0, nullptr), 0);
  std::vector<int32_t> counts;
  for (int set = 0; set < 3; ++set) {
    Dataset rows{};
    ASSERT_EQ(Fetch(cur, 10, &rows), 0);
    counts.push_back(rows.rowCount);
    DatasetFree(&rows);
    // Each parameter set opens its own result. After the third, no further result is left, so the
    // counts are 1, 0, 1.
    EXPECT_EQ(INF_MoreResults(cur), set < 2 ? 0 : ERR_NO_MORE_RESULTS);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 0, 1}));
}

TEST_F(Fetching, LongTextTypeForAVarcharColumnIsSentAsText) {
  DrvHandle conn = connect();
  ASSERT_EQ(exec(conn, "create table tv (v varchar(20))"), 0);
  DrvHandle cur = 0;
  ASSERT_EQ(INF_AllocCursor(conn, &cur), 0);
  ASSERT_EQ(INF_Prepare(cur, "insert into tv values (?)"), 0);
  Dataset* ds = NewParamDataset(DS_STRING, 21, 1);
  std::strcpy(ds->cols[0].data, "plain");
  ds->cols[0].ind[0] = 0;
  // The shadow asks for the long text type for a parameter bound to a varchar(20) column.
  const ParamShadow longText{-1, 1, 20, 0, 1};
  ASSERT_EQ(INF_PrepareExecute(cur, nullptr, ds, 1, &longText), 0);
  // The cursor's long-parameter flag stays clear, and the value reads back unchanged.
  EXPECT_EQ(InfCursorLookup(cur)->flags & CF_LONG_PARAM, 0);
  ASSERT_EQ(INF_PrepareExecute(cur, "select v from tv", nullptr, 0, nullptr), 0);
  Dataset rows{};
  ASSERT_EQ(Fetch(cur, 10, &rows), 0);
  ASSERT_EQ(rows.rowCount, 1);
  EXPECT_STREQ(rows.cols[0].data, "plain");
  DatasetFree(&rows);
}

}  // namespace
