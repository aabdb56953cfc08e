// odbc_calls.cpp -- see odbc_calls.h.

#include "odbc_calls.h"

#include <gtest/gtest.h>

// Only the first diagnostic record is read; the message is cut to what fits in 1024 bytes, and a
// handle with no record gives "no diagnostics".
std::string DiagText(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[1024] = {};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len)))
    return "no diagnostics";
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
}

SQLRETURN ExecNoRows(SQLHDBC dbc, const std::string& sql) {
  SQLHSTMT st = nullptr;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  // A failed allocation returns its code with no test failure recorded.
  if (rc != SQL_SUCCESS) return rc;
  rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
  // SQL_SUCCESS_WITH_INFO passes; any other non-success is reported with the statement's first
  // diagnostic.
  if (!SQL_SUCCEEDED(rc)) ADD_FAILURE() << sql << ": " << DiagText(SQL_HANDLE_STMT, st);
  (void)SQLFreeHandle(SQL_HANDLE_STMT, st);
  return rc;
}

SQLRETURN ExecAnswer(SQLHDBC dbc, const std::string& sql) {
  SQLHSTMT st = nullptr;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  if (rc != SQL_SUCCESS) return rc;
  // Unlike ExecNoRows, no outcome is reported here.
  rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
  (void)SQLFreeHandle(SQL_HANDLE_STMT, st);
  return rc;
}

int CountRowsOfT(SQLHDBC dbc, const std::string& where) {
  SQLHSTMT st = nullptr;
  int n = -1;
  // The where text follows "t " as given, e.g. "where a = 5" gives "select count(*) from t where a
  // = 5".
  const std::string sql = "select count(*) from t " + where;
  // Each of the three steps must return exactly SQL_SUCCESS; success with info leaves n at -1.
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) == SQL_SUCCESS &&
      SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS) == SQL_SUCCESS &&
      SQLFetch(st) == SQL_SUCCESS) {
    SQLINTEGER v = 0;
    if (SQLGetData(st, 1, SQL_C_SLONG, &v, 0, nullptr) == SQL_SUCCESS) n = v;
  }
  (void)SQLFreeHandle(SQL_HANDLE_STMT, st);
  return n;
}

void DisconnectAndFree(SQLHDBC dbc) {
  // The handle is freed even when the disconnect is refused.
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << DiagText(SQL_HANDLE_DBC, dbc);
  (void)SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

SQLRETURN EnlistInDtc(SQLHDBC dbc, ITransaction* tx) {
  return SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, tx, SQL_IS_POINTER);
}
