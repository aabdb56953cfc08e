// ixr_translate_expr.cpp -- typing and SQLite emission of Informix expressions: names
// resolved through the scopes, literals and markers typed by what they meet, arithmetic
// over numbers, dates, datetimes and intervals, comparisons that keep Informix semantics
// (CHAR compares without trailing blanks, DECIMAL numerically), and constants converted
// at translate time. Operands of mixed types are wrapped in the server's SQL functions
// (ix_conv, ix_dcmp, ix_dadd, ...).
// Threading: one Translator per thread.
// Not here: function calls (ixr_translate_func.cpp) and query structure (ixr_translate.cpp).
#include "platform/informix/ixr_translator.h"

#include "platform/informix/ixr_datetime.h"
#include "platform/informix/ixr_db.h"
#include "platform/informix/ixr_decimal.h"
#include "platform/informix/ixr_sqlfn.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ixr {
namespace {

constexpr int kLvarcharMax = 32739;  // the longest LVARCHAR

bool isConst(const Expr* e) {
  return e->kind == ExprKind::Literal || e->kind == ExprKind::DatetimeLiteral ||
         e->kind == ExprKind::IntervalLiteral;
}

// What a constant or marker compared with a value of type t converts to: character
// values keep their whole length (a longer text must not compare equal to a cut one).
IxType cmpType(const IxType& t) {
  if (isCharType(t.code) && baseType(t.code) != IXR_TYPE_TEXT) return tLvarchar(32739);
  return t;
}

// What a constant compared with a value of type t converts to: a DECIMAL's scale must
// not round the constant ('1.234' is not the 1.23 a DECIMAL(8,2) holds).
IxType constCmpType(const IxType& t) {
  if (isDecimalType(t.code)) return tDecimal(kDecMaxDigits, kDecFloating);
  return cmpType(t);
}

// Text converts to the number it is compared with at its own precision: an integer or a
// DECIMAL's scale would cut its fraction.
IxType numTarget(const IxType& t) {
  return isIntType(t.code) || isDecimalType(t.code) ? tDecimal(kDecMaxDigits, kDecFloating) : t;
}

bool isNumericLit(const Expr* e) {
  return e->kind == ExprKind::Literal &&
         (e->literal == LiteralKind::Int || e->literal == LiteralKind::Decimal ||
          e->literal == LiteralKind::Float);
}

// What a marker operand of arithmetic converts to beside a value of type t: a day count
// beside a date, and beside another number a number of every digit the host value has
// (a neighbour's scale or range must not round or refuse it).
IxType arithMarkerType(const IxType& t) {
  const int c = baseType(t.code);
  if (c == IXR_TYPE_DATE) return tInteger();
  if (isIntType(c) || isDecimalType(c)) return tDecimal(kDecMaxDigits, kDecFloating);
  if (c == IXR_TYPE_SMALLFLOAT) return tFloat();
  return t;
}

// A decimal literal beside a value of type t keeps its own precision (an integer or
// decimal t would cut its fraction or round it to t's scale).
bool ownDecimal(const Expr* c, const IxType& t) {
  return c->kind == ExprKind::Literal && c->literal == LiteralKind::Decimal &&
         (isIntType(t.code) || isDecimalType(t.code));
}

// Text compared with an integer reads as the number it holds, at its own precision:
// '0.10' is not the SMALLINT 0 it would convert to. Such a literal becomes that number's
// own literal and compares as one written as a number does; text that reads as no
// number stays text, refused where it meets the integer.
void textAsNumber(Expr* c, const IxType& other) {
  if (c->kind != ExprKind::Literal || c->literal != LiteralKind::String ||
      !isIntType(other.code))
    return;
  Dec d;
  if (decParse(c->text, d)) return;
  int64_t v = 0;
  const bool integral = decToInt64(d, v) == 0 && decCmp(decFromInt(v), d) == 0;
  c->literal = integral ? LiteralKind::Int : LiteralKind::Decimal;
  c->text = integral ? std::to_string(v) : decFormat(d);
  c->type = litType(c);
}

// Whether values of these types have no comparison: a DATETIME or an INTERVAL beside a
// number, or beside a value of the other's kind (a DATE is a DATETIME's as text is
// anyone's). Such operands would meet as whatever SQLite holds them as and answer false.
bool noComparison(const IxType& a, const IxType& b) {
  auto clash = [](int x, int y) {
    if (x == IXR_TYPE_DATETIME) return isNumericType(y) || y == IXR_TYPE_INTERVAL;
    if (x == IXR_TYPE_INTERVAL) return isNumericType(y) || y == IXR_TYPE_DATE;
    return false;
  };
  const int x = baseType(a.code), y = baseType(b.code);
  return clash(x, y) || clash(y, x);
}

// A marker or NULL takes the type of what it meets.
bool ownType(const Expr* e) { return e->kind != ExprKind::Marker && !isNullLit(e); }

bool noComparison(const Expr* a, const Expr* b) {
  return ownType(a) && ownType(b) && noComparison(a->type, b->type);
}

int commonDtQual(int a, int b) {
  int first = std::min(IXR_QUAL_FIRST(a), IXR_QUAL_FIRST(b));
  int last = std::max(IXR_QUAL_LAST(a), IXR_QUAL_LAST(b));
  return qualMake(first, last, 0, false);
}

IxType numericResult(const IxType& a, const IxType& b, const std::string& op) {
  int ca = baseType(a.code), cb = baseType(b.code);
  bool fa = ca == IXR_TYPE_FLOAT || ca == IXR_TYPE_SMALLFLOAT;
  bool fb = cb == IXR_TYPE_FLOAT || cb == IXR_TYPE_SMALLFLOAT;
  if (fa || fb) return tFloat();
  bool da = isDecimalType(ca), db = isDecimalType(cb);
  bool ia = isIntType(ca), ib = isIntType(cb);
  if (ia && ib && op != "/") return tInteger();
  if (op == "/") return tDecimal(32, kDecFloating);
  int sa = da ? decScale(a) : 0, sb = db ? decScale(b) : 0;
  if ((!da && !ia) || (!db && !ib)) return tDecimal(32, kDecFloating);  // text operands
  if (sa == kDecFloating || sb == kDecFloating) return tDecimal(32, kDecFloating);
  int s = op == "*" ? std::min(32, sa + sb) : std::max(sa, sb);
  IxType r = tDecimal(32, s);
  if (ca == IXR_TYPE_MONEY || cb == IXR_TYPE_MONEY) r.code = IXR_TYPE_MONEY;
  return r;
}

// Whether a numeric literal of value v is a value of type t as it stands.
bool holdsAsIs(const IxType& t, const Expr* e, const Val& v) {
  const int c = baseType(t.code);
  if (e->literal == LiteralKind::Float) return c == IXR_TYPE_FLOAT && v.kind == Val::Real;
  if (e->literal != LiteralKind::Int || v.kind != Val::Int) return false;
  // The magnitude unsigned: the most negative literal has none as a signed number.
  const uint64_t x = v.intValue < 0 ? uint64_t{0} - static_cast<uint64_t>(v.intValue)
                                    : static_cast<uint64_t>(v.intValue);
  switch (c) {
    case IXR_TYPE_SMALLINT: return x <= 32767;
    case IXR_TYPE_INTEGER:
    case IXR_TYPE_SERIAL: return x <= 2147483647;
    case IXR_TYPE_FLOAT: return true;
    case IXR_TYPE_SMALLFLOAT: return x <= (uint64_t{1} << 24);
    default: return false;
  }
}

}  // namespace

IxType resultType(const IxType& t, const IxType& u) {
  const int tc = baseType(t.code), uc = baseType(u.code);
  if ((isNumericType(tc) && isNumericType(uc)) ||
      (tc == uc && (tc == IXR_TYPE_DATETIME || tc == IXR_TYPE_INTERVAL)))
    return widerType(t, u);
  return widerText(t, u);
}

bool isNullLit(const Expr* e) {
  return e->kind == ExprKind::Literal && e->literal == LiteralKind::Null;
}

std::string joinTerms(std::vector<std::string> terms, const char* op) {
  constexpr size_t kGroup = 16;
  if (terms.size() == 1) return terms[0];
  if (terms.empty()) return {};
  do {
    std::vector<std::string> up;
    for (size_t k = 0; k < terms.size(); k += kGroup) {
      std::string s = "(";
      for (size_t j = k; j < std::min(terms.size(), k + kGroup); ++j) {
        if (j > k) s += op;
        s += terms[j];
      }
      up.push_back(s + ")");
    }
    terms.swap(up);
  } while (terms.size() > 1);
  return terms[0];
}

bool isCountAgg(const Expr* e) {
  return e->kind == ExprKind::Function && e->aggregate && e->op == "count";
}

IxType widerType(const IxType& t, const IxType& u, const Expr* first) {
  if (first && isNullLit(first) && t.code == IXR_TYPE_CHAR && t.len == 1) return u;
  int tc = baseType(t.code), uc = baseType(u.code);
  if (isCharType(tc) && isCharType(uc) && tc != IXR_TYPE_TEXT && uc != IXR_TYPE_TEXT) {
    int n = std::max(charLength(t), charLength(u));
    if (isPaddedChar(tc) && isPaddedChar(uc)) return tChar(n);
    return n <= 255 ? tVarchar(n) : tLvarchar(std::min(n, 32739));
  }
  if (isNumericType(tc) && isNumericType(uc) && !(t == u)) {
    if (tc == IXR_TYPE_FLOAT || tc == IXR_TYPE_SMALLFLOAT || uc == IXR_TYPE_FLOAT ||
        uc == IXR_TYPE_SMALLFLOAT)
      return tFloat();
    if (isDecimalType(tc) || isDecimalType(uc)) {
      int st = isDecimalType(tc) ? decScale(t) : 0, su = isDecimalType(uc) ? decScale(u) : 0;
      return tDecimal(kDecMaxDigits,
                      st == kDecFloating || su == kDecFloating ? kDecFloating : std::max(st, su));
    }
    return tInteger();
  }
  // Two qualifiers hold each other's values in the qualifier that spans both (intervals
  // of one class keep every value in one unit).
  if (tc == IXR_TYPE_DATETIME && uc == IXR_TYPE_DATETIME && t.len != u.len)
    return tDatetime(commonDtQual(t.len, u.len));
  if (tc == IXR_TYPE_INTERVAL && uc == IXR_TYPE_INTERVAL && t.len != u.len &&
      ivIsMonths(t.len) == ivIsMonths(u.len))
    return tInterval(qualMake(std::min(IXR_QUAL_FIRST(t.len), IXR_QUAL_FIRST(u.len)),
                              std::max(IXR_QUAL_LAST(t.len), IXR_QUAL_LAST(u.len)), 9, true));
  return t;
}

const char* collationOf(const IxType& t) {
  switch (storeOf(t.code)) {
    case Store::Decimal: return "IXDEC";
    case Store::Text: return baseType(t.code) == IXR_TYPE_TEXT ? nullptr : "RTRIM";
    default: return nullptr;
  }
}

IxType markerResultType(const IxType& t) {
  const int c = baseType(t.code);
  if (isCharType(c) && c != IXR_TYPE_TEXT) return tLvarchar(32739);
  if (isIntType(c) || isDecimalType(c)) return tDecimal(kDecMaxDigits, kDecFloating);
  if (c == IXR_TYPE_SMALLFLOAT) return tFloat();
  return t;
}

IxType widerText(const IxType& t, const IxType& other) {
  const int a = baseType(t.code), b = baseType(other.code);
  if (!isCharType(a) || !isCharType(b) || a == IXR_TYPE_TEXT || b == IXR_TYPE_TEXT) return t;
  const int n = std::max(charLength(t), charLength(other));
  if (n <= charLength(t)) return t;
  if (isPaddedChar(a) && isPaddedChar(b)) return tChar(n);
  return n <= 255 ? tVarchar(n) : tLvarchar(std::min(n, 32739));
}

IxType litType(const Expr* e) {
  switch (e->literal) {
    case LiteralKind::Int: {
      Dec d;
      decParse(e->text, d);
      int64_t v = 0;
      if (decToInt64(d, v) == 0 && v >= INT32_MIN + 1 && v <= INT32_MAX) return tInteger();
      return tDecimal(std::min(32, std::max(1, d.nd)), 0);
    }
    case LiteralKind::Decimal: {
      Dec d;
      decParse(e->text, d);
      int s = std::max(0, d.scale);
      int p = std::max(d.nd, s);
      if (p < 1) p = 1;
      return tDecimal(std::min(32, p), std::min(s, 32));
    }
    case LiteralKind::Float: return tFloat();
    // '' holds no character: a CHAR, which has at least one, would make it a blank.
    case LiteralKind::String:
      return e->text.empty() ? tVarchar(1) : tChar(static_cast<int>(e->text.size()));
    case LiteralKind::Null: return tChar(1);
  }
  return tChar(1);
}

Val litVal(const Expr* e) {
  switch (e->literal) {
    case LiteralKind::Int: {
      Dec d;
      int64_t v;
      if (decParse(e->text, d) == 0 && decToInt64(d, v) == 0) return Val::ofInt(v);
      return Val::ofText(e->text);
    }
    case LiteralKind::Decimal: return Val::ofText(e->text);
    case LiteralKind::Float: {
      // Read as a double whatever its magnitude: one beyond a DECIMAL's range is still a
      // FLOAT's value, and one beyond a FLOAT's never parses.
      double d = 0;
      const std::string& t = e->text;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), d);
      return Val::ofReal(r.ec == std::errc() ? d : 0.0);
    }
    case LiteralKind::String: return Val::ofText(e->text);
    case LiteralKind::Null: return Val::null();
  }
  return Val::null();
}

// ------------------------------------------------------------------------- typing

IxError Translator::typeCol(Expr* e, Scope* sc) {
  int depth = 0;
  for (Scope* s = sc; s; s = s->parent, ++depth) {
    int found = -1, col = -1;
    for (size_t t = 0; t < s->tables.size(); ++t) {
      if (!e->qual.empty() && s->names[t] != e->qual) continue;
      if (e->text == "rowid" && s->tables[t]->def->tabtype != 'Q' &&
          s->tables[t]->def->find("rowid") < 0) {
        if (e->qual.empty() && s->tables.size() > 1) continue;
        found = static_cast<int>(t);
        col = -2;
        break;
      }
      int c = s->tables[t]->def->find(e->text);
      if (c < 0) continue;
      if (found >= 0) return fail(ixErr(IXR_E_AMBIGUOUS, e->text));
      found = static_cast<int>(t);
      col = c;
    }
    if (found >= 0) {
      e->tableIdx = found;
      e->depth = depth;
      if (col == -2) {
        e->rowid = true;
        e->type = tInteger();
      } else {
        e->colIdx = col;
        e->type = s->tables[static_cast<size_t>(found)]->def->cols[static_cast<size_t>(col)].type;
      }
      e->typed = true;
      return {};
    }
    if (!e->qual.empty()) {
      bool tableKnown = false;
      for (auto& n : s->names)
        if (n == e->qual) tableKnown = true;
      if (tableKnown) return fail(ixErr(IXR_E_NO_COLUMN, e->qual + "." + e->text));
    }
  }
  if (!e->qual.empty()) {
    bool any = false;
    for (Scope* s = sc; s; s = s->parent)
      for (auto& n : s->names)
        if (n == e->qual) any = true;
    if (!any) return fail(ixErr(IXR_E_NO_TABLE, e->qual));
  }
  return fail(ixErr(IXR_E_NO_COLUMN, e->qual.empty() ? e->text : e->qual + "." + e->text));
}

// A Binary node's type, once its operands have theirs.
IxError Translator::typeBin(Expr* e) {
  Expr* a = e->args[0];
  Expr* b = e->args[1];
  if (e->op == "|") {
    // Text joins text of any length: a marker is neither cut to its neighbour's
    // length nor does it bound the result's.
    target(a, tText());
    target(b, tText());
  } else {
    if (a->kind == ExprKind::Marker && b->kind != ExprKind::Marker)
      target(a, arithMarkerType(b->type), {}, false, b);
    if (b->kind == ExprKind::Marker && a->kind != ExprKind::Marker)
      target(b, arithMarkerType(a->type), {}, false, a);
  }
  auto strLit = [](const Expr* x) {
    return x->kind == ExprKind::Literal && x->literal == LiteralKind::String;
  };
  if ((e->op == "+" || e->op == "-") && strLit(a) && baseType(b->type.code) == IXR_TYPE_DATE)
    a->type = tDate();
  if ((e->op == "+" || e->op == "-") && strLit(b) && baseType(a->type.code) == IXR_TYPE_DATE)
    b->type = tDate();
  int ca = baseType(a->type.code), cb = baseType(b->type.code);
  if (e->op == "|") {
    int la = charLength(a->type), lb = charLength(b->type);
    if (!isCharType(ca)) la = displayWidth(ca, a->type.len);
    if (!isCharType(cb)) lb = displayWidth(cb, b->type.len);
    int64_t total = static_cast<int64_t>(la) + lb;
    if (isPaddedChar(ca) && isPaddedChar(cb) && total <= 32767)
      e->type = tChar(static_cast<int>(total));
    else if (total <= 255)
      e->type = tVarchar(static_cast<int>(total));
    else
      e->type = tLvarchar(static_cast<int>(std::min<int64_t>(total, 32739)));
    return err_;
  }
  bool dtA = ca == IXR_TYPE_DATETIME, dtB = cb == IXR_TYPE_DATETIME;
  bool ivA = ca == IXR_TYPE_INTERVAL, ivB = cb == IXR_TYPE_INTERVAL;
  bool dA = ca == IXR_TYPE_DATE, dB = cb == IXR_TYPE_DATE;
  if (e->op == "+" || e->op == "-") {
    if (dA && dB && e->op == "-")
      e->type = tInteger();
    else if (dA && !ivB)
      e->type = tDate();
    else if (dB && !ivA && e->op == "+")
      e->type = tDate();
    else if ((dtA || dA) && ivB)
      e->type = dtA ? a->type
                    : tDatetime(qualMake(IXR_TU_YEAR,
                                         IXR_QUAL_LAST(b->type.len) < IXR_TU_DAY
                                             ? IXR_TU_DAY
                                             : IXR_QUAL_LAST(b->type.len),
                                         0, false));
    else if (ivA && (dtB || dB) && e->op == "+")
      e->type = dtB ? b->type : tDate();
    else if (dtA && dtB && e->op == "-") {
      int last = std::max(IXR_QUAL_LAST(a->type.len), IXR_QUAL_LAST(b->type.len));
      if (last < IXR_TU_DAY) last = IXR_TU_DAY;
      e->type = tInterval(qualMake(IXR_TU_DAY, last, 9, true));
    } else if (ivA && ivB) {
      if (ivIsMonths(a->type.len) != ivIsMonths(b->type.len))
        return fail(ixErr(IXR_E_DT_INCOMPATIBLE));
      e->type = a->type;
    } else if (dtA || dtB || ivA || ivB) {
      return fail(ixErr(IXR_E_DT_INCOMPATIBLE));
    } else {
      e->type = numericResult(a->type, b->type, e->op);
    }
  } else {
    if (ivA && !ivB)
      e->type = a->type;
    else if (ivB && !ivA && e->op == "*")
      e->type = b->type;
    else if (dtA || dtB || dA || dB || ivA || ivB)
      return fail(ixErr(IXR_E_DT_INCOMPATIBLE));
    else
      e->type = numericResult(a->type, b->type, e->op);
  }
  return err_;
}

IxError Translator::type(Expr* e, Scope* sc) {
  if (err_) return err_;
  for (Expr* a : e->args)
    if (e->kind != ExprKind::Function && e->kind != ExprKind::Case && e->kind != ExprKind::Cast &&
        type(a, sc))
      return err_;
  switch (e->kind) {
    case ExprKind::Literal: e->type = litType(e); break;
    case ExprKind::Marker: {
      // Until something gives it a type, a marker has its host variable's.
      MarkerTarget& m = out_.markers[static_cast<size_t>(e->marker)];
      m.seen = true;
      const IxType* h = m.known ? nullptr : hostOf(e->marker);
      e->type = h ? *h : tVarchar(255);
      break;
    }
    case ExprKind::Variable:
      if (!ctx_.varTypes || e->slot < 0 || static_cast<size_t>(e->slot) >= ctx_.varTypes->size())
        return fail(ixErr(IXR_E_NO_COLUMN, e->text));
      e->type = (*ctx_.varTypes)[static_cast<size_t>(e->slot)];
      break;
    case ExprKind::Column: return typeCol(e, sc);
    case ExprKind::Star: return fail(ixErr(IXR_E_SYNTAX, "*"));
    case ExprKind::Negate: e->type = e->args[0]->type; break;
    case ExprKind::Binary:
      if (typeBin(e)) return err_;
      break;
    case ExprKind::Chain:
      // Each link's left operand is the link before, typed just before it.
      for (Expr* l : e->links) {
        if (typeBin(l)) return err_;
        l->typed = true;
      }
      e->type = e->links.back()->type;
      break;
    case ExprKind::Compare:
    case ExprKind::Between:
    case ExprKind::Like:
      for (size_t k = 1; k < e->args.size(); ++k) {
        if (e->kind == ExprKind::Like) {
          target(e->args[k], tLvarchar(32739));
          continue;
        }
        textAsNumber(e->args[k], e->args[0]->type);
        if (noComparison(e->args[0], e->args[k])) return fail(ixErr(IXR_E_BAD_CONVERSION));
        if (e->args[k]->kind == ExprKind::Marker)
          target(e->args[k], cmpType(e->args[0]->type), {}, false, e->args[0]);
      }
      if (e->kind != ExprKind::Like && e->args.size() > 1)
        textAsNumber(e->args[0], e->args[1]->type);
      if (e->args[0]->kind == ExprKind::Marker && e->args.size() > 1)
        target(e->args[0], cmpType(e->args[1]->type), {}, false, e->args[1]);
      e->type = tSmallint();
      break;
    case ExprKind::In:
      if (e->subquery) {
        std::string sql;
        std::vector<ResultCol> cols;
        if (auto er = query(e->subquery, sc, sql, cols, false)) return er;
        if (cols.size() != 1) return fail(ixErr(IXR_E_SYNTAX, "IN"));
        subSql_[e->subquery] = sql;
        subCol_[e->subquery] = cols[0];
        if (ownType(e->args[0]) && noComparison(e->args[0]->type, cols[0].type))
          return fail(ixErr(IXR_E_BAD_CONVERSION));
        if (e->args[0]->kind == ExprKind::Marker) target(e->args[0], cmpType(cols[0].type));
      } else {
        for (size_t k = 1; k < e->args.size(); ++k) {
          textAsNumber(e->args[k], e->args[0]->type);
          if (noComparison(e->args[0], e->args[k])) return fail(ixErr(IXR_E_BAD_CONVERSION));
          if (e->args[k]->kind == ExprKind::Marker)
            target(e->args[k], cmpType(e->args[0]->type), {}, false, e->args[0]);
        }
      }
      e->type = tSmallint();
      break;
    case ExprKind::Exists:
    case ExprKind::Subquery: {
      std::string sql;
      std::vector<ResultCol> cols;
      if (auto er = query(e->subquery, sc, sql, cols, false)) return er;
      subSql_[e->subquery] = sql;
      if (e->kind == ExprKind::Subquery) {
        if (cols.size() != 1) return fail(ixErr(IXR_E_SYNTAX, "subquery"));
        e->type = cols[0].type;
        subCol_[e->subquery] = cols[0];
      } else {
        e->type = tSmallint();
      }
      break;
    }
    case ExprKind::And:
    case ExprKind::Or:
    case ExprKind::Not:
    case ExprKind::IsNull: e->type = tSmallint(); break;
    case ExprKind::Case: {
      for (Expr* a : e->args)
        if (type(a, sc)) return err_;
      // A WHEN value compares with the operand as `=` does, and so types its marker.
      for (size_t k = e->hasOperand ? 1 : 0; e->hasOperand && k + 1 < e->args.size(); k += 2) {
        textAsNumber(e->args[k], e->args[0]->type);
        if (noComparison(e->args[0], e->args[k])) return fail(ixErr(IXR_E_BAD_CONVERSION));
        if (e->args[k]->kind == ExprKind::Marker)
          target(e->args[k], cmpType(e->args[0]->type), {}, false, e->args[0]);
      }
      // The result holds every value a branch answers: the widest number, text as long
      // as the longest text.
      bool got = false;
      auto branch = [&](const Expr* res) {
        if (isNullLit(res) || res->kind == ExprKind::Marker) return;
        e->type = got ? resultType(e->type, res->type) : res->type;
        got = true;
      };
      size_t k = e->hasOperand ? 2 : 1;
      for (; k < e->args.size(); k += 2) branch(e->args[k]);
      if (e->hasElse) branch(e->args.back());
      if (!got) e->type = tChar(1);
      e->type.notnull = false;
      bool markerResult = false;
      for (k = e->hasOperand ? 2 : 1; k < e->args.size(); k += 2)
        markerResult = markerResult || e->args[k]->kind == ExprKind::Marker;
      if (e->hasElse && e->args.back()->kind == ExprKind::Marker) markerResult = true;
      // A host value the CASE may answer is no shorter for its neighbours' types.
      if (markerResult) e->type = markerResultType(e->type);
      for (k = e->hasOperand ? 2 : 1; k < e->args.size(); k += 2)
        if (e->args[k]->kind == ExprKind::Marker) target(e->args[k], e->type);
      if (e->hasElse && e->args.back()->kind == ExprKind::Marker) target(e->args.back(), e->type);
      break;
    }
    case ExprKind::Cast:
      if (type(e->args[0], sc)) return err_;
      // A host value cast is made a value of the type, as one stored into a column of
      // it is: a DECIMAL rounded to its scale and refused beyond its precision, text cut
      // to its length. Beside a value of the type a marker keeps every digit and
      // character, which a cast must not.
      if (e->args[0]->kind == ExprKind::Marker) {
        target(e->args[0], e->castType, {}, true);
        // Past the longest LVARCHAR no cut passes for the whole value: refused, as the
        // text of a column is.
        if (baseType(e->castType.code) == IXR_TYPE_LVARCHAR &&
            charLength(e->castType) >= kLvarcharMax)
          out_.markers[static_cast<size_t>(e->args[0]->marker)].strict = true;
      }
      e->type = e->castType;
      if (baseType(e->type.code) == IXR_TYPE_VARCHAR && e->type.len == 0) e->type = tVarchar(255);
      break;
    case ExprKind::Function: return typeFunc(e, sc);
    case ExprKind::Today: e->type = tDate(); break;
    case ExprKind::Current: e->type = tDatetime(e->dtQual); break;
    case ExprKind::User: e->type = tVarchar(32); break;
    case ExprKind::DbServer: e->type = tVarchar(128); break;
    case ExprKind::DatetimeLiteral: {
      DtFields f;
      if (int rc = dtParse(e->text, e->dtQual, f)) return fail(ixErr(rc));
      e->type = tDatetime(e->dtQual);
      break;
    }
    case ExprKind::IntervalLiteral: {
      int64_t v;
      if (int rc = ivParse(e->text, e->dtQual, v)) return fail(ixErr(rc));
      e->type = tInterval(e->dtQual);
      break;
    }
    case ExprKind::Units: {
      int c = baseType(e->args[0]->type.code);
      if (!isNumericType(c) && e->args[0]->kind != ExprKind::Marker)
        return fail(ixErr(IXR_E_BAD_CONVERSION));
      if (e->args[0]->kind == ExprKind::Marker) target(e->args[0], tInteger());
      e->type = tInterval(e->dtQual);
      break;
    }
    case ExprKind::Substring: {
      int n = 255;
      Expr* a = e->args[1];
      Expr* b = e->args[2];
      if (a->kind == ExprKind::Literal && b->kind == ExprKind::Literal &&
          a->literal == LiteralKind::Int && b->literal == LiteralKind::Int)
        n = std::clamp(literalInt(b->text, -32767, 32767) - literalInt(a->text, -32767, 32767) + 1,
                       1, 32767);
      e->type = isPaddedChar(e->args[0]->type.code) ? tChar(n) : tVarchar(std::min(n, 255));
      break;
    }
    case ExprKind::Extend: {
      // A marker is a point in time: it is read as the widest DATETIME and extended
      // from there, as a column of that type would be.
      if (e->args[0]->kind == ExprKind::Marker) target(e->args[0], tDatetime(IXR_QUAL_YEAR_TO_F5));
      int c = baseType(e->args[0]->type.code);
      int from = c == IXR_TYPE_DATETIME ? e->args[0]->type.len
                                        : qualMake(IXR_TU_YEAR, IXR_TU_DAY, 0, false);
      if (c != IXR_TYPE_DATETIME && c != IXR_TYPE_DATE && e->args[0]->kind != ExprKind::Literal)
        return fail(ixErr(IXR_E_BAD_CONVERSION));
      if (e->dtQual == -1) e->dtQual = from;
      e->type = tDatetime(e->dtQual);
      break;
    }
  }
  e->typed = true;
  return err_;
}

// ------------------------------------------------------------------------- emission

std::string Translator::constSql(Expr* e, const IxType& want, bool store) {
  Val v;
  IxType from;
  if (e->kind == ExprKind::Literal) {
    v = litVal(e);
    from = e->type;
  } else if (e->kind == ExprKind::DatetimeLiteral) {
    DtFields f;
    dtParse(e->text, e->dtQual, f);
    std::string s;
    dtFormat(f, e->dtQual, s);
    v = Val::ofText(s);
    from = e->type;
  } else {
    int64_t iv = 0;
    ivParse(e->text, e->dtQual, iv);
    v = Val::ofInt(iv);
    from = e->type;
  }
  if (v.kind == Val::Null) return "NULL";
  // A number read as a number keeps its own value. Stored, a literal is written as itself
  // only where the type holds it as it stands; any other converts, so that it is cut or
  // refused as the type's own values are (99999 into a SMALLINT, 2.7e0 into an INTEGER,
  // 0.1e0 into a SMALLFLOAT). Compared with a SMALLFLOAT, whose values are floats, a number
  // takes the float's precision as a decimal constant does: 0.1e0 and 0.1 are one value.
  if (e->kind == ExprKind::Literal &&
      (store || baseType(want.code) == IXR_TYPE_SMALLFLOAT
           ? holdsAsIs(want, e, v)
           : (e->literal == LiteralKind::Int || e->literal == LiteralKind::Float) &&
                 (storeOf(want.code) == Store::Int || storeOf(want.code) == Store::Real) &&
                 isNumericType(want.code)))
    return sqlLiteral(v);
  Val outv;
  IxError er = convertValue(v, from, want, outv);
  // Read beside a SMALLFLOAT, a number beyond a float's range compares as a FLOAT.
  if (er.code == IXR_E_DECIMAL_OVERFLOW && !store && baseType(want.code) == IXR_TYPE_SMALLFLOAT)
    er = convertValue(v, from, tFloat(), outv);
  if (er) {
    fail(er);
    return "NULL";
  }
  return sqlLiteral(outv);
}

// An integer compared with a number reads as its own digits, whatever its value, and its
// type is INTEGER for any value of up to nine digits: such a literal is lifted out when
// the caller asks (TransCtx::lift).
std::string Translator::constCmp(Expr* e, const IxType& want) {
  std::string sql = constSql(e, want);
  if (ctx_.lift && !err_ && e->kind == ExprKind::Literal && e->literal == LiteralKind::Int &&
      (storeOf(want.code) == Store::Int || storeOf(want.code) == Store::Real) &&
      isNumericType(want.code) && sql == e->text) {
    out_.lifted.emplace_back(e->pos, e->text);
    return "\x01" + std::to_string(out_.lifted.size() - 1) + "\x02";
  }
  return sql;
}

namespace {

// Whether a value of type `from` is already one of type `to` as SQLite holds it. Read as
// one, an LVARCHAR or a FLOAT takes any text or float; stored (`store`: a column, CAST)
// an LVARCHAR takes no longer text and a SMALLFLOAT only its own values.
bool holdsAs(const IxType& from, const IxType& to, bool store) {
  Store fs = storeOf(from.code), ts = storeOf(to.code);
  int fc = baseType(from.code), tc = baseType(to.code);
  bool same = fs == ts;
  if (same) {
    switch (ts) {
      case Store::Int:
        same = (fc == IXR_TYPE_DATE) == (tc == IXR_TYPE_DATE) &&
               (fc == IXR_TYPE_INTERVAL) == (tc == IXR_TYPE_INTERVAL) &&
               (tc != IXR_TYPE_INTERVAL || from.len == to.len) &&
               (tc != IXR_TYPE_SMALLINT || fc == IXR_TYPE_SMALLINT);
        break;
      case Store::Real: same = tc != IXR_TYPE_SMALLFLOAT || fc == IXR_TYPE_SMALLFLOAT; break;
      // A floating DECIMAL(p) takes as it stands a value of no more than p digits.
      case Store::Decimal:
        same = from.len == to.len ||
               (decScale(to) == kDecFloating && decPrecision(from) <= decPrecision(to));
        break;
      case Store::DateTime: same = from.len == to.len; break;
      case Store::Blob: break;
      case Store::Text:
        if (tc == IXR_TYPE_TEXT || (tc == IXR_TYPE_LVARCHAR && !store))
          same = true;
        else if (tc == IXR_TYPE_LVARCHAR)
          same = charLength(from) <= charLength(to);
        else if (isPaddedChar(tc))
          same = isPaddedChar(fc) && charLength(from) == charLength(to);
        else
          same = !isPaddedChar(fc) && charLength(from) <= charLength(to);
        break;
    }
  }
  return same;
}

}  // namespace

std::string convCall(const char* fn, const std::string& sql, const IxType& from, const IxType& to) {
  return std::string(fn) + "(" + sql + ", " + std::to_string(baseType(from.code)) + ", " +
         std::to_string(from.len) + ", " + std::to_string(baseType(to.code)) + ", " +
         std::to_string(to.len) + ")";
}

std::string Translator::emitConv(const std::string& sql, const IxType& from, const IxType& to,
                                 bool store, const char* fn) {
  if (holdsAs(from, to, store)) return sql;
  return convCall(fn, sql, from, to);
}

bool readsStoredColumn(const Expr* e, const std::vector<TableRef*>& tables) {
  if (e->kind != ExprKind::Column || e->tableIdx < 0 ||
      static_cast<size_t>(e->tableIdx) >= tables.size())
    return false;
  const TableRef* r = tables[static_cast<size_t>(e->tableIdx)];
  return r->subquery == nullptr && r->def != nullptr && r->def->tabtype == 'T';
}

namespace {

// A procedure's variable holds only what its type holds: LET checks what it stores.
bool readsStoredColumn(const Expr* e, const Scope* sc) {
  if (e->kind == ExprKind::Variable) return true;
  for (int d = 0; d < e->depth && sc != nullptr; ++d) sc = sc->parent;
  return sc != nullptr && readsStoredColumn(e, sc->tables);
}

}  // namespace

const char* rangeCheck(const IxType& from, const IxType& to) {
  const int fc = baseType(from.code), tc = baseType(to.code);
  const bool integral = (fc == IXR_TYPE_DATE) == (tc == IXR_TYPE_DATE) &&
                        fc != IXR_TYPE_INTERVAL && storeOf(from.code) == Store::Int;
  return integral && (tc == IXR_TYPE_SMALLINT || tc == IXR_TYPE_INTEGER ||
                      tc == IXR_TYPE_SERIAL || tc == IXR_TYPE_DATE)
             ? "ix_ifit"
             : "ix_conv";
}

namespace {

// The stores whose every value is checked against its type when it is computed.
bool checkedStore(const IxType& t) {
  const Store s = storeOf(t.code);
  return s == Store::Int || s == Store::Real || s == Store::Decimal;
}

}  // namespace

std::string Translator::emitAs(Expr* e, const IxType& want, Scope* sc, bool store) {
  if (e->kind == ExprKind::Marker) {
    target(e, want);
    return emit(e, sc);
  }
  if (isConst(e)) return constSql(e, want, store);
  std::string sql = emit(e, sc);
  // Arithmetic keeps no type's range: INTEGER and DATE sums pass their limits, DECIMAL
  // products their precision, float ones reach an infinity. A computed value is checked
  // against its target even when its type is the target's own; the limits of a type
  // hold too for the values it reserves (the smallest INTEGER, which stands for NULL).
  if (store && storeOf(want.code) == storeOf(e->type.code) && checkedStore(want) &&
      !readsStoredColumn(e, sc))
    return convCall(rangeCheck(e->type, want), sql, e->type, want);
  return emitConv(sql, e->type, want, store);
}

std::string Translator::emitStore(Expr* e, const IxType& col, Scope* sc) {
  const int tc = baseType(col.code);
  const bool strict = ctx_.ansi && isCharType(tc) && tc != IXR_TYPE_TEXT;
  if (!strict) return emitAs(e, col, sc, true);
  if (e->kind == ExprKind::Marker) {
    out_.markers[static_cast<size_t>(e->marker)].strict = true;
    return emit(e, sc);
  }
  if (isConst(e)) {
    // A constant too long for the column is refused before the statement runs, as one
    // beyond a number's range is.
    Val stored;
    if (e->kind == ExprKind::Literal)
      if (auto er = storeValue(litVal(e), e->type, col, true, stored)) {
        fail(er);
        return "NULL";
      }
    return constSql(e, col, true);
  }
  return emitConv(emit(e, sc), e->type, col, true, "ix_store");
}

std::string Translator::emitCmp(Expr* l, const std::string& op, Expr* r, Scope* sc) {
  const IxType& lt = l->type;
  const IxType& rt = r->type;
  std::string a, b;
  bool lc = isConst(l) && !isNullLit(l), rc = isConst(r) && !isNullLit(r);
  Store ls = storeOf(lt.code), rs = storeOf(rt.code);
  // A decimal constant beside an integer or decimal value compares at its own precision:
  // converted to that value's type it would lose its fraction or be rounded to a scale.
  if (lc && !rc && ownDecimal(l, rt)) lc = false;
  if (rc && !lc && ownDecimal(r, lt)) rc = false;
  // A number compared with text compares as a number, as the text's value ('05' = 5,
  // '9' < 10), where the number made text would compare as text.
  if (lc && !rc && isNumericLit(l) && isCharType(rt.code) && r->kind != ExprKind::Marker)
    lc = false;
  if (rc && !lc && isNumericLit(r) && isCharType(lt.code) && l->kind != ExprKind::Marker)
    rc = false;
  if (lc && !rc) {
    a = constCmp(l, constCmpType(rt));
    b = emit(r, sc);
    ls = rs;
  } else if (rc && !lc) {
    a = emit(l, sc);
    b = constCmp(r, constCmpType(lt));
    rs = ls;
  } else {
    a = emit(l, sc);
    b = emit(r, sc);
    int lcode = baseType(lt.code), rcode = baseType(rt.code);
    if (ls != rs) {
      if (ls == Store::Text && rs != Store::Blob && l->kind != ExprKind::Marker) {
        const IxType to = numTarget(rt);
        a = emitConv(a, lt, to), ls = storeOf(to.code);
      } else if (rs == Store::Text && ls != Store::Blob && r->kind != ExprKind::Marker) {
        const IxType to = numTarget(lt);
        b = emitConv(b, rt, to), rs = storeOf(to.code);
      } else if (lcode == IXR_TYPE_DATE && rs == Store::DateTime) {
        a = emitConv(a, lt, rt), ls = rs;
      } else if (rcode == IXR_TYPE_DATE && ls == Store::DateTime) {
        b = emitConv(b, rt, lt), rs = ls;
      }
    } else if (ls == Store::DateTime && lt.len != rt.len) {
      int q = commonDtQual(lt.len, rt.len);
      a = emitConv(a, lt, tDatetime(q));
      b = emitConv(b, rt, tDatetime(q));
    }
  }
  // An operand SQLite cannot hold a collation in (a column declared with its type's, a
  // constant, a marker) needs none stated; any other may carry one up from inside it.
  auto plain = [&](const Expr* e) {
    return isConst(e) || e->kind == ExprKind::Marker || e->kind == ExprKind::Variable ||
           declaredCol(e, sc);
  };
  const bool bothPlain = plain(l) && plain(r);
  if ((ls == Store::Decimal || rs == Store::Decimal) && ls != Store::Text && rs != Store::Text) {
    const bool lcol = storeOf(lt.code) == Store::Decimal && declaredCol(l, sc);
    const bool rcol = storeOf(rt.code) == Store::Decimal && declaredCol(r, sc);
    if (!lcol && !rcol) return "(ix_dcmp(" + a + ", " + b + ") " + op + " 0)";
    // Beside a DECIMAL column the comparison runs in SQLite under the column's collation,
    // which its index follows. The other operand must reach it as decimal text.
    if (!lcol || !rcol) {
      Expr* o = lcol ? r : l;
      const Store os = lcol ? rs : ls;
      const IxType& ct = lcol ? lt : rt;
      std::string& osql = lcol ? b : a;
      // A double's own text may be an exponent form, which is no decimal text.
      if (os == Store::Real && !declaredCol(o, sc))
        return "(ix_dcmp(" + a + ", " + b + ") " + op + " 0)";
      // An integer column gives the comparison numeric affinity: both values become
      // doubles, which hold a DECIMAL exactly only up to 15 digits. Cast to text it
      // still counts as that column for its collation, which must be the decimal's.
      if (os == Store::Int && o->kind == ExprKind::Column &&
          (decScale(ct) == kDecFloating || decPrecision(ct) > 15))
        osql = "CAST(" + osql + " AS TEXT) COLLATE IXDEC";
    }
    if (!bothPlain) a += " COLLATE IXDEC";
    return "(" + a + " " + op + " " + b + ")";
  }
  if (ls == Store::Text && rs == Store::Text) {
    if (baseType(lt.code) != IXR_TYPE_TEXT)
      a += " COLLATE RTRIM";
    else if (!bothPlain)
      a += " COLLATE BINARY";
  }
  return "(" + a + " " + op + " " + b + ")";
}

bool Translator::declaredCol(const Expr* e, Scope* sc) const {
  if (e->kind != ExprKind::Column || e->rowid || e->tableIdx < 0) return false;
  Scope* s = sc;
  for (int d = 0; d < e->depth && s; ++d) s = s->parent;
  if (!s || static_cast<size_t>(e->tableIdx) >= s->tables.size()) return false;
  const TableDef* def = s->tables[static_cast<size_t>(e->tableIdx)]->def;
  // A view's column (one made by an earlier release too) or a derived table's takes
  // whatever collation its expression had.
  return def && def->tabtype != 'V' && def->tabtype != 'Q';
}

bool Translator::decTextual(const Expr* e, Scope* sc) const {
  switch (e->kind) {
    case ExprKind::Literal:
    case ExprKind::Binary:
    case ExprKind::Chain:
    case ExprKind::Negate:
    case ExprKind::Case: return true;
    case ExprKind::Column: return declaredCol(e, sc);
    case ExprKind::Function:
      if (e->op == "min" || e->op == "max") return decTextual(e->args[0], sc);
      return !e->aggregate || e->op == "sum" || e->op == "avg";
    default: return false;
  }
}

std::string Translator::decText(Expr* e, std::string sql, Scope* sc) {
  if (storeOf(e->type.code) != Store::Decimal || decTextual(e, sc)) return sql;
  return "CAST(" + sql + " AS TEXT)";
}

std::string Translator::keySql(Expr* e, const IxType& t, std::string sql, bool asIs, Scope* sc) {
  const char* c = collationOf(t);
  if (!c) return sql;
  if (asIs && collationOf(e->type) == c && declaredCol(e, sc)) return sql;
  if (asIs && storeOf(t.code) == Store::Decimal) sql = decText(e, std::move(sql), sc);
  return sql + " COLLATE " + c;
}

std::string Translator::emitKey(Expr* e, Scope* sc) {
  return keySql(e, e->type, emit(e, sc), true, sc);
}

// x IN (a, b) compares as x = a OR x = b does. SQLite's own IN compares each member
// under x's affinity and collation, which holds when every member is a constant or a
// marker converted to x's type; other members take the comparisons one by one.
std::string Translator::emitIn(Expr* e, Scope* sc) {
  Expr* x = e->args[0];
  const char* in = e->negated ? " NOT IN (" : " IN (";
  const IxType& t = x->type;
  if (e->subquery) {
    // x IN (SELECT y ...) compares as x = y does. SQLite compares under the affinity of
    // either side, and computed values have none, so values Informix converts to one type
    // meet as values of different storage, never equal (3 and the decimal text "3.00",
    // 5 and the text '05', a DATE and a DATETIME). x converts where it can; the
    // subquery's values, where they must, through a query around it.
    const ResultCol& col = subCol_[e->subquery];
    std::string sub = subSql_[e->subquery];
    IxType lt = t, rt = col.type;
    std::string left = emit(x, sc);
    bool converted = false;
    const int xc = baseType(t.code), yc = baseType(rt.code);
    auto convertLeft = [&](const IxType& to) {
      left = emitConv(left, lt, to);
      lt = to;
      converted = true;
    };
    auto convertRight = [&](const IxType& to) {
      const std::string q = quoteId(uniqueAlias("inq"));
      sub =
          "SELECT " + emitConv(q + "." + quoteId(col.name), rt, to) + " FROM (" + sub + ") AS " + q;
      rt = to;
    };
    if (x->kind != ExprKind::Marker) {
      if (isCharType(xc) && xc != IXR_TYPE_TEXT && isNumericType(yc)) {
        convertLeft(numTarget(rt));
      } else if (isNumericType(xc) && isCharType(yc) && yc != IXR_TYPE_TEXT) {
        convertRight(numTarget(t));
      } else if (xc == IXR_TYPE_DATETIME && yc == IXR_TYPE_DATETIME && t.len != rt.len) {
        const IxType both = tDatetime(commonDtQual(t.len, rt.len));
        if (!(both == lt)) convertLeft(both);
        if (!(both == rt)) convertRight(both);
      } else if (xc == IXR_TYPE_DATE && yc == IXR_TYPE_DATETIME) {
        convertLeft(rt);
      } else if (xc == IXR_TYPE_DATETIME && yc == IXR_TYPE_DATE) {
        convertRight(lt);
      }
    }
    // Numbers of different storage: REAL beside a FLOAT, else decimal text by value.
    const Store xs = storeOf(lt.code), ss = storeOf(rt.code);
    if (xs != ss && isNumericType(lt.code) && isNumericType(rt.code) && x->kind != ExprKind::Marker)
      left = xs == Store::Real || ss == Store::Real ? "CAST(" + left + " AS REAL)"
                                                    : "CAST(" + left + " AS TEXT) COLLATE IXDEC";
    else
      left = keySql(x, lt, std::move(left), !converted, sc);
    return "(" + left + in + sub + "))";
  }
  // Beside an integer a decimal member is written as a double, which holds it only while
  // the double is integral exactly when the decimal is: 2147483647.0000000001 reads as
  // 2147483647.0. Such a member takes the comparisons one by one.
  auto doubleMember = [&](const Expr* item) {
    if (!ownDecimal(item, t) || !isIntType(t.code)) return true;
    Dec d;
    decParse(item->text, d);
    const double r = decToDouble(d);
    int64_t v = 0;
    const bool integral = decToInt64(d, v) == 0 && decCmp(decFromInt(v), d) == 0;
    return integral ? std::fabs(r) < 9007199254740992.0 : r != std::floor(r);
  };
  bool list = true;
  for (size_t k = 1; k < e->args.size(); ++k) {
    const Expr* item = e->args[k];
    list = list && (isConst(item) || item->kind == ExprKind::Marker) &&
           !(isNumericLit(item) && isCharType(t.code)) && doubleMember(item);
  }
  if (!list) {
    std::string s = "(";
    for (size_t k = 1; k < e->args.size(); ++k)
      s += (k > 1 ? " OR " : "") + emitCmp(x, "=", e->args[k], sc);
    s += ")";
    return e->negated ? "(NOT " + s + ")" : s;
  }
  std::string s = "(" + emitKey(x, sc) + in;
  for (size_t k = 1; k < e->args.size(); ++k) {
    if (k > 1) s += ", ";
    Expr* item = e->args[k];
    if (item->kind == ExprKind::Marker) {
      s += emitAs(item, cmpType(t), sc);
    } else if (ownDecimal(item, t) && isIntType(t.code)) {
      Dec d;
      decParse(item->text, d);
      s += sqlLiteral(Val::ofReal(decToDouble(d)));
    } else {
      s += constSql(item, constCmpType(t));
    }
  }
  return s + "))";
}

// CASE x WHEN v compares as x = v does: it is written as CASE WHEN x = v. Every branch
// answers a value of the CASE's type, a DECIMAL as text.
std::string Translator::emitCase(Expr* e, Scope* sc) {
  auto branch = [&](Expr* b) { return decText(b, emitAs(b, e->type, sc), sc); };
  std::string s = "CASE";
  size_t k = e->hasOperand ? 1 : 0;
  const size_t end = e->args.size() - (e->hasElse ? 1 : 0);
  for (; k + 1 < end; k += 2) {
    s += " WHEN " +
         (e->hasOperand ? emitCmp(e->args[0], "=", e->args[k], sc) : emit(e->args[k], sc));
    s += " THEN " + branch(e->args[k + 1]);
  }
  if (e->hasElse) s += " ELSE " + branch(e->args.back());
  return s + " END";
}

// The terms of an AND or OR node in groups that neither SQLite's parser (a frame per
// open parenthesis) nor its depth limit (one level per term of a flat list) refuses.
std::string Translator::emitChain(Expr* e, const char* op, Scope* sc) {
  std::vector<std::string> terms;
  terms.reserve(e->args.size());
  for (Expr* a : e->args) terms.push_back(emit(a, sc));
  return joinTerms(std::move(terms), op);
}

namespace {

// SQLite's spelling of a link's operator.
std::string infixOp(char op) { return op == '|' ? "||" : std::string(1, op); }

// The function that computes one DECIMAL link.
const char* decFunction(char op) {
  return op == '+' ? "ix_dadd" : op == '-' ? "ix_dsub" : op == '*' ? "ix_dmul" : "ix_ddiv";
}

// The operands of a chain call: as they are up to SQLite's limit of arguments (127, the
// function's operators and first operand included), beyond it packed a hundred at a time,
// and the packs so too until one remains.
std::string chainArgs(std::vector<std::string> vals) {
  constexpr size_t kDirect = 125, kGroup = 100;
  std::string s = vals[0];
  if (vals.size() - 1 <= kDirect) {
    for (size_t k = 1; k < vals.size(); ++k) s += ", " + vals[k];
    return s;
  }
  vals.erase(vals.begin());
  const char* fn = "ix_pack(";
  while (vals.size() > 1) {
    std::vector<std::string> up;
    for (size_t k = 0; k < vals.size(); k += kGroup) {
      std::string g = fn;
      for (size_t j = k; j < std::min(vals.size(), k + kGroup); ++j) {
        if (j > k) g += ", ";
        g += vals[j];
      }
      up.push_back(g + ")");
    }
    vals.swap(up);
    fn = "ix_packs(";
  }
  return s + ", " + vals[0];
}

}  // namespace

Translator::LinkSql Translator::linkSql(Expr* e, Scope* sc) {
  Expr* a = e->args[0];
  Expr* b = e->args[1];
  const IxType& t = e->type;
  int ca = baseType(a->type.code), cb = baseType(b->type.code), ct = baseType(t.code);
  if (e->op == "|") {
    IxType txt = tLvarchar(32739);
    std::string x = isCharType(ca) ? emit(a, sc) : emitAs(a, txt, sc);
    std::string y = isCharType(cb) ? emit(b, sc) : emitAs(b, txt, sc);
    return {LinkSql::Infix, '|', std::move(x), std::move(y)};
  }
  // DATETIME and INTERVAL links are steps from a's value (TemporalStep), so that a chain
  // of them can be one call.
  TemporalStep st;
  std::string steps;
  auto link = [&](std::string x, std::string y) {
    appendTemporalStep(steps, st);
    return LinkSql{LinkSql::Temporal, e->op[0], std::move(x), std::move(y), std::move(steps)};
  };
  const int sign = e->op == "-" ? -1 : 1;
  if (ct == IXR_TYPE_DATETIME && (cb == IXR_TYPE_INTERVAL || ca == IXR_TYPE_INTERVAL)) {
    if (ca == IXR_TYPE_INTERVAL) {  // acc = ix_dtadd(b as t, q, a, ivq, sign)
      st = {'b', 0, {t.len, a->type.len, sign, 0}};
      std::string x = emit(a, sc);
      return link(std::move(x), emitAs(b, t, sc));
    }
    std::string x = temporalAcc(a, t, sc, steps);
    st = {'a', 0, {t.len, b->type.len, sign, 0}};
    return link(std::move(x), emit(b, sc));
  }
  if (ct == IXR_TYPE_DATE && (ca == IXR_TYPE_INTERVAL || cb == IXR_TYPE_INTERVAL)) {
    // Computed as a DATETIME YEAR TO DAY, then made a DATE again.
    IxType dt = tDatetime(qualMake(IXR_TU_YEAR, IXR_TU_DAY, 0, false));
    const IxType date = tDate();
    std::string x, y;
    if (ca == IXR_TYPE_INTERVAL) {
      st = {'b', 0, {dt.len, a->type.len, sign, 0}};
      x = emit(a, sc);
      y = emitAs(b, dt, sc);
    } else {
      x = temporalAcc(a, dt, sc, steps);
      st = {'a', 0, {dt.len, b->type.len, sign, 0}};
      y = emit(b, sc);
    }
    appendTemporalStep(steps, st);
    st = {'c', 0, {baseType(dt.code), dt.len, baseType(date.code), date.len}};
    return link(std::move(x), std::move(y));
  }
  if (ct == IXR_TYPE_INTERVAL && ca == IXR_TYPE_DATETIME) {
    st = {'f', 0, {a->type.len, t.len, 0, 0}};
    std::string x = emit(a, sc);
    return link(std::move(x), emitAs(b, a->type, sc));
  }
  if (ct == IXR_TYPE_INTERVAL) {
    // The result must fit its qualifier; SQLite's integers would go past it unseen.
    if (e->op == "*" || e->op == "/") {
      if (ca == IXR_TYPE_INTERVAL) {
        st = {'m', e->op[0], {t.len, 0, 0, 0}};
        std::string x = emit(a, sc);
        return link(std::move(x), emitAs(b, tFloat(), sc));
      }
      std::string x = temporalAcc(a, tFloat(), sc, steps);
      st = {'n', e->op[0], {t.len, 0, 0, 0}};
      return link(std::move(x), emit(b, sc));
    }
    st = {'i', e->op[0], {t.len, 0, 0, 0}};
    std::string x = emit(a, sc);
    return link(std::move(x), emitAs(b, a->type, sc));
  }
  if (ct == IXR_TYPE_DATE || (ca == IXR_TYPE_DATE && cb == IXR_TYPE_DATE)) {
    std::string x = emitAs(a, ca == IXR_TYPE_DATE ? tDate() : tInteger(), sc);
    std::string y = emitAs(b, cb == IXR_TYPE_DATE ? tDate() : tInteger(), sc);
    return {LinkSql::Infix, e->op[0], std::move(x), std::move(y)};
  }
  if (isDecimalType(ct)) {
    IxType dec = tDecimal(32, kDecFloating);
    std::string x = isConst(a) ? constSql(a, dec) : emit(a, sc);
    std::string y = isConst(b) ? constSql(b, dec) : emit(b, sc);
    return {LinkSql::Decimal, e->op[0], std::move(x), std::move(y)};
  }
  if (ct == IXR_TYPE_FLOAT) {
    std::string x = emitAs(a, tFloat(), sc), y = emitAs(b, tFloat(), sc);
    if (e->op == "/") y = "ix_divisor(CAST(" + y + " AS REAL))";
    return {LinkSql::Infix, e->op[0], std::move(x), std::move(y)};
  }
  std::string x = emitAs(a, tInteger(), sc);
  return {LinkSql::Infix, e->op[0], std::move(x), emitAs(b, tInteger(), sc)};
}

// The SQL of e as the value a chain's DATETIME or INTERVAL steps start from: e as emitAs()
// would write it, where a conversion of a computed value is left to a step of its own.
std::string Translator::temporalAcc(Expr* e, const IxType& want, Scope* sc, std::string& steps) {
  if (e->kind == ExprKind::Marker || isConst(e)) return emitAs(e, want, sc);
  if (!holdsAs(e->type, want, false))
    appendTemporalStep(steps, {'c', 0, {baseType(e->type.code), e->type.len, baseType(want.code),
                                        want.len}});
  return emit(e, sc);
}

std::string Translator::emitBin(Expr* e, Scope* sc) {
  LinkSql l = linkSql(e, sc);
  return runSql(l.kind, l.kind == LinkSql::Temporal ? l.steps : std::string(1, l.op),
                {std::move(l.x), std::move(l.y)});
}

namespace {

// One DATETIME or INTERVAL link as the scalar functions its steps stand for.
std::string temporalSql(const std::string& steps, std::string x, const std::string& y) {
  std::vector<TemporalStep> list;
  parseTemporalSteps(steps, list);
  auto n = [](int v) { return std::to_string(v); };
  for (const TemporalStep& s : list) {
    const std::string op(1, s.op);
    switch (s.kind) {
      case 'c':
        x = "ix_conv(" + x + ", " + n(s.arg[0]) + ", " + n(s.arg[1]) + ", " + n(s.arg[2]) + ", " +
            n(s.arg[3]) + ")";
        break;
      case 'a':
      case 'b': {
        const bool accIsDt = s.kind == 'a';
        x = "ix_dtadd(" + (accIsDt ? x : y) + ", " + n(s.arg[0]) + ", " + (accIsDt ? y : x) +
            ", " + n(s.arg[1]) + ", " + n(s.arg[2]) + ")";
        break;
      }
      case 'f':
        x = "ix_dtdiff(" + x + ", " + n(s.arg[0]) + ", " + y + ", " + n(s.arg[0]) + ", " +
            n(s.arg[1]) + ")";
        break;
      case 'm':
        x = "ix_ivchk(CAST(" + x + " " + op + " CAST(" + y + " AS REAL) AS INTEGER), " +
            n(s.arg[0]) + ")";
        break;
      case 'n':
        x = "ix_ivchk(CAST(" + y + " " + op + " CAST(" + x + " AS REAL) AS INTEGER), " +
            n(s.arg[0]) + ")";
        break;
      default: x = "ix_ivchk((" + x + " " + op + " " + y + "), " + n(s.arg[0]) + ")"; break;
    }
  }
  return x;
}

}  // namespace

// A run of links that each take the one before as it stands. A short run of SQLite's own
// operators stays in SQLite's flat form (one level of its tree per link); a longer one, and
// any DECIMAL run of more than one link, is one call that applies the links in order.
std::string Translator::runSql(LinkSql::Kind kind, const std::string& ops,
                               std::vector<std::string> vals) {
  constexpr size_t kFlatLinks = 16;
  // A DATETIME or INTERVAL link nests a call or two in SQLite's parser; a run of them is one.
  if (kind == LinkSql::Temporal)
    return vals.size() == 2 ? temporalSql(ops, std::move(vals[0]), vals[1])
                            : "ix_tchain('" + ops + "', " + chainArgs(std::move(vals)) + ")";
  if (kind == LinkSql::Decimal && ops.size() == 1)
    return std::string(decFunction(ops[0])) + "(" + vals[0] + ", " + vals[1] + ")";
  if (kind == LinkSql::Infix && ops.size() <= kFlatLinks) {
    std::string s = "(" + vals[0];
    for (size_t k = 0; k < ops.size(); ++k) s += " " + infixOp(ops[k]) + " " + vals[k + 1];
    return s + ")";
  }
  return std::string(kind == LinkSql::Decimal ? "ix_dchain('" : "ix_chain('") + ops + "', " +
         chainArgs(std::move(vals)) + ")";
}

// The links in order, each run of them that passes its value on unconverted as one
// piece of SQL (runSql), so that the SQL nests no deeper per link.
std::string Translator::emitLinks(Expr* e, Scope* sc) {
  std::string done;  // the SQL of the links before the open run
  LinkSql::Kind kind = LinkSql::Infix;
  std::string ops;                // the open run's operators
  std::vector<std::string> vals;  // and operands, the first its left one
  auto close = [&] {
    if (ops.empty()) return;
    done = runSql(kind, ops, std::move(vals));
    ops.clear();
    vals.clear();
  };
  // A link's SQL has the chain so far where it holds leftMark_.
  if (leftMark_.empty()) {
    size_t longest = 0, run = 0;
    for (char c : ast_.text) {
      run = c == '\x01' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    leftMark_.assign(longest + 1, '\x01');  // longer than any such run in the statement
  }
  auto withLeft = [&](size_t k, std::string sql) {
    const size_t at = k ? sql.find(leftMark_) : std::string::npos;
    if (at != std::string::npos) sql.replace(at, leftMark_.size(), done);
    return sql;
  };
  // A chain among the operands has its own; the one around this is put back after.
  const Expr* const outer = chainLeft_;
  for (size_t k = 0; k < e->links.size(); ++k) {
    chainLeft_ = k ? e->links[k - 1] : nullptr;
    LinkSql l = linkSql(e->links[k], sc);
    chainLeft_ = outer;
    if (err_) return "NULL";
    if (k > 0 && l.kind == kind && l.x == leftMark_) {
      if (kind == LinkSql::Temporal)
        ops += l.steps;
      else
        ops += l.op;
      vals.push_back(std::move(l.y));
      continue;
    }
    close();
    kind = l.kind;
    if (kind == LinkSql::Temporal)
      ops = std::move(l.steps);
    else
      ops.assign(1, l.op);
    vals.push_back(withLeft(k, std::move(l.x)));
    vals.push_back(std::move(l.y));
  }
  close();
  return done;
}

std::string Translator::emit(Expr* e, Scope* sc) {
  if (err_) return "NULL";
  if (e == chainLeft_) return leftMark_;  // emitLinks() puts the chain so far there
  switch (e->kind) {
    case ExprKind::Literal: return constSql(e, e->type);
    case ExprKind::Marker: return "?" + std::to_string(e->marker + 1);
    case ExprKind::Variable:
      // A body statement has no markers, so the parameter numbers are the slots'.
      if (std::find(out_.vars.begin(), out_.vars.end(), e->slot) == out_.vars.end())
        out_.vars.push_back(e->slot);
      return "?" + std::to_string(e->slot + 1);
    case ExprKind::Column: {
      Scope* s = sc;
      for (int d = 0; d < e->depth; ++d) s = s->parent;
      if (s->unqualified || (s->bare && e->depth == 0 && !e->rowid))
        return e->rowid ? "rowid"
                        : quoteId(s->tables[static_cast<size_t>(e->tableIdx)]
                                      ->def->cols[static_cast<size_t>(e->colIdx)]
                                      .name);
      std::string a = quoteId(s->sqlAlias[static_cast<size_t>(e->tableIdx)]);
      if (e->rowid) return a + ".rowid";
      return a + "." +
             quoteId(s->tables[static_cast<size_t>(e->tableIdx)]
                         ->def->cols[static_cast<size_t>(e->colIdx)]
                         .name);
    }
    // "(- x)": x may begin with a minus sign, and "--" starts a comment in SQLite.
    case ExprKind::Negate:
      if (isDecimalType(e->type.code)) return "ix_dneg(" + emit(e->args[0], sc) + ")";
      if (baseType(e->type.code) == IXR_TYPE_INTERVAL || isNumericType(e->type.code))
        return "(- " + emit(e->args[0], sc) + ")";
      return "(- " + emitAs(e->args[0], tDecimal(32, kDecFloating), sc) + ")";
    case ExprKind::Binary: return emitBin(e, sc);
    case ExprKind::Chain: return emitLinks(e, sc);
    case ExprKind::Compare: return emitCmp(e->args[0], e->op, e->args[1], sc);
    case ExprKind::And: return emitChain(e, " AND ", sc);
    case ExprKind::Or: return emitChain(e, " OR ", sc);
    case ExprKind::Not: return "(NOT " + emit(e->args[0], sc) + ")";
    case ExprKind::IsNull:
      return "(" + emit(e->args[0], sc) + (e->negated ? " IS NOT NULL)" : " IS NULL)");
    case ExprKind::Between: {
      std::string s = emitCmp(e->args[0], ">=", e->args[1], sc) + " AND " +
                      emitCmp(e->args[0], "<=", e->args[2], sc);
      return e->negated ? "(NOT (" + s + "))" : "(" + s + ")";
    }
    case ExprKind::In: return emitIn(e, sc);
    case ExprKind::Like: {
      bool padded = isPaddedChar(e->args[0]->type.code);
      std::string subject = isCharType(e->args[0]->type.code)
                                ? emit(e->args[0], sc)
                                : emitAs(e->args[0], tLvarchar(32739), sc);
      std::string s = std::string(e->op == "like" ? "ix_like(" : "ix_matches(") + subject + ", " +
                      emitAs(e->args[1], tLvarchar(32739), sc) + ", " +
                      (e->args.size() > 2 ? emitAs(e->args[2], tLvarchar(32739), sc) : "NULL") +
                      ", " + (padded ? "1" : "0") + ")";
      return e->negated ? "(NOT " + s + ")" : s;
    }
    case ExprKind::Exists:
      return std::string(e->negated ? "(NOT " : "(") + "EXISTS (" + subSql_[e->subquery] + "))";
    // A scalar subquery answers one row: SQLite's would answer the first of several.
    case ExprKind::Subquery: {
      const std::string q = quoteId(uniqueAlias("sq"));
      return "(SELECT ix_one(" + q + "." + quoteId(subCol_[e->subquery].name) + ") FROM (" +
             subSql_[e->subquery] + ") AS " + q + ")";
    }
    case ExprKind::Case: return emitCase(e, sc);
    case ExprKind::Cast: {
      // A CAST to a shorter text cuts it; text past the longest LVARCHAR cast to the
      // longest LVARCHAR, which cannot hold it whole, is refused where a cut would pass
      // for the whole value.
      Expr* a = e->args[0];
      if (baseType(e->type.code) == IXR_TYPE_LVARCHAR && charLength(e->type) >= kLvarcharMax &&
          charLength(a->type) > kLvarcharMax && a->kind != ExprKind::Marker && !isConst(a))
        return emitConv(emit(a, sc), a->type, e->type, true, "ix_store");
      return emitAs(a, e->type, sc, true);
    }
    case ExprKind::Function: return emitFunc(e, sc);
    case ExprKind::Today: return "ix_today()";
    case ExprKind::Current: return "ix_current(" + std::to_string(e->dtQual) + ")";
    case ExprKind::User: return quoteStr(ctx_.user);
    case ExprKind::DbServer: return quoteStr(ctx_.server);
    case ExprKind::DatetimeLiteral:
    case ExprKind::IntervalLiteral: return constSql(e, e->type);
    case ExprKind::Units: {
      int unit = IXR_QUAL_FIRST(e->dtQual);
      return "CAST(" + emitAs(e->args[0], tFloat(), sc) + " * " + std::to_string(ivUnit(unit)) +
             " AS INTEGER)";
    }
    case ExprKind::Substring:
      return "substr(" + emit(e->args[0], sc) + ", " + emitAs(e->args[1], tInteger(), sc) + ", (" +
             emitAs(e->args[2], tInteger(), sc) + ") - (" + emitAs(e->args[1], tInteger(), sc) +
             ") + 1)";
    case ExprKind::Extend:
      // A marker keeps the type it was read as, and is extended from it.
      if (e->args[0]->kind == ExprKind::Marker)
        return emitConv(emit(e->args[0], sc), e->args[0]->type, e->type);
      return emitAs(e->args[0], e->type, sc);
    case ExprKind::Star: return "*";
  }
  return "NULL";
}

}  // namespace ixr
