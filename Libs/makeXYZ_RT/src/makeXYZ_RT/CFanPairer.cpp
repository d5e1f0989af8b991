#include "makeXYZ_RT/CFanPairer.h"

#include "util/CVlallUtils.h"

namespace
{

DgmView view(const QByteArray& bytes)
{
    return DgmView(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

bool CFanPairer::add(tagFan fan, tagFan* firstArrived)
{
    const DgmView mrz = view(fan.mrz);
    const std::uint16_t ping = CVlallUtils::pingCnt(mrz);
    const std::uint8_t partnerIndex = CVlallUtils::rxFanIndex(mrz) == 0 ? 1 : 0;
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
    {
        const DgmView other = view(it->mrz);
        if (CVlallUtils::pingCnt(other) != ping || CVlallUtils::rxFanIndex(other) != partnerIndex)
            continue;
        tagFan partner = std::move(*it);
        m_waiting.erase(it);
        if (firstArrived)
            *firstArrived = partner;
        if (partnerIndex == 0)
            m_pair = {std::move(partner), std::move(fan)};
        else
            m_pair = {std::move(fan), std::move(partner)};
        return true;
    }
    if (m_waiting.size() >= MAX_WAITING)
        m_waiting.pop_back();
    m_waiting.push_front(std::move(fan));
    return false;
}
