// ixr_parse_expr.cpp -- expressions of the embedded server's SQL, by precedence from OR
// down to primaries: comparisons (with = ANY and <> ALL as IN and NOT IN), IS NULL,
// BETWEEN, IN, LIKE and MATCHES, concatenation, arithmetic, casts, substrings, UNITS,
// literals (DATETIME and INTERVAL included), markers, subqueries, CASE, function calls
// and column references. Unary minus folds into numeric literals.
// Threading: one Parser per thread.
// Not here: what names and functions mean, and the types of the operands (translator).
#include "platform/informix/ixr_parser.h"

#include "platform/informix/ixr_datetime.h"

#include <charconv>
#include <cmath>

namespace ixr {

namespace {

// Whether a number written with an exponent (a FLOAT) is beyond a double's range. One too
// small for a double reads as zero or a subnormal; one too large has no value to read as.
bool floatLiteralOverflows(const std::string& text) {
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  // from_chars reports result_out_of_range both for values too small and too large. Any other
  // outcome overflows only if the text parsed and the value is infinite.
  if (r.ec != std::errc::result_out_of_range) return r.ec == std::errc() && std::isinf(d);
  // Out of range either way: the leading digit's place tells which.
  const size_t e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  long exponent = std::strtol(text.c_str() + e + 1, nullptr, 10);
  const size_t lead = mantissa.find_first_of("123456789");
  // A mantissa with no nonzero digit is zero, which cannot overflow.
  if (lead == std::string::npos) return false;
  const size_t point = mantissa.find('.');
  const long intEnd = static_cast<long>(point == std::string::npos ? mantissa.size() : point);
  // place is the power of ten of the leading digit. For "123e400" it is 3-0-1 = 2, so 402 > 0
  // overflows. For "0.001e-400", lead 4 lies after point 1, so place is 1-4 = -3, and -403 gives
  // false.
  const long place = intEnd - static_cast<long>(lead) - (point != std::string::npos && lead > point ? 0 : 1);
  return exponent + place > 0;
}

}  // namespace

// A chain of ORs (or of ANDs) is one node with a term each: lists of conditions that
// applications generate run to thousands of terms.
Expr* Parser::orExpr() {
  Expr* l = andExpr();
  // A single operand is returned unchanged, without an Or node. The node's position is that of the
  // first OR.
  if (err_ || !is("or")) return l;
  Expr* e = ast_.expr(ExprKind::Or, cur().pos);
  e->args = {l};
  while (!err_ && is("or")) {
    advance();
    e->args.push_back(andExpr());
  }
  return bounded(e);
}

Expr* Parser::andExpr() {
  Expr* l = notExpr();
  if (err_ || !is("and")) return l;
  Expr* e = ast_.expr(ExprKind::And, cur().pos);
  e->args = {l};
  while (!err_ && is("and")) {
    advance();
    e->args.push_back(notExpr());
  }
  return bounded(e);
}

Expr* Parser::notExpr() {
  if (is("not")) {
    // err_ is tested right after the Level is made. If it is set, a bare Literal stands in and
    // nothing is consumed.
    Level level(*this);
    if (err_) return ast_.expr(ExprKind::Literal, cur().pos);
    Expr* e = ast_.expr(ExprKind::Not, cur().pos);
    advance();
    e->args = {notExpr()};
    return bounded(e);
  }
  return predicate();
}

Expr* Parser::predicate() { return bounded(predicateNode()); }

// Parses the left operand at concatenation level, then at most one comparison, IS [NOT] NULL, or
// [NOT] BETWEEN/IN/LIKE/MATCHES. Comparisons do not chain: in a = b = c, the second = is left for
// the caller.
Expr* Parser::predicateNode() {
  Expr* l = concatExpr();
  if (err_) return l;
  size_t pos = cur().pos;
  if (cur().kind == TokenKind::Operator) {
    std::string o = cur().text;
    if (o == "=" || o == "==" || o == "<>" || o == "!=" || o == "<" || o == "<=" || o == ">" ||
        o == ">=") {
      advance();
      if (o == "==") o = "=";
      if (o == "!=") o = "<>";
      // x = ANY (subquery) is IN; x <> ALL (subquery) is NOT IN.
      if ((is("any") || is("some") || is("all")) && peekIsOp(1, "(")) {
        bool all = is("all");
        advance();
        // = ANY or = SOME becomes IN, and <> ALL becomes a negated IN. Any other quantified
        // comparison, such as < ANY or = ALL, fails.
        if ((o == "=" && !all) || (o == "<>" && all)) {
          Expr* e = ast_.expr(ExprKind::In, pos);
          e->negated = all;
          expectOp("(");
          e->subquery = query();
          expectOp(")");
          e->args = {l};
          return e;
        }
        fail();
        return l;
      }
      Expr* e = ast_.expr(ExprKind::Compare, pos);
      e->op = o;
      e->args = {l, concatExpr()};
      return e;
    }
    // Any other operator is left unread for the caller.
    return l;
  }
  bool neg = false;
  if (is("is")) {
    advance();
    neg = accept("not");
    expect("null");
    Expr* e = ast_.expr(ExprKind::IsNull, pos);
    e->negated = neg;
    e->args = {l};
    return e;
  }
  // NOT is taken here only when one of the four words follows it, so negation never reaches the
  // other forms.
  if (is("not") &&
      (peekIs(1, "between") || peekIs(1, "in") || peekIs(1, "like") || peekIs(1, "matches"))) {
    advance();
    neg = true;
  }
  if (accept("between")) {
    Expr* e = ast_.expr(ExprKind::Between, pos);
    e->negated = neg;
    Expr* lo = concatExpr();
    expect("and");
    e->args = {l, lo, concatExpr()};
    return e;
  }
  // SELECT right after the parenthesis makes a subquery. Otherwise args[0] is the tested value and
  // the listed values follow it.
  if (accept("in")) {
    Expr* e = ast_.expr(ExprKind::In, pos);
    e->negated = neg;
    e->args = {l};
    expectOp("(");
    if (is("select")) {
      e->subquery = query();
    } else {
      do {
        e->args.push_back(concatExpr());
      } while (!err_ && acceptOp(","));
    }
    expectOp(")");
    return e;
  }
  if (is("like") || is("matches")) {
    // LIKE and MATCHES share one node kind. op keeps the word, and an ESCAPE operand becomes a
    // third arg.
    Expr* e = ast_.expr(ExprKind::Like, pos);
    e->op = cur().text;
    advance();
    e->negated = neg;
    e->args = {l, concatExpr()};
    if (accept("escape")) e->args.push_back(concatExpr());
    return e;
  }
  if (neg) fail();
  return l;
}

Expr* Parser::concatExpr() { return chain(addExpr(), {"||"}, &Parser::addExpr); }

Expr* Parser::addExpr() { return chain(mulExpr(), {"+", "-"}, &Parser::mulExpr); }

Expr* Parser::mulExpr() { return chain(unary(), {"*", "/"}, &Parser::unary); }

// One operator is a Binary node; two or more make a Chain, which holds its operands side
// by side, so that no walk over the tree recurses once per link: applications generate
// sums and concatenations of thousands of terms.
Expr* Parser::chain(Expr* first, std::initializer_list<const char*> ops,
                    Expr* (Parser::*operand)()) {
  auto atOp = [&] {
    for (const char* o : ops)
      if (isOp(o)) return true;
    return false;
  };
  if (err_ || !atOp()) return first;
  Expr* c = ast_.expr(ExprKind::Chain, cur().pos);
  c->args = {first};
  Expr* left = first;
  while (!err_ && atOp()) {
    Expr* e = ast_.expr(ExprKind::Binary, cur().pos);
    // Every operator is one character once mapped, so c->op holds one character per link. Links
    // are left-associative. For a - b - c, links are (a-b) and ((a-b)-c), args are {a, b, c}, op
    // is "--", and pos is the last operator's position.
    e->op = cur().text == "||" ? "|" : cur().text;  // '|' is the concatenation operator
    advance();
    Expr* right = (this->*operand)();
    e->args = {left, right};
    c->args.push_back(right);
    c->links.push_back(e);
    c->op += e->op;
    c->pos = e->pos;
    left = e;
  }
  if (c->links.size() == 1) {
    // One operator alone is the node it always was.
    Expr* e = c->links[0];
    return bounded(e);
  }
  return bounded(c);
}

Expr* Parser::unary() {
  if (isOp("-") || isOp("+")) {
    Level level(*this);
    if (err_) return ast_.expr(ExprKind::Literal, cur().pos);
    bool minus = isOp("-");
    size_t pos = cur().pos;
    advance();
    Expr* a = unary();
    // Unary plus is dropped entirely.
    if (!minus || err_) return a;
    if (a->kind == ExprKind::Literal &&
        (a->literal == LiteralKind::Int || a->literal == LiteralKind::Decimal ||
         a->literal == LiteralKind::Float)) {
      // The fold toggles a leading minus, so - -5 yields "5". A sign before a cast such as -5::int
      // wraps the Cast in Negate instead.
      a->text = a->text[0] == '-' ? a->text.substr(1) : "-" + a->text;
      return a;
    }
    Expr* e = ast_.expr(ExprKind::Negate, pos);
    e->args = {a};
    return bounded(e);
  }
  return postfix();
}

Expr* Parser::postfix() {
  Expr* e = primary();
  while (!err_) {
    if (isOp("::")) {
      Expr* c = ast_.expr(ExprKind::Cast, cur().pos);
      advance();
      c->castType = typeSpec(nullptr);
      c->args = {e};
      e = bounded(c);
    } else if (isOp("[") && e->kind == ExprKind::Column) {
      Expr* s = ast_.expr(ExprKind::Substring, cur().pos);
      advance();
      Expr* a = concatExpr();
      Expr* b = a;
      if (acceptOp(",")) b = concatExpr();
      expectOp("]");
      s->args = {e, a, b};
      e = bounded(s);
    } else if (is("units")) {
      Expr* u = ast_.expr(ExprKind::Units, cur().pos);
      advance();
      int d;
      // The unit after UNITS becomes an interval qualifier of that single unit. The value
      // qualField writes to d is not used.
      int unit = qualField(d);
      u->dtQual = qualMake(unit, unit, 9, true);
      u->args = {e};
      e = bounded(u);
    } else {
      break;
    }
  }
  return e;
}

std::string Parser::rawParens() {
  // The text between '(' and its ')' as written (DATETIME and INTERVAL literals).
  expectOp("(");
  if (err_) return {};
  size_t b = cur().pos;
  int depth = 0;
  // Depth counts nested parentheses so that only the matching one ends the scan. An unbalanced
  // text runs to End, where expectOp fails.
  while (cur().kind != TokenKind::End && !(depth == 0 && isOp(")"))) {
    if (isOp("(")) ++depth;
    if (isOp(")")) --depth;
    advance();
  }
  size_t e = cur().pos;
  expectOp(")");
  return src_.substr(b, e - b);
}

Expr* Parser::primary() {
  Level level(*this);
  return bounded(primaryNode());
}

Expr* Parser::primaryNode() {
  const Token& t = cur();
  size_t pos = t.pos;
  switch (t.kind) {
    case TokenKind::Number: {
      Expr* e = ast_.expr(ExprKind::Literal, pos);
      e->text = t.text;
      bool dot = t.text.find('.') != std::string::npos;
      bool ex = t.text.find_first_of("eE") != std::string::npos;
      e->literal = ex ? LiteralKind::Float : dot ? LiteralKind::Decimal : LiteralKind::Int;
      // A number with an exponent is Float, one with only a point is Decimal, and anything else is
      // Int. An overflowing Float fails without advancing.
      if (ex && floatLiteralOverflows(t.text)) {
        fail(ixErr(IXR_E_DECIMAL_OVERFLOW));
        return e;
      }
      advance();
      return e;
    }
    case TokenKind::String:
    case TokenKind::DoubleQuoted: {
      // When delimIdent_ is set, a double-quoted token is a name. It falls through with w empty,
      // so it is never taken as a keyword or function name.
      if (t.kind == TokenKind::DoubleQuoted && delimIdent_) break;
      Expr* e = ast_.expr(ExprKind::Literal, pos);
      e->literal = LiteralKind::String;
      e->text = t.text;
      advance();
      return e;
    }
    case TokenKind::Operator:
      if (t.text == "?") {
        Expr* e = ast_.expr(ExprKind::Marker, pos);
        // Markers are numbered from markers_ in the order they are read.
        e->marker = markers_++;
        advance();
        return e;
      }
      if (t.text == "(") {
        advance();
        if (is("select")) {
          Expr* e = ast_.expr(ExprKind::Subquery, pos);
          e->subquery = query();
          expectOp(")");
          return e;
        }
        // An expression in parentheses is returned itself, with no node for the parentheses.
        Expr* e = expr();
        expectOp(")");
        return e;
      }
      if (t.text == "*") {
        Expr* e = ast_.expr(ExprKind::Star, pos);
        advance();
        return e;
      }
      fail();
      return ast_.expr(ExprKind::Literal, pos);
    case TokenKind::End: fail(); return ast_.expr(ExprKind::Literal, pos);
    default: break;
  }
  std::string w = cur().kind == TokenKind::DoubleQuoted ? std::string() : t.text;
  // CASE is no function: CASE (x) WHEN ... has a parenthesised operand.
  if (w == "case") return caseExpr();
  // The bare words below count only when no parenthesis follows, so today(...) is read as a
  // function call named today.
  bool call = peekIsOp(1, "(");
  if (!call && !w.empty()) {
    if (w == "null") {
      advance();
      return ast_.expr(ExprKind::Literal, pos);
    }
    if (w == "today") {
      advance();
      return ast_.expr(ExprKind::Today, pos);
    }
    if (w == "user" || w == "current_user") {
      advance();
      return ast_.expr(ExprKind::User, pos);
    }
    if (w == "dbservername" || w == "sitename") {
      advance();
      return ast_.expr(ExprKind::DbServer, pos);
    }
    if (w == "current" || w == "sysdate") {
      advance();
      Expr* e = ast_.expr(ExprKind::Current, pos);
      // CURRENT alone is YEAR TO FRACTION(3).
      e->dtQual =
          w == "sysdate" ? IXR_QUAL_YEAR_TO_F5 : qualMake(IXR_TU_YEAR, IXR_TU_SECOND + 3, 0, false);
      // A qualifier written after CURRENT or SYSDATE replaces the default one.
      if (cur().kind == TokenKind::Word && timeUnitCode(cur().text) >= 0)
        e->dtQual = qualifier(false);
      return e;
    }
  }
  if (w == "exists" && call) {
    advance();
    Expr* e = ast_.expr(ExprKind::Exists, pos);
    expectOp("(");
    e->subquery = query();
    expectOp(")");
    return e;
  }
  if (w == "datetime" && call) {
    advance();
    Expr* e = ast_.expr(ExprKind::DatetimeLiteral, pos);
    e->text = rawParens();
    e->dtQual = qualifier(false);
    return e;
  }
  if (w == "interval" && call) {
    advance();
    Expr* e = ast_.expr(ExprKind::IntervalLiteral, pos);
    e->text = rawParens();
    e->dtQual = qualifier(true);
    return e;
  }
  if (w == "cast" && call) {
    // Skips both the word and its opening parenthesis.
    advance(2);
    Expr* e = ast_.expr(ExprKind::Cast, pos);
    e->args = {expr()};
    expect("as");
    e->castType = typeSpec(nullptr);
    expectOp(")");
    return e;
  }
  if (w == "extend" && call) {
    advance(2);
    Expr* e = ast_.expr(ExprKind::Extend, pos);
    e->args = {expr()};
    if (acceptOp(",")) {
      e->dtQual = qualifier(false);
    } else {
      e->dtQual = -1;  // the operand's own qualifier
    }
    expectOp(")");
    return e;
  }
  if (w == "trim" && call) return trimExpr();
  if (w == "substring" && call) return substringExpr();
  // op keeps the name as written, and empty parentheses give no args. DISTINCT or UNIQUE sets
  // distinct, ALL is dropped, and * becomes a Star argument, as in count(*).
  if (call && !w.empty()) {
    advance(2);
    Expr* e = ast_.expr(ExprKind::Function, pos);
    e->op = w;
    if (acceptOp(")")) return e;
    if (accept("distinct") || accept("unique")) {
      e->distinct = true;
    } else {
      accept("all");
    }
    do {
      if (isOp("*")) {
        e->args.push_back(ast_.expr(ExprKind::Star, cur().pos));
        advance();
      } else {
        e->args.push_back(expr());
      }
    } while (!err_ && acceptOp(","));
    expectOp(")");
    return e;
  }
  // Column reference: [owner.]table.column, table.*, column.
  std::string a = ident();
  if (err_) return ast_.expr(ExprKind::Literal, pos);
  if (isOp(".")) {
    advance();
    if (isOp("*")) {
      advance();
      Expr* e = ast_.expr(ExprKind::Star, pos);
      e->qual = a;
      return e;
    }
    std::string b = ident();
    // In a three-part name, qual keeps only the table part and the owner is dropped. owner.table.*
    // likewise keeps the table.
    if (isOp(".")) {
      advance();
      if (isOp("*")) {
        advance();
        Expr* e = ast_.expr(ExprKind::Star, pos);
        e->qual = b;
        return e;
      }
      std::string c = ident();
      Expr* e = ast_.expr(ExprKind::Column, pos);
      e->qual = b;
      e->text = c;
      return e;
    }
    Expr* e = ast_.expr(ExprKind::Column, pos);
    e->qual = a;
    e->text = b;
    return e;
  }
  Expr* e = ast_.expr(ExprKind::Column, pos);
  e->text = a;
  return e;
}

// args hold the operand first if there is one, then each WHEN and THEN pair, then ELSE last. For
// example, CASE x WHEN 1 THEN 'a' ELSE 'b' END gives {x, 1, 'a', 'b'}, with hasOperand and hasElse
// both true.
Expr* Parser::caseExpr() {
  Expr* e = ast_.expr(ExprKind::Case, cur().pos);
  advance();
  if (!is("when")) {
    e->hasOperand = true;
    e->args.push_back(expr());
  }
  while (!err_ && accept("when")) {
    e->args.push_back(expr());
    expect("then");
    e->args.push_back(expr());
  }
  if (accept("else")) {
    e->hasElse = true;
    e->args.push_back(expr());
  }
  expect("end");
  return e;
}

// The result is args {subject, mode, chars}, with chars only when given and mode defaulting to
// "both". TRIM(LEADING '0' FROM s) gives {s, "leading", '0'}, and TRIM(FROM s) is accepted.
Expr* Parser::trimExpr() {
  Expr* e = ast_.expr(ExprKind::Function, cur().pos);
  e->op = "trim";
  advance(2);
  std::string mode = "both";
  if (is("leading") || is("trailing") || is("both")) mode = take().text;
  Expr* chars = nullptr;
  Expr* subject = nullptr;
  if (accept("from")) {
    subject = expr();
  } else {
    Expr* x = expr();
    if (accept("from")) {
      chars = x;
      subject = expr();
    } else {
      subject = x;
    }
  }
  expectOp(")");
  Expr* m = ast_.expr(ExprKind::Literal, e->pos);
  m->literal = LiteralKind::String;
  m->text = mode;
  e->args = {subject, m};
  if (chars) e->args.push_back(chars);
  return e;
}

Expr* Parser::substringExpr() {
  Expr* e = ast_.expr(ExprKind::Function, cur().pos);
  e->op = "substring";
  advance(2);
  e->args.push_back(expr());
  // The FROM/FOR form and the comma form are both accepted, and may be mixed. args are the string,
  // then start and length when present.
  if (accept("from") || acceptOp(",")) e->args.push_back(expr());
  if (accept("for") || acceptOp(",")) e->args.push_back(expr());
  expectOp(")");
  return e;
}

}  // namespace ixr
