#include "controller/CPassiveParams.h"

#include "util/VlallTypes.h"

#include <algorithm>
#include <cstring>

namespace
{

const std::size_t HEADER_TIME_END = vlall::OFS_TIME_NANOSEC + sizeof(uint32_t);
const std::size_t TYPE_LEN = 4;

bool sameType(const CORVSignal& a, const CORVSignal& b)
{
    const auto typeEnd = static_cast<int>(vlall::OFS_TYPE + TYPE_LEN);
    return a.dataLen() >= typeEnd && b.dataLen() >= typeEnd &&
           std::memcmp(a.data() + vlall::OFS_TYPE, b.data() + vlall::OFS_TYPE, TYPE_LEN) == 0;
}

} // namespace

void CPassiveParams::keepInstallation(Pending& pending, std::unique_ptr<CORVSignal> copy)
{
    const auto old = std::find_if(pending.begin(), pending.end(),
                                  [](const std::unique_ptr<CORVSignal>& kept)
                                  { return kept->getSignalId() == VXX_INSTALLATION_PARAM; });
    if (old != pending.end())
        pending.erase(old);
    pending.push_front(std::move(copy));
}

void CPassiveParams::keepSetup(Pending& pending, std::unique_ptr<CORVSignal> copy)
{
    const auto old =
        std::find_if(pending.begin(), pending.end(),
                     [&](const std::unique_ptr<CORVSignal>& kept) { return sameType(*kept, *copy); });
    if (old != pending.end())
        pending.erase(old);
    pending.push_back(std::move(copy));
}

void CPassiveParams::stampTimes(Pending& pending, uint32_t sec, uint32_t nanoSec)
{
    for (const std::unique_ptr<CORVSignal>& kept : pending)
    {
        if (kept->dataLen() < static_cast<int>(HEADER_TIME_END))
            continue;
        vlall::writeLE(kept->data() + vlall::OFS_TIME_SEC, sec);
        vlall::writeLE(kept->data() + vlall::OFS_TIME_NANOSEC, nanoSec);
    }
}
