// cursor_steps_support.cpp -- the steps of the cursor model (cursor_model.h): their text, and
// random steps: which
// operation, which row, which values, chosen from a seed and from what the model says of the
// cursor, so that most steps are ones an application would make; now and then one the driver
// must refuse. Recorded faults can be steered clear of (Config::avoid).
// Threading: a generator belongs to one run.

#include "cursor_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace cm {

namespace {

// ---------------------------------------------------------------------------------------
// Text of steps.

const char* OrientName(SQLSMALLINT o) {
  // Turns a fetch orientation into the word that Print writes and Parse reads back. Any
  // orientation not listed gives "?", which Parse rejects as a bad fetch.
  switch (o) {
    case SQL_FETCH_NEXT: return "next";
    case SQL_FETCH_PRIOR: return "prior";
    case SQL_FETCH_FIRST: return "first";
    case SQL_FETCH_LAST: return "last";
    case SQL_FETCH_ABSOLUTE: return "abs";
    case SQL_FETCH_RELATIVE: return "rel";
    case SQL_FETCH_BOOKMARK: return "bookmark";
  }
  return "?";
}

// Same as OrientName, but for SetPos operations. Each word must match one that Parse accepts after
// "setpos <row>".
const char* SetPosName(int op) {
  switch (op) {
    case SQL_POSITION: return "position";
    case SQL_REFRESH: return "refresh";
    case SQL_UPDATE: return "update";
    case SQL_DELETE: return "delete";
    case SQL_ADD: return "add";
  }
  return "?";
}

// Words for bulk operations. "add" is shared with SetPosName; Parse tells the two apart by the
// leading word ("setpos" or "bulk"), not by this word.
const char* BulkName(int op) {
  switch (op) {
    case SQL_ADD: return "add";
    case SQL_UPDATE_BY_BOOKMARK: return "update";
    case SQL_DELETE_BY_BOOKMARK: return "delete";
    case SQL_FETCH_BY_BOOKMARK: return "fetch";
  }
  return "?";
}

// An absent value is written as the literal word "null", and ParseOptInt and ParseOptStr read it
// back as absent. Strings made by Value always end in digits, so they never collide with it.
std::string OptInt(const std::optional<int>& v) { return v ? std::to_string(*v) : "null"; }
std::string OptStr(const std::optional<std::string>& s) { return s ? *s : "null"; }

// Comma-separated list with no spaces, so it stays one word for Words. ParseList reads it back.
// Print calls this only for non-empty lists.
std::string Join(const std::vector<long long>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
  return out;
}

// A slot write as "{slot id=.. v=.. s=..}". "-" marks an ignored column, and "@" before the string
// marks a value sent at execution. For example, slot 2 with id ignored, v 7 and s "a5" at exec
// prints "{2 id=- v=7 s=@a5}".
std::string PrintSlot(const SlotWrite& w) {
  std::string out = "{" + std::to_string(w.slot) + " id=" + (w.idIgnore ? "-" : std::to_string(w.id));
  out += " v=" + (w.vIgnore ? std::string("-") : OptInt(w.v));
  out += " s=" + (w.sIgnore ? std::string("-") : (w.sAtExec ? "@" : "") + OptStr(w.s)) + "}";
  return out;
}

// Splits on spaces and tabs only outside braces, so a slot's inner spaces keep it one word. For
// example, "setpos 0 update {0 id=- v=3 s=x1}" gives four words. String values never hold spaces,
// because Value turns them into '_'.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char c : line) {
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if ((c == ' ' || c == '\t') && depth == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Succeeds only if the whole string is a base-10 number with an optional sign. "12x" and "" both
// fail, so a stray character makes the step unparseable rather than silently truncated.
bool ToLL(const std::string& s, long long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtoll(s.c_str(), &end, 10);
  return end != nullptr && *end == '\0';
}

// Gives nullopt both for "null" and for anything that is not a number. A parsed value is narrowed
// to int.
std::optional<int> ParseOptInt(const std::string& s) {
  long long v = 0;
  if (s == "null" || !ToLL(s, &v)) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<std::string> ParseOptStr(const std::string& s) {
  if (s == "null") return std::nullopt;
  return s;
}

std::vector<long long> ParseList(const std::string& s) {
  std::vector<long long> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    long long v = 0;
    if (ToLL(item, &v)) out.push_back(v);
  }
  return out;
}

// Reads a word made by PrintSlot. The first inner word is the slot number; the rest must be
// key=value for id, v or s. Any other key, or a part without '=', fails the whole word. Keys that
// are left out keep SlotWrite's defaults.
bool ParseSlot(const std::string& word, SlotWrite* w) {
  if (word.size() < 2 || word.front() != '{' || word.back() != '}') return false;
  std::vector<std::string> parts = Words(word.substr(1, word.size() - 2));
  if (parts.empty()) return false;
  long long slot = 0;
  if (!ToLL(parts[0], &slot)) return false;
  w->slot = static_cast<int>(slot);
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    const size_t eq = p.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = p.substr(0, eq), val = p.substr(eq + 1);
    if (key == "id") {
      long long id = 0;
      // "-" marks the id as ignored and leaves id at 0, as PrintSlot's counterpart expects.
      w->idIgnore = val == "-";
      if (!w->idIgnore && !ToLL(val, &id)) return false;
      w->id = static_cast<int>(id);
    } else if (key == "v") {
      w->vIgnore = val == "-";
      if (!w->vIgnore) w->v = ParseOptInt(val);
    } else if (key == "s") {
      w->sIgnore = val == "-";
      // A leading '@' means the string is sent at execution; it is stripped before the value is
      // read.
      w->sAtExec = !val.empty() && val[0] == '@';
      if (!w->sIgnore) w->s = ParseOptStr(w->sAtExec ? val.substr(1) : val);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// The step's name without its arguments. Print uses it as the whole text for commit, rollback and
// autocommit, whose only argument is the sql or on/off flag already folded in here.
std::string OpName(const Action& a) {
  switch (a.op) {
    case Op::Open: return "open";
    case Op::Fetch: return std::string("fetch ") + OrientName(a.orient);
    case Op::Size: return "size";
    case Op::SetPos: return std::string("setpos ") + SetPosName(a.what);
    case Op::Bulk: return std::string("bulk ") + BulkName(a.what);
    case Op::OtherInsert: return "other insert";
    case Op::OtherUpdate: return "other update";
    case Op::OtherDelete: return "other delete";
    case Op::OwnInsert: return "own insert";
    case Op::OwnUpdate: return "own update";
    case Op::OwnDelete: return "own delete";
    case Op::Commit: return a.sql ? "commit sql" : "commit";
    case Op::Rollback: return a.sql ? "rollback sql" : "rollback";
    case Op::Autocommit: return a.on ? "autocommit on" : "autocommit off";
  }
  return "?";
}

// Writes an Action as one line that Parse turns back into the same Action. Open options and slot
// fields are written only when they differ from their defaults, and Parse leaves any unnamed field
// at its default.
std::string Print(const Action& a) {
  std::string out;
  switch (a.op) {
    case Op::Open: {
      const Setup& s = a.setup;
      out = "open rs=" + std::to_string(s.rowset);
      if (s.keyset) out += " ks=" + std::to_string(s.keyset);
      if (s.maxRows) out += " max=" + std::to_string(s.maxRows);
      if (s.rowWise) out += " rowwise";
      if (s.wide) out += " wide";
      if (s.getData) out += " getdata";
      if (s.bookmarks) out += " bookmarks";
      if (s.opArray) out += " ops";
      // Parse accepts open options in any order; this fixed order only keeps printed runs
      // comparable.
      if (s.offset) out += " off=" + std::to_string(s.offset);
      if (s.order == Setup::ByPosition) out += " order=pos";
      if (s.order == Setup::ByAlias) out += " order=alias";
      if (s.order == Setup::ByExpr) out += " order=expr";
      if (s.order == Setup::ByExprLabel) out += " order=exprlabel";
      if (s.join) out += " join";
      if (s.shadow) out += " shadow";
      return out;
    }
    case Op::Fetch:
      out = std::string("fetch ") + OrientName(a.orient);
      // A bookmark fetch writes the bookmark and then the offset. Parse needs exactly those two
      // numbers after "bookmark".
      if (a.orient == SQL_FETCH_BOOKMARK) out += " " + std::to_string(a.bookmark);
      if (a.orient == SQL_FETCH_ABSOLUTE || a.orient == SQL_FETCH_RELATIVE ||
          a.orient == SQL_FETCH_BOOKMARK)
        out += " " + std::to_string(a.offset);
      return out;
    case Op::Size: return "size " + std::to_string(a.size);
    case Op::SetPos:
    case Op::Bulk: {
      // Only setpos carries a row number, written before its operation. A bulk step names its rows
      // through bm= instead.
      out = a.op == Op::SetPos ? "setpos " + std::to_string(a.row) + " " + SetPosName(a.what)
                               : std::string("bulk ") + BulkName(a.what);
      if (a.getData) out += " getdata";
      if (!a.ignore.empty()) {
        // The ignored rows are copied to long long so Join can be shared with the bookmark list.
        std::vector<long long> rows(a.ignore.begin(), a.ignore.end());
        out += " ignore=" + Join(rows);
      }
      if (!a.marks.empty()) out += " bm=" + Join(a.marks);
      for (const SlotWrite& w : a.writes) out += " " + PrintSlot(w);
      return out;
    }
    case Op::OtherInsert:
      return "other insert " + std::to_string(a.id) + " " + OptInt(a.val.v) + " " + OptStr(a.val.s);
    case Op::OtherUpdate:
      return "other update " + std::to_string(a.id) + " " + OptInt(a.val.v) + " " + OptStr(a.val.s);
    case Op::OtherDelete: return "other delete " + std::to_string(a.id);
    case Op::OwnInsert:
      return "own insert " + std::to_string(a.id) + " " + OptInt(a.val.v) + " " + OptStr(a.val.s);
    case Op::OwnUpdate:
      return "own update " + std::to_string(a.id) + " " + OptInt(a.val.v) + " " + OptStr(a.val.s);
    case Op::OwnDelete: return "own delete " + std::to_string(a.id);
    case Op::Commit:
    case Op::Rollback:
    case Op::Autocommit: return OpName(a);
  }
  return "?";
}

// Resets *a and then dispatches on the first word. On failure, *why gets the reason followed by
// the line, and the function returns false.
bool Parse(const std::string& line, Action* a, std::string* why) {
  *a = Action{};
  std::vector<std::string> w = Words(line);
  auto fail = [&](const std::string& m) {
    *why = m + ": " + line;
    return false;
  };
  if (w.empty()) return fail("empty step");
  long long n = 0;
  if (w[0] == "open") {
    a->op = Op::Open;
    for (size_t i = 1; i < w.size(); ++i) {
      const std::string& t = w[i];
      // When a number fails ToLL, the option falls through the remaining checks and ends as
      // "unknown open option". For example, "rs=x" fails the whole step.
      if (t.rfind("rs=", 0) == 0 && ToLL(t.substr(3), &n)) a->setup.rowset = int(n);
      else if (t.rfind("ks=", 0) == 0 && ToLL(t.substr(3), &n)) a->setup.keyset = int(n);
      else if (t.rfind("max=", 0) == 0 && ToLL(t.substr(4), &n)) a->setup.maxRows = int(n);
      else if (t.rfind("off=", 0) == 0 && ToLL(t.substr(4), &n)) a->setup.offset = int(n);
      else if (t == "rowwise") a->setup.rowWise = true;
      else if (t == "wide") a->setup.wide = true;
      else if (t == "getdata") a->setup.getData = true;
      else if (t == "bookmarks") a->setup.bookmarks = true;
      else if (t == "ops") a->setup.opArray = true;
      else if (t == "order=pos") a->setup.order = Setup::ByPosition;
      else if (t == "order=alias") a->setup.order = Setup::ByAlias;
      else if (t == "order=expr") a->setup.order = Setup::ByExpr;
      else if (t == "order=exprlabel") a->setup.order = Setup::ByExprLabel;
      else if (t == "join") a->setup.join = true;
      else if (t == "shadow") a->setup.shadow = true;
      else return fail("unknown open option " + t);
    }
    return true;
  }
  if (w[0] == "fetch" && w.size() >= 2) {
    a->op = Op::Fetch;
    const std::string& o = w[1];
    if (o == "next") a->orient = SQL_FETCH_NEXT;
    else if (o == "prior") a->orient = SQL_FETCH_PRIOR;
    else if (o == "first") a->orient = SQL_FETCH_FIRST;
    else if (o == "last") a->orient = SQL_FETCH_LAST;
    else if (o == "abs" && w.size() == 3 && ToLL(w[2], &a->offset)) a->orient = SQL_FETCH_ABSOLUTE;
    else if (o == "rel" && w.size() == 3 && ToLL(w[2], &a->offset)) a->orient = SQL_FETCH_RELATIVE;
    else if (o == "bookmark" && w.size() == 4 && ToLL(w[2], &a->bookmark) && ToLL(w[3], &a->offset))
      a->orient = SQL_FETCH_BOOKMARK;
    else return fail("bad fetch");
    return true;
  }
  if (w[0] == "size" && w.size() == 2 && ToLL(w[1], &n)) {
    a->op = Op::Size;
    a->size = int(n);
    return true;
  }
  // setpos needs at least a row and an operation; bulk needs an operation. Whatever follows is
  // parsed by the loop below.
  if ((w[0] == "setpos" && w.size() >= 3) || (w[0] == "bulk" && w.size() >= 2)) {
    size_t i = 1;
    if (w[0] == "setpos") {
      a->op = Op::SetPos;
      if (!ToLL(w[1], &n)) return fail("bad row");
      a->row = int(n);
      const std::string& o = w[2];
      if (o == "position") a->what = SQL_POSITION;
      else if (o == "refresh") a->what = SQL_REFRESH;
      else if (o == "update") a->what = SQL_UPDATE;
      else if (o == "delete") a->what = SQL_DELETE;
      else if (o == "add") a->what = SQL_ADD;
      else return fail("bad setpos operation");
      i = 3;
    } else {
      a->op = Op::Bulk;
      const std::string& o = w[1];
      if (o == "add") a->what = SQL_ADD;
      else if (o == "update") a->what = SQL_UPDATE_BY_BOOKMARK;
      else if (o == "delete") a->what = SQL_DELETE_BY_BOOKMARK;
      else if (o == "fetch") a->what = SQL_FETCH_BY_BOOKMARK;
      else return fail("bad bulk operation");
      i = 2;
    }
    // Trailing words can be getdata, ignore=<rows>, bm=<marks>, or braced slot writes. Anything
    // else must parse as a slot, or the step fails.
    for (; i < w.size(); ++i) {
      const std::string& t = w[i];
      if (t == "getdata") {
        a->getData = true;
      } else if (t.rfind("ignore=", 0) == 0) {
        // ParseList drops entries that are not numbers, so "ignore=1,x,3" keeps rows 1 and 3.
        for (long long r : ParseList(t.substr(7))) a->ignore.push_back(int(r));
      } else if (t.rfind("bm=", 0) == 0) {
        a->marks = ParseList(t.substr(3));
      } else {
        SlotWrite s;
        if (!ParseSlot(t, &s)) return fail("bad slot " + t);
        a->writes.push_back(s);
      }
    }
    return true;
  }
  // "commit" and "rollback" take nothing more or exactly "sql"; the "sql" word sets a.sql,
  // matching OpName's "commit sql" and "rollback sql".
  if ((w[0] == "commit" || w[0] == "rollback") && (w.size() == 1 || (w.size() == 2 && w[1] == "sql"))) {
    a->op = w[0] == "commit" ? Op::Commit : Op::Rollback;
    a->sql = w.size() == 2;
    return true;
  }
  if (w[0] == "autocommit" && w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
    a->op = Op::Autocommit;
    a->on = w[1] == "on";
    return true;
  }
  // The id is the third word. delete takes nothing more, while insert and update take v and then
  // s. For example, "own update 30 null x1" gives OwnUpdate on id 30 with v absent and s "x1".
  if ((w[0] == "other" || w[0] == "own") && w.size() >= 3 && ToLL(w[2], &n)) {
    const bool own = w[0] == "own";
    a->id = int(n);
    if (w[1] == "delete" && w.size() == 3) {
      a->op = own ? Op::OwnDelete : Op::OtherDelete;
      return true;
    }
    if ((w[1] == "insert" || w[1] == "update") && w.size() == 5) {
      a->op = w[1] == "insert" ? (own ? Op::OwnInsert : Op::OtherInsert)
                               : (own ? Op::OwnUpdate : Op::OtherUpdate);
      a->val.v = ParseOptInt(w[3]);
      a->val.s = ParseOptStr(w[4]);
      return true;
    }
  }
  return fail("unknown step");
}

// Steps are separated by ';' or by newlines, and blank pieces are skipped. For example, "fetch
// first; setpos 1 refresh\ncommit" gives three steps. The first bad step stops the parse and
// returns false, with the steps before it left in *steps.
bool ParseSteps(const std::string& text, std::vector<Action>* steps, std::string* why) {
  steps->clear();
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line, ';')) {
    std::stringstream lines(line);
    std::string one;
    while (std::getline(lines, one)) {
      if (one.find_first_not_of(" \t") == std::string::npos) continue;
      Action a;
      if (!Parse(one, &a, why)) return false;
      steps->push_back(a);
    }
  }
  return true;
}

// Each row is written as "id:v:s", separated by spaces, in the Table's own iteration order. Absent
// values are written as "null".
std::string PrintTable(const Table& t) {
  std::string out;
  for (const auto& [id, val] : t) {
    if (!out.empty()) out += " ";
    out += std::to_string(id) + ":" + OptInt(val.v) + ":" + OptStr(val.s);
  }
  return out;
}

// Inverse of PrintTable. Items without two colons, or whose id is not a number, are skipped
// silently. A repeated id overwrites the earlier one. Everything after the second colon is the
// string, so it may itself hold colons. For example, "10:5:a1" sets t[10] to {5, "a1"}.
Table ParseTable(const std::string& text) {
  Table t;
  std::stringstream in(text);
  std::string item;
  while (in >> item) {
    const size_t a = item.find(':'), b = item.find(':', a + 1);
    long long id = 0;
    if (a == std::string::npos || b == std::string::npos || !ToLL(item.substr(0, a), &id)) continue;
    t[int(id)] = Val{ParseOptInt(item.substr(a + 1, b - a - 1)), ParseOptStr(item.substr(b + 1))};
  }
  return t;
}

namespace {

// Deterministic 64-bit generator: the state starts as the seed scaled and offset, and each Next
// adds a fixed increment and scrambles the result with xor-shift and multiply rounds. The same
// seed gives the same sequence, which is what lets a run replay.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}
  uint64_t Next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Below returns 0 when n <= 0, and otherwise a value in [0, n). Range is inclusive at both ends,
  // so Range(3, 18) yields one of 16 values. Chance(p) is true for p of every 100 draws.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % uint64_t(n)); }
  int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t s_;
};

// Each combination walks its own sequences from the same seed number.
uint64_t Mix(const Config& cfg, uint64_t seed) {
  return seed * 1000003ULL + uint64_t(cfg.kind) * 131ULL + uint64_t(cfg.conc) * 17ULL +
         (cfg.wide ? 7ULL : 0ULL) + (cfg.txn ? 5003ULL * (uint64_t(cfg.db) + 1) : 0ULL) +
         (cfg.desc ? 3ULL : 0ULL);
}

}  // namespace

// All the generator's state lives here: the configuration, the random stream, ids ever handed out,
// faults to steer clear of, queued steps, and the flags that Next and Steered read. Avoid is a
// plain name lookup in avoid_.
struct Gen::Impl {
  Impl(const Config& cfg, uint64_t seed) : cfg_(cfg), rng_(Mix(cfg, seed)), avoid_(cfg.avoid) {}
  bool Avoid(const char* what) const { return avoid_.count(what) != 0; }

  // Ids are 10, 20, …, 10×rows; for example, 4 rows give 10, 20, 30, 40. Each id is recorded in
  // used_ so Fresh never hands it out again. Usually 3–18 rows; with 10% chance (25% for a mixed
  // cursor) 0–2.
  Table Initial() {
    Table t;
    // A mixed cursor's window holds fewer keys than its rowset only over a short result.
    int rows = rng_.Chance(cfg_.kind == Kind::Mixed ? 25 : 10) ? rng_.Range(0, 2) : rng_.Range(3, 18);
    // Avoiding "dyn-empty" keeps a dynamic cursor's initial table at three rows or more.
    if (cfg_.kind == Kind::Dynamic && Avoid("dyn-empty")) rows = std::max(rows, 3);
    for (int i = 1; i <= rows; ++i) {
      t[i * 10] = Value();
      used_.insert(i * 10);
    }
    return t;
  }

  // Draws up to 40 opens and returns the first that Steered lets through, judged against an empty
  // State. If all 40 are steered, one more pick is returned unchecked.
  Action OpenStep() {
    for (int tries = 0; tries < 40; ++tries) {
      Action a = OpenPick();
      if (!Steered(State{}, a)) return a;
    }
    return OpenPick();
  }

  // Resets partial_ so the fewest-rows count starts over for the new cursor. Each option is drawn
  // independently; bookmarks only for static and keyset cursors.
  Action OpenPick() {
    partial_ = 0;
    Action a;
    a.op = Op::Open;
    Setup& s = a.setup;
    const bool absolute = cfg_.kind == Kind::Static || cfg_.kind == Kind::Keyset;
    s.rowset = rng_.Range(1, kMaxRowset);
    if (cfg_.kind == Kind::Mixed) {
      s.keyset = rng_.Range(2, 12);
      // Over a mixed cursor the rowset is usually cut to fit the keyset; for 10% of opens it stays
      // larger.
      if (s.rowset > s.keyset && !rng_.Chance(10)) s.rowset = rng_.Range(1, s.keyset);
    }
    if (rng_.Chance(25) && !(cfg_.kind == Kind::Dynamic && Avoid("dynamic-max")))
      s.maxRows = rng_.Range(1, 20);
    s.rowWise = rng_.Chance(30);
    s.wide = rng_.Chance(40);
    s.getData = rng_.Chance(20);
    s.bookmarks = absolute && rng_.Chance(50);
    s.opArray = rng_.Chance(40);
    // When set, the offset is a multiple of 8, from 8 to 96.
    if (rng_.Chance(25)) s.offset = 8 * rng_.Range(1, 12);
    const int order = rng_.Below(100);
    // Order is by name 70% of the time, by position 15%, and by alias 15%.
    s.order = order < 70 ? Setup::ByName : order < 85 ? Setup::ByPosition : Setup::ByAlias;
    // Rows of a join are changed by no positioned statement: read-only runs only.
    s.join = cfg_.conc == Conc::ReadOnly && rng_.Chance(30);
    // ORDER BY an expression, or labels naming each other's columns.
    if (!s.join && rng_.Chance(10)) s.order = rng_.Chance(50) ? Setup::ByExpr : Setup::ByExprLabel;
    else if (!s.join && rng_.Chance(20)) s.shadow = true;
    return a;
  }

  // Order of choice: note the rowset's fill, hand out queued steps first, make the one-time
  // autocommit-off step of a transactional run, and otherwise draw up to 40 picks past Steered.
  Action Next(const State& st) {
    // The fewest rows a fetch of this cursor delivered since it opened.
    if (st.pos == Pos::On) {
      const int held = int(std::count_if(st.rowset.begin(), st.rowset.end(),
                                         [](const Slot& sl) { return sl.key != 0; }));
      if (partial_ == 0 || held < partial_) partial_ = held;
    }
    // Queued steps come from Emptied and go out in order without passing Steered.
    if (!queued_.empty()) {
      const Action a = queued_.front();
      queued_.erase(queued_.begin());
      return Noted(a);
    }
    if (cfg_.txn && !begun_) {
      // Most runs work in manual commit from the start.
      begun_ = true;
      if (rng_.Chance(80)) {
        Action a;
        a.op = Op::Autocommit;
        a.on = false;
        return a;
      }
    }
    for (int tries = 0; tries < 40; ++tries) {
      Action a = Pick(st);
      if (!Steered(st, a)) return Noted(a);
    }
    // After 40 steered picks, steering is given up and a step with orientation first is returned.
    Action first;
    first.orient = SQL_FETCH_FIRST;
    return Noted(first);
  }

  // Whether rows changed since the cursor last fetched (its own or another session's).
  Action Noted(const Action& a) {
    if (a.op == Op::Fetch || a.op == Op::Open) changedSinceFetch_ = false;
    if (a.op == Op::OtherInsert || a.op == Op::OtherDelete || a.op == Op::Bulk ||
        a.op == Op::OwnInsert || a.op == Op::OwnDelete || a.op == Op::Rollback ||
        (a.op == Op::SetPos && (a.what == SQL_DELETE || a.what == SQL_ADD)))
      changedSinceFetch_ = true;
    return a;
  }

 private:
  // Whether a step runs into a recorded fault the run was asked to steer clear of.
  bool Steered(const State& st, const Action& a) const {
    if (avoid_.empty()) return false;
    const bool absolute = cfg_.kind == Kind::Static || cfg_.kind == Kind::Keyset;
    const long long R = st.size;
    if (a.op == Op::Fetch) {
      // Avoided case: a next fetch on a non-absolute cursor that is on a rowset whose size has
      // changed.
      if (Avoid("size-next") && !absolute && a.orient == SQL_FETCH_NEXT && st.sizeChanged &&
          st.pos == Pos::On)
        return true;
      // Avoided case: moving forward when already after the end.
      if (Avoid("past-end") && st.pos == Pos::After &&
          (a.orient == SQL_FETCH_NEXT || (a.orient == SQL_FETCH_RELATIVE && a.offset >= 0)))
        return true;
      // Avoided case: a relative fetch on a dynamic or mixed cursor after rows changed since its
      // last fetch, or, for a mixed cursor, while it has rows added or removed.
      if (Avoid("rel-after-change") && (cfg_.kind == Kind::Dynamic || cfg_.kind == Kind::Mixed) &&
          a.orient == SQL_FETCH_RELATIVE && st.pos == Pos::On &&
          (changedSinceFetch_ ||
           (cfg_.kind == Kind::Mixed && (!st.added.empty() || !st.removed.empty()))))
        return true;
      if (Avoid("dyn-relative") && (cfg_.kind == Kind::Dynamic || cfg_.kind == Kind::Mixed) &&
          a.orient == SQL_FETCH_RELATIVE &&
          st.pos == Pos::On &&
          (st.sizeChanged || std::count(st.rowStatus.begin(), st.rowStatus.end(), SQL_ROW_DELETED) > 0))
        return true;
      if (Avoid("mixed-max-rel") && cfg_.kind == Kind::Mixed && st.setup.maxRows > 0 &&
          a.orient == SQL_FETCH_RELATIVE && a.offset < 0)
        return true;
      if (Avoid("mixed-rel-back") && cfg_.kind == Kind::Mixed && !st.added.empty() &&
          a.orient == SQL_FETCH_RELATIVE && a.offset < 0)
        return true;
      // Counts the rows before the rowset's first key, at least and at most. Rows in added may be
      // hidden and removed keys may show as holes. For example, a rowset starting at key 40 over
      // 10, 20, 30, with 20 in added and R = 3, gives beforeMin 2 and beforeMax 3, so prior is
      // steered since 2 < 3.
      if (Avoid("01S06") && !absolute) {
        // The rows before the rowset and in the result, at the fewest and the most the cursor
        // may show (a mixed cursor may hide rows inserted since it opened and show those
        // deleted since as holes).
        long long beforeMin = 0, beforeMax = 0, Lmin = 0;
        if (absolute) {
          Lmin = static_cast<long long>(st.keys.size());
          beforeMin = beforeMax = st.pos == Pos::On ? st.start - 1 : 0;
        } else {
          // With no key in the rowset, first stays 0 and no row counts as before it.
          int first = 0;
          for (const Slot& sl : st.rowset)
            if (sl.key != 0) {
              first = sl.key;
              break;
            }
          for (const auto& kv : st.table) {
            const bool optional = st.added.count(kv.first) != 0;
            Lmin += optional ? 0 : 1;
            if (kv.first < first) beforeMin += optional ? 0 : 1, beforeMax += 1;
          }
          for (int k : st.removed) beforeMax += !st.table.count(k) && k < first ? 1 : 0;
        }
        // A row limit caps how many rows the cursor can show, so it caps Lmin too.
        if (st.setup.maxRows > 0) Lmin = std::min<long long>(Lmin, st.setup.maxRows);
        const long long n = a.offset;
        if (st.pos == Pos::On && a.orient == SQL_FETCH_PRIOR && beforeMax > 0 && beforeMin < R) return true;
        if (st.pos == Pos::On && a.orient == SQL_FETCH_RELATIVE && n < 0 && beforeMax > 0 &&
            -n > beforeMin && -n <= R)
          return true;
        if (a.orient == SQL_FETCH_ABSOLUTE && n < 0 && -n > Lmin && -n <= R) return true;
        if (st.pos == Pos::After && a.orient == SQL_FETCH_PRIOR && Lmin < R) return true;
        if (st.pos == Pos::After && a.orient == SQL_FETCH_RELATIVE && n < 0 && -n > Lmin && -n <= R)
          return true;
      }
    }
    // Partial means some slot of the rowset holds no row.
    if (a.op == Op::SetPos) {
      const bool partial = std::any_of(st.rowset.begin(), st.rowset.end(),
                                       [](const Slot& sl) { return sl.key == 0; });
      if (Avoid("partial-row0") && a.row == 0 && a.what != SQL_ADD && partial) return true;
      if (Avoid("refresh") && a.what == SQL_REFRESH) return true;
      // Avoided case: naming a row past the fewest rows any fetch of this dynamic or mixed cursor
      // delivered.
      if (Avoid("rowcount") && (cfg_.kind == Kind::Dynamic || cfg_.kind == Kind::Mixed) &&
          partial_ > 0 && a.row > partial_)
        return true;
      // Avoided case: an update of every row where some slot ignores all its columns. A string
      // bound for GetData counts as ignored.
      if (Avoid("all-ignored") && a.what == SQL_UPDATE && a.row == 0 &&
          std::any_of(a.writes.begin(), a.writes.end(),
                      [&](const SlotWrite& w) { return w.idIgnore && w.vIgnore && (w.sIgnore || st.setup.getData); }))
        return true;
      if (Avoid("error-row") && a.what == SQL_POSITION) {
        for (size_t i = 0; i < st.rowStatus.size(); ++i)
          if (st.rowStatus[i] == SQL_ROW_ERROR && (a.row == 0 || size_t(a.row) == i + 1)) return true;
      }
      // ODBC numbers the SetPos operations position < refresh < update < delete < add, so this
      // covers update, delete and add.
      if (Avoid("readonly-change") && cfg_.conc == Conc::ReadOnly && a.what >= SQL_UPDATE) return true;
      if (Avoid("keyset-update") && (cfg_.kind == Kind::Keyset || cfg_.kind == Kind::Mixed) &&
          a.what == SQL_UPDATE)
        return true;
      if (Avoid("add-beyond") && a.what == SQL_ADD && (st.size > st.lastSize || st.sizeChanged)) return true;
    }
    if (a.op == Op::Bulk && Avoid("keyset-update") && a.what == SQL_UPDATE_BY_BOOKMARK) return true;
    if (a.op == Op::Bulk && Avoid("all-ignored") && a.what == SQL_UPDATE_BY_BOOKMARK &&
        std::any_of(a.writes.begin(), a.writes.end(), [&](const SlotWrite& w) {
          return w.idIgnore && w.vIgnore && (w.sIgnore || st.setup.getData);
        }))
      return true;
    // A mark minus start is its slot; for example, start 11 and mark 13 give slot 2. Marks outside
    // the rowset, below start included once cast, fail the bounds check and are not tested.
    if (a.op == Op::Bulk && Avoid("bulk-gone") && a.what != SQL_ADD)
      for (long long m : a.marks) {
        const size_t slot = size_t(m - st.start);
        if (slot < st.rowStatus.size() && st.rowStatus[slot] == SQL_ROW_DELETED) return true;
      }
    if (a.op == Op::Bulk && Avoid("add-beyond") && a.what == SQL_ADD && (st.size > st.lastSize || st.sizeChanged))
      return true;
    // Avoided case: another session deleting the last row under a dynamic cursor.
    if (a.op == Op::OtherDelete && Avoid("dyn-empty") && cfg_.kind == Kind::Dynamic && st.table.size() <= 1)
      return true;
    if (a.op == Op::Open && Avoid("expr-order") &&
        (a.setup.order == Setup::ByExpr || a.setup.order == Setup::ByExprLabel))
      return true;
    if (a.op == Op::Open && Avoid("shadow") && a.setup.shadow) return true;
    if (a.op == Op::Open && Avoid("static-max") && cfg_.kind == Kind::Static && cfg_.conc != Conc::ReadOnly &&
        a.setup.maxRows > 0)
      return true;
    return false;
  }

 public:
  // A served cursor is handled as absolute. For a mixed cursor, optional counts keys whose
  // presence it may or may not show: added keys still in the table, plus removed keys gone from
  // it.
  Action Pick(const State& st) {
    const bool absolute = st.served || cfg_.kind == Kind::Static || cfg_.kind == Kind::Keyset;
    const bool values = st.valuesConc;
    const bool mixed = !st.served && cfg_.kind == Kind::Mixed;
    // Static and keyset-driven cursors take their result at the first fetch that reads
    // it: no change comes before, so that the result is the table at open.
    const bool settled = !absolute || st.pinned;
    int optional = 0;
    if (mixed) {
      for (int k : st.added) optional += st.table.count(k) ? 1 : 0;
      for (int k : st.removed) optional += st.table.count(k) ? 0 : 1;
      // At 10 or more optional keys the run reopens, bounding the choices the model has to keep.
      if (optional >= 10) return OpenStep();
    }
    // At 8 or more optional keys, steps that insert or delete rows are no longer chosen.
    const bool mayGrow = optional < 8;
    if (cfg_.txn && settled && rng_.Chance(14)) return TxnStep(st, mayGrow);
    // With the 14% transaction steps above aside, roll splits the rest: under 3 a reopen; under 15
    // writes from another session or the connection; 15–22 a rowset size; then SetPos up to 46,
    // bulk up to 51, and otherwise a fetch.
    const int roll = rng_.Below(100);
    if (roll < 3) return OpenStep();  // a reopen
    // Under the connection's lock another session's change fails: now and then one.
    if (roll < 15 && st.dirty && !rng_.Chance(15)) return TxnStep(st, mayGrow);
    // Each row deleted and added is one a mixed cursor may show or not: the model
    // keeps every choice of a dozen of them.
    if (roll < 5 && settled && !st.dirty && !Avoid("other") && st.table.size() <= 6 &&
        optional + int(st.table.size()) + 3 <= 12)
      return Emptied(st);
    if (roll < 15 && settled && !Avoid("other")) return OtherStep(st, mayGrow);
    if (roll >= 15 && roll < 23 && !Avoid("size")) {
      Action a;
      a.op = Op::Size;
      a.size = rng_.Range(1, kMaxRowset);
      // For a mixed cursor, a size above the keyset is usually redrawn to fit it.
      if (mixed && a.size > st.setup.keyset && !rng_.Chance(15))
        a.size = rng_.Range(1, std::max(1, st.setup.keyset));
      return a;
    }
    if (roll < 47 && settled && st.pos != Pos::Undefined) return SetPosStep(st, values, mayGrow);
    // When BulkStep gives no bulk step, the pick falls through to a fetch.
    if (roll < 52 && settled && absolute && values) {
      Action a = BulkStep(st);
      if (a.op == Op::Bulk) return a;
    }
    return FetchStep(st);
  }

 private:
  // v is absent 10% of the time, and otherwise in −500..500. s is absent 10% of the time, and
  // otherwise a word plus a number from 0 to 99, spaces turned to '_'. For example, "q r" becomes
  // "q_r42".
  Val Value() {
    static const char* const kWords[] = {"a", "bc", "déf", "ghij", "Ωk", "€5", "xyz", "q r"};
    Val v;
    if (!rng_.Chance(10)) v.v = rng_.Range(-500, 500);
    if (!rng_.Chance(10)) {
      std::string s = kWords[rng_.Below(8)];
      for (char& c : s)
        if (c == ' ') c = '_';
      v.s = s + std::to_string(rng_.Below(100));
    }
    return v;
  }

  // Draws ids in 1..400 until it finds one not handed out before, initial ids included, and
  // records it.
  int Fresh() {
    for (;;) {
      const int id = rng_.Range(1, 400);
      if (used_.insert(id).second) return id;
    }
  }

  // A live id chosen uniformly. With an empty table it falls back to a fresh id, which names no
  // row.
  int AnyLive(const State& st) {
    if (st.table.empty()) return Fresh();
    auto it = st.table.begin();
    std::advance(it, rng_.Below(int(st.table.size())));
    return it->first;
  }

  // A step of the cursor's connection: its commit mode, the end of its transaction, or a
  // write of another of its statements.
  Action TxnStep(const State& st, bool mayGrow) {
    Action a;
    const int roll = rng_.Below(100);
    if (roll < 10) {
      a.op = Op::Autocommit;
      // Without a log manual commit is refused: mostly the switch that is allowed.
      a.on = cfg_.db == Db::None ? rng_.Chance(70) : st.manual;
    } else if (roll < 35) {
      a.op = Op::Commit;
      a.sql = rng_.Chance(40);
    } else if (roll < 68) {
      a.op = Op::Rollback;
      a.sql = rng_.Chance(40);
    } else {
      a = OtherStep(st, mayGrow, true);
    }
    return a;
  }

  // A write of another session, or (own) of another statement of the cursor's connection.
  Action OtherStep(const State& st, bool mayGrow, bool own = false) {
    Action a;
    a.val = Value();
    const int roll = rng_.Below(100);
    const int live = int(st.table.size());
    if ((roll < 40 || live < 3) && mayGrow && live < 40) {
      a.op = own ? Op::OwnInsert : Op::OtherInsert;
      a.id = Fresh();
    } else if (roll < 80 || !mayGrow) {
      a.op = own ? Op::OwnUpdate : Op::OtherUpdate;
      a.id = rng_.Chance(5) ? Fresh() : AnyLive(st);
    } else {
      a.op = own ? Op::OwnDelete : Op::OtherDelete;
      a.id = AnyLive(st);
    }
    return a;
  }

  // Another session empties the result, the cursor moves, the result fills again and
  // the cursor moves again: the steps queued, the first one returned.
  Action Emptied(const State& st) {
    auto move = [&](bool afterEmpty) {
      Action f;
      f.op = Op::Fetch;
      static const SQLSMALLINT kOrient[] = {SQL_FETCH_LAST, SQL_FETCH_FIRST, SQL_FETCH_RELATIVE,
                                            SQL_FETCH_PRIOR, SQL_FETCH_NEXT};
      // From nowhere (after a bulk operation) only a move that names its rows, as a
      // fetch step would.
      f.orient = kOrient[rng_.Below(st.pos == Pos::Undefined ? 2 : afterEmpty ? 3 : 5)];
      // The offset is always backward, from 1 to size + 4 rows.
      if (f.orient == SQL_FETCH_RELATIVE) f.offset = -rng_.Range(1, st.size + 4);
      return f;
    };
    for (const auto& kv : st.table) {
      Action d;
      d.op = Op::OtherDelete;
      d.id = kv.first;
      queued_.push_back(d);
    }
    queued_.push_back(move(true));
    for (int i = rng_.Range(1, 3); i > 0; --i) {
      Action ins;
      ins.op = Op::OtherInsert;
      ins.id = Fresh();
      ins.val = Value();
      queued_.push_back(ins);
    }
    queued_.push_back(move(false));
    const Action a = queued_.front();
    queued_.erase(queued_.begin());
    return a;
  }

  // L is the keyset's size for absolute cursors and the table's for others. Offsets stay near the
  // result, within −(L+3)..L+3 (for example, −8..8 when L = 5). For 4% of steps they go far out,
  // L+1..3000 either way.
  Action FetchStep(const State& st) {
    Action a;
    a.op = Op::Fetch;
    const bool absolute = st.served || cfg_.kind == Kind::Static || cfg_.kind == Kind::Keyset;
    const int L = int(absolute ? st.keys.size() : st.table.size());
    if (st.pos == Pos::Undefined) {
      static const SQLSMALLINT kAbs[] = {SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_ABSOLUTE,
                                         SQL_FETCH_BOOKMARK};
      // From an undefined position only moves that name their rows; bookmark only when the cursor
      // has bookmarks.
      a.orient = absolute ? kAbs[rng_.Below(st.setup.bookmarks ? 4 : 3)]
                          : (rng_.Chance(50) ? SQL_FETCH_FIRST : SQL_FETCH_LAST);
    } else {
      const int roll = rng_.Below(100);
      if (absolute) {
        a.orient = roll < 25   ? SQL_FETCH_NEXT
                   : roll < 40 ? SQL_FETCH_PRIOR
                   : roll < 48 ? SQL_FETCH_FIRST
                   : roll < 56 ? SQL_FETCH_LAST
                   : roll < 72 ? SQL_FETCH_ABSOLUTE
                   : roll < 90 || !st.setup.bookmarks ? SQL_FETCH_RELATIVE
                                                      : SQL_FETCH_BOOKMARK;
      } else {
        a.orient = roll < 35   ? SQL_FETCH_NEXT
                   : roll < 60 ? SQL_FETCH_PRIOR
                   : roll < 70 ? SQL_FETCH_FIRST
                   : roll < 80 ? SQL_FETCH_LAST
                   : roll < 98 ? SQL_FETCH_RELATIVE
                               : SQL_FETCH_ABSOLUTE;
      }
    }
    if (a.orient == SQL_FETCH_ABSOLUTE || a.orient == SQL_FETCH_RELATIVE) {
      a.offset = rng_.Chance(4) ? (rng_.Chance(50) ? 1 : -1) * rng_.Range(L + 1, 3000)
                                : rng_.Range(-(L + 3), L + 3);
      // Avoiding "abs0" turns absolute 0 into absolute 1.
      if (a.offset == 0 && a.orient == SQL_FETCH_ABSOLUTE && Avoid("abs0")) a.offset = 1;
    }
    if (a.orient == SQL_FETCH_BOOKMARK) {
      // The bookmark is 1..L, at least 1, with an offset of −3..3 from it.
      a.bookmark = rng_.Range(1, std::max(1, L));
      a.offset = rng_.Range(-3, 3);
    }
    return a;
  }

  SlotWrite UpdateWrite(const State& st, int slot, bool values) {
    (void)values;
    SlotWrite w;
    w.slot = slot;
    // A slot past the rowset, or holding no row, has no key, so its id is always ignored. A
    // written id repeats the row's own key.
    const int key = slot < int(st.rowset.size()) ? st.rowset[size_t(slot)].key : 0;
    w.idIgnore = key == 0 || rng_.Chance(50);
    w.id = w.idIgnore ? 0 : key;
    const Val v = Value();
    w.vIgnore = rng_.Chance(12);
    if (!w.vIgnore) w.v = v.v;
    // A string bound for GetData is never written through the slot.
    w.sIgnore = st.setup.getData || rng_.Chance(12);
    if (!w.sIgnore) {
      w.s = v.s;
      w.sAtExec = w.s && rng_.Chance(15);
    }
    // When all three columns are ignored, v is written after all 95% of the time. The remaining 5%
    // make an all-ignored update that the driver must handle.
    if (w.idIgnore && w.vIgnore && w.sIgnore && !rng_.Chance(5)) {
      w.vIgnore = false;
      w.v = v.v;
    }
    return w;
  }

  SlotWrite AddWrite(const State& st, int slot) {
    SlotWrite w;
    w.slot = slot;
    // 12% of adds reuse a live id, which duplicates a key, unless "add-dup" is avoided.
    w.id = rng_.Chance(12) && !st.table.empty() && !Avoid("add-dup") ? AnyLive(st) : Fresh();
    const Val v = Value();
    w.vIgnore = rng_.Chance(8);
    if (!w.vIgnore) w.v = v.v;
    w.sIgnore = st.setup.getData || rng_.Chance(8);
    if (!w.sIgnore) {
      w.s = v.s;
      w.sAtExec = w.s && rng_.Chance(15);
    }
    return w;
  }

  Action SetPosStep(const State& st, bool values, bool mayGrow) {
    Action a;
    a.op = Op::SetPos;
    // After an add, the rowset SetPos names is the driver's own, so it counts as no rowset.
    const bool onRowset = st.pos == Pos::On && !st.afterAdd;
    int roll = rng_.Below(100);
    // With no rowset mostly an add; now and then a step the cursor must refuse. After an
    // add, which rows SetPos names is the driver's own: only more adds.
    if (!onRowset) roll = rng_.Chance(85) || st.afterAdd ? 95 : rng_.Below(95);
    if (roll >= 83 && st.pos != Pos::On && Avoid("add-norowset")) roll = rng_.Below(40);
    // Without value concurrency, 95% of steps are cut to position or refresh.
    if (!values && roll >= 40 && !rng_.Chance(5)) roll = rng_.Below(40);
    if (!mayGrow && (roll >= 80)) roll = rng_.Below(40);
    // Buckets: position 0–14, refresh 15–39, update 40–69, delete 70–82, add 83–99. When rows may
    // not grow, delete becomes update.
    a.what = roll < 15 ? SQL_POSITION
             : roll < 40 ? SQL_REFRESH
             : roll < 70 ? SQL_UPDATE
             : roll < 83 ? (mayGrow ? SQL_DELETE : SQL_UPDATE)
                         : SQL_ADD;
    // On a rowset, rows is the size the last fetch used. Otherwise it is the current rowset size.
    const int rows = st.pos == Pos::On ? st.lastSize : st.size;
    if (a.what == SQL_ADD) {
      // Row 0 adds a write for every slot of the rowset; any other row adds one.
      a.row = rng_.Chance(50) ? 0 : rng_.Range(1, st.size);
      if (a.row == 0)
        for (int s = 0; s < st.size; ++s) a.writes.push_back(AddWrite(st, s));
      else
        a.writes.push_back(AddWrite(st, a.row - 1));
    } else {
      a.row = rng_.Chance(20) ? 0 : rng_.Range(1, rows);
      // 4% of steps name a row past the rowset, up to one past kMaxRowset. Writes are made only
      // for rows up to kMaxRowset.
      if (rng_.Chance(4)) a.row = rng_.Range(rows + 1, kMaxRowset + 1);
      if (a.what == SQL_UPDATE) {
        if (a.row == 0)
          for (int s = 0; s < rows; ++s) a.writes.push_back(UpdateWrite(st, s, values));
        else if (a.row <= kMaxRowset)
          a.writes.push_back(UpdateWrite(st, a.row - 1, values));
      }
      if (a.what == SQL_POSITION && st.setup.getData && a.row > 0) a.getData = rng_.Chance(70);
    }
    // With an operation array, row 0 steps mark each row 1..kMaxRowset ignored with 20% chance.
    if (st.setup.opArray && a.row == 0 && a.what != SQL_POSITION)
      for (int r = 1; r <= kMaxRowset; ++r)
        if (rng_.Chance(20)) a.ignore.push_back(r);
    return a;
  }

  // Full means the cursor is on a rowset whose size is unchanged, not after an add, with a row in
  // every slot.
  Action BulkStep(const State& st) {
    Action a;
    a.op = Op::Bulk;
    const bool full = st.pos == Pos::On && !st.sizeChanged && !st.afterAdd &&
                      int(std::count_if(st.rowset.begin(), st.rowset.end(),
                                        [](const Slot& s) { return s.key != 0; })) == st.size;
    // Without bookmarks, without a full rowset, or for 30% of steps, a bulk add. Before the result
    // is pinned, this gives an empty Action, which Pick reads as no bulk step.
    if (!st.setup.bookmarks || !full || rng_.Chance(30)) {
      if (!st.pinned) return Action{};
      a.what = SQL_ADD;
      for (int s = 0; s < st.size; ++s) a.writes.push_back(AddWrite(st, s));
      return a;
    }
    static const int kOps[] = {SQL_UPDATE_BY_BOOKMARK, SQL_DELETE_BY_BOOKMARK, SQL_FETCH_BY_BOOKMARK};
    a.what = kOps[rng_.Below(3)];
    // The marks are the rowset's own bookmarks, start..start+size−1, shuffled.
    for (int i = 0; i < st.size; ++i) a.marks.push_back(st.start + i);
    for (int i = st.size - 1; i > 0; --i) std::swap(a.marks[size_t(i)], a.marks[size_t(rng_.Below(i + 1))]);
    // 8% of steps replace one mark with one just past the rowset's end.
    if (rng_.Chance(8)) a.marks[size_t(rng_.Below(st.size))] = st.start + st.size + rng_.Range(0, 3);
    if (a.what == SQL_UPDATE_BY_BOOKMARK)
      for (int i = 0; i < st.size; ++i) {
        const long long m = a.marks[size_t(i)];
        const int slot = int(m - st.start);
        // Each write follows its mark's slot for its key, but goes in buffer slot i. Ids are
        // always ignored and no string is sent at execution.
        SlotWrite w = UpdateWrite(st, slot >= 0 && slot < st.size ? slot : 0, true);
        w.slot = i;
        w.sAtExec = false;
        if (!w.idIgnore) w.idIgnore = true, w.id = 0;
        a.writes.push_back(w);
      }
    return a;
  }

  Config cfg_;
  Rng rng_;
  // Every id ever handed out, initial ids included.
  std::set<int> used_;
  std::set<std::string> avoid_;
  // Fewest rows any fetch delivered since the open; 0 means none yet.
  int partial_ = 0;
  bool changedSinceFetch_ = false;
  bool begun_ = false;
  // Steps that Next hands out ahead of any new pick, oldest first.
  std::vector<Action> queued_;
};

// Gen owns its Impl through impl_ and forwards each call to it. The destructor is defaulted here,
// where Impl is complete.
Gen::Gen(const Config& cfg, uint64_t seed) : impl_(new Impl(cfg, seed)) {}
Gen::~Gen() = default;
Table Gen::Initial() { return impl_->Initial(); }
Action Gen::OpenStep() { return impl_->OpenStep(); }
Action Gen::Next(const State& st) { return impl_->Next(st); }

}  // namespace cm
