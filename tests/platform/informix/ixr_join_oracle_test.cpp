// Informix OUTER joins against SQLite: random FROM lists of plain tables, OUTER tables,
// OUTER groups (an inner join of their members, outer as a whole to the tables before
// them), nested OUTER members and ANSI joins beside them, with their conditions in the
// WHERE clause. The oracle writes the same query in ANSI joins with every condition on
// the join it belongs to, and runs it on a plain SQLite database holding the same rows.
// KES_JOIN_ORACLE_SEED and KES_JOIN_ORACLE_QUERIES choose a longer run.
#include "tests/platform/informix/ixr_fixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {
using namespace ixrtest;

// One OUTER item: its members in order, the first a table; a member is a table or a
// nested OUTER item.
struct Item {
  struct Member {
    std::string table;  // empty for a nested item
    int nested = -1;    // index into Query::items
    std::vector<std::string> on;  // a plain member's conditions with the members before it
  };
  std::vector<Member> members;
  std::vector<std::string> on;  // conditions tying the item to what it is outer to
};

struct Query {
  std::vector<Item> items;
  std::string from;                // Informix FROM list
  std::string oracleFrom;          // ANSI form
  std::vector<std::string> where;  // every condition, for the Informix text
  std::vector<std::string> oracleWhere;
  std::vector<std::string> tables;
};

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}

  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  // A condition between tables l and r (r may equal l: a filter on one table).
  std::string cond(const std::string& l, const std::string& r) {
    static const char* ops[] = {"=", "=", "<", "<=", "<>"};
    const char* cols[] = {"k", "x"};
    if (l == r) return l + "." + cols[pick(2)] + " " + ops[pick(5)] + " " + std::to_string(pick(4));
    return l + "." + cols[pick(2)] + " " + ops[pick(5)] + " " + r + "." + cols[pick(2)];
  }

  // The alias of a new table reference over base table `base`.
  std::string alias(Query& q, const std::string& base) {
    std::string a = "r" + std::to_string(q.tables.size());
    q.tables.push_back(a);
    return base + " " + a;
  }

  // An OUTER item outer to the tables in `seen`; its conditions name only those and its
  // own tables. Answers the item's index; `depth` bounds nesting.
  int item(Query& q, const std::vector<std::string>& seen, int depth) {
    const int idx = static_cast<int>(q.items.size());
    q.items.emplace_back();
    const int size = depth > 1 ? 1 : 1 + pick(3);
    std::vector<std::string> mine;  // this item's plain tables
    for (int m = 0; m < size; ++m) {
      Item::Member mem;
      if (m > 0 && depth == 0 && pick(3) == 0) {
        // A nested item, outer to the group's members before it.
        mem.nested = item(q, mine, depth + 1);
      } else {
        const std::string base = "t" + std::to_string(pick(4));
        const std::string ref = alias(q, base);
        const std::string a = q.tables.back();
        mem.table = ref;
        if (m > 0) {
          // An inner member joins a member before it.
          mem.on.push_back(cond(a, mine[static_cast<size_t>(pick(static_cast<int>(mine.size())))]));
          if (pick(3) == 0) mem.on.push_back(cond(a, a));
        }
        mine.push_back(a);
      }
      q.items[static_cast<size_t>(idx)].members.push_back(mem);
    }
    // What ties the item to the tables it is outer to, and a filter on one of its own
    // tables, which for an OUTER table is part of its join.
    Item& it = q.items[static_cast<size_t>(idx)];
    const int ties = pick(3);
    for (int k = 0; k < ties; ++k)
      it.on.push_back(cond(mine[static_cast<size_t>(pick(static_cast<int>(mine.size())))],
                           seen[static_cast<size_t>(pick(static_cast<int>(seen.size())))]));
    if (pick(3) == 0) {
      const std::string& t = mine[static_cast<size_t>(pick(static_cast<int>(mine.size())))];
      it.on.push_back(cond(t, t));
    }
    return idx;
  }

  // The Informix text of item i and the oracle's ("LEFT JOIN ... ON ...").
  void write(Query& q, int i, std::string& ifx, std::string& ora) {
    const Item& it = q.items[static_cast<size_t>(i)];
    ifx += "OUTER ";
    if (it.members.size() > 1) ifx += "(";
    std::string inner;
    for (size_t m = 0; m < it.members.size(); ++m) {
      const Item::Member& mem = it.members[m];
      if (m) ifx += ", ";
      if (mem.nested >= 0) {
        std::string ora2;
        write(q, mem.nested, ifx, ora2);
        inner += " " + ora2;
        continue;
      }
      ifx += mem.table;
      if (m == 0) {
        inner = mem.table;
      } else {
        inner += " JOIN " + mem.table + " ON " + all(mem.on);
      }
      for (const auto& c : mem.on) q.where.push_back(c);
    }
    if (it.members.size() > 1) {
      ifx += ")";
      inner = "(" + inner + ")";
    }
    for (const auto& c : it.on) q.where.push_back(c);
    ora = "LEFT JOIN " + inner + " ON " + all(it.on);
  }

  static std::string all(const std::vector<std::string>& cs) {
    if (cs.empty()) return "1 = 1";
    std::string s;
    for (const auto& c : cs) s += (s.empty() ? "" : " AND ") + c;
    return s;
  }

  Query query() {
    Query q;
    // The dominant tables: one or two plain tables, or an ANSI join of two.
    std::vector<std::string> seen;
    const int lead = pick(3);
    q.from = alias(q, "t" + std::to_string(pick(4)));
    seen.push_back(q.tables.back());
    q.oracleFrom = q.from;
    if (lead == 1) {
      const std::string ref = alias(q, "t" + std::to_string(pick(4)));
      q.from += ", " + ref;
      q.oracleFrom += ", " + ref;
      const std::string c = cond(q.tables.back(), seen[0]);
      q.where.push_back(c);
      q.oracleWhere.push_back(c);
      seen.push_back(q.tables.back());
    } else if (lead == 2) {
      const std::string ref = alias(q, "t" + std::to_string(pick(4)));
      const std::string on = "LEFT JOIN " + ref + " ON " + cond(q.tables.back(), seen[0]);
      q.from += " " + on;
      q.oracleFrom += " " + on;
      seen.push_back(q.tables.back());
    }
    if (pick(2) == 0) {
      const std::string c = cond(seen[0], seen[0]);
      q.where.push_back(c);
      q.oracleWhere.push_back(c);
    }
    const int items = 1 + pick(2);
    for (int k = 0; k < items; ++k) {
      const int i = item(q, seen, 0);
      std::string ifx, ora;
      write(q, i, ifx, ora);
      q.from += ", " + ifx;
      q.oracleFrom += " " + ora;
    }
    return q;
  }

 private:
  std::mt19937 rng_;
};

std::string selectList(const Query& q) {
  std::string s;
  for (const auto& t : q.tables) s += (s.empty() ? "" : ", ") + t + ".k, " + t + ".x";
  return s;
}

class IxrJoinOracle : public IxrTest {};

TEST_F(IxrJoinOracle, InformixOuterGroupsAnswerAsTheirAnsiForm) {
  makeDb();
  sqlite3* ora = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &ora), SQLITE_OK);
  std::mt19937 data(7);
  for (int t = 0; t < 4; ++t) {
    const std::string ddl = "create table t" + std::to_string(t) + " (k int, x int)";
    ASSERT_EQ(exec(ddl), 0);
    ASSERT_EQ(sqlite3_exec(ora, ddl.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    const int rows = 2 + static_cast<int>(data() % 4);
    for (int r = 0; r < rows; ++r) {
      const auto v = [&] {
        const int x = static_cast<int>(data() % 5);
        return x == 4 ? std::string("NULL") : std::to_string(x);
      };
      const std::string ins = "insert into t" + std::to_string(t) + " values (" + v() + ", " + v() + ")";
      ASSERT_EQ(exec(ins), 0);
      ASSERT_EQ(sqlite3_exec(ora, ins.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
  }
  const char* seedEnv = std::getenv("KES_JOIN_ORACLE_SEED");
  const char* countEnv = std::getenv("KES_JOIN_ORACLE_QUERIES");
  const uint32_t seed = seedEnv ? static_cast<uint32_t>(std::strtoul(seedEnv, nullptr, 10)) : 53;
  const int count = countEnv ? std::atoi(countEnv) : 400;
  Gen gen(seed);
  int wrong = 0;
  for (int n = 0; n < count && wrong < 3; ++n) {
    Query q = gen.query();
    const std::string cols = selectList(q);
    const std::string ifx = "select " + cols + " from " + q.from +
                            (q.where.empty() ? "" : " where " + Gen::all(q.where));
    const std::string osql = "select " + cols + " from " + q.oracleFrom +
                             (q.oracleWhere.empty() ? "" : " where " + Gen::all(q.oracleWhere));
    int rc = 0;
    Rows got = query(ifx, nullptr, &rc);
    ASSERT_EQ(rc, 0) << "seed " << seed << " query " << n << ": " << ifx << " -> "
                     << ixr_sqlca()->sqlerrm;
    Rows want;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(ora, osql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << osql << " " << sqlite3_errmsg(ora);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int k = 0; k < sqlite3_column_count(st); ++k) {
        const unsigned char* t = sqlite3_column_text(st, k);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      want.push_back(row);
    }
    sqlite3_finalize(st);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    if (got != want) {
      ++wrong;
      ADD_FAILURE() << "seed " << seed << " query " << n << ": " << ifx << "\n  oracle: " << osql
                    << "\n  rows " << got.size() << ", due " << want.size();
    }
  }
  sqlite3_close(ora);
}

}  // namespace
