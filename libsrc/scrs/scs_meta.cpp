// scs_meta.cpp -- what the cursor layer knows of the columns it generates
// statements over: column names as generated statements write them, their
// parameter types, the described result of the user's cursor, the checks that
// decide whether rows can be found again by keys, the key block sizes, and
// the auxiliary cursors with their diagnostics.
// Threading: used inside calls on the cursor's connection, one at a time.

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv/colinfo.h"
#include "drv/errtab.h"
#include "drv/layercalls.h"
#include "scrs/ks.h"
#include "scrs/posops.h"
#include "scrs/scs_p.h"

// Returns a strdup'd string the caller frees, or null for a null column. With more than one table
// the name gets a prefix: the alias, else owner.table, else the table, then a dot. For example,
// owner "o", table "t" and name "c" give "o.t.c". With one table, or when all three are empty, the
// bare name is returned.
char* scs_p_QualifiedColName(uint32_t tableCount, const ColDesc* col) {
  if (col == nullptr) return nullptr;
  std::string out;
  if (tableCount > 1) {
    if (col->alias[0] != '\0') {
      out = col->alias;
    } else if (col->owner[0] != '\0') {
      out = std::string(col->owner) + "." + col->table;
    } else {
      out = col->table;
    }
    if (!out.empty()) out += ".";
  }
  out += col->name;
  return strdup(out.c_str());
}

// Only a single-table statement whose column name SCR_IsLabel reports as a label is qualified
// here, by its alias or else its table, so the name is not read as the label. Every other case,
// including an empty alias and table, falls back to scs_p_QualifiedColName.
char* scs_p_SortKeyName(SCR_Analysis* a, uint32_t tableCount, const ColDesc* col) {
  if (col == nullptr) return nullptr;
  if (tableCount > 1 || a == nullptr || !SCR_IsLabel(a, col->name))
    return scs_p_QualifiedColName(tableCount, col);
  const char* by = col->alias[0] != '\0' ? col->alias : col->table;
  if (by[0] == '\0') return scs_p_QualifiedColName(tableCount, col);
  return strdup((std::string(by) + "." + col->name).c_str());
}

// Types not listed, such as SQL_VARCHAR or SQL_DECIMAL, are sent as SQL_C_CHAR. Date and time
// types use their SQL type code as the C type. Every result is an input parameter.
void scs_p_ParamTypeFromColDesc(const ColDesc* col, ParamShadow* out) {
  int32_t c = SQL_C_CHAR;
  switch (col->sqlType) {
    case SQL_INTEGER: c = SQL_C_LONG; break;
    case SQL_SMALLINT: c = SQL_C_SHORT; break;
    case SQL_FLOAT:
    case SQL_DOUBLE: c = SQL_C_DOUBLE; break;
    case SQL_REAL: c = SQL_C_FLOAT; break;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: c = col->sqlType; break;
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR: c = SQL_C_WCHAR; break;
    case SQL_BIT: c = SQL_C_BIT; break;
    case SQL_TINYINT: c = SQL_C_TINYINT; break;
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY: c = SQL_C_BINARY; break;
    default: break;
  }
  out->sqlType = col->sqlType;
  out->cType = c;
  out->columnSize = static_cast<int32_t>(col->columnSize);
  out->scale = col->decimalDigits;
  out->paramType = SQL_PARAM_INPUT;
}

int32_t scs_p_AddParamDescs(SCS* scs, const ColDesc* cols, uint32_t n, int appendKept) {
  // Kept user types are appended only when asked for and a list exists.
  const uint32_t kept = appendKept != 0 && scs->sc_paramTypes != nullptr ? scs->sc_paramTypeCount : 0;
  const uint32_t total = scs->sc_genParamTypeCount + n + kept;
  // The count is stored as uint16_t, so a larger total is refused. For example, 2 generated types,
  // 3 columns and 1 kept type give 6 entries, ordered in that sequence.
  if (total > UINT16_MAX) return ERR_MEMORY;
  // A zero total returns success and leaves the existing list untouched.
  if (total == 0) return 0;
  auto* list = static_cast<ParamShadow*>(std::malloc(total * sizeof(ParamShadow)));
  if (list == nullptr) return ERR_MEMORY;
  uint32_t k = 0;
  for (; k < scs->sc_genParamTypeCount; ++k) list[k] = scs->sc_genParamTypes[k];
  for (uint32_t i = 0; i < n; ++i) scs_p_ParamTypeFromColDesc(&cols[i], &list[k++]);
  for (uint32_t i = 0; i < kept; ++i) list[k++] = scs->sc_paramTypes[i];
  // The old list is freed only after the copy exists, so a failed allocation keeps it intact.
  std::free(scs->sc_genParamTypes);
  scs->sc_genParamTypes = list;
  scs->sc_genParamTypeCount = static_cast<uint16_t>(total);
  return 0;
}

// n is 1-based. The result is described first so that sc_resultColCount is current. *out points
// into sc_resultCols, which scs keeps owning.
int32_t scs_p_ResultColName(SCS* scs, uint16_t n, ColumnInfo** out) {
  if (out == nullptr) return ERR_ARGUMENT;
  if (int32_t rc = scs_p_DescribeOnce(scs); rc != 0) return rc;
  if (n == 0 || n > scs->sc_resultColCount) return ERR_COLUMN_NUMBER;
  *out = &scs->sc_resultCols[n - 1];
  return 0;
}

// Returns the first column whose name matches. The table and owner are compared only when the
// probe gives them, so an empty probe table matches any table. *index is written only on a hit.
ColDesc* scs_p_FindColDesc(ColDesc* cols, uint32_t count, const ColDesc* probe, uint32_t* index) {
  if (probe == nullptr || cols == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const ColDesc& c = cols[i];
    if (std::strcmp(c.name, probe->name) != 0) continue;
    if (probe->table[0] != '\0' && std::strcmp(c.table, probe->table) != 0) continue;
    if (probe->owner[0] != '\0' && std::strcmp(c.owner, probe->owner) != 0) continue;
    if (index != nullptr) *index = i;
    return &cols[i];
  }
  return nullptr;
}

// Unlike scs_p_FindColDesc, all four parts must match exactly; empty parts act as no wildcard.
int scs_p_IsKeyCol(SCS* scs, const ColDesc* col) {
  const KS* ks = scs->sc_keyset;
  if (ks == nullptr || ks->keyCols == nullptr || col == nullptr) return 0;
  const auto* keys = static_cast<const ColDesc*>(ks->keyCols->items);
  for (uint32_t i = 0; i < ks->keyCols->count; ++i) {
    const ColDesc& k = keys[i];
    if (std::strcmp(k.name, col->name) == 0 && std::strcmp(k.table, col->table) == 0 &&
        std::strcmp(k.owner, col->owner) == 0 && std::strcmp(k.qualifier, col->qualifier) == 0)
      return 1;
  }
  return 0;
}

int scs_p_IsExprCol(const ColDesc* col) { return col != nullptr && col->itemKind == COLDESC_EXPRESSION; }

// The order of the checks decides the error: a statement with both a join and GROUP BY reports
// ERR_JOIN.
int32_t scs_p_CheckScrollable(const SCS* scs) {
  const uint16_t f = scs->sc_analysisFlags;
  if ((f & SA_JOIN) != 0) return ERR_JOIN;
  if ((f & SA_GROUPBY) != 0) return ERR_GROUP_BY;
  if ((f & SA_UNION) != 0) return ERR_UNION;
  if ((f & SA_AGGREGATE) != 0) return ERR_SCALAR_AGGREGATE;
  return 0;
}

int32_t scs_p_CheckKeysetStmt(const SCS* scs) {
  const uint16_t f = scs->sc_analysisFlags;
  // The kind, not the flags, tells a SELECT: a DISTINCT one has the flag value
  // that marks other statements.
  if (scs->sc_analysis != nullptr ? scs->sc_analysis->sa_kind != PN_SELECT : f == SCS_NOT_SELECT)
    return ERR_NOT_SELECT;
  // Joins and aggregates are not refused here, unlike scs_p_CheckScrollable.
  if ((f & SA_GROUPBY) != 0) return ERR_GROUP_BY;
  if ((f & SA_UNION) != 0) return ERR_UNION;
  return 0;
}

// Outputs are zeroed first, so a refusal leaves all three at 0.
int32_t scs_p_KeyBlockSizes(const SCS* scs, int32_t* blocks, int32_t* lastBlock,
                            int32_t* blockSize) {
  *blocks = *lastBlock = *blockSize = 0;
  const KS* ks = scs->sc_keyset;
  const int32_t keys = ks != nullptr && ks->keyCols != nullptr ? static_cast<int32_t>(ks->keyCols->count) : 0;
  const int32_t room = scs->sc_maxParams - static_cast<int32_t>(scs->sc_paramTypeCount);
  // A block that holds no key group cannot find any row; refuse before
  // anything runs instead of dividing by zero.
  if (keys <= 0 || room < keys) return ERR_NOT_CAPABLE;
  // Example: sc_maxParams 100 with 10 parameter types gives room 90; with 2 keys, perBlock is 45.
  // A rowset of 100 gives 3 blocks of size 45, with a last block of 10. A rowset of 90 gives 2
  // blocks, the last holding 45. A rowset of 20 gives 1 block of 20.
  const int32_t perBlock = room / keys;
  // A rowset size of zero or less counts as one row.
  const int32_t r = scs->sc_rowsetSize > 0 ? scs->sc_rowsetSize : 1;
  *blocks = r / perBlock + (r % perBlock != 0 ? 1 : 0);
  *lastBlock = r % perBlock != 0 ? r % perBlock : (perBlock < r ? perBlock : r);
  *blockSize = perBlock < r ? perBlock : r;
  return 0;
}

void scs_p_SetCursorMark(uint32_t hCursor, uint32_t value) { INF_CursorKeepErrors(hCursor, value); }

// Moves the messages of each open auxiliary cursor, then those of the kept positioned statements,
// onto the user's cursor.
void scs_p_ClearAuxDiags(SCS* scs) {
  for (uint32_t aux : {scs->sc_auxCursor, scs->sc_auxCursor2})
    if (aux != 0) INF_CursorMoveErrors(aux, scs->sc_hCursor, 0);
  scs_p_PosStatementErrors(scs);
}

// Only the slots still 0 are filled. If the second allocation fails, the first cursor stays
// recorded in scs. Any driver failure is reported as ERR_GENERAL.
int32_t scs_p_OpenAuxCursors(SCS* scs) {
  for (uint32_t* aux : {&scs->sc_auxCursor, &scs->sc_auxCursor2}) {
    if (*aux != 0) continue;
    DrvHandle h = 0;
    if (scs->sc_driver->ops->DRV_AllocCursor(scs->sc_hConn, &h) != 0) return ERR_GENERAL;
    *aux = h;
  }
  return 0;
}
