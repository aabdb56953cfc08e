// descrec.cpp -- the record list of a descriptor and the application of an
// ARD or APD to a statement.
// Invariant: the nodes after the head are exactly de_count records; only
// DescTruncate leaves the count to its caller.
// Threading: under the connection's call lock.

#include <sqlext.h>

#include <cstdlib>

#include "drv/errtab.h"
#include "odbc/conn.h"
#include "odbc/descops.h"
#include "odbc/stmt.h"
#include "odbc/stmtattr.h"
#include "odbc/stmtbind.h"
#include "odbc/stmtrec.h"

namespace {

// Clears the record first because its name is the one piece of memory a record owns; the node
// itself must come from calloc, as DescGrow makes it.
void free_node(DescRecNode* node) {
  DescRecClear(&node->rec);
  free(node);
}

// SQL types whose column size is a length rather than a precision.
bool is_length_sized(int16_t t) {
  // StmtBindParamRecord uses this to pick the column size: these types take the IPD record's
  // dr_length, every other type its dr_precision.
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
         t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_BINARY || t == SQL_VARBINARY ||
         t == SQL_LONGVARBINARY || t == SQL_DATE || t == SQL_TIME;
}

}  // namespace

const char* DescTypeName(const Desc* desc) {
  // An explicitly allocated descriptor reports USER whatever its de_type holds.
  if (desc->de_allocType == SQL_DESC_ALLOC_USER) return "USER";
  switch (desc->de_type) {
    case DESC_USER: return "USER";
    case DESC_IRD: return "IRD";
    case DESC_ARD: return "ARD";
    case DESC_IPD: return "IPD";
    case DESC_APD: return "APD";
    default: return "UNKNOWN_DESC";
  }
}

bool DescIsApplication(const Desc* desc) {
  // An explicit descriptor counts as an application descriptor whatever its de_type, because it
  // can only become an ARD or APD.
  return desc->de_type == DESC_ARD || desc->de_type == DESC_APD ||
         desc->de_allocType == SQL_DESC_ALLOC_USER;
}

int16_t DescRecCount(const Desc* desc) {
  // Counts the nodes after the head, so the bookmark record 0 is never counted and a descriptor
  // with no list gives 0; it walks the list rather than trusting de_count.
  int16_t n = 0;
  for (const DescRecNode* p = desc->de_recs != nullptr ? desc->de_recs->next : nullptr;
       p != nullptr; p = p->next)
    ++n;
  return n;
}

DescRec* DescGetRec(Desc* desc, int16_t n) {
  if (n < 0) return nullptr;
  DescRecNode* p = desc->de_recs;
  int16_t i = 0;
  // Starts from the last record found when it lies at or before n, so a loop over ascending
  // numbers moves one node per call. For example, after record 3, asking for 5 takes two steps
  // instead of five.
  if (desc->de_lastRec != nullptr && desc->de_lastRecNo <= n) {
    p = desc->de_lastRec;
    i = desc->de_lastRecNo;
  }
  for (; i < n && p != nullptr; ++i) p = p->next;
  // The list ended before record n; the cached record stays as it was.
  if (p == nullptr) return nullptr;
  desc->de_lastRec = p;
  desc->de_lastRecNo = n;
  return &p->rec;
}

int32_t DescGrow(Desc* desc, int16_t n) {
  // The head must exist. The cached node is in the list and never past its end, so walking on from
  // it still reaches the true tail.
  DescRecNode* tail = desc->de_recs;
  if (desc->de_lastRec != nullptr) tail = desc->de_lastRec;
  while (tail->next != nullptr) tail = tail->next;
  while (desc->de_count < n) {
    auto* node = static_cast<DescRecNode*>(calloc(1, sizeof(DescRecNode)));
    // An allocation failure returns at once; each node appended before it is linked and counted,
    // so the node count and de_count still agree.
    if (node == nullptr) return ERR_MEMORY;
    // calloc has zeroed every field, and DescRecDefaults only sets the few that differ for this
    // descriptor kind.
    DescRecDefaults(desc, &node->rec);
    tail->next = node;
    tail = node;
    ++desc->de_count;
  }
  return 0;
}

void DescTruncate(Desc* desc, int16_t n) {
  DescRecNode* keep = desc->de_recs;
  // Keeps the head plus at most n records; when the list is shorter, nothing is dropped.
  for (int16_t i = 0; i < n && keep->next != nullptr; ++i) keep = keep->next;
  DescRecNode* drop = keep->next;
  keep->next = nullptr;
  // The cache is forgotten only when it may point at a freed node; a cached record n or lower
  // survives.
  if (desc->de_lastRecNo > n) desc->de_lastRec = nullptr;
  while (drop != nullptr) {
    DescRecNode* next = drop->next;
    free_node(drop);
    drop = next;
  }
}

// Forgets the application's pointers without touching the buffers behind them and frees only the
// name, which the record owns.
void DescRecClear(DescRec* rec) {
  rec->dr_indicatorPtr = nullptr;
  rec->dr_octetLengthPtr = nullptr;
  rec->dr_dataPtr = nullptr;
  free(rec->dr_name);
  rec->dr_name = nullptr;
}

void DescRecDefaults(const Desc* desc, DescRec* rec) {
  // Records of an explicit descriptor are left exactly as they are; for a node from DescGrow that
  // means all zero.
  if (desc->de_allocType == SQL_DESC_ALLOC_USER) return;
  switch (desc->de_type) {
    case DESC_ARD:
    case DESC_APD:
      rec->dr_conciseType = SQL_C_DEFAULT;
      rec->dr_type = SQL_C_DEFAULT;
      rec->dr_dataPtr = nullptr;
      rec->dr_indicatorPtr = nullptr;
      rec->dr_octetLengthPtr = nullptr;
      break;
    // A new IPD record describes an input parameter until SQL_DESC_PARAMETER_TYPE says otherwise.
    case DESC_IPD: rec->dr_paramType = SQL_PARAM_INPUT; break;
    default: break;
  }
}

void DescRecTypeFromConcise(DescRec* rec) {
  const int16_t t = rec->dr_conciseType;
  switch (t) {
    case SQL_DATE:
    case SQL_TYPE_DATE:
      rec->dr_type = SQL_DATETIME;
      rec->dr_intervalCode = SQL_CODE_DATE;
      break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      rec->dr_type = SQL_DATETIME;
      rec->dr_intervalCode = SQL_CODE_TIME;
      break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      rec->dr_type = SQL_DATETIME;
      rec->dr_intervalCode = SQL_CODE_TIMESTAMP;
      break;
    default:
      // Interval concise types are 100 plus their subcode, so SQL_INTERVAL_YEAR (101) gives code
      // 1, SQL_CODE_YEAR.
      if (t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND) {
        rec->dr_type = SQL_INTERVAL;
        rec->dr_intervalCode = static_cast<int16_t>(t - 100);
      } else {
        // For any other type the verbose type equals the concise one and there is no subcode.
        rec->dr_type = t;
        rec->dr_intervalCode = 0;
      }
      break;
  }
}

int32_t StmtApplyArd(Stmt* stmt, Desc* desc) {
  // The buffers of the descriptor that was current are no longer the statement's.
  StmtDropColBindings(stmt);
  const auto ptr = [](const void* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  };
  // The pointer and bind-type settings must succeed without warning; any other answer becomes
  // ERR_GENERAL, and the statement's own code is not passed on.
  if (StmtSetAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, ptr(desc->de_bindOffsetPtr), 8, 'A') !=
          SQL_SUCCESS ||
      StmtSetAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, static_cast<uint32_t>(desc->de_bindType), 4, 'A') !=
          SQL_SUCCESS ||
      StmtSetAttr(stmt, SQL_ATTR_ROW_OPERATION_PTR, ptr(desc->de_arrayStatusPtr), 8, 'A') !=
          SQL_SUCCESS)
    return ERR_GENERAL;
  // A rowset size the statement cannot take now (in the middle of a forward-only
  // block) is answered as setting it directly is, and the descriptor still becomes
  // the statement's whole.
  const SQLRETURN sized = StmtSetAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                      static_cast<uint64_t>(desc->de_arraySize), 8, 'A');
  // A hard failure passes on the statement's own code. A warning goes on, and it is reported as
  // ERR_OPTION_CHANGED only after every record is bound.
  if (!SQL_SUCCEEDED(sized)) return stmt->errCode != 0 ? stmt->errCode : ERR_GENERAL;
  // Runs from record 0, the bookmark, up to and including de_count; a record with no data pointer
  // stays unbound.
  for (int16_t n = 0; n <= desc->de_count; ++n) {
    DescRec* rec = DescGetRec(desc, n);
    if (rec == nullptr || rec->dr_dataPtr == nullptr) continue;
    int32_t code = StmtBindColPtrs(
        stmt, static_cast<uint16_t>(n), rec->dr_conciseType, rec->dr_dataPtr, rec->dr_octetLength,
        static_cast<int64_t*>(rec->dr_octetLengthPtr), static_cast<int64_t*>(rec->dr_indicatorPtr));
    // The first failing bind stops the loop, and the records bound before it stay bound.
    if (code != 0) return code;
  }
  return sized == SQL_SUCCESS ? 0 : ERR_OPTION_CHANGED;
}

SQLRETURN StmtBindParamRecord(Stmt* stmt, int16_t n, const DescRec* app) {
  // The IPD record must exist. Callers grow the IPD to the application count first, so a missing
  // record is reported as ERR_MEMORY.
  const DescRec* i = DescGetRec(stmt->st_ipd, n);
  if (i == nullptr) {
    stmt->errCode = ERR_MEMORY;
    return SQL_ERROR;
  }
  // For example, an IPD SQL_VARCHAR record with dr_length 50 binds column size 50, while
  // SQL_NUMERIC with precision 38 binds 38.
  const uint64_t size = is_length_sized(i->dr_conciseType)
                            ? i->dr_length
                            : static_cast<uint64_t>(static_cast<int64_t>(i->dr_precision));
  // Decimal digits come from the scale for SQL_NUMERIC and SQL_DECIMAL and from the precision for
  // SQL_DATE and SQL_TIME; every other type binds 0.
  int16_t digits = 0;
  if (i->dr_conciseType == SQL_NUMERIC || i->dr_conciseType == SQL_DECIMAL)
    digits = i->dr_scale;
  else if (i->dr_conciseType == SQL_DATE || i->dr_conciseType == SQL_TIME)
    digits = i->dr_precision;
  // The C type, buffer and length pointers come from the application record; the parameter type
  // and SQL type come from the IPD.
  const SQLRETURN rc =
      StmtBindParameter(stmt, static_cast<uint16_t>(n), i->dr_paramType, app->dr_conciseType,
                        i->dr_conciseType, size, digits, app->dr_dataPtr, app->dr_octetLength,
                        static_cast<int64_t*>(app->dr_octetLengthPtr),
                        static_cast<int64_t*>(app->dr_indicatorPtr));
  // ODBC reads no precision or scale of a SQL_C_NUMERIC struct on input: the record's
  // scale counts. A record left at 0 keeps the struct's own, which applications that bind
  // with SQLBindParameter alone fill in.
  if (SQL_SUCCEEDED(rc) && app->dr_conciseType == SQL_C_NUMERIC && app->dr_scale != 0) {
    if (ParamBinding* pb = StmtFindParamBinding(static_cast<uint16_t>(n), stmt); pb != nullptr)
      pb->pb_numScale = app->dr_scale;
  }
  return rc;
}

int32_t StmtApplyApd(Stmt* stmt, Desc* desc) {
  // Unlike the ARD path, a warning from any of the four header settings below counts as failure
  // here.
  StmtResetParams(stmt);
  const auto ptr = [](const void* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  };
  if (StmtSetAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, ptr(desc->de_bindOffsetPtr), 8, 'A') !=
          SQL_SUCCESS ||
      StmtSetAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, static_cast<uint32_t>(desc->de_bindType), 4,
                  'A') != SQL_SUCCESS ||
      StmtSetAttr(stmt, SQL_ATTR_PARAM_OPERATION_PTR, ptr(desc->de_arrayStatusPtr), 8, 'A') !=
          SQL_SUCCESS ||
      StmtSetAttr(stmt, SQL_ATTR_PARAMSET_SIZE, static_cast<uint64_t>(desc->de_arraySize), 8,
                  'A') != SQL_SUCCESS)
    return ERR_GENERAL;
  Desc* ipd = stmt->st_ipd;
  // The IPD only ever grows, to the APD's count, so that every record bound below finds its IPD
  // record. The growth goes through the IPD's own field handling.
  if (ipd->de_count < desc->de_count &&
      DescSetFieldHandle(ipd, 0, SQL_DESC_COUNT, static_cast<uint16_t>(desc->de_count), 2, 'A') !=
          SQL_SUCCESS)
    return ERR_GENERAL;
  for (int16_t n = 0; n <= desc->de_count; ++n) {
    DescRec* rec = DescGetRec(desc, n);
    if (rec == nullptr || rec->dr_dataPtr == nullptr) continue;
    // A warning from one parameter does not stop the rest; an error returns the statement's code,
    // and earlier parameters stay bound.
    if (StmtBindParamRecord(stmt, n, rec) == SQL_ERROR) return stmt->errCode;
  }
  return 0;
}
