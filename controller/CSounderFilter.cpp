#include "controller/CSounderFilter.h"

bool CSounderFilter::accepts(DgmView data, uint16_t filterModelCode, uint16_t serialNumber)
{
    if (!data.has(vlall::OFS_TYPE, 1) || data.data[vlall::OFS_TYPE] != '#')
        return true;
    if (!data.has(vlall::OFS_ECHO_SOUNDER_ID, sizeof(uint16_t)))
        return false;
    const auto model = vlall::readLE<uint16_t>(data.data + vlall::OFS_ECHO_SOUNDER_ID);
    const auto system = static_cast<uint8_t>(data.data[vlall::OFS_SYSTEM_ID]);
    return model == filterModelCode && (system == serialNumber || serialNumber == ANY_SERIAL);
}
