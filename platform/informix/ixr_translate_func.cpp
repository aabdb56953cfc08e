// ixr_translate_func.cpp -- the built-in functions and aggregates of the embedded
// server's SQL: their argument counts, result types and marker types, and their SQLite
// form (a SQLite built-in where it behaves as the Informix function, else one of the
// server's ix_* SQL functions). An unknown function fails with IXR_E_NO_ROUTINE.
// Threading: one Translator per thread.
// Not here: the SQL functions themselves (ixr_sqlfn.cpp).
#include "platform/informix/ixr_translator.h"

#include "platform/informix/ixr_db.h"
#include "platform/informix/ixr_decimal.h"

#include <algorithm>
#include <cstdlib>

namespace ixr {

// Types a function call in two ways. An aggregate is typed here alongside its argument and marked
// `aggregate`. Any other call has all its arguments typed first, and then its own branch checks
// the argument count, sets the result type and gives markers among the arguments a type through
// target(). The first failure stays in err_, and emitFunc() relies on the types and the lowercased
// DBINFO key left here.
IxError Translator::typeFunc(Expr* e, Scope* sc) {
  const std::string& f = e->op;
  bool agg = f == "count" || f == "sum" || f == "avg" || f == "min" || f == "max";
  if (agg) {
    // An aggregate is refused wherever the scope does not allow aggregates, such as a WHERE clause
    // or another aggregate's argument.
    if (!sc->aggOk) return fail(ixErr(IXR_E_SYNTAX, f));
    // An aggregate's argument may not hold another aggregate of the same level.
    bool saved = sc->aggOk;
    // aggOk must be restored on every way out, the failing one included, because the scope keeps
    // being used by the rest of the query level.
    sc->aggOk = false;
    for (Expr* a : e->args)
      if (a->kind != ExprKind::Star && type(a, sc)) {
        sc->aggOk = saved;
        return err_;
      }
    sc->aggOk = saved;
    e->aggregate = true;
    // The argument count is checked only after typing, so COUNT(a, b) reports a syntax error even
    // when both arguments typed cleanly.
    if (e->args.size() != 1) return fail(ixErr(IXR_E_SYNTAX, f));
    if (e->args[0]->kind == ExprKind::Star && f != "count") return fail(ixErr(IXR_E_SYNTAX, "*"));
    const IxType& at = e->args[0]->type;
    int c = baseType(at.code);
    // Worked cases: SUM of a DECIMAL(10,2) keeps its code (DECIMAL or MONEY) with precision 32 and
    // scale 2; SUM of an INTEGER gives DECIMAL(32,0); AVG of either gives a floating DECIMAL(32);
    // SUM or AVG of a FLOAT gives FLOAT; SUM of a CHAR fails with IXR_E_BAD_CONVERSION.
    if (f == "count")
      e->type = tDecimal(15, 0);
    else if (f == "min" || f == "max")
      e->type = at;
    else if (c == IXR_TYPE_FLOAT || c == IXR_TYPE_SMALLFLOAT)
      e->type = tFloat();
    else if (f == "avg")
      e->type = tDecimal(32, kDecFloating);
    else if (isDecimalType(c))
      e->type = {static_cast<int16_t>(c), (32 << 8) | decScale(at)};
    else if (isIntType(c))
      e->type = tDecimal(32, 0);
    else
      return fail(ixErr(IXR_E_BAD_CONVERSION, f));
    if (e->type.code == IXR_TYPE_SERIAL) e->type = tInteger();
    // An aggregate's value can be NULL even over a NOT NULL column, for example MIN over no rows.
    e->type.notnull = false;
    e->typed = true;
    return {};
  }
  for (Expr* a : e->args)
    if (type(a, sc)) return err_;
  auto argc = e->args.size();
  // need() records a syntax error when the argument count is outside [lo, hi] and returns false.
  // Callers then return err_.
  auto need = [&](size_t lo, size_t hi) {
    if (argc < lo || argc > hi) fail(ixErr(IXR_E_SYNTAX, f));
    return !err_;
  };
  auto argType = [&](size_t k) -> const IxType& { return e->args[k]->type; };
  // A span of time is no date: taken as a day count from 1899-12-31 it would answer the
  // fields of a date it never was (YEAR of INTERVAL(3-7) as 1900).
  auto isSpan = [](const IxType& t) { return baseType(t.code) == IXR_TYPE_INTERVAL; };
  // The bytes of `chars` characters of UTF-8 text: a type's length counts bytes.
  auto charBytes = [](int chars) {
    // Example: 10 characters give 40 bytes. The result is capped at 32739 so that a large count
    // cannot go past the LVARCHAR limit.
    return static_cast<int>(std::min<int64_t>(32739, 4 * int64_t{chars}));
  };
  auto strFn = [&](int len) {
    // Examples: a length of 0 gives VARCHAR(1), 200 gives VARCHAR(200), and 40000 gives
    // LVARCHAR(32739).
    e->type = len <= 255 ? tVarchar(std::max(1, len)) : tLvarchar(std::min(len, 32739));
  };
  if (f == "length" || f == "char_length" || f == "character_length" || f == "octet_length") {
    if (!need(1, 1)) return err_;
    e->type = tInteger();
  } else if (f == "upper" || f == "lower" || f == "initcap") {
    if (!need(1, 1)) return err_;
    // A character argument keeps its own type and length, since case mapping keeps the number of
    // characters. Any other argument is typed VARCHAR(255).
    e->type = isCharType(argType(0).code) ? argType(0) : tVarchar(255);
    e->type.notnull = false;
  } else if (f == "trim" || f == "ltrim" || f == "rtrim") {
    if (!need(1, 3)) return err_;
    strFn(isCharType(argType(0).code) ? charLength(argType(0)) : 255);
  } else if (f == "substr" || f == "substring") {
    if (!need(2, 3)) return err_;
    // Example: SUBSTR(c, 3, 5) on a CHAR(100) gives min(100, charBytes(5) = 20), so VARCHAR(20). A
    // length of 0 still counts as 1 character, which is 4 bytes.
    int n = charLength(argType(0));
    if (argc == 3 && e->args[2]->kind == ExprKind::Literal &&
        e->args[2]->literal == LiteralKind::Int)
      // A negative length takes the characters before the start: as many at most. The
      // count is of characters, the type's length of bytes.
      n = std::min(n,
                   charBytes(std::max(1, std::abs(literalInt(e->args[2]->text, -32767, 32767)))));
    strFn(isCharType(argType(0).code) ? n : 255);
    // A marker used as a position or length is bound as an INTEGER.
    for (size_t k = 1; k < argc; ++k) target(e->args[k], tInteger());
  } else if (f == "replace") {
    if (!need(2, 3)) return err_;
    // Every character of the text may become the whole replacement.
    const int64_t len = isCharType(argType(0).code) ? charLength(argType(0)) : 255;
    // With no third argument, each match is removed and the text cannot grow, so the factor is 1.
    // Example: VARCHAR(10) with a CHAR(3) replacement gives 10 * 3 = 30, so VARCHAR(30).
    const int64_t by =
        argc < 3 ? 1 : isCharType(argType(2).code) ? std::max(1, charLength(argType(2))) : 255;
    strFn(static_cast<int>(std::min<int64_t>(32739, len * by)));
  } else if (f == "lpad" || f == "rpad") {
    if (!need(2, 3)) return err_;
    int n = 255;
    // Only an integer literal fixes the width. LPAD(s, 20) gives 80 bytes, so VARCHAR(80). A
    // column or marker length falls back to 255.
    if (e->args[1]->kind == ExprKind::Literal && e->args[1]->literal == LiteralKind::Int)
      n = charBytes(literalInt(e->args[1]->text, 1, 32739));
    strFn(n);
    target(e->args[1], tInteger());
  } else if (f == "concat") {
    if (!need(2, 2)) return err_;
    strFn(std::min(32739, charLength(argType(0)) + charLength(argType(1))));
  } else if (f == "abs") {
    if (!need(1, 1)) return err_;
    // A non-numeric argument is typed as a floating DECIMAL. SERIAL gives way to INTEGER so that
    // the result is not taken for a serial column.
    e->type = isNumericType(argType(0).code) ? argType(0) : tDecimal(32, kDecFloating);
    if (baseType(e->type.code) == IXR_TYPE_SERIAL) e->type = tInteger();
    e->type.notnull = false;
  } else if (f == "mod") {
    if (!need(2, 2)) return err_;
    e->type = tInteger();
  } else if (f == "round" || f == "trunc") {
    if (!need(1, 2)) return err_;
    int c = baseType(argType(0).code);
    if (c == IXR_TYPE_FLOAT || c == IXR_TYPE_SMALLFLOAT)
      e->type = tFloat();
    else if (isIntType(c))
      e->type = tInteger();
    else {
      // The scale comes from a literal digit count clamped to [0, 32]. ROUND(d, 2) gives
      // DECIMAL(32,2), while ROUND(d, -2) and ROUND(d) give DECIMAL(32,0).
      int s = 0;
      if (argc == 2 && e->args[1]->kind == ExprKind::Literal &&
          e->args[1]->literal == LiteralKind::Int)
        s = literalInt(e->args[1]->text, 0, 32);
      e->type = tDecimal(32, std::min(32, s));
    }
    if (argc == 2) target(e->args[1], tInteger());
  } else if (f == "ceil" || f == "ceiling" || f == "floor") {
    // Exact for any number but a floating one.
    if (!need(1, 1)) return err_;
    const int c = baseType(argType(0).code);
    if (c == IXR_TYPE_FLOAT || c == IXR_TYPE_SMALLFLOAT) {
      e->type = tFloat();
    } else {
      e->type = tDecimal(32, 0);
      // A marker argument is bound as a floating DECIMAL so that its fraction reaches
      // ix_ceil/ix_floor intact.
      target(e->args[0], tDecimal(32, kDecFloating));
    }
  } else if (f == "pow" || f == "power" || f == "sqrt" || f == "exp" || f == "logn" || f == "ln" ||
             f == "log10" || f == "sin" || f == "cos" || f == "tan" || f == "asin" || f == "acos" ||
             f == "atan" || f == "atan2" || f == "root") {
    if (!need(1, 2)) return err_;
    e->type = tFloat();
    // Every argument that is a marker is bound as FLOAT, since the SQLite math functions take
    // reals.
    for (size_t k = 0; k < argc; ++k) target(e->args[k], tFloat());
  } else if (f == "day" || f == "month" || f == "year" || f == "weekday") {
    if (!need(1, 1)) return err_;
    // Refused for every function in this branch, not only YEAR.
    if (isSpan(argType(0))) return fail(ixErr(IXR_E_BAD_CONVERSION, f));
    target(e->args[0], tDate());
    e->type = tSmallint();
  } else if (f == "mdy") {
    if (!need(3, 3)) return err_;
    for (Expr* a : e->args) target(a, tInteger());
    e->type = tDate();
  } else if (f == "date") {
    if (!need(1, 1)) return err_;
    if (isSpan(argType(0))) return fail(ixErr(IXR_E_BAD_CONVERSION, f));
    target(e->args[0], tDate());
    e->type = tDate();
  } else if (f == "nvl") {
    // A NULL literal takes no part in the type. NVL(NULL, c) has c's type exactly.
    if (!need(2, 2)) return err_;
    e->type = isNullLit(e->args[0])   ? argType(1)
              : isNullLit(e->args[1]) ? argType(0)
                                      : resultType(argType(0), argType(1));
    e->type.notnull = false;
    // A host value it may answer is no shorter for the other argument's type.
    if (e->args[1]->kind == ExprKind::Marker) {
      e->type = markerResultType(e->type);
      target(e->args[1], e->type);
    } else if (e->args[0]->kind == ExprKind::Marker && isCharType(argType(1).code)) {
      e->type = markerResultType(argType(1));
      e->type.notnull = false;
      target(e->args[0], e->type);
    }
  } else if (f == "decode") {
    // DECODE needs x, at least one value and its result. A further argument with no pair becomes
    // the default.
    if (argc < 3) return fail(ixErr(IXR_E_SYNTAX, f));
    // The result holds every value it may answer, the default's too: the widest number,
    // text as long as the longest text.
    bool got = false;
    auto answer = [&](size_t k) {
      if (isNullLit(e->args[k])) return;
      e->type = got ? resultType(e->type, argType(k)) : argType(k);
      got = true;
    };
    // Results sit at indices 2, 4, .... For DECODE(x, 1, 'a', 2, 'bcd', 'zz') with argc 6, indices
    // 2 and 4 are results, and index 5 is the default because argc is even.
    for (size_t k = 2; k < argc; k += 2) answer(k);
    if (argc % 2 == 0) answer(argc - 1);
    // When every result is a NULL literal, the answer is typed CHAR(1).
    if (!got) e->type = tChar(1);
    e->type.notnull = false;
    bool markerResult = false;
    for (size_t k = 2; k < argc; k += 2)
      markerResult = markerResult || e->args[k]->kind == ExprKind::Marker;
    if (argc % 2 == 0) markerResult = markerResult || e->args[argc - 1]->kind == ExprKind::Marker;
    if (markerResult) {
      e->type = markerResultType(e->type);
      for (size_t k = 2; k < argc; k += 2)
        if (e->args[k]->kind == ExprKind::Marker) target(e->args[k], e->type);
      if (argc % 2 == 0 && e->args[argc - 1]->kind == ExprKind::Marker)
        target(e->args[argc - 1], e->type);
    }
    // The compared values at indices 1, 3, ... take x's type. The bound k + 1 < argc leaves out
    // the default.
    for (size_t k = 1; k + 1 < argc; k += 2) target(e->args[k], argType(0));
  } else if (f == "hex") {
    if (!need(1, 1)) return err_;
    // The emitted text is "0x" followed by 8 hex digits, which is 10 characters.
    e->type = tChar(10);
  } else if (f == "to_char") {
    if (!need(1, 2)) return err_;
    e->type = tVarchar(255);
  } else if (f == "to_date") {
    if (!need(1, 2)) return err_;
    e->type = tDatetime(IXR_QUAL_YEAR_TO_F5);
  } else if (f == "dbinfo") {
    // The key must be a literal so that it can be read at translation time. fail() keeps the
    // earlier count error if need() already recorded one.
    if (!need(1, 2) || e->args[0]->kind != ExprKind::Literal) return fail(ixErr(IXR_E_SYNTAX, f));
    std::string key = e->args[0]->text;
    // The key is lowercased in place with an ASCII-only fold. emitFunc() compares the stored text
    // against lowercase names only.
    for (auto& ch : key) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    e->args[0]->text = key;
    if (key == "sqlca.sqlerrd1" || key == "sqlca.sqlerrd2" || key == "sessionid" ||
        key == "utc_current")
      e->type = tInteger();
    else
      e->type = tVarchar(128);
  } else {
    return fail(ixErr(IXR_E_NO_ROUTINE, f));
  }
  e->typed = true;
  return err_;
}

// Writes the SQLite SQL for a call that typeFunc() has already typed. It reads the result and
// argument types that typeFunc() set.
std::string Translator::emitFunc(Expr* e, Scope* sc) {
  const std::string& f = e->op;
  auto arg = [&](size_t k) { return emit(e->args[k], sc); };
  auto argAs = [&](size_t k, const IxType& t) { return emitAs(e->args[k], t, sc); };
  auto text = [&](size_t k) {
    // A non-character argument is converted to LVARCHAR(32739) so that text functions receive
    // text.
    return isCharType(e->args[k]->type.code) ? arg(k) : argAs(k, tLvarchar(32739));
  };
  size_t argc = e->args.size();
  if (e->aggregate) {
    std::string dist = e->distinct ? "DISTINCT " : "";
    // COUNT(*) ignores DISTINCT and needs no key.
    if (e->args[0]->kind == ExprKind::Star) return "count(*)";
    int c = baseType(e->args[0]->type.code);
    bool real = c == IXR_TYPE_FLOAT || c == IXR_TYPE_SMALLFLOAT;
    // MIN, MAX and DISTINCT compare the values under the collation of their type.
    const bool compares = e->distinct || f == "min" || f == "max";
    const std::string x = compares ? emitKey(e->args[0], sc) : arg(0);
    if (f == "count") return "count(" + dist + x + ")";
    // Non-float SUM and AVG go to ix_sum and ix_avg, since DECIMAL values are stored as text.
    // Example: SUM(DISTINCT price) on a DECIMAL gives "ix_sum(DISTINCT " plus the key SQL plus
    // ")".
    if (f == "sum") return (real ? "sum(" : "ix_sum(") + dist + x + ")";
    if (f == "avg") return (real ? "avg(" : "ix_avg(") + dist + x + ")";
    return f + "(" + dist + x + ")";
  }
  if (f == "length") {
    // TEXT and BYTE count every byte, their trailing blanks too.
    if (isBlobType(e->args[0]->type.code)) return "length(CAST(" + arg(0) + " AS BLOB))";
    return "ix_length(" + text(0) + ")";
  }
  if (f == "char_length" || f == "character_length") return "length(" + text(0) + ")";
  // A BLOB cast makes SQLite's length() count bytes, not characters.
  if (f == "octet_length") return "length(CAST(" + text(0) + " AS BLOB))";
  if (f == "upper" || f == "lower") return f + "(" + text(0) + ")";
  if (f == "initcap") return "ix_initcap(" + text(0) + ")";
  if (f == "trim" || f == "ltrim" || f == "rtrim") {
    std::string mode = f == "ltrim" ? "leading" : f == "rtrim" ? "trailing" : "both";
    std::string chars = "' '";
    if (f == "trim") {
      // For TRIM, argument 1 holds the mode word. "leading" and "trailing" choose ltrim and rtrim,
      // and any other word trims both ends. The characters to strip are argument 2, or a blank by
      // default.
      mode = e->args[1]->text;
      if (argc == 3) chars = text(2);
    } else if (argc == 2) {
      chars = text(1);
    }
    const char* fn = mode == "leading" ? "ltrim" : mode == "trailing" ? "rtrim" : "trim";
    return std::string(fn) + "(" + text(0) + ", " + chars + ")";
  }
  if (f == "substr" || f == "substring") {
    std::string s = "ix_substr(" + text(0) + ", " + argAs(1, tInteger()) + ", " +
                    (f == "substring" ? "1" : "0");
    if (argc == 3) s += ", " + argAs(2, tInteger());
    return s + ")";
  }
  if (f == "replace")
    return "replace(" + text(0) + ", " + text(1) + ", " + (argc == 3 ? text(2) : "''") + ")";
  if (f == "lpad" || f == "rpad")
    return "ix_" + f + "(" + text(0) + ", " + argAs(1, tInteger()) + ", " +
           (argc == 3 ? text(2) : "' '") + ")";
  if (f == "concat") return "(" + text(0) + " || " + text(1) + ")";
  if (f == "abs")
    return isDecimalType(e->type.code) ? "ix_dabs(" + arg(0) + ")" : "abs(" + arg(0) + ")";
  if (f == "mod")
    return "(" + argAs(0, tInteger()) + " % ix_divisor(" + argAs(1, tInteger()) + "))";
  if (f == "round" || f == "trunc") {
    int c = baseType(e->args[0]->type.code);
    // With no digit count, rounding goes to 0 places.
    std::string n = argc == 2 ? argAs(1, tInteger()) : "0";
    if (c == IXR_TYPE_FLOAT || c == IXR_TYPE_SMALLFLOAT)
      return "CAST(ix_" + f + "(" + arg(0) + ", " + n + ") AS REAL)";
    std::string r = "ix_" + f + "(" +
                    (isNumericType(c) ? arg(0) : argAs(0, tDecimal(32, kDecFloating))) + ", " + n +
                    ")";
    // An integer argument is typed INTEGER in typeFunc(), and the CAST makes the stored value an
    // integer to match.
    return isIntType(e->type.code) ? "CAST(" + r + " AS INTEGER)" : r;
  }
  if (f == "ceil" || f == "ceiling" || f == "floor") {
    const std::string fn = f == "floor" ? "floor" : "ceil";
    // Only a FLOAT result uses SQLite's own ceil/floor. CEILING maps to ceil.
    if (baseType(e->type.code) == IXR_TYPE_FLOAT) return fn + "(" + argAs(0, tFloat()) + ")";
    const int c = baseType(e->args[0]->type.code);
    return "ix_" + fn + "(" + (isNumericType(c) ? arg(0) : argAs(0, tDecimal(32, kDecFloating))) +
           ")";
  }
  if (f == "pow" || f == "power")
    return "pow(" + argAs(0, tFloat()) + ", " + argAs(1, tFloat()) + ")";
  if (f == "root")
    return "pow(" + argAs(0, tFloat()) + ", 1.0 / " + (argc == 2 ? argAs(1, tFloat()) : "2.0") +
           ")";
  if (f == "logn" || f == "ln") return "ln(" + argAs(0, tFloat()) + ")";
  if (f == "sqrt" || f == "exp" || f == "log10" || f == "sin" || f == "cos" || f == "tan" ||
      f == "asin" || f == "acos" || f == "atan")
    return f + "(" + argAs(0, tFloat()) + ")";
  if (f == "atan2") return "atan2(" + argAs(0, tFloat()) + ", " + argAs(1, tFloat()) + ")";
  if (f == "day" || f == "month" || f == "year" || f == "weekday") {
    // The part number passed to ix_part is 0 for YEAR, 1 for MONTH, 2 for DAY and 3 for WEEKDAY.
    int part = f == "year" ? 0 : f == "month" ? 1 : f == "day" ? 2 : 3;
    const IxType& t = e->args[0]->type;
    // A DATETIME passes its qualifier (its len) so that ix_part can find the field. Any other
    // argument is converted to DATE and passes qualifier 0.
    if (baseType(t.code) == IXR_TYPE_DATETIME)
      return "ix_part(" + arg(0) + ", " + std::to_string(t.len) + ", " + std::to_string(part) + ")";
    return "ix_part(" + argAs(0, tDate()) + ", 0, " + std::to_string(part) + ")";
  }
  if (f == "mdy")
    return "ix_mdy(" + argAs(0, tInteger()) + ", " + argAs(1, tInteger()) + ", " +
           argAs(2, tInteger()) + ")";
  if (f == "date") return argAs(0, tDate());
  // Each answers a value of its own type, a DECIMAL as text.
  auto result = [&](size_t k) { return decText(e->args[k], argAs(k, e->type), sc); };
  if (f == "nvl") return "coalesce(" + result(0) + ", " + result(1) + ")";
  if (f == "decode") {
    // DECODE(x, v, r, ...) compares x with each v as x = v does.
    std::string s = "CASE";
    size_t k = 1;
    // Example: for argc 6, the pairs (1,2) and (3,4) become WHEN branches and k stops at 5, the
    // default. For argc 5 there is no ELSE, so the CASE gives NULL when nothing matches.
    for (; k + 1 < argc; k += 2)
      s += " WHEN " + emitCmp(e->args[0], "=", e->args[k], sc) + " THEN " + result(k + 1);
    if (k < argc) s += " ELSE " + result(k);
    return s + " END";
  }
  // An INTEGER's 32 bits: -1 is 0xFFFFFFFF.
  if (f == "hex") return "printf('0x%08X', " + argAs(0, tInteger()) + " & 4294967295)";
  if (f == "to_char") {
    const IxType& t = e->args[0]->type;
    // ix_tochar receives the argument's base type code and length so that it can read the value,
    // together with the format or NULL.
    return "ix_tochar(" + arg(0) + ", " + std::to_string(baseType(t.code)) + ", " +
           std::to_string(t.len) + ", " + (argc == 2 ? text(1) : "NULL") + ")";
  }
  if (f == "to_date") return "ix_todate(" + text(0) + ", " + (argc == 2 ? text(1) : "NULL") + ")";
  if (f == "dbinfo") {
    const std::string& key = e->args[0]->text;
    // The database and server names are written as constants from the translation context. Every
    // other key is answered at run time by ix_dbinfo.
    if (key == "dbname") return quoteStr(ctx_.dbname);
    if (key == "dbhostname" || key == "servername") return quoteStr(ctx_.server);
    return "ix_dbinfo(" + quoteStr(key) + ")";
  }
  return "NULL";
}

}  // namespace ixr
