// The system catalog of the embedded server after DDL: tables, columns with their codes
// and lengths, defaults, indexes and constraints, references, privileges, procedures,
// views, synonyms, users and sysmaster's list of databases.
#include "tests/platform/informix/ixr_fixture.h"

namespace ixrtest {
namespace {

// Each test gets a new logged database "cat" created as alice. User tables then get tabids from
// 100 upward, so the first table created in a test is 100 and the second is 101.
class CatalogTest : public IxrTest {
 protected:
  void SetUp() override {
    IxrTest::SetUp();
    ixr_conninfo()->user = "alice";
    makeDb("cat", "log");
  }
};

TEST_F(CatalogTest, CatalogDescribesItself) {
  // Tabids 1 and 2 are the catalog's own tables. Tabid 99 is the " VERSION" row, whose name starts
  // with a space and whose tabtype is empty.
  EXPECT_EQ(
      query(
          "select tabname, owner, tabtype from systables where tabid in (1, 2, 99) order by tabid"),
      (Rows{{"systables", "informix", "T"},
            {"syscolumns", "informix", "T"},
            {" VERSION", "informix", ""}}));
  EXPECT_EQ(scalar("select count(*) from systables where tabid < 100 and tabtype = 'T'"), "17");
  EXPECT_EQ(
      query("select colname, coltype, collength from syscolumns where tabid = 1 and colno <= 2"),
      (Rows{{"tabname", "13", "128"}, {"owner", "0", "32"}}));
  // Right after creation, sysusers holds only the creating user, with type "D".
  EXPECT_EQ(query("select username, usertype from sysusers"), (Rows{{"alice", "D"}}));
}

TEST_F(CatalogTest, KeptDescriptionsFollowOtherConnections) {
  ASSERT_EQ(exec("create table t (a integer, b char(4))"), 0);
  ASSERT_EQ(exec("insert into t values (1, 'x')"), 0);
  ASSERT_EQ(exec("create synonym s for t"), 0);
  EXPECT_EQ(query("select b from s"), (Rows{{"x"}}));
  // Another connection drops the synonym: catalog rows only, no SQLite DDL.
  ASSERT_EQ(ixr_connect("cat@srv", "c2"), 0);
  ASSERT_EQ(exec("drop synonym s"), 0);
  ASSERT_EQ(ixr_set_connection("c1", 0), 0);
  int rc = 0;
  // With a null row sink, query only reports the statement's error code through rc.
  query("select b from s", nullptr, &rc);
  EXPECT_EQ(rc, IXR_E_NO_TABLE);
  // And a column added there is seen here.
  ASSERT_EQ(ixr_set_connection("c2", 0), 0);
  ASSERT_EQ(exec("alter table t add (c integer)"), 0);
  ASSERT_EQ(ixr_set_connection("c1", 0), 0);
  // The column added by c2 shows up in c1's "select *", and the existing row has NULL in it.
  EXPECT_EQ(query("select * from t"), (Rows{{"1", "x", "NULL"}}));
}

// Catalog rows that this connection writes and then takes back, or edits by hand, never
// move SQLite's schema: what was read from them must still be dropped.
TEST_F(CatalogTest, KeptDescriptionsFollowOwnRollbacksAndCatalogEdits) {
  ASSERT_EQ(exec("create table t (a integer)"), 0);
  ASSERT_EQ(exec("insert into t values (7)"), 0);
  ASSERT_EQ(exec("begin work"), 0);
  ASSERT_EQ(exec("create synonym s for t"), 0);
  EXPECT_EQ(query("select a from s"), (Rows{{"7"}}));
  // Rolling back the CREATE SYNONYM removes its catalog rows, and the name must stop resolving in
  // this same connection.
  ASSERT_EQ(exec("rollback work"), 0);
  int rc = 0;
  query("select a from s", nullptr, &rc);
  EXPECT_EQ(rc, IXR_E_NO_TABLE);

  // Dropped inside a transaction that is rolled back: the synonym is there again.
  ASSERT_EQ(exec("create synonym s for t"), 0);
  EXPECT_EQ(query("select a from s"), (Rows{{"7"}}));
  ASSERT_EQ(exec("begin work"), 0);
  ASSERT_EQ(exec("drop synonym s"), 0);
  query("select a from s", nullptr, &rc);
  EXPECT_EQ(rc, IXR_E_NO_TABLE);
  ASSERT_EQ(exec("rollback work"), 0);
  // Rolling back the DROP brings the synonym's rows back, and the name resolves again.
  EXPECT_EQ(query("select a from s"), (Rows{{"7"}}));

  // By hand: the synonym's systables row deleted with plain DML.
  ASSERT_EQ(exec("delete from systables where tabname = 's'"), 0);
  query("select a from s", nullptr, &rc);
  EXPECT_EQ(rc, IXR_E_NO_TABLE);
}

TEST_F(CatalogTest, CreateTableWritesColumnsDefaultsAndConstraints) {
  ASSERT_EQ(exec("create table parent (k serial not null, code char(4) default 'ab', "
                 "amt decimal(10,2) default 1.5, ts datetime year to second, "
                 "d date default today, who char(20) default user, n varchar(30,5) default null, "
                 "lv lvarchar(200), primary key (k) constraint pk_parent, unique (code))"),
            0)
      << ixr_sqlca()->sqlerrm;
  ASSERT_EQ(exec("create table child (id integer not null, pk integer references parent (k), "
                 "qty smallint check (qty > 0) constraint qty_pos)"),
            0)
      << ixr_sqlca()->sqlerrm;
  // parent is tabid 100 and has eight columns. nindexes is 2: one index for the primary key and
  // one for the unique constraint. The not-null constraint has no index.
  EXPECT_EQ(
      query(
          "select tabid, owner, tabtype, ncols, nindexes from systables where tabname = 'parent'"),
      (Rows{{"100", "alice", "T", "8", "2"}}));
  EXPECT_EQ(
      query("select colname, coltype, collength from syscolumns where tabid = 100 order by colno"),
      (Rows{{"k", "262", "4"},
            {"code", "0", "4"},
            {"amt", "5", "2562"},
            {"ts", "10", "3594"},
            {"d", "7", "4"},
            {"who", "0", "20"},
            {"n", "13", "1310"},
            {"lv", "40", "200"}}));
  // Only columns with a DEFAULT clause get a row. A literal is stored as "L" with its text, while
  // today, user and null get "T", "U" and "N" with a NULL text. lv has no default, so it has no
  // row.
  EXPECT_EQ(query("select colno, type, default from sysdefaults where tabid = 100 order by colno"),
            (Rows{{"2", "L", "ab"},
                  {"3", "L", "1.5"},
                  {"5", "T", "NULL"},
                  {"6", "U", "NULL"},
                  {"7", "N", "NULL"}}));
  // Generated names combine the tabid and the constraint id, and constraint ids run 1 to 3 in
  // declaration order. Generated index names start with a space, and the not-null constraint has
  // no index.
  EXPECT_EQ(
      query("select constrname, constrtype, idxname from sysconstraints where tabid = 100 order by "
            "constrid"),
      (Rows{{"n100_1", "N", "NULL"}, {"pk_parent", "P", " 100_2"}, {"u100_3", "U", " 100_3"}}));
  // part1 holds the key column's number: k is 1 and code is 2. part2 is 0 for a one-column key.
  EXPECT_EQ(query("select idxname, idxtype, part1, part2 from sysindexes where tabid = 100 order "
                  "by idxname"),
            (Rows{{" 100_2", "U", "1", "0"}, {" 100_3", "U", "2", "0"}}));
  // child is tabid 101. Its reference constraint points at table 100, and sysreferences.primary
  // leads to pk_parent.
  EXPECT_EQ(
      query("select c.constrtype, r.ptabid, p.constrname from sysconstraints c, sysreferences r, "
            "sysconstraints p where c.tabid = 101 and r.constrid = c.constrid and p.constrid = "
            "r.primary"),
      (Rows{{"R", "100", "pk_parent"}}));
  EXPECT_EQ(
      query("select checktext from syschecks k, sysconstraints c where c.constrname = 'qty_pos' "
            "and k.constrid = c.constrid"),
      (Rows{{"qty > 0"}}));
  // A new table gets a row granting default privileges to public.
  EXPECT_EQ(query("select grantee, tabauth from systabauth where tabid = 100"),
            (Rows{{"public", "su-idx---"}}));
  // The defaults and constraints work.
  ASSERT_EQ(exec("insert into parent (k) values (0)"), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(query("select code, amt, who, d = today from parent"),
            (Rows{{"ab", "1.50", "alice", "1"}}));
  // The explicit 'ab' clashes with the first row's default. sqlerrm names the violated constraint,
  // and sqlerrd[1] carries the ISAM code.
  EXPECT_EQ(exec("insert into parent (code) values ('ab')"), IXR_E_UNIQUE);
  EXPECT_STREQ(ixr_sqlca()->sqlerrm, "u100_3");
  EXPECT_EQ(ixr_sqlca()->sqlerrd[1], IXR_ISAM_DUPLICATE);
  // Each failing insert hits exactly one rule: 99 has no parent row, qty 0 fails qty_pos, and a
  // null id breaks the not-null rule. The last valid row then makes parent key 1 undeletable.
  EXPECT_EQ(exec("insert into child values (1, 99, 1)"), IXR_E_REF_MISSING);
  EXPECT_EQ(exec("insert into child values (1, 1, 0)"), IXR_E_CHECK);
  EXPECT_STREQ(ixr_sqlca()->sqlerrm, "qty_pos");
  EXPECT_EQ(exec("insert into child values (null, 1, 1)"), IXR_E_NOT_NULL);
  ASSERT_EQ(exec("insert into child values (1, 1, 1)"), 0);
  EXPECT_EQ(exec("delete from parent"), IXR_E_REF_IN_USE);
}

TEST_F(CatalogTest, IndexesViewsSynonymsAndProcedures) {
  ASSERT_EQ(exec("create table t (a int, b char(3), c date)"), 0);
  ASSERT_EQ(exec("create unique index ix_ab on t (a, b desc)"), 0) << ixr_sqlca()->sqlerrm;
  ASSERT_EQ(exec("create index ix_c on t (c)"), 0);
  // Index names clash even when the columns differ.
  EXPECT_EQ(exec("create index ix_c on t (a)"), IXR_E_INDEX_EXISTS);
  // part1 and part2 give the key columns by number: a is 1, b is 2 and c is 3. Trailing unused
  // parts are 0.
  EXPECT_EQ(query("select idxname, owner, idxtype, part1, part2 from sysindexes where tabid = 100 "
                  "order by 1"),
            (Rows{{"ix_ab", "alice", "U", "1", "2"}, {"ix_c", "alice", "D", "3", "0"}}));
  ASSERT_EQ(exec("insert into t values (1, 'x', today)"), 0);
  // A duplicate (a, b) pair fails, and sqlerrm names the unique index rather than a constraint.
  EXPECT_EQ(exec("insert into t values (1, 'x', today)"), IXR_E_DUPLICATE);
  EXPECT_STREQ(ixr_sqlca()->sqlerrm, "ix_ab");
  ASSERT_EQ(exec("drop index ix_c"), 0);
  EXPECT_EQ(exec("drop index ix_c"), IXR_E_NO_INDEX);

  ASSERT_EQ(exec("create view v (x, y) as select a, b from t where a > 0"), 0)
      << ixr_sqlca()->sqlerrm;
  // A view is tabtype "V", and its columns take the names in its column list and the types of the
  // selected columns.
  EXPECT_EQ(query("select tabtype, ncols from systables where tabname = 'v'"), (Rows{{"V", "2"}}));
  EXPECT_EQ(query("select colname, coltype from syscolumns c, systables t where t.tabname = 'v' "
                  "and c.tabid = t.tabid order by colno"),
            (Rows{{"x", "2"}, {"y", "0"}}));
  // The view text is kept exactly as written, in the row with seqno 0.
  EXPECT_EQ(scalar("select viewtext from sysviews where seqno = 0"),
            "create view v (x, y) as select a, b from t where a > 0");
  EXPECT_EQ(query("select x, y from v"), (Rows{{"1", "x"}}));

  ASSERT_EQ(exec("create synonym s for t"), 0);
  ASSERT_EQ(exec("create private synonym ps for t"), 0);
  // A public synonym is tabtype "P", and a private synonym is "S".
  EXPECT_EQ(query("select tabname, tabtype from systables where tabname in ('s', 'ps') order by 1"),
            (Rows{{"ps", "S"}, {"s", "P"}}));
  EXPECT_EQ(query("select s.tabname, s.btabid from syssyntable s, systables t where t.tabid = "
                  "s.tabid and t.tabname = 's'"),
            (Rows{{"t", "100"}}));
  EXPECT_EQ(scalar("select b from s"), "x");

  std::string body =
      "create procedure addone(x integer) returning integer;\n  return x + 1;\nend procedure";
  // Inserting 300 spaces makes the procedure text longer than 256 characters. It is stored in two
  // sysprocbody text chunks, numbered from 1, and the first chunk is 256 characters long.
  body.insert(body.find("return x"), std::string(300, ' '));
  ASSERT_EQ(exec(body), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(query("select procname, owner, numargs from sysprocedures"),
            (Rows{{"addone", "alice", "1"}}));
  Rows chunks =
      query("select seqno, char_length(data) from sysprocbody where datakey = 'T' order by seqno");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], (std::vector<std::string>{"1", "256"}));
  // An unknown routine is refused at prepare time.
  EXPECT_EQ(ixr_prepare("e", "execute procedure nope(1)"), IXR_E_NO_ROUTINE);
  ASSERT_EQ(exec("drop procedure addone"), 0);
  EXPECT_EQ(scalar("select count(*) from sysprocbody"), "0");

  // Dropping the table also removes the view built on it, along with every syscolumns row of both.
  ASSERT_EQ(exec("drop table t"), 0);
  EXPECT_EQ(scalar("select count(*) from systables where tabname in ('t', 'v')"), "0");
  EXPECT_EQ(scalar("select count(*) from syscolumns where tabid >= 100"), "0");
}

TEST_F(CatalogTest, GrantAndRevokeKeepPrivilegeLetters) {
  ASSERT_EQ(exec("create table t (a int, b int)"), 0);
  ASSERT_EQ(exec("grant select, update on t to bob with grant option"), 0) << ixr_sqlca()->sqlerrm;
  ASSERT_EQ(exec("grant insert on t to bob"), 0);
  ASSERT_EQ(exec("grant update (b) on t to carol"), 0);
  // Each position is one privilege. Uppercase means held with grant option ("S", "U") and
  // lowercase means held without ("i"). A column-only grant puts "*" in the update position and
  // one syscolauth row per column.
  EXPECT_EQ(query("select grantor, grantee, tabauth from systabauth where grantee <> 'public' "
                  "order by grantee"),
            (Rows{{"alice", "bob", "SU-i-----"}, {"alice", "carol", "--*------"}}));
  EXPECT_EQ(query("select grantee, colno, colauth from syscolauth"), (Rows{{"carol", "2", "-u-"}}));
  ASSERT_EQ(exec("revoke update on t from bob"), 0);
  // Revoking update clears only the update position; select keeps its grant option.
  EXPECT_EQ(scalar("select tabauth from systabauth where grantee = 'bob'"), "S--i-----");
  ASSERT_EQ(exec("grant resource to bob"), 0);
  EXPECT_EQ(scalar("select usertype from sysusers where username = 'bob'"), "R");
}

// Each grant is its grantor's: a grantee's grant stands beside the owner's identical
// one, a REVOKE takes back only the revoker's own, and revoking a grant option takes
// along what the grantee granted with it, and what those grantees granted in turn.
TEST_F(CatalogTest, GrantsAreKeptPerGrantor) {
  ASSERT_EQ(exec("create table t (a int, b int)"), 0);
  ASSERT_EQ(exec("grant update, select on t to bob with grant option"), 0);
  ASSERT_EQ(exec("grant update (b) on t to carol"), 0);
  // Switches the current user and connection, creating connection c_<user> the first time. A
  // failed ASSERT inside the lambda returns only from the lambda.
  const auto as = [&](const char* user) {
    ixr_conninfo()->user = user;
    const std::string conn = std::string("c_") + user;
    if (ixr_set_connection(conn.c_str(), 0) != 0)
      ASSERT_EQ(ixr_connect("cat@srv", conn.c_str()), 0);
  };
  as("bob");
  // bob's grant of the same column is stored as a second row with bob as grantor.
  ASSERT_EQ(exec("grant update (b) on alice.t to carol"), 0) << ixr_sqlca()->sqlerrm;
  ASSERT_EQ(exec("grant select on t to carol with grant option"), 0);
  // A grant without the option leaves an option already given.
  ASSERT_EQ(exec("grant select on t to carol"), 0);
  as("carol");
  ASSERT_EQ(exec("grant select on t to dave"), 0);
  const char* tab =
      "select grantor, grantee, tabauth from systabauth where grantee <> 'public' order by 1, 2";
  const char* col = "select grantor, grantee, colno, colauth from syscolauth order by 1, 2";
  EXPECT_EQ(query(tab), (Rows{{"alice", "bob", "SU-------"},
                              {"alice", "carol", "--*------"},
                              {"bob", "carol", "S-*------"},
                              {"carol", "dave", "s--------"}}));
  EXPECT_EQ(query(col), (Rows{{"alice", "carol", "2", "-u-"}, {"bob", "carol", "2", "-u-"}}));
  as("alice");
  ASSERT_EQ(exec("revoke update (b) on t from carol"), 0);
  // Only alice's column grant to carol goes, and bob's identical grant stays.
  EXPECT_EQ(query(col), (Rows{{"bob", "carol", "2", "-u-"}}));
  // RESTRICT refuses to cut a chain and changes nothing.
  EXPECT_EQ(exec("revoke select on t from bob restrict"), IXR_E_UNSUPPORTED);
  // There are three rows, not four, because alice's table row for carol held only the column
  // marker and went with it.
  EXPECT_EQ(query(tab).size(), 3u);
  ASSERT_EQ(exec("revoke update on t from bob"), 0);
  // Revoking bob's update also removes his column grant to carol and the "*" in bob's row for
  // carol.
  EXPECT_EQ(query(col), Rows{});
  EXPECT_EQ(query(tab), (Rows{{"alice", "bob", "S--------"},
                              {"bob", "carol", "S--------"},
                              {"carol", "dave", "s--------"}}));
  ASSERT_EQ(exec("revoke select on t from bob"), 0);
  // Revoking bob's select cascades from bob to carol and on to dave, so no rows are left.
  EXPECT_EQ(query(tab), Rows{});
  // AS names the grantor, for a grant and for the revoke of it; no chain runs through
  // the owner, who holds every privilege by owning the table.
  ASSERT_EQ(exec("grant insert on t to erin with grant option as bob"), 0);
  ASSERT_EQ(exec("grant insert on t to alice as erin"), 0);
  ASSERT_EQ(exec("grant insert on t to frank"), 0);
  // AS records the named user as grantor. erin's grant to alice is kept beside alice's own grant
  // to frank.
  EXPECT_EQ(query(tab), (Rows{{"alice", "frank", "---i-----"},
                              {"bob", "erin", "---I-----"},
                              {"erin", "alice", "---i-----"}}));
  ASSERT_EQ(exec("revoke insert on t from erin as bob"), 0);
  // Revoking erin's privilege as bob removes erin's row and erin's grant to alice. The owner's
  // grant to frank does not depend on erin and remains.
  EXPECT_EQ(query(tab), (Rows{{"alice", "frank", "---i-----"}}));
}

TEST_F(CatalogTest, AlterTableRewritesTheDescription) {
  ASSERT_EQ(exec("create table t (a int, b char(4), c int)"), 0);
  ASSERT_EQ(exec("insert into t values (1, 'x', 3)"), 0);
  ASSERT_EQ(exec("alter table t add (d decimal(5,1) default 2 before b), drop c, modify b "
                 "varchar(10) not null"),
            0)
      << ixr_sqlca()->sqlerrm;
  // d is placed before b and takes colno 2, b moves to 3, and c is gone. The decimal(5,1) length
  // works out as 5*256+1 = 1281.
  EXPECT_EQ(query("select colname, colno, coltype, collength from syscolumns where tabid = 100 "
                  "order by colno"),
            (Rows{{"a", "1", "2", "4"}, {"d", "2", "5", "1281"}, {"b", "3", "269", "10"}}));
  // The existing row takes d's default. b keeps its char(4) padding "x   " after the change to
  // varchar.
  EXPECT_EQ(query("select a, d, b || '|' from t"),
            (Rows{{"1", "2.0", "x   |"}}));  // existing rows take the default
  EXPECT_EQ(exec("insert into t (a, b) values (2, 'y')"), 0);
  EXPECT_EQ(scalar("select d from t where a = 2"), "2.0");
  ASSERT_EQ(exec("alter table t add constraint unique (a) constraint ua"), 0)
      << ixr_sqlca()->sqlerrm;
  // Adding the constraint succeeds with one row where a is 2, and then a second such row is
  // refused.
  EXPECT_EQ(exec("insert into t (a, b) values (2, 'z')"), IXR_E_UNIQUE);
  ASSERT_EQ(exec("alter table t drop constraint ua"), 0);
  ASSERT_EQ(exec("rename column t.d to dd"), 0);
  ASSERT_EQ(exec("rename table t to t2"), 0);
  EXPECT_EQ(scalar("select count(dd) from t2"), "2");
  // After the rename, the old table name is unknown.
  EXPECT_EQ(exec("select * from t"), IXR_E_NO_TABLE);
}

// Column grants name their column by number: a column added before them or dropped
// ahead of them moves them, and a dropped column takes its grants along.
TEST_F(CatalogTest, AlterTableKeepsColumnGrantsOnTheirColumns) {
  ASSERT_EQ(exec("create table t (a int, b int, c int, d int)"), 0);
  ASSERT_EQ(exec("grant update (d) on t to bob"), 0);
  ASSERT_EQ(exec("grant select (b, d) on t to carol with grant option"), 0);
  const char* granted =
      "select a.grantee, c.colname, a.colauth from syscolauth a, syscolumns c where c.tabid = "
      "a.tabid and c.colno = a.colno order by 1, 2";
  // Adding n before a renumbers every column. The join on colno still pairs each grant with the
  // column it was given for.
  ASSERT_EQ(exec("alter table t add (n int before a)"), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(query(granted),
            (Rows{{"bob", "d", "-u-"}, {"carol", "b", "S--"}, {"carol", "d", "S--"}}));
  ASSERT_EQ(exec("alter table t drop (a, d)"), 0) << ixr_sqlca()->sqlerrm;
  // Dropping a and d takes bob's grant on d and carol's grant on d with them.
  EXPECT_EQ(query(granted), (Rows{{"carol", "b", "S--"}}));
  // A column dropped and added again under its name starts without grants.
  ASSERT_EQ(exec("grant update (c) on t to dave"), 0);
  ASSERT_EQ(exec("alter table t drop c, add (c int)"), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(query(granted), (Rows{{"carol", "b", "S--"}}));
  EXPECT_EQ(scalar("select count(*) from syscolauth"), "1");
  // bob and dave held nothing but the dropped columns' grants.
  EXPECT_EQ(query("select grantee, tabauth from systabauth where grantee <> 'public'"),
            (Rows{{"carol", "--*------"}}));
}

// An index stays its maker's when ALTER TABLE rewrites the table's description;
// the indexes of its constraints are the table owner's.
TEST_F(CatalogTest, AlterTableKeepsIndexOwners) {
  // alice creates the table for owner zed. The constraint's index " 100_1" belongs to zed, while
  // ia belongs to alice, who made it.
  ASSERT_EQ(exec("create table zed.t (a int, b int, unique (b) constraint ub)"), 0);
  ASSERT_EQ(exec("create index ia on t (a)"), 0);
  const char* owners = "select idxname, owner from sysindexes where tabid = 100 order by 1";
  const Rows before = query(owners);
  EXPECT_EQ(before, (Rows{{" 100_1", "zed"}, {"ia", "alice"}}));
  ASSERT_EQ(exec("alter table t add (c int before a)"), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(query(owners), before);
}

// A table's foreign key to itself, added to a table that has rows.
TEST_F(CatalogTest, AlterTableAddsAForeignKeyToItsOwnTable) {
  ASSERT_EQ(exec("create table t (id int, boss int, primary key (id))"), 0);
  ASSERT_EQ(exec("insert into t values (1, null)"), 0);
  ASSERT_EQ(exec("insert into t values (2, 1)"), 0);
  // The existing rows satisfy the key (1 has no boss and 2's boss is 1), so the constraint is
  // accepted. The rules below then apply to new changes.
  ASSERT_EQ(exec("alter table t add constraint foreign key (boss) references t (id) constraint "
                 "t_boss"),
            0)
      << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(exec("insert into t values (3, 9)"), IXR_E_REF_MISSING);
  EXPECT_EQ(exec("delete from t where id = 1"), IXR_E_REF_IN_USE);
  EXPECT_EQ(query("select c.constrname, r.ptabid from sysconstraints c, sysreferences r where "
                  "r.constrid = c.constrid"),
            (Rows{{"t_boss", "100"}}));
  // Rows that break the key refuse it.
  ASSERT_EQ(exec("create table u (id int, boss int, primary key (id))"), 0);
  ASSERT_EQ(exec("insert into u values (1, 7)"), 0);
  EXPECT_EQ(exec("alter table u add constraint foreign key (boss) references u (id) constraint "
                 "u_boss"),
            IXR_E_REF_MISSING);
  EXPECT_STREQ(ixr_sqlca()->sqlerrm, "u_boss");
  // The refused ALTER leaves no reference row behind, so only t_boss is counted.
  EXPECT_EQ(scalar("select count(*) from sysreferences"), "1");
}

// Another table's foreign key still holds after ALTER TABLE rebuilds the table it
// references, and after its own table is rebuilt.
TEST_F(CatalogTest, AlterTableKeepsOtherTablesKeysToIt) {
  ASSERT_EQ(exec("create table p (k int, primary key (k))"), 0);
  ASSERT_EQ(exec("create table c (x int references p (k))"), 0);
  ASSERT_EQ(exec("insert into p values (1)"), 0);
  ASSERT_EQ(exec("insert into c values (1)"), 0);
  // Rebuilding p keeps c's key to it in force in both directions.
  ASSERT_EQ(exec("alter table p add (z int before k)"), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(exec("delete from p"), IXR_E_REF_IN_USE);
  EXPECT_EQ(exec("insert into c values (2)"), IXR_E_REF_MISSING);
  // Rebuilding c keeps its key. The insert now needs values for both of c's columns.
  ASSERT_EQ(exec("alter table c add (w int)"), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(exec("delete from p"), IXR_E_REF_IN_USE);
  EXPECT_EQ(exec("insert into c values (2, 0)"), IXR_E_REF_MISSING);
  EXPECT_EQ(query("select z, k from p"), (Rows{{"NULL", "1"}}));
  // The referenced key's column dropped: the keys to it go, and c takes any value.
  ASSERT_EQ(exec("alter table p drop k"), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(exec("insert into c values (2, 0)"), 0) << ixr_sqlca()->sqlerrm;
  EXPECT_EQ(scalar("select count(*) from sysreferences"), "0");
  EXPECT_EQ(scalar("select count(*) from sysconstraints where constrtype = 'R'"), "0");
}

// Where a primary key and a unique constraint cover the same columns, a foreign
// key naming those columns references the primary key.
TEST_F(CatalogTest, AForeignKeyReferencesThePrimaryKeyOfItsColumns) {
  ASSERT_EQ(exec("create table p (k int, primary key (k) constraint pk_p)"), 0);
  ASSERT_EQ(exec("alter table p add constraint unique (k) constraint uk_p"), 0);
  ASSERT_EQ(exec("create table c (x int references p (k))"), 0) << ixr_sqlca()->sqlerrm;
  ASSERT_EQ(exec("alter table c add constraint foreign key (x) references p (k) constraint c_x"), 0)
      << ixr_sqlca()->sqlerrm;
  // The inline key and the ALTER-added key both resolve to pk_p, and distinct collapses them to
  // one row.
  EXPECT_EQ(query("select distinct p.constrname from sysreferences r, sysconstraints p where "
                  "p.constrid = r.primary"),
            (Rows{{"pk_p"}}));
}

TEST_F(CatalogTest, SysmasterListsTheServersDatabases) {
  // The new database becomes current, and "database cat" switches back.
  ASSERT_EQ(exec("create database other with log mode ansi"), 0);
  ASSERT_EQ(exec("database cat"), 0);
  EXPECT_EQ(
      query("select name, owner, is_logging, is_ansi from sysmaster:sysdatabases order by name"),
      (Rows{{"cat", "alice", "1", "0"}, {"other", "alice", "1", "1"}}));
  // The owner-qualified form of the sysmaster table resolves too.
  EXPECT_EQ(query("select name from sysmaster:'informix'.sysdatabases where name = 'other'"),
            (Rows{{"other"}}));
  ASSERT_EQ(exec("drop database other"), 0);
  EXPECT_EQ(scalar("select count(*) from sysmaster:sysdatabases"), "1");
  // The current database cannot be dropped.
  EXPECT_EQ(exec("drop database cat"), IXR_E_DATABASE_IN_USE);
}

}  // namespace
}  // namespace ixrtest
