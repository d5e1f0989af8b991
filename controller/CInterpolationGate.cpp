#include "controller/CInterpolationGate.h"

#include "util/CVlallUtils.h"

bool CInterpolationGate::wantsInterpolation(DgmView mrz, bool forced)
{
    const char* pingInfo = CVlallUtils::instance()->getPingInfo(mrz);
    if (pingInfo == nullptr || CVlallUtils::bytesFrom(mrz, pingInfo) <= POSITION_STATUS)
        return false;
    const auto validity = static_cast<unsigned char>(pingInfo[POSITION_VALIDITY]);
    const auto status = static_cast<unsigned char>(pingInfo[POSITION_STATUS]);
    if (validity == VALIDITY_FINAL)
        return false;
    return forced || (validity == 0 && status != 1);
}
