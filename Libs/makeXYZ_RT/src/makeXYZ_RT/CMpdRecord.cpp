#include "makeXYZ_RT/CMpdRecord.h"

#include "util/CVlallUtils.h"

#include <cstring>

namespace
{

// Copies `n` bytes of the datagram from `from` to `to` in the record; bytes outside read as 0.
void copyField(char* record, std::size_t to, DgmView dgm, std::size_t from, std::size_t n)
{
    const std::size_t limit = CVlallUtils::limit(dgm);
    if (from <= limit && n <= limit - from)
        std::memcpy(record + to, dgm.data + from, n);
    else
        std::memset(record + to, 0, n);
}

// A part with a leading uint16 size lies wholly inside the datagram.
bool partInside(DgmView dgm, const char* part)
{
    if (part == nullptr)
        return false;
    const std::size_t available = CVlallUtils::bytesFrom(dgm, part);
    if (available < 2)
        return false;
    return vlall::readLE<std::uint16_t>(part) <= available;
}

} // namespace

CMpdRecord::CMpdRecord(LastBuilt* lastBuilt)
    : m_buffer(new char[BUFFER_SIZE]), m_pLastBuilt(lastBuilt != nullptr ? lastBuilt : &m_ownLastBuilt)
{
}

QByteArray CMpdRecord::build(DgmView mrz)
{
    if (mrz.data == nullptr)
        return QByteArray();
    if (m_pLastBuilt->repeats(CVlallUtils::pingCnt(mrz), CVlallUtils::rxFanIndex(mrz)))
        return QByteArray();

    const CVlallUtils& utils = *CVlallUtils::instance();
    const char* pingInfo = utils.getPingInfo(mrz);
    const char* rxInfo = utils.getRxInfo(mrz);
    const char* soundings = utils.getSoundings(mrz);
    if (!partInside(mrz, pingInfo) || !partInside(mrz, rxInfo) || soundings == nullptr)
        return QByteArray();

    writeHead(mrz, rxInfo);
    const std::size_t entries = writeEntries(mrz, soundings);
    const auto size = static_cast<std::uint32_t>(HEAD_SIZE + entries * ENTRY_SIZE);
    vlall::writeLE(m_buffer.get(), size);
    return QByteArray::fromRawData(m_buffer.get(), static_cast<int>(size));
}

void CMpdRecord::writeHead(DgmView mrz, const char* rxInfo)
{
    char* r = m_buffer.get();
    const std::size_t rx = static_cast<std::size_t>(rxInfo - mrz.data);
    std::memcpy(r + 4, "#MPD", 4);
    copyField(r, 8, mrz, 8, 12);   // header version, system id, model code, seconds, nanoseconds
    copyField(r, 20, mrz, 24, 12); // common part
    copyField(r, 32, mrz, 140, 8);
    copyField(r, 40, mrz, rx + 2, 4);  // main soundings, valid beams
    copyField(r, 44, mrz, rx + 26, 2); // extra detections
    std::memset(r + 46, 0, 2);
    copyField(r, 48, mrz, 136, 4);
    copyField(r, 52, mrz, rx + 8, 4);
    copyField(r, 56, mrz, 160, 16); // the ping's latitude and longitude
    copyField(r, 72, mrz, 156, 1);  // the ping's position flag
    std::memset(r + 73, 0, 7);
}

std::size_t CMpdRecord::writeEntries(DgmView mrz, const char* soundings)
{
    // The counts as the head holds them (0 where they lay outside the datagram).
    const auto mainCount = vlall::readLE<std::uint16_t>(m_buffer.get() + 40);
    const auto extraCount = vlall::readLE<std::uint16_t>(m_buffer.get() + 44);
    const std::size_t announced = static_cast<std::uint16_t>(mainCount + extraCount);
    const std::size_t inside = CVlallUtils::bytesFrom(mrz, soundings) / SOUNDING_STRIDE;
    std::size_t n = announced < inside ? announced : inside;
    if (n > MAX_ENTRIES)
        n = MAX_ENTRIES;
    char* entry = m_buffer.get() + HEAD_SIZE;
    const char* s = soundings;
    for (std::size_t k = 0; k < n; ++k, entry += ENTRY_SIZE, s += SOUNDING_STRIDE)
    {
        entry[0] = s[3];
        entry[1] = s[4];
        entry[2] = s[8];
        entry[3] = 0;
        std::memcpy(entry + 4, s + 16, 4);
        std::memcpy(entry + 8, s + 48, 8);
        std::memcpy(entry + 16, s + 88, 20);
        std::memcpy(entry + 36, s + 112, 2);
        std::memcpy(entry + 38, s + 38, 6);
    }
    return n;
}
