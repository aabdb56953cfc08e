// calldesc.cpp -- the call descriptors of every entry point, and the worker
// that answers "Driver not capable" for entry points whose work is not here yet.

#include "odbc/calldesc.h"

#include "drv/errtab.h"
#include "odbc/bulkops.h"
#include "odbc/catalog.h"
#include "odbc/colmeta.h"
#include "odbc/conn.h"
#include "odbc/connattr.h"
#include "odbc/connconf.h"
#include "odbc/dae.h"
#include "odbc/desc.h"
#include "odbc/descops.h"
#include "odbc/diag.h"
#include "odbc/envr.h"
#include "odbc/fetch.h"
#include "odbc/getinfo.h"
#include "odbc/prepare.h"
#include "odbc/setpos.h"
#include "odbc/stmt.h"
#include "odbc/stmtattr.h"
#include "odbc/stmtbind.h"
#include "odbc/stmtexec.h"

// Answers "Driver not capable" on a connection: it stores ERR_NOT_CAPABLE in the connection's
// error code and returns SQL_ERROR. It never reads the argument slots, so it fits a connection
// entry point whatever arguments it takes.
SQLRETURN NotCapableDbcImpl(Conn* conn, const CallSlot*) {
  conn->errCode = ERR_NOT_CAPABLE;
  return SQL_ERROR;
}
// The statement form of the same answer. Setting errCode and returning SQL_ERROR is also how the
// bulk-operation code's fail() reports errors, though fail() first frees the SetPos temporaries
// and this worker has nothing to free.
SQLRETURN NotCapableStmtImpl(Stmt* stmt, const CallSlot*) {
  stmt->errCode = ERR_NOT_CAPABLE;
  return SQL_ERROR;
}
// The descriptor-handle form; it writes the code into the descriptor's own errCode, not into the
// statement or connection the descriptor belongs to.
SQLRETURN NotCapableDescImpl(Desc* desc, const CallSlot*) {
  desc->errCode = ERR_NOT_CAPABLE;
  return SQL_ERROR;
}

// One descriptor a line, so that the table reads as a table.
// clang-format off
const CallDescriptor CD_DriverConnect = {"DriverConnect", "HWND=%p szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d pcbConnStrOutMax=%lX fDriverCompletion=%u", 1, 1, CALL_HDBC, KES_WORKER(DriverConnectImpl)};
// The wide entry point shares DriverConnectImpl with the narrow one and differs only in its name
// and format text. The same sharing of one worker by a pair holds for every W descriptor in this
// table.
const CallDescriptor CD_DriverConnectW = {"DriverConnectW", "HWND=%x szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d pcbConnStrOutMax=%lX fDriverCompletion=%u", 1, 1, CALL_HDBC, KES_WORKER(DriverConnectImpl)};
// The four FreeHandle descriptors share the name "FreeHandle" and show the handle type only in
// fixed text. handleType=1 to 4 go with CALL_HENV, CALL_HDBC, CALL_HSTMT and CALL_HDESC in that
// order, so the text and the handle kind must be changed together.
const CallDescriptor CD_FreeHandleEnv = {"FreeHandle", "handleType=1", 0, 1, CALL_HENV, KES_WORKER(FreeHandleEnvImpl)};
// The connection, statement and descriptor forms carry CALL_WAIT_OWN; the environment form above
// carries no wait mode at all.
const CallDescriptor CD_FreeHandleDbc = {"FreeHandle", "handleType=2", 0, 1, CALL_HDBC, KES_WORKER(FreeHandleDbcImpl), CALL_WAIT_OWN};
const CallDescriptor CD_FreeHandleStmt = {"FreeHandle", "handleType=3", 0, 1, CALL_HSTMT, KES_WORKER(FreeHandleStmtImpl), CALL_WAIT_OWN};
const CallDescriptor CD_FreeHandleDesc = {"FreeHandle", "handleType=4", 0, 1, CALL_HDESC, KES_WORKER(FreeHandleDescImpl), CALL_WAIT_OWN};
// No conversion in the format text stands for the handle itself; the conversions name the call's
// further arguments in the order the call takes them.
const CallDescriptor CD_SetEnvAttr = {"SetEnvAttr", "Attribute=%ld ValuePtr=%lX StringLength=%ld", 0, 1, CALL_HENV, KES_WORKER(SetEnvAttrImpl)};
const CallDescriptor CD_GetEnvAttr = {"GetEnvAttr", "Attribute=%ld ValuePtr=%lX BufferLength=%ld, StringLengthPtr=%lX", 0, 1, CALL_HENV, KES_WORKER(GetEnvAttrImpl)};
// One of only two descriptors of kind CALL_NOHANDLE, the other being AllocEnv. This one also has
// both flags 0, which elsewhere only the GetDiag descriptors have.
const CallDescriptor CD_AllocHandleEnv = {"AllocHandle", "handleType=1", 0, 0, CALL_NOHANDLE, KES_WORKER(AllocHandleEnvImpl)};
const CallDescriptor CD_AllocHandleDbc = {"AllocHandle", "handleType=2", 0, 1, CALL_HENV, KES_WORKER(AllocHandleDbcImpl)};
// Statement and descriptor allocation is called on a connection handle and carries CALL_WAIT_RUN,
// as AllocStmt does. AllocHandleDbc, called on the environment, carries no wait mode.
const CallDescriptor CD_AllocHandleStmt = {"AllocHandle", "handleType=3", 0, 1, CALL_HDBC, KES_WORKER(AllocHandleStmtImpl), CALL_WAIT_RUN};
const CallDescriptor CD_AllocHandleDesc = {"AllocHandle", "handleType=4", 0, 1, CALL_HDBC, KES_WORKER(AllocHandleDescImpl), CALL_WAIT_RUN};
const CallDescriptor CD_Disconnect = {"Disconnect", "", 0, 1, CALL_HDBC, KES_WORKER(DisconnectImpl)};
// Fetch takes nothing beyond the handle, so its format text is empty; Disconnect, Execute,
// CloseCursor, FreeConnect, FreeEnv and MoreResults have empty text for the same reason.
const CallDescriptor CD_Fetch = {"Fetch", "", 1, 1, CALL_HSTMT, KES_WORKER(FetchImpl)};
const CallDescriptor CD_GetData = {"GetData", "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX", 1, 1, CALL_HSTMT, KES_WORKER(GetDataImpl)};
// SetParam and BindParameter have separate workers. The SetParam text has no fParamType or
// cbValueMax, so the two calls' argument slots differ in number and order.
const CallDescriptor CD_SetParam = {"SetParam", "ipar=%u fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX pcbValue=%lX", 0, 1, CALL_HSTMT, KES_WORKER(SetParamImpl)};
const CallDescriptor CD_BindParameter = {"BindParameter", "ipar=%u fParamType=%d fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX cbValueMax=%lu pcbValue=%lX", 0, 1, CALL_HSTMT, KES_WORKER(BindParameterImpl)};
// ParamData and PutData both have first flag 1, like Execute, unlike the binding calls, which have
// 0.
const CallDescriptor CD_ParamData = {"ParamData", "prgbValue=%lX", 1, 1, CALL_HSTMT, KES_WORKER(ParamDataImpl)};
const CallDescriptor CD_PutData = {"PutData", "rgbValue=%lX cbValue=%ld", 1, 1, CALL_HSTMT, KES_WORKER(PutDataImpl)};
const CallDescriptor CD_DescribeParam = {"DescribeParam", "ipar=%u pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX", 1, 1, CALL_HSTMT, KES_WORKER(DescribeParamImpl)};
// The "\n" in the text puts a line break into the formatted output; the descriptor-field and
// diagnostic descriptors use it to split long argument lists.
const CallDescriptor CD_GetDescField = {"GetDescField", "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 1, CALL_HDESC, KES_WORKER(GetDescFieldImpl)};
const CallDescriptor CD_GetDescFieldW = {"GetDescFieldW", "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 1, CALL_HDESC, KES_WORKER(GetDescFieldImpl)};
const CallDescriptor CD_SetDescField = {"SetDescField", "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX StringLength=%d", 0, 1, CALL_HDESC, KES_WORKER(SetDescFieldImpl)};
const CallDescriptor CD_SetDescFieldW = {"SetDescFieldW", "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX StringLength=%d", 0, 1, CALL_HDESC, KES_WORKER(SetDescFieldImpl)};
// SetStmtOption, GetStmtOption and the StmtAttr calls each have their own worker but the same
// flags, 0 and 1, and kind, CALL_HSTMT.
const CallDescriptor CD_SetStmtOption = {"SetStmtOption", "fOption=%u vParam=%08lX", 0, 1, CALL_HSTMT, KES_WORKER(SetStmtOptionImpl)};
const CallDescriptor CD_GetStmtOption = {"GetStmtOption", "fOption=%u pvParam=%08lX", 0, 1, CALL_HSTMT, KES_WORKER(GetStmtOptionImpl)};
const CallDescriptor CD_GetStmtAttr = {"GetStmtAttr", "Attribute=%ld ValuePtr=%08lX BufferLength=%ld StringLengthPtr=%08lX", 0, 1, CALL_HSTMT, KES_WORKER(GetStmtAttrImpl)};
const CallDescriptor CD_GetStmtAttrW = {"GetStmtAttrW", "Attribute=%ld ValuePtr=%08lX BufferLength=%ld StringLengthPtr=%08lX", 0, 1, CALL_HSTMT, KES_WORKER(GetStmtAttrImpl)};
const CallDescriptor CD_SetStmtAttr = {"SetStmtAttr", "Attribute=%ld ValuePtr=%08lX StringLength=%ld", 0, 1, CALL_HSTMT, KES_WORKER(SetStmtAttrImpl)};
const CallDescriptor CD_SetStmtAttrW = {"SetStmtAttrW", "Attribute=%ld ValuePtr=%08lX StringLength=%ld", 0, 1, CALL_HSTMT, KES_WORKER(SetStmtAttrImpl)};
// BindCol has the same format text as GetData but first flag 0 where GetData has 1.
const CallDescriptor CD_BindCol = {"BindCol", "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX", 0, 1, CALL_HSTMT, KES_WORKER(BindColImpl)};
// The Error descriptors are the only ones with flags 1 and 0. Each handle kind has its own worker,
// and the ErrorW forms below reuse these three workers.
const CallDescriptor CD_ErrorEnv = {"Error", "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", 1, 0, CALL_HENV, KES_WORKER(ErrorEnvImpl)};
const CallDescriptor CD_ErrorDbc = {"Error", "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", 1, 0, CALL_HDBC, KES_WORKER(ErrorDbcImpl)};
const CallDescriptor CD_ErrorStmt = {"Error", "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", 1, 0, CALL_HSTMT, KES_WORKER(ErrorStmtImpl)};
const CallDescriptor CD_ErrorEnvW = {"ErrorW", "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", 1, 0, CALL_HENV, KES_WORKER(ErrorEnvImpl)};
const CallDescriptor CD_ErrorDbcW = {"ErrorW", "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", 1, 0, CALL_HDBC, KES_WORKER(ErrorDbcImpl)};
const CallDescriptor CD_ErrorStmtW = {"ErrorW", "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX", 1, 0, CALL_HSTMT, KES_WORKER(ErrorStmtImpl)};
// FetchScroll and ExtendedFetch keep their own workers apart from Fetch's FetchImpl.
const CallDescriptor CD_FetchScroll = {"FetchScroll", "fOrient=%d, fOffset=%ld", 1, 1, CALL_HSTMT, KES_WORKER(FetchScrollImpl)};
// The text lists irow, fOption and fLock in the order StmtSetPos takes row, operation and lock, as
// in the bulk SQL_ADD path's call StmtSetPos(stmt, 0, SQL_ADD, SQL_LOCK_NO_CHANGE, ...).
const CallDescriptor CD_SetPos = {"SetPos", "irow=%u fOption=%u fLock=%u", 1, 1, CALL_HSTMT, KES_WORKER(SetPosImpl)};
// The single conversion op=%u matches BulkOperationsImpl. That worker reads args[0] with SlotU16
// and hands it to StmtBulkOperations, which rejects values outside SQL_ADD..SQL_FETCH_BY_BOOKMARK
// with ERR_OPTION_TYPE, so the operation must stay the first slot.
const CallDescriptor CD_BulkOperations = {"BulkOperations", "op=%u", 1, 1, CALL_HSTMT, KES_WORKER(BulkOperationsImpl)};
const CallDescriptor CD_Execute = {"Execute", "", 1, 1, CALL_HSTMT, KES_WORKER(ExecuteImpl)};
const CallDescriptor CD_GetTypeInfo = {"GetTypeInfo", "fSqlType=%d", 1, 1, CALL_HSTMT, KES_WORKER(GetTypeInfoImpl)};
const CallDescriptor CD_GetTypeInfoW = {"GetTypeInfoW", "fSqlType=%d", 1, 1, CALL_HSTMT, KES_WORKER(GetTypeInfoImpl)};
const CallDescriptor CD_ExtendedFetch = {"ExtendedFetch", "fFetchType=%u irow=%ld pcrow=%lX rgfRowStatus=%lX", 1, 1, CALL_HSTMT, KES_WORKER(ExtendedFetchImpl)};
// AllocConnect, AllocEnv and AllocStmt have workers apart from the AllocHandle ones. Only
// AllocStmt carries CALL_WAIT_RUN, as AllocHandleStmt does.
const CallDescriptor CD_AllocConnect = {"AllocConnect", "phdbc=%08lX", 0, 1, CALL_HENV, KES_WORKER(AllocConnectImpl)};
const CallDescriptor CD_AllocEnv = {"AllocEnv", "phenv=%lX", 0, 1, CALL_NOHANDLE, KES_WORKER(AllocEnvImpl)};
const CallDescriptor CD_AllocStmt = {"AllocStmt", "phstmt=%lX", 0, 1, CALL_HDBC, KES_WORKER(AllocStmtImpl), CALL_WAIT_RUN};
const CallDescriptor CD_CloseCursor = {"CloseCursor", "", 0, 1, CALL_HSTMT, KES_WORKER(CloseCursorImpl)};
// ColAttributes and ColAttribute share one format text but not a worker; each worker serves its
// own W form.
const CallDescriptor CD_ColAttributes = {"ColAttributes", "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", 1, 1, CALL_HSTMT, KES_WORKER(ColAttributesImpl)};
const CallDescriptor CD_ColAttributesW = {"ColAttributesW", "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", 1, 1, CALL_HSTMT, KES_WORKER(ColAttributesImpl)};
const CallDescriptor CD_ColAttribute = {"ColAttribute", "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", 1, 1, CALL_HSTMT, KES_WORKER(ColAttributeImpl)};
const CallDescriptor CD_ColAttributeW = {"ColAttributeW", "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", 1, 1, CALL_HSTMT, KES_WORKER(ColAttributeImpl)};
// Each catalog call here pairs a narrow and a W descriptor on one worker, always with flags 1 and
// 1 and kind CALL_HSTMT. Their texts pair every string pointer with its length in argument order.
const CallDescriptor CD_ColumnPrivileges = {"ColumnPrivileges", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szColumnName=%lX cbColumnName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ColumnPrivilegesImpl)};
const CallDescriptor CD_ColumnPrivilegesW = {"ColumnPrivilegesW", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szColumnName=%lX cbColumnName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ColumnPrivilegesImpl)};
const CallDescriptor CD_Columns = {"Columns", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szColumnName=%lX cbColumnName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ColumnsImpl)};
const CallDescriptor CD_ColumnsW = {"ColumnsW", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szColumnName=%lX cbColumnName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ColumnsImpl)};
// Connect has the same flags, 1 and 1, as DriverConnect; its text shows the string arguments only
// as pointers and lengths.
const CallDescriptor CD_Connect = {"Connect", "szDSN=%lX cbDSN=%d szUID=%lX cbUID=%d szPWD=%lX cbPWD=%d", 1, 1, CALL_HDBC, KES_WORKER(ConnectImpl)};
const CallDescriptor CD_ConnectW = {"ConnectW", "szDSN=%lX cbDSN=%d szUID=%lX cbUID=%d szPWD=%lX cbPWD=%d", 1, 1, CALL_HDBC, KES_WORKER(ConnectImpl)};
// CopyDesc runs on the source descriptor (CALL_HDESC), so its text names only the target handle.
const CallDescriptor CD_CopyDesc = {"CopyDesc", "TargetDescHandle=%lX", 0, 1, CALL_HDESC, KES_WORKER(CopyDescImpl)};
const CallDescriptor CD_DescribeCol = {"DescribeCol", "icol=%u szColName=%lX cbColNameMax=%d pcbColName=%lX pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX", 1, 1, CALL_HSTMT, KES_WORKER(DescribeColImpl)};
const CallDescriptor CD_DescribeColW = {"DescribeColW", "icol=%u szColName=%lX cbColNameMax=%d pcbColName=%lX pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX", 1, 1, CALL_HSTMT, KES_WORKER(DescribeColImpl)};
// Transact has one worker per handle kind, environment and connection, with the same fixed text;
// the handle kind alone tells them apart.
const CallDescriptor CD_TransactEnv = {"Transact", "fType=%u", 0, 1, CALL_HENV, KES_WORKER(TransactEnvImpl)};
const CallDescriptor CD_TransactDbc = {"Transact", "fType=%u", 0, 1, CALL_HDBC, KES_WORKER(TransactDbcImpl)};
const CallDescriptor CD_ExecDirect = {"ExecDirect", "szSqlStr=%lX cbSqlStr=%ld", 1, 1, CALL_HSTMT, KES_WORKER(ExecDirectImpl)};
const CallDescriptor CD_ExecDirectW = {"ExecDirectW", "szSqlStr=%lX cbSqlStr=%ld", 1, 1, CALL_HSTMT, KES_WORKER(ExecDirectImpl)};
const CallDescriptor CD_ForeignKeys = {"ForeignKeys", "szPkTQual=%lX cbPkTQual=%d szPkTOwn=%lX cbPkTOwn=%d szPkTName=%lX cbPkTName=%d szFkTQual=%lX cbFkTQual=%d szFkTOwn=%lX cbFkTOwn=%d szFkTName=%lX cbFkTName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ForeignKeysImpl)};
const CallDescriptor CD_ForeignKeysW = {"ForeignKeysW", "szPkTQual=%lX cbPkTQual=%d szPkTOwn=%lX cbPkTOwn=%d szPkTName=%lX cbPkTName=%d szFkTQual=%lX cbFkTQual=%d szFkTOwn=%lX cbFkTOwn=%d szFkTName=%lX cbFkTName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ForeignKeysImpl)};
// FreeConnect and FreeEnv carry no wait mode, unlike the FreeHandle descriptors for a connection,
// statement or descriptor.
const CallDescriptor CD_FreeConnect = {"FreeConnect", "", 0, 1, CALL_HDBC, KES_WORKER(FreeConnectImpl)};
const CallDescriptor CD_FreeEnv = {"FreeEnv", "", 0, 1, CALL_HENV, KES_WORKER(FreeEnvImpl)};
const CallDescriptor CD_FreeStmt = {"FreeStmt", "fOption=%u", 0, 1, CALL_HSTMT, KES_WORKER(FreeStmtImpl)};
// The connect-option and connect-attribute calls all run on CALL_HDBC with flags 0 and 1, and each
// W form shares the narrow worker.
const CallDescriptor CD_SetConnectOption = {"SetConnectOption", "fOption=%u vParam=%lu", 0, 1, CALL_HDBC, KES_WORKER(SetConnectOptionImpl)};
const CallDescriptor CD_SetConnectOptionW = {"SetConnectOptionW", "fOption=%u vParam=%lu", 0, 1, CALL_HDBC, KES_WORKER(SetConnectOptionImpl)};
const CallDescriptor CD_GetConnectOption = {"GetConnectOption", "fOption=%u pvParam=%lX", 0, 1, CALL_HDBC, KES_WORKER(GetConnectOptionImpl)};
const CallDescriptor CD_GetConnectOptionW = {"GetConnectOptionW", "fOption=%u pvParam=%lX", 0, 1, CALL_HDBC, KES_WORKER(GetConnectOptionImpl)};
const CallDescriptor CD_SetConnectAttr = {"SetConnectAttr", "Attribute=%u ValuePtr=%lX StringLength=%d", 0, 1, CALL_HDBC, KES_WORKER(SetConnectAttrImpl)};
const CallDescriptor CD_SetConnectAttrW = {"SetConnectAttrW", "Attribute=%u ValuePtr=%lX StringLength=%d", 0, 1, CALL_HDBC, KES_WORKER(SetConnectAttrImpl)};
const CallDescriptor CD_GetConnectAttr = {"GetConnectAttr", "Attribute=%u ValuePtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 1, CALL_HDBC, KES_WORKER(GetConnectAttrImpl)};
const CallDescriptor CD_GetConnectAttrW = {"GetConnectAttrW", "Attribute=%u ValuePtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 1, CALL_HDBC, KES_WORKER(GetConnectAttrImpl)};
const CallDescriptor CD_GetCursorName = {"GetCursorName", "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", 0, 1, CALL_HSTMT, KES_WORKER(GetCursorNameImpl)};
const CallDescriptor CD_GetCursorNameW = {"GetCursorNameW", "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", 0, 1, CALL_HSTMT, KES_WORKER(GetCursorNameImpl)};
// SetDescRec and GetDescRec split their long texts with "\n" into groups of arguments, as
// GetDescField does.
const CallDescriptor CD_SetDescRec = {"SetDescRec", "RecNumber=%d\nType=%d SubType=%d Length=%d Precision=%d Scale=%d\nDataPtr=%lX StringLengthPtr=%lX IndicatorPtr=%lX", 0, 1, CALL_HDESC, KES_WORKER(SetDescRecImpl)};
const CallDescriptor CD_GetDescRec = {"GetDescRec", "RecNumber=%d\nName=%lX BufferLength=%d StringLengthPtr=%lX\nTypePtr=%lX SubTypePtr=%lX LengthPtr=%lX\nPrecisionPtr=%lX ScalePtr=%lX NullablePtr=%lX", 0, 1, CALL_HDESC, KES_WORKER(GetDescRecImpl)};
const CallDescriptor CD_GetDescRecW = {"GetDescRecW", "RecNumber=%d\nName=%lX BufferLength=%d StringLengthPtr=%lX\nTypePtr=%lX SubTypePtr=%lX LengthPtr=%lX\nPrecisionPtr=%lX ScalePtr=%lX NullablePtr=%lX", 0, 1, CALL_HDESC, KES_WORKER(GetDescRecImpl)};
// Every GetDiagField and GetDiagRec descriptor has both flags 0 and one worker per handle kind,
// shared by its W form. The rows below repeat this for the connection, statement and descriptor
// kinds.
const CallDescriptor CD_GetDiagFieldEnv = {"GetDiagField", "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 0, CALL_HENV, KES_WORKER(GetDiagFieldEnvImpl)};
const CallDescriptor CD_GetDiagFieldEnvW = {"GetDiagFieldW", "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 0, CALL_HENV, KES_WORKER(GetDiagFieldEnvImpl)};
const CallDescriptor CD_GetDiagRecEnv = {"GetDiagRec", "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", 0, 0, CALL_HENV, KES_WORKER(GetDiagRecEnvImpl)};
const CallDescriptor CD_GetDiagRecEnvW = {"GetDiagRecW", "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", 0, 0, CALL_HENV, KES_WORKER(GetDiagRecEnvImpl)};
const CallDescriptor CD_GetDiagFieldDbc = {"GetDiagField", "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 0, CALL_HDBC, KES_WORKER(GetDiagFieldDbcImpl)};
const CallDescriptor CD_GetDiagFieldDbcW = {"GetDiagFieldW", "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 0, CALL_HDBC, KES_WORKER(GetDiagFieldDbcImpl)};
const CallDescriptor CD_GetDiagRecDbc = {"GetDiagRec", "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", 0, 0, CALL_HDBC, KES_WORKER(GetDiagRecDbcImpl)};
const CallDescriptor CD_GetDiagRecDbcW = {"GetDiagRecW", "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", 0, 0, CALL_HDBC, KES_WORKER(GetDiagRecDbcImpl)};
const CallDescriptor CD_GetDiagFieldStmt = {"GetDiagField", "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 0, CALL_HSTMT, KES_WORKER(GetDiagFieldStmtImpl)};
const CallDescriptor CD_GetDiagFieldStmtW = {"GetDiagFieldW", "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 0, CALL_HSTMT, KES_WORKER(GetDiagFieldStmtImpl)};
const CallDescriptor CD_GetDiagRecStmt = {"GetDiagRec", "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", 0, 0, CALL_HSTMT, KES_WORKER(GetDiagRecStmtImpl)};
const CallDescriptor CD_GetDiagRecStmtW = {"GetDiagRecW", "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", 0, 0, CALL_HSTMT, KES_WORKER(GetDiagRecStmtImpl)};
const CallDescriptor CD_GetDiagFieldDesc = {"GetDiagField", "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 0, CALL_HDESC, KES_WORKER(GetDiagFieldDescImpl)};
const CallDescriptor CD_GetDiagFieldDescW = {"GetDiagFieldW", "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX", 0, 0, CALL_HDESC, KES_WORKER(GetDiagFieldDescImpl)};
const CallDescriptor CD_GetDiagRecDesc = {"GetDiagRec", "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", 0, 0, CALL_HDESC, KES_WORKER(GetDiagRecDescImpl)};
const CallDescriptor CD_GetDiagRecDescW = {"GetDiagRecW", "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, TextLengthPtr=%lX", 0, 0, CALL_HDESC, KES_WORKER(GetDiagRecDescImpl)};
// GetFunctions and GetInfo run on a connection handle, not a statement.
const CallDescriptor CD_GetFunctions = {"GetFunctions", "fFunction=%u pfExists=%lX", 0, 1, CALL_HDBC, KES_WORKER(GetFunctionsImpl)};
const CallDescriptor CD_GetInfo = {"GetInfo", "fInfoType=%u rgbInfoValue=%lX cbInfoValueMax=%d pcbInfoValue=%lX", 0, 1, CALL_HDBC, KES_WORKER(GetInfoImpl)};
const CallDescriptor CD_GetInfoW = {"GetInfoW", "fInfoType=%u rgbInfoValue=%lX cbInfoValueMax=%d pcbInfoValue=%lX", 0, 1, CALL_HDBC, KES_WORKER(GetInfoImpl)};
const CallDescriptor CD_MoreResults = {"MoreResults", "", 1, 1, CALL_HSTMT, KES_WORKER(MoreResultsImpl)};
// NativeSql is a connection call with first flag 0, though it takes SQL text as Prepare does;
// Prepare has first flag 1.
const CallDescriptor CD_NativeSql = {"NativeSql", "szSqlIn=%lX cbSqlIn=%ld szSqlStr=%lX cbSqlStrMax=%ld pcbSqlStr=%lX", 0, 1, CALL_HDBC, KES_WORKER(NativeSqlImpl)};
const CallDescriptor CD_NativeSqlW = {"NativeSqlW", "szSqlIn=%lX cbSqlIn=%ld szSqlStr=%lX cbSqlStrMax=%ld pcbSqlStr=%lX", 0, 1, CALL_HDBC, KES_WORKER(NativeSqlImpl)};
// NumParams and NumResultCols have first flag 1, while RowCount below has 0.
const CallDescriptor CD_NumParams = {"NumParams", "pcpar=%lX", 1, 1, CALL_HSTMT, KES_WORKER(NumParamsImpl)};
const CallDescriptor CD_NumResultCols = {"NumResultCols", "pccol=%lX", 1, 1, CALL_HSTMT, KES_WORKER(NumResultColsImpl)};
// ParamOptions takes a row count and a pointer, crow and pirow, in that order.
const CallDescriptor CD_ParamOptions = {"ParamOptions", "crow=%lu pirow=%lX", 0, 1, CALL_HSTMT, KES_WORKER(ParamOptionsImpl)};
const CallDescriptor CD_Prepare = {"Prepare", "szSqlStr=%lX cbSqlStr=%ld", 1, 1, CALL_HSTMT, KES_WORKER(PrepareImpl)};
const CallDescriptor CD_PrepareW = {"PrepareW", "szSqlStr=%lX cbSqlStr=%ld", 1, 1, CALL_HSTMT, KES_WORKER(PrepareImpl)};
const CallDescriptor CD_PrimaryKeys = {"PrimaryKeys", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d", 1, 1, CALL_HSTMT, KES_WORKER(PrimaryKeysImpl)};
const CallDescriptor CD_PrimaryKeysW = {"PrimaryKeysW", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d", 1, 1, CALL_HSTMT, KES_WORKER(PrimaryKeysImpl)};
const CallDescriptor CD_ProcedureColumns = {"ProcedureColumns", "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d szColumnName=%lX cbColumnName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ProcedureColumnsImpl)};
const CallDescriptor CD_ProcedureColumnsW = {"ProcedureColumnsW", "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d szColumnName=%lX cbColumnName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ProcedureColumnsImpl)};
const CallDescriptor CD_Procedures = {"Procedures", "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ProceduresImpl)};
const CallDescriptor CD_ProceduresW = {"ProceduresW", "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d", 1, 1, CALL_HSTMT, KES_WORKER(ProceduresImpl)};
// RowCount is a statement call with first flag 0, as are the attribute, binding and cursor-name
// calls.
const CallDescriptor CD_RowCount = {"RowCount", "pcrow=%lX", 0, 1, CALL_HSTMT, KES_WORKER(RowCountImpl)};
// SetCursorName and GetCursorName share the flags 0 and 1; each has its own worker shared with its
// W form.
const CallDescriptor CD_SetCursorName = {"SetCursorName", "szCursor=%lX cbCursor=%d", 0, 1, CALL_HSTMT, KES_WORKER(SetCursorNameImpl)};
const CallDescriptor CD_SetCursorNameW = {"SetCursorNameW", "szCursor=%lX cbCursor=%d", 0, 1, CALL_HSTMT, KES_WORKER(SetCursorNameImpl)};
// SpecialColumns puts fColType before the table arguments and fScope and fNullable after them, so
// its argument slots run in that order.
const CallDescriptor CD_SpecialColumns = {"SpecialColumns", "fColType=%u szTableQual=%lX cbTableQual=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d fScope=%u fNullable==%u", 1, 1, CALL_HSTMT, KES_WORKER(SpecialColumnsImpl)};
const CallDescriptor CD_SpecialColumnsW = {"SpecialColumnsW", "fColType=%u szTableQual=%lX cbTableQual=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d fScope=%u fNullable==%u", 1, 1, CALL_HSTMT, KES_WORKER(SpecialColumnsImpl)};
// Statistics ends with the two unsigned arguments fUnique and fAccuracy after the three table name
// pairs.
const CallDescriptor CD_Statistics = {"Statistics", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d fUnique=%u fAccuracy=%u", 1, 1, CALL_HSTMT, KES_WORKER(StatisticsImpl)};
const CallDescriptor CD_StatisticsW = {"StatisticsW", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d fUnique=%u fAccuracy=%u", 1, 1, CALL_HSTMT, KES_WORKER(StatisticsImpl)};
const CallDescriptor CD_TablePrivileges = {"TablePrivileges", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d", 1, 1, CALL_HSTMT, KES_WORKER(TablePrivilegesImpl)};
const CallDescriptor CD_TablePrivilegesW = {"TablePrivilegesW", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d", 1, 1, CALL_HSTMT, KES_WORKER(TablePrivilegesImpl)};
const CallDescriptor CD_Tables = {"Tables", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szTableType=%lX cbTableType=%d", 1, 1, CALL_HSTMT, KES_WORKER(TablesImpl)};
// The last descriptor of the table; formatting resumes after the closing marker below.
const CallDescriptor CD_TablesW = {"TablesW", "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d szTableType=%lX cbTableType=%d", 1, 1, CALL_HSTMT, KES_WORKER(TablesImpl)};
// clang-format on
