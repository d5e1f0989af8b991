// The log-and-route jobs, the default jobs of the waiting, logging and ping-stopped states,
// and the interpolation gate in front of them.
#include "controller/CInterpolationGate.h"
#include "controller/CLineFileSet.h"
#include "controller/CPositionCheck.h"
#include "controller/CSounderFilter.h"
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"
#include "distribution/CProjection.h"
#include "util/CVlallUtils.h"
#include "VLUtils/CCalcPingPos.h"

#include <log4cplus/loggingmacros.h>

#include <QDebug>

#include <algorithm>

// What one log-and-route job does beyond routing.
struct CVXControl::tagRoadJob
{
    const char* name;
    bool routing;     // a routing job: position records (id 81) are checked as predictions
    bool filter;      // only the controller's own sounder
    bool passive;     // keeps the latest datagram time
    bool log;         // writes to the open line or default file
    bool waterColumn; // and to the water-column writer
    bool keep;        // keeps the additional-log datagrams for the next line
};

namespace
{

// The user value that marks a ping handed back by the interpolator: it never goes there again.
const int32_t HANDED_BACK = 0x49504F4C;

// The position of a "#SPO", read for the UTM set-up.
const std::size_t SPO_LATITUDE = 40;
const std::size_t SPO_LONGITUDE = 48;
const std::size_t SPO_POSITION_END = SPO_LONGITUDE + sizeof(double);

DgmView viewOf(const CORVSignal& signal)
{
    return DgmView(signal.data(), signal.dataLen() > 0 ? static_cast<std::size_t>(signal.dataLen()) : 0);
}

} // namespace

void CVXControl::logAndRoute(CORVSignal*& signal, const tagRoadJob& job)
{
    if (signal->m_bTimeSignal)
    {
        if (job.passive && passiveRepeatDropped(*signal))
            signal->freeData();
        else
            routeSignal(signal);
        return;
    }
    const DgmView view = viewOf(*signal);
    if (job.filter && !CSounderFilter::accepts(view, m_iFilterModelCode, m_iSerialNumber))
    {
        LOG4CPLUS_INFO(m_logger, "Data from unknown sounder received");
        signal->freeData();
        return;
    }
    const int id = signal->getSignalId();
    const bool datagram = CLineFileSet::isPuDatagram(id, view.data, view.len);
    if (job.passive)
        keepPassiveCopies(*signal, datagram);

    std::optional<std::string> substitute;
    if (id == qrxsig::Q_DATAGRAM && job.routing)
    {
        // A predicted position: checked as one, and sent as a record of its own.
        substitute = m_positionCheck.check(view, true);
        routePositionRecord(substitute ? *substitute : std::string(view.data, view.len), true);
        signal->freeData();
        return;
    }
    if (id == VXX_POSITION && CPositionCheck::isValidFix(view))
        positionStep(*signal, substitute);
    if (id == VXX_ATTITUDE_VELOCITY)
    {
        if (const std::optional<int32_t> heading = CPositionCheck::skmHeading(view))
            m_iHeading = *heading;
    }
    const bool keep = job.keep && std::find(m_lstAdditionalLog.begin(), m_lstAdditionalLog.end(), id) !=
                                      m_lstAdditionalLog.end();
    if (keep)
        m_lstKeep.push_back(std::make_unique<CORVSignal>(*signal));
    if (job.log)
    {
        writeRawLog(*signal);
        if (job.waterColumn)
            LogToWCOLFile(*signal, false);
        m_unlogged.written();
    }
    else if (datagram && !keep && preparingFirstFile())
        m_unlogged.count();
    if (substitute)
    {
        // A position jump: the substitute's record goes instead of the fix.
        routePositionRecord(*substitute, true);
        signal->freeData();
        return;
    }
    routeSignal(signal);
}

bool CVXControl::preparingFirstFile() const
{
    const int state = getState();
    return state == NEW_PREP_LOGGING || state == NEW_PREP_NEW_9999_LINE || state == NEW_P_PREP_LOGGING ||
           state == NEW_P_PREP_NEW_9999_LINE;
}

bool CVXControl::positionStep(const CORVSignal& spo, std::optional<std::string>& substitute)
{
    const DgmView view = viewOf(spo);
    m_positionCheck.setSettings({m_bJumpCheckOn, m_iJumpLimit, m_iMaxPrediction});
    m_positionCheck.noteRealFix(view);
    stopTimer(qrxsig::POSITION_TIMEOUT);
    substitute = m_positionCheck.check(view, false);
    if (!substitute)
        makeQDatagram(spo, m_posOffsets.x, m_posOffsets.y, false);
    if (m_iPredictionOn != 0 && m_iPredictionIntervalMs > 0)
        CApplFsm<CVXControl, CORVSignal>::startTimer(qrxsig::POSITION_TIMEOUT, m_iPredictionIntervalMs,
                                                     std::unique_ptr<char[]>(), 0);
    return substitute.has_value();
}

void CVXControl::routePositionRecord(const std::string& spo, bool standard)
{
    std::unique_ptr<char[]> bytes(new char[spo.size() > 0 ? spo.size() : 1]);
    spo.copy(bytes.get(), spo.size());
    const CORVSignal record(qrxsig::Q_DATAGRAM, this, std::move(bytes), static_cast<int>(spo.size()));
    makeQDatagram(record, m_posOffsets.x, m_posOffsets.y, standard);
}

void CVXControl::JobRouteSig(CORVSignal*& signal)
{
    static const tagRoadJob job{"JobRouteSig", true, false, false, false, false, false};
    if (!enterJob(job.name, signal))
        logAndRoute(signal, job);
}

void CVXControl::JobLogAndRouteSig(CORVSignal*& signal)
{
    static const tagRoadJob job{"JobLogAndRouteSig", false, true, false, true, true, false};
    if (!enterJob(job.name, signal))
        logAndRoute(signal, job);
}

void CVXControl::JobLogDefaultAndRouteSig(CORVSignal*& signal)
{
    static const tagRoadJob job{"JobLogDefaultAndRouteSig", false, true, false, true, false, true};
    if (!enterJob(job.name, signal))
        logAndRoute(signal, job);
}

void CVXControl::JobAddLogAndRouteSig(CORVSignal*& signal)
{
    static const tagRoadJob job{"JobAddLogAndRouteSig", false, false, false, false, false, true};
    if (!enterJob(job.name, signal))
        logAndRoute(signal, job);
}

void CVXControl::JobPassiveRouteSig(CORVSignal*& signal)
{
    static const tagRoadJob job{"JobPassiveRouteSig", true, false, true, false, false, false};
    if (!enterJob(job.name, signal))
        logAndRoute(signal, job);
}

void CVXControl::JobPassiveLogAndRouteSig(CORVSignal*& signal)
{
    static const tagRoadJob job{"JobPassiveLogAndRouteSig", false, true, true, true, true, false};
    if (!enterJob(job.name, signal))
        logAndRoute(signal, job);
}

void CVXControl::JobPassiveLogDefaultAndRouteSig(CORVSignal*& signal)
{
    static const tagRoadJob job{"JobPassiveLogDefaultAndRouteSig", false, true, true, true, false, true};
    if (!enterJob(job.name, signal))
        logAndRoute(signal, job);
}

void CVXControl::JobPassiveAddLogAndRouteSig(CORVSignal*& signal)
{
    static const tagRoadJob job{"JobPassiveAddLogAndRouteSig", false, false, true, false, false, true};
    if (!enterJob(job.name, signal))
        logAndRoute(signal, job);
}

void CVXControl::JobAddToIntpolBuf(CORVSignal*& signal)
{
    if (enterJob("JobAddToIntpolBuf", signal))
        return;
    const DgmView view = viewOf(*signal);
    if (signal->getSignalId() == VXX_POSITION && !m_bUtmSetUp &&
        CVlallUtils::limit(view) >= SPO_POSITION_END)
    {
        m_bUtmSetUp = true;
        projectionInstance()->makeUtmProjSetup(CVlallUtils::field<double>(view, SPO_LATITUDE),
                                               CVlallUtils::field<double>(view, SPO_LONGITUDE));
    }
    if (signal->m_bTimeSignal)
    {
        routeSignal(signal);
        return;
    }
    if (!m_bPartitioned && m_bInterpolate && interpolationGate(*signal))
        return;
    switch (getState())
    {
    case NEW_WAIT_START:
    case NEW_PREP_LOGGING:
        JobRouteSig(signal);
        break;
    case NEW_LOGGING_ACTIVE:
    case NEW_PREP_NORMAL_LINE:
    case NEW_PREP_9999_LINE:
        JobLogAndRouteSig(signal);
        break;
    case NEW_LOGGING_STOPPED:
        JobLogDefaultAndRouteSig(signal);
        break;
    case NEW_PING_STOPPED:
    case NEW_PREP_NEW_9999_LINE:
        JobAddLogAndRouteSig(signal);
        break;
    case NEW_P_WAIT_START:
    case NEW_P_PREP_LOGGING:
        JobPassiveRouteSig(signal);
        break;
    case NEW_P_LOGGING_ACTIVE:
    case NEW_P_PREP_NORMAL_LINE:
    case NEW_P_PREP_9999_LINE:
        JobPassiveLogAndRouteSig(signal);
        break;
    case NEW_P_LOGGING_STOPPED:
        JobPassiveLogDefaultAndRouteSig(signal);
        break;
    case NEW_P_PING_STOPPED:
    case NEW_P_PREP_NEW_9999_LINE:
        JobPassiveAddLogAndRouteSig(signal);
        break;
    default:
        traceJob("JobDisregardSig");
        signal->freeData();
        break;
    }
}

// A ping the interpolator takes comes back through JobhandleInterpolVal; true when it was taken
// (its data is then freed here). A valid fix goes to the interpolator as a copy and on as well.
bool CVXControl::interpolationGate(CORVSignal& signal)
{
    const DgmView view = viewOf(signal);
    const int id = signal.getSignalId();
    if (id == VXX_RANGE_AND_DEPTH && signal.m_iUserValue != HANDED_BACK &&
        CInterpolationGate::wantsInterpolation(view, m_bForceInterpolation))
    {
        // A ping the interpolator cannot hold (no room for the position, no time, a twin
        // waiting) is logged as it came.
        if (!calcPingPosInstance()->putInBuffer(signal.data(), signal.dataLen()))
            return false;
        traceJob("JobDisregardSig");
        signal.freeData();
        return true;
    }
    if (id == VXX_POSITION && CPositionCheck::isValidFix(view))
        calcPingPosInstance()->putInBuffer(signal.data(), signal.dataLen());
    return false;
}

// The pings that came while the file open now was: those the interpolator handed back that still
// wait in the internal queue, then those it holds. The take comes first: a run hands back under
// the interpolator's lock, so once the take has it, every ping handed back before is queued.
void CVXControl::logWaitingPings(void (CVXControl::*job)(CORVSignal*&))
{
    CCalcPingPos::HandBacks held;
    if (!m_bPartitioned && m_bInterpolate)
        held = calcPingPosInstance()->takeWaitingPings();
    const auto handedBack = [](const CFsmSignal& signal)
    {
        return signal.getSignalId() == VXX_RANGE_AND_DEPTH && signal.m_iUserValue == HANDED_BACK &&
               dynamic_cast<const CORVSignal*>(&signal) != nullptr;
    };
    for (std::unique_ptr<CFsmSignal>& queued : takeInternalInputs(handedBack))
    {
        auto* ping = static_cast<CORVSignal*>(queued.release());
        (this->*job)(ping);
        delete ping;
    }
    for (auto& [bytes, len] : held)
    {
        auto* ping = new CORVSignal(VXX_RANGE_AND_DEPTH, this, std::move(bytes), len);
        ping->m_iUserValue = HANDED_BACK;
        (this->*job)(ping);
        delete ping;
    }
}

// Runs on the main thread: the ping goes to the back of the internal queue, handled with the
// next external signal. The slot takes over the datagram array.
void CVXControl::JobhandleInterpolVal(char* datagram, int len)
{
    std::unique_ptr<char[]> bytes(datagram);
    const DgmView view(datagram, len > 0 ? static_cast<std::size_t>(len) : 0);
    if (!view.has(vlall::OFS_TYPE, 4) ||
        vlall::readLE<uint32_t>(datagram + vlall::OFS_TYPE) != vlall::TYPE_MRZ)
        return;
    if (m_bWriteLogDebug)
    {
        traceData("PingCnt: %i :: Latitude: %e :: Longitude: %e", CVlallUtils::pingCnt(view),
                  CVlallUtils::field<double>(view, 160), CVlallUtils::field<double>(view, 168));
        const tagDgmPartition partition = CVlallUtils::partition(view);
        qDebug().noquote().nospace() << "Intrp: #MRZ pingcnt: " << CVlallUtils::pingCnt(view) << " "
                                     << partition.dgmNum << "/" << partition.numOfDgms;
    }
    auto* ping = new CORVSignal(VXX_RANGE_AND_DEPTH, this, std::move(bytes), len);
    ping->m_iUserValue = HANDED_BACK;
    putInternalInput(ping);
}

void CVXControl::JobhandleInterpolError(QString errmess, char* datagram, int len)
{
    // The array is ours whatever it holds.
    std::unique_ptr<char[]> bytes(datagram);
    if (!errmess.isEmpty())
        traceData("%s", errmess.toLocal8Bit().constData());
    const DgmView view(datagram, len > 0 ? static_cast<std::size_t>(len) : 0);
    if (!view.has(vlall::OFS_TYPE, 4))
        return;
    const auto type = vlall::readLE<uint32_t>(datagram + vlall::OFS_TYPE);
    if (type == vlall::TYPE_MRZ || type == vlall::TYPE_SPO)
        traceJob("JobDisregardSig");
}
