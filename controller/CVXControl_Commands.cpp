// The suite's command jobs: logging-state query, water-column and stave
// switches, the parameter-datagram request, terminate, and dropping.
#include "controller/CStatusSentence.h"
#include "controller/CSuiteProtocol.h"
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"
#include "net/CUDPClient.h"
#include "platform/ProcessControl.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{

// Time the terminating job leaves the last sends before the window ends the process.
const auto TERMINATE_GRACE = std::chrono::seconds(2);

} // namespace

bool CVXControl::commandValue(const CORVSignal& signal, bool& on)
{
    if (signal.data() == nullptr || signal.dataLen() < 1)
        return false;
    const std::string text(signal.data(), signal.dataLen());
    const std::size_t colon = text.find(':');
    // A value without text after the ':' (or without ':') reads as 0.
    std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    value = value.substr(0, value.find_first_of("\n\r"));
    on = std::atoi(value.c_str()) != 0;
    return true;
}

void CVXControl::sendRequestText(const std::string& text)
{
    if (!ua::pusockudp::sendOnce(text, "127.0.0.1", m_iRequestPort))
        LOG4CPLUS_WARN(m_logger, "Could not send to 127.0.0.1:" << m_iRequestPort << ": " << text);
}

void CVXControl::sendStatusToSubscriber(const char* tag)
{
    if (!m_pDatagramSubscriber)
        return;
    const std::string sentence = buildStatusSentence(tag);
    m_pDatagramSubscriber->sendDatagram(QString::fromLatin1(sentence.data(), CStatusSentence::TYPE_LEN),
                                        QByteArray(sentence.data(), static_cast<int>(sentence.size())));
}

void CVXControl::JobLoggingActive(CORVSignal*& signal)
{
    if (enterJob("JobLoggingActive", signal))
        return;
    signal->freeData();
    routeText(qrxsig::VLORV_4, CSuiteProtocol::makeMsg4(true));
}

void CVXControl::JobLoggingStopped(CORVSignal*& signal)
{
    if (enterJob("JobLoggingStopped", signal))
        return;
    signal->freeData();
    routeText(qrxsig::VLORV_4, CSuiteProtocol::makeMsg4(false));
}

void CVXControl::changeWaterColumn(CORVSignal*& signal, bool display)
{
    bool on = false;
    const bool hasValue = commandValue(*signal, on);
    signal->freeData();
    if (!hasValue)
        return;
    const bool before = m_bWcLog || m_bWcDisplay;
    if (display)
    {
        m_bWcDisplay = on;
        traceData("\nINFO: Water column window is: %s", on ? "OPEN" : "CLOSED.");
    }
    else
    {
        m_bWcLog = on;
        traceData("\nINFO: Water column log is changed to: %s", on ? "ON" : "OFF.");
    }
    const bool after = m_bWcLog || m_bWcDisplay;
    if (!m_bWcForce && after == before)
        return;
    const std::string name = sounderName();
    const std::string text = after ? CSuiteProtocol::makeMsg461(name) : CSuiteProtocol::makeMsg460(name);
    sendRequestText(text);
    LOG4CPLUS_INFO(m_logger, text);
    m_bWcForce = false;
}

void CVXControl::JobChgWaterColLog(CORVSignal*& signal)
{
    if (enterJob("JobChgWaterColLog", signal))
        return;
    changeWaterColumn(signal, false);
}

void CVXControl::JobChgWaterColPD(CORVSignal*& signal)
{
    if (enterJob("JobChgWaterColPD", signal))
        return;
    changeWaterColumn(signal, true);
}

void CVXControl::JobChgStavePD(CORVSignal*& signal)
{
    if (enterJob("JobChgStavePD", signal))
        return;
    bool on = false;
    const bool hasValue = commandValue(*signal, on);
    signal->freeData();
    if (!hasValue)
        return;
    m_bStaveDisplay = on;
    const std::string name = sounderName();
    sendRequestText(on ? CSuiteProtocol::makeMsg463(name) : CSuiteProtocol::makeMsg462(name));
}

void CVXControl::JobChgStaveLog(CORVSignal*& signal)
{
    if (enterJob("JobChgStaveLog", signal))
        return;
    bool on = false;
    if (commandValue(*signal, on))
        m_bStaveLog = on;
    signal->freeData();
}

void CVXControl::JobReqPUDgm(CORVSignal*& signal)
{
    if (enterJob("JobReqPUDgm", signal))
        return;
    sendRequestText(CSuiteProtocol::makeMsg454(sounderName()));
    signal->freeData();
}

void CVXControl::JobDisregardSig(CORVSignal*& signal)
{
    if (enterJob("JobDisregardSig", signal))
        return;
    signal->freeData();
}

void CVXControl::requestTerminate()
{
    if (m_bTerminateRequested.exchange(true))
        return;
    // Nothing new joins the backlog; the one queued behind it, or the timer's copy ahead of the rest,
    // runs the job.
    requestPuLinkStop();
    CFsmSignal* terminate = new CORVSignal(qrxsig::VLORV_24, this, nullptr, 0);
    putInput(terminate, true);
    CApplFsm<CVXControl, CORVSignal>::startTimer(qrxsig::VLORV_24, TERMINATE_BACKLOG_MS, std::unique_ptr<char[]>(),
                                                 0);
}

void CVXControl::JobTerminate(CORVSignal*& signal)
{
    if (enterJob("JobTerminate", signal))
        return;
    stopTimer(qrxsig::VLORV_24);
    if (m_bTerminated)
    {
        delete signal;
        signal = nullptr;
        return;
    }
    m_bTerminated = true;
    // The timer's copy overtook the backlog, and its twin behind it is still queued.
    const std::size_t left = queuedExternal();
    if (signal->m_bTimeSignal && left > 1)
        LOG4CPLUS_WARN(m_logger, "Terminate: " << left - 1 << " received signals still queued are not handled");
    requestPuLinkStop();
    closeCommandSocket();
    logWaitingPings(&CVXControl::JobAddToIntpolBuf);
    // What the log streams hold must reach the files: the process ends without closing them.
    flushLogStreams();
    LOG4CPLUS_INFO(m_logger, "Terminate: line files flushed, the log ends here");
    log4cplus::Logger::shutdown();
    stopTimer(qrxsig::VXX_TIMEOUT);
    stopTimer(qrxsig::VXX_ERR_TIMEOUT);
    sendStatusToSubscriber(CStatusSentence::TAG_STOPPED);
    delete signal;
    signal = nullptr;
    if (m_iChildPid > 0)
        platform::killProcess(m_iChildPid);
    m_iChildPid = 0;
    std::this_thread::sleep_for(TERMINATE_GRACE);
    emit terminate();
}
