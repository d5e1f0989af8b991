#include "makeXYZ_RT/CFanPairer.h"

#include "tests/support/DatagramBuilder.h"

#include <gtest/gtest.h>

#include "util/CVlallUtils.h"

namespace
{

CFanPairer::tagFan fan(std::uint16_t ping, std::uint8_t index)
{
    qrxtest::MrzSpec spec;
    spec.pingCnt = ping;
    spec.rxFanIndex = index;
    spec.rxFansPerPing = 2;
    const std::string mrz = qrxtest::makeMrz(spec);
    return {QByteArray(mrz.data(), int(mrz.size())), QByteArray(68, char(index + 1))};
}

std::uint8_t indexOf(const CFanPairer::tagFan& f)
{
    return CVlallUtils::rxFanIndex(DgmView(f.mrz.constData(), std::size_t(f.mrz.size())));
}

std::uint16_t pingOf(const CFanPairer::tagFan& f)
{
    return CVlallUtils::pingCnt(DgmView(f.mrz.constData(), std::size_t(f.mrz.size())));
}

TEST(CFanPairer, SecondFanFirstStillPairsFanZeroFirst)
{
    CFanPairer pairer;
    CFanPairer::tagFan first;
    EXPECT_FALSE(pairer.add(fan(7, 1), &first));
    EXPECT_FALSE(pairer.add(fan(8, 1), &first)); // another ping: waits too
    EXPECT_TRUE(pairer.add(fan(7, 0), &first));
    EXPECT_EQ(indexOf(first), 1); // fan 1 arrived first
    EXPECT_EQ(indexOf(pairer.pair()[0]), 0);
    EXPECT_EQ(indexOf(pairer.pair()[1]), 1);
    EXPECT_EQ(pingOf(pairer.pair()[1]), 7);
    EXPECT_EQ(pairer.waiting(), 1u);
}

TEST(CFanPairer, SameIndexDoesNotPairAndOldestIsDropped)
{
    CFanPairer pairer;
    for (std::uint16_t ping = 1; ping <= 9; ++ping) // nine waiting fans: ping 1 is dropped
        EXPECT_FALSE(pairer.add(fan(ping, 0)));
    EXPECT_EQ(pairer.waiting(), CFanPairer::MAX_WAITING);
    EXPECT_FALSE(pairer.add(fan(1, 1))); // its partner is gone
    EXPECT_FALSE(pairer.add(fan(5, 0))); // the same fan index is no partner
    EXPECT_TRUE(pairer.add(fan(9, 1)));
    EXPECT_EQ(pingOf(pairer.pair()[0]), 9);
}

} // namespace
