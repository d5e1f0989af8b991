// A connection to the suite database that fails says why, in one line on standard error and one
// ERROR message of the logger "QRXDB", never with the password.
#include "db/CDBconnection.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnv.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

const char* const PASSWORD = "pw-secret-7";

struct FailureCase
{
    const char* name;
    // A data source name of its own: the driver manager keeps for 20 s whether and with which
    // driver it found a data source, so the cases of one process must not share one.
    const char* dsn;
    // The odbc.ini of the case; "@DRIVER@" and "@FOLDER@" are replaced.
    const char* odbcIni;
    std::vector<std::string> expected; // parts of the line; "@FOLDER@" is replaced
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string replaced(std::string text, const std::string& key, const std::string& value)
{
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        result.push_back(text.substr(begin, end - begin));
    if (begin < text.size())
        result.push_back(text.substr(begin));
    return result;
}

// The driver manager takes the places of odbc.ini from the environment once per process, so every
// case of a process uses the same folder (in the process's own temporary folder).
class ConnectFailure : public testing::TestWithParam<FailureCase>
{
protected:
    ConnectFailure()
        : m_folder((std::filesystem::temp_directory_path() / "qrx-connect").string()),
          m_odbcIni("ODBCINI", m_folder + "/odbc.ini"), m_sysIni("ODBCSYSINI", m_folder)
    {
        std::filesystem::create_directories(m_folder);
    }
    ~ConnectFailure() override { std::filesystem::remove_all(m_folder); }

    std::string m_folder;
    qrxtest::ScopedEnv m_odbcIni;
    qrxtest::ScopedEnv m_sysIni;
};

TEST_P(ConnectFailure, OneLineNamesTheDataSourceTheUserAndTheReason)
{
    const FailureCase& c = GetParam();
    const std::string driver = suitedb::tagSuiteDbOptions().driver;
    std::ofstream(m_folder + "/odbc.ini") << replaced(replaced(c.odbcIni, "@DRIVER@", driver), "@FOLDER@", m_folder);
    suitedb::CSuiteDbBuilder::forgetCachedDataSources(m_folder + "/cache.ini");

    LogCapture log("QRXDB");
    CDBconnection connection;
    connection.setDsn(c.dsn);
    connection.setUser("surveyor");
    connection.setPassword(PASSWORD);
    testing::internal::CaptureStderr();
    EXPECT_EQ(connection.connect(), -1);
    const std::string errors = testing::internal::GetCapturedStderr();

    const std::vector<std::string> written = lines(errors);
    ASSERT_EQ(written.size(), 1u) << errors;
    const std::string& line = written.front();
    EXPECT_EQ(line.rfind("Cannot connect to the suite database: data source \"" + std::string(c.dsn) +
                             "\", user \"surveyor\": [",
                         0),
              0u)
        << line;
    for (const std::string& part : c.expected)
        EXPECT_NE(line.find(replaced(part, "@FOLDER@", m_folder)), std::string::npos) << part << "\n" << line;
    EXPECT_EQ(line.find(PASSWORD), std::string::npos);
    EXPECT_EQ(log.messages(), std::vector<std::string>{line});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailure,
    testing::Values(
        FailureCase{"NoDataSource",
                    "QRXTEST1",
                    "[QRXTEST0]\nDriver=@DRIVER@\n",
                    {"[IM002] ", "Data source name not found",
                     "; data sources looked up through ODBCINI=@FOLDER@/odbc.ini and ODBCSYSINI="}},
        FailureCase{"MissingDatabaseFile",
                    "QRXTEST2",
                    "[QRXTEST2]\nDriver=@DRIVER@\nDatabase=@FOLDER@/orv.db\nNoCreat=1\n",
                    {"connect failed", "; database file @FOLDER@/orv.db: No such file or directory"}},
        FailureCase{"DriverNotInstalled",
                    "QRXTEST3",
                    "[QRXTEST3]\nDriver=/nonexistent/libqrx-missing-driver.so\nDatabase=@FOLDER@/orv.db\n",
                    {"[01000] ", "Can't open lib '/nonexistent/libqrx-missing-driver.so'"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
