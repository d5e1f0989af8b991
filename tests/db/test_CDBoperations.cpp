// CDBoperations against a real suite database through unixODBC and the SQLite ODBC driver.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "db/CDBoperations.h"
#include "db/SuiteDatabase.h"
#include "tests/db/SuiteDbTestFolder.h"
#include "tests/support/TestFiles.h"

namespace
{

using dbtest::CSuiteDbTestFolder;

using qrxtest::readFile;

class DbOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(connect(m_db), 0); }

    static int connect(CDBoperations& db) { return db.connect(kSuiteDataSource, "orvuser", "", nullptr); }

    // The error log of the instance "QRX" (its first file, in a fresh temp folder).
    std::string errorLog() const { return readFile(m_folder.tempDir() + "/db_QRX_0.txt"); }

    CSuiteDbTestFolder m_folder;
    CDBoperations m_db{"QRX"};
};

TEST_F(DbOperationsTest, ConnectOpensTheDatabaseFileOfTheDataSource)
{
    CDBoperations db("Unknown");
    testing::internal::CaptureStderr();
    ASSERT_EQ(connect(db), 0);
    const std::string lines = testing::internal::GetCapturedStderr();
    const std::string& file = m_folder.files().database;
    EXPECT_EQ(lines, "SQLite specific, Unknown: Opened database " + file + " successfully\n" +
                         "SQLite specific, Unknown: Setting timeout 10000ms for database " + file + "\n");
    EXPECT_TRUE(db.hasSqliteHandle());
    EXPECT_NE(db.connectionHandle(), nullptr);
}

TEST_F(DbOperationsTest, ConnectFailures)
{
    CDBoperations noPassword("QRX");
    EXPECT_EQ(noPassword.connect(kSuiteDataSource, "orvuser", nullptr), -1);
    EXPECT_EQ(noPassword.connectionHandle(), nullptr);

    CDBoperations unknownSource("QRX");
    EXPECT_EQ(unknownSource.connect("NO_SUCH_DSN", "orvuser", ""), -1);
    EXPECT_EQ(unknownSource.connectionHandle(), nullptr);
    EXPECT_FALSE(unknownSource.hasSqliteHandle());
    // Unconnected: statements fail at their allocation, the status read has no rows.
    int pid = 7;
    EXPECT_EQ(unknownSource.readProcessPid(&pid, "QRX_DEMO"), -1);
    EXPECT_EQ(pid, 0);
    tagSounderStatus* rows = reinterpret_cast<tagSounderStatus*>(0x1);
    int count = 5;
    EXPECT_EQ(unknownSource.sounder_status_map_read_all("VL user", &rows, &count), 0);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(count, 0);
    int version = 0;
    char* name = nullptr;
    EXPECT_EQ(unknownSource.readVersion(&version, &name), -1);
    EXPECT_NE(errorLog().find("506 (-2): select pid from process where processname = 'QRX_DEMO'\n"),
              std::string::npos)
        << errorLog();
}

TEST_F(DbOperationsTest, InstanceNameIsCutAndMayBeReplacedAtConnect)
{
    CDBoperations longName("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD");
    EXPECT_EQ(longName.name(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    CDBoperations renamed("Unknown");
    testing::internal::CaptureStderr();
    ASSERT_EQ(renamed.connect(kSuiteDataSource, "orvuser", "", "Disk"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(renamed.name(), "Disk");
}

TEST_F(DbOperationsTest, ProcessParameters)
{
    tagProcessParameters params;
    ASSERT_EQ(m_db.readProcessParameters(&params, "qrx_demo"), 0); // upper-cased by the statement
    EXPECT_EQ(params.soundertype, 631);
    EXPECT_EQ(params.serialnumber, 40);
    EXPECT_EQ(std::string(params.rawdata_location), m_folder.files().folder + "/raw");
    EXPECT_STREQ(params.comment, "Demo sounder VXM1_40");

    // NULL columns read as 0 and empty texts; a text longer than its field is cut.
    m_folder.exec("UPDATE qrx_parameters SET soundertype = NULL, rawdata_location = NULL, comment = '" +
                  std::string(150, 'c') + "'");
    ASSERT_EQ(m_db.readProcessParameters(&params, "QRX_DEMO"), 0);
    EXPECT_EQ(params.soundertype, 0);
    EXPECT_STREQ(params.rawdata_location, "");
    EXPECT_EQ(std::string(params.comment), std::string(99, 'c'));

    EXPECT_EQ(m_db.readProcessParameters(&params, "NOPE"), -1);
    EXPECT_EQ(params.serialnumber, 0);
    EXPECT_EQ(errorLog(),
              "505: (SQL_NO_DATA): select soundertype, serialnumber, rawdata_location, "
              "rawdata_location_structure, file_name_structure, comment from qrx_all_parameters_v "
              "where processname=upper('NOPE')\n");
}

TEST_F(DbOperationsTest, ProcessPidMatchesTheExactName)
{
    int pid = -1;
    EXPECT_EQ(m_db.readProcessPid(&pid, "GUIPU"), 0);
    EXPECT_EQ(pid, 2);
    EXPECT_EQ(m_db.readProcessPid(&pid, "guipu"), 0);
    EXPECT_EQ(pid, 0);
}

TEST_F(DbOperationsTest, LogListsInFetchOrder)
{
    int* ids = reinterpret_cast<int*>(0x1); // the read sets the outputs before anything else
    int count = 3;
    ASSERT_EQ(m_db.readAdditionalLogDatagrams("QRX_DEMO", &ids, &count), 0);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(count, 0);

    m_folder.exec("INSERT INTO qrx_additional_log VALUES (1, 52016), (1, 52023), (2, 52017);"
                  "INSERT INTO qrx_datagram_send VALUES (10, 52019), (11, 52020);"
                  "INSERT INTO qrx_never_log VALUES (1, 11), (1, 10), (2, 10);");
    ASSERT_EQ(m_db.readAdditionalLogDatagrams("qrx_demo", &ids, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], 52016);
    EXPECT_EQ(ids[1], 52023);
    std::free(ids);
    ASSERT_EQ(m_db.readNeverLogDatagrams("QRX_DEMO", &ids, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], 52020);
    EXPECT_EQ(ids[1], 52019);
    std::free(ids);
}

TEST_F(DbOperationsTest, VersionIsTheLastRow)
{
    int version = 0;
    char* name = nullptr;
    m_folder.exec("INSERT INTO orv_version VALUES (7, 'second')");
    ASSERT_EQ(m_db.readVersion(&version, &name), 0);
    EXPECT_EQ(version, 7);
    EXPECT_STREQ(name, "second");
    delete[] name;

    m_folder.exec("DELETE FROM orv_version");
    EXPECT_EQ(m_db.readVersion(&version, &name), -1);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(name, nullptr);
}

TEST_F(DbOperationsTest, DatagramDistribution)
{
    tagDatagramDist* rows = nullptr;
    int count = -1;
    ASSERT_EQ(m_db.readDatagramDistribution(631, 40, &rows, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rows, nullptr);

    m_folder.exec("INSERT INTO datagram_dist VALUES (5, 631, 40, '#MRZ', '127.0.0.1', 5001, 0, 3, 250, 1),"
                  " (6, 631, 40, '$VLR12', NULL, NULL, NULL, NULL, NULL, NULL),"
                  " (7, 631, 41, '#SPO', '127.0.0.1', 5002, 0, 1, 0, 0)");
    ASSERT_EQ(m_db.readDatagramDistribution(631, 40, &rows, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(rows[0].conf_id, 5);
    EXPECT_STREQ(rows[0].datagram, "#MRZ");
    EXPECT_STREQ(rows[0].ip, "127.0.0.1");
    EXPECT_EQ(rows[0].port, 5001);
    EXPECT_EQ(rows[0].distr_mode, 3);
    EXPECT_EQ(rows[0].distr_param, 250);
    EXPECT_EQ(rows[0].intern, 1);
    EXPECT_EQ(rows[0].reserved1, 0);
    EXPECT_EQ(rows[0].reserved2, 0);
    EXPECT_STREQ(rows[1].datagram, "$VLR12");
    EXPECT_STREQ(rows[1].ip, "");
    EXPECT_EQ(rows[1].port, 0);
    EXPECT_EQ(rows[1].intern, 0);
    std::free(rows);
}

TEST_F(DbOperationsTest, PuAddresses)
{
    tagPuAddresses addresses;
    ASSERT_EQ(m_db.readPuAddresses(631, 40, &addresses), 0);
    EXPECT_EQ(addresses.qrx_id, 1);
    EXPECT_STREQ(addresses.pu_mcast_ip_value, "127.0.0.1");
    EXPECT_EQ(addresses.pu_mcast_port_value, 6020);
    EXPECT_EQ(addresses.multisocket, 0);
    EXPECT_STREQ(addresses.pu_ip, "127.0.0.1");
    EXPECT_STREQ(addresses.pu_slave_ip, "");

    EXPECT_EQ(m_db.readPuAddresses(631, 41, &addresses), -1);
    EXPECT_EQ(errorLog(),
              "505: (SQL_NO_DATA): SELECT qrx_id, pu_mcast_ip_enabled, pu_mcast_ip_value, "
              "pu_mcast_port_enabled, pu_mcast_port_value, multisocket, pu_ip, pu_slave_ip FROM "
              "distr_dgm_newfmt, qrx_parameters WHERE qrx_parameters.soundertype = 631 and "
              "qrx_parameters.serialnumber = 41 and qrx_parameters.id = distr_dgm_newfmt.qrx_id\n");
}

TEST_F(DbOperationsTest, RegisterPidReplacesTheRow)
{
    const std::string name = "Fanex_'x\";--";
    ASSERT_EQ(m_db.registerPid(100, name), 0);
    ASSERT_EQ(m_db.registerPid(200, name), 0);
    ASSERT_EQ(m_db.registerPid(300, "other"), 0);
    const auto rows = m_folder.query("SELECT pid, proc_name FROM pid_list ORDER BY pid");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"200", name}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"300", "other"}));
}

TEST_F(DbOperationsTest, ValuesWithQuotesAreStoredAndComparedAsThemselves)
{
    m_folder.exec("UPDATE process SET processname = 'QRX_O''K;\"X\"' WHERE pid = 1");
    tagProcessParameters params;
    ASSERT_EQ(m_db.readProcessParameters(&params, "qrx_o'k;\"x\""), 0);
    EXPECT_EQ(params.serialnumber, 40);
    int pid = 0;
    ASSERT_EQ(m_db.readProcessPid(&pid, "QRX_O'K;\"X\""), 0);
    EXPECT_EQ(pid, 1);
    // Text that would change the statement is only a value.
    ASSERT_EQ(m_db.readProcessPid(&pid, "x' OR '1'='1"), 0);
    EXPECT_EQ(pid, 0);
    int* ids = nullptr;
    int count = 0;
    EXPECT_EQ(m_db.readAdditionalLogDatagrams("'); DROP TABLE process; --", &ids, &count), 0);
    EXPECT_EQ(m_folder.query("SELECT count(*) FROM process")[0][0], "2");
}

TEST_F(DbOperationsTest, DroppedTableGivesMinusOneAndTheErrorLine)
{
    m_folder.exec("DROP TABLE pid_list");
    EXPECT_EQ(m_db.registerPid(5, "100% sure"), -1);
    // The percent sign of the value reaches the log unchanged.
    EXPECT_EQ(errorLog(), "505 (-1): DELETE FROM pid_list WHERE proc_name = '100% sure'\n");
    EXPECT_EQ(m_db.errorLogPath(), m_folder.tempDir() + "/db_QRX_0.txt");
}

TEST_F(DbOperationsTest, SounderStatusRows)
{
    m_folder.exec(
        "INSERT INTO users VALUES (2, 'other');"
        "UPDATE sounder_status_map SET pinging = 5, tx_arraysize = 258, ip = NULL, headno = NULL,"
        " str_system_descr = '" +
        std::string(3100, 'd') +
        "';"
        "INSERT INTO sounder_status_map (id, name, soundertype) VALUES (1, 'second', 700), (2, 'x', 1)");
    tagSounderStatus* rows = nullptr;
    int count = 0;
    ASSERT_EQ(m_db.sounder_status_map_read_all("VL user", &rows, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(rows[0].name, "VXM1_40");
    EXPECT_EQ(rows[0].soundertype, 631);
    EXPECT_EQ(rows[0].serialnumber, 40);
    EXPECT_TRUE(rows[0].pinging);
    EXPECT_EQ(rows[0].tx_arraysize, 2);
    EXPECT_STREQ(rows[0].ip, "");
    EXPECT_EQ(rows[0].headno, 0);
    EXPECT_EQ(std::strlen(rows[0].str_system_descr), 2999u);
    EXPECT_STREQ(rows[0].mcast_log, "127.0.0.1:6020");
    EXPECT_STREQ(rows[1].name, "second");
    EXPECT_FALSE(rows[1].pinging);
    std::free(rows);

    ASSERT_EQ(m_db.sounder_status_map_read_all("nobody", &rows, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rows, nullptr);
    // Autocommit is left as it was.
    int autocommit = -1;
    ASSERT_EQ(m_db.getAutocommit(&autocommit), 0);
    EXPECT_EQ(autocommit, 1);
}

TEST_F(DbOperationsTest, SounderStatusSeesUncommittedOdbcWrites)
{
    ASSERT_EQ(m_db.setAutocommitOff(), 0);
    ASSERT_EQ(m_db.registerPid(42, "pending"), 0);
    tagSounderStatus* rows = nullptr;
    int count = 0;
    ASSERT_EQ(m_db.sounder_status_map_read_all("VL user", &rows, &count), 0);
    EXPECT_EQ(count, 1);
    std::free(rows);
    int autocommit = -1;
    ASSERT_EQ(m_db.getAutocommit(&autocommit), 0);
    EXPECT_EQ(autocommit, 0);
    ASSERT_EQ(m_db.setAutocommitOn(), 0);
    EXPECT_EQ(m_folder.query("SELECT pid FROM pid_list WHERE proc_name = 'pending'").size(), 1u);
}

TEST_F(DbOperationsTest, SounderStatusErrorsGiveNoRows)
{
    // The second row fails while it is read: the first one is not handed out.
    m_folder.exec(
        "INSERT INTO sounder_status_map (id, name) VALUES (1, 'bad');"
        "ALTER TABLE sounder_status_map RENAME TO status_rows;"
        "CREATE VIEW sounder_status_map AS SELECT id, CASE WHEN name = 'bad' THEN json('{') ELSE name "
        "END AS name, soundertype, serialnumber, headno, ip, port, system_descr, bist99, started, "
        "initSounderStart, pinging, pingStatus, initialPingCnt, logging, wcol_logging, stave_logging, "
        "error, ping_error, trans, prev_pinging, tx_arraysize, rx_arraysize, tx1_serno, tx2_serno, "
        "tx3_serno, rx1_serno, rx2_serno, rx3_serno, rx4_serno, dummy_es, logging_only_mode, "
        "str_system_descr, mcast_log, multisocket, pu_drop_status FROM status_rows ORDER BY rowid");
    tagSounderStatus* rows = nullptr;
    int count = 0;
    EXPECT_EQ(m_db.sounder_status_map_read_all("VL user", &rows, &count), -1);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(errorLog().rfind("#####sounder_status_map_read_all: Can't read SQLite rows:\nSELECT "
                               "sounder_status_map.name, ",
                               0),
              0u)
        << errorLog();

    // A table that is gone fails the prepare of an instance that has not read the schema yet.
    m_folder.exec("DROP VIEW sounder_status_map");
    CDBoperations fresh("Disk");
    testing::internal::CaptureStderr();
    ASSERT_EQ(connect(fresh), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fresh.sounder_status_map_read_all("VL user", &rows, &count), -1);
    const std::string log = readFile(m_folder.tempDir() + "/db_Disk_0.txt");
    EXPECT_EQ(log.rfind("#####sounder_status_map_read_all: Can't prepare SQLite statement:\nSELECT ", 0), 0u)
        << log;
    // "<head>\n<statement>\n<SQLite's message>", with no line end of its own.
    const std::string tail =
        "where users.name = 'VL user' AND users.id = sounder_status_map.id\nno such table: sounder_status_map";
    ASSERT_GE(log.size(), tail.size()) << log;
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(DbOperationsTest, Tokens)
{
    m_folder.exec("INSERT INTO token_value VALUES ('F_TOKEN', 500, NULL), ('I_TOKEN', 501, NULL),"
                  " ('T_TOKEN', 502, NULL), ('NO_VALUE', 503, NULL);"
                  "INSERT INTO float_values VALUES (500, 0.25);"
                  "INSERT INTO integer_values VALUES (501, -12);"
                  "INSERT INTO varchar_values VALUES (501, 'shadowed'), (502, 'it''s text')");
    tagTokenRecord record;
    ASSERT_EQ(m_db.readToken("f_token", &record), 0);
    EXPECT_EQ(record.type, TOKEN_RECORD_FLOAT);
    EXPECT_DOUBLE_EQ(record.floatValue, 0.25);
    ASSERT_EQ(m_db.readToken("I_TOKEN", &record), 0);
    EXPECT_EQ(record.type, TOKEN_RECORD_INTEGER); // integer_values wins over varchar_values
    EXPECT_EQ(record.intValue, -12);
    ASSERT_EQ(m_db.readToken("T_TOKEN", &record), 0);
    EXPECT_EQ(record.type, TOKEN_RECORD_TEXT);
    EXPECT_STREQ(record.textValue, "it's text");

    record.type = 99;
    EXPECT_EQ(m_db.readToken("NO_VALUE", &record), 0);
    EXPECT_EQ(record.type, 99);
    EXPECT_EQ(m_db.readToken("MISSING", &record), -1);

    EXPECT_EQ(m_db.readTokenInt("HALVAR_LANG"), 3);
    EXPECT_EQ(m_db.readTokenInt("I_TOKEN"), -12);
    EXPECT_EQ(m_db.readTokenInt("T_TOKEN"), 0);
    EXPECT_EQ(m_db.readTokenInt("MISSING"), 0);
    EXPECT_TRUE(m_db.errorLogPath().empty()); // a missing token writes no error line
}

TEST_F(DbOperationsTest, MessageTextsOfOtherLanguagesBecomeUtf8)
{
    // Latin-1 "K<o-slash>l \u00e6" in language 2.
    m_folder.exec("INSERT INTO messages VALUES (900, 2, CAST(X'4BF86C205C7530306536' AS TEXT), 1, 1)");
    EXPECT_EQ(m_db.readMessageText(900, 2), std::optional<std::string>("K\xC3\xB8l \xC3\xA6"));
    EXPECT_EQ(m_db.readMessageText(900, 3),
              std::optional<std::string>("**** Error retrieving message no: 900 from database ****\r\n"));
    m_folder.exec("DROP TABLE messages");
    EXPECT_EQ(m_db.readMessageText(900, 2), std::nullopt);
    EXPECT_EQ(errorLog(), "505 (-1): select mess from messages where lang = 2 and number = 900\n");
}

TEST_F(DbOperationsTest, TransactionSwitches)
{
    int flag = -1;
    ASSERT_EQ(m_db.getAutocommit(&flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(m_db.setAutocommitOff(), 0);
    ASSERT_EQ(m_db.getAutocommit(&flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(m_db.registerPid(9, "txn"), 0);
    ASSERT_EQ(m_db.commitTransaction(), 0);
    EXPECT_EQ(m_folder.query("SELECT pid FROM pid_list WHERE proc_name = 'txn'").size(), 1u);
    ASSERT_EQ(m_db.setAutocommitOn(), 0);
}

TEST(SuiteDatabaseSettings, UserAndPasswordComeFromTheEnvironment)
{
    ::unsetenv("QRX_DB_USER");
    ::unsetenv("QRX_DB_PASSWORD");
    EXPECT_EQ(suiteDatabaseUser(), "orvuser");
    EXPECT_EQ(suiteDatabasePassword(), "");
    ::setenv("QRX_DB_USER", "surveyor", 1);
    ::setenv("QRX_DB_PASSWORD", "s3cret", 1);
    EXPECT_EQ(suiteDatabaseUser(), "surveyor");
    EXPECT_EQ(suiteDatabasePassword(), "s3cret");
}

} // namespace
