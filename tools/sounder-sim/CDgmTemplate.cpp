#include "CDgmTemplate.h"

#include "tests/support/DatagramBuilder.h"
#include "util/VlallTypes.h"

#include <stdexcept>

namespace
{
bool repeatsCommonPart(std::uint32_t type, std::uint8_t version)
{
    return type == vlall::TYPE_MST || (type == vlall::TYPE_MRZ && version >= 3) ||
           (type == vlall::TYPE_MWC && version >= 2);
}

// The fewest partitions of at most `maxWireSize` bytes each.
qrxtest::PartitionSet partitionsOf(const std::string& whole, std::size_t maxWireSize)
{
    const std::size_t cmnSize = vlall::readLE<std::uint16_t>(whole.data() + vlall::OFS_CMN_PART_SIZE);
    const std::size_t overhead = vlall::OFS_CMN_PART + cmnSize + vlall::TRAILER_SIZE;
    if (maxWireSize <= overhead)
        throw std::invalid_argument("datagram size too small for the partitions' headers");
    const std::size_t rest = whole.size() - overhead;
    int count = static_cast<int>((rest + (maxWireSize - overhead) - 1) / (maxWireSize - overhead));
    if (count > 65535)
        throw std::invalid_argument("datagram size too small: more than 65535 partitions");
    return qrxtest::splitIntoPartitions(whole, count < 1 ? 1 : count);
}
} // namespace

CDgmTemplate::CDgmTemplate(std::string whole, std::size_t maxWireSize, int channel)
    : m_channel(channel), m_typeCode(vlall::readLE<std::uint32_t>(whole.data() + vlall::OFS_TYPE))
{
    const std::uint8_t version = static_cast<std::uint8_t>(whole[vlall::OFS_VERSION]);
    if (vlall::isMultiPartType(m_typeCode) && whole.size() > maxWireSize)
    {
        qrxtest::PartitionSet set = partitionsOf(whole, maxWireSize);
        m_wire = std::move(set.partitions);
        for (std::size_t k = 0; k < m_wire.size(); ++k)
            m_wireHasCommonPart.push_back(k == 0 || repeatsCommonPart(m_typeCode, version));
        if (m_typeCode == vlall::TYPE_MWC)
            m_posted = m_wire;
        else
            m_posted.push_back(std::move(set.expectedJoin));
    }
    else
    {
        if (whole.size() > maxWireSize)
            throw std::invalid_argument("a whole datagram of " + std::to_string(whole.size()) +
                                        " bytes is larger than the datagram size " +
                                        std::to_string(maxWireSize));
        m_wire.push_back(whole);
        m_wireHasCommonPart.push_back(vlall::isMultiPartType(m_typeCode));
        m_posted.push_back(std::move(whole));
    }
    for (const std::string& dgm : m_wire)
        m_wireBytes += dgm.size();
    for (const std::string& dgm : m_posted)
        m_postedBytes += dgm.size();
}

void CDgmTemplate::stampOne(std::string& dgm, std::uint32_t timeSec, std::uint32_t timeNanoSec,
                            std::uint16_t pingCnt, bool hasCommonPart) const
{
    qrxtest::putU32(dgm, vlall::OFS_TIME_SEC, timeSec);
    qrxtest::putU32(dgm, vlall::OFS_TIME_NANOSEC, timeNanoSec);
    if (hasCommonPart && dgm.size() >= vlall::OFS_PING_CNT + 2)
        qrxtest::putU16(dgm, vlall::OFS_PING_CNT, pingCnt);
}

void CDgmTemplate::stamp(std::uint32_t timeSec, std::uint32_t timeNanoSec, std::uint16_t pingCnt)
{
    for (std::size_t k = 0; k < m_wire.size(); ++k)
        stampOne(m_wire[k], timeSec, timeNanoSec, pingCnt, m_wireHasCommonPart[k]);
    const bool postedIsWire = m_posted.size() == m_wire.size() && m_wire.size() > 1;
    for (std::size_t k = 0; k < m_posted.size(); ++k)
        stampOne(m_posted[k], timeSec, timeNanoSec, pingCnt,
                 postedIsWire ? m_wireHasCommonPart[k] : vlall::isMultiPartType(m_typeCode));
}
