// txn_writer.cpp -- a process that writes through the Driver Manager until it is killed,
// for the tests of what a crash keeps. Usage: txn_writer <connection string> <table>
// <seed> <first key>. It inserts rows of ever larger keys in autocommit, in BEGIN WORK
// ... COMMIT or ROLLBACK WORK, and in manual-commit transactions ended by SQLEndTran, and
// tells on standard output, one line a key, what became of it: "P k" pending, "D k" in
// doubt (its commit asked, not yet answered), "C k" committed (acknowledged), "R k" rolled
// back. It ends by itself only on a failure, with a status naming the step.

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

void say(char what, int key) {
  const std::string line = std::string(1, what) + " " + std::to_string(key) + "\n";
  if (write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string table = argv[2];
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  int key = std::atoi(argv[4]);
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT st = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)argv[1], SQL_NTS, nullptr, 0,
                                      nullptr, SQL_DRIVER_NOPROMPT)))
    return 4;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  auto run = [&](const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLFreeStmt(st, SQL_CLOSE);
    return rc == SQL_SUCCESS;
  };
  auto insert = [&](int k) {
    return run("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ")");
  };
  for (;;) {
    const int road = static_cast<int>(rng() % 3);
    const int rows = 1 + static_cast<int>(rng() % 4);
    const bool commit = rng() % 4 != 0;
    if (road == 0) {
      // Autocommit: the insert commits as it answers.
      say('D', key);
      if (!insert(key)) return 5;
      say('C', key++);
      continue;
    }
    std::vector<int> keys;
    if (road == 1 && !run("BEGIN WORK")) return 6;
    if (road == 2) SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    for (int i = 0; i < rows; ++i) {
      say('P', key);
      if (!insert(key)) return 7;
      keys.push_back(key++);
    }
    for (int k : keys) say(commit ? 'D' : 'P', k);
    const bool ended =
        road == 1 ? run(commit ? "COMMIT WORK" : "ROLLBACK WORK")
                  : SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK) == SQL_SUCCESS;
    if (!ended) return 8;
    for (int k : keys) say(commit ? 'C' : 'R', k);
    if (road == 2) SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
  }
}
