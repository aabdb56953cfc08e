// stmtbind.cpp -- column and parameter binding: the statement's binding
// records and the matching descriptor records, written together.
// An ARD record keeps the buffer length with the pointers, so that making the
// descriptor current again (after an explicit ARD goes away) binds the same
// buffers with the same lengths.
// Threading: under the statement's connection call lock; the bookmark enquiry
// also takes DriverLock, as the cursor layer's information queries require.

#include "odbc/stmtbind.h"

#include <sqlext.h>

#include "drv/colinfo.h"
#include "drv/errtab.h"
#include "odbc/conn.h"
#include "odbc/ctypes.h"
#include "odbc/descops.h"
#include "odbc/dispatch.h"
#include "odbc/envr.h"
#include "odbc/stmtrec.h"
#include "odbc/trace.h"
#include "platform/windows/critsec.h"

namespace {

// Returns 0 only when the back end keeps bookmarks (a nonzero SQL_BOOKMARK_PERSISTENCE) and the C
// type is SQL_C_BINARY or SQL_C_UBIGINT. A failed enquiry passes the back end's own code through.
// The lock is held only around the information call.
int32_t bookmark_check(Stmt* stmt, int16_t cType) {
  int32_t options = 0;
  uint16_t len = 0;
  int32_t code = 0;
  {
    CriticalSectionLock g(&DriverLock);
    code = SCR_GetOdbcInfo(stmt->st_cursor.sc_driver, stmt->st_cursor.sc_hConn,
                           SQL_BOOKMARK_PERSISTENCE, &options, 4, &len);
  }
  if (code != 0) return code;
  if (options == 0) return ERR_NOT_CAPABLE;
  if (cType != SQL_C_BINARY && cType != SQL_C_UBIGINT) return ERR_C_TYPE;
  return 0;
}

// Records the code for the diagnostic layer and turns it into SQL_ERROR, so callers can write a
// refusal as one return.
SQLRETURN fail_stmt(Stmt* stmt, int32_t code) {
  stmt->errCode = code;
  return SQL_ERROR;
}

// Variable-length C types go down as SQL_NTS and fixed ones as their width. A result of 0 from
// CTypeSize is taken by the callers as a type that cannot be sent (ERR_RESTRICTED_TYPE).
int64_t transfer_size(int16_t cType) {
  if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY) return SQL_NTS;
  return CTypeSize(cType);
}

// Groups the application's buffer and its two length pointers, so store_param keeps a manageable
// parameter list.
struct ParamValue {
  void* data;
  int64_t* lengthPtr;
  int64_t* indicatorPtr;
  int64_t bufLen;
};

// Stores the binding of parameter n and traces it; the code goes to errCode.
SQLRETURN store_param(Stmt* stmt, uint16_t n, int16_t cType, int64_t size, int16_t sqlType,
                      uint64_t columnSize, int16_t scale, const ParamValue& v, int16_t paramType) {
  // StmtSetParamBinding checks that n lies within 1..DRV_MAX_PARAMS and grows the slots. It clears
  // STMT_F_TYPES_SENT when the type fields differ from those last recorded for n.
  ParamBinding pb{};
  pb.pb_number = n;
  pb.pb_cType = cType;
  pb.pb_transferSize = size;
  pb.pb_sqlType = sqlType;
  pb.pb_columnSize = columnSize;
  pb.pb_scale = scale;
  pb.pb_data = v.data;
  pb.pb_lengthPtr = v.lengthPtr;
  pb.pb_indicatorPtr = v.indicatorPtr;
  pb.pb_bufferLength = v.bufLen;
  pb.pb_paramType = paramType;
  if (TraceLevel.load() != 0)
    TraceODBC("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d cbValueMax=%ld", n, cType,
              sqlType, static_cast<long>(columnSize), scale, static_cast<int>(size),
              static_cast<long>(v.bufLen));
  return StmtSetParamBinding(stmt, &pb);
}

}  // namespace

// Returns an error code, not an SQLRETURN, and leaves the same code in errCode; 0 is success.
int32_t StmtBindColPtrs(Stmt* stmt, uint16_t column, int16_t cType, void* value, int64_t bufLen,
                        int64_t* octetLenPtr, int64_t* indicatorPtr) {
  // A zero length for a fixed-size type takes the type's own width, so the descriptor and the
  // binding both hold a usable length. Column 0 and SQL_C_DEFAULT keep 0.
  stmt->errCode = 0;
  int32_t code = 0;
  if (bufLen < 0)
    code = ERR_BUFFER_LENGTH;
  else if (bufLen == 0 && column != 0 && cType != SQL_C_DEFAULT)
    bufLen = CTypeSize(cType);
  if (column == 0) {
    // A bookmark refusal replaces any earlier length error. Column 0 therefore reports the
    // bookmark problem first.
    if (int32_t rc = bookmark_check(stmt, cType); rc != 0) code = rc;
    // A binary bookmark keeps its length: it is the stride of a column-wise
    // array. Eight bytes are written into it, so a shorter buffer is refused.
    if (code == 0 && cType == SQL_C_UBIGINT)
      bufLen = 8;
    else if (code == 0 && value != nullptr && bufLen < 8)
      code = ERR_BUFFER_LENGTH;
  }
  // A refusal leaves both the binding list and the ARD as they were.
  if (code != 0) {
    stmt->errCode = code;
    return code;
  }
  ColBinding cb{};
  cb.cb_column = column;
  cb.cb_cType = cType;
  cb.cb_data = value;
  cb.cb_bufferLength = bufLen;
  cb.cb_octetLengthPtr = octetLenPtr;
  cb.cb_indicatorPtr = indicatorPtr;
  // A null buffer means unbinding the column. Removing a column that is not bound does nothing.
  if (value != nullptr) {
    // On failure errCode already holds the reason (ERR_MEMORY), and that is what is returned.
    if (StmtAddColBinding(stmt, &cb) != SQL_SUCCESS) return stmt->errCode;
  } else {
    (void)StmtRemoveColBinding(stmt, &cb);
  }
  Desc* ard = stmt->st_ard;
  // The ARD grows only for a new binding. When unbinding a column beyond de_count, DescGetRec
  // finds no record and no descriptor field is written.
  if (value != nullptr && column > ard->de_count) {
    if (int32_t rc = DescGrow(ard, static_cast<int16_t>(column)); rc != 0) {
      stmt->errCode = rc;
      return rc;
    }
  }
  // The record mirrors the binding, including the adjusted length, so the ARD read back or made
  // current again holds the same buffer and stride.
  if (DescRec* rec = DescGetRec(ard, static_cast<int16_t>(column)); rec != nullptr) {
    rec->dr_conciseType = cType;
    DescRecTypeFromConcise(rec);
    rec->dr_dataPtr = value;
    rec->dr_octetLength = bufLen;
    rec->dr_octetLengthPtr = octetLenPtr;
    rec->dr_indicatorPtr = indicatorPtr;
  }
  return 0;
}

// The C type is checked only for a real binding of a data column. The bookmark has its own check,
// and unbinding accepts any type. One pointer serves as both octet length and indicator, as
// SQLBindCol provides only one.
int32_t StmtBindCol(Stmt* stmt, uint16_t column, int16_t cType, void* value, int64_t bufLen,
                    int64_t* lenInd) {
  if (column != 0 && value != nullptr && !KnownCType(cType)) {
    stmt->errCode = ERR_C_TYPE;
    return ERR_C_TYPE;
  }
  return StmtBindColPtrs(stmt, column, cType, value, bufLen, lenInd, lenInd);
}

SQLRETURN StmtBindParameter(Stmt* stmt, uint16_t n, int16_t paramType, int16_t cType,
                            int16_t sqlType, uint64_t columnSize, int16_t scale, void* data,
                            int64_t bufLen, int64_t* lengthPtr, int64_t* indicatorPtr) {
  stmt->errCode = 0;
  auto fail = [stmt](int32_t code) {
    stmt->errCode = code;
    return SQL_ERROR;
  };
  // Any direction other than the three ODBC parameter types is refused before anything is stored.
  if (paramType != SQL_PARAM_INPUT && paramType != SQL_PARAM_INPUT_OUTPUT &&
      paramType != SQL_PARAM_OUTPUT)
    return fail(ERR_PARAM_TYPE);
  if (!KnownCType(cType)) return fail(ERR_C_TYPE);
  // Only an output parameter may come without both a data buffer and an indicator, since nothing
  // is read from it before execution.
  if (data == nullptr && indicatorPtr == nullptr && paramType != SQL_PARAM_OUTPUT)
    return fail(ERR_ARGUMENT);
  const bool secondsType =
      sqlType == SQL_TYPE_TIME || sqlType == SQL_TYPE_TIMESTAMP || sqlType == SQL_INTERVAL_SECOND ||
      sqlType == SQL_INTERVAL_DAY_TO_SECOND || sqlType == SQL_INTERVAL_HOUR_TO_SECOND ||
      sqlType == SQL_INTERVAL_MINUTE_TO_SECOND;
  // For these types the scale is the fractional seconds precision, which cannot be negative.
  if (scale < 0 && secondsType) return fail(ERR_SCALE);
  // An ODBC 2 application binding a wide SQL type with SQL_C_DEFAULT gets SQL_C_CHAR. Every other
  // case asks DefaultCType, treating any version other than ODBC 3 as 2.
  if (cType == SQL_C_DEFAULT) {
    const int32_t version = stmt->st_dbc->envr->odbcVersion;
    if (version == SQL_OV_ODBC2 &&
        (sqlType == SQL_WLONGVARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WCHAR))
      cType = SQL_C_CHAR;
    else
      cType = static_cast<int16_t>(DefaultCType(sqlType, version == SQL_OV_ODBC3 ? 3 : 2));
  }
  const int64_t size = transfer_size(cType);
  if (size == 0) return fail(ERR_RESTRICTED_TYPE);

  // The Driver Manager maps SQLSetParam onto this with a buffer length of -1.
  const int16_t stored = bufLen == -1 ? static_cast<int16_t>(SQL_PARAM_INPUT) : paramType;
  // The statement's binding is stored first. If the descriptors then fail to grow, the binding
  // stays in place and the call still reports an error.
  if (store_param(stmt, n, cType, size, sqlType, columnSize, scale,
                  ParamValue{data, lengthPtr, indicatorPtr, bufLen}, stored) != SQL_SUCCESS)
    return SQL_ERROR;

  Desc* apd = stmt->st_apd;
  Desc* ipd = stmt->st_ipd;
  // APD and IPD grow together, both to n, when the APD is short.
  if (apd->de_count < static_cast<int32_t>(n)) {
    if (int32_t rc = DescGrow(apd, static_cast<int16_t>(n)); rc != 0) return fail(rc);
    if (int32_t rc = DescGrow(ipd, static_cast<int16_t>(n)); rc != 0) return fail(rc);
  }
  if (DescRec* a = DescGetRec(apd, static_cast<int16_t>(n)); a != nullptr) {
    a->dr_conciseType = cType;
    DescRecTypeFromConcise(a);
    a->dr_dataPtr = data;
    a->dr_octetLength = bufLen;
    a->dr_octetLengthPtr = lengthPtr;
    a->dr_indicatorPtr = indicatorPtr;
  }
  // The IPD keeps the direction the application gave, even when the binding recorded
  // SQL_PARAM_INPUT for a buffer length of -1.
  if (DescRec* i = DescGetRec(ipd, static_cast<int16_t>(n)); i != nullptr) {
    i->dr_conciseType = sqlType;
    DescRecTypeFromConcise(i);
    i->dr_paramType = paramType;
    switch (sqlType) {
      case SQL_TYPE_TIME:
      case SQL_TYPE_TIMESTAMP:
      case SQL_INTERVAL_SECOND:
      case SQL_INTERVAL_DAY_TO_SECOND:
      case SQL_INTERVAL_HOUR_TO_SECOND:
      case SQL_INTERVAL_MINUTE_TO_SECOND:
        // For time, timestamp and interval types with seconds, the column size is the length and
        // the scale becomes the precision. For example, TIMESTAMP with column size 23 and scale 3
        // gives length 23 and precision 3.
        i->dr_length = columnSize;
        i->dr_precision = scale;
        break;
      // Exact numerics keep both digits and scale. For example, DECIMAL(10,2) gives precision 10
      // and scale 2.
      case SQL_NUMERIC:
      case SQL_DECIMAL:
        i->dr_precision = static_cast<int16_t>(columnSize);
        i->dr_scale = scale;
        break;
      case SQL_FLOAT:
      case SQL_REAL:
      case SQL_DOUBLE: i->dr_precision = static_cast<int16_t>(columnSize); break;
      case SQL_CHAR:
      case SQL_VARCHAR:
      case SQL_TYPE_DATE:
      case SQL_LONGVARCHAR:
      case SQL_BINARY:
      case SQL_VARBINARY:
      case SQL_LONGVARBINARY:
      case SQL_WCHAR:
      case SQL_WVARCHAR:
      case SQL_WLONGVARCHAR:
      case SQL_GUID:
      case SQL_INTERVAL_YEAR:
      case SQL_INTERVAL_MONTH:
      case SQL_INTERVAL_DAY:
      case SQL_INTERVAL_HOUR:
      case SQL_INTERVAL_MINUTE:
      case SQL_INTERVAL_YEAR_TO_MONTH:
      case SQL_INTERVAL_DAY_TO_HOUR:
      case SQL_INTERVAL_DAY_TO_MINUTE:
      case SQL_INTERVAL_HOUR_TO_MINUTE: i->dr_length = columnSize; break;
      // Types not listed here leave length, precision and scale as DescRecTypeFromConcise set
      // them.
      default: break;
    }
  }
  return SQL_SUCCESS;
}

// The slots are column, C type, buffer, buffer length and the length/indicator pointer. Any
// nonzero code becomes SQL_ERROR with the code left in errCode.
SQLRETURN BindColImpl(Stmt* stmt, const CallSlot* args) {
  int32_t code = StmtBindCol(stmt, SlotU16(args[0]), SlotI16(args[1]), SlotAs<void*>(args[2]),
                             SlotI64(args[3]), SlotAs<int64_t*>(args[4]));
  return code == 0 ? SQL_SUCCESS : SQL_ERROR;
}

SQLRETURN BindParameterImpl(Stmt* stmt, const CallSlot* args) {
  auto* lenInd = SlotAs<int64_t*>(args[8]);
  const int64_t bufLen = SlotI64(args[7]);
  // The application names the parameter's type here (a descriptor record may leave it
  // to be set later); -1 is the Driver Manager's SQLSetParam, any other negative length
  // no buffer's.
  if (!KnownSqlType(SlotI16(args[3]))) return fail_stmt(stmt, ERR_SQL_TYPE);
  // This refusal comes before StmtBindParameter clears errCode, so ERR_BUFFER_LENGTH is what gets
  // reported.
  if (bufLen < 0 && bufLen != -1) return fail_stmt(stmt, ERR_BUFFER_LENGTH);
  // Slot 4, the column size, is passed whole as a 64-bit value. The same length/indicator pointer
  // fills both the length and indicator roles.
  return StmtBindParameter(stmt, SlotU16(args[0]), SlotI16(args[1]), SlotI16(args[2]),
                           SlotI16(args[3]), args[4], SlotI16(args[5]), SlotAs<void*>(args[6]),
                           SlotI64(args[7]), lenInd, lenInd);
}

// This is the ODBC 1 form. The parameter is always input, the buffer length is 0, and any negative
// scale is refused whatever the SQL type.
SQLRETURN SetParamImpl(Stmt* stmt, const CallSlot* args) {
  const uint16_t n = SlotU16(args[0]);
  int16_t cType = SlotI16(args[1]);
  const int16_t sqlType = SlotI16(args[2]);
  const uint64_t columnSize = args[3];
  const int16_t scale = SlotI16(args[4]);
  void* data = SlotAs<void*>(args[5]);
  auto* lenInd = SlotAs<int64_t*>(args[6]);
  stmt->errCode = 0;
  if (!KnownCType(cType)) return fail_stmt(stmt, ERR_C_TYPE);
  if (data == nullptr && lenInd == nullptr) return fail_stmt(stmt, ERR_ARGUMENT);
  if (scale < 0) return fail_stmt(stmt, ERR_SCALE);
  // Unlike SQLBindParameter, a wide SQL type gets no SQL_C_CHAR fallback here; DefaultCType
  // decides.
  if (cType == SQL_C_DEFAULT)
    cType = static_cast<int16_t>(
        DefaultCType(sqlType, stmt->st_dbc->envr->odbcVersion == SQL_OV_ODBC3 ? 3 : 2));
  // ODBC 1 has no SQL_C_NUMERIC.
  const int64_t size = cType == SQL_C_NUMERIC ? 0 : transfer_size(cType);
  if (size == 0) return fail_stmt(stmt, ERR_RESTRICTED_TYPE);
  return store_param(stmt, n, cType, size, sqlType, columnSize, scale,
                     ParamValue{data, lenInd, lenInd, 0}, SQL_PARAM_INPUT);
}

// StmtParamInfo may describe the parameters from the back end on first use. On a bad number it
// leaves ERR_PARAM_NUMBER in errCode.
SQLRETURN DescribeParamImpl(Stmt* stmt, const CallSlot* args) {
  const ColumnInfo* info = StmtParamInfo(stmt, SlotU16(args[0]));
  if (info == nullptr) return SQL_ERROR;
  // Each output pointer is optional. The type is mapped between the ODBC 2 and ODBC 3 date and
  // time codes to match the environment's version.
  if (auto* t = SlotAs<int16_t*>(args[1]); t != nullptr)
    *t = SqlTypeForVersion(info->sqlType, stmt);
  // The size is written as 64 bits, holding the precision's low 32 bits.
  if (auto* size = SlotAs<uint64_t*>(args[2]); size != nullptr)
    *size = static_cast<uint32_t>(info->precision);
  if (auto* scale = SlotAs<int16_t*>(args[3]); scale != nullptr) *scale = info->scale;
  if (auto* nullable = SlotAs<int16_t*>(args[4]); nullable != nullptr)
    *nullable = static_cast<int16_t>(info->flags & 0xF);
  return SQL_SUCCESS;
}
