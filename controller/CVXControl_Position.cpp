// Position prediction: while no fix comes, the track is continued by dead reckoning.
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"

#include <log4cplus/loggingmacros.h>

void CVXControl::JobPosCheck(CORVSignal*& signal)
{
    if (enterJob("JobPosCheck", signal))
        return;
    signal->freeData();
    if (m_pCommandIo && m_pCommandIo->stopped())
        LOG4CPLUS_ERROR(m_logger, "io_context is stopped");
    m_positionCheck.setSettings({m_bJumpCheckOn, m_iJumpLimit, m_iMaxPrediction});
    if (const std::optional<std::string> predicted = m_positionCheck.predict())
    {
        std::unique_ptr<char[]> bytes(new char[predicted->size()]);
        predicted->copy(bytes.get(), predicted->size());
        CORVSignal* record =
            new CORVSignal(qrxsig::Q_DATAGRAM, this, std::move(bytes), static_cast<int>(predicted->size()));
        JobRouteSig(record);
        delete record;
    }
    if (m_iPredictionOn != 0 && m_iPredictionIntervalMs > 0)
        CApplFsm<CVXControl, CORVSignal>::startTimer(qrxsig::POSITION_TIMEOUT, m_iPredictionIntervalMs,
                                                     std::unique_ptr<char[]>(), 0);
}
