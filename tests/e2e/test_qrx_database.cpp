// The qrx binary with a suite database it cannot reach: one line on standard error and one ERROR
// line in the log say why, and the program runs on (it joins the watchdog and ends in order).
#include "tests/e2e/QrxProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace qrxe2e;

const char* const PASSWORD = "pw-secret-9";
const char* const HEAD = "Cannot connect to the suite database: data source \"VIZEZ\", user \"orvuser\": ";

enum class Breakage
{
    NoDataSource,
    MissingDatabaseFile,
    DriverNotInstalled,
};

struct DatabaseCase
{
    const char* name;
    Breakage breakage;
    std::vector<std::string> reason; // parts of the line after HEAD; "@SETTINGS@" is replaced
};

void PrintTo(const DatabaseCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string replaced(std::string text, const std::string& key, const std::string& value)
{
    const std::size_t at = text.find(key);
    return at == std::string::npos ? text : text.replace(at, key.size(), value);
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class QrxWithoutDatabase : public testing::TestWithParam<DatabaseCase>
{
protected:
    // The suite database of the fixture tool, then broken as the case says.
    void prepare(Breakage breakage)
    {
        if (breakage == Breakage::NoDataSource)
            return;
        ASSERT_EQ(waitForExit(spawn(QRX_SUITEDB_BINARY, {m_folder.settingsDir().string()}, environmentWith({}))), 0);
        const fs::path settings = m_folder.settingsDir();
        if (breakage == Breakage::MissingDatabaseFile)
            fs::remove(settings / "orv.db");
        if (breakage == Breakage::DriverNotInstalled)
            std::ofstream(settings / "odbc.ini") << "[VIZEZ]\nDriver=/nonexistent/libqrx-missing-driver.so\nDatabase="
                                                  << (settings / "orv.db").string() << "\n";
    }

    ProgramFolder m_folder;
};

TEST_P(QrxWithoutDatabase, SaysWhyInOneLineAndRunsOn)
{
    const DatabaseCase& c = GetParam();
    WatchdogService watchdog;
    ASSERT_TRUE(watchdog.bound()) << "port " << WATCHDOG_PORT << " is taken";
    prepare(c.breakage);
    const std::vector<std::string> env =
        runEnvironment(m_folder, c.breakage != Breakage::NoDataSource, {std::string("QRX_DB_PASSWORD=") + PASSWORD});
    const pid_t pid = spawn(QRX_BINARY, {"-name", "QRX_NODB"}, env, SpawnStreams{-1, m_folder.errorFile().string()});
    ASSERT_GT(pid, 0);

    // The join comes from the event loop, which runs once the start-up is over.
    const std::string id = WatchdogService::idOf(watchdog.receiveJoin(QRX_BINARY));
    ASSERT_FALSE(id.empty()) << m_folder.errors();
    EXPECT_TRUE(running(pid));
    const std::string errors = m_folder.errors();
    EXPECT_EQ(count(errors, HEAD), 1) << errors;
    const std::string line = errors.substr(errors.find(HEAD), errors.find('\n', errors.find(HEAD)) - errors.find(HEAD));
    for (const std::string& part : c.reason)
        EXPECT_NE(line.find(replaced(part, "@SETTINGS@", m_folder.settingsDir().string())), std::string::npos)
            << part << "\n" << line;
    EXPECT_TRUE(waitForLog(m_folder, "ERROR [QRXDB] " + line + "\n")) << m_folder.log();
    EXPECT_EQ(count(m_folder.log(), HEAD), 1) << m_folder.log();
    EXPECT_EQ(errors.find(PASSWORD), std::string::npos);
    EXPECT_EQ(m_folder.log().find(PASSWORD), std::string::npos);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(pid), 0) << m_folder.log();
    EXPECT_EQ(watchdog.receiveLeave(id), "$VLWDG,2," + id + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QrxWithoutDatabase,
    testing::Values(DatabaseCase{"NoDataSource", Breakage::NoDataSource, {"[IM002] ", "Data source name not found", "ODBCINI="}},
                    DatabaseCase{"MissingDatabaseFile",
                                 Breakage::MissingDatabaseFile,
                                 {"connect failed", "; database file @SETTINGS@/orv.db: No such file or directory"}},
                    DatabaseCase{"DriverNotInstalled",
                                 Breakage::DriverNotInstalled,
                                 {"[01000] ", "Can't open lib '/nonexistent/libqrx-missing-driver.so'"}}),
    [](const testing::TestParamInfo<DatabaseCase>& info) { return std::string(info.param.name); });

} // namespace
