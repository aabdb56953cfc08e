// txn_kill_e2e_test.cpp -- a process that writes through the Driver Manager
// (txn_writer.cpp) is killed at a random moment, as a crash would end it: every commit it
// was told of stays, and no work it had not asked to commit is there. Both builds.
// KES_TXN_KILLS sets the number of kills (3 by default), KES_TXN_SEED the first seed.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

#include "e2e_db.h"

// Runs a writer program several times, killing each run with SIGKILL after a random delay, then
// checks its table against what the writer printed. The writer's stdout is a pipe, and each line
// it prints is a letter and a key; the last letter printed for a key decides what the table must
// hold in that round's key range. Keys ending on 'C' must be present, keys ending on any letter
// but 'C' or 'D' must be absent, and every present key must have been printed. The number of 'C'
// keys checked is recorded as a test property.
extern char** environ;

namespace {

class TxnKill : public DbTest {
 protected:
  std::string table_ = std::string("tk_") + GetParam().name;
};

TEST_P(TxnKill, AcknowledgedCommitsSurviveAKill) {
  ASSERT_TRUE(Recreate(table_, "k INTEGER PRIMARY KEY"));
  int kills = 3;
  uint32_t seed = 1;
  if (const char* v = std::getenv("KES_TXN_KILLS")) kills = std::atoi(v);
  if (const char* v = std::getenv("KES_TXN_SEED")) seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
  std::mt19937 rng(seed);
  long acknowledged = 0;
  const std::string connect = std::string("DSN=") + GetParam().dsn + ";DATABASE=e2edata@kes_e2e_data";
  for (int round = 0; round < kills; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round) + " of seed " + std::to_string(seed));
    // Each round has a key range of its own: round 2 writes and checks keys 2000000 to 2999999, so
    // rows left by earlier rounds never count.
    const int base = round * 1000000;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, out[1], 1);
    // The child keeps the write end only as stdout; with the parent's copy closed below, fscanf
    // sees end of file once the killed writer is gone.
    posix_spawn_file_actions_addclose(&io, out[0]);
    posix_spawn_file_actions_addclose(&io, out[1]);
    // The writer's seed differs per round: seed 1, round 2 gives 1002.
    const std::string writerSeed = std::to_string(seed * 1000 + static_cast<uint32_t>(round));
    const std::string first = std::to_string(base);
    char* argv[] = {const_cast<char*>(KES_TXN_WRITER), const_cast<char*>(connect.c_str()),
                    const_cast<char*>(table_.c_str()), const_cast<char*>(writerSeed.c_str()),
                    const_cast<char*>(first.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, KES_TXN_WRITER, &io, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&io);
    close(out[1]);
    // Between 0.1 and 0.5 seconds pass before the kill.
    usleep(static_cast<useconds_t>(100000 + rng() % 400000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A writer that stopped by itself failed a step.
    EXPECT_TRUE(WIFSIGNALED(status)) << "writer exited with " << WEXITSTATUS(status);
    std::map<int, char> last;
    FILE* f = fdopen(out[0], "r");
    ASSERT_NE(f, nullptr);
    char what = 0;
    int key = 0;
    while (std::fscanf(f, " %c %d", &what, &key) == 2) last[key] = what;
    std::fclose(f);
    std::set<int> present;
    const std::string sql = "SELECT k FROM " + table_ + " WHERE k >= " + std::to_string(base) +
                            " AND k < " + std::to_string(base + 1000000);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, stmt_);
    SQLINTEGER k = 0;
    SQLLEN len = 0;
    SQLBindCol(stmt_, 1, SQL_C_SLONG, &k, 0, &len);
    while (SQLFetch(stmt_) == SQL_SUCCESS) present.insert(k);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    for (const auto& [written, state] : last) {
      if (state == 'C') {
        ++acknowledged;
        EXPECT_TRUE(present.count(written)) << "acknowledged commit of " << written << " lost";
      } else if (state != 'D') {
        EXPECT_FALSE(present.count(written)) << written << " is there, never committed";
      }
    }
    for (int p : present) EXPECT_TRUE(last.count(p)) << p << " is there, never written";
  }
  RecordProperty("acknowledged", static_cast<int>(acknowledged));
  if (std::getenv("KES_TXN_KILLS")) std::printf("acknowledged commits checked: %ld\n", acknowledged);
}

KES_E2E_BUILDS(TxnKill);

}  // namespace
