// ixr_translator.h -- the state of one translation, shared by the files that translate one
// area each: ixr_translate.cpp (scopes, queries, INSERT/UPDATE/DELETE and the entry
// points), ixr_translate_expr.cpp (typing and emission of expressions) and
// ixr_translate_func.cpp (built-in functions and aggregates).
// Internal to those files: the rest of the runtime sees ixr_translate.h.
// Threading: a Translator lives for one translation on one thread.
// Not here: parsing (the tree arrives whole) and running the SQL it makes.
#pragma once

#include "platform/informix/ixr_convert.h"
#include "platform/informix/ixr_translate.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ixr {

// The call of conversion function fn (ix_conv, ix_store) on sql.
std::string convCall(const char* fn, const std::string& sql, const IxType& from, const IxType& to);

// The tables one query level sees; a correlated name walks up to the parent.
struct Scope {
  Scope* parent = nullptr;
  std::vector<TableRef*> tables;
  std::vector<std::string> names;     // name each table answers to (alias or table name)
  std::vector<std::string> sqlAlias;  // unique alias in the emitted SQL
  bool aggOk = false;                 // aggregates of this level may appear here
  bool unqualified = false;           // CHECK constraints: columns without a table alias
  bool bare = false;                  // one table: its own columns named without its alias
};

bool isNullLit(const Expr* e);
// SQL terms joined by op (" AND ", " OR "), parenthesised as a whole (one term stands as
// it is). SQLite counts a
// flat chain of n terms as n levels deep and refuses one of a thousand: the terms go in
// a balanced tree of groups, which SQLite evaluates in the same order, stopping where the
// flat chain stops, to the same value.
std::string joinTerms(std::vector<std::string> terms, const char* op);
// Whether e reads a column of a table as the table stores it (not one of a view or a
// derived table, whose values may be computed), out of `tables`, its query level's FROM.
// Such a value already fits its column's type; arithmetic on one need not fit it.
bool readsStoredColumn(const Expr* e, const std::vector<TableRef*>& tables);
// The function that checks a computed value of type `from` stored into `to`, of the same
// store: ix_ifit for an integer kept as it is (SMALLINT, INTEGER, SERIAL, DATE), which
// only compares, ix_conv for the rest.
const char* rangeCheck(const IxType& from, const IxType& to);
// COUNT, whose SQLite value is an integer although its type is a DECIMAL.
bool isCountAgg(const Expr* e);
// The type of a result one of whose values may be a marker's: wide enough for any value
// of the kind `t` stands for, so that fetching it cuts nothing.
IxType markerResultType(const IxType& t);
// The type of a result that answers either a value of `t` or one of `other`: text as
// long as the longer of the two, so that no value of either is cut; `t` for the rest.
IxType widerText(const IxType& t, const IxType& other);
// The type of a UNION column, or of a CASE, NVL or DECODE, that answers values of `t`
// and of `u`: the wider number (FLOAT over DECIMAL over the integers, every scale kept),
// text as long as the longer text, a DATETIME or INTERVAL qualifier that spans both; `t`
// for other mixes. `first` is the expression that gave `t`: a NULL there gives way to
// any type.
IxType widerType(const IxType& t, const IxType& u, const Expr* first = nullptr);
// The type of a CASE, NVL or DECODE that answers a value of t or one of u: the wider of
// two numbers, DATETIMEs or INTERVALs, text as long as the longer text, t for the rest.
IxType resultType(const IxType& t, const IxType& u);
// The collation under which SQLite compares values of type t as Informix compares them
// (DECIMAL and MONEY by their value whatever their scale, character text without its
// trailing blanks), or null where SQLite's own order is Informix's.
const char* collationOf(const IxType& t);
// The value of an integer literal's text clamped to [lo, hi]: a literal may have any
// number of digits.
int literalInt(const std::string& text, int lo, int hi);

// Two passes per expression: typing resolves names against the scopes and gives every
// node its Informix type (markers take the type of what they meet); emission then writes
// SQLite SQL. The first failure is kept in err_; later steps return it unchanged.
class Translator {
 public:
  Translator(TransCtx& ctx, Ast& ast, Translation& out) : ctx_(ctx), ast_(ast), out_(out) {
    out_.markers.assign(static_cast<size_t>(ast.markers), MarkerTarget{});
  }

  IxError stmt(Stmt* st);
  IxError query(Select* s, Scope* parent, std::string& sql, std::vector<ResultCol>& cols, bool top,
                const char* colPrefix = nullptr);
  IxError check(Expr* e, const TableDef& t, std::string& sql);

  // The SQL of one link of arithmetic or ||: x op y in SQLite's own operator (Infix), a
  // DECIMAL function of x and y (Decimal), or DATETIME or INTERVAL steps that take x to
  // the link's value with y (Temporal).
  struct LinkSql {
    enum Kind { Infix, Decimal, Temporal } kind;
    char op;  // '+', '-', '*', '/', '|'
    std::string x, y;
    std::string steps;  // Temporal: the steps, as appendTemporalStep() writes them
  };

 private:
  TransCtx& ctx_;
  Ast& ast_;
  Translation& out_;
  std::deque<Scope> scopes_;
  std::set<std::string> aliases_;
  std::map<std::string, int> aliasNext_;  // uniqueAlias()'s next number for a base
  std::map<const Select*, std::string> subSql_;  // the SQL of every subquery, made at typing
  std::map<const Select*, ResultCol> subCol_;    // the column of each one-column subquery
  // The link whose SQL emit() leaves to emitLinks(), the chain so far, answering leftMark_
  // in its place.
  const Expr* chainLeft_ = nullptr;
  std::string leftMark_;
  IxError err_;

  IxError fail(IxError e) {
    if (!err_) err_ = std::move(e);
    return err_;
  }

  Scope* newScope(Scope* parent) {
    scopes_.emplace_back();
    scopes_.back().parent = parent;
    return &scopes_.back();
  }

  // base, or base_2, base_3, ... whichever is free first. Names are never given back, so
  // the search for one base goes on where it stopped: a compound of thousands of members
  // over one table would search past each taken name again.
  std::string uniqueAlias(const std::string& base) {
    std::string a = base;
    for (int& n = aliasNext_.try_emplace(base, 2).first->second; aliases_.count(a); ++n)
      a = base + "_" + std::to_string(n);
    aliases_.insert(a);
    return a;
  }

  // The host variable's type of marker k, or null when its neighbours choose one.
  const IxType* hostOf(int k) const {
    if (!ctx_.hosts || k < 0 || static_cast<size_t>(k) >= ctx_.hosts->size()) return nullptr;
    const IxType& t = (*ctx_.hosts)[static_cast<size_t>(k)];
    return t.code >= 0 ? &t : nullptr;
  }

  // A marker takes the first type it meets (a negated marker too); `store` when its
  // value is stored into that column. Met `beside` a constant or another marker it keeps
  // its host variable's type instead.
  void target(Expr* e, const IxType& t, const std::string& column = {}, bool store = false,
              const Expr* beside = nullptr) {
    if (e->kind == ExprKind::Marker) {
      auto& m = out_.markers[static_cast<size_t>(e->marker)];
      if (!m.known) {
        m.hostTyped = !store && beside &&
                      (beside->kind == ExprKind::Literal || beside->kind == ExprKind::Marker ||
                       beside->kind == ExprKind::DatetimeLiteral ||
                       beside->kind == ExprKind::IntervalLiteral);
        const IxType* h = m.hostTyped ? hostOf(e->marker) : nullptr;
        m.type = h ? *h : t;
        m.known = true;
        m.store = store;
        m.column = column;
      }
      e->type = m.hostTyped && hostOf(e->marker) ? m.type : t;
      e->typed = true;
    } else if (e->kind == ExprKind::Negate && !e->args.empty()) {
      target(e->args[0], t, column, store, beside);
    }
  }

  // Scopes, queries and data changes (ixr_translate.cpp).
  IxError tableRef(TableRef* r, Scope* sc, Scope* outer);
  IxError expandItems(SelectCore* c, Scope* sc, std::vector<SelItem>& items);
  uint64_t refMask(Expr* e);
  void conjuncts(Expr* e, std::vector<Expr*>& out);
  IxError insert(Stmt* st);
  IxError update(Stmt* st);
  IxError remove(Stmt* st);
  IxError targetTable(Stmt* st, Scope*& sc);
  IxError whereClause(Stmt* st, Scope* sc, std::string sql, Op op, int type, int positionedType);

  // Expressions (ixr_translate_expr.cpp).
  IxError type(Expr* e, Scope* sc);
  IxError typeBin(Expr* e);
  IxError typeCol(Expr* e, Scope* sc);
  std::string emit(Expr* e, Scope* sc);
  std::string emitChain(Expr* e, const char* op, Scope* sc);
  // store: the value is stored as a value of want (a column, CAST), not only read as one.
  std::string emitAs(Expr* e, const IxType& want, Scope* sc, bool store = false);
  // `fn`: the function that converts (ix_store: refusing text longer than `to`).
  std::string emitConv(const std::string& sql, const IxType& from, const IxType& to,
                       bool store = false, const char* fn = "ix_conv");
  // e stored into a column of type col (INSERT values, UPDATE SET): as emitAs, and in a
  // MODE ANSI database a character column refuses a longer value.
  std::string emitStore(Expr* e, const IxType& col, Scope* sc);
  std::string emitCmp(Expr* l, const std::string& op, Expr* r, Scope* sc);
  std::string emitBin(Expr* e, Scope* sc);
  LinkSql linkSql(Expr* e, Scope* sc);
  std::string temporalAcc(Expr* e, const IxType& want, Scope* sc, std::string& steps);
  std::string runSql(LinkSql::Kind kind, const std::string& ops, std::vector<std::string> vals);
  std::string emitLinks(Expr* e, Scope* sc);
  std::string constSql(Expr* e, const IxType& want, bool store = false);
  std::string constCmp(Expr* e, const IxType& want);
  // Where SQLite compares the values of an expression itself (ORDER BY, GROUP BY, the
  // items of DISTINCT and UNION, MIN and MAX, DISTINCT aggregates, the left of IN), it
  // compares under the collation of the expression's type: emitKey states it unless the
  // expression is a column declared with it. Explicit collations also climb out of the
  // expressions that hold them in SQLite, so a key that states none could take another's.
  bool declaredCol(const Expr* e, Scope* sc) const;
  std::string emitKey(Expr* e, Scope* sc);
  // sql: e's own SQL (asIs) or e converted to t.
  std::string keySql(Expr* e, const IxType& t, std::string sql, bool asIs, Scope* sc);
  // A DECIMAL value as text: COUNT and what passes its value on unchanged (a subquery,
  // a view's column) give SQLite integers, which sort apart from every text.
  bool decTextual(const Expr* e, Scope* sc) const;
  std::string decText(Expr* e, std::string sql, Scope* sc);
  std::string emitIn(Expr* e, Scope* sc);
  std::string emitCase(Expr* e, Scope* sc);

  // Functions and aggregates (ixr_translate_func.cpp).
  IxError typeFunc(Expr* e, Scope* sc);
  std::string emitFunc(Expr* e, Scope* sc);
};

}  // namespace ixr
