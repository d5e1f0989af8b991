#include "tests/controller/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>

namespace
{

using namespace ctltest;

struct SettingsCase
{
    const char* name;
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
    std::map<std::string, const char*> env; // null: unset
    std::string drive;
    int jumpLimit;
    int mwcQueue;
    bool interpolate;
    bool forced;
};

void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConstructionSettings : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P(ConstructionSettings, TokensAndEnvironment)
{
    const SettingsCase& c = GetParam();
    TempSuite suite;
    suite.writeTokens(c.ints, c.texts);
    for (const char* name : {"MWC_QUEUE", "QRX_ENABLE_INTERPOL", "FORCE_INTERPOL", "QRX_WRITELOG_DEBUG"})
        ::unsetenv(name);
    for (const auto& [name, value] : c.env)
        ::setenv(name.c_str(), value, 1);

    TestControl control;
    EXPECT_EQ(control.m_strWaterColumnDrive, c.drive);
    EXPECT_EQ(control.m_iJumpLimit, c.jumpLimit);
    EXPECT_EQ(control.m_iMwcQueueSize, c.mwcQueue);
    EXPECT_EQ(control.m_bInterpolate, c.interpolate);
    EXPECT_EQ(control.m_bForceInterpolation, c.forced);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstructionSettings,
    ::testing::Values(
        SettingsCase{"defaults", {}, {}, {}, "", 3000, 1024, false, false},
        SettingsCase{"driveWithPath", {}, {{"WCOL_DISK", "D:\\data"}}, {}, "D:", 3000, 1024, false, false},
        SettingsCase{"driveLetterOnly", {}, {{"WCOL_DISK", "E"}}, {}, "E:", 3000, 1024, false, false},
        SettingsCase{"jumpLimit", {{"NUMDISP_POSITIONJUMP_ERROR", 25}}, {}, {}, "", 2500, 1024, false, false},
        SettingsCase{"queueSize", {}, {}, {{"MWC_QUEUE", "500"}}, "", 3000, 500, false, false},
        SettingsCase{"queueNotNumber", {}, {}, {{"MWC_QUEUE", "many"}}, "", 3000, 1024, false, false},
        SettingsCase{"queueNegative", {}, {}, {{"MWC_QUEUE", "-5"}}, "", 3000, 1024, false, false},
        SettingsCase{"interpolationToken", {{"MRZ_INTERPOLATE", 1}}, {}, {}, "", 3000, 1024, true, false},
        SettingsCase{"interpolationEnvEmpty", {{"MRZ_INTERPOLATE", 0}}, {}, {{"QRX_ENABLE_INTERPOL", ""}}, "",
                     3000, 1024, true, false},
        SettingsCase{"forcedInterpolation", {}, {}, {{"FORCE_INTERPOL", "0"}}, "", 3000, 1024, false, true}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST(Construction, MultiSocketSharedDistributionDecidesWaterColumnDistribution)
{
    TempSuite suite;
    suite.writeTokens({{"FANEX_SHARESOCKET", 1}});
    TestControl shared;
    EXPECT_FALSE(shared.getWCPingDist());
    suite.writeTokens({});
    EXPECT_TRUE(shared.getWCPingDist());
}

TEST(Construction, TearDownRemovesTheLastDefaultFileAndItsTwin)
{
    TempSuite suite;
    suite.writeTokens({});
    const std::string file = suite.root() + "/9999Default.vlall";
    std::ofstream(file) << "x";
    std::ofstream(file + "_tmp") << "y";
    {
        TestControl control;
        control.m_strLastDefaultFile = file;
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file + "_tmp"));
}

// A folder that has the last default file's name is not a file to remove.
TEST(Construction, TearDownLeavesAFolderOfTheDefaultFilesName)
{
    TempSuite suite;
    suite.writeTokens({});
    const std::string file = suite.root() + "/9999Default.vlall";
    std::filesystem::create_directories(file);
    std::filesystem::create_directories(file + "_tmp");
    {
        TestControl control;
        control.m_strLastDefaultFile = file;
    }
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_TRUE(std::filesystem::is_directory(file + "_tmp"));
}

// A controller whose state machine is stuck in a job.
class StuckControl : public TestControl
{
public:
    std::promise<void> entered;

protected:
    bool interceptJob(const char* job, CORVSignal*& signal) override
    {
        if (std::string(job) == "JobDisregardSig")
        {
            entered.set_value();
            std::promise<void>().get_future().wait_for(std::chrono::minutes(5)); // never released
        }
        return TestControl::interceptJob(job, signal);
    }
};

// When the stop gives up on a dispatcher stuck in a job, the controller's tear-down ends the
// process instead of freeing what that job still reaches.
TEST(Construction, TearDownWithTheDispatcherStuckEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TempSuite suite;
            suite.writeTokens({});
            auto* control = new StuckControl();
            std::future<void> entered = control->entered.get_future();
            control->startFsm(1);
            CFsmSignal* signal = new CORVSignal(VXX_GENERIC, control, nullptr, 0);
            control->putInput(signal, true);
            entered.wait();
            delete control;
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

