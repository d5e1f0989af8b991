#include "tests/support/DatagramBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qrxtest
{

namespace
{

// Ping-info bytes the accessors and the interpolator read.
constexpr std::size_t PING_INFO_NUM_TX_SECTORS = 92;
constexpr std::size_t PING_INFO_TX_SECTOR_SIZE = 94;
constexpr std::size_t PING_INFO_POSITION_INFO = 120;
constexpr std::size_t PING_INFO_POSITION_STATUS = 121;
constexpr std::size_t PING_INFO_LATITUDE = 124;
constexpr std::size_t PING_INFO_LONGITUDE = 132;
// Receive-info bytes.
constexpr std::size_t RX_INFO_MAX_SOUNDINGS = 2;
constexpr std::size_t RX_INFO_VALID_SOUNDINGS = 4;
constexpr std::size_t RX_INFO_SOUNDING_SIZE = 6;
constexpr std::size_t RX_INFO_EXTRA_DETECTIONS = 26;
constexpr std::size_t RX_INFO_EXTRA_CLASSES = 28;
constexpr std::size_t RX_INFO_CLASS_SIZE = 30;
constexpr std::size_t EXTRA_CLASS_SIZE = 4;
// "#SKM" info part and sample.
constexpr std::size_t SKM_INFO_SIZE = 12;
constexpr std::size_t SKM_SAMPLE_HEADING = 48;

// A region of `size` bytes whose byte i reads uint8(i).
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(std::uint8_t(i));
    return bytes;
}

// Writes `value` at `offset` of a part that may be shorter than the field (a truncated test
// layout): only the bytes inside the part are written.
template <class T> void putClipped(std::string& part, std::size_t offset, T value)
{
    char bytes[sizeof(T)];
    vlall::writeLE(bytes, value);
    for (std::size_t i = 0; i < sizeof(T) && offset + i < part.size(); ++i)
        part[offset + i] = bytes[i];
}

std::string commonPart(std::uint16_t size, std::uint16_t pingCnt, std::uint8_t byte4, std::uint8_t byte5,
                       std::uint8_t byte6 = 0, std::uint8_t byte7 = 0)
{
    std::string part(size, '\0');
    putClipped(part, 0, size);
    putClipped(part, 2, pingCnt);
    putClipped(part, 4, byte4);
    putClipped(part, 5, byte5);
    putClipped(part, 6, byte6);
    putClipped(part, 7, byte7);
    return part;
}

std::size_t commonPartSize(const std::string& dgm)
{
    return dgm.size() >= vlall::OFS_CMN_PART + 2
               ? vlall::readLE<std::uint16_t>(dgm.data() + vlall::OFS_CMN_PART)
               : 0;
}

// Bytes of the common part every later partition repeats: "#MST" always its own, "#MRZ" from
// version 3 and "#MWC" from version 2 the first partition's; none otherwise.
bool repeatsCommonPart(std::uint32_t type, std::uint8_t version)
{
    return type == vlall::TYPE_MST || (type == vlall::TYPE_MRZ && version >= 3) ||
           (type == vlall::TYPE_MWC && version >= 2);
}

} // namespace

DatagramBuilder::DatagramBuilder(std::string_view type, const DgmHeaderSpec& header) : m_header(header)
{
    std::memset(m_type, 0, sizeof(m_type));
    std::memcpy(m_type, type.data(), std::min<std::size_t>(type.size(), sizeof(m_type)));
}

DatagramBuilder& DatagramBuilder::header(const DgmHeaderSpec& header)
{
    m_header = header;
    return *this;
}

DatagramBuilder& DatagramBuilder::append(std::string_view bytes)
{
    m_body.append(bytes.data(), bytes.size());
    return *this;
}

DatagramBuilder& DatagramBuilder::appendZeros(std::size_t count)
{
    m_body.append(count, '\0');
    return *this;
}

DatagramBuilder& DatagramBuilder::appendPartition(std::uint16_t numOfDgms, std::uint16_t dgmNum)
{
    appendLE(numOfDgms);
    return appendLE(dgmNum);
}

DatagramBuilder& DatagramBuilder::leadingSize(std::uint32_t size)
{
    m_leadingSet = true;
    m_leading = size;
    return *this;
}

DatagramBuilder& DatagramBuilder::trailingSize(std::uint32_t size)
{
    m_trailingSet = true;
    m_trailing = size;
    return *this;
}

DatagramBuilder& DatagramBuilder::withoutTrailer()
{
    m_trailer = false;
    return *this;
}

std::string DatagramBuilder::build() const
{
    const std::size_t total = vlall::HEADER_SIZE + m_body.size() + (m_trailer ? vlall::TRAILER_SIZE : 0);
    const std::uint32_t size = std::uint32_t(total);
    tagDgmHeader head{};
    head.dgmSize = m_leadingSet ? m_leading : size;
    std::memcpy(head.dgmType, m_type, sizeof(m_type));
    head.dgmVersion = m_header.version;
    head.systemID = m_header.systemId;
    head.echoSounderID = m_header.echoSounderId;
    head.timeSec = m_header.timeSec;
    head.timeNanoSec = m_header.timeNanoSec;

    std::string dgm(total, '\0');
    std::memcpy(dgm.data(), &head, sizeof(head));
    std::memcpy(dgm.data() + vlall::HEADER_SIZE, m_body.data(), m_body.size());
    if (m_trailer)
        vlall::writeLE(dgm.data() + total - vlall::TRAILER_SIZE, m_trailingSet ? m_trailing : size);
    return dgm;
}

std::string makeMrz(const MrzSpec& spec, MrzLayout* layout)
{
    DatagramBuilder dgm("#MRZ", spec.header);
    dgm.appendPartition(spec.numOfDgms, spec.dgmNum);
    MrzLayout at;
    at.commonPart = vlall::OFS_CMN_PART;
    dgm.append(commonPart(spec.cmnPartSize, spec.pingCnt, spec.rxFansPerPing, spec.rxFanIndex));

    at.pingInfo = vlall::HEADER_SIZE + dgm.bodySize();
    std::string pingInfo(spec.pingInfoSize, '\0');
    putClipped(pingInfo, 0, spec.pingInfoSize);
    putClipped(pingInfo, PING_INFO_NUM_TX_SECTORS, spec.numTxSectors);
    putClipped(pingInfo, PING_INFO_TX_SECTOR_SIZE, spec.txSectorSize);
    putClipped(pingInfo, PING_INFO_POSITION_INFO, spec.positionInfo);
    putClipped(pingInfo, PING_INFO_POSITION_STATUS, spec.positionStatus);
    putClipped(pingInfo, PING_INFO_LATITUDE, spec.latitude);
    putClipped(pingInfo, PING_INFO_LONGITUDE, spec.longitude);
    dgm.append(pingInfo);

    at.txSectors = vlall::HEADER_SIZE + dgm.bodySize();
    for (std::uint16_t k = 0; k < spec.numTxSectors; ++k)
    {
        std::string sector(spec.txSectorSize, '\0');
        putClipped(sector, 0, std::uint8_t(k)); // the sector's index
        dgm.append(sector);
    }

    at.rxInfo = vlall::HEADER_SIZE + dgm.bodySize();
    std::string rxInfo(spec.rxInfoSize, '\0');
    putClipped(rxInfo, 0, spec.rxInfoSize);
    putClipped(rxInfo, RX_INFO_MAX_SOUNDINGS, spec.numSoundings);
    putClipped(rxInfo, RX_INFO_VALID_SOUNDINGS, spec.numSoundings);
    putClipped(rxInfo, RX_INFO_SOUNDING_SIZE, spec.soundingSize);
    putClipped(rxInfo, RX_INFO_EXTRA_DETECTIONS, spec.numExtraDetections);
    putClipped(rxInfo, RX_INFO_EXTRA_CLASSES, spec.numExtraDetectionClasses);
    putClipped(rxInfo, RX_INFO_CLASS_SIZE, std::uint16_t(EXTRA_CLASS_SIZE));
    dgm.append(rxInfo);

    at.extraDetectionClasses = vlall::HEADER_SIZE + dgm.bodySize();
    dgm.appendZeros(EXTRA_CLASS_SIZE * spec.numExtraDetectionClasses);

    at.soundings = vlall::HEADER_SIZE + dgm.bodySize();
    const std::size_t soundings = std::size_t(spec.numSoundings) + spec.numExtraDetections;
    for (std::size_t k = 0; k < soundings; ++k)
    {
        std::string sounding(spec.soundingSize, '\0');
        for (std::size_t b = 0; b < sounding.size(); ++b)
            sounding[b] = char(std::uint8_t(k + b));
        putClipped(sounding, 0, std::uint16_t(k));
        dgm.append(sounding);
    }

    at.seabedImage = vlall::HEADER_SIZE + dgm.bodySize();
    dgm.append(pattern(spec.seabedImageBytes));
    at.trailer = vlall::HEADER_SIZE + dgm.bodySize();
    if (layout)
        *layout = at;
    return dgm.build();
}

std::string makeSpo(const SpoSpec& spec)
{
    tagSpoData data{};
    data.cmnPartSize = sizeof(tagSpoData);
    data.sensorSystem = spec.sensorSystem;
    data.sensorStatus = spec.sensorStatus;
    data.sensorTimeSec = spec.sensorTimeSec;
    data.sensorTimeNanoSec = spec.sensorTimeNanoSec;
    data.posFixQuality_m = spec.quality_m;
    data.latitude_deg = spec.latitude_deg;
    data.longitude_deg = spec.longitude_deg;
    data.speedOverGround_mPerSec = spec.speed_mPerSec;
    data.courseOverGround_deg = spec.course_deg;
    data.ellipsoidHeight_m = spec.ellipsoidHeight_m;
    DatagramBuilder dgm("#SPO", spec.header);
    dgm.append(std::string_view(reinterpret_cast<const char*>(&data), sizeof(data)));
    dgm.append(spec.sensorText);
    return dgm.build();
}

std::string makeMwc(const MwcSpec& spec)
{
    DatagramBuilder dgm("#MWC", spec.header);
    dgm.appendPartition(spec.numOfDgms, spec.dgmNum);
    dgm.append(commonPart(spec.cmnPartSize, spec.pingCnt, spec.rxFansPerPing, spec.rxFanIndex,
                          spec.swathsPerPing, spec.swathNumber));
    dgm.append(pattern(spec.payloadSize));
    return dgm.build();
}

std::string makeMst(const MstSpec& spec)
{
    DatagramBuilder dgm("#MST", spec.header);
    dgm.appendPartition(spec.numOfDgms, spec.dgmNum);
    dgm.append(commonPart(spec.cmnPartSize, spec.pingCnt, spec.rxFanIndex, 0));
    dgm.append(pattern(spec.payloadSize));
    return dgm.build();
}

std::string makeSkm(const SkmSpec& spec)
{
    DatagramBuilder dgm("#SKM", spec.header);
    std::string info(SKM_INFO_SIZE, '\0');
    putClipped(info, 0, std::uint16_t(SKM_INFO_SIZE));
    putClipped(info, 2, spec.sensorSystem);
    putClipped(info, 3, spec.sensorStatus);
    putClipped(info, 4, spec.sensorInputFormat);
    putClipped(info, 6, std::uint16_t(spec.headings.size()));
    putClipped(info, 8, spec.bytesPerSample);
    putClipped(info, 10, spec.dataContents);
    dgm.append(info);
    for (float heading : spec.headings)
    {
        std::string sample(spec.bytesPerSample, '\0');
        putClipped(sample, SKM_SAMPLE_HEADING, heading);
        dgm.append(sample);
    }
    return dgm.build();
}

std::string makeGeneric(std::string_view type, const DgmHeaderSpec& header, std::size_t bodySize)
{
    return DatagramBuilder(type, header).append(pattern(bodySize)).build();
}

PartitionSet splitIntoPartitions(const std::string& whole, int count)
{
    const std::size_t cmnSize = commonPartSize(whole);
    const std::size_t bodyStart = vlall::OFS_CMN_PART + cmnSize;
    if (count < 1 || whole.size() < bodyStart + vlall::TRAILER_SIZE)
        throw std::invalid_argument("splitIntoPartitions: not a whole multi-part datagram");

    const tagDgmHeader head = vlall::readLE<tagDgmHeader>(whole.data());
    const std::uint32_t type = vlall::readLE<std::uint32_t>(head.dgmType);
    const std::string cmn = whole.substr(vlall::OFS_CMN_PART, cmnSize);
    const std::string rest = whole.substr(bodyStart, whole.size() - vlall::TRAILER_SIZE - bodyStart);
    const std::string_view type4(head.dgmType, 4);
    const DgmHeaderSpec spec{head.dgmVersion, head.systemID, head.echoSounderID, head.timeSec,
                             head.timeNanoSec};

    PartitionSet set;
    std::size_t taken = 0;
    for (int k = 1; k <= count; ++k)
    {
        const std::size_t share = (rest.size() - taken) / std::size_t(count - k + 1);
        DatagramBuilder part(type4, spec);
        part.appendPartition(std::uint16_t(count), std::uint16_t(k));
        if (k == 1 || repeatsCommonPart(type, head.dgmVersion))
            part.append(cmn);
        part.append(std::string_view(rest).substr(taken, share));
        taken += share;
        set.partitions.push_back(part.build());
    }

    set.expectedJoin = whole;
    putU16(set.expectedJoin, vlall::OFS_NUM_OF_DGMS, 1);
    putU16(set.expectedJoin, vlall::OFS_DGM_NUM, 1);
    return set;
}

void putU8(std::string& dgm, std::size_t offset, std::uint8_t value)
{
    putClipped(dgm, offset, value);
}

void putU16(std::string& dgm, std::size_t offset, std::uint16_t value)
{
    putClipped(dgm, offset, value);
}

void putU32(std::string& dgm, std::size_t offset, std::uint32_t value)
{
    putClipped(dgm, offset, value);
}

void putF32(std::string& dgm, std::size_t offset, float value)
{
    putClipped(dgm, offset, value);
}

void putF64(std::string& dgm, std::size_t offset, double value)
{
    putClipped(dgm, offset, value);
}

} // namespace qrxtest
