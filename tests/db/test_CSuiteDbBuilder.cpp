// The suite-database fixture: the qrx-suitedb program and its builder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include <sqlite3.h>

#include "db/CDBoperations.h"
#include "db/CMessageFormat.h"
#include "db/SuiteDatabase.h"
#include "tests/support/TestFiles.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using suitedb::CSuiteDbBuilder;

using qrxtest::readFile;

struct tagRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

class SuiteDbToolTest : public ::testing::Test
{
protected:
    SuiteDbToolTest()
        : m_dir((fs::temp_directory_path() / ("qrx_suitedb_tool_" + std::to_string(::getpid()))).string())
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    ~SuiteDbToolTest() override { fs::remove_all(m_dir); }

    // Runs the program with the arguments (no shell), its output captured in files.
    tagRun run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), QRX_SUITEDB_BINARY);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string out = m_dir + "/out.txt";
        const std::string err = m_dir + "/err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        tagRun result;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return result;
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(out);
        result.err = readFile(err);
        return result;
    }

    std::string m_dir;
};

TEST_F(SuiteDbToolTest, CreatesAWorkingSuiteDatabase)
{
    const std::string folder = m_dir + "/root/Norvane/orv";
    const tagRun result =
        run({folder, "--process", "qrx_o'k", "--model", "612", "--serial", "7", "--mcast", "239.1.2.3:7000",
             "--multisocket", "1", "--dist", "#MRZ,127.0.0.1,5001,3,250", "--dist", "$VLR12,127.0.0.1,5002",
             "--token", "FILE_SIZE_INTERVAL=5000", "--token", "new_float=0.5"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "export ODBCSYSINI='" + folder + "'\nexport ODBCINI='" + folder +
                              "/odbc.ini'\nexport ProgramData='" + m_dir + "/root'\n");
    EXPECT_NE(readFile(folder + "/odbc.ini").find("[VIZEZ]\n"), std::string::npos);
    EXPECT_NE(readFile(folder + "/odbcinst.ini").find("[SQLite3]\n"), std::string::npos);

    ::setenv("ODBCSYSINI", folder.c_str(), 1);
    ::setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
    ::setenv("QRX_TEMP_DIR", m_dir.c_str(), 1);
    CDBoperations db("QRX");
    testing::internal::CaptureStderr();
    ASSERT_EQ(db.connect(kSuiteDataSource, suiteDatabaseUser().c_str(), suiteDatabasePassword().c_str()), 0);
    testing::internal::GetCapturedStderr();

    tagProcessParameters params;
    ASSERT_EQ(db.readProcessParameters(&params, "qrx_o'k"), 0);
    EXPECT_EQ(params.soundertype, 612);
    EXPECT_EQ(params.serialnumber, 7);
    int pid = 0;
    ASSERT_EQ(db.readProcessPid(&pid, "QRX_O'K"), 0);
    EXPECT_EQ(pid, 1);
    tagPuAddresses addresses;
    ASSERT_EQ(db.readPuAddresses(612, 7, &addresses), 0);
    EXPECT_STREQ(addresses.pu_mcast_ip_value, "239.1.2.3");
    EXPECT_EQ(addresses.pu_mcast_port_value, 7000);
    EXPECT_EQ(addresses.multisocket, 1);
    tagDatagramDist* rows = nullptr;
    int count = 0;
    ASSERT_EQ(db.readDatagramDistribution(612, 7, &rows, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(rows[0].datagram, "#MRZ");
    EXPECT_EQ(rows[0].distr_mode, 3);
    EXPECT_EQ(rows[0].distr_param, 250);
    EXPECT_STREQ(rows[1].datagram, "$VLR12");
    EXPECT_EQ(rows[1].distr_mode, 1);
    std::free(rows);
    tagSounderStatus* status = nullptr;
    ASSERT_EQ(db.sounder_status_map_read_all("VL user", &status, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(status[0].name, "VXA2_7");
    std::free(status);
    EXPECT_EQ(db.readTokenInt("FILE_SIZE_INTERVAL"), 5000);
    EXPECT_EQ(db.readTokenInt("HALVAR_LANG"), 3);
    tagTokenRecord token;
    ASSERT_EQ(db.readToken("NEW_FLOAT", &token), 0);
    EXPECT_EQ(token.type, TOKEN_RECORD_FLOAT);
    EXPECT_DOUBLE_EQ(token.floatValue, 0.5);
    ASSERT_EQ(db.readToken("DISK_VOLUME_LABEL_BASIC_NAME", &token), 0);
    EXPECT_EQ(token.type, TOKEN_RECORD_TEXT);
    EXPECT_TRUE(db.readMessageText(517, 3).has_value());
    EXPECT_TRUE(db.errorLogPath().empty());
}

TEST_F(SuiteDbToolTest, RefusesBadUseAndAnExistingDatabase)
{
    const tagRun noFolder = run({});
    EXPECT_EQ(noFolder.exitCode, 2);
    EXPECT_NE(noFolder.err.find("Usage: qrx-suitedb <folder>"), std::string::npos);
    EXPECT_EQ(run({m_dir, "--nonsense", "1"}).exitCode, 2);
    EXPECT_EQ(run({m_dir, "--serial", "x"}).exitCode, 2);
    EXPECT_EQ(run({m_dir, "--dist", "#MRZ"}).exitCode, 2);
    EXPECT_EQ(run({m_dir, "--serial"}).exitCode, 2);

    ASSERT_EQ(run({m_dir}).exitCode, 0);
    const tagRun again = run({m_dir});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find(m_dir + "/orv.db exists already"), std::string::npos) << again.err;
    EXPECT_EQ(run({m_dir + "/orv.db/sub"}).exitCode, 1); // a folder that cannot be made
}

// Every catalogue text, formatted with the arguments the program's posters give for it (the
// model code as decimal text, serial numbers and intervals as numbers, names as text): no
// conversion may be left without its argument or meet one of another kind.
TEST(SuiteDbBuilder, CatalogueTextsRenderWithTheArgumentsTheirCallersGive)
{
    const std::map<int, FormatArgs> posted = {
        {240, {"0.5"}},
        {241, {"-0.25"}},
        {242, {"0.25"}},
        {243, {"0"}},
        {509, {"QRX_DEMO"}},
        {510, {}},
        {513, {"D:\\s\\9999Default.vlall"}},
        {515, {std::string("2040"), 40}},
        {517, {std::string("2040"), 40}},
        {518, {}},
        {519, {"D:\\s\\0001_L.vlall"}},
        {520, {"D:\\s\\0001_L.vlwcd_frag"}},
        {521, {"D:\\s\\0001_L.vlwcd_frag"}},
        {522, {"D:\\s\\0001_L.vlwcd_frag"}},
        {523, {std::string("2040"), 40}},
        {524, {std::string("2040"), 40}},
        {525, {}},
        {526, {uint32_t{1000}, uint32_t{5000}}},
        {527, {uint32_t{99999999}, uint32_t{3600000}}},
        {529, {}},
        {652, {}},
        {653, {}},
        {831, {"D:\\ 2.5 GB free"}},
        {845, {"disk report"}},
    };
    const fs::path dir = fs::temp_directory_path() / ("qrx_catalogue_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const suitedb::tagSuiteDbFiles files = CSuiteDbBuilder(suitedb::tagSuiteDbOptions()).create(dir.string());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(files.database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT number, mess FROM messages WHERE lang = 3", -1, &stmt, nullptr),
              SQLITE_OK);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
    {
        ++rows;
        const int number = sqlite3_column_int(stmt, 0);
        const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        const auto args = posted.find(number);
        if (args == posted.end())
        {
            ADD_FAILURE() << number << " has no caller's arguments in this test";
            continue;
        }
        const std::string rendered = CMessageFormat::format(text, args->second);
        EXPECT_EQ(rendered.find('?'), std::string::npos) << number << ": " << rendered;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_EQ(rows, static_cast<int>(posted.size()));
    fs::remove_all(dir);
}

TEST(SuiteDbBuilder, TokenAssignments)
{
    const suitedb::tagTokenRow known = CSuiteDbBuilder::parseToken("wcol_disk=12");
    EXPECT_EQ(known.name, "WCOL_DISK");
    EXPECT_EQ(known.type, 3); // the type of the default row wins
    EXPECT_EQ(known.value, "12");
    EXPECT_EQ(CSuiteDbBuilder::parseToken("X=-4").type, 2);
    EXPECT_EQ(CSuiteDbBuilder::parseToken("X=2.5").type, 1);
    EXPECT_EQ(CSuiteDbBuilder::parseToken("X=a=b").value, "a=b");
    EXPECT_EQ(CSuiteDbBuilder::parseToken("X=").type, 3);
    EXPECT_THROW(CSuiteDbBuilder::parseToken("NOVALUE"), std::invalid_argument);
    EXPECT_THROW(CSuiteDbBuilder::parseToken("=1"), std::invalid_argument);
}

TEST(SuiteDbBuilder, DistributionRows)
{
    const suitedb::tagDistRow row = CSuiteDbBuilder::parseDist("#SPO,10.0.0.1,4000,4,500,1");
    EXPECT_EQ(row.datagram, "#SPO");
    EXPECT_EQ(row.ip, "10.0.0.1");
    EXPECT_EQ(row.port, 4000);
    EXPECT_EQ(row.mode, 4);
    EXPECT_EQ(row.param, 500);
    EXPECT_EQ(row.udpTcp, 1);
    for (const char* bad :
         {"#SPO,1.2.3.4", "#SPO,1.2.3.4,70000", ",1.2.3.4,1", "#SPO,1.2.3.4,1,1,1,1,1", "#S,ip,p"})
        EXPECT_THROW(CSuiteDbBuilder::parseDist(bad), std::invalid_argument) << bad;
}

} // namespace
