#include "controller/CUnloggedDatagrams.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
const std::string kText = "Received while the first file was prepared, routed and not logged: ";

// The count is logged at once, then at most once a second while it grows; a write logs what
// is left at once, and nothing when nothing is left.
TEST(CUnloggedDatagrams, LogsOncePerSecondWhileCountingAndTheRestAtTheNextWrite)
{
    LogCapture log("UNLOGGED_TEST");
    std::uint64_t now = 5000;
    CUnloggedDatagrams unlogged(log4cplus::Logger::getInstance("UNLOGGED_TEST"), [&] { return now; });
    unlogged.written();
    unlogged.count();
    now += 999;
    unlogged.count();
    unlogged.count();
    now += 1;
    unlogged.count();
    unlogged.count();
    unlogged.written();
    unlogged.written();
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{kText + "1 datagrams in all", kText + "4 datagrams in all",
                                        kText + "5 datagrams in all"}));
    EXPECT_EQ(unlogged.total(), 5u);
}
} // namespace
