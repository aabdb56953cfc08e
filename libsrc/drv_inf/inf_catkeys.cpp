// inf_catkeys.cpp -- the catalog operations on keys, indexes, privileges and
// procedures: ForeignKeys, PrimaryKeys, Statistics, SpecialColumns,
// ColumnPrivileges, TablePrivileges, Procedures and the procedure-text query of
// ProcedureColumns.
// The key and index queries read the index positions of sysindexes (part1 to
// part16 on an Online server, part1 to part8 on SE) with one SELECT per position,
// joined by UNION; those templates are unrolled once per process.
// Threading: on the caller's thread under the connection's call lock; the
// unrolled templates are built under the C++ static-initialisation guard.

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "drv/errtab.h"
#include "drv_inf/inf_catalog.h"
#include "drv_inf/inf_ops.h"
#include "drv_inf/inf_proccols.h"

namespace {

// A template written in the notation, built at run time; '#' in a member
// stands for its position number.
class Unrolled {
 public:
  // first + members 2..n joined by join, then the closing text.
  Unrolled(std::string_view first, std::string_view member, int n, std::string_view join,
           std::string_view close) {
    // The notation opens with one space, as the literal templates in this file do. Position 1
    // takes first, which names the result columns, and every later position takes member. For n =
    // 3 the text is first(1) + join + member(2) + join + member(3) + close.
    std::string notation(1, ' ');
    for (int k = 1; k <= n; ++k) {
      if (k > 1) notation += join;
      notation += position(k == 1 ? first : member, k);
    }
    notation += close;
    // The buffer holds the notation plus a terminator, so the conversion must not write more than
    // that. The count TemplateFromNotation returns then trims bytes_ to the template's real
    // length.
    bytes_.resize(notation.size() + 1);
    bytes_.resize(TemplateFromNotation(notation, bytes_.data()));
  }
  // The pointer is valid while this object lives; the function-local statics below live for the
  // whole process.
  const char* text() const { return bytes_.c_str(); }

 private:
  // Every '#' becomes the decimal position. At k = 12, "xp.part#" becomes "xp.part12" and a
  // member's "#, " key-sequence value becomes "12, ".
  static std::string position(std::string_view s, int k) {
    std::string out;
    for (char c : s) {
      if (c == '#')
        out += std::to_string(k);
      else
        out += c;
    }
    return out;
  }
  std::string bytes_;
};

// Returns 16 index positions when the session reports an Online server, and 8 when it does not or
// when there is no session yet. The template getters pick their unrolling from this count.
int positions(const InfCursor* cur) {
  return cur->conn->session != nullptr && cur->conn->session->online != 0 ? 16 : 8;
}

bool online(const InfCursor* cur) {
  return cur->conn->session != nullptr && cur->conn->session->online != 0;
}

// Every result-type array in this file ends with kEnd.
constexpr CatalogResultType T(int32_t size) { return {CAT_TEXT, size}; }
constexpr CatalogResultType kSmall{5, 0};
constexpr CatalogResultType kInt{4, 0};
constexpr CatalogResultType kEnd{0, 0};

// On failure the query's code is returned, and the cursor's row callback and result types are left
// as they were. Only a successful query installs the per-row fix and applies the column types.
int32_t finish(InfCursor* cur, int32_t rc, InfRowCallback fix, const CatalogResultType* types) {
  if (rc != 0) return rc;
  cur->rowCallback = fix;
  ApplyResultTypes(cur, types);
  return 0;
}

// ---------------------------------------------------------------------------
// ForeignKeys.

constexpr std::string_view kFkFilter =
    "{IF 1 NOTEMPTY 2} tp.owner = '{ARG 2}' and {ENDIF 1} {IF 1 NOTEMPTY 5} tf.owner = '{ARG 5}' "
    "and {ENDIF 1} {IF 1 NOTEMPTY 3} tp.tabname = '{ARG 3}' and {ENDIF 1} {IF 1 NOTEMPTY 6} "
    "tf.tabname = '{ARG 6}' and {ENDIF 1} ";
// Each catalog table appears twice, once per side: the p aliases describe the primary key and the
// f aliases the foreign key, with sysreferences r linking the two constraints.
constexpr std::string_view kFkTables =
    "\"informix\".systables tp, \"informix\".systables tf, \"informix\".sysreferences r, "
    "\"informix\".sysconstraints cp, \"informix\".sysconstraints cf, \"informix\".sysindexes xp, "
    "\"informix\".sysindexes xf, \"informix\".syscolumns lp, \"informix\".syscolumns lf";
// Both sides use the same position '#', so member k pairs the k-th column of the primary index
// with the k-th column of the foreign index. A position yields a row only where its part number
// matches a column number of that table.
constexpr std::string_view kFkCondition =
    "tp.tabid = r.ptabid and cf.constrid = r.constrid and cp.constrid = r.primary and tf.tabid = "
    "cf.tabid and xf.tabid = cf.tabid and xf.owner = cf.owner and xf.idxname = cf.idxname and "
    "xp.tabid = cp.tabid and xp.owner = cp.owner and xp.idxname = cp.idxname and lp.tabid = "
    "cp.tabid and lp.colno = xp.part# and lf.tabid = cf.tabid and lf.colno = xf.part#";
// ODBC's order: by the foreign-key side when the primary-key table is named,
// by the primary-key side otherwise; each key's columns in sequence.
constexpr std::string_view kFkOrder =
    " {IF 1 NOTEMPTY 3} order by 6,7,12,9 {ELSE 1} order by 2,3,12,9 {ENDIF 1} ";

// Both unrollings are built on the first call, whichever count is asked for. Any n other than 16
// gets the eight-position text.
const char* foreignKeysTemplate(int n) {
  const auto build = [](int k) {
    // The filter reads ARG 2 and 3 for the primary side and ARG 5 and 6 for the foreign side. Each
    // clause is dropped when its argument is empty. The 'Q' catalog columns 0 and 4 are the ones
    // fixForeignKeys passes to CatalogNameRule.
    const std::string first =
        "(select 'Q' as PKTABLE_CAT, tp.owner as PKTABLE_SCHEM, tp.tabname as PKTABLE_NAME, "
        "lp.colname as PKCOLUMN_NAME, 'Q' as FKTABLE_CAT, tf.owner as FKTABLE_SCHEM, tf.tabname as "
        "FKTABLE_NAME, lf.colname as FKCOLUMN_NAME, 1 as KEY_SEQ, '' as UPDATE_RULE, '' as "
        "DELETE_RULE, cf.constrname as FK_NAME, cp.constrname as PK_NAME, 7 as DEFERRABILITY "
        "from " +
        std::string(kFkTables) + " where " + std::string(kFkFilter) + std::string(kFkCondition) +
        ")";
    // Members carry no aliases: the UNION takes its column names from the first member. Here the
    // position itself becomes KEY_SEQ.
    const std::string member =
        "(select 'Q', tp.owner, tp.tabname, lp.colname, 'Q', tf.owner, tf.tabname, lf.colname, #, "
        "'', '', cf.constrname, cp.constrname, 7 from " +
        std::string(kFkTables) + " where " + std::string(kFkFilter) + std::string(kFkCondition) +
        ")";
    return Unrolled(first, member, k, " union ", kFkOrder);
  };
  static const Unrolled sixteen = build(16);
  static const Unrolled eight = build(8);
  return n == 16 ? sixteen.text() : eight.text();
}

// There is one entry per selected column, fourteen in all, in select order.
constexpr CatalogResultType kForeignKeysTypes[] = {
    T(128), T(32),  T(128), T(128), T(128), T(32),  T(128), T(128),
    kSmall, kSmall, kSmall, T(-1),  T(-1),  kSmall, kEnd,
};

// Runs on each fetched row. UPDATE_RULE and DELETE_RULE are selected as '' and turned into nulls
// here.
void fixForeignKeys(InfCursor* cur) {
  CatalogNameRule(cur, 0);
  CatalogNameRule(cur, 4);
  CatSetNull(cur, 9);
  CatSetNull(cur, 10);
}

// ---------------------------------------------------------------------------
// PrimaryKeys.

constexpr std::string_view kPkRest =
    "FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, \"informix\".SYSINDEXES I, "
    "\"informix\".SYSCONSTRAINTS O WHERE {IF 1 NOTEMPTY 2} T.OWNER = '{ARG 2}' AND {ENDIF 1} {IF 1 "
    "NOTEMPTY 3} T.TABNAME = '{ARG 3}' AND {ENDIF 1} I.TABID = T.TABID AND I.IDXNAME = O.IDXNAME "
    "AND O.TABID = T.TABID AND O.CONSTRTYPE = 'P' AND C.TABID = T.TABID AND C.COLNO = I.PART#)";

// The Online text selects 'Q' as the catalog and adds PK_NAME from the constraint. The SE text
// selects '' as the catalog, ends at KEY_SEQ and unrolls only eight positions. Only constraints of
// type 'P' qualify.
const char* primaryKeysTemplate(bool isOnline) {
  static const Unrolled onlineTemplate(
      "(SELECT 'Q' AS TABLE_CAT, T.OWNER AS TABLE_SCHEM, T.TABNAME AS TABLE_NAME, C.COLNAME AS "
      "COLUMN_NAME, 1 AS KEY_SEQ, O.CONSTRNAME AS PK_NAME " +
          std::string(kPkRest),
      "(SELECT 'Q', T.OWNER, T.TABNAME, C.COLNAME, #, O.CONSTRNAME " + std::string(kPkRest), 16,
      " UNION ", " ORDER BY 2,3,5 ");
  static const Unrolled seTemplate(
      "(SELECT '' AS TABLE_CAT, T.OWNER AS TABLE_SCHEM, T.TABNAME AS TABLE_NAME, C.COLNAME AS "
      "COLUMN_NAME, 1 AS KEY_SEQ " +
          std::string(kPkRest),
      "(SELECT '', T.OWNER, T.TABNAME, C.COLNAME, # " + std::string(kPkRest), 8, " UNION ",
      " ORDER BY 2,3,5 ");
  return isOnline ? onlineTemplate.text() : seTemplate.text();
}

constexpr CatalogResultType kPrimaryKeysTypes[] = {T(128), T(32), T(128), T(128),
                                                   kSmall, T(-1), kEnd};

// Only the catalog column is rewritten per row.
void fixPrimaryKeys(InfCursor* cur) { CatalogNameRule(cur, 0); }

// ---------------------------------------------------------------------------
// Statistics.

constexpr std::string_view kStRest =
    "FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, \"informix\".SYSINDEXES I WHERE {IF "
    "1 NOTEMPTY 2} T.OWNER = '{ARG 2}' AND {ENDIF 1} {IF 1 NOTEMPTY 3} T.TABNAME = '{ARG 3}' AND "
    "{ENDIF 1} {IF 1 NOTEMPTY 4} I.IDXTYPE = 'U' AND {ENDIF 1} C.TABID = T.TABID AND I.TABID = "
    "T.TABID AND C.COLNO = I.PART#)";

// The index type letter comes last, under a name of its own: an application that
// reads columns by name finds NON_UNIQUE once. Unique indexes ('U') come first, as
// NON_UNIQUE 0 sorts before 1.
const char* statisticsTemplate(bool isOnline) {
  // cat is pasted into the SQL as it stands, so it must already be a quoted literal. ARG 4, when
  // not empty, keeps only rows whose IDXTYPE is 'U'.
  const auto build = [](const std::string& cat, int n) {
    // After the index type, rows sort by INDEX_QUALIFIER, INDEX_NAME and ORDINAL_POSITION (columns
    // 5, 6 and 8), so each index's columns come in position order.
    return Unrolled(
        "(SELECT " + cat +
            " AS TABLE_CAT, T.OWNER AS TABLE_SCHEM, T.TABNAME AS TABLE_NAME, 1 AS "
            "NON_UNIQUE, I.OWNER AS INDEX_QUALIFIER, I.IDXNAME AS INDEX_NAME, 3 AS "
            "TYPE, 1 AS ORDINAL_POSITION, C.COLNAME AS COLUMN_NAME, 'A' AS ASC_OR_DESC, "
            "0 AS CARDINALITY, 0 AS PAGES, '' AS FILTER_CONDITION, I.IDXTYPE AS "
            "INF_INDEX_TYPE " +
            std::string(kStRest),
        "(SELECT " + cat +
            ", T.OWNER, T.TABNAME, 1, I.OWNER, I.IDXNAME, 3, #, C.COLNAME, 'A', 0, 0, "
            "'', I.IDXTYPE " +
            std::string(kStRest),
        n, " UNION ", " ORDER BY 14 DESC,5,6,8 ");
  };
  static const Unrolled onlineTemplate = build("'Q'", 16);
  static const Unrolled seTemplate = build("''", 8);
  return isOnline ? onlineTemplate.text() : seTemplate.text();
}

// The entries describe columns 0 to 12. fixStatistics still reads the index-type letter from
// column 13.
constexpr CatalogResultType kStatisticsTypes[] = {
    T(128), T(32),  T(128), kSmall, T(128), T(-1), kSmall,
    kSmall, T(128), {1, 1}, kInt,   kInt,   T(1),  kEnd,
};

// Every row leaves the query with NON_UNIQUE 1. Here the catalog column is rewritten and
// FILTER_CONDITION becomes null.
void fixStatistics(InfCursor* cur) {
  CatalogNameRule(cur, 0);
  CatSetNull(cur, 12);
  // INDEX_NAME is skipped when it is null, and otherwise trimmed of leading whitespace in place.
  if (char* name = CatText(cur, 5); name != nullptr && !CatIsNull(cur, 5)) {
    size_t k = 0;
    while (name[k] != '\0' && std::isspace(static_cast<unsigned char>(name[k]))) ++k;
    // For "  ix_a", k is 2, and the move shifts "ix_a" and its terminator to the start of the
    // buffer.
    if (k > 0) std::memmove(name, name + k, std::strlen(name + k) + 1);
  }
  // A 'U' index type turns NON_UNIQUE to 0, so unique indexes report 0 and all others keep 1.
  if (CatFirstChar(cur, 13) == 'U') CatSetInt(cur, 3, 0);
}

// ---------------------------------------------------------------------------
// SpecialColumns.

constexpr auto kNoSpecialColumns = TemplateLiteral(
    " select 0 AS SCOPE, '' AS COLUMN_NAME, 0 AS DATA_TYPE, '' AS TYPE_NAME, 0 AS COLUMN_SIZE, 0 "
    "AS BUFFER_LENGTH, 0 AS DECIMAL_DIGITS, 0 AS PSEUDO_COLUMN from \"informix\".SYSUSERS having "
    "0=1 ");

// The columns of one unique index, position by position. With SQL_NO_NULLS an
// index qualifies only when none of its parts is a nullable column: a unique
// index with a nullable part leaves rows it cannot tell apart.
const char* specialColumnsTemplate(int n) {
  // For three parts, anyPart is "n.colno = i.part1 or n.colno = i.part2 or n.colno = i.part3". The
  // subquery then looks for any part column of the table with coltype below 256.
  const auto build = [](int parts) {
    std::string anyPart;
    for (int k = 1; k <= parts; ++k) {
      if (k > 1) anyPart += " or ";
      anyPart += "n.colno = i.part" + std::to_string(k);
    }
    // The table name (ARG 3) is matched with no NOTEMPTY guard, unlike the owner. Only indexes
    // with idxtype 'U' qualify.
    const std::string rest =
        "from \"informix\".systables t, \"informix\".syscolumns c, \"informix\".sysindexes i where "
        "{IF 1 NOTEMPTY 2} t.owner = '{ARG 2}' and {ENDIF 1} t.tabname = '{ARG 3}' and {IF 1 "
        "NOTEMPTY 4} not exists (select 1 from \"informix\".syscolumns n where n.tabid = t.tabid "
        "and n.coltype < 256 and (" +
        anyPart +
        ")) and {ENDIF 1} t.tabid = c.tabid and t.tabid = i.tabid and i.idxtype = 'U' and c.colno "
        "= i.part#)";
    // COLUMN_SIZE and BUFFER_LENGTH carry the raw coltype and collength, which fixSpecialColumns
    // turns into ODBC type values. NAME and POSITION (columns 8 and 9) exist for the order by
    // clause and the per-row position check.
    return Unrolled(
        "(select 3 as SCOPE, c.colname as COLUMN_NAME, 0 as DATA_TYPE, '' as TYPE_NAME, c.coltype "
        "as COLUMN_SIZE, c.collength as BUFFER_LENGTH, 0 as DECIMAL_DIGITS, 1 as PSEUDO_COLUMN, "
        "i.idxname as NAME, 1 as POSITION " +
            rest,
        "(select 3, c.colname, 0, '', c.coltype, c.collength, 0, 1, i.idxname, # " + rest, parts,
        " union ", " order by 9, 10 ");
  };
  static const Unrolled sixteen = build(16);
  static const Unrolled eight = build(8);
  return n == 16 ? sixteen.text() : eight.text();
}

// Only the eight ODBC columns are typed; NAME and POSITION follow them.
constexpr CatalogResultType kSpecialColumnsTypes[] = {kSmall, T(128), kSmall, T(32), kInt,
                                                      kInt,   kSmall, kSmall, kEnd};

void fixSpecialColumns(InfCursor* cur) {
  enum { kType = 2, kTypeName = 3, kSize = 4, kBuffer = 5, kDigits = 6, kPosition = 9 };
  // The raw coltype is read out of the size column before CatalogSetType overwrites that column.
  // Only the low 16 bits of collength are passed on.
  const int32_t type = CatInt(cur, kSize);
  const int32_t len = CatInt(cur, kBuffer) & 0xFFFF;
  CatalogTypeValues v = CatalogColumnType(cur, type, len);
  const int32_t base = type & 0xFF;
  // A base type of IXR_TYPE_LVARCHAR_CATALOG gets no type name.
  if (base == IXR_TYPE_LVARCHAR_CATALOG) v.typeName = nullptr;
  // With the connection's jet option set, DECIMAL and MONEY columns report these fixed values in
  // place of the ones CatalogColumnType derived.
  if ((base == IXR_TYPE_DECIMAL || base == IXR_TYPE_MONEY) && cur->conn->options.jet != 0) {
    v.dataType = 8;
    v.size = 15;
    v.buffer = 8;
    v.digits = -1;
  }
  // The derived values go back into columns 2 to 6: DATA_TYPE, TYPE_NAME, COLUMN_SIZE,
  // BUFFER_LENGTH and DECIMAL_DIGITS.
  CatalogSetType(cur, v, {kType, kTypeName, kSize, kBuffer, kDigits});
  // Rows come by index name and position: the first index's columns are those
  // whose positions follow on from 1; the first row out of step ends the result.
  ++cur->specialPosition;
  // specialPosition starts at 0 for each call, set after the query runs. Rows with positions 1, 2,
  // 1 pass twice, then the third row compares counter 3 with position 1, and setting IXR_NOTFOUND
  // ends the fetch there.
  if (CatInt(cur, kPosition) != cur->specialPosition) ixr_sqlca()->sqlcode = IXR_NOTFOUND;
}

// ---------------------------------------------------------------------------
// Privileges.

#define KES_FILTER_OWNER_TABLE                                                                    \
  "{IF 1 NOTEMPTY 2} {IF 2 WILD 12} T.OWNER LIKE '{ARG 2}' AND {ELSE 2} T.OWNER = '{ARG 2}' AND " \
  "{ENDIF 2} {ENDIF 1} {IF 1 NOTEMPTY 3} {IF 2 WILD 13} T.TABNAME LIKE '{ARG 3}' AND {ELSE 2} "   \
  "T.TABNAME = '{ARG 3}' AND {ENDIF 2} {ENDIF 1} "
// ARG 4 filters the column name, by LIKE when flag 14 marks it as a pattern and by equality
// otherwise.
#define KES_FILTER                                                                                \
  KES_FILTER_OWNER_TABLE                                                                          \
  "{IF 1 NOTEMPTY 4} {IF 2 WILD 14} C.COLNAME LIKE '{ARG 4}' AND {ELSE 2} C.COLNAME = '{ARG 4}' " \
  "AND {ENDIF 2} {ENDIF 1} "

// A grantee may hold a privilege on a column both by a column grant and by a grant on
// the whole table from the same grantor: each column then shows it once, grantable
// when either grant is. Grants by other grantors or to other grantees never hide one
// another.
#define KES_CG_FROM(K, t, L, l)                                                            \
  " FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, \"informix\".SYSCOLAUTH CA " \
  "WHERE " KES_FILTER                                                                      \
  "T.TABID=C.TABID AND T.TABID=CA.TABID AND C.COLNO=CA.COLNO AND "                         \
  "(CA.COLAUTH[" K "," K "]='" L "' OR CA.COLAUTH[" K "," K "]='" l                        \
  "') AND NOT EXISTS ( "                                                                   \
  "SELECT 1 FROM \"informix\".SYSTABAUTH STA WHERE STA.TABID=T.TABID AND "                 \
  "STA.GRANTEE=CA.GRANTEE AND STA.GRANTOR=CA.GRANTOR AND STA.TABAUTH[" t "," t "]='" L     \
  "' AND "                                                                                 \
  "CA.COLAUTH[" K "," K "]='" l "')"
// K is the privilege's place in COLAUTH and t its place in TABAUTH; for REFERENCES these are 3 and
// 8. IS_GRANTABLE carries the grant letter itself, and an upper-case letter later reads as YES.
#define KES_CG(P, K, t, L, l)                                                                 \
  "SELECT 'Q', T.OWNER, T.TABNAME, C.COLNAME, CA.GRANTOR, CA.GRANTEE, '" P "', CA.COLAUTH[" K \
  "," K "]" KES_CG_FROM(K, t, L, l)
// For a table grant 'U' and a column grant 'u' from the same grantor to the same grantee, this
// member keeps the table row, and KES_CG_FROM drops the column row because the table letter is
// upper case. One grantable row results. With both letters 'u', only the column row stays.
#define KES_TG(P, t, c, L, l)                                                                     \
  "SELECT 'Q', T.OWNER, T.TABNAME, C.COLNAME, TA.GRANTOR, TA.GRANTEE, '" P "', TA.TABAUTH[" t     \
  "," t                                                                                           \
  "] FROM \"informix\".SYSTABLES T, \"informix\".SYSTABAUTH TA, \"informix\".SYSCOLUMNS C "       \
  "WHERE " KES_FILTER "T.TABID=TA.TABID AND T.TABID=C.TABID AND (TA.TABAUTH[" t "," t "]='" L     \
  "' OR TA.TABAUTH[" t "," t "]='" l                                                              \
  "') AND NOT EXISTS ( SELECT 1 FROM \"informix\".SYSCOLAUTH "                                    \
  "SCA WHERE T.TABID=SCA.TABID AND SCA.COLNO=C.COLNO AND SCA.GRANTEE=TA.GRANTEE AND "             \
  "SCA.GRANTOR=TA.GRANTOR AND (SCA.COLAUTH[" c "," c "]='" L "' OR (SCA.COLAUTH[" c "," c "]='" l \
  "' AND TA.TABAUTH[" t "," t "]='" l "')))"

// ODBC's order: by table, column and privilege; grantor and grantee keep it stable.
constexpr auto kColumnPrivileges = TemplateLiteral(
    " SELECT 'Q' AS TABLE_CAT, T.OWNER AS TABLE_SCHEM, T.TABNAME AS TABLE_NAME, C.COLNAME AS "
    "COLUMN_NAME, CA.GRANTOR AS GRANTOR, CA.GRANTEE AS GRANTEE, 'SELECT' AS PRIVILEGE, "
    "CA.COLAUTH[1,1] AS IS_GRANTABLE" KES_CG_FROM("1", "1", "S", "s") " UNION " KES_TG(
        "SELECT", "1", "1", "S", "s") " UNION " KES_CG("UPDATE", "2", "2", "U", "u") " UNION "
        KES_TG("UPDATE", "2", "2", "U", "u") " UNION " KES_CG("REFERENCES", "3", "8", "R", "r")
    " UNION " KES_TG("REFERENCES", "8", "3", "R", "r")
    " UNION SELECT 'Q', T.OWNER, T.TABNAME, C.COLNAME, TA.GRANTOR, TA.GRANTEE, 'INSERT', "
    "TA.TABAUTH[4,4] FROM \"informix\".SYSTABLES T, \"informix\".SYSCOLUMNS C, "
    "\"informix\".SYSTABAUTH TA WHERE " KES_FILTER
    "T.TABID=C.TABID AND T.TABID=C.TABID AND T.TABID=TA.TABID AND (TA.TABAUTH[4,4]='I' OR "
    "TA.TABAUTH[4,4]='i') ORDER BY 1, 2, 3, 4, 7, 5, 6 ");

// k is the privilege's place in TABAUTH, and a row qualifies on either case of its letter.
#define KES_TP(P, k, L, l)                                                                   \
  "SELECT 'Q', T.OWNER, T.TABNAME, A.GRANTOR, A.GRANTEE, '" P "', A.TABAUTH[" k "," k        \
  "] FROM \"informix\".SYSTABAUTH A, \"informix\".SYSTABLES T WHERE " KES_FILTER_OWNER_TABLE \
  "A.TABID = T.TABID AND (A.TABAUTH[" k "," k "]='" L "' OR A.TABAUTH[" k "," k "]='" l "')"

// The SELECT member comes first and names the columns. Rows sort by schema, table, privilege,
// grantee and grantor.
constexpr auto kTablePrivileges = TemplateLiteral(
    " SELECT 'Q' AS TABLE_CAT, T.OWNER AS TABLE_SCHEM, T.TABNAME AS TABLE_NAME, A.GRANTOR AS "
    "GRANTOR, A.GRANTEE AS GRANTEE, 'SELECT' AS PRIVILEGE, A.TABAUTH[1,1] AS IS_GRANTABLE FROM "
    "\"informix\".SYSTABAUTH A, \"informix\".SYSTABLES T WHERE " KES_FILTER_OWNER_TABLE
    "A.TABID = T.TABID AND (A.TABAUTH[1,1]='S' OR A.TABAUTH[1,1]='s') UNION " KES_TP(
        "UPDATE", "2", "U", "u") " UNION " KES_TP("INSERT", "4", "I", "i") " UNION "
        KES_TP("DELETE", "5", "D", "d") " UNION " KES_TP("INDEX", "6", "X", "x") " UNION "
        KES_TP("ALTER", "7", "A", "a") " UNION " KES_TP("REFERENCES", "8", "R", "r")
    " ORDER BY 2,3,6,5,4 ");

#undef KES_TP
#undef KES_TG
#undef KES_CG
#undef KES_CG_FROM
#undef KES_FILTER
#undef KES_FILTER_OWNER_TABLE

// PRIVILEGE is sized for its longest word: the describe of the UNION would take
// the width of the first member's 'SELECT' and cut REFERENCES.
constexpr CatalogResultType kColumnPrivilegesTypes[] = {T(128), T(32),    T(128),  T(128), T(32),
                                                        T(32),  {12, 10}, {12, 3}, kEnd};
constexpr CatalogResultType kTablePrivilegesTypes[] = {T(128), T(32),    T(128),  T(32),
                                                       T(32),  {12, 10}, {12, 3}, kEnd};

// An upper-case grant letter means grantable: 'S' gives "YES" and 's' gives "NO".
void grantable(InfCursor* cur, int j) {
  const char letter = CatFirstChar(cur, j);
  CatSetText(cur, j, letter >= 'A' && letter <= 'Z' ? "YES" : "NO");
}

void fixColumnPrivileges(InfCursor* cur) {
  CatalogNameRule(cur, 0);
  grantable(cur, 7);
}

void fixTablePrivileges(InfCursor* cur) {
  CatalogNameRule(cur, 0);
  grantable(cur, 6);
}

// ---------------------------------------------------------------------------
// Procedures.

constexpr auto kProcedures = TemplateLiteral(
    " select 'Q' as PROCEDURE_CAT, p.owner as PROCEDURE_SCHEM, p.procname as PROCEDURE_NAME, "
    "p.numargs as NUM_INPUT_PARAMS, -1 as NUM_OUTPUT_PARAMS, -1 as NUM_RESULT_SETS, '' as REMARKS, "
    "0 as PROCEDURE_TYPE from \"informix\".sysprocedures p where {IF 1 NOTEMPTY 2} {IF 2 WILD 12} "
    "p.owner like '{ARG 2}' and {ELSE 2} p.owner = '{ARG 2}' and {ENDIF 2} {ENDIF 1} {IF 1 "
    "NOTEMPTY 3} {IF 2 WILD 13} p.procname like '{ARG 3}' and {ELSE 2} p.procname = '{ARG 3}' and "
    "{ENDIF 2} {ENDIF 1} 1 = 1 order by 2, 3 ");

constexpr CatalogResultType kProceduresTypes[] = {T(128), T(32), T(128), kSmall, kSmall,
                                                  kSmall, T(1),  kSmall, kEnd};

// REMARKS is selected as '' and becomes null on each row.
void fixProcedures(InfCursor* cur) {
  CatalogNameRule(cur, 0);
  CatSetNull(cur, 6);
}

// The C++ '\\' puts a single backslash into the SQL as the LIKE escape. Only 'T' body rows are
// read, ordered by owner, name and line number so each procedure's text arrives in sequence for
// ProcColumnsResult.
constexpr auto kProcedureText = TemplateLiteral(
    " SELECT p.owner as PROCEDURE_SCHEM, p.procname as PROCEDURE_NAME, p.procid as PROCEDURE_ID, "
    "b.data as PROCEDURE_SOURCE, b.seqno as PROCEDURE_LINENO, p.numargs as NUM_PROC_ARGS FROM "
    "\"informix\".sysprocedures p, \"informix\".sysprocbody b WHERE {IF 1 NOTEMPTY 2} {IF 2 WILD "
    "12} p.owner LIKE '{ARG 2}' ESCAPE '\\' AND {ELSE 2} p.owner = '{ARG 2}' AND {ENDIF 2} {ENDIF "
    "1} {IF 1 NOTEMPTY 3} {IF 2 WILD 13} p.procname LIKE '{ARG 3}' ESCAPE '\\' AND {ELSE 2} "
    "p.procname = '{ARG 3}' AND {ENDIF 2} {ENDIF 1} p.procid = b.procid AND b.datakey = 'T' ORDER "
    "BY 1, 2, 5  ");

}  // namespace

// Each argument number matches an {ARG n} of the template: 1 to 3 belong to the primary side and 4
// to 6 to the foreign side.
int32_t INF_DDForeignKeys(DrvHandle hCursor, const DDForeignKeyArgs* a) {
  return CatalogCall(hCursor, a, [a](InfCursor* cur) {
    CatalogArgs args;
    args.name(1, a->pkCatalog);
    args.schema(2, a->pkSchema, false);
    args.name(3, a->pkTable);
    args.name(4, a->fkCatalog);
    args.schema(5, a->fkSchema, false);
    args.name(6, a->fkTable);
    // The unrolling follows the server kind: 16 positions for Online and 8 otherwise.
    const int32_t rc = RunCatalogQuery(cur->handle, foreignKeysTemplate(positions(cur)),
                                       args.args(), args.count());
    return finish(cur, rc, fixForeignKeys, kForeignKeysTypes);
  });
}

int32_t INF_DDPrimaryKeys(DrvHandle hCursor, const DDObjectArgs* a) {
  return CatalogCall(hCursor, a, [a](InfCursor* cur) {
    CatalogArgs args;
    args.name(1, a->catalog);
    args.schema(2, a->schema, false);
    args.name(3, a->object);
    const int32_t rc =
        RunCatalogQuery(cur->handle, primaryKeysTemplate(online(cur)), args.args(), args.count());
    return finish(cur, rc, fixPrimaryKeys, kPrimaryKeysTypes);
  });
}

int32_t INF_DDStatistics(DrvHandle hCursor, const DDStatisticsArgs* a) {
  return CatalogCall(hCursor, a, [a](InfCursor* cur) {
    CatalogArgs args;
    args.name(1, a->catalog);
    args.schema(2, a->schema, false);
    args.name(3, a->table);
    // A non-empty "U" is what switches on the IDXTYPE = 'U' clause. An empty string drops it, so
    // all index types are listed.
    args.literal(4, a->unique == 0 ? "U" : "");
    const int32_t rc =
        RunCatalogQuery(cur->handle, statisticsTemplate(online(cur)), args.args(), args.count());
    return finish(cur, rc, fixStatistics, kStatisticsTypes);
  });
}

int32_t INF_DDSpecialColumns(DrvHandle hCursor, const DDSpecialColumnArgs* a) {
  return CatalogCall(hCursor, a, [a](InfCursor* cur) {
    CatalogArgs args;
    args.name(1, a->catalog);
    args.schema(2, a->schema, false);
    args.name(3, a->table);
    // "N" switches on the not exists test, which drops indexes that have a nullable part.
    args.literal(4, a->nullable == 0 ? "N" : "");
    // Any identifier type other than 1 runs a query whose HAVING 0=1 returns no rows but still
    // describes the eight columns. It installs no row fix.
    if (a->identifierType != 1) {
      const int32_t rc =
          RunCatalogQuery(cur->handle, kNoSpecialColumns.data(), args.args(), args.count());
      return finish(cur, rc, nullptr, kSpecialColumnsTypes);
    }
    const int32_t rc = RunCatalogQuery(cur->handle, specialColumnsTemplate(positions(cur)),
                                       args.args(), args.count());
    // The counter is reset after the query is opened and before any row is fetched, since each
    // row's fix increments it.
    cur->specialPosition = 0;
    return finish(cur, rc, fixSpecialColumns, kSpecialColumnsTypes);
  });
}

// Only the column name is a search pattern: the schema and table name a table.
int32_t INF_DDColumnPrivileges(DrvHandle hCursor, const DDColumnArgs* a) {
  return CatalogCall(hCursor, a, [a](InfCursor* cur) {
    CatalogArgs args;
    args.name(1, a->catalog);
    args.schema(2, a->schema, false);
    args.name(3, a->object);
    // Only argument 4 goes in as a pattern, so ARG 4's WILD flag can pick LIKE.
    args.pattern(4, a->column);
    const int32_t rc =
        RunCatalogQuery(cur->handle, kColumnPrivileges.data(), args.args(), args.count());
    return finish(cur, rc, fixColumnPrivileges, kColumnPrivilegesTypes);
  });
}

int32_t INF_DDTablePrivileges(DrvHandle hCursor, const DDObjectArgs* a) {
  return CatalogCall(hCursor, a, [a](InfCursor* cur) {
    CatalogArgs args;
    args.name(1, a->catalog);
    args.schema(2, a->schema, true);
    args.pattern(3, a->object);
    const int32_t rc =
        RunCatalogQuery(cur->handle, kTablePrivileges.data(), args.args(), args.count());
    return finish(cur, rc, fixTablePrivileges, kTablePrivilegesTypes);
  });
}

int32_t INF_DDProcedures(DrvHandle hCursor, const DDObjectArgs* a) {
  return CatalogCall(hCursor, a, [a](InfCursor* cur) {
    CatalogArgs args;
    args.name(1, a->catalog);
    args.schema(2, a->schema, true);
    args.pattern(3, a->object);
    const int32_t rc = RunCatalogQuery(cur->handle, kProcedures.data(), args.args(), args.count());
    return finish(cur, rc, fixProcedures, kProceduresTypes);
  });
}

// The procedure-text query only feeds ProcColumnsResult, which builds the rows for the column
// pattern. Its result is then read from memory from row 0, with types taken from
// ProcColumnsResultTypes. A failure at either step returns at once, before the cursor's kind and
// row are changed.
int32_t INF_DDProcedureColumns(DrvHandle hCursor, const DDColumnArgs* a) {
  return CatalogCall(hCursor, a, [a](InfCursor* cur) {
    CatalogArgs args;
    args.name(1, a->catalog);
    args.schema(2, a->schema, true);
    args.pattern(3, a->object);
    int32_t rc = RunCatalogQuery(cur->handle, kProcedureText.data(), args.args(), args.count());
    if (rc != 0) return rc;
    rc = ProcColumnsResult(cur, a->column);
    if (rc != 0) return rc;
    cur->kind = 3;
    cur->memRow = 0;
    ApplyResultTypes(cur, ProcColumnsResultTypes());
    return 0;
  });
}
