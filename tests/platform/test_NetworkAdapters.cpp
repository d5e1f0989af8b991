#include "platform/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <set>

namespace
{

TEST(NetworkAdapters, SystemListHasOneUsableAddressPerAdapter)
{
    std::set<std::string> names;
    for (const platform::tagAdapterAddress& adapter : platform::multicastAdapters())
    {
        in_addr address{};
        EXPECT_EQ(::inet_pton(AF_INET, adapter.ipv4.c_str(), &address), 1) << adapter.ipv4;
        EXPECT_NE(address.s_addr, 0u) << adapter.name;
        EXPECT_TRUE(names.insert(adapter.name).second) << adapter.name << " listed twice";
        EXPECT_EQ(adapter.name.find(':'), std::string::npos) << "aliases belong to their device";
    }
}

TEST(NetworkAdapters, ReplacedListerIsUsedUntilRestored)
{
    const auto system = platform::multicastAdapters();
    platform::setAdapterLister([] { return std::vector<platform::tagAdapterAddress>{{"lo", "127.0.0.1"}}; });
    const auto replaced = platform::multicastAdapters();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].ipv4, "127.0.0.1");
    platform::setAdapterLister(nullptr);
    EXPECT_EQ(platform::multicastAdapters().size(), system.size());
}

} // namespace
