// stmt_model_e2e_test.cpp -- random sequences of statement calls (prepare, execute and
// execute directly, parameters bound, re-bound with other C types and reset, columns
// bound and unbound between fetches, SQLGetData beside them, SQLFreeStmt's options,
// SQLCloseCursor, SQLMoreResults, the counts, parameter arrays with their statuses, bind
// offsets moved between calls, the descriptors read, set and copied, catalog results and
// SQLCancel between calls) through the Driver Manager and with the driver loaded directly, on both builds, compared after every call with a model of
// what ODBC 3 says each call answers and what each buffer holds. The seeds come from
// KES_STMT_SEED and KES_STMT_CASES.

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "direct_api.h"
#include "e2e_db.h"

namespace {

// The statements of the model: their text (the table's name follows "sm_"), their
// markers, and whether they make a result set.
struct Kind {
  const char* head;
  const char* tail;
  int markers;
  bool select;
};
const Kind kKinds[] = {
    {"SELECT id FROM sm_", " WHERE id > ? ORDER BY id", 1, true},
    {"SELECT id FROM sm_", " ORDER BY id", 0, true},
    {"INSERT INTO sm_", " VALUES (?)", 1, false},
    {"UPDATE sm_", " SET id = id WHERE id > ?", 1, false},
    {"DELETE FROM sm_", " WHERE id = ?", 1, false},
};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

// The calls of one road to the driver, on one statement.
struct Road {
  SQLHSTMT s = nullptr;
  std::function<SQLRETURN(const std::string&)> prepare, execDirect;
  std::function<std::string()> state;
  SQLRETURN (*execute)(SQLHSTMT) = nullptr;
  SQLRETURN (*fetch)(SQLHSTMT) = nullptr;
  SQLRETURN (*closeCursor)(SQLHSTMT) = nullptr;
  SQLRETURN (*moreResults)(SQLHSTMT) = nullptr;
  SQLRETURN (*freeStmt)(SQLHSTMT, SQLUSMALLINT) = nullptr;
  SQLRETURN (*bindParameter)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                             SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
  SQLRETURN (*bindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
  SQLRETURN (*getData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
  SQLRETURN (*rowCount)(SQLHSTMT, SQLLEN*) = nullptr;
  SQLRETURN (*numResultCols)(SQLHSTMT, SQLSMALLINT*) = nullptr;
  SQLRETURN (*numParams)(SQLHSTMT, SQLSMALLINT*) = nullptr;
  SQLRETURN (*cancel)(SQLHSTMT) = nullptr;
  SQLRETURN (*copyDesc)(SQLHDESC, SQLHDESC) = nullptr;
  // Integer and pointer attributes and fields only: the 8-bit and wide forms agree.
  SQLRETURN (*setStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) = nullptr;
  SQLRETURN (*getStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*) = nullptr;
  SQLRETURN (*getDescField)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER,
                            SQLINTEGER*) = nullptr;
  SQLRETURN (*setDescField)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER) = nullptr;
  // SQLTables and SQLColumns of one table.
  std::function<SQLRETURN(bool columns, const std::string&)> catalog;
  SQLHDESC spare = nullptr;  // a descriptor of the application's, the target of copies
};

// What ODBC lets the application see of the statement and its table.
struct Model {
  std::multiset<int> table;
  int prepared = -1;       // the kind prepared, -1 none
  bool counted = false;    // a statement without a result ran: its count stands
  bool open = false;       // a result set is open
  std::vector<int> rows;   // the open result
  size_t next = 0;         // rows fetched so far
  bool onRow = false;      // the last fetch delivered a row
  bool gotValue = false;   // SQLGetData read the column of that row
  SQLLEN count = 0;        // the count of the last statement without a result
  bool paramBound = false;
  std::vector<int> values;  // the parameter of each set
  bool arrays = false;      // the parameter is bound as an array, with statuses
  int catalog = 0;          // the open result is of SQLTables (1) or SQLColumns (2)
  bool colBound = false;
  bool direct = false;  // the statement was made by SQLExecDirect, not prepared
  // The Driver Manager takes a statement whose execution was refused back to a state
  // of its own: the model then prepares again before anything else.
  bool mustPrepare = false;
};

class StmtModel : public DbTest {
 protected:
  std::string table_ = std::string("sm_") + GetParam().name;
  std::mt19937_64 rng_;
  size_t Pick(size_t n) { return static_cast<size_t>(rng_() % n); }

  std::string Text(int kind) const {
    return std::string(kKinds[kind].head) + GetParam().name + kKinds[kind].tail;
  }

  // The Driver Manager's road, on a statement of its own beside the fixture's.
  Road DmRoad(SQLHSTMT s) {
    Road r;
    r.s = s;
    r.prepare = [s](const std::string& t) { return SQLPrepare(s, (SQLCHAR*)t.c_str(), SQL_NTS); };
    r.execDirect = [s](const std::string& t) {
      return SQLExecDirect(s, (SQLCHAR*)t.c_str(), SQL_NTS);
    };
    r.state = [s] { return State(SQL_HANDLE_STMT, s); };
    r.execute = &SQLExecute;
    r.fetch = &SQLFetch;
    r.closeCursor = &SQLCloseCursor;
    r.moreResults = &SQLMoreResults;
    r.freeStmt = &SQLFreeStmt;
    r.bindParameter = &SQLBindParameter;
    r.bindCol = &SQLBindCol;
    r.getData = &SQLGetData;
    r.rowCount = &SQLRowCount;
    r.numResultCols = &SQLNumResultCols;
    r.numParams = &SQLNumParams;
    r.cancel = &SQLCancel;
    r.copyDesc = &SQLCopyDesc;
    r.setStmtAttr = &SQLSetStmtAttr;
    r.getStmtAttr = &SQLGetStmtAttr;
    r.getDescField = &SQLGetDescField;
    r.setDescField = &SQLSetDescField;
    r.catalog = [s](bool columns, const std::string& t) {
      auto* name = (SQLCHAR*)t.c_str();
      return columns ? SQLColumns(s, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0)
                     : SQLTables(s, nullptr, 0, nullptr, 0, name, SQL_NTS, nullptr, 0);
    };
    return r;
  }

  Road DirectRoad(const DirectApi& api, SQLHSTMT s) {
    Road r;
    r.s = s;
    r.prepare = [&api, s](const std::string& t) { return api.Prepare(s, t); };
    r.execDirect = [&api, s](const std::string& t) { return api.ExecDirect(s, t); };
    r.state = [&api, s] { return api.State(SQL_HANDLE_STMT, s); };
    r.execute = api.Fn<decltype(r.execute)>("SQLExecute");
    r.fetch = api.Fn<decltype(r.fetch)>("SQLFetch");
    r.closeCursor = api.Fn<decltype(r.closeCursor)>("SQLCloseCursor");
    r.moreResults = api.Fn<decltype(r.moreResults)>("SQLMoreResults");
    r.freeStmt = api.Fn<decltype(r.freeStmt)>("SQLFreeStmt");
    r.bindParameter = api.Fn<decltype(r.bindParameter)>("SQLBindParameter");
    r.bindCol = api.Fn<decltype(r.bindCol)>("SQLBindCol");
    r.getData = api.Fn<decltype(r.getData)>("SQLGetData");
    r.rowCount = api.Fn<decltype(r.rowCount)>("SQLRowCount");
    r.numResultCols = api.Fn<decltype(r.numResultCols)>("SQLNumResultCols");
    r.numParams = api.Fn<decltype(r.numParams)>("SQLNumParams");
    r.cancel = api.Fn<decltype(r.cancel)>("SQLCancel");
    r.copyDesc = api.Fn<decltype(r.copyDesc)>("SQLCopyDesc");
    r.setStmtAttr = api.TextFn<decltype(r.setStmtAttr)>("SQLSetStmtAttr");
    r.getStmtAttr = api.TextFn<decltype(r.getStmtAttr)>("SQLGetStmtAttr");
    r.getDescField = api.TextFn<decltype(r.getDescField)>("SQLGetDescField");
    r.setDescField = api.TextFn<decltype(r.setDescField)>("SQLSetDescField");
    r.catalog = [&api, s](bool columns, const std::string& t) {
      return columns ? api.Columns(s, t, SQL_NTS) : api.Tables(s, t, SQL_NTS);
    };
    return r;
  }

  // One random sequence of `steps` calls on the road, compared with the model.
  void Run(Road& r, bool dm, uint64_t seed, int steps) {
    rng_.seed(seed);
    const std::string where = std::string(dm ? "Driver Manager" : "loaded directly") +
                              " seed " + std::to_string(seed);
    ASSERT_EQ(r.freeStmt(r.s, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(r.freeStmt(r.s, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(r.freeStmt(r.s, SQL_RESET_PARAMS), SQL_SUCCESS);
    // The buffers the statement keeps: the parameter's, in each C type; the arrays with
    // room for the offsets (in elements of 8 bytes, for parameters and rows alike); the
    // column's.
    SQLINTEGER paramLong = 0;
    SQLBIGINT paramBig = 0;
    char paramText[16] = {};
    SQLLEN paramInd = 0;
    int paramValue = 0;
    SQLBIGINT paramArr[5] = {};
    SQLUSMALLINT statuses[3] = {};
    SQLULEN processed = 0;
    SQLLEN paramOff = 0;
    int sets = 1;
    SQLBIGINT colArr[3] = {};
    SQLLEN colInd[3] = {};
    SQLLEN rowOff = 0;
    SQLHDESC ard = nullptr, apd = nullptr, ird = nullptr;
    ASSERT_EQ(r.getStmtAttr(r.s, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(r.getStmtAttr(r.s, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(r.getStmtAttr(r.s, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    const auto attr = [&](SQLINTEGER a, SQLPOINTER v) {
      return r.setStmtAttr(r.s, a, v, 0);
    };
    ASSERT_EQ(attr(SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1), SQL_SUCCESS);
    ASSERT_EQ(attr(SQL_ATTR_PARAM_STATUS_PTR, nullptr), SQL_SUCCESS);
    ASSERT_EQ(attr(SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr), SQL_SUCCESS);
    ASSERT_EQ(attr(SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr), SQL_SUCCESS);
    // The rows' offset is set through the statement or its descriptor, as either says.
    ASSERT_EQ(rng_() % 2 == 0 ? attr(SQL_ATTR_ROW_BIND_OFFSET_PTR, &rowOff)
                             : r.setDescField(ard, 0, SQL_DESC_BIND_OFFSET_PTR, &rowOff, 0),
              SQL_SUCCESS);
    ASSERT_TRUE(Exec("DELETE FROM " + table_));
    Model m;
    // What the statement holds from an earlier sequence is not the model's.
    m.mustPrepare = true;
    for (int id = 1; id <= 5; ++id) {
      ASSERT_TRUE(Exec("INSERT INTO " + table_ + " VALUES (" + std::to_string(id) + ")"));
      m.table.insert(id);
    }
    std::string trail;
    for (int step = 0; step < steps; ++step) {
      int op = static_cast<int>(Pick(20));
      if (m.mustPrepare) op = 0;
      SQLRETURN rc = SQL_SUCCESS;
      SQLRETURN want = SQL_SUCCESS;
      std::string wantState;
      std::string name;
      auto refuse = [&](const char* state) {
        want = SQL_ERROR;
        wantState = state;
      };
      // Runs a statement of the kind (prepared already) as the model sees it.
      auto run = [&](int kind) {
        const Kind& k = kKinds[kind];
        if (k.markers > 0 && !m.paramBound) {
          refuse("07002");
          return;
        }
        m.gotValue = false;
        m.onRow = false;
        m.catalog = 0;
        if (k.select) {
          m.rows.clear();
          for (int id : m.table)
            if (kind == 1 || id > m.values[0]) m.rows.push_back(id);
          m.open = true;
          m.next = 0;
          m.counted = false;
          return;
        }
        // Each set runs in its turn; the count is of them all.
        SQLLEN n = 0;
        for (int v : m.values) {
          if (kind == 2) {
            m.table.insert(v);
            ++n;
          } else if (kind == 3) {
            for (int id : m.table) n += id > v ? 1 : 0;
          } else {
            n += static_cast<SQLLEN>(m.table.erase(v));
          }
        }
        m.count = n;
        m.counted = true;
        m.open = false;
        // A searched UPDATE or DELETE that changed nothing answers SQL_NO_DATA.
        if (n == 0 && kind != 2) want = SQL_NO_DATA;
      };
      switch (op) {
        case 0:
        case 1: {
          const int kind = static_cast<int>(Pick(kKindCount));
          name = "Prepare " + Text(kind);
          rc = r.prepare(Text(kind));
          if (m.open) {
            refuse("24000");
          } else {
            m.prepared = kind;
            m.direct = false;
            m.counted = false;
            m.mustPrepare = false;
          }
          break;
        }
        case 2: {
          // What a SELECT makes of several sets is the driver's choice.
          if (m.prepared >= 0 && !m.direct && kKinds[m.prepared].select && m.values.size() > 1)
            continue;
          name = "Execute";
          rc = r.execute(r.s);
          if (m.prepared < 0 || m.direct) {
            // What SQLExecDirect ran was never prepared, open, closed or counted.
            refuse("HY010");
          } else if (m.open) {
            refuse("24000");
          } else {
            run(m.prepared);
          }
          break;
        }
        case 3: {
          const int kind = static_cast<int>(Pick(kKindCount));
          if (kKinds[kind].select && m.values.size() > 1) continue;
          name = "ExecDirect " + Text(kind);
          rc = r.execDirect(Text(kind));
          if (m.open) {
            refuse("24000");
          } else {
            m.prepared = kind;
            m.direct = true;
            run(kind);
          }
          break;
        }
        case 4:
        case 5: {
          name = "Fetch";
          for (int e = 0; e < 3; ++e) {
            colArr[e] = -1;
            colInd[e] = -7;
          }
          rc = r.fetch(r.s);
          if (!m.open && !m.counted) {
            // Nothing executed since the prepare: the Driver Manager and the driver
            // name the fault either way.
            refuse(m.prepared < 0 ? "HY010" : "HY010|24000");
          } else if (!m.open) {
            refuse("24000");
          } else if (m.next < m.rows.size()) {
            ++m.next;
            m.onRow = true;
          } else {
            m.next = m.rows.size() + 1;
            m.onRow = false;
            want = SQL_NO_DATA;
          }
          // A bound column is delivered by the fetch: read again once unbound, it has
          // nothing left.
          m.gotValue = m.colBound && m.onRow;
          break;
        }
        case 6: {
          // A catalog result's first column is a name: read as text.
          const bool text = Pick(2) == 0 || m.catalog != 0;
          name = std::string("GetData ") + (text ? "SQL_C_CHAR" : "SQL_C_SLONG");
          char buf[16] = {};
          SQLINTEGER v = -1;
          SQLLEN ind = -7;
          rc = text ? r.getData(r.s, 1, SQL_C_CHAR, buf, sizeof buf, &ind)
                    : r.getData(r.s, 1, SQL_C_SLONG, &v, 0, &ind);
          if (!m.open || !m.onRow) {
            want = SQL_ERROR;  // the state differs by road (24000, HY010)
          } else if (m.colBound) {
            // SQLGetData reads unbound columns only.
            refuse("07009");
          } else if (m.gotValue) {
            want = SQL_NO_DATA;
          } else {
            const int value = m.rows[m.next - 1];
            m.gotValue = true;
            if (rc == SQL_SUCCESS && m.catalog == 0) {
              EXPECT_EQ(text ? std::string(buf) : std::to_string(v), std::to_string(value))
                  << where << trail;
              EXPECT_EQ(ind, text ? static_cast<SQLLEN>(std::to_string(value).size())
                                  : SQLLEN{sizeof v})
                  << where << trail;
            }
          }
          break;
        }
        case 7: {
          name = "CloseCursor";
          rc = r.closeCursor(r.s);
          if (!m.open) {
            refuse("24000");
          } else {
            m.open = false;
            m.onRow = false;
            m.catalog = 0;
          }
          break;
        }
        case 8: {
          name = "FreeStmt SQL_CLOSE";
          rc = r.freeStmt(r.s, SQL_CLOSE);
          m.open = false;
          m.catalog = 0;
          m.onRow = false;
          m.counted = false;
          break;
        }
        case 9: {
          // Another value, in another C type, bound between executions.
          paramValue = static_cast<int>(Pick(8));
          const int how = static_cast<int>(Pick(3));
          name = "BindParameter " + std::to_string(paramValue) + " as " +
                 (how == 0 ? "SQL_C_SLONG" : how == 1 ? "SQL_C_SBIGINT" : "SQL_C_CHAR");
          paramLong = paramValue;
          paramBig = paramValue;
          std::snprintf(paramText, sizeof paramText, "%d", paramValue);
          paramInd = how == 2 ? SQL_NTS : 0;
          EXPECT_EQ(attr(SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1), SQL_SUCCESS) << where << trail;
          EXPECT_EQ(attr(SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr), SQL_SUCCESS) << where << trail;
          m.values = {paramValue};
          m.arrays = false;
          sets = 1;
          rc = how == 0   ? r.bindParameter(r.s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10,
                                            0, &paramLong, 0, nullptr)
               : how == 1 ? r.bindParameter(r.s, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER,
                                            10, 0, &paramBig, 0, nullptr)
                          : r.bindParameter(r.s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10,
                                            0, paramText, sizeof paramText, &paramInd);
          m.paramBound = true;
          break;
        }
        case 10: {
          name = "FreeStmt SQL_RESET_PARAMS";
          rc = r.freeStmt(r.s, SQL_RESET_PARAMS);
          m.paramBound = false;
          break;
        }
        case 11: {
          // A catalog result's first column is no number.
          if (m.catalog != 0) continue;
          m.colBound = !m.colBound;
          name = m.colBound ? "BindCol SQL_C_SBIGINT" : "FreeStmt SQL_UNBIND";
          rc = m.colBound ? r.bindCol(r.s, 1, SQL_C_SBIGINT, colArr, 0, colInd)
                          : r.freeStmt(r.s, SQL_UNBIND);
          break;
        }
        case 12: {
          if (m.prepared < 0 || (!m.open && !m.counted)) continue;
          SQLLEN n = -7;
          SQLSMALLINT cols = -7;
          SQLSMALLINT params = -7;
          name = "RowCount, NumResultCols, NumParams";
          rc = r.rowCount(r.s, &n);
          if (rc == SQL_SUCCESS && m.counted) {
            EXPECT_EQ(n, m.count) << where << trail;
          }
          EXPECT_EQ(r.numResultCols(r.s, &cols), SQL_SUCCESS) << where << trail;
          EXPECT_EQ(cols, kKinds[m.prepared].select ? 1 : 0) << where << trail;
          EXPECT_EQ(r.numParams(r.s, &params), SQL_SUCCESS) << where << trail;
          EXPECT_EQ(params, kKinds[m.prepared].markers) << where << trail;
          break;
        }
        case 14: {
          // Parameter arrays: 1 to 3 sets from an offset into the buffer, each set's
          // status and the count of sets processed written back.
          sets = 1 + static_cast<int>(Pick(3));
          const int off = static_cast<int>(Pick(static_cast<size_t>(6 - sets)));
          name = "BindParameter array of " + std::to_string(sets) + " at " + std::to_string(off);
          for (auto& v : paramArr) v = static_cast<SQLBIGINT>(Pick(8));
          paramOff = off * SQLLEN{sizeof(SQLBIGINT)};
          EXPECT_EQ(attr(SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)sets), SQL_SUCCESS)
              << where << trail;
          EXPECT_EQ(attr(SQL_ATTR_PARAM_STATUS_PTR, statuses), SQL_SUCCESS) << where << trail;
          EXPECT_EQ(attr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed), SQL_SUCCESS)
              << where << trail;
          EXPECT_EQ(Pick(2) == 0 ? attr(SQL_ATTR_PARAM_BIND_OFFSET_PTR, &paramOff)
                                 : r.setDescField(apd, 0, SQL_DESC_BIND_OFFSET_PTR, &paramOff, 0),
                    SQL_SUCCESS)
              << where << trail;
          rc = r.bindParameter(r.s, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 10, 0,
                               paramArr, 0, nullptr);
          m.values.assign(paramArr + off, paramArr + off + sets);
          m.paramBound = true;
          m.arrays = true;
          break;
        }
        case 15: {
          // The offsets move between calls, with the buffers bound where they were.
          if (m.arrays) {
            const int off = static_cast<int>(Pick(static_cast<size_t>(6 - sets)));
            paramOff = off * SQLLEN{sizeof(SQLBIGINT)};
            m.values.assign(paramArr + off, paramArr + off + sets);
          }
          rowOff = static_cast<SQLLEN>(Pick(3)) * SQLLEN{sizeof(SQLBIGINT)};
          name = "Offsets " + std::to_string(paramOff) + ", " + std::to_string(rowOff);
          SQLLEN* got = nullptr;
          rc = r.getStmtAttr(r.s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &got, 0, nullptr);
          EXPECT_EQ(got, &rowOff) << where << trail;
          break;
        }
        case 16: {
          name = "Cancel";
          // Nothing runs: the cancel closes the cursor as SQLFreeStmt's SQL_CLOSE does,
          // and says so (01S05) unless the statement still holds the diagnostics of its
          // last call, which stay as they are. The Driver Manager does not see the
          // close: the model closes through it as well, and takes its answer (it may
          // keep the warning).
          const std::string held = r.state();
          rc = r.cancel(r.s);
          if (dm)
            want = rc == SQL_SUCCESS ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
          else
            want = held != "NO_DATA" ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
          if (!dm && held != "NO_DATA") EXPECT_EQ(r.state(), held) << where << trail;
          if (dm) EXPECT_EQ(r.freeStmt(r.s, SQL_CLOSE), SQL_SUCCESS) << where << trail;
          m.open = false;
          m.onRow = false;
          m.counted = false;
          m.catalog = 0;
          break;
        }
        case 17: {
          if (m.colBound) continue;
          const bool columns = Pick(2) == 0;
          name = columns ? "Columns" : "Tables";
          rc = r.catalog(columns, table_);
          if (m.open) {
            refuse("24000");
          } else {
            m.prepared = -1;
            m.direct = false;
            m.counted = false;
            m.open = true;
            m.rows = {0};
            m.next = 0;
            m.onRow = false;
            m.gotValue = false;
            m.catalog = columns ? 2 : 1;
          }
          break;
        }
        case 18: {
          // The descriptors hold what the binds and the result say.
          name = "GetDescField";
          SQLSMALLINT count = -7;
          SQLPOINTER data = nullptr;
          rc = r.getDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr);
          EXPECT_EQ(count, m.colBound ? 1 : 0) << where << trail;
          if (m.colBound) {
            EXPECT_EQ(r.getDescField(ard, 1, SQL_DESC_DATA_PTR, &data, 0, nullptr), SQL_SUCCESS)
                << where << trail;
            EXPECT_EQ(data, colArr) << where << trail;
          }
          count = -7;
          EXPECT_EQ(r.getDescField(apd, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS)
              << where << trail;
          EXPECT_EQ(count, m.paramBound ? 1 : 0) << where << trail;
          SQLULEN size = 0;
          EXPECT_EQ(r.getDescField(apd, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS)
              << where << trail;
          EXPECT_EQ(size, static_cast<SQLULEN>(sets)) << where << trail;
          if (m.open) {
            count = -7;
            EXPECT_EQ(r.getDescField(ird, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS)
                << where << trail;
            // SQLColumns may add columns of the driver's own after ODBC's 18.
            if (m.catalog == 2)
              EXPECT_GE(count, 18) << where << trail;
            else
              EXPECT_EQ(count, m.catalog == 1 ? 5 : 1) << where << trail;
          }
          break;
        }
        case 19: {
          // A copy of the row descriptor holds its bindings.
          name = "CopyDesc";
          rc = r.copyDesc(ard, r.spare);
          SQLSMALLINT count = -7;
          EXPECT_EQ(r.getDescField(r.spare, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS)
              << where << trail;
          EXPECT_EQ(count, m.colBound ? 1 : 0) << where << trail;
          SQLLEN* offset = nullptr;
          EXPECT_EQ(
              r.getDescField(r.spare, 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0, nullptr),
              SQL_SUCCESS)
              << where << trail;
          EXPECT_EQ(offset, &rowOff) << where << trail;
          break;
        }
        default: {
          if (!m.open && !m.counted) continue;
          // No statement of the model makes a second result.
          name = "MoreResults";
          rc = r.moreResults(r.s);
          want = SQL_NO_DATA;
          m.open = false;
          m.onRow = false;
          m.counted = false;
          m.catalog = 0;
          break;
        }
      }
      trail += "\n  " + name + " -> " + std::to_string(rc);
      const std::string state = rc == SQL_ERROR ? r.state() : "";
      ASSERT_EQ(rc, want) << where << trail << " " << state;
      if (!wantState.empty()) {
        ASSERT_NE(("|" + wantState + "|").find("|" + state + "|"), std::string::npos)
            << where << trail << " answered " << state << ", not " << wantState;
      }
      // A fetched row reaches the bound column, at the offset of the moment.
      if ((op == 4 || op == 5) && m.colBound && want != SQL_ERROR) {
        const size_t at = static_cast<size_t>(rowOff) / sizeof(SQLBIGINT);
        for (size_t e = 0; e < 3; ++e) {
          const bool here = m.onRow && e == at;
          EXPECT_EQ(colArr[e], here ? m.rows[m.next - 1] : -1) << where << trail << " at " << e;
          EXPECT_EQ(colInd[e], here ? SQLLEN{sizeof(SQLBIGINT)} : -7) << where << trail;
        }
      }
      // Each set of an array that ran says so.
      if ((op == 2 || op == 3) && m.arrays && m.counted && rc != SQL_ERROR) {
        EXPECT_EQ(processed, static_cast<SQLULEN>(sets)) << where << trail;
        for (int e = 0; e < sets; ++e)
          EXPECT_EQ(statuses[e], SQL_PARAM_SUCCESS) << where << trail << " set " << e;
      }
      // The Driver Manager takes a refused prepare, execution or catalog call back to a
      // state of its own, whatever the driver still holds.
      if (dm && rc == SQL_ERROR && (op <= 3 || op == 17)) {
        ASSERT_EQ(r.freeStmt(r.s, SQL_CLOSE), SQL_SUCCESS);
        m.open = false;
        m.counted = false;
        m.mustPrepare = true;
      }
      if (!dm && rc == SQL_ERROR && op == 3 && !m.open) m.mustPrepare = true;
      if (HasFailure()) return;
    }
    // The table holds what the model says.
    std::vector<int> want(m.table.begin(), m.table.end());
    ASSERT_EQ(r.freeStmt(r.s, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(r.freeStmt(r.s, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(attr(SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1), SQL_SUCCESS);
    ASSERT_EQ(r.execDirect("SELECT id FROM " + table_ + " ORDER BY id"), SQL_SUCCESS);
    std::vector<int> got;
    SQLINTEGER v = 0;
    while (r.fetch(r.s) == SQL_SUCCESS) {
      ASSERT_EQ(r.getData(r.s, 1, SQL_C_SLONG, &v, 0, nullptr), SQL_SUCCESS);
      got.push_back(v);
    }
    EXPECT_EQ(got, want) << where << trail;
    ASSERT_EQ(r.freeStmt(r.s, SQL_CLOSE), SQL_SUCCESS);
  }
};

TEST_P(StmtModel, RandomCallSequencesAnswerAsOdbcSays) {
  ASSERT_TRUE(Recreate(table_, "id INTEGER"));
  const uint64_t first = EnvNumber("KES_STMT_SEED", 1);
  const uint64_t cases = EnvNumber("KES_STMT_CASES", 12);
  SQLHSTMT own = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &own), SQL_SUCCESS);
  Road dm = DmRoad(own);
  DirectApi api(GetParam());
  SQLHENV env = api.NewEnv();
  SQLHDBC dbc = api.Connect(env, std::string("DSN=") + GetParam().dsn +
                                     ";DATABASE=e2edata@kes_e2e_data");
  ASSERT_NE(dbc, nullptr);
  SQLHSTMT s = nullptr;
  ASSERT_EQ(api.AllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
  Road direct = DirectRoad(api, s);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc_, &dm.spare), SQL_SUCCESS);
  ASSERT_EQ(api.AllocHandle(SQL_HANDLE_DESC, dbc, &direct.spare), SQL_SUCCESS);
  for (uint64_t seed = first; seed < first + cases && !HasFailure(); ++seed) {
    Run(dm, true, seed, 80);
    if (!HasFailure()) Run(direct, false, seed, 80);
  }
  EXPECT_EQ(api.FreeHandle(SQL_HANDLE_DESC, direct.spare), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, dm.spare), SQL_SUCCESS);
  EXPECT_EQ(api.FreeHandle(SQL_HANDLE_STMT, s), SQL_SUCCESS);
  api.Release(env, dbc);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, own), SQL_SUCCESS);
  EXPECT_TRUE(Exec("DROP TABLE " + table_));
}

KES_E2E_BUILDS(StmtModel);

}  // namespace
