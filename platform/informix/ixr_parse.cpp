// ixr_parse.cpp -- the driver of the embedded server's SQL parser: the entry points
// (a text of statements separated by ';', or one type), the token helpers, table names,
// types and DATETIME/INTERVAL qualifiers, the dispatch on a statement's first words, and
// the short statements that set up a session: DATABASE, CLOSE DATABASE, BEGIN, COMMIT,
// ROLLBACK, SET, LOCK and UNLOCK TABLE.
// Threading: pure; the result lives in the caller's Ast.
// Not here: the tokens (ixr_lex.cpp) and the larger statement families (ixr_parse_*.cpp).
#include "platform/informix/ixr_parser.h"

#include "platform/informix/ixr_datetime.h"
#include "platform/informix/ixr_decimal.h"
#include "platform/informix/ixr_stack.h"

namespace ixr {

// Matches the word exactly as given. FRACTION maps above SECOND: qualField treats any unit above
// SECOND as a fraction. A bare FRACTION thus means three fraction digits, while FRACTION(n) is
// rewritten to SECOND + n. Any other word answers -1.
int timeUnitCode(const std::string& w) {
  if (w == "year") return IXR_TU_YEAR;
  if (w == "month") return IXR_TU_MONTH;
  if (w == "day") return IXR_TU_DAY;
  if (w == "hour") return IXR_TU_HOUR;
  if (w == "minute") return IXR_TU_MINUTE;
  if (w == "second") return IXR_TU_SECOND;
  if (w == "fraction") return IXR_TU_SECOND + 3;
  return -1;
}

// Lexes the whole text first, then parses statements. Any run of ';' between them is skipped, so
// empty statements are allowed. Each statement must end at ';' or at the end of the text;
// otherwise the syntax error names the token that follows it. The first error stops the run, and
// statements already pushed stay in the Ast.
IxError Parser::run() {
  if (auto e = lex(src_, toks_)) return e;
  while (true) {
    while (isOp(";")) advance();
    if (cur().kind == TokenKind::End) break;
    Stmt* st = statement();
    if (err_) return err_;
    ast_.stmts.push_back(st);
    if (!isOp(";") && cur().kind != TokenKind::End) return fail();
  }
  ast_.markers = markers_;
  return {};
}

// A type that is the whole text: any token after it is a syntax error. serialStart is null, so the
// start of a SERIAL(n) is checked but not kept.
IxError Parser::typeOnly(IxType& t) {
  if (auto e = lex(src_, toks_)) return e;
  t = typeSpec(nullptr);
  if (!err_ && cur().kind != TokenKind::End) fail();
  return err_;
}

// Only the first error is kept; later failures while unwinding do not overwrite it. A syntax
// error's name is up to 40 bytes of the offending token's source text, or empty at the end of the
// text.
IxError Parser::fail() {
  if (!err_) {
    const Token& t = cur();
    err_ = ixErr(IXR_E_SYNTAX, t.kind == TokenKind::End
                                   ? std::string()
                                   : src_.substr(t.pos, std::min<size_t>(t.end - t.pos, 40)));
  }
  // Park on the end so that every caller unwinds quickly.
  at_ = toks_.size() - 1;
  return err_;
}

// Keeps e only when no error is recorded yet, and parks on the end like fail().
IxError Parser::fail(IxError e) {
  if (!err_) err_ = std::move(e);
  at_ = toks_.size() - 1;
  return err_;
}

// Also refuses a level the thread's stack has no room for, whatever the nesting: the
// caller may have had no deeper stack to give.
constexpr size_t kLevelRoom = 64 * 1024;
bool Parser::roomForLevel() { return stackRoom() >= kLevelRoom; }

// Records IXR_E_TOO_COMPLEX unless an earlier error is already kept.
void Parser::tooComplex() { fail(ixErr(IXR_E_TOO_COMPLEX, "the statement nests too deeply")); }

// Answers e in every case, so a call site can wrap the node it builds; over kMaxNesting only the
// error is recorded.
Expr* Parser::bounded(Expr* e) {
  if (!err_ && height(e) > kMaxNesting) tooComplex();
  return e;
}

// Each node is measured once its operands are (the parser bounds every node it makes), so
// this recurses only into operands not measured yet.
int Parser::height(Expr* e) {
  // A null operand adds nothing, and a nonzero height field means the node was measured already. A
  // leaf gets 1: for example, a + b over two leaves measures 2.
  if (!e) return 0;
  if (e->height) return e->height;
  int h = height(e->subquery);
  for (Expr* a : e->args) h = std::max(h, height(a));
  return e->height = h + 1;
}

// One more than the tallest expression or derived table in any core or ORDER BY item. A select
// with none of them measures 1, and the result is cached in s->height like an expression's.
int Parser::height(Select* s) {
  if (!s) return 0;
  if (s->height) return s->height;
  int h = 0;
  auto see = [&](Expr* e) { h = std::max(h, height(e)); };
  for (SelectCore* c : s->cores) {
    see(c->first);
    see(c->skip);
    for (const SelItem& it : c->items) see(it.expr);
    for (TableRef* r : c->from) {
      see(r->on);
      for (Expr* on : r->closes) see(on);
      h = std::max(h, height(r->subquery));
    }
    see(c->where);
    for (Expr* g : c->groupBy) see(g);
    see(c->having);
  }
  for (const OrderItem& o : s->order) see(o.expr);
  return s->height = h + 1;
}

// Names are at most 128 bytes, as the catalog's columns and the driver's answers have
// them: a longer one stored would come back cut, or not at all.
std::string Parser::ident() {
  // The length limit counts the token text's bytes.
  constexpr size_t kMaxName = 128;
  // A double-quoted token is a name only when delimited identifiers are on; otherwise it is a
  // syntax error here.
  const bool name = cur().kind == TokenKind::Word ||
                    (delimIdent_ && cur().kind == TokenKind::DoubleQuoted);
  if (name && cur().text.size() <= kMaxName) return take().text;
  fail();
  return {};
}

// Accepts only unsigned decimal digits and fails as soon as the value passes 2147483647. The check
// inside the loop keeps long numerals from overflowing v: "2147483648" fails and "0007" gives 7.
// The token is consumed only on success, and a failure answers 0.
int64_t Parser::intLit() {
  if (cur().kind != TokenKind::Number) {
    fail();
    return 0;
  }
  int64_t v = 0;
  for (char c : cur().text) {
    if (c < '0' || c > '9') {
      fail();
      return 0;
    }
    v = v * 10 + (c - '0');
    if (v > 0x7FFFFFFF) {
      fail();
      return 0;
    }
  }
  advance();
  return v;
}

// Skips to the end of the statement (options that change nothing here).
void Parser::skipRest() {
  // The depth count keeps a ';' inside parentheses from ending the skip. The closing ';' is not
  // consumed, so run() still sees it. An extra ')' drives depth below zero, where a ';' still
  // stops.
  int depth = 0;
  while (cur().kind != TokenKind::End) {
    if (isOp("(")) ++depth;
    if (isOp(")")) --depth;
    if (depth <= 0 && isOp(";")) break;
    advance();
  }
}

// Statements live in the Ast's store; the parser links them by pointer.
Stmt* Parser::newStmt(StmtKind kind, size_t pos) {
  ast_.stmtStore.emplace_back();
  Stmt* s = &ast_.stmtStore.back();
  s->kind = kind;
  s->pos = pos;
  return s;
}

// Reads "(a, b, ...)": at least one name, and it stops at the first error.
std::vector<std::string> Parser::nameList() {
  std::vector<std::string> v;
  expectOp("(");
  do v.push_back(ident());
  while (!err_ && acceptOp(","));
  expectOp(")");
  return v;
}

// The text from begin to end without trailing blanks (defaults and CHECK conditions as the
// catalog keeps them).
std::string Parser::spanText(size_t begin, size_t end) {
  // Only spaces, newlines and tabs are trimmed; other trailing bytes such as '\r' stay.
  while (end > begin && (src_[end - 1] == ' ' || src_[end - 1] == '\n' || src_[end - 1] == '\t'))
    --end;
  return src_.substr(begin, end - begin);
}

// ------------------------------------------------------------------ names and types

TableName Parser::tableName() {
  // Accepts db:name, db@server:name, owner.name and their combinations; a server name is read and
  // dropped.
  TableName tn;
  tn.pos = cur().pos;
  // db[@server]:
  if (cur().kind == TokenKind::Word && (peekIsOp(1, ":") || peekIsOp(1, "@"))) {
    // A word followed by ':' is a database prefix unless another ':' comes right after it. In that
    // case nothing is consumed here and the word is read as the table name.
    if (peekIsOp(1, "@") || !peekIsOp(2, ":")) {
      tn.db = take().text;
      if (acceptOp("@")) ident();
      expectOp(":");
    }
  }
  // The owner may be a quoted string, a double-quoted token or a word; only its text is kept.
  // advance(2) steps over the owner and the '.'.
  if ((cur().kind == TokenKind::String || cur().kind == TokenKind::DoubleQuoted ||
       cur().kind == TokenKind::Word) &&
      peekIsOp(1, ".")) {
    tn.owner = cur().text;
    advance(2);
  }
  tn.name = ident();
  return tn;
}

// For units up to SECOND, a "(n)" is the number of leading digits and comes back in digits. For
// FRACTION, n must be 1 to 5 and is folded into the unit: FRACTION(3) becomes SECOND + 3, with
// digits reset to 0.
int Parser::qualField(int& digits) {
  digits = 0;
  if (cur().kind != TokenKind::Word) {
    fail();
    return 0;
  }
  int u = timeUnitCode(cur().text);
  if (u < 0) {
    fail();
    return 0;
  }
  advance();
  if (acceptOp("(")) {
    digits = static_cast<int>(intLit());
    expectOp(")");
    if (u > IXR_TU_SECOND) {  // FRACTION(n)
      if (digits < 1 || digits > 5) fail();
      u = IXR_TU_SECOND + digits;
      digits = 0;
    }
  }
  return u;
}

// Reads "first [TO last]"; only the first field's leading digits reach qualMake. With no TO, the
// qualifier spans a single unit.
int Parser::qualifier(bool interval) {
  int lead = 0, d2 = 0;
  int first = qualField(lead);
  int last = first;
  if (accept("to")) last = qualField(d2);
  if (err_) return 0;
  if (first > IXR_TU_SECOND) {  // FRACTION TO FRACTION(n) is not a qualifier this server keeps
    fail();
    return 0;
  }
  int q = qualMake(first, last, lead, interval);
  if (!qualValid(q, interval)) fail();
  return q;
}

// Reads one type word and its parenthesised options. After a failure a type is still returned, but
// the recorded error decides the outcome.
IxType Parser::typeSpec(int* serialStart) {
  IxType t;
  std::string w = cur().kind == TokenKind::Word ? cur().text : std::string();
  if (w.empty()) {
    fail();
    return t;
  }
  advance();
  auto optLen = [&](int deflt) {
    int v = deflt;
    if (acceptOp("(")) {
      v = static_cast<int>(intLit());
      expectOp(")");
    }
    return v;
  };
  if (w == "char" || w == "character") {
    if (accept("varying")) {
      int m = optLen(1);
      return tVarchar(m);
    }
    // CHAR defaults to length 1 and allows 1 to 32767.
    int n = optLen(1);
    if (n < 1 || n > 32767) fail();
    return tChar(n);
  }
  if (w == "nchar") return {IXR_TYPE_NCHAR, optLen(1)};
  // Without parentheses VARCHAR gets a maximum of 255; with them the maximum is required and the
  // minimum optional. The maximum must be 1 to 255 and the minimum no more than it.
  if (w == "varchar" || w == "nvarchar") {
    int mx = 1, mn = 0;
    if (acceptOp("(")) {
      mx = static_cast<int>(intLit());
      if (acceptOp(",")) mn = static_cast<int>(intLit());
      expectOp(")");
    } else {
      mx = 255;
    }
    if (mx < 1 || mx > 255 || mn > mx) fail();
    IxType r = tVarchar(mx, mn);
    if (w == "nvarchar") r.code = IXR_TYPE_NVARCHAR;
    return r;
  }
  if (w == "lvarchar") {
    // LVARCHAR defaults to 2048 and allows 1 to 32739.
    int n = optLen(2048);
    if (n < 1 || n > 32739) fail();
    return tLvarchar(n);
  }
  if (w == "smallint") return tSmallint();
  if (w == "int" || w == "integer") return tInteger();
  if (w == "serial") {
    // A counter starts at 1 or above: 0 stands for "the next value" wherever one is
    // stored, so no row may be given it.
    int st = optLen(1);
    if (st < 1) fail();
    if (serialStart) *serialStart = st;
    return tSerial();
  }
  if (w == "float") {
    // Any FLOAT(n) is accepted and ignored.
    optLen(0);
    return tFloat();
  }
  if (w == "double") {
    accept("precision");
    return tFloat();
  }
  if (w == "smallfloat" || w == "real") return tSmallfloat();
  if (w == "decimal" || w == "dec" || w == "numeric" || w == "money") {
    bool money = w == "money";
    // Precision defaults to 16. DECIMAL(p) alone keeps a floating scale, NUMERIC(p) gets scale 0
    // and MONEY(p) keeps 2. For example, NUMERIC(10) is (10,0), DECIMAL(10) is floating and
    // MONEY(10) is (10,2).
    int p = 16, s = money ? 2 : kDecFloating;
    if (acceptOp("(")) {
      p = static_cast<int>(intLit());
      if (acceptOp(",")) {
        s = static_cast<int>(intLit());
      } else if (w == "numeric") {
        s = 0;
      }
      expectOp(")");
    }
    // Precision must be 1 to 32, and a fixed scale may not exceed it; intLit never yields a
    // negative scale.
    if (p < 1 || p > 32 || (s != kDecFloating && s > p)) fail();
    return money ? tMoney(p, s) : tDecimal(p, s);
  }
  if (w == "date") return tDate();
  if (w == "datetime") return tDatetime(qualifier(false));
  if (w == "interval") return tInterval(qualifier(true));
  if (w == "byte") {
    // A storage clause "IN name" is read and dropped.
    if (accept("in")) ident();
    return tByte();
  }
  if (w == "text") {
    if (accept("in")) ident();
    return tText();
  }
  // Steps back onto the unknown type word so that the syntax error names it.
  --at_;
  fail();
  return t;
}

// ------------------------------------------------------------------ statements

Stmt* Parser::statement() {
  size_t pos = cur().pos;
  Stmt* st = nullptr;
  // A query may open with '(' before SELECT.
  if (is("select") || (isOp("(") && peekIs(1, "select"))) {
    st = newStmt(StmtKind::Select, pos);
    st->select = query();
  } else if (accept("insert")) {
    st = insertStmt(pos);
  } else if (accept("update")) {
    // UPDATE STATISTICS parses to a statement whose options are all skipped.
    if (accept("statistics")) {
      st = newStmt(StmtKind::UpdateStats, pos);
      skipRest();
    } else {
      st = updateStmt(pos);
    }
  } else if (accept("delete")) {
    st = deleteStmt(pos);
  } else if (accept("create")) {
    st = createStmt(pos);
  } else if (accept("drop")) {
    st = dropStmt(pos);
  } else if (accept("alter")) {
    st = alterStmt(pos);
  } else if (accept("rename")) {
    st = renameStmt(pos);
  } else if (is("grant") || is("revoke")) {
    st = grantStmt(pos);
  } else if (accept("database")) {
    st = newStmt(StmtKind::Database, pos);
    st->name = ident();
    // A server named after '@' is read and dropped.
    if (acceptOp("@")) ident();
    st->exclusive = accept("exclusive");
  } else if (accept("close")) {
    expect("database");
    st = newStmt(StmtKind::CloseDatabase, pos);
  } else if (accept("begin")) {
    // Either optional word may follow BEGIN; neither is required.
    accept("work") || accept("transaction");
    st = newStmt(StmtKind::Begin, pos);
  } else if (accept("commit")) {
    accept("work");
    st = newStmt(StmtKind::Commit, pos);
  } else if (accept("rollback")) {
    accept("work");
    st = newStmt(StmtKind::Rollback, pos);
  } else if (accept("set")) {
    st = setStmt(pos);
  } else if (accept("lock")) {
    expect("table");
    st = newStmt(StmtKind::Lock, pos);
    st->table = tableName();
    skipRest();
  } else if (accept("unlock")) {
    expect("table");
    st = newStmt(StmtKind::Unlock, pos);
    st->table = tableName();
  } else if (is("execute") && (peekIs(1, "procedure") || peekIs(1, "function"))) {
    advance(2);
    st = executeProcedure(pos);
  } else {
    // An unknown first word records the syntax error but still answers a statement, so callers
    // never get null.
    fail();
    return newStmt(StmtKind::SetOther, pos);
  }
  // The end is where the closing ';' or end of text starts, so pos to end spans the statement's
  // own text.
  st->end = cur().pos;
  return st;
}

// Parses SET ISOLATION, SET TRANSACTION ISOLATION LEVEL and SET LOCK MODE. Any other SET becomes
// SetOther with the rest skipped.
Stmt* Parser::setStmt(size_t pos) {
  if (accept("isolation")) {
    Stmt* st = newStmt(StmtKind::SetIsolation, pos);
    accept("to");
    if (accept("dirty")) {
      expect("read");
      st->isolation = kDirtyRead;
      // A WITH not followed by WARNING is consumed anyway; skipRest below drops whatever remains.
      accept("with") && accept("warning");
    } else if (accept("committed")) {
      expect("read");
      st->isolation = kCommittedRead;
      if (accept("last")) expect("committed");
    } else if (accept("cursor")) {
      expect("stability");
      st->isolation = kCursorStability;
    } else if (accept("repeatable")) {
      expect("read");
      st->isolation = kRepeatableRead;
    } else {
      fail();
    }
    skipRest();
    return st;
  }
  if (is("transaction") && peekIs(1, "isolation")) {
    advance(2);
    expect("level");
    Stmt* st = newStmt(StmtKind::SetIsolation, pos);
    if (accept("read")) {
      if (accept("uncommitted"))
        st->isolation = kDirtyRead;
      else if (accept("committed"))
        st->isolation = kCommittedRead;
      else
        fail();
    } else if (accept("repeatable")) {
      expect("read");
      st->isolation = kRepeatableRead;
    } else if (accept("serializable")) {
      // SERIALIZABLE maps to repeatable read, the strongest level among these kinds.
      st->isolation = kRepeatableRead;
    } else {
      fail();
    }
    // Unlike SET ISOLATION nothing is skipped here, so any trailing word becomes a syntax error in
    // run().
    return st;
  }
  if (accept("lock")) {
    expect("mode");
    expect("to");
    Stmt* st = newStmt(StmtKind::SetLockMode, pos);
    if (accept("not")) {
      expect("wait");
      st->lockWait = kLockNoWait;
    } else {
      expect("wait");
      // WAIT alone gives kLockWaitDefault; a number after it is taken as intLit reads it, up to
      // 2147483647.
      st->lockWait =
          cur().kind == TokenKind::Number ? static_cast<int>(intLit()) : kLockWaitDefault;
    }
    return st;
  }
  Stmt* st = newStmt(StmtKind::SetOther, pos);
  skipRest();
  return st;
}

IxError parseSql(const std::string& text, bool delimIdent, Ast& out, bool procUnit) {
  // The Parser works on the Ast's own copy of the text, so token positions and names index
  // out.text.
  out.text = text;
  Parser p(out.text, delimIdent, out);
  // Set before run(), so the whole text is parsed in procedure-unit mode.
  if (procUnit) p.procUnit();
  IxError e;
  // Parsing runs through onDeepStack, and the error is carried out of the lambda.
  onDeepStack([&] { e = p.run(); });
  return e;
}

IxError parseType(const std::string& text, IxType& out) {
  // The Ast is only scratch for the parse and is dropped on return. Delimited identifiers are off,
  // and unlike parseSql the parse does not go through onDeepStack.
  Ast scratch;
  scratch.text = text;
  Parser p(scratch.text, false, scratch);
  return p.typeOnly(out);
}

}  // namespace ixr
