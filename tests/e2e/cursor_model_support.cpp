// cursor_model_support.cpp -- the cursor model (cursor_model.h): the steps' text, what ODBC
// allows after each step, the comparison with what the driver answered, the runs that hold
// the model and the harness side by side, and the shrinker.
// Threading: one run at a time per process.
// Not here: the ODBC calls (cursor_harness_support.cpp) and the random steps
// (cursor_steps_support.cpp).

#include "cursor_model.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace cm {

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Static: return "static";
    case Kind::Keyset: return "keyset";
    case Kind::Mixed: return "mixed";
    case Kind::Dynamic: return "dynamic";
  }
  return "?";
}

const char* DbName(Db d) {
  switch (d) {
    case Db::Log: return "logged";
    case Db::Buffered: return "buffered";
    case Db::Ansi: return "ansi";
    case Db::None: return "unlogged";
  }
  return "?";
}

const char* ConcName(Conc c) {
  switch (c) {
    case Conc::ReadOnly: return "readonly";
    case Conc::Values: return "values";
    case Conc::Lock: return "lock";
    case Conc::RowVer: return "rowver";
  }
  return "?";
}

namespace {

// ---------------------------------------------------------------------------------------
// The model.

Cell CellOf(int n) { return Cell{Cell::Value, n, {}}; }
Cell CellOf(const std::optional<int>& v) { return v ? CellOf(*v) : Cell{Cell::Null, 0, {}}; }
Cell CellOf(const std::optional<std::string>& s) {
  return s ? Cell{Cell::Value, 0, *s} : Cell{Cell::Null, 0, {}};
}
const Cell kIgnore{Cell::Ignore, 0, {}};
const Cell kUnknown{};

std::string Show(const Cell& c) {
  switch (c.kind) {
    case Cell::Unknown: return "?";
    case Cell::Null: return "null";
    case Cell::Ignore: return "ignore";
    case Cell::Value: return c.text.empty() && c.num != 0 ? std::to_string(c.num)
                             : c.text.empty() ? "0|''" : "'" + c.text + "'";
  }
  return "?";
}

struct Ent {
  int key;
  bool hole;
};

uint8_t Bit(int status) { return static_cast<uint8_t>(1u << status); }

// A row the rowset holds deleted that a read found gone in a transaction since rolled
// back: refused as deleted until read again, and read again by REFRESH of the rowset.
constexpr int kReadAgain = -3;

// A row's status as the cursor holds it, and so in the application's array.
void Put(State* st, size_t slot, int status) {
  st->status[slot] = status;
  if (slot < st->rowStatus.size()) st->rowStatus[slot] = status;
}

struct Outcome {
  std::vector<SQLRETURN> rcs;
  std::set<std::string> must, may;
  std::optional<SQLULEN> fetched;
  std::vector<uint8_t> mask = std::vector<uint8_t>(kMaxRowset, 0);  // allowed statuses
  std::vector<long long> rowNumbers;                                // empty: not read
  std::vector<long long> rowCounts;                                 // empty: not read
  std::optional<long long> cursorRowCount;
  bool gd = false;
  std::vector<SQLRETURN> gdRcs;
  std::set<std::string> gdMust;
  Cell gdCell;
  std::optional<SQLULEN> conc, maxRows, cursorType, keysetSize;
  State next;
  std::string what;
};

class Model {
 public:
  // `served`: the model of a cursor the driver serves as static read-only whatever was
  // asked (an ORDER BY expression); cfg holds what the application asked for.
  Model(const Config& cfg, bool served)
      : conc_(served ? Conc::ReadOnly : cfg.conc),
        kind_(served ? Kind::Static : cfg.kind),
        asked_(cfg),
        served_(served) {}

  std::vector<Outcome> Outcomes(const State& st, const Action& a) const {
    std::vector<Outcome> out;
    switch (a.op) {
      case Op::Open: Open(st, a, &out); break;
      case Op::Fetch: Fetch(st, a, &out); break;
      case Op::Size: {
        Outcome o = Base(st, {SQL_SUCCESS}, "size");
        o.next.size = a.size;
        if (a.size != st.lastSize) o.next.sizeChanged = true;
        out.push_back(o);
        break;
      }
      case Op::SetPos:
      case Op::Bulk: {
        // What the application wrote into its buffers stays there whatever the answer.
        State w = st;
        for (const SlotWrite& sw : a.writes)
          if (sw.slot >= 0 && sw.slot < kMaxRowset) Wrote(sw, &w.buf[size_t(sw.slot)], st.setup.getData);
        for (size_t i = 0; i < a.marks.size() && i < size_t(kMaxRowset); ++i)
          w.buf[i].mark = CellOf(static_cast<int>(a.marks[i]));
        if (a.op == Op::SetPos) SetPos(w, a, &out);
        else Bulk(w, a, &out);
        break;
      }
      case Op::OtherInsert:
      case Op::OtherUpdate:
      case Op::OtherDelete: Other(st, a, &out); break;
      case Op::OwnInsert:
      case Op::OwnUpdate:
      case Op::OwnDelete: Own(st, a, &out); break;
      case Op::Commit:
      case Op::Rollback:
      case Op::Autocommit: Txn(st, a, &out); break;
    }
    // In autocommit each write is committed as it is made.
    for (Outcome& o : out)
      if (!o.next.manual) o.next.committed = o.next.table;
    return out;
  }

 private:
  bool Sensitive() const { return kind_ != Kind::Static; }
  bool Absolute() const { return kind_ == Kind::Static || kind_ == Kind::Keyset; }

  static Outcome Base(const State& st, std::vector<SQLRETURN> rcs, std::string what) {
    Outcome o;
    o.rcs = std::move(rcs);
    o.next = st;
    o.what = std::move(what);
    return o;
  }
  static Outcome Refused(const State& st, std::set<std::string> states, std::string what) {
    Outcome o = Base(st, {SQL_ERROR}, std::move(what));
    o.may = std::move(states);  // one of them must show; checked by Match
    o.must.insert("*");
    return o;
  }

  // -------------------------------------------------------------------------------------
  void Open(const State& st, const Action& a, std::vector<Outcome>* out) const {
    State n;
    n.table = st.table;
    n.committed = st.committed;
    n.manual = st.manual;
    n.dirty = st.dirty;
    n.served = served_;
    n.setup = a.setup;
    n.valuesConc = conc_ != Conc::ReadOnly;
    n.size = n.lastSize = a.setup.rowset;
    n.status.assign(kMaxRowset, -1);
    n.buf.assign(kMaxRowset, BufRow{});
    const int limit = a.setup.maxRows;
    int count = 0;
    for (const auto& [id, val] : st.table) {
      if (limit > 0 && count == limit) break;
      ++count;
      n.keys.push_back(id);
      if (kind_ == Kind::Static) n.snap[id] = val;
    }
    for (const auto& kv : st.table) n.atOpen.insert(kv.first);
    if (!Absolute()) n.keys.clear();
    const bool served = conc_ == Conc::Lock || conc_ == Conc::RowVer ||
                        (served_ && (asked_.kind != Kind::Static || asked_.conc != Conc::ReadOnly));
    auto make = [&](bool honoured) {
      Outcome o = Base(n, {}, "open");
      o.next.limitHonoured = honoured;
      if (!honoured) o.next.setup.maxRows = 0;
      if (served || !honoured) o.must.insert("01S02");
      o.rcs = o.must.empty() ? std::vector<SQLRETURN>{SQL_SUCCESS}
                             : std::vector<SQLRETURN>{SQL_SUCCESS_WITH_INFO};
      o.conc = conc_ == Conc::ReadOnly ? SQL_CONCUR_READ_ONLY : SQL_CONCUR_VALUES;
      o.maxRows = honoured ? limit : 0;
      o.cursorType = kind_ == Kind::Static    ? SQL_CURSOR_STATIC
                     : kind_ == Kind::Dynamic ? SQL_CURSOR_DYNAMIC
                                              : SQL_CURSOR_KEYSET_DRIVEN;
      if (!served_) o.keysetSize = kind_ == Kind::Mixed ? a.setup.keyset : 0;
      out->push_back(o);
    };
    make(true);
    // A dynamic cursor does not claim SQL_CA2_MAX_ROWS_SELECT: it may refuse the limit.
    if ((kind_ == Kind::Dynamic || (served_ && asked_.kind == Kind::Dynamic)) && limit > 0) make(false);
  }

  // -------------------------------------------------------------------------------------
  // The rows the cursor can show now, in key order; a hole is a key shown deleted.
  std::vector<std::vector<Ent>> Views(const State& st) const {
    std::vector<std::vector<Ent>> views;
    if (kind_ == Kind::Keyset) {
      std::vector<Ent> v;
      for (int k : st.keys) v.push_back({k, st.table.count(k) == 0});
      views.push_back(v);
    } else if (kind_ == Kind::Static) {
      // Its own deletions may show as holes, or not at all.
      std::vector<Ent> holes, kept;
      bool any = false;
      for (int k : st.keys) {
        const bool gone = st.ownDeleted.count(k) != 0;
        any = any || gone;
        holes.push_back({k, gone});
        kept.push_back({k, false});
      }
      views.push_back(holes);
      if (any) views.push_back(kept);
    } else if (kind_ == Kind::Dynamic) {
      std::vector<Ent> v;
      for (const auto& kv : st.table) v.push_back({kv.first, false});
      if (st.limitHonoured && st.setup.maxRows > 0 && int(v.size()) > st.setup.maxRows)
        v.resize(size_t(st.setup.maxRows));
      views.push_back(v);
    } else {
      // Mixed: inside its window the cursor is keyset-driven, so a key inserted since it
      // opened may not show yet and a key deleted since may show as a hole; outside it,
      // dynamic. Where the window stood is the cursor's own choice: every choice is kept.
      std::vector<int> optional;
      for (int k : st.added)
        if (st.table.count(k)) optional.push_back(k);
      for (int k : st.removed)
        if (!st.table.count(k)) optional.push_back(k);
      std::sort(optional.begin(), optional.end());
      const size_t n = std::min<size_t>(optional.size(), 12);
      for (uint32_t mask = 0; mask < (1u << n); ++mask) {
        std::set<int> flip;
        for (size_t i = 0; i < n; ++i)
          if (mask & (1u << i)) flip.insert(optional[i]);
        std::map<int, bool> rows;  // key -> hole
        for (const auto& kv : st.table)
          if (!(st.added.count(kv.first) && flip.count(kv.first))) rows[kv.first] = false;
        for (int k : st.removed)
          if (!st.table.count(k) && flip.count(k)) rows[k] = true;
        std::vector<Ent> v;
        for (const auto& [k, hole] : rows) v.push_back({k, hole});
        if (st.setup.maxRows > 0 && int(v.size()) > st.setup.maxRows)
          v.resize(size_t(st.setup.maxRows));
        views.push_back(v);
      }
    }
    return views;
  }

  // The values the cursor shows for a key that is no hole.
  Val Shown(const State& st, int key) const {
    if (kind_ == Kind::Static) return st.snap.at(key);
    return st.table.at(key);
  }

  // Whether a row may report SQL_ROW_UPDATED: it changed since the application read it.
  bool MayBeUpdated(const State& st, int key) const { return st.changed.count(key) != 0; }

  struct Land {
    enum Where { Before, After, Rows } where;
    std::vector<Ent> rows;
    int start = 0;         // static, keyset
    bool warn = false;     // 01S06
    long long rowNumber = 0;
  };

  // Static and keyset-driven: ODBC's positioning table over a result of fixed rows.
  void AbsLand(const State& st, const Action& a, const std::vector<Ent>& v,
               std::vector<Land>* lands) const {
    const long long L = static_cast<long long>(v.size());
    const long long R = st.size;
    const long long prev = st.lastSize;
    enum { B, A, S } pos = st.pos == Pos::On ? S : st.pos == Pos::After ? A : B;
    const long long s = st.start;
    long long target = 0;
    bool warn = false;
    int where = 2;  // 0 before, 1 after, 2 rows at target
    auto absolute = [&](long long n) {
      if (n < 0) {
        if (-n <= L) target = L + n + 1;
        else if (-n > R) where = 0;
        else target = 1, warn = true;
      } else if (n == 0) {
        where = 0;
      } else if (n <= L) {
        target = n;
      } else {
        where = 1;
      }
    };
    switch (a.orient) {
      case SQL_FETCH_NEXT:
        if (pos == B) target = 1;
        else if (pos == A) where = 1;
        else if (s + prev <= L) target = s + prev;
        else where = 1;
        break;
      case SQL_FETCH_PRIOR:
        if (pos == B) where = 0;
        else if (pos == A) {
          if (L < R) target = 1, warn = true;
          else target = L - R + 1;
        } else if (s == 1) where = 0;
        else if (s <= R) target = 1, warn = true;
        else target = s - R;
        break;
      case SQL_FETCH_RELATIVE: {
        const long long n = a.offset;
        if ((pos == B && n > 0) || (pos == A && n < 0)) absolute(n);
        else if (pos == B) where = 0;
        else if (pos == A) where = 1;
        else if (s == 1 && n < 0) where = 0;
        else if (s + n < 1) {
          if (-n > R) where = 0;
          else target = 1, warn = true;
        } else if (s + n <= L) target = s + n;
        else where = 1;
        break;
      }
      case SQL_FETCH_ABSOLUTE: absolute(a.offset); break;
      case SQL_FETCH_FIRST: target = 1; break;
      case SQL_FETCH_LAST: target = R <= L ? L - R + 1 : 1; break;
      case SQL_FETCH_BOOKMARK: {
        const long long t = a.bookmark + a.offset;
        if (t < 1) where = 0;
        else if (t <= L) target = t;
        else where = 1;
        break;
      }
    }
    if (where == 2 && target > L) {
      // The rowset would start past the last row of an empty result: no side is named.
      lands->push_back({Land::Before, {}, 0, false, 0});
      lands->push_back({Land::After, {}, 0, false, 0});
      return;
    }
    if (where != 2) {
      lands->push_back({where == 0 ? Land::Before : Land::After, {}, 0, false, 0});
      return;
    }
    Land l{Land::Rows, {}, int(target), warn, target};
    for (long long i = target; i <= L && i < target + R; ++i) l.rows.push_back(v[size_t(i - 1)]);
    lands->push_back(l);
  }

  // Dynamic and mixed: where the rowset goes is counted from the rows the cursor holds,
  // by key; changes inside the current rowset do not move it (ODBC's rules for cursors
  // that see others' changes), those outside it do.
  void KeyLand(const State& st, const Action& a, const std::vector<Ent>& v,
               std::vector<Land>* lands) const {
    const long long R = st.size;
    auto rows_from = [&](size_t i, bool warn) {
      Land l{Land::Rows, {}, 0, warn, 0};
      l.rowNumber = static_cast<long long>(i) + 1;
      for (size_t k = i; k < v.size() && l.rows.size() < size_t(R); ++k) l.rows.push_back(v[k]);
      if (l.rows.empty()) l.where = Land::After;
      return l;
    };
    auto first_at_or_after = [&](int key) {
      size_t i = 0;
      while (i < v.size() && v[i].key < key) ++i;
      return i;
    };
    auto last_rows = [&]() {
      if (v.empty()) return Land{Land::After, {}, 0, false, 0};
      return rows_from(v.size() > size_t(R) ? v.size() - size_t(R) : 0, false);
    };
    auto empty_both = [&](std::vector<Land>* ls) {
      ls->push_back({Land::Before, {}, 0, false, 0});
      ls->push_back({Land::After, {}, 0, false, 0});
    };
    auto absolute = [&](long long n) {
      const long long L = static_cast<long long>(v.size());
      if (n < 0) {
        if (-n <= L) lands->push_back(rows_from(size_t(L + n), false));
        else if (-n > R || L == 0) lands->push_back({Land::Before, {}, 0, false, 0});
        else lands->push_back(rows_from(0, true));
      } else if (n <= L) {
        lands->push_back(rows_from(size_t(n - 1), false));
      } else {
        lands->push_back({Land::After, {}, 0, false, 0});
      }
    };
    const bool before = st.pos == Pos::Before || st.pos == Pos::Unfetched;
    const bool after = st.pos == Pos::After;
    switch (a.orient) {
      case SQL_FETCH_FIRST:
        if (v.empty()) empty_both(lands);
        else lands->push_back(rows_from(0, false));
        return;
      case SQL_FETCH_LAST:
        if (v.empty()) empty_both(lands);
        else lands->push_back(last_rows());
        return;
      default: break;
    }
    if (before || after) {
      switch (a.orient) {
        case SQL_FETCH_NEXT:
          if (after) lands->push_back({Land::After, {}, 0, false, 0});
          else if (v.empty()) empty_both(lands);
          else lands->push_back(rows_from(0, false));
          return;
        case SQL_FETCH_PRIOR:
          if (before) lands->push_back({Land::Before, {}, 0, false, 0});
          else if (v.empty()) empty_both(lands);
          else if (v.size() < size_t(R)) lands->push_back(rows_from(0, true));
          else lands->push_back(last_rows());
          return;
        case SQL_FETCH_RELATIVE:
          if ((before && a.offset > 0) || (after && a.offset < 0)) absolute(a.offset);
          else lands->push_back({before ? Land::Before : Land::After, {}, 0, false, 0});
          return;
      }
      return;
    }
    // On a rowset: its first and last rows as fetched.
    std::vector<int> held;
    for (const Slot& s : st.rowset)
      if (s.key != 0) held.push_back(s.key);
    const int first = held.front(), last = held.back();
    const size_t nBefore = first_at_or_after(first);
    size_t afterLast = 0;
    while (afterLast < v.size() && v[afterLast].key <= last) ++afterLast;
    switch (a.orient) {
      case SQL_FETCH_NEXT:
        lands->push_back(rows_from(afterLast, false));
        return;
      case SQL_FETCH_PRIOR: {
        // A rowset that rows added before it pushed past a row limit counts back from
        // where it stands now, as ODBC's table does: the rowset before it may be cut
        // short by the limit, or lie past the end too.
        const int limit = st.setup.maxRows;
        if (limit > 0 && nBefore == v.size() && v.size() == size_t(limit) &&
            (kind_ != Kind::Dynamic || st.limitHonoured)) {
          long long at = 1;
          for (const auto& kv : st.table) at += kv.first < first ? 1 : 0;
          if (at - R > static_cast<long long>(v.size()))
            lands->push_back({Land::After, {}, 0, false, 0});
          else if (at > R)
            lands->push_back(rows_from(size_t(at - R - 1), false));
          // The window of a mixed cursor may hold keys added or removed since it was
          // read, so that where it stands is counted from another set of rows: the
          // rowset before the end stays allowed below.
          if (at > R && kind_ != Kind::Mixed) return;
        }
        if (nBefore == 0) lands->push_back({Land::Before, {}, 0, false, 0});
        else if (nBefore < size_t(R)) lands->push_back(rows_from(0, true));
        else lands->push_back(rows_from(nBefore - size_t(R), false));
        return;
      }
      case SQL_FETCH_RELATIVE: {
        const long long n = a.offset;
        if (n >= 0) {
          // Forward from the rows held as fetched, then the rows after them as they are.
          std::vector<int> seq = held;
          for (size_t k = afterLast; k < v.size(); ++k) seq.push_back(v[k].key);
          if (n >= static_cast<long long>(seq.size())) {
            lands->push_back({Land::After, {}, 0, false, 0});
            return;
          }
          lands->push_back(rows_from(first_at_or_after(seq[size_t(n)]), false));
          return;
        }
        const long long back = -n;
        // From a rowset that rows added before it pushed past a row limit, the move
        // counts back from where the rowset stands now, as PRIOR does.
        const int limit = st.setup.maxRows;
        if (limit > 0 && nBefore == v.size() && v.size() == size_t(limit) &&
            (kind_ != Kind::Dynamic || st.limitHonoured)) {
          long long at = 1;
          for (const auto& kv : st.table) at += kv.first < first ? 1 : 0;
          const long long to = at - back;
          if (to > static_cast<long long>(v.size()))
            lands->push_back({Land::After, {}, 0, false, 0});
          else if (to >= 1)
            lands->push_back(rows_from(size_t(to - 1), false));
          else if (at == 1 || back > R)
            lands->push_back({Land::Before, {}, 0, false, 0});
          else
            lands->push_back(rows_from(0, true));
          // A mixed cursor's window may count from another set of rows (see PRIOR).
          if (kind_ != Kind::Mixed) return;
        }
        if (back <= static_cast<long long>(nBefore))
          lands->push_back(rows_from(nBefore - size_t(back), false));
        else if (nBefore == 0 || back > R)
          lands->push_back({Land::Before, {}, 0, false, 0});
        else
          lands->push_back(rows_from(0, true));
        return;
      }
    }
  }

  void Fetch(const State& st, const Action& a, std::vector<Outcome>* out) const {
    const bool keyed = !Absolute();
    if (kind_ == Kind::Mixed && st.size > st.setup.keyset) {
      // An absolute move is refused too; which of the two is named first is not laid down.
      std::set<std::string> states = {"HY107"};
      if (a.orient == SQL_FETCH_ABSOLUTE || a.orient == SQL_FETCH_BOOKMARK) states.insert("HY106");
      out->push_back(Unchanged(Refused(st, states, "rowset larger than the keyset")));
      return;
    }
    if (keyed && (a.orient == SQL_FETCH_ABSOLUTE || a.orient == SQL_FETCH_BOOKMARK)) {
      out->push_back(Unchanged(Refused(st, {"HY106"}, "absolute move of a dynamic or mixed cursor")));
      return;
    }
    if (st.pos == Pos::Undefined && (a.orient == SQL_FETCH_NEXT || a.orient == SQL_FETCH_PRIOR ||
                                     a.orient == SQL_FETCH_RELATIVE)) {
      out->push_back(Undefine(Refused(st, {"HY106", "HY109", "24000"}, "relative move from nowhere")));
      return;
    }
    if (keyed && a.orient == SQL_FETCH_RELATIVE &&
        (((st.pos == Pos::Before || st.pos == Pos::Unfetched) && a.offset > 0) ||
         (st.pos == Pos::After && a.offset < 0)))
      // From either end a relative move is an absolute one, which these cursors refuse.
      out->push_back(Unchanged(Refused(st, {"HY106"}, "absolute move from an end")));
    // Whether the move reaches the result at all (a static or keyset-driven cursor reads
    // its result at the first fetch that does).
    const bool reaches =
        !(a.orient == SQL_FETCH_ABSOLUTE && a.offset == 0) &&
        !((st.pos == Pos::Before || st.pos == Pos::Unfetched) &&
          (a.orient == SQL_FETCH_PRIOR || (a.orient == SQL_FETCH_RELATIVE && a.offset <= 0)));
    for (const std::vector<Ent>& v : Views(st)) {
      std::vector<Land> lands;
      if (keyed) KeyLand(st, a, v, &lands);
      else AbsLand(st, a, v, &lands);
      for (const Land& l : lands)
        if (kind_ != Kind::Mixed || WindowHolds(st, a, v, l))
          out->push_back(Landed(st, l, reaches, keyed, v.size()));
    }
  }

  // A mixed cursor hides a row added since it read its window, and shows one deleted
  // since as a hole, only inside that window; past the window's keys it is dynamic. A
  // rowset at the start of the result (FIRST, or one that landed there with 01S06) has
  // its window start there, so it hides no row before its first one; a rowset that ends
  // the result (LAST, one short of rows) has passed its window's last key, so it hides
  // none after its last one; and FIRST or LAST over no row at all hides none.
  bool WindowHolds(const State& st, const Action& a, const std::vector<Ent>& v,
                   const Land& l) const {
    std::set<int> shown;
    for (const Ent& e : v) shown.insert(e.key);
    const bool ends = a.orient == SQL_FETCH_FIRST || a.orient == SQL_FETCH_LAST;
    int lo = 0, hi = 0;
    if (l.where == Land::Rows) {
      lo = l.rows.front().key;
      hi = l.rows.back().key;
    } else if (!ends) {
      return true;
    }
    const bool first = l.where != Land::Rows || a.orient == SQL_FETCH_FIRST || l.warn;
    // Under a row limit the result may end at the limit rather than at its last row.
    const bool last = st.setup.maxRows == 0 &&
                      (l.where != Land::Rows || a.orient == SQL_FETCH_LAST ||
                       int(l.rows.size()) < st.size);
    for (const auto& kv : st.table) {
      if (shown.count(kv.first)) continue;
      if (first && (l.where != Land::Rows || kv.first < lo)) return false;
      if (last && (l.where != Land::Rows || kv.first > hi)) return false;
    }
    return true;
  }

  // A fetch refused as a whole leaves the cursor where it stood; the application's
  // buffers and status array are undefined.
  static Outcome Unchanged(Outcome o) {
    o.next.status.assign(kMaxRowset, -1);
    o.next.buf.assign(kMaxRowset, BufRow{});
    return o;
  }

  static Outcome Undefine(Outcome o) {
    o.next.pos = Pos::Undefined;
    o.next.rowset.clear();
    o.next.status.assign(kMaxRowset, -1);
    o.next.buf.assign(kMaxRowset, BufRow{});
    return o;
  }

  Outcome Landed(const State& st, const Land& l, bool reaches, bool keyed, size_t viewSize) const {
    Outcome o = Base(st, {SQL_SUCCESS}, "");
    State& n = o.next;
    n.pinned = st.pinned || reaches || l.where == Land::Rows;
    n.lastSize = st.size;
    n.sizeChanged = false;
    n.afterAdd = false;
    n.txnOld.clear();  // what a rollback puts back belongs to the rowset it was read for
    n.txnShown.clear();
    if (l.where != Land::Rows) {
      o.rcs = {SQL_NO_DATA};
      o.what = l.where == Land::Before ? "no data, before the start" : "no data, after the end";
      o.fetched = 0;
      n.pos = l.where == Land::Before ? Pos::Before : Pos::After;
      n.rowset.clear();
      n.old.clear();
      n.held.clear();
      // ODBC leaves the status array and the buffers undefined here.
      for (int i = 0; i < kMaxRowset; ++i) n.status[size_t(i)] = -1, n.buf[size_t(i)] = BufRow{};
      n.rowStatus.clear();
      return o;
    }
    o.what = "rowset of " + std::to_string(l.rows.size());
    if (l.warn) {
      o.rcs = {SQL_SUCCESS_WITH_INFO};
      o.must.insert("01S06");
    }
    o.fetched = l.rows.size();
    n.pos = Pos::On;
    n.start = l.start;
    n.rowset.assign(size_t(st.size), Slot{});
    n.rowStatus.assign(size_t(st.size), SQL_ROW_NOROW);
    n.old.clear();
    n.held.clear();
    for (int i = 0; i < st.size; ++i) {
      BufRow& b = n.buf[size_t(i)];
      b = BufRow{};
      if (size_t(i) >= l.rows.size()) {
        n.status[size_t(i)] = SQL_ROW_NOROW;
        continue;
      }
      const Ent& e = l.rows[size_t(i)];
      n.rowset[size_t(i)].key = e.key;
      n.status[size_t(i)] = -1;
      if (e.hole) {
        o.mask[size_t(i)] = Bit(SQL_ROW_DELETED);
      } else {
        o.mask[size_t(i)] = Bit(SQL_ROW_SUCCESS) | (MayBeUpdated(st, e.key) ? Bit(SQL_ROW_UPDATED) : 0);
        const Val val = Shown(st, e.key);
        b.id = CellOf(e.key);
        b.v = CellOf(val.v);
        b.s = st.setup.getData ? kUnknown : CellOf(val.s);
        if (!keyed && st.setup.bookmarks) b.mark = CellOf(l.start + i);
        if (Sensitive()) n.old[e.key] = val;
        n.changed.erase(e.key);
      }
      n.held[e.key] = e.hole ? std::nullopt : std::optional<Val>(Shown(st, e.key));
    }
    if (!keyed) {
      o.rowNumbers = {l.start};
      o.cursorRowCount = static_cast<long long>(viewSize);
    } else {
      // A dynamic or mixed cursor need not know the number of its row.
      o.rowNumbers = {0, l.rowNumber};
    }
    return o;
  }

  // -------------------------------------------------------------------------------------
  // The values an optimistic update or delete of `key` may compare against: those the
  // application last read (a static cursor: those read at open, or those it wrote).
  std::vector<Val> OldValues(const State& st, int key) const {
    std::vector<Val> out;
    if (kind_ == Kind::Static) {
      auto w = st.ownWritten.find(key);
      if (w != st.ownWritten.end()) out.push_back(w->second);
      auto s = st.snap.find(key);
      if (s != st.snap.end() && (out.empty() || !(out[0] == s->second))) out.push_back(s->second);
      return out;
    }
    auto o = st.old.find(key);
    if (o != st.old.end()) out.push_back(o->second);
    return out;
  }

  struct RowPlan {
    int slot;   // 0-based
    int key;
  };

  static const SlotWrite* WriteFor(const Action& a, int slot) {
    for (const SlotWrite& w : a.writes)
      if (w.slot == slot) return &w;
    return nullptr;
  }

  // The buffer contents the application wrote into a slot.
  static void Wrote(const SlotWrite& w, BufRow* b, bool getData) {
    b->id = w.idIgnore ? kIgnore : CellOf(w.id);
    b->v = w.vIgnore ? kIgnore : CellOf(w.v);
    if (getData) b->s = kUnknown;
    else b->s = w.sIgnore ? kIgnore : w.sAtExec ? kUnknown : CellOf(w.s);
  }

  static Val Apply(const Val& old, const SlotWrite& w, bool getData) {
    Val n = old;
    if (!w.vIgnore) n.v = w.v;
    if (!w.sIgnore && !getData) n.s = w.s;
    return n;
  }

  // Row results -> the call's answer: one row alone fails with SQL_ERROR; several rows of
  // which some fail answer SQL_SUCCESS_WITH_INFO; when every row of several fails ODBC
  // allows either.
  static std::vector<SQLRETURN> Aggregate(size_t rows, size_t failed, bool single) {
    if (failed == 0) return {SQL_SUCCESS};
    if (single) return {SQL_ERROR};
    if (failed < rows) return {SQL_SUCCESS_WITH_INFO};
    return {SQL_SUCCESS_WITH_INFO, SQL_ERROR};
  }

  void SetPos(const State& st, const Action& a, std::vector<Outcome>* out) const {
    const int op = a.what;
    // Before the first fetch the Driver Manager answers for the driver, whatever the call.
    if (st.pos == Pos::Unfetched) {
      out->push_back(Refused(st, {"24000"}, "no fetch yet"));
      return;
    }
    const bool noRowset = st.pos == Pos::Unfetched || st.pos == Pos::Before ||
                          st.pos == Pos::After || st.pos == Pos::Undefined;
    if (!st.valuesConc && (op == SQL_UPDATE || op == SQL_DELETE || op == SQL_ADD)) {
      // Which of the two faults is named first is not laid down.
      if (noRowset && op != SQL_ADD)
        out->push_back(Refused(st, {"HY092", "24000", "HY010"}, "change under read-only concurrency"));
      else
        out->push_back(Refused(st, {"HY092"}, "change under read-only concurrency"));
      return;
    }
    if (op == SQL_ADD) {
      // A row past the last fetch's rowset but within the size in force: ODBC does not say
      // which count holds.
      if (a.row > st.lastSize || (a.row > 0 && noRowset && a.row > st.lastSize))
        out->push_back(Refused(st, {"HY107"}, "row beyond the rowset"));
      AddRows(st, a, a.row == 0, out);
      return;
    }
    if (noRowset) {
      out->push_back(Refused(st, {"24000", "HY010", "HY109"}, "no rowset"));
      return;
    }
    // Every row of the rowset is every row the last fetch put there: a rowset size
    // lowered since that leaves some of them out refuses the call rather than doing it
    // in part.
    if (a.row == 0 && op != SQL_POSITION)
      for (int slot = st.size; slot < int(st.rowset.size()); ++slot)
        if (st.rowset[size_t(slot)].key != 0) {
          out->push_back(Refused(st, {"HY107"}, "fetched rows beyond the rowset size"));
          return;
        }
    // Otherwise, after the rowset size changed without a fetch, ODBC does not say which
    // count holds, so either is allowed.
    std::vector<int> counts = {st.lastSize};
    if (st.sizeChanged && st.size != st.lastSize) counts.push_back(st.size);
    for (int rows : counts) SetPosIn(st, a, rows, out);
  }

  void SetPosIn(const State& st, const Action& a, int rows, std::vector<Outcome>* out) const {
    const int op = a.what;
    if (a.row > rows) {
      out->push_back(Refused(st, {"HY107"}, "row beyond the rowset"));
      return;
    }
    auto keyAt = [&](int slot) {
      return slot < int(st.rowset.size()) ? st.rowset[size_t(slot)].key : 0;
    };
    auto statusAt = [&](int slot) {
      return keyAt(slot) == 0 || slot >= int(st.rowStatus.size()) ? SQL_ROW_NOROW
                                                                   : st.rowStatus[size_t(slot)];
    };
    if (a.row == 0 && op == SQL_POSITION) {
      // The Driver Manager refuses it, or the driver positions on the rowset.
      out->push_back(Refused(st, {"HY109"}, "position on row 0"));
      out->push_back(Base(st, {SQL_SUCCESS}, "position on row 0"));
      return;
    }
    if (a.row > 0) {
      const int slot = a.row - 1;
      const int status = statusAt(slot);
      if (status == SQL_ROW_NOROW) {
        // Not fetched: ODBC's HY109; a driver counting the rows the fetch returned as the
        // rowset's rows answers HY107, which reads as fairly.
        out->push_back(Refused(st, {"HY109", "HY107"}, "row not fetched"));
        if (op == SQL_POSITION) out->push_back(Positioned(st, a, slot));
        return;
      }
      if ((status == SQL_ROW_DELETED || status == kReadAgain) && op != SQL_POSITION) {
        out->push_back(Refused(st, {"HY109"}, "row deleted"));
        return;
      }
      if (op == SQL_POSITION) {
        out->push_back(Positioned(st, a, slot));
        return;
      }
      Rows(st, a, {{slot, keyAt(slot)}}, true, out);
      return;
    }
    // Row 0: every row fetched; the rows not fetched are passed over. A row the rowset
    // shows deleted may refuse the whole call or be passed over.
    std::vector<RowPlan> plan;
    bool deleted = false;
    for (int slot = 0; slot < rows; ++slot) {
      const int status = statusAt(slot);
      if (status == SQL_ROW_NOROW) continue;
      if (status == SQL_ROW_DELETED || (status == kReadAgain && op != SQL_REFRESH)) {
        deleted = true;
        continue;
      }
      // A row the operation array marks SQL_ROW_IGNORE takes no part, refreshes
      // included: the operation runs on the rows marked SQL_ROW_PROCEED.
      if (Ignored(st, a, slot)) continue;
      plan.push_back({slot, keyAt(slot)});
    }
    if (deleted) out->push_back(Refused(st, {"HY109"}, "rowset holds a deleted row"));
    if (plan.empty() && op != SQL_REFRESH)
      out->push_back(Refused(st, {"HY009", "21S02", "HY109"}, "every row ignored"));
    const size_t from = out->size();
    Rows(st, a, plan, false, out);
    // A refresh may give a deleted row its bookmark again, as a fetch does; a slot
    // that holds no row shows SQL_ROW_NOROW again, whatever an SQL_ADD wrote there.
    for (size_t i = from; op == SQL_REFRESH && i < out->size(); ++i)
      for (int slot = 0; slot < rows; ++slot) {
        if (Ignored(st, a, slot)) continue;
        if (statusAt(slot) == SQL_ROW_DELETED && Absolute() && st.setup.bookmarks)
          (*out)[i].next.buf[size_t(slot)].mark = kUnknown;
        if (statusAt(slot) == SQL_ROW_NOROW) (*out)[i].next.status[size_t(slot)] = SQL_ROW_NOROW;
      }
    // A refresh that passes over a row the rowset shows deleted may still tell its status
    // as it stands, SQL_ROW_DELETED, where an SQL_ADD since left SQL_ROW_ADDED in the
    // array: a refreshed row's entry is its status now (the row the cursor holds there
    // is gone whatever the application wrote into the slot's buffers).
    if (op == SQL_REFRESH) {
      const size_t to = out->size();
      for (size_t i = from; i < to; ++i) {
        Outcome told = (*out)[i];
        bool differs = false;
        for (int slot = 0; slot < rows; ++slot)
          if (statusAt(slot) == SQL_ROW_DELETED && !Ignored(st, a, slot) &&
              told.next.status[size_t(slot)] != SQL_ROW_DELETED) {
            told.next.status[size_t(slot)] = SQL_ROW_DELETED;
            differs = true;
          }
        if (differs) out->push_back(std::move(told));
      }
    }
  }

  static bool Ignored(const State& st, const Action& a, int slot) {
    return st.setup.opArray && std::find(a.ignore.begin(), a.ignore.end(), slot + 1) != a.ignore.end();
  }

  Outcome Positioned(const State& st, const Action& a, int slot) const {
    Outcome o = Base(st, {SQL_SUCCESS}, "positioned");
    const int key = slot < int(st.rowset.size()) ? st.rowset[size_t(slot)].key : 0;
    if (Absolute() && key != 0) o.rowNumbers = {st.start + slot};
    if (a.getData && key != 0) {
      o.gd = true;
      if (st.rowStatus[size_t(slot)] == SQL_ROW_DELETED || st.rowStatus[size_t(slot)] == kReadAgain) {
        o.gdRcs = {SQL_ERROR};
        o.gdMust = {"HY109"};
      } else {
        o.gdRcs = {SQL_SUCCESS};
        auto h = st.held.find(key);
        o.gdCell = h != st.held.end() && h->second ? CellOf(h->second->s) : kUnknown;
      }
    }
    return o;
  }

  // UPDATE, DELETE or REFRESH of the planned rows.
  void Rows(const State& st, const Action& a, const std::vector<RowPlan>& plan, bool single,
            std::vector<Outcome>* out) const {
    const int op = a.what;
    const bool getData = st.setup.getData;
    if (op == SQL_UPDATE) {
      // Nothing to write: every bound column ignored.
      bool any = false;
      for (const RowPlan& p : plan) {
        const SlotWrite* w = WriteFor(a, p.slot);
        if (w && (!w->idIgnore || !w->vIgnore || (!w->sIgnore && !getData))) any = true;
      }
      if (!any && !plan.empty()) {
        out->push_back(Refused(st, {"21S02"}, "no column to update"));
        return;
      }
    }
    if (op == SQL_REFRESH) {
      Outcome o = Base(st, {SQL_SUCCESS}, "refresh");
      for (const RowPlan& p : plan) {
        const size_t i = size_t(p.slot);
        BufRow& b = o.next.buf[i];
        if (Sensitive() && !st.table.count(p.key)) {
          Put(&o.next, i, SQL_ROW_DELETED);
          b = BufRow{};
          o.next.held[p.key] = std::nullopt;
          o.next.old.erase(p.key);
          continue;
        }
        const Val val = Shown(st, p.key);
        o.mask[i] = Bit(SQL_ROW_SUCCESS) | (MayBeUpdated(st, p.key) ? Bit(SQL_ROW_UPDATED) : 0);
        Put(&o.next, i, -1);
        b.id = CellOf(p.key);
        b.v = CellOf(val.v);
        b.s = getData ? kUnknown : CellOf(val.s);
        // The bookmark column is one of the row's buffers.
        if (Absolute() && st.setup.bookmarks) b.mark = CellOf(st.start + p.slot);
        o.next.held[p.key] = val;
        if (Sensitive()) {
          o.next.old[p.key] = val;
          o.next.changed.erase(p.key);
        }
      }
      if (single && !plan.empty() && Absolute()) o.rowNumbers = {st.start + plan[0].slot};
      out->push_back(o);
      return;
    }
    // UPDATE and DELETE: each row against the values the application read. A static
    // cursor's rows it wrote itself may compare against either value: branch on each.
    std::vector<std::vector<bool>> choices = {{}};
    for (const RowPlan& p : plan) {
      const std::vector<Val> olds = OldValues(st, p.key);
      std::vector<bool> ok;
      const auto now = st.table.find(p.key);
      for (const Val& old : olds) ok.push_back(now != st.table.end() && now->second == old);
      if (!st.valuesConc) ok = {now != st.table.end()};
      if (olds.empty()) ok = {false};
      std::vector<std::vector<bool>> next;
      for (const auto& c : choices)
        for (bool b : std::set<bool>(ok.begin(), ok.end())) {
          auto d = c;
          d.push_back(b);
          next.push_back(d);
        }
      choices = next;
    }
    for (const auto& c : choices) {
      Outcome o = Base(st, {}, op == SQL_UPDATE ? "update" : "delete");
      size_t failed = 0;
      for (size_t k = 0; k < plan.size(); ++k) {
        const RowPlan& p = plan[k];
        const size_t i = size_t(p.slot);
        if (!c[k]) {
          ++failed;
          Put(&o.next, i, SQL_ROW_ERROR);
          continue;
        }
        if (o.next.manual) o.next.dirty = true;
        if (op == SQL_DELETE) {
          Journal(&o.next, p.key);
          o.next.table.erase(p.key);
          if (o.next.manual) o.next.txnDeleted.insert(p.key), o.next.txnShown.insert(p.key);
          Put(&o.next, i, SQL_ROW_DELETED);
          if (kind_ == Kind::Static) o.next.ownDeleted.insert(p.key);
          if (kind_ == Kind::Mixed) o.next.removed.insert(p.key);
          o.next.changed.erase(p.key);
          o.next.old.erase(p.key);
          o.next.held[p.key] = std::nullopt;
          continue;
        }
        const SlotWrite* w = WriteFor(a, p.slot);
        SlotWrite none;
        none.idIgnore = none.vIgnore = none.sIgnore = true;
        if (!w) w = &none;
        const Val nv = Apply(st.table.at(p.key), *w, getData);
        o.next.table[p.key] = nv;
        Put(&o.next, i, SQL_ROW_UPDATED);
        Wrote(*w, &o.next.buf[i], getData);
        Journal(&o.next, p.key);
        if (kind_ == Kind::Static) o.next.ownWritten[p.key] = nv;
        else o.next.old[p.key] = nv;
        o.next.changed.insert(p.key);
        o.next.held[p.key] = std::nullopt;  // what SQLGetData reads now is the driver's choice
      }
      // The buffers of rows that failed still hold what the application wrote.
      if (op == SQL_UPDATE)
        for (const RowPlan& p : plan)
          if (const SlotWrite* w = WriteFor(a, p.slot)) Wrote(*w, &o.next.buf[size_t(p.slot)], getData);
      o.rcs = Aggregate(plan.size(), failed, single);
      if (single && failed == 0 && Absolute()) o.rowNumbers = {st.start + plan[0].slot};
      if (failed) o.must.insert("01001");
      o.may.insert("01S01");
      o.rowCounts = {static_cast<long long>(plan.size() - failed)};
      out->push_back(o);
    }
  }

  // SQL_ADD of one row or of every row of the rowset size in force.
  void AddRows(const State& st, const Action& a, bool whole, std::vector<Outcome>* out,
               bool bulk = false) const {
    const bool getData = st.setup.getData;
    Outcome o = Base(st, {}, "add");
    std::vector<int> slots;
    if (whole) {
      for (int s = 0; s < st.size; ++s)
        if (bulk || !Ignored(st, a, s)) slots.push_back(s);
    } else {
      slots.push_back(a.row - 1);
    }
    if (slots.empty()) out->push_back(Refused(st, {"HY009", "21S02", "HY109"}, "every row ignored"));
    size_t failed = 0;
    for (int s : slots) {
      const SlotWrite* w = WriteFor(a, s);
      SlotWrite none;
      none.idIgnore = none.vIgnore = none.sIgnore = true;
      if (!w) w = &none;
      Wrote(*w, &o.next.buf[size_t(s)], getData);
      // An added row joins the table, not the rowset: only the application's array
      // tells of it, and the slot still holds what the fetch put there.
      if (w->idIgnore || o.next.table.count(w->id)) {
        ++failed;
        o.next.status[size_t(s)] = SQL_ROW_ERROR;
        continue;
      }
      o.next.table[w->id] = Apply(Val{}, *w, getData);
      if (o.next.manual) o.next.dirty = true;
      o.next.status[size_t(s)] = SQL_ROW_ADDED;
      if (kind_ == Kind::Mixed) o.next.added.insert(w->id);
    }
    o.rcs = Aggregate(slots.size(), failed, !whole);
    if (failed) o.must.insert("23000");
    o.may.insert("01S01");
    if (bulk) {
      o.rowCounts = {static_cast<long long>(slots.size() - failed)};
      o.fetched = std::nullopt;
    }
    if (!bulk) o.next.afterAdd = true;
    out->push_back(o);
  }

  // -------------------------------------------------------------------------------------
  void Bulk(const State& st, const Action& a, std::vector<Outcome>* out) const {
    auto undefined = [](Outcome o) {
      o.next.pos = Pos::Undefined;
      o.next.rowset.clear();
      return o;
    };
    if (!Absolute()) {
      out->push_back(Refused(st, {"IM924", "HYC00", "HY092"}, "bulk operation on this cursor type"));
      return;
    }
    if (!st.valuesConc && a.what != SQL_FETCH_BY_BOOKMARK) {
      out->push_back(Refused(st, {"HY092"}, "change under read-only concurrency"));
      return;
    }
    if (a.what != SQL_ADD && !st.setup.bookmarks) {
      out->push_back(Refused(st, {"HY092"}, "bookmarks off"));
      return;
    }
    if (a.what == SQL_ADD) {
      std::vector<Outcome> adds;
      AddRows(st, a, true, &adds, true);
      for (Outcome& o : adds) out->push_back(undefined(o));
      return;
    }
    // The bookmarks must name rows of the current rowset.
    const int R = st.size;
    for (int i = 0; i < R; ++i) {
      const long long m = i < int(a.marks.size()) ? a.marks[size_t(i)] : 0;
      if (st.pos != Pos::On || m < st.start || m >= st.start + R) {
        out->push_back(Refused(st, {"IM925"}, "bookmark outside the rowset"));
        return;
      }
    }
    std::vector<Ent> view = Views(st)[0];
    const bool getData = st.setup.getData;
    if (a.what == SQL_UPDATE_BY_BOOKMARK) {
      // Nothing to write: every bound column ignored in every row, as SQLSetPos answers.
      bool any = false;
      for (int i = 0; i < R; ++i)
        if (const SlotWrite* w = WriteFor(a, i))
          any = any || !w->idIgnore || !w->vIgnore || (!w->sIgnore && !getData);
      if (!any) {
        out->push_back(Refused(st, {"21S02"}, "no column to update"));
        return;
      }
    }
    // The rowset shows the row deleted: the cursor holds no values of it to compare
    // against, whether or not a rollback put it back since.
    auto heldDeleted = [&](long long m) {
      const long long slot = m - st.start;
      return slot >= 0 && slot < static_cast<long long>(st.rowStatus.size()) &&
             (st.rowStatus[size_t(slot)] == SQL_ROW_DELETED || st.rowStatus[size_t(slot)] == kReadAgain);
    };
    if (a.what != SQL_FETCH_BY_BOOKMARK) {
      // A bookmark that names no row of the result, or a row the rowset shows deleted,
      // may refuse the whole call before any row is written (HY000), as an argument the
      // cursor cannot turn into a row's keys and old values.
      bool unkeyed = false;
      for (int i = 0; i < R; ++i) {
        const long long m = a.marks[size_t(i)];
        unkeyed = unkeyed || m < 1 || m > static_cast<long long>(view.size()) || heldDeleted(m);
      }
      if (unkeyed) {
        Outcome r = undefined(Refused(st, {"HY000"}, "bookmark naming no row"));
        for (int i = 0; i < R; ++i) r.next.status[size_t(i)] = SQL_ROW_ERROR;
        out->push_back(r);
      }
    }
    Outcome o = Base(st, {}, OpName(a));
    if (a.what == SQL_FETCH_BY_BOOKMARK) o.next.txnOld.clear(), o.next.txnShown.clear();
    size_t failed = 0;
    bool conflict = false, gone = false;
    for (int i = 0; i < R; ++i) {
      const long long m = a.marks[size_t(i)];
      const bool inResult = m >= 1 && m <= static_cast<long long>(view.size());
      const int key = inResult ? view[size_t(m - 1)].key : 0;
      const SlotWrite* w = WriteFor(a, i);
      BufRow& b = o.next.buf[size_t(i)];
      if (a.what == SQL_FETCH_BY_BOOKMARK) {
        b = BufRow{};
        if (!inResult || view[size_t(m - 1)].hole) {
          o.mask[size_t(i)] = Bit(SQL_ROW_DELETED) | Bit(SQL_ROW_ERROR);
          Put(&o.next, size_t(i), -1);
          continue;
        }
        const Val val = Shown(st, key);
        o.mask[size_t(i)] = Bit(SQL_ROW_SUCCESS) | (MayBeUpdated(st, key) ? Bit(SQL_ROW_UPDATED) : 0);
        Put(&o.next, size_t(i), -1);
        b.id = CellOf(key);
        b.v = CellOf(val.v);
        b.s = getData ? kUnknown : CellOf(val.s);
        continue;
      }
      if (w) Wrote(*w, &b, getData);
      const std::vector<Val> olds = OldValues(st, key);
      const auto now = st.table.find(key);
      bool ok = key != 0 && now != st.table.end() && !olds.empty();
      if (ok) ok = std::any_of(olds.begin(), olds.end(), [&](const Val& v) { return v == now->second; });
      if (!ok) {
        ++failed;
        Put(&o.next, size_t(i), SQL_ROW_ERROR);
        // A row gone already is no conflict of values: the state that names it is free;
        // so for a row the rowset shows deleted.
        if (now == st.table.end() || heldDeleted(m)) gone = true;
        else conflict = true;
        continue;
      }
      if (o.next.manual) o.next.dirty = true;
      if (a.what == SQL_DELETE_BY_BOOKMARK) {
        Journal(&o.next, key);
        o.next.table.erase(key);
        if (o.next.manual) o.next.txnDeleted.insert(key), o.next.txnShown.insert(key);
        Put(&o.next, size_t(i), SQL_ROW_DELETED);
        if (kind_ == Kind::Static) o.next.ownDeleted.insert(key);
      } else {
        SlotWrite none;
        none.idIgnore = none.vIgnore = none.sIgnore = true;
        const Val nv = Apply(now->second, w ? *w : none, getData);
        o.next.table[key] = nv;
        Journal(&o.next, key);
        Put(&o.next, size_t(i), SQL_ROW_UPDATED);
        if (kind_ == Kind::Static) o.next.ownWritten[key] = nv;
        else o.next.old[key] = nv;
        o.next.changed.insert(key);
      }
    }
    o.rcs = Aggregate(size_t(R), failed, R == 1);
    if (conflict) o.must.insert("01001");
    if (gone) o.may.insert({"01001", "HY000", "HY109"});
    o.may.insert("01S01");
    if (a.what != SQL_FETCH_BY_BOOKMARK) o.rowCounts = {static_cast<long long>(R) - long(failed)};
    out->push_back(undefined(o));
  }

  // -------------------------------------------------------------------------------------
  // What a rollback of the cursor's connection will put back of a row the cursor changes
  // now: the values it compared against before the transaction's first change of it.
  void Journal(State* n, int key) const {
    if (!n->manual) return;
    n->dirty = true;
    if (kind_ == Kind::Static) {
      if (n->txnOwn.count(key)) return;
      auto w = n->ownWritten.find(key);
      n->txnOwn[key] = w == n->ownWritten.end() ? std::nullopt : std::optional<Val>(w->second);
    } else {
      if (n->txnOld.count(key)) return;
      auto w = n->old.find(key);
      n->txnOld[key] = w == n->old.end() ? std::nullopt : std::optional<Val>(w->second);
    }
  }

  // A change of a row of the table as the cursor's connection sees it: another session's,
  // or another statement's of the same connection.
  static void Change(State* n, Kind kind, const Action& a, std::vector<SQLRETURN>* rcs,
                     std::set<std::string>* must, bool* wrote) {
    Table& t = n->table;
    const bool present = t.count(a.id) != 0;
    *wrote = false;
    const bool insert = a.op == Op::OtherInsert || a.op == Op::OwnInsert;
    const bool update = a.op == Op::OtherUpdate || a.op == Op::OwnUpdate;
    if (insert) {
      if (present) {
        *rcs = {SQL_ERROR};
        must->insert("23000");
        return;
      }
      t[a.id] = a.val;
      if (kind == Kind::Mixed) n->added.insert(a.id);
    } else if (!present) {
      *rcs = {SQL_SUCCESS, SQL_NO_DATA};
      return;
    } else if (update) {
      t[a.id] = a.val;
      n->changed.insert(a.id);
    } else {
      t.erase(a.id);
      if (kind == Kind::Mixed) n->removed.insert(a.id);
      n->changed.insert(a.id);
    }
    *wrote = true;
  }

  void Other(const State& st, const Action& a, std::vector<Outcome>* out) const {
    if (st.dirty) {
      // The cursor's connection holds the database's lock for its transaction's writes.
      out->push_back(Refused(st, {"HY000", "40001", "HYT00", "S1000"}, "another session's change under the lock"));
      return;
    }
    Outcome o = Base(st, {SQL_SUCCESS}, "another session's change");
    bool wrote = false;
    Change(&o.next, kind_, a, &o.rcs, &o.must, &wrote);
    // Committed at once, and what the connection sees: it holds no write of its own.
    o.next.committed = o.next.table;
    out->push_back(o);
  }

  void Own(const State& st, const Action& a, std::vector<Outcome>* out) const {
    Outcome o = Base(st, {SQL_SUCCESS}, "the connection's own change");
    bool wrote = false;
    Change(&o.next, kind_, a, &o.rcs, &o.must, &wrote);
    if (wrote && o.next.manual) o.next.dirty = true;
    out->push_back(o);
  }

  void Txn(const State& st, const Action& a, std::vector<Outcome>* out) const {
    Outcome o = Base(st, {SQL_SUCCESS}, OpName(a));
    State& n = o.next;
    if (a.op == Op::Autocommit && !a.on) {
      if (asked_.db == Db::None) {
        // Without a log every statement is final: manual commit cannot be given.
        out->push_back(Refused(st, {"HYC00", "HY092", "HY000", "S1C00"}, "manual commit without a log"));
        return;
      }
      n.manual = true;
      out->push_back(o);
      return;
    }
    if (n.manual) {
      if (a.op == Op::Rollback) RollBack(&n);
      else n.committed = n.table;  // COMMIT, or autocommit switched on
      n.dirty = false;
      n.txnOwn.clear();
      n.txnOld.clear();
      n.txnDeleted.clear();
      n.txnShown.clear();
    }
    if (a.op == Op::Autocommit) n.manual = false;
    out->push_back(o);
  }

  // The connection's writes undone: in the table, and in what the cursor holds of the
  // rows it changed itself. The application's buffers and status array stay as they are.
  void RollBack(State* n) const {
    const Table before = n->table;
    n->table = n->committed;
    std::set<int> diff;
    for (const auto& [k, v] : before) {
      auto it = n->table.find(k);
      if (it == n->table.end() || !(it->second == v)) diff.insert(k);
    }
    for (const auto& kv : n->table)
      if (!before.count(kv.first)) diff.insert(kv.first);
    for (int k : diff) {
      n->changed.insert(k);
      if (n->held.count(k)) n->held[k] = std::nullopt;
      if (kind_ == Kind::Mixed) {
        // The window may have read the rows as they were in the transaction.
        if (!n->table.count(k)) n->removed.insert(k);
        else if (!before.count(k)) n->added.insert(k);
      }
    }
    for (const auto& [k, v] : n->txnOwn) {
      if (v) n->ownWritten[k] = *v;
      else n->ownWritten.erase(k);
    }
    for (const auto& [k, v] : n->txnOld) {
      if (v) n->old[k] = *v;
      else n->old.erase(k);
    }
    for (size_t slot = 0; slot < n->rowset.size() && slot < n->rowStatus.size(); ++slot) {
      const int key = n->rowset[slot].key;
      if (key == 0 || n->rowStatus[slot] != SQL_ROW_DELETED) continue;
      // The rows the cursor deleted itself in the transaction are back in the rowset;
      // those a read found gone stay deleted there until read again.
      if (kind_ == Kind::Static ? n->txnDeleted.count(key) != 0 : n->txnShown.count(key) != 0)
        n->rowStatus[slot] = SQL_ROW_SUCCESS;
      else if (kind_ != Kind::Static && n->table.count(key)) n->rowStatus[slot] = kReadAgain;
    }
    if (kind_ == Kind::Static)
      for (int k : n->txnDeleted) n->ownDeleted.erase(k);
  }

 private:
  Conc conc_;
  Kind kind_;
  Config asked_;
  bool served_;
};

// What differs between an outcome and what the driver answered; empty when they agree.
std::vector<std::string> Match(const Outcome& o, const Observed& got) {
  std::vector<std::string> d;
  auto rcName = [](SQLRETURN rc) -> std::string {
    switch (rc) {
      case SQL_SUCCESS: return "SQL_SUCCESS";
      case SQL_SUCCESS_WITH_INFO: return "SQL_SUCCESS_WITH_INFO";
      case SQL_NO_DATA: return "SQL_NO_DATA";
      case SQL_ERROR: return "SQL_ERROR";
      case SQL_NEED_DATA: return "SQL_NEED_DATA";
      case SQL_INVALID_HANDLE: return "SQL_INVALID_HANDLE";
    }
    return std::to_string(rc);
  };
  if (std::find(o.rcs.begin(), o.rcs.end(), got.rc) == o.rcs.end()) {
    std::string want;
    for (SQLRETURN rc : o.rcs) want += (want.empty() ? "" : " or ") + rcName(rc);
    d.push_back("rc: " + rcName(got.rc) + ", want " + want);
  }
  std::set<std::string> states(got.states.begin(), got.states.end());
  if (o.must.count("*")) {
    // A refusal: one of the listed states shows, and nothing else.
    bool any = false;
    for (const std::string& s : o.may) any = any || states.count(s);
    if (!any) d.push_back("states: want one of " + [&] {
      std::string w;
      for (const std::string& s : o.may) w += s + " ";
      return w;
    }());
  } else {
    for (const std::string& s : o.must)
      if (!states.count(s)) d.push_back("states: " + s + " missing");
    for (const std::string& s : states)
      if (!o.must.count(s) && !o.may.count(s)) d.push_back("states: unexpected " + s);
  }
  if (o.fetched && got.fetched != *o.fetched)
    d.push_back("rows fetched " + std::to_string(got.fetched) + ", want " + std::to_string(*o.fetched));
  for (int i = 0; i < kMaxRowset; ++i) {
    const int want = o.next.status[size_t(i)];
    const int have = got.status[size_t(i)];
    if (o.mask[size_t(i)] != 0) {
      if (have > 5 || !(o.mask[size_t(i)] & Bit(have))) {
        std::string allowed;
        for (int s = 0; s <= 5; ++s)
          if (o.mask[size_t(i)] & Bit(s)) allowed += (allowed.empty() ? "" : "|") + std::to_string(s);
        d.push_back("status[" + std::to_string(i) + "] " + std::to_string(have) + ", want " + allowed);
      }
    } else if (want >= 0 && have != want) {
      d.push_back("status[" + std::to_string(i) + "] " + std::to_string(have) + ", want " +
                  std::to_string(want));
    }
  }
  for (int i = 0; i < kMaxRowset; ++i) {
    const BufRow& w = o.next.buf[size_t(i)];
    const BufRow& h = got.buf[size_t(i)];
    auto cmp = [&](const Cell& want, const Cell& have, const char* col) {
      if (want.kind == Cell::Unknown) return;
      if (want.kind != have.kind || (want.kind == Cell::Value && (want.num != have.num || want.text != have.text)))
        d.push_back(std::string("buffer[") + std::to_string(i) + "]." + col + " " + Show(have) +
                    ", want " + Show(want));
    };
    cmp(w.id, h.id, "id");
    cmp(w.v, h.v, "v");
    cmp(w.s, h.s, "s");
    cmp(w.mark, h.mark, "bookmark");
  }
  if (!o.rowNumbers.empty() &&
      std::find(o.rowNumbers.begin(), o.rowNumbers.end(), got.rowNumber) == o.rowNumbers.end()) {
    std::string want;
    for (long long r : o.rowNumbers) want += (want.empty() ? "" : " or ") + std::to_string(r);
    d.push_back("SQL_ATTR_ROW_NUMBER " + std::to_string(got.rowNumber) + ", want " + want);
  }
  if (!o.rowCounts.empty() && got.rowCount != -2 &&
      std::find(o.rowCounts.begin(), o.rowCounts.end(), got.rowCount) == o.rowCounts.end())
    d.push_back("SQLRowCount " + std::to_string(got.rowCount) + ", want " +
                std::to_string(o.rowCounts[0]));
  if (o.cursorRowCount && got.cursorRowCount != -2 && got.cursorRowCount != *o.cursorRowCount)
    d.push_back("SQL_DIAG_CURSOR_ROW_COUNT " + std::to_string(got.cursorRowCount) + ", want " +
                std::to_string(*o.cursorRowCount));
  if (o.gd) {
    if (!got.gotData) d.push_back("SQLGetData did not run");
    else {
      if (std::find(o.gdRcs.begin(), o.gdRcs.end(), got.gdRc) == o.gdRcs.end())
        d.push_back("SQLGetData rc " + rcName(got.gdRc));
      for (const std::string& s : o.gdMust)
        if (std::find(got.gdStates.begin(), got.gdStates.end(), s) == got.gdStates.end())
          d.push_back("SQLGetData: " + s + " missing");
      if (o.gdCell.kind != Cell::Unknown && !(o.gdCell == got.gd))
        d.push_back("SQLGetData " + Show(got.gd) + ", want " + Show(o.gdCell));
    }
  }
  if (!got.daeFault.empty()) d.push_back(got.daeFault);
  if (o.conc && got.concurrency != *o.conc)
    d.push_back("SQL_ATTR_CONCURRENCY " + std::to_string(got.concurrency) + ", want " + std::to_string(*o.conc));
  if (o.maxRows && got.maxRows != *o.maxRows)
    d.push_back("SQL_ATTR_MAX_ROWS " + std::to_string(got.maxRows) + ", want " + std::to_string(*o.maxRows));
  if (o.cursorType && got.cursorType != *o.cursorType)
    d.push_back("SQL_ATTR_CURSOR_TYPE " + std::to_string(got.cursorType) + ", want " +
                std::to_string(*o.cursorType));
  if (o.keysetSize && got.keysetSize != *o.keysetSize)
    d.push_back("SQL_ATTR_KEYSET_SIZE " + std::to_string(got.keysetSize) + ", want " +
                std::to_string(*o.keysetSize));
  if (got.table != o.next.committed)
    d.push_back("table {" + PrintTable(got.table) + "}, want {" + PrintTable(o.next.committed) + "}");
  return d;
}

// ---------------------------------------------------------------------------------------
// A run: the harness and the model side by side.


class Runner {
 public:
  Runner(const Config& cfg) : cfg_(cfg), model_(cfg, false), served_(cfg, true) {}

  bool Init(const Table& initial, std::string* why) {
    State s;
    s.table = s.committed = initial;
    s.status.assign(kMaxRowset, -1);
    s.buf.assign(kMaxRowset, BufRow{});
    states_ = {s};
    return harness_.Init(cfg_, initial, why);
  }

  const State& Front() const { return states_.front(); }

  bool Step(const Action& a, std::string* report, std::string* signature) {
    const Observed got = harness_.Do(a);
    if (std::getenv("KES_MODEL_TRACE") != nullptr) {
      std::string ids;
      for (int i = 0; i < kMaxRowset; ++i)
        if (got.status[size_t(i)] <= SQL_ROW_ERROR && got.status[size_t(i)] != SQL_ROW_NOROW)
          ids += " " + std::to_string(got.status[size_t(i)]) + ":" + Show(got.buf[size_t(i)].id);
      std::fprintf(stderr, "  %-40s rc %d fetched %lu |%s\n", Print(a).substr(0, 40).c_str(), got.rc,
                   (unsigned long)got.fetched, ids.c_str());
    }
    std::vector<State> next;
    std::vector<std::pair<const Outcome*, std::vector<std::string>>> misses;
    std::vector<std::vector<Outcome>> all;
    const bool byExpr = a.setup.order == Setup::ByExpr || a.setup.order == Setup::ByExprLabel;
    for (const State& st : states_) {
      const bool served = a.op == Op::Open ? byExpr : st.served;
      all.push_back((served ? served_ : model_).Outcomes(st, a));
    }
    for (const auto& outs : all)
      for (const Outcome& o : outs) {
        std::vector<std::string> d = Match(o, got);
        if (d.empty()) {
          State n = o.next;
          for (int i = 0; i < kMaxRowset; ++i)
            if (o.mask[size_t(i)] != 0) Put(&n, size_t(i), got.status[size_t(i)]);
          if (std::find(next.begin(), next.end(), n) == next.end()) next.push_back(std::move(n));
        } else {
          misses.emplace_back(&o, std::move(d));
        }
      }
    if (!next.empty()) {
      if (next.size() > 64) next.resize(64);
      states_ = std::move(next);
      return true;
    }
    // Report the outcomes closest to the answer.
    std::stable_sort(misses.begin(), misses.end(),
                     [](const auto& x, const auto& y) { return x.second.size() < y.second.size(); });
    std::ostringstream r;
    r << "step: " << Print(a) << "\n";
    r << "driver: rc " << got.rc << " states";
    for (const std::string& s : got.states) r << " " << s;
    r << " fetched " << got.fetched << " status";
    for (SQLUSMALLINT s : got.status) r << " " << s;
    r << "\n";
    if (!harness_.Text().empty()) r << harness_.Text();
    const size_t show = std::min<size_t>(misses.size(), 3);
    for (size_t i = 0; i < show; ++i) {
      r << "  allowed (" << misses[i].first->what << "):\n";
      for (const std::string& d : misses[i].second) r << "    " << d << "\n";
    }
    *report = r.str();
    std::string category = misses.empty() ? "none" : misses[0].second.front();
    category = category.substr(0, category.find_first_of(" [:"));
    *signature = OpName(a) + "|" + category + "|" + (misses.empty() ? "" : misses[0].first->what);
    return false;
  }

 private:
  Config cfg_;
  Model model_, served_;
  Harness harness_;
  std::vector<State> states_;
};

}  // namespace

RunResult Run(const Config& cfg, const Table& initial, const std::vector<Action>& steps) {
  RunResult res;
  Runner r(cfg);
  std::string why;
  if (!r.Init(initial, &why)) {
    res.ok = false;
    res.report = why;
    res.signature = "init";
    return res;
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    ++res.steps;
    if (i == 0 && steps[i].op != Op::Open) {
      res.ok = false;
      res.report = "the first step must open the cursor";
      res.signature = "bad steps";
      return res;
    }
    if (!r.Step(steps[i], &res.report, &res.signature)) {
      res.ok = false;
      res.failedStep = i;
      return res;
    }
  }
  return res;
}

Random RunRandom(const Config& cfg, uint64_t seed, size_t count) {
  Random out;
  Gen gen(cfg, seed);
  out.initial = gen.Initial();
  Runner r(cfg);
  std::string why;
  if (!r.Init(out.initial, &why)) {
    out.result.ok = false;
    out.result.report = why;
    return out;
  }
  for (size_t i = 0; i < count; ++i) {
    const Action a = i == 0 ? gen.OpenStep() : gen.Next(r.Front());
    out.steps.push_back(a);
    ++out.result.steps;
    if (!r.Step(a, &out.result.report, &out.result.signature)) {
      out.result.ok = false;
      out.result.failedStep = i;
      return out;
    }
  }
  return out;
}

void Shrink(const Config& cfg, Table* initial, std::vector<Action>* steps, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  RunResult first = Run(cfg, *initial, *steps);
  if (first.ok) return;
  const std::string sig = first.signature;
  steps->resize(first.failedStep + 1);
  auto fails = [&](const Table& t, const std::vector<Action>& s, size_t* at) {
    RunResult r = Run(cfg, t, s);
    if (r.ok || r.signature != sig) return false;
    *at = r.failedStep;
    return true;
  };
  bool progress = true;
  while (progress && std::chrono::steady_clock::now() < until) {
    progress = false;
    for (size_t chunk = std::max<size_t>(1, steps->size() / 2); chunk >= 1; chunk /= 2) {
      for (size_t i = 1; i + chunk <= steps->size() && std::chrono::steady_clock::now() < until;) {
        std::vector<Action> trial(steps->begin(), steps->begin() + long(i));
        trial.insert(trial.end(), steps->begin() + long(i + chunk), steps->end());
        size_t at = 0;
        if (fails(*initial, trial, &at)) {
          trial.resize(at + 1);
          *steps = trial;
          progress = true;
        } else {
          i += chunk;
        }
      }
      if (chunk == 1) break;
    }
    for (auto it = initial->begin(); it != initial->end() && std::chrono::steady_clock::now() < until;) {
      Table trial = *initial;
      trial.erase(it->first);
      size_t at = 0;
      if (fails(trial, *steps, &at)) {
        const int gone = it->first;
        *initial = trial;
        steps->resize(at + 1);
        it = initial->upper_bound(gone);
        progress = true;
      } else {
        ++it;
      }
    }
    // Plainer buffers where the fault does not need them.
    for (size_t i = 0; i < steps->size() && std::chrono::steady_clock::now() < until; ++i) {
      if ((*steps)[i].op != Op::Open) continue;
      const std::vector<std::function<void(Setup*)>> plainer = {
          [](Setup* s) { s->rowWise = false; }, [](Setup* s) { s->offset = 0; },
          [](Setup* s) { s->wide = false; },    [](Setup* s) { s->opArray = false; },
          [](Setup* s) { s->maxRows = 0; },     [](Setup* s) { s->getData = false; },
          [](Setup* s) { s->bookmarks = false; }};
      for (const auto& change : plainer) {
        std::vector<Action> trial = *steps;
        Setup before = trial[i].setup;
        change(&trial[i].setup);
        if (trial[i].setup == before) continue;
        size_t at = 0;
        if (fails(*initial, trial, &at)) {
          trial.resize(at + 1);
          *steps = trial;
          progress = true;
        }
      }
    }
  }
}

}  // namespace cm
