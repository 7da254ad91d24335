/*
 * Runs SqlStatement, fed by BindList and read through SqlRow, against a real SQLite database in
 * memory. A fixture test starts from one empty table `t`, and its statements log through one
 * function into a list that the test can search. The usual path is prepare with bindings, then
 * exec, with a Collector where rows are wanted, then a look at the error object, the rows or the
 * log. The last test needs no database and compares error texts alone.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "libs/parvo/db/BindList.h"
#include "libs/parvo/db/SqlStatement.h"

namespace dbUtils {
namespace {

struct LoggedLine {
    LOG_LEVEL level;
    std::string text;
};

class SqlStatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &m_database), SQLITE_OK);
        // The constraint test needs UNIQUE on `name`, and `size` has to accept NULL because that
        // test inserts a name alone.
        ASSERT_EQ(sqlite3_exec(m_database, "CREATE TABLE t (name text NOT NULL UNIQUE, size integer)", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
    }
    // The statements are locals of the test bodies, so they are destroyed before this runs;
    // sqlite3_close refuses a connection that still has unfinalized statements.
    void TearDown() override { sqlite3_close(m_database); }

    bool logged(const std::string& part) const {
        for (const auto& line : m_lines) {
            if (line.text.find(part) != std::string::npos) return true;
        }
        return false;
    }

    sqlite3* m_database = nullptr;
    std::vector<LoggedLine> m_lines;
    LogFunction m_log = [this](LOG_LEVEL level, const std::string& text) { m_lines.push_back({level, text}); };
};

class Collector final : public SqlDeserialiser {
public:
    explicit Collector(size_t limit = SIZE_MAX) : m_limit(limit) {}
    // The row that reaches the limit is still kept: with a limit of 1 the first row is stored,
    // then 1 < 1 is false and the reading stops.
    bool deserialise(const SqlRow& row) override {
        rows.emplace_back(row.getText(0), row.getInt64(1));
        // The queries that reach this select at most two columns, so index 2 lies past the end.
        // Starting from "unset" shows that a row was really read.
        beyond = row.getText(2);
        return rows.size() < m_limit;
    }
    std::vector<std::pair<std::string, int64_t>> rows;
    std::string beyond = "unset";

private:
    size_t m_limit;
};

TEST_F(SqlStatementTest, ReusesOneHandleAcrossExecutionsAndReadsRowsInOrder) {
    SqlStatement insert(m_log, "INSERT INTO t (name, size) VALUES (:name, :size)");
    // 1 << 40 does not fit in 32 bits, so a size that is narrowed on the way in or out would fail
    // the comparison below.
    for (const auto& [name, size] : {std::pair{"a", int64_t{1} << 40}, {"b", 7}}) {
        SqlErrorPtr error;
        ASSERT_TRUE(
            insert.prepare(m_database, BindList(m_log).addString(":name", name).addInt64(":size", size), error));
        ASSERT_TRUE(insert.exec(error));
        EXPECT_FALSE(error);
    }
    EXPECT_TRUE(logged("SqlStatement::exec: INSERT INTO t"));

    SqlStatement select(m_log, "SELECT name, size FROM t ORDER BY name");
    Collector all;
    SqlErrorPtr error;
    ASSERT_TRUE(select.prepare(m_database, BindList(m_log), error));
    ASSERT_TRUE(select.exec(all, error));
    ASSERT_EQ(all.rows.size(), 2u);
    EXPECT_EQ(all.rows[0], (std::pair<std::string, int64_t>{"a", int64_t{1} << 40}));
    EXPECT_EQ(all.rows[1].first, "b");
    EXPECT_EQ(all.beyond, "") << "a column index equal to the count reads as empty";

    Collector first(1);
    // The statement has already run to its end; preparing it again must start from the first row.
    // The table holds two rows, so one collected row proves the early stop.
    ASSERT_TRUE(select.prepare(m_database, BindList(m_log), error));
    EXPECT_TRUE(select.exec(first, error)) << "a consumer that stops early ends the reading successfully";
    EXPECT_EQ(first.rows.size(), 1u);
}

TEST_F(SqlStatementTest, ReportsEachFailureWithItsCodeAndLabel) {
    SqlStatement broken(m_log, "SELECT missing FROM nowhere");
    SqlErrorPtr error;
    EXPECT_FALSE(broken.prepare(m_database, BindList(m_log), error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, SQLITE_ERROR);
    EXPECT_TRUE(logged("SqlStatement::prepare error is 'no such table: nowhere' with query 'SELECT missing"));
    EXPECT_TRUE(broken.exec(error)) << "a statement whose prepare failed does nothing";

    std::string message;
    EXPECT_FALSE(SqlStatement(m_log, "SELECT 1").prepare(nullptr, BindList(m_log), message));
    EXPECT_EQ(message, "no DB");

    SqlStatement unknownName(m_log, "SELECT size FROM t WHERE name = :name");
    error.reset();
    // The query knows `:name` but the list offers `:other`, so the failure comes from binding and
    // not from the SQL.
    EXPECT_FALSE(unknownName.prepare(m_database, BindList(m_log).addString(":other", "x"), error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, SQLITE_RANGE);
    EXPECT_TRUE(logged("NamedValue::bindInt64 error is"));

    Collector rows;
    error.reset();
    // A statement that was never prepared fails here, unlike the one above whose prepare failed
    // and whose exec returns true.
    EXPECT_FALSE(SqlStatement(m_log, "SELECT 1").exec(rows, error));
    EXPECT_EQ(error->message, "No Query");
}

TEST_F(SqlStatementTest, PreparesAFreshHandleAfterAConstraintViolation) {
    SqlStatement insert(m_log, "INSERT INTO t (name) VALUES (:name)");
    SqlErrorPtr error;
    ASSERT_TRUE(insert.prepare(m_database, BindList(m_log).addString(":name", "same"), error) && insert.exec(error));
    ASSERT_TRUE(insert.prepare(m_database, BindList(m_log).addString(":name", "same"), error));
    EXPECT_FALSE(insert.exec(error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, SQLITE_CONSTRAINT);
    // 2067 is SQLite's extended code for a UNIQUE violation: 19 + 8 * 256, with the plain
    // SQLITE_CONSTRAINT in the low byte.
    EXPECT_NE(error->message.find(" ,Extended error code :: 2067"), std::string::npos) << error->message;

    ASSERT_TRUE(insert.prepare(m_database, BindList(m_log).addString(":name", "other"), error));
    EXPECT_TRUE(insert.exec(error));
    Collector rows;
    SqlStatement count(m_log, "SELECT name FROM t");
    ASSERT_TRUE(count.prepare(m_database, BindList(m_log), error) && count.exec(rows, error));
    // "same" once and "other" once: the refused insert left no row, and the later one went through
    // the same statement object.
    EXPECT_EQ(rows.rows.size(), 2u);
}

TEST(SqliteErrorText, GivesOwnTextsWhereSqliteMisleads) {
    EXPECT_EQ(sqliteErrorText(2), "Internal logic error in SQLite");
    EXPECT_EQ(sqliteErrorText(16), "Other SQLite error 16");
    EXPECT_EQ(sqliteErrorText(24), "Other SQLite error 24");
    EXPECT_EQ(sqliteErrorText(22), "Not able to handle large database file");
    // SQLITE_CONSTRAINT stands for the codes without a text of their own, which keep SQLite's
    // wording.
    EXPECT_EQ(sqliteErrorText(19), sqlite3_errstr(19));
}

} // namespace
} // namespace dbUtils
