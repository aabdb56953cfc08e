// ixr_sqlfn.h -- the SQL functions, aggregates and the DECIMAL collation that the
// translated statements call inside SQLite (ix_conv, ix_dadd, ix_like, ix_serial, ...).
// They are registered on every connection of a session.
// Threading: the state belongs to one session; functions run on its thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ixr {

// Per-session state that some functions read or change.
struct FnState {
  // SERIAL assignment of the INSERT being run: the runtime loads `serialLast` from the
  // table's counter before the statement and stores it back afterwards when changed.
  int64_t serialLast = 0;
  bool serialChanged = false;
  int64_t serialAssigned = 0;  // value given to the last row
  int64_t lastSerial = 0;      // DBINFO('sqlca.sqlerrd1')
  int64_t lastRows = 0;        // DBINFO('sqlca.sqlerrd2')
  int64_t sessionId = 0;
  std::string user;  // USER as column defaults see it
};

// Where the functions that read a session's state (SERIAL, DBINFO, USER) find it. The
// connection owns it; pointing it at another session's state hands the connection to that
// session without registering anything again (which would expire every prepared statement).
struct FnSlot {
  FnState* state;
  int users;  // functions registered with it
};

// One step of a DATETIME or INTERVAL link, applied to the value the chain has so far
// (acc) and, for every kind but 'c', the link's other operand (y). Each kind does what one
// of the scalar functions does to its arguments:
//   'c' fromCode, fromLen, toCode, toLen   acc = ix_conv(acc, ...)
//   'a' q, ivq, sign                       acc = ix_dtadd(acc, q, y, ivq, sign)
//   'b' q, ivq, sign                       acc = ix_dtadd(y, q, acc, ivq, sign)
//   'f' q, resultQ                         acc = ix_dtdiff(acc, q, y, q, resultQ)
//   'm' op q                               acc = ix_ivchk(CAST(acc op CAST(y AS REAL) AS INTEGER), q)
//   'n' op q                               acc = ix_ivchk(CAST(y op CAST(acc AS REAL) AS INTEGER), q)
//   'i' op q                               acc = ix_ivchk((acc op y), q)
// A chain of them travels as text ("a1546,3338,1;c10,1546,7,4;"), which ix_tchain reads.
struct TemporalStep {
  char kind = 0;
  char op = 0;  // '+', '-', '*' or '/' for 'm', 'n' and 'i'
  int arg[4] = {0, 0, 0, 0};
  bool takesOperand() const { return kind != 'c'; }
};
void appendTemporalStep(std::string& out, const TemporalStep& s);
bool parseTemporalSteps(std::string_view text, std::vector<TemporalStep>& steps);

// Registers everything on db; answers an SQLite code. *slot, when asked for, receives the
// connection's slot (null on failure).
int registerFunctions(sqlite3* db, FnState* state, FnSlot** slot = nullptr);

}  // namespace ixr
