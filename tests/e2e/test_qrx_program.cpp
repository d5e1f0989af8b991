// Starts the qrx binary as the suite does and ends it as the operating system does.
#include "tests/e2e/QrxProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using namespace qrxe2e;

struct ProgramRun
{
    const char* name;
    std::vector<std::string> options;
    int signal;
    std::string watchdogArgs; // the command line in the join text after the program path
    bool traced;              // with a trace mask diagnostic messages reach the logger "QRX"
    bool suiteDatabase;
};

void PrintTo(const ProgramRun& run, std::ostream* out)
{
    *out << run.name;
}

class QrxProgram : public testing::TestWithParam<ProgramRun>
{
};

TEST_P(QrxProgram, StartsJoinsTheWatchdogAndEndsCleanlyOnASignal)
{
    const ProgramRun& run = GetParam();
    WatchdogService watchdog;
    ASSERT_TRUE(watchdog.bound()) << "port " << WATCHDOG_PORT << " is taken";
    ProgramFolder folder;

    if (run.suiteDatabase)
    {
        ASSERT_EQ(
            waitForExit(spawn(QRX_SUITEDB_BINARY, {folder.settingsDir().string()}, environmentWith({}))), 0);
    }
    const pid_t pid = spawn(QRX_BINARY, run.options, runEnvironment(folder, run.suiteDatabase));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitForLog(folder, "INFO  [QRX] Start QRX\n")) << folder.log();

    const std::string join = watchdog.receiveJoin(QRX_BINARY);
    const std::string id = WatchdogService::idOf(join);
    ASSERT_FALSE(id.empty()) << join;
    EXPECT_EQ(join, "$VLWDG,1," + id + ",20,QRX," + QRX_BINARY + run.watchdogArgs + ",0,Running*aa\n");

    ASSERT_EQ(kill(pid, run.signal), 0);
    const int status = waitForExit(pid);
    EXPECT_EQ(status, 0) << folder.log();
    EXPECT_EQ(watchdog.receiveLeave(id), "$VLWDG,2," + id + "\n");
    if (run.traced && run.suiteDatabase)
    {
        // The fixture's version row, not the empty answer of an unconnected database.
        EXPECT_NE(folder.log().find("DATABASE INFO: ver. "), std::string::npos) << folder.log();
        EXPECT_EQ(folder.log().find("DATABASE INFO: ver. 0, proc. \n"), std::string::npos) << folder.log();
    }
    const bool signalsTraced = std::find(run.options.begin(), run.options.end(), "3") != run.options.end();
    if (signalsTraced)
    {
        // The signal took the orderly path: the suite's terminate command through the state machine
        // (whose terminate job shuts the loggers down, so nothing after it reaches the log).
        EXPECT_NE(folder.log().find("S: VLORV_24"), std::string::npos) << folder.log();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QrxProgram,
    testing::Values(ProgramRun{"TraceMaskSigterm",
                               {"-name", "QRX_T1", "-debug", "3"},
                               SIGTERM,
                               "~-name~QRX_T1~-debug~3",
                               true,
                               true},
                    ProgramRun{"NoMaskSigint", {"-name", "QRX_T2"}, SIGINT, "~-name~QRX_T2", false, false},
                    ProgramRun{"HelpAtEndOfInput",
                               {"-help", "-name", "QRX_T3", "-debug", "1"},
                               SIGTERM,
                               "~-help~-name~QRX_T3~-debug~1",
                               true,
                               false}),
    [](const testing::TestParamInfo<ProgramRun>& info) { return std::string(info.param.name); });
} // namespace

namespace
{
using namespace qrxe2e;

class QrxStartupSignal : public testing::TestWithParam<int>
{
};

// "-help" waits for a key inside the main window's constructor, before the controller exists:
// a terminate then ends the process at once with status 0, not by the signal's default action.
TEST_P(QrxStartupSignal, TerminateBeforeTheControllerExistsEndsWithStatusZero)
{
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer runs a signal handler only once the thread that took the signal leaves its
    // blocking call, and every thread of the program blocks here until the handler has run.
    GTEST_SKIP() << "signal handlers are deferred under ThreadSanitizer";
#endif
    ProgramFolder folder;
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    const pid_t pid = spawn(QRX_BINARY, {"-help", "-name", "QRX_T5"}, runEnvironment(folder, false),
                            SpawnStreams{keys[0], folder.errorFile().string()});
    close(keys[0]);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waitForText([&] { return folder.errors(); }, "Please press a key to close down program.\n"))
        << folder.errors();

    ASSERT_EQ(kill(pid, GetParam()), 0);
    EXPECT_EQ(waitForExit(pid), 0) << folder.errors();
    EXPECT_NE(folder.log().find("INFO  [QRX] Start QRX\n"), std::string::npos) << folder.log();
    close(keys[1]);
}

INSTANTIATE_TEST_SUITE_P(Signals, QrxStartupSignal, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info)
                         { return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint"); });

} // namespace
