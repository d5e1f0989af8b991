#include "util/CVlallUtils.h"

#include <algorithm>

namespace
{

// Ping-info bytes of the transmit-sector count and size, and the datagram offset the count is
// read from (ping-info byte 92 when the common part has its usual 12 bytes).
constexpr std::size_t OFS_NUM_TX_SECTORS = 128;
constexpr std::size_t PING_INFO_TX_SECTOR_SIZE = 94;
// Receive-info byte of the number of extra-detection classes, and the bytes each class takes.
constexpr std::size_t RX_INFO_NUM_EXTRA_CLASSES = 28;
constexpr std::size_t EXTRA_CLASS_SIZE = 4;

} // namespace

std::shared_ptr<CVlallUtils> CVlallUtils::instance()
{
    static const std::shared_ptr<CVlallUtils> shared = std::make_shared<CVlallUtils>();
    return shared;
}

std::size_t CVlallUtils::limit(DgmView dgm)
{
    if (dgm.len < 4)
        return 0;
    return std::min<std::size_t>(dgm.len, vlall::readLE<std::uint32_t>(dgm.data));
}

std::size_t CVlallUtils::bytesFrom(DgmView dgm, const char* part)
{
    if (!part || part < dgm.data)
        return 0;
    const std::size_t offset = std::size_t(part - dgm.data);
    const std::size_t end = limit(dgm);
    return offset < end ? end - offset : 0;
}

tagDgmPartition CVlallUtils::partition(DgmView dgm)
{
    return {field<std::uint16_t>(dgm, vlall::OFS_NUM_OF_DGMS), field<std::uint16_t>(dgm, vlall::OFS_DGM_NUM)};
}

std::uint16_t CVlallUtils::pingCnt(DgmView dgm)
{
    return field<std::uint16_t>(dgm, vlall::OFS_PING_CNT);
}

std::uint8_t CVlallUtils::rxFanIndex(DgmView dgm)
{
    const bool stave = field<std::uint32_t>(dgm, vlall::OFS_TYPE) == vlall::TYPE_MST;
    return field<std::uint8_t>(dgm, stave ? vlall::OFS_MST_RX_FAN_INDEX : vlall::OFS_RX_FAN_INDEX);
}

std::string CVlallUtils::getDgmType(DgmView dgm) const
{
    if (vlall::OFS_TYPE + 4 > limit(dgm))
        return {};
    return std::string(dgm.data + vlall::OFS_TYPE, 4);
}

bool CVlallUtils::isDgmType(const std::string& dgm, const std::string& type) const
{
    return type.size() == 4 && vlall::OFS_TYPE + 4 <= limit(DgmView(dgm)) &&
           dgm.compare(vlall::OFS_TYPE, 4, type) == 0;
}

std::int64_t CVlallUtils::getDgmTimeNs(const tagDgmHeader* header) const
{
    if (!header)
        return 0;
    return std::int64_t(double(header->timeSec) * 1e9 + double(header->timeNanoSec));
}

std::int64_t CVlallUtils::getDgmTimeNs(DgmView dgm) const
{
    if (vlall::HEADER_SIZE > limit(dgm))
        return 0;
    return std::int64_t(double(vlall::readLE<std::uint32_t>(dgm.data + vlall::OFS_TIME_SEC)) * 1e9 +
                        double(vlall::readLE<std::uint32_t>(dgm.data + vlall::OFS_TIME_NANOSEC)));
}

bool CVlallUtils::checkDgmLength(const char* dgm, int length) const
{
    return dgm && length >= 4 &&
           vlall::readLE<std::uint32_t>(dgm + length - 4) == vlall::readLE<std::uint32_t>(dgm);
}

const char* CVlallUtils::partAt(DgmView dgm, std::size_t offset)
{
    return dgm.data && offset < limit(dgm) ? dgm.data + offset : nullptr;
}

const char* CVlallUtils::getCommonPart(DgmView mrz) const
{
    return partAt(mrz, vlall::OFS_CMN_PART);
}

// Each later part starts where the one before it, read through its own size field, ends.
// Offsets are computed as numbers first, so no pointer ever leaves the datagram.
const char* CVlallUtils::getPingInfo(DgmView mrz) const
{
    const std::size_t cmn = vlall::OFS_CMN_PART;
    if (!partAt(mrz, cmn + 1))
        return nullptr;
    return partAt(mrz, cmn + field<std::uint16_t>(mrz, cmn));
}

const char* CVlallUtils::getTxSectorInfo(DgmView mrz) const
{
    const char* pingInfo = getPingInfo(mrz);
    if (!pingInfo || bytesFrom(mrz, pingInfo) < 2)
        return nullptr;
    const std::size_t offset = std::size_t(pingInfo - mrz.data);
    return partAt(mrz, offset + field<std::uint16_t>(mrz, offset));
}

const char* CVlallUtils::getRxInfo(DgmView mrz) const
{
    const char* txSectors = getTxSectorInfo(mrz);
    if (!txSectors)
        return nullptr;
    const std::size_t pingInfo = std::size_t(getPingInfo(mrz) - mrz.data);
    const std::size_t sectorSizeAt = pingInfo + PING_INFO_TX_SECTOR_SIZE;
    const std::size_t end = limit(mrz);
    if (sectorSizeAt + 2 > end || OFS_NUM_TX_SECTORS + 2 > end)
        return nullptr;
    const std::size_t sectors =
        std::size_t(field<std::uint16_t>(mrz, OFS_NUM_TX_SECTORS)) * field<std::uint16_t>(mrz, sectorSizeAt);
    return partAt(mrz, std::size_t(txSectors - mrz.data) + sectors);
}

const char* CVlallUtils::getSoundings(DgmView mrz) const
{
    const char* rxInfo = getRxInfo(mrz);
    if (!rxInfo)
        return nullptr;
    const std::size_t offset = std::size_t(rxInfo - mrz.data);
    const std::size_t classesAt = offset + RX_INFO_NUM_EXTRA_CLASSES;
    if (classesAt + 2 > limit(mrz))
        return nullptr;
    return partAt(mrz, offset + field<std::uint16_t>(mrz, offset) +
                           EXTRA_CLASS_SIZE * field<std::uint16_t>(mrz, classesAt));
}
