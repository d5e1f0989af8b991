// The processing-unit link's start, stop and restart; the datagram subscriber and the
// distribution child Fanex that start with it; the multicast change and the subscription update.
#include "controller/CLineChildren.h"
#include "controller/CVXControl.h"
#include "controller/FanexCommandLine.h"
#include "db/CDBoperations.h"
#include "db/CGetToken.h"
#include "db/CMessages.h"
#include "distribution/CDatagramSubscribe.h"
#include "platform/ProcessControl.h"

#include <log4cplus/loggingmacros.h>

#include <QDebug>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

const char FANEX_PROCESS_NAME[] = "FANEX";
// What the subscriber's stop is given before the link starts again.
const auto SUBSCRIBER_STOP_WAIT = std::chrono::milliseconds(1000);
const int FANEX_START_FAILED_MESSAGE = 652;

int token(const char* name)
{
    return CGetToken::instance().getTokValueInt(name);
}

// A text column of a fixed-size row, also when the database filled it to the last byte.
std::string column(const char* text, std::size_t size)
{
    return std::string(text, strnlen(text, size));
}

} // namespace

bool CVXControl::linkIsTcp()
{
    const int puTcp = token("QRX_PU_TCP");
    // Read as the suite's other readers expect of the link start; it decides nothing here.
    token("QRX_WCOL_DIST");
    return ::puLinkIsTcp(puTcp, token("QRX_MRZ_TCP"), token("QRX_WCOL_TCP"), token("QRX_MISC_TCP"));
}

void CVXControl::setupPUComm(bool reset)
{
    LOG4CPLUS_INFO_FMT(m_logger, "setupPUComm. Reset is %d", reset ? 1 : 0);
    const bool tcp = linkIsTcp();
    if (reset && tcp)
    {
        LOG4CPLUS_INFO(m_logger, "Using TCP skipping reset");
        return;
    }
    LOG4CPLUS_INFO_FMT(m_logger, "setupPUComm. TCP is %d", tcp ? 1 : 0);
    readPuAddresses();
    if (reset)
        stopDatagramSubscriber();

    LOG4CPLUS_INFO(m_logger, (tcp ? "Creating TCP connections..." : "Creating UDP connections..."));
    m_puLinkConfig.tcp = tcp;
    m_puLinkConfig.model = m_iModelCode;
    m_puLinkConfig.serial = m_iSerialNumber;
    if (!m_pPuLink)
        m_pPuLink = std::make_unique<CPuLink>(this);
    std::string error;
    if (!m_pPuLink->start(m_puLinkConfig, error))
        traceData("\n\tERROR: %s", error.c_str());

    enableDatagramSubscriber(m_iModelCode, static_cast<uint8_t>(m_iSerialNumber), m_puLinkConfig.multicastAddress,
                             m_puLinkConfig.basePort);
}

void CVXControl::readPuAddresses()
{
    tagPuAddresses row{};
    if (g_dbOperations.readPuAddresses(m_iModelCode, m_iSerialNumber, &row) != 0)
        return; // the earlier values stay
    m_puLinkConfig.multicastAddress = column(row.pu_mcast_ip_value, sizeof row.pu_mcast_ip_value);
    m_puLinkConfig.basePort = row.pu_mcast_port_value;
    m_puLinkConfig.multiSocket = row.multisocket;
    m_puLinkConfig.puAddress = column(row.pu_ip, sizeof row.pu_ip);
    m_puLinkConfig.slaveAddress = column(row.pu_slave_ip, sizeof row.pu_slave_ip);
    m_iMultiSocket = row.multisocket;
    int pid = 0; // stays 0 when the suite has no row for the name
    g_dbOperations.readProcessPid(&pid, fsmName());
    m_puLinkConfig.processId = pid;
    m_puLinkConfig.processName = fsmName();
    traceData("\n\tINFO: Reading PU data on multicast %s:%d for sounder VX%d_%d",
              m_puLinkConfig.multicastAddress.c_str(), m_puLinkConfig.basePort, m_iModelCode, m_iSerialNumber);
}

void CVXControl::requestPuLinkStop()
{
    if (m_pPuLink)
        m_pPuLink->requestStop();
}

void CVXControl::enableDatagramSubscriber(uint16_t model, uint8_t serial, const std::string& mcastAddress,
                                          int mcastPort)
{
    if (token("FANEX_DISABLE") == 1)
    {
        LOG4CPLUS_INFO(m_logger, "Fanex is disabled");
        return;
    }
    tagDatagramDist* rows = nullptr;
    int count = 0;
    const int result = g_dbOperations.readDatagramDistribution(model, serial, &rows, &count);
    std::free(rows);
    if (result != 0 || count <= 0)
        return;

    if (!m_pDatagramSubscriber)
    {
        auto subscriber = std::make_unique<CDatagramSubscribe>(model, serial);
        connect(this, &CVXControl::startDatagramSubscribe, subscriber.get(), &CDatagramSubscribe::initJob,
                Qt::QueuedConnection);
        // Queued ahead of the subscriber's own shut-down, so the stop has run before it is deleted.
        connect(this, &CVXControl::stopDatagramSubscribe, subscriber.get(), &CDatagramSubscribe::stopJob,
                Qt::QueuedConnection);
        m_pDatagramSubscriber = std::move(subscriber);
        emit startDatagramSubscribe();
    }
    startFanex(model, serial, mcastAddress, mcastPort);
}

void CVXControl::stopDatagramSubscriber()
{
    // Without a subscriber there is nothing to wait for: the dispatcher goes on at once.
    if (!m_pDatagramSubscriber)
        return;
    emit stopDatagramSubscribe();
    m_pDatagramSubscriber.reset();
    std::this_thread::sleep_for(SUBSCRIBER_STOP_WAIT);
}

void CVXControl::startFanex(uint16_t model, uint8_t serial, const std::string& mcastAddress, int mcastPort)
{
    if (m_iChildPid != 0)
    {
        platform::killProcess(m_iChildPid);
        m_iChildPid = 0;
    }
    if (m_strFanexCmdPort.empty())
        m_strFanexCmdPort = fanexCommandPort(fsmName());

    std::string workDir;
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) != nullptr)
    {
        workDir = cwd.data();
    }
    else
    {
        LOG4CPLUS_WARN(m_logger, "QRX::enableDatagramSubscriber: Not able to get current work directory");
        traceData("\n\t QRX::enableDatagramSubscriber: Not able to get current work directory");
    }

    tagFanexArgs args;
    args.program = fanexProgramFromEnvironment();
    args.model = model;
    args.serial = serial;
    args.mcastAddress = mcastAddress;
    args.mcastPort = mcastPort;
    args.commandPort = m_strFanexCmdPort;
    args.withPuAddress = fanexGetsPuAddress(token("QRX_PU_TCP"), token("QRX_MRZ_TCP"), token("QRX_WCOL_TCP"),
                                            token("QRX_MISC_TCP"), token("QRX_WCOL_DIST"));
    args.puAddress = m_puLinkConfig.puAddress;
    args.multi = m_iMultiSocket == 1;
    const std::vector<std::string> argv = fanexArguments(args);
    LOG4CPLUS_INFO(m_logger, CLineChildren::commandText(argv));

    const int pid = platform::launchProcess(argv, workDir);
    if (pid == -1)
    {
        qCritical() << "ERROR: Not able to create Fanex process, Try to restart.";
        g_messages.postMessageNumber(FANEX_START_FAILED_MESSAGE);
        return;
    }
    qDebug() << "Fanex spawned OK.";
    g_dbOperations.registerPid(pid, FANEX_PROCESS_NAME);
    m_iChildPid = pid;
}

void CVXControl::JobChgMulticastAddr(CORVSignal*& signal)
{
    if (enterJob("JobChgMulticastAddr", signal))
        return;
    LOG4CPLUS_INFO(m_logger, "JobChgMulticastAddr");
    if (!linkIsTcp())
    {
        requestPuLinkStop();
        setupPUComm(true);
        // Read again as the suite expects of this command; the values are not used.
        tagProcessParameters params{};
        if (g_dbOperations.readProcessParameters(&params, fsmName()) != 0)
            traceData("\n\tERROR: Not able to read QRX process parameters for %s from VIZEZ, \n\t       Try to restart.",
                      fsmName());
    }
    signal->freeData();
}

void CVXControl::JobUpdateSubscription(CORVSignal*& signal)
{
    if (enterJob("JobUpdateSubscription", signal))
        return;
    if (auto* subscriber = dynamic_cast<CDatagramSubscribe*>(m_pDatagramSubscriber.get()))
        subscriber->fnReadSubscription(m_iModelCode, m_iSerialNumber);
    signal->freeData();
}
