#include "util/CVlallUtils.h"

#include "tests/support/DatagramBuilder.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace qrxtest;

namespace
{

// An exact-size heap copy of the first `len` bytes, so the sanitizer sees any read past them.
class ExactBytes
{
public:
    ExactBytes(const std::string& from, std::size_t len)
        : m_bytes(std::make_unique<char[]>(len ? len : 1)), m_len(len)
    {
        std::copy_n(from.data(), len, m_bytes.get());
    }
    DgmView view() const { return DgmView(m_bytes.get(), m_len); }
    char* data() { return m_bytes.get(); }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_len;
};

class MrzAccessors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MrzSpec spec;
        spec.numTxSectors = 2;
        spec.numSoundings = 3;
        spec.numExtraDetections = 1;
        spec.numExtraDetectionClasses = 2;
        spec.seabedImageBytes = 10;
        m_mrz = makeMrz(spec, &m_at);
    }

    // The five parts of `dgm` as offsets from its start; -1 for null.
    static std::vector<long> partOffsets(DgmView dgm)
    {
        const CVlallUtils& utils = *CVlallUtils::instance();
        std::vector<long> offsets;
        for (const char* part : {utils.getCommonPart(dgm), utils.getPingInfo(dgm), utils.getTxSectorInfo(dgm),
                                 utils.getRxInfo(dgm), utils.getSoundings(dgm)})
            offsets.push_back(part ? long(part - dgm.data) : -1L);
        return offsets;
    }

    std::vector<long> expectedOffsets() const
    {
        return {long(m_at.commonPart), long(m_at.pingInfo), long(m_at.txSectors), long(m_at.rxInfo),
                long(m_at.soundings)};
    }

    std::string m_mrz;
    MrzLayout m_at;
};

TEST_F(MrzAccessors, WholeDatagramGivesEveryPartWhereItWasBuilt)
{
    ExactBytes bytes(m_mrz, m_mrz.size());
    EXPECT_EQ(partOffsets(bytes.view()), expectedOffsets());
    EXPECT_EQ(m_at.soundings, m_at.rxInfo + 32 + 2 * 4);
}

TEST_F(MrzAccessors, TruncatedDatagramGivesOnlyThePartsThatStartInsideTheReceivedBytes)
{
    for (std::size_t cut = 0; cut <= m_mrz.size(); ++cut)
    {
        ExactBytes bytes(m_mrz, cut);
        std::vector<long> expected = expectedOffsets();
        for (long& offset : expected)
            offset = offset < long(cut) ? offset : -1;
        EXPECT_EQ(partOffsets(bytes.view()), expected) << "cut " << cut;
    }
}

TEST_F(MrzAccessors, DeclaredSizeBoundsThePartsAsWell)
{
    putU32(m_mrz, 0, std::uint32_t(m_at.rxInfo));
    ExactBytes bytes(m_mrz, m_mrz.size());
    EXPECT_EQ(partOffsets(bytes.view()), (std::vector<long>{long(m_at.commonPart), long(m_at.pingInfo),
                                                            long(m_at.txSectors), -1L, -1L}));
}

TEST_F(MrzAccessors, TransmitSectorsEndingBeyondTheDatagramGiveNoReceiveInfo)
{
    putU16(m_mrz, 128, 1000);
    ExactBytes bytes(m_mrz, m_mrz.size());
    EXPECT_EQ(CVlallUtils::instance()->getRxInfo(bytes.view()), nullptr);
    EXPECT_EQ(CVlallUtils::instance()->getSoundings(bytes.view()), nullptr);
    EXPECT_NE(CVlallUtils::instance()->getTxSectorInfo(bytes.view()), nullptr);
}

TEST_F(MrzAccessors, ExtraDetectionClassesBeyondTheDatagramGiveNoSoundings)
{
    putU16(m_mrz, m_at.rxInfo + 28, 0xFFFF);
    ExactBytes bytes(m_mrz, m_mrz.size());
    EXPECT_NE(CVlallUtils::instance()->getRxInfo(bytes.view()), nullptr);
    EXPECT_EQ(CVlallUtils::instance()->getSoundings(bytes.view()), nullptr);
}

TEST_F(MrzAccessors, WritableOverloadsPointIntoTheCallersBytes)
{
    ExactBytes bytes(m_mrz, m_mrz.size());
    const CVlallUtils& utils = *CVlallUtils::instance();
    char* pingInfo = utils.getPingInfo(bytes.data(), m_mrz.size());
    ASSERT_EQ(pingInfo, bytes.data() + m_at.pingInfo);
    EXPECT_EQ(utils.getSoundings(bytes.data(), m_mrz.size()), bytes.data() + m_at.soundings);
    EXPECT_EQ(utils.getPingInfo(nullptr, 0), nullptr);
}

TEST(VlallUtils, NullDatagramHasNoParts)
{
    const CVlallUtils& utils = *CVlallUtils::instance();
    EXPECT_EQ(utils.getCommonPart(DgmView()), nullptr);
    EXPECT_EQ(utils.getPingInfo(DgmView()), nullptr);
    EXPECT_EQ(utils.getTxSectorInfo(DgmView()), nullptr);
    EXPECT_EQ(utils.getRxInfo(DgmView()), nullptr);
    EXPECT_EQ(utils.getSoundings(DgmView()), nullptr);
}

TEST(VlallUtils, TypeTextsOnlyFromBytesInsideTheDatagram)
{
    const CVlallUtils& utils = *CVlallUtils::instance();
    const std::string spo = makeSpo({});
    EXPECT_EQ(utils.getDgmType(spo), "#SPO");
    EXPECT_EQ(utils.getDgmType(DgmView(spo.data(), 7)), "");
    EXPECT_EQ(utils.getDgmType(DgmView()), "");
    EXPECT_TRUE(utils.isDgmType(spo, "#SPO"));
    EXPECT_FALSE(utils.isDgmType(spo, "#SP"));
    EXPECT_FALSE(utils.isDgmType(spo, "#SPOX"));
    EXPECT_FALSE(utils.isDgmType(spo.substr(0, 7), "#SPO"));
    EXPECT_EQ(utils.dgmTypeString(QByteArray(spo.data(), int(spo.size()))), QString("#SPO"));
    EXPECT_TRUE(utils.dgmTypeString(QByteArray()).isEmpty());
}

TEST(VlallUtils, HeaderTimeInNanoseconds)
{
    const CVlallUtils& utils = *CVlallUtils::instance();
    const std::string dgm = makeGeneric("#XXX", {0, 0, 0, 1, 5});
    EXPECT_EQ(utils.getDgmTimeNs(dgm), 1000000005);
    EXPECT_EQ(utils.getDgmTimeNs(reinterpret_cast<const tagDgmHeader*>(dgm.data())), 1000000005);
    EXPECT_EQ(utils.getDgmTimeNs(static_cast<const tagDgmHeader*>(nullptr)), 0);
    EXPECT_EQ(utils.getDgmTimeNs(DgmView(dgm.data(), 19)), 0);
    const std::string late = makeGeneric("#XXX", {0, 0, 0, 4000000000u, 999999999u});
    EXPECT_EQ(utils.getDgmTimeNs(late), std::int64_t(4000000000.0 * 1e9 + 999999999.0));
}

TEST(VlallUtils, LengthCheckComparesTheTrailingCopy)
{
    const CVlallUtils& utils = *CVlallUtils::instance();
    const std::string dgm = makeSpo({});
    EXPECT_TRUE(utils.checkDgmLength(dgm.data(), int(dgm.size())));
    EXPECT_FALSE(utils.checkDgmLength(dgm.data(), int(dgm.size()) - 1));
    EXPECT_FALSE(utils.checkDgmLength(dgm.data(), 0));
    EXPECT_FALSE(utils.checkDgmLength(dgm.data(), 3));
    EXPECT_FALSE(utils.checkDgmLength(nullptr, 8));
    const std::string four = dgm.substr(0, 4);
    EXPECT_TRUE(utils.checkDgmLength(four.data(), 4));
}

TEST(VlallUtils, FieldsOutsideTheLimitReadAsZero)
{
    MstSpec stave;
    stave.numOfDgms = 2;
    stave.dgmNum = 1;
    stave.pingCnt = 513;
    stave.rxFanIndex = 3;
    const std::string mst = makeMst(stave);
    EXPECT_EQ(CVlallUtils::partition(mst).numOfDgms, 2);
    EXPECT_EQ(CVlallUtils::partition(mst).dgmNum, 1);
    EXPECT_EQ(CVlallUtils::pingCnt(mst), 513);
    EXPECT_EQ(CVlallUtils::rxFanIndex(mst), 3);
    EXPECT_EQ(CVlallUtils::pingCnt(DgmView(mst.data(), 27)), 0);
    EXPECT_EQ(CVlallUtils::field<std::uint32_t>(mst, mst.size() - 4), mst.size());
    EXPECT_EQ(CVlallUtils::field<std::uint32_t>(mst, mst.size() - 3), 0u);
    EXPECT_EQ(CVlallUtils::field<std::uint32_t>(mst, std::size_t(-2)), 0u);

    MrzSpec ping;
    ping.rxFansPerPing = 2;
    ping.rxFanIndex = 1;
    EXPECT_EQ(CVlallUtils::rxFanIndex(makeMrz(ping)), 1);
}

TEST(VlallUtils, OneInstanceForEveryThread)
{
    std::vector<std::shared_ptr<CVlallUtils>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = CVlallUtils::instance(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& instance : seen)
        EXPECT_EQ(instance, seen.front());
}

} // namespace
