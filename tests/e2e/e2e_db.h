#pragma once
// e2e_db.h -- an application's view of a live database: a connection through the
// Driver Manager to a private database of the embedded server, on either driver
// library, with one statement and the diagnostics of a failed call in readable form.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dm_fixture.h"

// A count or seed a long run sets in the environment, or `otherwise` when it is unset.
inline uint64_t EnvNumber(const char* name, uint64_t otherwise) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : otherwise;
}

class DbTest : public DmTest {
 public:
  static void SetUpTestSuite();

 protected:
  void SetUp() override;
  void TearDown() override;

  bool Wide() const { return GetParam().name[0] == 'w'; }
  DbKind DatabaseKind() const { return GetParam().kind; }
  // The database keeps transactions (BEGIN WORK, commit and rollback).
  bool Logged() const { return DatabaseKind() != DbKind::Unlogged; }
  // A MODE ANSI database: every statement opens a transaction, over-long text is refused.
  bool Ansi() const { return DatabaseKind() == DbKind::Ansi || DatabaseKind() == DbKind::Switched; }
  // Every diagnostic record of a handle: "STATE native text", one per line.
  static std::string Diags(SQLSMALLINT type, SQLHANDLE h);
  // Runs a statement that returns no rows and closes what it left open.
  ::testing::AssertionResult Exec(const std::string& sql);
  // Drops the table when it exists and creates it with the given column list.
  ::testing::AssertionResult Recreate(const std::string& table, const std::string& columns);
  // Runs an INSERT whose one integer marker takes 1..rows, as one parameter array.
  ::testing::AssertionResult InsertIds(const std::string& insert, int rows);

  SQLHSTMT stmt_ = nullptr;
};

// Both driver libraries, named "w" (Unicode) and "a" (ANSI) in the test names.
#define KES_E2E_BUILDS(suite)                                                               \
  INSTANTIATE_TEST_SUITE_P(Builds, suite,                                                   \
                           ::testing::Values(DmBuild{"w", "kes_w"}, DmBuild{"a", "kes_a"}), \
                           [](const auto& info) { return std::string(info.param.name); })

// Both driver libraries on every kind of database but the logged one, which
// KES_E2E_BUILDS covers: "w_buffered", "a_ansi" and so on in the test names.
#define KES_E2E_KINDS(suite)                                                                     \
  INSTANTIATE_TEST_SUITE_P(                                                                      \
      Kinds, suite,                                                                              \
      ::testing::Values(DmBuild{"w_buffered", "kes_w", DbKind::Buffered},                        \
                        DmBuild{"a_buffered", "kes_a", DbKind::Buffered},                        \
                        DmBuild{"w_ansi", "kes_w", DbKind::Ansi}, DmBuild{"a_ansi", "kes_a", DbKind::Ansi}, \
                        DmBuild{"w_unlogged", "kes_w", DbKind::Unlogged},                        \
                        DmBuild{"a_unlogged", "kes_a", DbKind::Unlogged},                        \
                        DmBuild{"w_switched", "kes_w", DbKind::Switched},                        \
                        DmBuild{"a_switched", "kes_a", DbKind::Switched}),                       \
      [](const auto& info) { return std::string(info.param.name); })
