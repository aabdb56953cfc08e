// ixr_translate.cpp -- resolution and SQLite emission of Informix DML: the scopes of
// every query level, SELECT with UNION, Informix OUTER tables (their WHERE conditions
// become LEFT JOIN conditions), ORDER BY ordinals and names, FIRST/SKIP, and INSERT,
// UPDATE and DELETE with their SERIAL and WHERE CURRENT OF bookkeeping. Every table gets
// a unique SQL alias so that correlated references cannot be captured by an inner table.
// Threading: one translation at a time per session.
// Not here: expressions (ixr_translate_expr.cpp) and functions (ixr_translate_func.cpp).
#include "platform/informix/ixr_translator.h"

#include "platform/informix/ixr_datetime.h"
#include "platform/informix/ixr_decimal.h"
#include "platform/informix/ixr_db.h"
#include "platform/informix/ixr_stack.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>

namespace ixr {
namespace {

// Whether result column k of a member of a query, whose FROM has been resolved, is a
// column of a table as the table stores it (no expression), * expanded.
bool selectsColumn(const SelectCore* c, size_t k) {
  for (const SelItem& it : c->items) {
    if (it.expr->kind != ExprKind::Star) {
      if (k == 0) return it.expr->depth == 0 && readsStoredColumn(it.expr, c->from);
      --k;
      continue;
    }
    for (const TableRef* r : c->from) {
      const std::string& name = r->alias.empty() ? r->table.name : r->alias;
      if (r->def == nullptr || (!it.expr->qual.empty() && it.expr->qual != name)) continue;
      if (k < r->def->cols.size()) return r->subquery == nullptr && r->def->tabtype == 'T';
      k -= r->def->cols.size();
    }
  }
  return false;
}

// Whether result column k of every member of a query is a column of a table as stored.
bool selectsColumn(const Select* q, size_t k) {
  for (const SelectCore* c : q->cores)
    if (!selectsColumn(c, k)) return false;
  return true;
}

bool hasAggregate(const Expr* e) {
  if (e->aggregate) return true;
  for (const Expr* a : e->args)
    if (hasAggregate(a)) return true;
  return false;
}

std::string resultName(const SelItem& it) {
  if (!it.alias.empty()) return it.alias;
  const Expr* e = it.expr;
  if (e->kind == ExprKind::Column) return e->rowid ? "rowid" : e->text;
  if (e->kind == ExprKind::Function && e->aggregate) {
    if (e->op == "count" && e->args[0]->kind == ExprKind::Star) return "(count(*))";
    return "(" + e->op + ")";
  }
  if (e->kind == ExprKind::Literal || e->kind == ExprKind::DatetimeLiteral ||
      e->kind == ExprKind::IntervalLiteral)
    return "(constant)";
  return "(expression)";
}

}  // namespace

// ------------------------------------------------------------------------- scopes

IxError Translator::tableRef(TableRef* r, Scope* sc, Scope* outer) {
  std::string answer;
  if (r->subquery) {
    std::string sql;
    std::vector<ResultCol> cols;
    if (auto e = query(r->subquery, outer, sql, cols, false)) return fail(e);
    auto def = std::make_shared<TableDef>();
    def->name = r->alias.empty() ? "(subquery)" : r->alias;
    def->tabtype = 'Q';
    for (size_t i = 0; i < cols.size(); ++i) {
      ColumnDef c;
      c.name = cols[i].name;
      c.type = cols[i].type;
      c.colno = static_cast<int>(i + 1);
      def->cols.push_back(c);
    }
    out_.keep.push_back(def);
    r->def = def.get();
    subSql_[r->subquery] = sql;
    answer = r->alias;
  } else {
    TableRefPtr def;
    if (auto e = ctx_.catalog->lookup(r->table, def)) return fail(e);
    out_.keep.push_back(def);
    r->def = def.get();
    answer = r->alias.empty() ? r->table.name : r->alias;
  }
  sc->tables.push_back(r);
  sc->names.push_back(answer);
  sc->sqlAlias.push_back(uniqueAlias(answer.empty() ? "q" : answer));
  return {};
}

// ------------------------------------------------------------------------- queries

IxError Translator::expandItems(SelectCore* c, Scope* sc, std::vector<SelItem>& items) {
  for (const SelItem& it : c->items) {
    if (it.expr->kind != ExprKind::Star) {
      items.push_back(it);
      continue;
    }
    bool any = false;
    for (size_t t = 0; t < sc->tables.size(); ++t) {
      if (!it.expr->qual.empty() && sc->names[t] != it.expr->qual) continue;
      any = true;
      const TableDef* def = sc->tables[t]->def;
      for (size_t k = 0; k < def->cols.size(); ++k) {
        Expr* col = ast_.expr(ExprKind::Column, it.expr->pos);
        col->text = def->cols[k].name;
        col->qual = sc->names[t];
        col->tableIdx = static_cast<int>(t);
        col->colIdx = static_cast<int>(k);
        col->type = def->cols[k].type;
        col->typed = true;
        items.push_back({col, {}});
      }
    }
    if (!any)
      return fail(ixErr(it.expr->qual.empty() ? IXR_E_SYNTAX : IXR_E_NO_TABLE,
                        it.expr->qual.empty() ? "*" : it.expr->qual));
  }
  return {};
}

uint64_t Translator::refMask(Expr* e) {
  uint64_t m = 0;
  if (e->kind == ExprKind::Column && e->depth == 0 && e->tableIdx >= 0 && e->tableIdx < 64)
    m |= 1ull << e->tableIdx;
  for (Expr* a : e->args) m |= refMask(a);
  return m;
}

void Translator::conjuncts(Expr* e, std::vector<Expr*>& out) {
  if (e->kind == ExprKind::And) {
    for (Expr* a : e->args) conjuncts(a, out);
  } else {
    out.push_back(e);
  }
}

IxError Translator::query(Select* s, Scope* parent, std::string& sql, std::vector<ResultCol>& cols,
                          bool top, const char* colPrefix) {
  std::vector<std::vector<SelItem>> allItems;
  std::vector<Scope*> coreScopes;
  std::vector<std::string> coreSql;
  for (size_t ci = 0; ci < s->cores.size(); ++ci) {
    SelectCore* c = s->cores[ci];
    Scope* sc = newScope(parent);
    coreScopes.push_back(sc);
    for (TableRef* r : c->from)
      if (tableRef(r, sc, parent)) return err_;
    for (TableRef* r : c->from) {
      if (r->on && type(r->on, sc)) return err_;
      for (Expr* on : r->closes)
        if (on && type(on, sc)) return err_;
    }
    if (c->where && type(c->where, sc)) return err_;
    std::vector<SelItem> items;
    if (expandItems(c, sc, items)) return err_;
    sc->aggOk = true;
    for (SelItem& it : items)
      if (!it.expr->typed && type(it.expr, sc)) return err_;
    for (Expr* g : c->groupBy)
      if (!(g->kind == ExprKind::Literal && g->literal == LiteralKind::Int)) {
        sc->aggOk = false;
        if (type(g, sc)) return err_;
      }
    sc->aggOk = true;
    if (c->having && type(c->having, sc)) return err_;
    if (c->first) {
      if (type(c->first, sc)) return err_;
      target(c->first, tInteger());
    }
    if (c->skip) {
      if (type(c->skip, sc)) return err_;
      target(c->skip, tInteger());
    }
    if (ci == 0) {
      for (SelItem& it : items)
        cols.push_back({resultName(it), isNullLit(it.expr) ? IxType{} : it.expr->type});
    } else if (items.size() != cols.size()) {
      return fail(ixErr(IXR_E_INSERT_COUNT));
    } else {
      for (size_t k = 0; k < items.size(); ++k)
        if (!isNullLit(items[k].expr))
          cols[k].type = widerType(cols[k].type, items[k].expr->type, allItems[0][k].expr);
    }
    allItems.push_back(std::move(items));
  }
  bool compound = s->cores.size() > 1;
  bool distinct = !compound && s->cores[0]->distinct;
  // ORDER BY: ordinals, result names, or (simple queries) any expression of the query.
  std::vector<std::string> orderSql;
  for (OrderItem& oi : s->order) {
    Expr* e = oi.expr;
    int ord = 0;
    if (e->kind == ExprKind::Literal && e->literal == LiteralKind::Int) {
      ord = literalInt(e->text, INT_MIN, INT_MAX);
      if (ord < 1 || ord > static_cast<int>(cols.size())) return fail(ixErr(IXR_E_SYNTAX, e->text));
    } else if (e->kind == ExprKind::Column) {
      const auto& items = allItems[0];
      for (size_t k = 0; k < items.size() && !ord; ++k) {
        if (e->qual.empty() && !items[k].alias.empty() && items[k].alias == e->text)
          ord = static_cast<int>(k + 1);
      }
      if (!ord && (compound || distinct)) {
        for (size_t k = 0; k < items.size() && !ord; ++k) {
          const Expr* ie = items[k].expr;
          if (ie->kind == ExprKind::Column && ie->text == e->text &&
              (e->qual.empty() ||
               e->qual == coreScopes[0]->names[static_cast<size_t>(ie->tableIdx)]))
            ord = static_cast<int>(k + 1);
        }
        if (!ord) return fail(ixErr(IXR_E_ORDER_NOT_SELECTED, e->text));
      }
    } else if (compound || distinct) {
      return fail(ixErr(IXR_E_ORDER_NOT_SELECTED, "(expression)"));
    }
    std::string dir = oi.desc ? " DESC" : "";
    if (ord) {
      orderSql.push_back(std::to_string(ord) + dir);
    } else {
      Scope* sc = coreScopes[0];
      sc->aggOk = true;
      if (type(e, sc)) return err_;
      orderSql.push_back(emitKey(e, sc) + dir);
    }
  }
  // Positioned updates need the rowid of the row under the cursor.
  SelectCore* c0 = s->cores[0];
  bool rowid = top && s->forUpdate && !compound && c0->from.size() == 1 && !c0->from[0]->subquery &&
               c0->groupBy.empty() && !c0->distinct && !c0->having;
  for (const SelItem& it : allItems[0])
    if (it.expr->aggregate) rowid = false;
  // Emission.
  for (size_t ci = 0; ci < s->cores.size(); ++ci) {
    SelectCore* c = s->cores[ci];
    Scope* sc = coreScopes[ci];
    // Over one table a column needs no qualifier: SQLite looks a bare name up in the
    // innermost FROM first, and the shorter text compiles markedly faster. ORDER BY,
    // emitted above, keeps it, since SQLite takes a bare name there for a result name.
    sc->bare = sc->tables.size() == 1 && !sc->tables[0]->subquery;
    std::string q = "SELECT ";
    if (c->distinct) q += "DISTINCT ";
    // The rows of a query compare when they are made distinct, sorted or grouped by a
    // position, or read by a query around this one.
    const bool compared = !top || c->distinct || !s->order.empty() || !c->groupBy.empty();
    const auto& items = allItems[ci];
    for (size_t k = 0; k < items.size(); ++k) {
      if (k) q += ", ";
      // Members whose values are kept like the result's need no conversion (a shorter
      // text stays as it is); others convert to the result type. Rows compare (DISTINCT,
      // UNION, ORDER BY a position, a query around this one) under the result type's
      // collation; COUNT alone, whose values are integers, keeps SQLite's count of a
      // table's rows.
      Expr* ie = items[k].expr;
      const IxType& it = ie->type;
      bool keep = !compound || isNullLit(ie) ||
                  (storeOf(it.code) == storeOf(cols[k].type.code) &&
                   (storeOf(it.code) != Store::DateTime || it.len == cols[k].type.len));
      std::string x = keep ? emit(ie, sc) : emitAs(ie, cols[k].type, sc);
      if (compound)
        x = keySql(ie, cols[k].type, std::move(x), keep, sc);
      else if (compared && !isCountAgg(ie))
        x = keySql(ie, it, std::move(x), true, sc);
      q += x;
      if (ci == 0) {
        std::string name =
            colPrefix ? std::string(colPrefix) + std::to_string(k + 1) : cols[k].name;
        // The statement's own results are read by position: a column that already
        // bears its name needs no AS. Nested queries keep theirs for the query around them.
        std::string as = quoteId(name);
        if (!top || x != as) q += " AS " + as;
      }
    }
    if (ci == 0 && rowid) q += ", " + quoteId(sc->sqlAlias[0]) + ".rowid";
    bool hasWhere = false;
    if (!c->from.empty()) {
      // Informix OUTER tables: the WHERE conditions that tie an outer table to the
      // tables before it become its LEFT JOIN condition.
      std::vector<Expr*> conj;
      if (c->where) conjuncts(c->where, conj);
      std::vector<bool> moved(conj.size(), false);
      q += " FROM ";
      const auto refSql = [&](size_t t) {
        TableRef* r = c->from[t];
        std::string ref = r->subquery ? "(" + subSql_[r->subquery] + ")" : r->def->sqlName();
        std::string alias = quoteId(sc->sqlAlias[t]);
        if (ref != alias) ref += " AS " + alias;
        return ref;
      };
      const auto bitOf = [](size_t t) { return t < 64 ? 1ull << t : 0; };
      // The conditions not yet placed that name a table of `touch` and only tables of
      // `seen`, as one ON condition.
      const auto onFor = [&](uint64_t touch, uint64_t seen) {
        std::vector<std::string> on;
        for (size_t k = 0; k < conj.size(); ++k) {
          if (moved[k]) continue;
          const uint64_t m = refMask(conj[k]);
          if ((m & touch) && (m & ~seen) == 0) {
            on.push_back(emit(conj[k], sc));
            moved[k] = true;
          }
        }
        return on.empty() ? std::string("1") : joinTerms(std::move(on), " AND ");
      };
      // An OUTER item from table t, outer to the tables of `seen`: a table, or a group
      // whose members join each other on their own conditions (an OUTER member of it
      // outer to the members before it), the whole left-joined on the conditions that
      // tie it to what came before.
      std::function<std::string(size_t, uint64_t)> outerItem = [&](size_t t, uint64_t seen) {
        const size_t end = t + static_cast<size_t>(std::max(1, c->from[t]->outerSpan));
        uint64_t all = 0;
        for (size_t k = t; k < end; ++k) all |= bitOf(k);
        std::string item = refSql(t);
        if (end > t + 1) {
          uint64_t have = bitOf(t);
          for (size_t k = t + 1; k < end;) {
            if (c->from[k]->outer) {
              const size_t next = k + static_cast<size_t>(std::max(1, c->from[k]->outerSpan));
              item += " " + outerItem(k, have);
              for (; k < next; ++k) have |= bitOf(k);
            } else {
              have |= bitOf(k);
              item += " JOIN " + refSql(k) + " ON " + onFor(bitOf(k), have);
              ++k;
            }
          }
          item = "(" + item + ")";
        }
        return "LEFT JOIN " + item + " ON " + onFor(all, seen | all);
      };
      uint64_t before = 0;
      for (size_t t = 0; t < c->from.size(); ++t) {
        TableRef* r = c->from[t];
        std::string ref = refSql(t);
        uint64_t bit = bitOf(t);
        // A table that opens a group carries no ON: the group's comes where it ends.
        const std::string groups(static_cast<size_t>(r->opens), '(');
        const std::string on =
            r->opens > 0 ? "" : " ON " + (r->on ? emit(r->on, sc) : std::string("1"));
        if (t == 0) {
          q += groups + ref;
        } else if (r->join == JoinKind::Inner) {
          q += " JOIN " + groups + ref + on;
        } else if (r->join == JoinKind::Left) {
          q += " LEFT JOIN " + groups + ref + on;
        } else if (r->join == JoinKind::Right) {
          q += " RIGHT JOIN " + groups + ref + on;
        } else if (r->outer) {
          q += " " + outerItem(t, before);
          const size_t last = t + static_cast<size_t>(std::max(1, r->outerSpan)) - 1;
          for (; t < last; ++t) before |= bitOf(t);
          r = c->from[t];
          bit = bitOf(t);
        } else {
          q += ", " + groups + ref;
        }
        for (Expr* end : r->closes) q += end ? ") ON " + emit(end, sc) : std::string(")");
        before |= bit;
      }
      std::vector<std::string> where;
      for (size_t k = 0; k < conj.size(); ++k)
        if (!moved[k]) where.push_back(emit(conj[k], sc));
      if (!where.empty()) {
        q += " WHERE " + joinTerms(std::move(where), " AND ");
        hasWhere = true;
      }
    } else if (c->where) {
      q += " WHERE " + emit(c->where, sc);
      hasWhere = true;
    }
    if (!c->groupBy.empty()) {
      q += " GROUP BY ";
      for (size_t k = 0; k < c->groupBy.size(); ++k) {
        if (k) q += ", ";
        Expr* g = c->groupBy[k];
        q += g->kind == ExprKind::Literal ? g->text : emitKey(g, sc);
      }
    }
    if (c->having) {
      // HAVING without GROUP BY over a query without aggregates filters rows.
      bool agg = !c->groupBy.empty() || hasAggregate(c->having);
      for (const SelItem& it : items) agg = agg || hasAggregate(it.expr);
      std::string h = emit(c->having, sc);
      if (agg)
        q += " HAVING " + h;
      else
        q += (hasWhere ? " AND " : " WHERE ") + h;
    }
    coreSql.push_back(q);
  }
  if (err_) return err_;
  sql.clear();
  // SQLite takes at most 500 members in one compound SELECT (it recurses once per member).
  // Longer lists, which applications generate to insert many rows in one statement, go in
  // groups, each a query of its own in a compound of groups: the same rows, in the same
  // order for UNION ALL, since either operator is associative. In a list that mixes them,
  // whatever comes up to the last UNION's right member is made distinct whatever joins it,
  // so that part is one UNION of its members and the rest a UNION ALL after it.
  constexpr size_t kMembers = 500, kGroup = 250;
  auto grouped = [&](std::vector<std::string> members, const char* op) {
    while (members.size() > kMembers) {
      std::vector<std::string> groups;
      for (size_t k = 0; k < members.size(); k += kGroup) {
        std::string g = "SELECT * FROM (";
        for (size_t j = k; j < std::min(members.size(), k + kGroup); ++j)
          g += (j > k ? op : "") + members[j];
        groups.push_back(g + ")");
      }
      members.swap(groups);
    }
    return members;
  };
  std::vector<bool> unionAll = s->unionAll;
  if (coreSql.size() > kMembers) {
    bool all = unionAll[0];
    if (!std::all_of(unionAll.begin(), unionAll.end(), [&](bool a) { return a == all; })) {
      const auto lastUnion = static_cast<size_t>(
          std::find(unionAll.rbegin(), unionAll.rend(), false).base() - unionAll.begin());
      // Members 0 .. lastUnion (the operator at lastUnion - 1 joins the last two of them).
      std::vector<std::string> head(coreSql.begin(),
                                    coreSql.begin() + static_cast<std::ptrdiff_t>(lastUnion + 1));
      head = grouped(std::move(head), " UNION ");
      std::string one = "SELECT * FROM (";
      for (size_t k = 0; k < head.size(); ++k) one += (k ? " UNION " : "") + head[k];
      coreSql.erase(coreSql.begin(), coreSql.begin() + static_cast<std::ptrdiff_t>(lastUnion));
      coreSql[0] = one + ")";
      all = true;
    }
    coreSql = grouped(std::move(coreSql), all ? " UNION ALL " : " UNION ");
    unionAll.assign(coreSql.size() - 1, all);
  }
  for (size_t ci = 0; ci < coreSql.size(); ++ci) {
    if (ci) sql += unionAll[ci - 1] ? " UNION ALL " : " UNION ";
    sql += coreSql[ci];
  }
  if (!orderSql.empty()) {
    sql += " ORDER BY ";
    for (size_t k = 0; k < orderSql.size(); ++k) sql += (k ? ", " : "") + orderSql[k];
  }
  if (c0->first || c0->skip) {
    sql +=
        " LIMIT " + (c0->first ? emitAs(c0->first, tInteger(), coreScopes[0]) : std::string("-1"));
    if (c0->skip) sql += " OFFSET " + emitAs(c0->skip, tInteger(), coreScopes[0]);
  }
  if (top) out_.hasRowid = rowid;
  return err_;
}

// ------------------------------------------------------------------------- DML

IxError Translator::targetTable(Stmt* st, Scope*& sc) {
  sc = newScope(nullptr);
  ast_.refs.emplace_back();
  TableRef* r = &ast_.refs.back();
  r->table = st->table;
  if (auto e = tableRef(r, sc, nullptr)) return e;
  if (r->def->tabtype == 'V') return fail(ixErr(IXR_E_UNSUPPORTED, "a view cannot be changed"));
  if (r->def->schema == "sysmaster")
    return fail(ixErr(IXR_E_UNSUPPORTED, "the sysmaster database cannot be changed"));
  out_.target = out_.keep.back();
  // Inside UPDATE and DELETE the table is named by itself, not by an alias.
  sc->sqlAlias[0] = r->def->name;
  return {};
}

IxError Translator::insert(Stmt* st) {
  Scope* sc;
  if (auto e = targetTable(st, sc)) return e;
  const TableDef& t = *out_.target;
  std::vector<int> idx;
  if (st->cols.empty()) {
    for (size_t k = 0; k < t.cols.size(); ++k) idx.push_back(static_cast<int>(k));
  } else {
    for (const auto& c : st->cols) {
      int k = t.find(c);
      if (k < 0) return fail(ixErr(IXR_E_NO_COLUMN, c));
      idx.push_back(k);
    }
  }
  std::vector<std::string> vals;
  if (!st->select) {
    if (st->values.size() != idx.size()) return fail(ixErr(IXR_E_INSERT_COUNT));
    Scope* vs = newScope(nullptr);
    for (size_t k = 0; k < st->values.size(); ++k) {
      Expr* v = st->values[k];
      const ColumnDef& col = t.cols[static_cast<size_t>(idx[k])];
      if (v->kind == ExprKind::Marker) target(v, col.type, col.name, true);
      if (type(v, vs)) return err_;
      if (isBlobType(col.type.code) && v->kind == ExprKind::Literal &&
          v->literal == LiteralKind::String)
        return fail(ixErr(IXR_E_BLOB_LITERAL, col.name));
      vals.push_back(emitStore(v, col.type, vs));
    }
    // DESCRIBE of an INSERT answers the targets of the markers, in marker order.
    for (const auto& m : out_.markers)
      out_.cols.push_back({m.column.empty() ? "(expression)" : m.column, m.type});
  } else {
    std::string sql;
    std::vector<ResultCol> cols;
    if (auto e = query(st->select, nullptr, sql, cols, false, "ixc")) return e;
    if (cols.size() != idx.size()) return fail(ixErr(IXR_E_INSERT_COUNT));
    for (size_t k = 0; k < cols.size(); ++k) {
      const IxType& to = t.cols[static_cast<size_t>(idx[k])].type;
      const bool strict =
          ctx_.ansi && isCharType(to.code) && baseType(to.code) != IXR_TYPE_TEXT;
      const std::string col = quoteId("ixc" + std::to_string(k + 1));
      // Arithmetic keeps no type's range (an INTEGER sum past its limits, a DECIMAL
      // product past its precision, a float one at an infinity); a value read from a
      // table's column already fits its type and goes as it is.
      const Store ts = storeOf(to.code);
      if (ts == storeOf(cols[k].type.code) &&
          (ts == Store::Int || ts == Store::Real || ts == Store::Decimal) &&
          !selectsColumn(st->select, k))
        vals.push_back(convCall(rangeCheck(cols[k].type, to), col, cols[k].type, to));
      else
        vals.push_back(emitConv(col, cols[k].type, to, true, strict ? "ix_store" : "ix_conv"));
    }
    subSql_[st->select] = sql;
  }
  // SERIAL: the server assigns the next value for 0 or a missing value.
  if (t.serialCol >= 0) {
    auto it = std::find(idx.begin(), idx.end(), t.serialCol);
    if (it == idx.end()) {
      idx.push_back(t.serialCol);
      vals.push_back("ix_serial(0)");
    } else {
      auto& v = vals[static_cast<size_t>(it - idx.begin())];
      v = "ix_serial(" + v + ")";
    }
    out_.serial = true;
  }
  std::string sql = "INSERT INTO " + t.sqlName() + " (";
  for (size_t k = 0; k < idx.size(); ++k)
    sql += (k ? ", " : "") + quoteId(t.cols[static_cast<size_t>(idx[k])].name);
  sql += ") ";
  if (!st->select) {
    sql += "VALUES (";
    for (size_t k = 0; k < vals.size(); ++k) sql += (k ? ", " : "") + vals[k];
    sql += ")";
  } else {
    sql += "SELECT ";
    for (size_t k = 0; k < vals.size(); ++k) sql += (k ? ", " : "") + vals[k];
    sql += " FROM (" + subSql_[st->select] + ")";
    // The parser cannot tell "INSERT ... SELECT" from an upsert clause; WHERE true
    // keeps SQLite from reading one.
    sql += " WHERE true";
  }
  out_.sql = sql;
  out_.stmtType = IXR_STMT_INSERT;
  out_.op = Op::Insert;
  return err_;
}

IxError Translator::update(Stmt* st) {
  Scope* sc;
  if (auto e = targetTable(st, sc)) return e;
  const TableDef& t = *out_.target;
  std::string sql = "UPDATE " + t.sqlName() + " SET ";
  std::vector<std::pair<std::string, Expr*>> sets = st->sets;
  if (!sets.empty() && sets[0].first == "*") {
    if (sets.size() != t.cols.size()) return fail(ixErr(IXR_E_INSERT_COUNT));
    for (size_t k = 0; k < sets.size(); ++k) sets[k].first = t.cols[k].name;
  }
  for (size_t k = 0; k < sets.size(); ++k) {
    int c = t.find(sets[k].first);
    if (c < 0) return fail(ixErr(IXR_E_NO_COLUMN, sets[k].first));
    const ColumnDef& col = t.cols[static_cast<size_t>(c)];
    if (baseType(col.type.code) == IXR_TYPE_SERIAL)
      return fail(ixErr(IXR_E_SERIAL_UPDATE, col.name));
    Expr* v = sets[k].second;
    if (v->kind == ExprKind::Marker) target(v, col.type, col.name, true);
    if (type(v, sc)) return err_;
    if (isBlobType(col.type.code) && v->kind == ExprKind::Literal &&
        v->literal == LiteralKind::String)
      return fail(ixErr(IXR_E_BLOB_LITERAL, col.name));
    sql += (k ? ", " : "") + quoteId(col.name) + " = " + emitStore(v, col.type, sc);
  }
  return whereClause(st, sc, sql, Op::Update, IXR_STMT_UPDATE, IXR_STMT_UPDATE_CURRENT);
}

// WHERE of UPDATE and DELETE: a condition, or the row under a cursor (its rowid binds to
// the parameter after the statement's own markers).
IxError Translator::whereClause(Stmt* st, Scope* sc, std::string sql, Op op, int type,
                                int positionedType) {
  if (st->where) {
    if (this->type(st->where, sc)) return err_;
    sql += " WHERE " + emit(st->where, sc);
  } else if (!st->currentOf.empty()) {
    out_.currentOf = st->currentOf;
    out_.rowidParam = ast_.markers + 1;
    sql += " WHERE rowid = ?" + std::to_string(out_.rowidParam);
  }
  out_.sql = sql;
  out_.stmtType = st->currentOf.empty() ? type : positionedType;
  out_.op = op;
  return err_;
}

IxError Translator::remove(Stmt* st) {
  Scope* sc;
  if (auto e = targetTable(st, sc)) return e;
  const TableDef& t = *out_.target;
  return whereClause(st, sc, "DELETE FROM " + t.sqlName(), Op::Delete, IXR_STMT_DELETE,
                     IXR_STMT_DELETE_CURRENT);
}

IxError Translator::stmt(Stmt* st) {
  switch (st->kind) {
    case StmtKind::Select: {
      std::vector<ResultCol> cols;
      if (auto e = query(st->select, nullptr, out_.sql, cols, true)) return e;
      out_.cols = std::move(cols);
      out_.op = Op::Read;
      out_.intoTemp = st->select->intoTemp;
      out_.stmtType = out_.intoTemp.empty() ? IXR_STMT_SELECT : IXR_STMT_SELECT_INTO;
      return {};
    }
    case StmtKind::Insert: return insert(st);
    case StmtKind::Update: return update(st);
    case StmtKind::Delete: return remove(st);
    default: return fail(ixErr(IXR_E_SYNTAX));
  }
}

IxError Translator::check(Expr* e, const TableDef& t, std::string& sql) {
  Scope* sc = newScope(nullptr);
  sc->unqualified = true;
  ast_.refs.emplace_back();
  TableRef* r = &ast_.refs.back();
  r->def = &t;
  sc->tables.push_back(r);
  sc->names.push_back(t.name);
  sc->sqlAlias.push_back(t.name);
  if (type(e, sc)) return err_;
  if (ast_.markers) return fail(ixErr(IXR_E_SYNTAX, "?"));
  sql = emit(e, sc);
  return err_;
}

int literalInt(const std::string& text, int lo, int hi) {
  // strtoll saturates where the digits run past its range.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, lo, hi));
}

// ------------------------------------------------------------------------- entry points

// The translator recurses once per level of the tree, which the parser bounded.
IxError translate(TransCtx& ctx, Ast& ast, Stmt* st, Translation& out) {
  IxError e;
  onDeepStack([&] {
    Translator tr(ctx, ast, out);
    e = tr.stmt(st);
  });
  // A marker nothing gave a type to has its host variable's, when that is known.
  for (size_t k = 0; k < out.markers.size(); ++k) {
    MarkerTarget& m = out.markers[k];
    if (m.known || !m.seen) continue;
    m.hostTyped = true;
    if (ctx.hosts && k < ctx.hosts->size() && (*ctx.hosts)[k].code >= 0) {
      m.type = (*ctx.hosts)[k];
      m.known = true;
    }
  }
  return e;
}

std::vector<IxType> hostSignature(const std::vector<bool>& typed, const IxrSqlda* input) {
  std::vector<IxType> sig;
  if (!input) return sig;
  bool any = false;
  for (size_t k = 0; k < typed.size() && k < static_cast<size_t>(input->sqld); ++k) {
    IxType t{-1, 0};
    if (typed[k]) t = hostDeclaredType(input->sqlvar[k]);
    if (t.code >= 0) {
      if (!any) sig.assign(k, IxType{-1, 0});
      any = true;
    }
    if (any) sig.push_back(t);
  }
  return sig;
}

IxError translateQuery(TransCtx& ctx, Ast& ast, Select* sel, std::string& sql,
                       std::vector<ResultCol>& cols) {
  IxError e;
  onDeepStack([&] {
    Translation scratch;
    Translator tr(ctx, ast, scratch);
    e = tr.query(sel, nullptr, sql, cols, false);
    if (!e && !scratch.markers.empty()) e = ixErr(IXR_E_SYNTAX, "?");
  });
  return e;
}

IxError translateCheck(TransCtx& ctx, Ast& ast, Expr* e, const TableDef& table, std::string& sql) {
  IxError r;
  onDeepStack([&] {
    Translation scratch;
    Translator tr(ctx, ast, scratch);
    r = tr.check(e, table, sql);
  });
  return r;
}

IxError defaultLiteral(Expr* lit, const IxType& type, std::string& sql) {
  Val v;
  IxType from;
  if (lit->kind == ExprKind::Literal) {
    v = litVal(lit);
    from = litType(lit);
  } else if (lit->kind == ExprKind::DatetimeLiteral) {
    DtFields f;
    if (int rc = dtParse(lit->text, lit->dtQual, f)) return ixErr(rc);
    std::string s;
    dtFormat(f, lit->dtQual, s);
    v = Val::ofText(s);
    from = tDatetime(lit->dtQual);
  } else {
    int64_t iv;
    if (int rc = ivParse(lit->text, lit->dtQual, iv)) return ixErr(rc);
    v = Val::ofInt(iv);
    from = tInterval(lit->dtQual);
  }
  if (isBlobType(type.code)) return ixErr(IXR_E_BLOB_LITERAL);
  Val out;
  if (auto e = convertValue(v, from, type, out)) return e;
  sql = sqlLiteral(out);
  return {};
}

}  // namespace ixr
