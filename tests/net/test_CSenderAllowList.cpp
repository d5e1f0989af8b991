#include "net/CSenderAllowList.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using boost::asio::ip::make_address;
using ua::pusockudp::CSenderAllowList;

TEST(SenderAllowList, LoopbackAlwaysAndListedAddressesOnly)
{
    const CSenderAllowList list(" 192.168.10.5, 10.0.0.7 ,,fd00::9");
    for (const char* allowed : {"127.0.0.1", "127.1.2.3", "::1", "192.168.10.5", "10.0.0.7", "fd00::9"})
        EXPECT_TRUE(list.allows(make_address(allowed))) << allowed;
    for (const char* refused : {"192.168.10.6", "10.0.0.70", "0.0.0.0", "fd00::8"})
        EXPECT_FALSE(list.allows(make_address(refused))) << refused;
    EXPECT_TRUE(list.rejectedEntries().empty());
}

TEST(SenderAllowList, EntriesThatAreNoAddressAreReportedAndIgnored)
{
    const CSenderAllowList list("survey-pc,10.0.0.7,10.0.0.0/8");
    EXPECT_EQ(list.rejectedEntries(), (std::vector<std::string>{"survey-pc", "10.0.0.0/8"}));
    EXPECT_TRUE(list.allows(make_address("10.0.0.7")));
    EXPECT_FALSE(list.allows(make_address("10.0.0.8")));
}

TEST(SenderAllowList, ReadsTheSetting)
{
    ::setenv("QRX_COMMAND_ALLOW", "192.0.2.44", 1);
    EXPECT_TRUE(CSenderAllowList::fromEnvironment().allows(make_address("192.0.2.44")));
    ::unsetenv("QRX_COMMAND_ALLOW");
    const CSenderAllowList loopbackOnly = CSenderAllowList::fromEnvironment();
    EXPECT_FALSE(loopbackOnly.allows(make_address("192.0.2.44")));
    EXPECT_TRUE(loopbackOnly.allows(make_address("127.0.0.1")));
}

} // namespace
