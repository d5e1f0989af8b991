#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One datagram of the mix as it goes on the wire (whole, or as its partitions) and as the link
// posts it (joined for "#MRZ" and "#MST", as sent for every other type). Built once; each
// emission only stamps the header time and the ping counter into the bytes.
class CDgmTemplate
{
public:
    // `whole` is split into partitions of at most `maxWireSize` bytes when it is larger.
    CDgmTemplate(std::string whole, std::size_t maxWireSize, int channel);

    void stamp(std::uint32_t timeSec, std::uint32_t timeNanoSec, std::uint16_t pingCnt);

    const std::vector<std::string>& wire() const { return m_wire; }
    const std::vector<std::string>& posted() const { return m_posted; }
    int channel() const { return m_channel; }
    std::size_t wireBytes() const { return m_wireBytes; }
    std::size_t postedBytes() const { return m_postedBytes; }
    std::uint32_t typeCode() const { return m_typeCode; }

private:
    void stampOne(std::string& dgm, std::uint32_t timeSec, std::uint32_t timeNanoSec, std::uint16_t pingCnt,
                  bool hasCommonPart) const;

    std::vector<std::string> m_wire;
    std::vector<std::string> m_posted;
    std::vector<bool> m_wireHasCommonPart;
    int m_channel;
    std::uint32_t m_typeCode;
    std::size_t m_wireBytes = 0;
    std::size_t m_postedBytes = 0;
};
