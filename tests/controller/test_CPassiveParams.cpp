#include "controller/CPassiveParams.h"

#include "tests/support/DatagramBuilder.h"
#include "util/VlallTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::unique_ptr<CORVSignal> signalOf(int id, const std::string& dgm)
{
    std::unique_ptr<char[]> bytes(new char[dgm.size()]);
    dgm.copy(bytes.get(), dgm.size());
    return std::make_unique<CORVSignal>(id, std::move(bytes), static_cast<int>(dgm.size()));
}

std::string dgm(const char* type, uint32_t sec, std::size_t body = 16)
{
    qrxtest::DgmHeaderSpec header;
    header.timeSec = sec;
    return qrxtest::makeGeneric(type, header, body);
}

std::vector<std::string> contents(const CPassiveParams::Pending& pending)
{
    std::vector<std::string> out;
    for (const auto& kept : pending)
        out.emplace_back(kept->data(), kept->dataLen());
    return out;
}

TEST(PassiveParams, LatestOfEachKindIsKeptWithTheInstallationFirst)
{
    CPassiveParams::Pending pending;
    CPassiveParams::keepSetup(pending, signalOf(VXX_OP_RUNTIME, dgm("#IOP", 1)));
    CPassiveParams::keepInstallation(pending, signalOf(VXX_INSTALLATION_PARAM, dgm("#IIP", 2)));
    CPassiveParams::keepSetup(pending, signalOf(VXX_SOUND_VELOCITY_PROFILE, dgm("#SVP", 3)));
    CPassiveParams::keepSetup(pending, signalOf(VXX_OP_RUNTIME, dgm("#IOP", 4)));
    CPassiveParams::keepInstallation(pending, signalOf(VXX_INSTALLATION_PARAM, dgm("#IIP", 5)));
    EXPECT_EQ(contents(pending), (std::vector<std::string>{dgm("#IIP", 5), dgm("#SVP", 3), dgm("#IOP", 4)}));
}

TEST(PassiveParams, DatagramsTooShortForATypeAreNeverReplaced)
{
    CPassiveParams::Pending pending;
    CPassiveParams::keepSetup(pending, signalOf(VXX_OP_RUNTIME, "#IO"));
    CPassiveParams::keepSetup(pending, signalOf(VXX_OP_RUNTIME, "#IO"));
    EXPECT_EQ(pending.size(), 2u);
}

TEST(PassiveParams, StampingSetsEveryHeaderTimeAndSkipsShortData)
{
    CPassiveParams::Pending pending;
    CPassiveParams::keepInstallation(pending, signalOf(VXX_INSTALLATION_PARAM, dgm("#IIP", 2)));
    CPassiveParams::keepSetup(pending, signalOf(VXX_OP_RUNTIME, dgm("#IOP", 4)));
    CPassiveParams::keepSetup(pending, signalOf(VXX_SOUND_VELOCITY_PROFILE, std::string(19, 'x')));
    CPassiveParams::stampTimes(pending, 1700000000, 123);
    auto it = pending.begin();
    for (int i = 0; i < 2; ++i, ++it)
    {
        EXPECT_EQ(vlall::readLE<uint32_t>((*it)->data() + vlall::OFS_TIME_SEC), 1700000000u);
        EXPECT_EQ(vlall::readLE<uint32_t>((*it)->data() + vlall::OFS_TIME_NANOSEC), 123u);
    }
    EXPECT_EQ(std::string((*it)->data(), (*it)->dataLen()), std::string(19, 'x'));
}

} // namespace
