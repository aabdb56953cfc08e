#pragma once
// cursor_model.h -- a model of what ODBC lets an application see of a scrollable cursor,
// and a harness that drives the same steps through the Driver Manager and compares.
//
// The model keeps the table's content and, for one cursor, what the application may see:
// its position, the rowset's rows, the row status array and the bound buffers, the values
// an optimistic update compares against. It follows ODBC's positioning rules and what the
// driver claims of each cursor type: a static cursor sees none of the changes made after
// it opened (its own deleted rows may show as holes); a keyset-driven one sees updates and
// deletes of its keys (a deleted key is a hole) but no inserts; a dynamic one sees every
// committed change; a mixed one is keyset-driven inside a window it moves and dynamic
// outside it. Where ODBC leaves the answer open, or the application cannot know when a
// window moved, the model keeps every state it allows and drops those an observation
// rules out; a step fails when none is left.
//
// A run is written as text, one step a line, so that a failure prints a sequence that
// is pasted as it stands into the table of deterministic cases:
//   open rs=3 ks=4 max=10 rowwise wide getdata bookmarks ops off=8 order=pos|alias join
//   fetch next | prior | first | last | abs N | rel N | bookmark B N
//   size N
//   setpos R position|refresh|update|delete|add [getdata] [ignore=1,3] [{slot}...]
//   bulk add|update|delete|fetch [bm=3,4,5] [{slot}...]
//   other insert ID V S | other update ID V S | other delete ID
//   own insert ID V S | own update ID V S | own delete ID    (another statement of the
//                                                              cursor's connection)
//   commit [sql] | rollback [sql] | autocommit on|off        (on the cursor's connection;
//                                                              sql: COMMIT WORK, ROLLBACK WORK)
// open takes order=expr (ORDER BY the position of an expression) or order=exprlabel (its
// label), and shadow (labels that are the other column's names: SELECT a.v AS id, a.id AS v).
// A slot is {id=5 v=7 s=abc}: id=- or v=- or s=- ignores the column, v=null or
// s=null sends NULL, s=@abc sends abc at execution (SQLPutData).

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cm {

enum class Kind { Static, Keyset, Mixed, Dynamic };
// What the application asks for; lock and row versions are served as values (01S02).
enum class Conc { ReadOnly, Values, Lock, RowVer };
// The database the run's table lives in: its logging decides what a rollback undoes.
enum class Db { Log, Buffered, Ansi, None };

const char* KindName(Kind k);
const char* ConcName(Conc c);
const char* DbName(Db d);

constexpr int kMaxRowset = 8;

// A row's values other than its key.
struct Val {
  std::optional<int> v;
  std::optional<std::string> s;
  bool operator==(const Val&) const = default;
};
using Table = std::map<int, Val>;

// What the application writes into one slot of its buffers before a SetPos or bulk call.
struct SlotWrite {
  int slot = 0;  // 0-based
  int id = 0;
  bool idIgnore = false;
  std::optional<int> v;
  bool vIgnore = false;
  std::optional<std::string> s;
  bool sIgnore = false;
  bool sAtExec = false;  // s is sent with SQLPutData
  bool operator==(const SlotWrite&) const = default;
};

struct Setup {
  int rowset = 1;
  int keyset = 0;  // mixed cursors: the keyset window
  int maxRows = 0;
  bool rowWise = false;
  bool wide = false;      // s bound as SQL_C_WCHAR
  bool getData = false;   // s left unbound, read with SQLGetData
  bool bookmarks = false; // SQL_UB_VARIABLE with column 0 bound
  bool opArray = false;   // SQL_ATTR_ROW_OPERATION_PTR set
  int offset = 0;         // SQL_ATTR_ROW_BIND_OFFSET_PTR value (0: no pointer)
  // How the SELECT orders and where its rows come from: ORDER BY the key's name, its
  // position or its alias, or an expression of it by position or label (served static
  // read-only), over the table or joined to itself row for row.
  enum Order { ByName, ByPosition, ByAlias, ByExpr, ByExprLabel } order = ByName;
  bool join = false;
  // The first two columns under labels naming each other (SELECT a.v AS id, a.id AS v),
  // ordered by the label v, that is by the key.
  bool shadow = false;
  bool operator==(const Setup&) const = default;
};

enum class Op {
  Open, Fetch, Size, SetPos, Bulk, OtherInsert, OtherUpdate, OtherDelete,
  OwnInsert, OwnUpdate, OwnDelete, Commit, Rollback, Autocommit
};

struct Action {
  Op op = Op::Fetch;
  Setup setup;                 // Open
  SQLSMALLINT orient = SQL_FETCH_NEXT;
  long long offset = 0;        // Fetch
  long long bookmark = 0;      // Fetch BOOKMARK: the row the bookmark names
  int size = 1;                // Size
  int row = 0;                 // SetPos
  int what = 0;                // SetPos operation, or bulk operation
  bool getData = false;        // SetPos POSITION followed by SQLGetData of s
  std::vector<int> ignore;     // 1-based rows marked SQL_ROW_IGNORE
  std::vector<long long> marks;  // bulk: the bookmarks written into column 0
  std::vector<SlotWrite> writes;
  int id = 0;                  // Other*, Own*
  Val val;
  bool sql = false;            // Commit, Rollback: as SQL on another statement
  bool on = false;             // Autocommit
  bool operator==(const Action&) const = default;
};

std::string Print(const Action& a);
std::string OpName(const Action& a);  // "fetch next", "setpos update", ...: a fault's step kind
// Parses one line; false with a message in *why when it is not a step.
bool Parse(const std::string& line, Action* a, std::string* why);
// Steps one a line (or separated by ';'); false with the line refused in *why.
bool ParseSteps(const std::string& text, std::vector<Action>* steps, std::string* why);
std::string PrintTable(const Table& t);
Table ParseTable(const std::string& text);  // "1:10:s1 2:null:null ..."

// The driver's answer to one step, as the application sees it.
struct Cell {
  enum Kind { Unknown, Null, Value, Ignore } kind = Unknown;
  long long num = 0;
  std::string text;
  bool operator==(const Cell&) const = default;
};
struct BufRow {
  Cell id, v, s, mark;
  bool operator==(const BufRow&) const = default;
};

struct Observed {
  SQLRETURN rc = SQL_SUCCESS;
  std::vector<std::string> states;
  SQLULEN fetched = 0;
  std::vector<SQLUSMALLINT> status;  // kMaxRowset entries
  std::vector<BufRow> buf;           // kMaxRowset entries, as read from the buffers
  long long rowNumber = -1;          // SQL_ATTR_ROW_NUMBER, -1 when not read or refused
  long long rowCount = -2;           // SQLRowCount, -2 when not read
  long long cursorRowCount = -2;     // SQL_DIAG_CURSOR_ROW_COUNT, -2 when not read
  bool gotData = false;              // SQLGetData ran
  SQLRETURN gdRc = SQL_SUCCESS;
  std::vector<std::string> gdStates;
  Cell gd;
  std::string daeFault;              // SQLParamData named a buffer the application did not mark
  Table table;                       // the table as the other session reads it
  // Open: the attributes read back after the statement ran.
  SQLULEN concurrency = 0, maxRows = 0, cursorType = 0, keysetSize = 0;
};

// One cursor's state as the model tracks it; states are values, compared whole.
enum class Pos { Unfetched, Before, After, On, Undefined };

struct Slot {
  int key = 0;       // 0: no row (SQL_ROW_NOROW)
  bool operator==(const Slot&) const = default;
};

struct State {
  Table table;
  Setup setup;           // as the cursor runs (limit as served)
  bool valuesConc = false;
  bool limitHonoured = true;
  Pos pos = Pos::Unfetched;
  bool pinned = false;   // static and keyset-driven: the result was read
  // Static: the result at open; keyset-driven: its keys (the values are read by key).
  std::vector<int> keys;
  Table snap;
  std::set<int> ownDeleted;        // static: rows the cursor deleted
  std::map<int, Val> ownWritten;   // static: values the cursor wrote
  std::set<int> atOpen;            // mixed: keys present when the cursor opened
  std::set<int> added, removed;    // mixed: keys inserted or deleted since it opened
  int start = 0;                   // static, keyset: 1-based first row of the rowset
  std::vector<Slot> rowset;        // the rowset of the last fetch (lastSize slots)
  int lastSize = 1;                // rowset size the last fetch used
  int size = 1;                    // the attribute now
  bool sizeChanged = false;
  bool afterAdd = false;           // SetPos ADD since the last fetch
  std::vector<int> status;         // expected status array, -1 unknown
  std::vector<int> rowStatus;      // the statuses the cursor holds for its rowset
  std::vector<BufRow> buf;         // expected buffers
  std::map<int, Val> old;          // values an optimistic update compares against, by key
  std::map<int, std::optional<Val>> held;  // what SQLGetData reads of a row (none: unknown)
  std::set<int> changed;           // keys changed since the application last read them
  // Transactions of the cursor's connection: `table` is what it sees, `committed` what
  // every other session sees. In manual commit its writes take the database's lock until
  // the transaction ends (dirty), and a rollback undoes in what the cursor holds what the
  // cursor wrote: the values it compared against before, the rows it showed deleted.
  Table committed;
  bool manual = false;
  bool dirty = false;
  bool served = false;                          // ordered by an expression: static read-only
  std::map<int, std::optional<Val>> txnOwn;     // static: ownWritten before the transaction
  std::map<int, std::optional<Val>> txnOld;     // others: old before the transaction's write
  std::set<int> txnDeleted;                     // rows the cursor deleted in the transaction
  std::set<int> txnShown;                       // of those, deleted since the last fetch
  std::set<int> txnKeys;                        // keys any write of the connection touched
  bool operator==(const State&) const = default;
};

struct Config {
  Kind kind = Kind::Static;
  Conc conc = Conc::ReadOnly;
  bool wide = true;      // the Unicode build (kesdrvw), else the ANSI build
  std::string dsn;       // data source of that build
  std::string database;  // name@server
  std::string table;     // a table of the run's own
  Db db = Db::Log;       // what `database` is
  // Both connections open this database (name@server) and then switch to `database` in
  // SQL (DATABASE name), so that what the driver knows of the kind comes from the switch.
  std::string switchFrom;
  bool txn = false;      // steps of transactions and of other statements of the connection
  // Every SELECT orders descending: the rows' keys are stored negated, so that the model's
  // ascending keys are the server's descending order.
  bool desc = false;
  // Recorded faults the random steps steer clear of (Gen::Steered names them).
  std::set<std::string> avoid;
};

struct RunResult {
  bool ok = true;
  size_t failedStep = 0;  // index into the steps
  std::string report;     // what differed
  std::string signature;  // op and first check that differed, to keep a shrink on one fault
  size_t steps = 0;       // steps run
};

// The driver's side of a run: each step through the Driver Manager, answered as the
// application sees it (cursor_harness_support.cpp).
class Harness {
 public:
  Harness();
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  // Connects, and makes the run's table holding `initial`.
  bool Init(const Config& cfg, const Table& initial, std::string* why);
  Observed Do(const Action& a);
  const std::string& Text() const;  // the diagnostics of the last step, for reports

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Random steps (cursor_steps_support.cpp).
class Gen {
 public:
  Gen(const Config& cfg, uint64_t seed);
  ~Gen();
  Gen(const Gen&) = delete;
  Gen& operator=(const Gen&) = delete;
  Table Initial();
  Action OpenStep();
  Action Next(const State& st);  // one step from the first state the model keeps

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs the steps from a table holding `initial`, comparing after each one.
RunResult Run(const Config& cfg, const Table& initial, const std::vector<Action>& steps);

// A random run: the first `count` steps chosen from `seed`, checked as they go.
struct Random {
  std::vector<Action> steps;
  Table initial;
  RunResult result;
};
Random RunRandom(const Config& cfg, uint64_t seed, size_t count);

// Removes steps and initial rows while the run still fails alike, for at most `seconds`.
void Shrink(const Config& cfg, Table* initial, std::vector<Action>* steps, double seconds);

}  // namespace cm
