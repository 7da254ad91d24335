/*
 * Alters small in-memory SQLite databases in known ways and checks the status that the verifier
 * returns and the lines that it logs. The fixture opens an empty database for each test, run()
 * builds the intact schema and then changes it, and verifier() makes a checker whose log lines
 * land in m_lines, where the tests look for them. expectedSchema() has to be kept in step with
 * kIntactSchema, or the intact database itself would fail. The last test needs no database: it
 * checks how two statuses combine and what their texts say.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "libs/parvo/db/DatabaseVerifier.h"

namespace dbUtils {
namespace {

// Foreign keys are not enforced on this connection, so that a test can insert a Child row without
// its Parent and leave the violation for the verifier to find.
const char* const kIntactSchema =
    "PRAGMA foreign_keys = OFF;"
    "CREATE TABLE Parent (path text primary key NOT NULL, size integer);"
    "CREATE TABLE Child (path text NOT NULL, part integer, FOREIGN KEY (path) REFERENCES Parent (path),"
    " CONSTRAINT part_info UNIQUE(path, part));"
    "CREATE TABLE Named (key text, value text);"
    "CREATE INDEX NamedByKey ON Named (key);";

// SQLite makes an index of its own for Parent's text primary key and for Child's UNIQUE
// constraint. Neither is listed here, so a check of the intact schema passes only if the verifier
// leaves such indexes out.
ExpectedTables expectedSchema() {
    return {{"Parent", {.columns = {"path", "size"}}},
            {"Child", {.columns = {"path", "part"}}},
            {"Named", {.columns = {"key", "value"}, .indexes = {{"NamedByKey", {"key"}}}}}};
}

class DatabaseVerifierTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &m_database), SQLITE_OK); }
    // Closing a null handle does nothing, which lets a test close the database itself and set
    // m_database to nullptr.
    void TearDown() override { sqlite3_close(m_database); }

    void run(const std::string& sql) { ASSERT_EQ(sqlite3_exec(m_database, sql.c_str(), nullptr, nullptr, nullptr), 0); }

    bool logged(const std::string& text) const {
        return std::find(m_lines.begin(), m_lines.end(), text) != m_lines.end();
    }

    sqlite3* m_database = nullptr;
    std::vector<std::string> m_lines;
    DatabaseVerifier verifier() {
        return DatabaseVerifier(m_database, [this](LOG_LEVEL, const std::string& text) { m_lines.push_back(text); });
    }
};

TEST_F(DatabaseVerifierTest, PassesAnIntactDatabaseOnAllThreeChecks) {
    run(kIntactSchema);
    run("INSERT INTO Parent VALUES ('a', 1); INSERT INTO Child VALUES ('a', 1);");
    auto checker = verifier();
    EXPECT_FALSE(checker.verifyIntegrity());
    // An ignored table need not exist: this schema has no AUTOINCREMENT column, so SQLite does not
    // create sqlite_sequence.
    EXPECT_FALSE(checker.verifySchema(expectedSchema(), {"sqlite_sequence"}));
    EXPECT_FALSE(checker.verifyForeignKeys());
    for (const char* what : {"Integrity", "Schema", "Foreign Key"}) {
        EXPECT_TRUE(logged(std::string("Database ") + what + " Verification Started"));
        EXPECT_TRUE(logged(std::string("Database ") + what + " Verification Succeeded"));
    }
}

TEST_F(DatabaseVerifierTest, FindsEachDifferenceFromTheExpectedSchema) {
    // The last case keeps the index name and changes only its column, so a comparison of index
    // names alone would pass it.
    const struct {
        const char* change;
        std::string line;
    } cases[] = {
        {"CREATE TABLE Extra (x);", "Unexpected TableFound: 'Extra'. "},
        {"DROP TABLE Named;", "ExpectedTable Not Found: 'Named'. "},
        {"ALTER TABLE Parent ADD COLUMN more text;",
         "Failed to check names for Table 'Parent' (columns) Reason: Schema Error"},
        {"ALTER TABLE Named DROP COLUMN value;",
         "Failed to check names for Table 'Named' (columns) Reason: Schema Error"},
        {"CREATE INDEX Unexpected ON Parent (size);",
         "Failed to check names for Table 'Parent' (indexes) Reason: Schema Error"},
        // An expected index that is absent: the pragma has no rows, and the name it leaves is still missing.
        {"DROP INDEX NamedByKey;", "Failed to check names for Table 'Named' (indexes) Reason: Schema Error"},
        {"DROP INDEX NamedByKey; CREATE INDEX NamedByKey ON Named (value);",
         "Failed to check names for Index 'NamedByKey' (columns) Reason: Schema Error"},
    };
    for (const auto& [change, line] : cases) {
        // Each case starts from a new empty database and an empty log, so a line from the case
        // before cannot satisfy this one.
        sqlite3_close(m_database);
        ASSERT_EQ(sqlite3_open(":memory:", &m_database), SQLITE_OK);
        m_lines.clear();
        run(kIntactSchema);
        run(change);
        EXPECT_EQ(verifier().verifySchema(expectedSchema(), {"sqlite_sequence"}),
                  DatabaseVerifier::makeStatus(DatabaseVerifier::SCHEMA_ERROR))
            << change;
        EXPECT_TRUE(logged(line)) << change;
        EXPECT_TRUE(logged("Database Schema Verification Failed: Schema Error")) << change;
    }
}

TEST_F(DatabaseVerifierTest, ATableIsCheckedForItsColumnsBeforeItsIndexes) {
    run(kIntactSchema);
    run("ALTER TABLE Named ADD COLUMN more text; CREATE INDEX Unexpected ON Named (value);");
    EXPECT_EQ(verifier().verifySchema(expectedSchema(), {"sqlite_sequence"}),
              DatabaseVerifier::makeStatus(DatabaseVerifier::SCHEMA_ERROR));
    const auto at = [&](const std::string& line) { return std::find(m_lines.begin(), m_lines.end(), line); };
    const auto columns = at("Failed to check names for Table 'Named' (columns) Reason: Schema Error");
    const auto indexes = at("Failed to check names for Table 'Named' (indexes) Reason: Schema Error");
    // Without these assertions a missing index line would go unseen: its iterator would be
    // m_lines.end(), which comes after any column line that was found.
    ASSERT_NE(columns, m_lines.end());
    ASSERT_NE(indexes, m_lines.end());
    EXPECT_LT(columns, indexes);
}

TEST_F(DatabaseVerifierTest, IgnoresListedTablesAndConstraintIndexes) {
    run(kIntactSchema);
    run("CREATE TABLE Scratch (tbl, idx, stat);");
    EXPECT_FALSE(verifier().verifySchema(expectedSchema(), {"Scratch"}));
}

TEST_F(DatabaseVerifierTest, ReportsForeignKeyViolationsAndFailedQueries) {
    run(kIntactSchema);
    run("INSERT INTO Child VALUES ('orphan', 1);");
    EXPECT_EQ(verifier().verifyForeignKeys(), DatabaseVerifier::makeStatus(DatabaseVerifier::FOREIGN_KEY_ERROR));
    EXPECT_TRUE(logged("Database Foreign Key Verification Failed: Foreign Key Error"));

    sqlite3_close(m_database);
    m_database = nullptr;
    EXPECT_EQ(verifier().verifyIntegrity(), DatabaseVerifier::makeStatus(DatabaseVerifier::QUERY_ERROR));
}

TEST(DatabaseVerifierStatus, CombinesBySeverityAndNamesEveryValue) {
    const auto status = [](DatabaseVerifier::Status value) { return DatabaseVerifier::makeStatus(value); };
    // An empty status gives way to the other one on either side, and a query error is not replaced
    // by a schema error that follows it.
    EXPECT_EQ(combineStatus({}, status(DatabaseVerifier::SCHEMA_ERROR)), status(DatabaseVerifier::SCHEMA_ERROR));
    EXPECT_EQ(combineStatus(status(DatabaseVerifier::QUERY_ERROR), status(DatabaseVerifier::SCHEMA_ERROR)),
              status(DatabaseVerifier::QUERY_ERROR));
    EXPECT_EQ(combineStatus(status(DatabaseVerifier::SCHEMA_ERROR), {}), status(DatabaseVerifier::SCHEMA_ERROR));
    EXPECT_STREQ(DatabaseVerifier::StatusCategory().name(), "DatabaseVerifier::Status");
    EXPECT_EQ(DatabaseVerifier::StatusCategory().message(3), "Integrity Error");
    // A number that is no known status still gets a text, with the number in it.
    EXPECT_EQ(DatabaseVerifier::StatusCategory().message(7), "Unrecognised Status Value: 7");
}

} // namespace
} // namespace dbUtils
