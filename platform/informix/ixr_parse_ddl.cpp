// ixr_parse_ddl.cpp -- the data definition statements of the embedded server's SQL:
// CREATE TABLE (columns, defaults, column and table constraints), CREATE INDEX, VIEW,
// SYNONYM and DATABASE, their DROP, ALTER TABLE (add, drop and modify columns and
// constraints), RENAME TABLE and COLUMN, GRANT and REVOKE. Storage options the server has
// no use for (extents, lock modes, IN dbspace) are read and dropped.
// Threading: one Parser per thread.
// Not here: procedures (ixr_parse_proc.cpp) and checking the definitions against the
// catalog (ixr_ddl.cpp).
#include "platform/informix/ixr_parser.h"

namespace ixr {

Stmt* Parser::createStmt(size_t pos) {
  if (is("temp") || is("table") || (is("raw") && peekIs(1, "table")) ||
      (is("standard") && peekIs(1, "table"))) {
    Stmt* st = newStmt(StmtKind::CreateTable, pos);
    st->temp = accept("temp");
    accept("raw") || accept("standard");
    expect("table");
    st->table = tableName();
    expectOp("(");
    // Each item is tried first as a table constraint. tableConstraint consumes nothing and returns
    // false when the item starts with no constraint keyword and no CONSTRAINT name, so the item is
    // then read as a column. The loop stops at the first error or when no comma follows.
    do {
      if (!tableConstraint(st->tableConstraints)) st->colDefs.push_back(columnDef());
    } while (!err_ && acceptOp(","));
    expectOp(")");
    // Whatever follows the closing parenthesis is skipped unread and kept nowhere.
    skipRest();
    return st;
  }
  if (is("unique") || is("distinct") || is("cluster") || is("index")) {
    Stmt* st = newStmt(StmtKind::CreateIndex, pos);
    // UNIQUE and DISTINCT both mark the index unique. CLUSTER is read and dropped.
    st->unique = accept("unique") || accept("distinct");
    accept("cluster");
    expect("index");
    // The index name may carry an owner, but only the name part is kept.
    TableName in = tableName();
    st->name = in.name;
    expect("on");
    st->table = tableName();
    expectOp("(");
    do {
      IndexCol ic;
      ic.name = ident();
      ic.desc = acceptDescending();
      st->idxCols.push_back(ic);
    } while (!err_ && acceptOp(","));
    expectOp(")");
    skipRest();
    return st;
  }
  if (accept("view")) {
    Stmt* st = newStmt(StmtKind::CreateView, pos);
    st->table = tableName();
    // A column list is read only when a parenthesis follows the view name.
    if (isOp("(")) st->cols = nameList();
    expect("as");
    st->select = query();
    // WITH CHECK OPTION is consumed but not recorded in the statement.
    if (accept("with")) {
      expect("check");
      expect("option");
    }
    return st;
  }
  if (is("synonym") || is("public") || is("private")) {
    Stmt* st = newStmt(StmtKind::CreateSynonym, pos);
    // Only PRIVATE touches isPublic, setting it to false. PUBLIC, or SYNONYM alone, leaves it as
    // newStmt made it.
    if (accept("private"))
      st->isPublic = false;
    else
      accept("public");
    expect("synonym");
    TableName sn = tableName();
    // The synonym's own name goes into name and its owner into name2. The object it stands for
    // goes into table.
    st->name = sn.name;
    st->name2 = sn.owner;
    expect("for");
    st->table = tableName();
    return st;
  }
  // DBA counts only when PROCEDURE or FUNCTION follows it. Nothing is consumed here, so
  // createProcedure sees the statement from its first word.
  if (is("procedure") || is("function") ||
      (is("dba") && (peekIs(1, "procedure") || peekIs(1, "function"))))
    return createProcedure(pos);
  if (accept("database")) {
    Stmt* st = newStmt(StmtKind::CreateDatabase, pos);
    st->name = ident();
    // An @server suffix and an IN dbspace clause are read and discarded.
    if (acceptOp("@")) ident();
    if (accept("in")) ident();
    // WITH BUFFERED LOG gives kBufferedLog, WITH LOG gives kLog, and WITH LOG MODE ANSI gives
    // kAnsi. Without WITH, logMode stays as newStmt left it.
    if (accept("with")) {
      if (accept("buffered")) {
        expect("log");
        st->logMode = kBufferedLog;
      } else {
        expect("log");
        st->logMode = kLog;
        if (accept("mode")) {
          expect("ansi");
          st->logMode = kAnsi;
        }
      }
    }
    return st;
  }
  // No known object word follows CREATE, so the parse fails and a SetOther statement stands in.
  fail();
  return newStmt(StmtKind::SetOther, pos);
}

Stmt* Parser::dropStmt(size_t pos) {
  Stmt* st = nullptr;
  if (accept("table")) {
    st = newStmt(StmtKind::DropTable, pos);
    st->table = tableName();
    // CASCADE or RESTRICT is read and dropped, here and for DROP VIEW.
    accept("cascade") || accept("restrict");
  } else if (accept("index")) {
    st = newStmt(StmtKind::DropIndex, pos);
    // As with CREATE INDEX, any owner on the index name is dropped.
    TableName in = tableName();
    st->name = in.name;
  } else if (accept("view")) {
    st = newStmt(StmtKind::DropView, pos);
    st->table = tableName();
    accept("cascade") || accept("restrict");
  } else if (accept("synonym")) {
    st = newStmt(StmtKind::DropSynonym, pos);
    st->table = tableName();
  } else if (accept("procedure") || accept("function") || accept("routine")) {
    st = dropProcedure(pos);
  } else if (accept("database")) {
    st = newStmt(StmtKind::DropDatabase, pos);
    st->name = ident();
    if (acceptOp("@")) ident();
  } else {
    fail();
    st = newStmt(StmtKind::SetOther, pos);
  }
  return st;
}

// Appends one AlterAction of the given kind per item. When list is true, the caller has already
// consumed the opening parenthesis, and this method reads comma-separated items up to the closing
// one. When list is false it reads one item, and any comma after it is left for alterStmt, which
// takes it as the start of the next clause. For example, ADD (a INT, b INT), DROP c gives two
// AddColumn actions from the list and one DropColumn action from the outer loop.
void Parser::alterItem(Stmt* st, AlterKind kind, bool list) {
  auto one = [&]() {
    AlterAction a;
    a.kind = kind;
    if (kind == AlterKind::AddColumn || kind == AlterKind::ModifyColumn) {
      a.col = columnDef();
      // BEFORE is only recognised for ADD. A MODIFY item followed by BEFORE leaves the word
      // unread.
      if (kind == AlterKind::AddColumn && accept("before")) a.before = ident();
    } else if (kind == AlterKind::DropColumn || kind == AlterKind::DropConstraint) {
      a.name = ident();
    } else {
      std::vector<ConstraintDef> v;
      // A constraint item must begin with a constraint keyword. On success tableConstraint pushes
      // exactly one entry, so v[0] is that constraint. On failure no action is pushed.
      if (!tableConstraint(v) || v.empty()) {
        fail();
        return;
      }
      a.constraint = v[0];
    }
    st->alters.push_back(std::move(a));
  };
  if (list) {
    do one();
    while (!err_ && acceptOp(","));
    expectOp(")");
  } else {
    one();
  }
}

// ALTER INDEX is skipped whole and yields SetOther. Anything else must be ALTER TABLE, followed by
// comma-separated clauses. In each clause, the keyword picks the AlterKind, and an opening
// parenthesis right after it picks list form.
Stmt* Parser::alterStmt(size_t pos) {
  if (accept("index")) {
    Stmt* st = newStmt(StmtKind::SetOther, pos);
    skipRest();
    return st;
  }
  expect("table");
  Stmt* st = newStmt(StmtKind::AlterTable, pos);
  st->table = tableName();
  do {
    if (accept("add")) {
      if (accept("constraint")) {
        alterItem(st, AlterKind::AddConstraint, acceptOp("("));
      } else {
        alterItem(st, AlterKind::AddColumn, acceptOp("("));
      }
    } else if (accept("drop")) {
      if (accept("constraint")) {
        alterItem(st, AlterKind::DropConstraint, acceptOp("("));
      } else {
        alterItem(st, AlterKind::DropColumn, acceptOp("("));
      }
    } else if (accept("modify")) {
      // MODIFY NEXT SIZE, EXTENT or LOCK MODE are storage options. The rest of the statement is
      // skipped and the loop ends. Actions read before this point stay in st, but any clauses
      // after it are lost.
      if (is("next") || is("extent") || is("lock")) {
        skipRest();
        break;
      }
      alterItem(st, AlterKind::ModifyColumn, acceptOp("("));
    } else if (is("lock") || is("next") || is("type")) {
      skipRest();
      break;
    } else {
      // The error set here also ends the loop, since err_ is tested before the next comma.
      fail();
    }
  } while (!err_ && acceptOp(","));
  return st;
}

Stmt* Parser::renameStmt(size_t pos) {
  if (accept("table")) {
    Stmt* st = newStmt(StmtKind::RenameTable, pos);
    st->table = tableName();
    expect("to");
    st->name = ident();
    return st;
  }
  // The column is named in two parts (table.column) or three (owner.table.column). For example,
  // RENAME COLUMN o.t.c TO d gives owner o, table t, name c and name2 d.
  if (accept("column")) {
    Stmt* st = newStmt(StmtKind::RenameColumn, pos);
    std::string a = ident();
    expectOp(".");
    std::string b = ident();
    if (acceptOp(".")) {
      st->table.owner = a;
      st->table.name = b;
      st->name = ident();
    } else {
      st->table.name = a;
      st->name = b;
    }
    expect("to");
    st->name2 = ident();
    return st;
  }
  fail();
  return newStmt(StmtKind::SetOther, pos);
}

Stmt* Parser::grantStmt(size_t pos) {
  // The current token is GRANT or REVOKE. Anything other than GRANT is taken as REVOKE.
  bool grant = is("grant");
  advance();
  Stmt* st = newStmt(grant ? StmtKind::Grant : StmtKind::Revoke, pos);
  // A database-level privilege keeps its word as text in dbPriv, and the ON clause below is then
  // skipped.
  if (is("connect") || is("resource") || is("dba")) {
    st->dbPriv = take().text;
  } else if (accept("all")) {
    accept("privileges");
    // ALL stands for all seven table privilege letters that the loop below can produce.
    st->privs = "suidxar";
  } else {
    do {
      // A token that is not a word reads as an empty string, so it matches no privilege and fails.
      std::string w = cur().kind == TokenKind::Word ? cur().text : std::string();
      advance();
      char letter = 0;
      if (w == "select")
        letter = 's';
      else if (w == "update")
        letter = 'u';
      else if (w == "insert")
        letter = 'i';
      else if (w == "delete")
        letter = 'd';
      else if (w == "index")
        letter = 'x';
      else if (w == "alter")
        letter = 'a';
      else if (w == "references")
        letter = 'r';
      else {
        // Steps back over the unknown word so that it is current again when fail is called.
        --at_;
        fail();
        break;
      }
      // SELECT, UPDATE or REFERENCES followed by a column list go to colPrivs, without
      // deduplication. Every other privilege adds its letter to privs once. For example, SELECT,
      // SELECT, INSERT gives "si".
      if ((letter == 's' || letter == 'u' || letter == 'r') && isOp("(")) {
        st->colPrivs.emplace_back(letter, nameList());
      } else if (st->privs.find(letter) == std::string::npos) {
        st->privs.push_back(letter);
      }
    } while (!err_ && acceptOp(","));
  }
  if (st->dbPriv.empty()) {
    expect("on");
    st->table = tableName();
  }
  if (grant)
    expect("to");
  else
    expect("from");
  do {
    // A grantee may be a quoted string, whose text is kept as is, or an identifier.
    if (cur().kind == TokenKind::String || cur().kind == TokenKind::DoubleQuoted) {
      st->grantees.push_back(take().text);
    } else {
      st->grantees.push_back(ident());
    }
  } while (!err_ && acceptOp(","));
  if (grant && accept("with")) {
    expect("grant");
    expect("option");
    st->withGrant = true;
  }
  if (accept("as")) {
    st->grantor = cur().kind == TokenKind::String || cur().kind == TokenKind::DoubleQuoted
                      ? take().text
                      : ident();
  }
  // RESTRICT sets revokeRestrict only for REVOKE; after GRANT it is read and dropped. CASCADE is
  // always dropped.
  if (accept("restrict"))
    st->revokeRestrict = !grant;
  else
    accept("cascade");
  return st;
}

void Parser::constraintName(ConstraintDef& c) {
  if (accept("constraint")) c.name = ident();
}

// The caller has already consumed REFERENCES. Only ON DELETE CASCADE is accepted; any other action
// after ON DELETE fails at expect.
void Parser::references(ConstraintDef& c) {
  c.type = 'R';
  c.refTable = tableName();
  if (isOp("(")) c.refCols = nameList();
  if (is("on") && peekIs(1, "delete")) {
    advance(2);
    expect("cascade");
    c.cascade = true;
  }
}

void Parser::checkClause(ConstraintDef& c) {
  c.type = 'C';
  expectOp("(");
  // checkText runs from the first token of the expression up to the closing parenthesis, so the
  // parentheses are not part of it.
  size_t b = cur().pos;
  c.check = expr();
  c.checkText = spanText(b, cur().pos);
  expectOp(")");
}

// Reads one table-level constraint into out, or returns false with nothing consumed when none
// starts here. A name may come first (CONSTRAINT n PRIMARY KEY ...) or last (... CONSTRAINT n),
// but it is read only once. UNIQUE or DISTINCT counts only when a parenthesis follows, so a column
// with that name still falls through to columnDef.
bool Parser::tableConstraint(std::vector<ConstraintDef>& out) {
  ConstraintDef c;
  bool named = false;
  if (is("constraint")) {
    advance();
    c.name = ident();
    named = true;
  }
  if (is("primary") && peekIs(1, "key")) {
    advance(2);
    c.type = 'P';
    c.cols = nameList();
  } else if ((is("unique") || is("distinct")) && peekIsOp(1, "(")) {
    advance();
    c.type = 'U';
    c.cols = nameList();
  } else if (is("foreign") && peekIs(1, "key")) {
    advance(2);
    c.cols = nameList();
    expect("references");
    references(c);
  } else if (is("check")) {
    advance();
    checkClause(c);
  } else {
    // A leading CONSTRAINT name with no constraint kind after it is an error. Its tokens have
    // already been consumed.
    if (named) fail();
    return false;
  }
  if (!named) constraintName(c);
  out.push_back(std::move(c));
  return true;
}

ColDef Parser::columnDef() {
  ColDef cd;
  cd.name = ident();
  // After the type, attributes are read in any order until a word that none of them matches. Each
  // column constraint takes this column as its only column and may have a trailing CONSTRAINT
  // name.
  cd.type = typeSpec(&cd.serialStart);
  while (!err_) {
    if (accept("default")) {
      // The default's source text, from the word after DEFAULT up to the next unread token, is
      // kept in text. Kind codes are N for null, T for today, U for user, S for server name, C for
      // current and L for literal.
      size_t b = cur().pos;
      if (accept("null")) {
        cd.defaultValue.kind = 'N';
      } else if (accept("today")) {
        cd.defaultValue.kind = 'T';
      } else if (accept("user") || accept("current_user")) {
        cd.defaultValue.kind = 'U';
      } else if (accept("dbservername") || accept("sitename")) {
        cd.defaultValue.kind = 'S';
      } else if (accept("current")) {
        cd.defaultValue.kind = 'C';
        // A qualifier after CURRENT, such as YEAR TO SECOND, is read but its value is not stored.
        if (cur().kind == TokenKind::Word && timeUnitCode(cur().text) >= 0) qualifier(false);
      } else {
        cd.defaultValue.kind = 'L';
        // unary folds a sign into a number, so DEFAULT -1 gives the literal "-1". Anything other
        // than a plain, DATETIME or INTERVAL literal fails.
        cd.defaultValue.literal = unary();
        if (cd.defaultValue.literal->kind != ExprKind::Literal &&
            cd.defaultValue.literal->kind != ExprKind::DatetimeLiteral &&
            cd.defaultValue.literal->kind != ExprKind::IntervalLiteral)
          fail();
      }
      cd.defaultValue.text = spanText(b, cur().pos);
    } else if (is("not") && peekIs(1, "null")) {
      advance(2);
      // NOT NULL both marks the type and adds an 'N' constraint, so the constraint can carry a
      // name.
      cd.type.notnull = true;
      ConstraintDef c;
      c.type = 'N';
      c.cols = {cd.name};
      constraintName(c);
      cd.constraints.push_back(c);
    } else if (accept("null")) {
      // explicitly nullable
    } else if (is("primary") && peekIs(1, "key")) {
      advance(2);
      ConstraintDef c;
      c.type = 'P';
      c.cols = {cd.name};
      constraintName(c);
      cd.constraints.push_back(c);
    } else if (accept("unique") || accept("distinct")) {
      ConstraintDef c;
      c.type = 'U';
      c.cols = {cd.name};
      constraintName(c);
      cd.constraints.push_back(c);
    } else if (accept("references")) {
      ConstraintDef c;
      c.cols = {cd.name};
      references(c);
      constraintName(c);
      cd.constraints.push_back(c);
    } else if (accept("check")) {
      ConstraintDef c;
      // A column CHECK constraint gets no cols, unlike the other column constraints.
      checkClause(c);
      constraintName(c);
      cd.constraints.push_back(c);
    } else {
      break;
    }
  }
  return cd;
}

}  // namespace ixr
