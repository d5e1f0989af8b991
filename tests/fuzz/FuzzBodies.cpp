#include "tests/fuzz/FuzzBodies.h"

#include "net/CTcpFrameParser.h"
#include "util/CDgmCheck.h"
#include "util/CDgmTypeMap.h"
#include "util/CVlallUtils.h"
#include "util/PositionFunctions.h"
#include "util/SounderModels.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads the first and the last byte a part is said to have, so the sanitizer sees a bad bound.
void touch(DgmView dgm, const char* part)
{
    const std::size_t n = CVlallUtils::bytesFrom(dgm, part);
    require(part == nullptr || n > 0);
    if (n > 0)
    {
        volatile char first = part[0];
        volatile char last = part[n - 1];
        (void)first;
        (void)last;
    }
}

} // namespace

void fuzzDatagramChecks(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const DgmView dgm(bytes, size);

    const CDgmCheckResult results[] = {CDgmCheck::checkMarker(dgm), CDgmCheck::checkSizeVerification(dgm),
                                       CDgmCheck::checkConsistency(dgm, true),
                                       CDgmCheck::checkConsistency(dgm, false),
                                       CDgmCheck::checkSounder(dgm, sounder::VXB1, 7)};
    for (const CDgmCheckResult& result : results)
        require(result.ok() == result.text().empty());
    const bool passed = results[0] && results[1] && results[2];
    const int id = CDgmTypeMap::signalId(dgm);
    require(!passed || id != CDgmTypeMap::NO_SIGNAL);
    if (passed)
    {
        const std::size_t walkable = CDgmCheck::walkableLength(dgm);
        require(walkable >= vlall::readLE<std::uint32_t>(bytes) && walkable <= size);
    }

    const CVlallUtils& utils = *CVlallUtils::instance();
    require(utils.getDgmType(dgm).size() % 4 == 0);
    utils.getDgmTimeNs(dgm);
    utils.isDgmType(std::string(bytes, size), "#MRZ");
    utils.checkDgmLength(size ? bytes : nullptr, int(std::min<std::size_t>(size, 0x7FFFFFFF)));
    CVlallUtils::partition(dgm);
    CVlallUtils::pingCnt(dgm);
    CVlallUtils::rxFanIndex(dgm);
    for (const char* part : {utils.getCommonPart(dgm), utils.getPingInfo(dgm), utils.getTxSectorInfo(dgm),
                             utils.getRxInfo(dgm), utils.getSoundings(dgm)})
        touch(dgm, part);

    auto out = std::make_unique<char[]>(size + 1);
    checkPositionJump(dgm, dgm, DgmView(bytes + size / 2, size - size / 2), out.get(), size, 3000, false,
                      ELLIPSOID_WGS84);
}

void fuzzTcpFraming(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    const std::size_t chunk = std::size_t(data[0]) + 1;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const std::size_t len = size - 1;

    ua::pusocktcp::frame_parser parser;
    std::size_t delivered = 0;
    bool ok = true;
    for (std::size_t at = 0; at < len && ok; at += chunk)
    {
        ok = parser.feed(stream + at, std::min(chunk, len - at),
                         [&](ua::pusocktcp::tcp_record record)
                         {
                             // Each record is whole, in range, and exactly the next bytes of the stream.
                             require(record.size() >= 4 && record.size() <= 0x4FFFF);
                             require(vlall::readLE<std::uint32_t>(record.data()) == record.size());
                             require(delivered + record.size() <= len);
                             require(std::memcmp(record.data(), stream + delivered, record.size()) == 0);
                             delivered += record.size();
                         });
    }
    require(ok != parser.failed());
    if (parser.failed())
        require(parser.bad_length() < 4 || parser.bad_length() > 0x4FFFF);
}
