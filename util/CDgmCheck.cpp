#include "util/CDgmCheck.h"

#include <algorithm>

using vlall::readLE;

CDgmCheckResult::CDgmCheckResult(Check check, DgmView dgm) : m_check(check)
{
    if (dgm.len > vlall::OFS_TYPE)
    {
        m_typeLen = std::uint8_t(std::min<std::size_t>(4, dgm.len - vlall::OFS_TYPE));
        std::copy_n(dgm.data + vlall::OFS_TYPE, m_typeLen, m_type);
    }
}

std::string CDgmCheckResult::text() const
{
    const std::string type(m_type, m_typeLen);
    switch (m_check)
    {
    case OK:
        return {};
    case MARKER:
        return "Invalid datagram: # not found";
    case SIZE_VERIFICATION:
        return "CSocketInterf::recvCallbackFunc(): ERROR: Failed to verify VX-datagram on socket. Type:" +
               type;
    case CONSISTENCY:
    {
        // As the Qt debug stream writes it: one blank between items.
        std::string line = "Datagram consistency error:  " + type + " Start length/Stop length:";
        if (m_hasLeading)
            line += " " + std::to_string(m_leading);
        line += " /";
        if (m_hasTrailing)
            line += " " + std::to_string(m_trailing);
        return line;
    }
    case PARTITION:
        return "Datagram consistency error:  " + type + " datagram  " + std::to_string(m_first) + " of  " +
               std::to_string(m_second);
    case SOUNDER_FILTER:
        return "Filtered out datagram from sounder  " + std::to_string(m_first) + "  Serial  " +
               std::to_string(m_second);
    }
    return {};
}

CDgmCheckResult CDgmCheck::checkMarker(DgmView dgm)
{
    if (dgm.has(vlall::OFS_TYPE, 1) && dgm.data[vlall::OFS_TYPE] == '#')
        return {};
    return CDgmCheckResult(CDgmCheckResult::MARKER, dgm);
}

CDgmCheckResult CDgmCheck::checkSizeVerification(DgmView dgm)
{
    if (dgm.len >= 4 && readLE<std::uint32_t>(dgm.data + dgm.len - 4) == readLE<std::uint32_t>(dgm.data))
        return {};
    return CDgmCheckResult(CDgmCheckResult::SIZE_VERIFICATION, dgm);
}

CDgmCheckResult CDgmCheck::checkConsistency(DgmView dgm, bool checkPartitions)
{
    if (dgm.len < 4)
        return CDgmCheckResult(CDgmCheckResult::CONSISTENCY, dgm);

    const std::uint32_t size = readLE<std::uint32_t>(dgm.data);
    const bool trailingInside = size >= 4 && size <= dgm.len;
    const std::uint32_t trailing = trailingInside ? readLE<std::uint32_t>(dgm.data + size - 4) : 0;
    if (size < vlall::HEADER_SIZE || !trailingInside || trailing != size)
    {
        CDgmCheckResult result(CDgmCheckResult::CONSISTENCY, dgm);
        result.m_hasLeading = true;
        result.m_leading = size;
        result.m_hasTrailing = trailingInside;
        result.m_trailing = trailing;
        return result;
    }

    if (!checkPartitions || !vlall::isMultiPartType(readLE<std::uint32_t>(dgm.data + vlall::OFS_TYPE)))
        return {};
    const bool recordInside = size >= vlall::OFS_CMN_PART;
    const std::uint16_t numOfDgms =
        recordInside ? readLE<std::uint16_t>(dgm.data + vlall::OFS_NUM_OF_DGMS) : 0;
    const std::uint16_t dgmNum = recordInside ? readLE<std::uint16_t>(dgm.data + vlall::OFS_DGM_NUM) : 0;
    if (recordInside && dgmNum <= numOfDgms)
        return {};
    CDgmCheckResult result(CDgmCheckResult::PARTITION, dgm);
    result.m_first = dgmNum;
    result.m_second = numOfDgms;
    return result;
}

std::size_t CDgmCheck::walkableLength(DgmView dgm)
{
    if (!dgm.has(0, 4))
        return dgm.len;
    std::size_t end = std::min<std::size_t>(readLE<std::uint32_t>(dgm.data), dgm.len);
    while (end < dgm.len)
    {
        const DgmView next(dgm.data + end, dgm.len - end);
        if (!checkMarker(next) || !checkConsistency(next, false))
            break;
        end += readLE<std::uint32_t>(next.data);
    }
    return end;
}

CDgmCheckResult CDgmCheck::checkSounder(DgmView dgm, int model, int serial)
{
    const bool headerInside =
        dgm.has(0, vlall::HEADER_SIZE) && readLE<std::uint32_t>(dgm.data) >= vlall::HEADER_SIZE;
    const int dgmModel = headerInside ? readLE<std::int16_t>(dgm.data + vlall::OFS_ECHO_SOUNDER_ID) : 0;
    const int dgmSerial = headerInside ? std::uint8_t(dgm.data[vlall::OFS_SYSTEM_ID]) : 0;
    if (serial == 101 || serial == 102 || (headerInside && dgmModel == model && dgmSerial == serial))
        return {};
    CDgmCheckResult result(CDgmCheckResult::SOUNDER_FILTER, dgm);
    result.m_first = dgmModel;
    result.m_second = dgmSerial;
    return result;
}
