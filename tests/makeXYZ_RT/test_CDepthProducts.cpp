#include "makeXYZ_RT/CDepthProducts.h"

#include "makeXYZ_RT/CHQRX_Main.h"

#include "tests/makeXYZ_RT/FanFixture.h"
#include "tests/makeXYZ_RT/RecordingModule.h"
#include "tests/makeXYZ_RT/UdpListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using qrxtest::FanFixture;
using qrxtest::FanValues;
using qrxtest::LoopbackUdpListener;
using Items = std::vector<std::pair<std::string, std::string>>;

namespace
{

const std::string kVlorvSingle =
    "$VLORV,31,631,40,256,250,2525,450,8275,4050,4225,1.50,-2.25,3.06,2025,3075,*6f\n\r";
const std::string kDptVL = "$VLDPT,20.75,4.50,12000.0*6A\r\n";
const std::string kDbsVL = "$VLDBS,82.8412,f,25.25,M,13.8069,F*0C\r\n";

class CDepthProductsTest : public ::testing::Test
{
protected:
    explicit CDepthProductsTest(std::string token = "")
        : m_main(&m_module), m_products([this] { return m_nowMs; },
                                        [this, token]
                                        {
                                            ++m_tokenReads;
                                            return token;
                                        })
    {
        m_products.setMainObject(&m_main);
    }

    bool sendVlorv(const FanFixture& fan)
    {
        const tagFanView view = fan.view();
        return m_products.sendVLORV31Once(631, 40, &view, 1);
    }

    std::int64_t m_nowMs = 1'700'000'000'000;
    int m_tokenReads = 0;
    qrxtest::RecordingModule m_module;
    CHQRX_Main m_main;
    CDepthProducts m_products;
};

// Any running distributor copies its records to the edge port too: only "$VLORV" texts count.
TEST_F(CDepthProductsTest, VLORV31OnceASecondToMainAndEdgePort)
{
    LoopbackUdpListener edge(CDepthProducts::EDGE_PORT);
    const FanFixture fan;

    EXPECT_TRUE(sendVlorv(fan));
    EXPECT_EQ(edge.receive("$VLORV", 5s), kVlorvSingle);
    m_nowMs += 999;
    EXPECT_FALSE(sendVlorv(fan));
    m_nowMs += 1;
    EXPECT_TRUE(sendVlorv(fan));
    EXPECT_EQ(edge.receive("$VLORV", 5s), kVlorvSingle);
    m_nowMs -= 5000; // the clock stepped back: the gate starts again
    EXPECT_TRUE(sendVlorv(fan));
    EXPECT_EQ(edge.receive("$VLORV", 5s), kVlorvSingle);
    EXPECT_FALSE(edge.receive("$VLORV", 100ms));
    EXPECT_EQ(m_module.items(), Items(3, {"$VLORV_31", kVlorvSingle}));
}

TEST_F(CDepthProductsTest, DepthSentencesOfOneFanOnceASecond)
{
    LoopbackUdpListener depth(CDepthProducts::DEPTH_PORT);
    LoopbackUdpListener copy(CDepthProducts::DEPTH_COPY_PORT);
    const FanFixture fan;

    EXPECT_TRUE(m_products.sendNmeaDepthSentences(631, fan.view(), 0, false));
    EXPECT_EQ(depth.receive(), kDptVL);
    EXPECT_EQ(depth.receive(), kDbsVL);
    EXPECT_EQ(copy.receive(), kDptVL);
    EXPECT_EQ(m_module.items(), (Items{{"$DPT0", kDptVL}, {"$DBS0", kDbsVL}}));

    m_nowMs += 500;
    EXPECT_FALSE(m_products.sendNmeaDepthSentences(631, fan.view(), 0, false));
    EXPECT_FALSE(depth.receive(100ms));
    EXPECT_EQ(m_tokenReads, 1);
}

// Dual head: fan 0 does not restart the second, so fan 1 of the same ping goes out too.
TEST_F(CDepthProductsTest, DualHeadSendsBothFansTogether)
{
    LoopbackUdpListener depth(CDepthProducts::DEPTH_PORT);
    LoopbackUdpListener copy(CDepthProducts::DEPTH_COPY_PORT);
    FanValues second;
    second.fanIndex = 1;
    second.depth = 26.5f;
    const FanFixture fan0, fan1(second);

    EXPECT_TRUE(m_products.sendNmeaDepthSentences(631, fan0.view(), 0, true));
    m_nowMs += 5;
    EXPECT_TRUE(m_products.sendNmeaDepthSentences(631, fan1.view(), 1, true));
    m_nowMs += 5;
    EXPECT_FALSE(m_products.sendNmeaDepthSentences(631, fan0.view(), 0, true));
    m_nowMs += 1000;
    EXPECT_TRUE(m_products.sendNmeaDepthSentences(631, fan0.view(), 0, true));

    const Items items = m_module.items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"$DPT0", kDptVL}));
    EXPECT_EQ(items[2].first, "$DPT1");
    EXPECT_EQ(items[2].second, "$VLDPT,21.75,4.50,12000.0*6B\r\n");
    EXPECT_EQ(items[3].first, "$DBS1");
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(depth.receive()) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(copy.receive()) << i;
    EXPECT_FALSE(depth.receive(100ms));
}

struct TalkerCase
{
    const char* token;
    std::uint16_t model;
    const char* talker;
};

TEST(CDepthProductsTalker, TokenThenTableThenVL)
{
    const std::vector<TalkerCase> cases = {
        {"GP", 631, "GP"},  // the token, when it holds two characters
        {"", 611, "SD"},    // the table
        {"ABC", 621, "SD"}, // a token of another length counts as none
        {"", 631, "VL"},    // a model without a row
        {"X", 9999, "VL"},
    };
    for (const TalkerCase& c : cases)
    {
        CDepthProducts products({}, [&] { return std::string(c.token); });
        EXPECT_EQ(products.talker(c.model), c.talker) << c.token << " " << c.model;
    }
}

TEST(CDepthProductsTalker, DptCarriesTheTalker)
{
    LoopbackUdpListener depth(CDepthProducts::DEPTH_PORT);
    CDepthProducts products([] { return std::int64_t(5000); }, [] { return std::string(); });
    products.sendNmeaDepthSentences(611, FanFixture().view(), 0, false);
    const auto dpt = depth.receive();
    ASSERT_TRUE(dpt);
    EXPECT_EQ(dpt->substr(0, 7), "$SDDPT,");
}

} // namespace
