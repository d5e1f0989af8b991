#pragma once
// A stand-in for the processing engine: the current datagram, its fan record and the ping's beam
// records, all set by the test.

#include "makeXYZ_RT/CPingEngine.h"

#include "util/VlallTypes.h"

#include <string>

namespace qrxtest
{

struct tagBeam
{
    double x, y, z;
    unsigned char status = 0;
    int validA = 1, validB = 1;
};

class StubPingEngine : public CPingEngine
{
public:
    const char* currentDatagram() const override { return m_current.empty() ? nullptr : m_current.data(); }
    int currentLength() const override { return int(m_current.size()); }
    const char* currentFanRecord() const override
    {
        return m_fanRecord.empty() ? nullptr : m_fanRecord.data();
    }
    char* beamRecords() override { return m_beams.empty() ? nullptr : m_beams.data(); }
    int beamCount() const override { return int(m_beams.size() / beamrec::SIZE); }

    void setCurrent(std::string dgm, std::string fanRecord = {})
    {
        m_current = std::move(dgm);
        m_fanRecord = std::move(fanRecord);
    }
    void setFanRecord(std::string record) { m_fanRecord = std::move(record); }
    double beamDepth(int k) const
    {
        return vlall::readLE<double>(&m_beams[std::size_t(k) * beamrec::SIZE + beamrec::OFS_Z]);
    }
    void addBeam(const tagBeam& beam)
    {
        std::string bytes(beamrec::SIZE, '\0');
        vlall::writeLE(&bytes[beamrec::OFS_X], beam.x);
        vlall::writeLE(&bytes[beamrec::OFS_Y], beam.y);
        vlall::writeLE(&bytes[beamrec::OFS_Z], beam.z);
        bytes[beamrec::OFS_STATUS] = char(beam.status);
        vlall::writeLE(&bytes[beamrec::OFS_VALID_A], beam.validA);
        vlall::writeLE(&bytes[beamrec::OFS_VALID_B], beam.validB);
        m_beams += bytes;
    }

private:
    std::string m_current;
    std::string m_fanRecord;
    std::string m_beams;
};

} // namespace qrxtest
