// The distributor object: construction, start, its thread and timers, the buffer and ageing.
#include "makeXYZ_RT/CDataDistributor.h"

#include "makeXYZ_RT/DistributorLogger.h"
#include "net/CTcpServer.h"
#include "platform/ThreadName.h"
#include "util/CVlallUtils.h"
#include "util/SettingsDir.h"
#include "util/Utils.h"

#include <log4cplus/loggingmacros.h>

#include <QDateTime>
#include <QSettings>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace
{

qint64 epochMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The integer value of an environment variable, or `fallback` when it is unset or no number.
int envInt(const char* name, int fallback, bool* set = nullptr)
{
    const char* text = std::getenv(name);
    if (set != nullptr)
        *set = text != nullptr && *text != '\0';
    if (text == nullptr || *text == '\0')
        return fallback;
    bool ok = false;
    const int value = QString::fromLocal8Bit(text).trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

QString guiIniPath()
{
    return getSettingsDir() + QStringLiteral("gui.ini");
}

} // namespace

CDataDistributor::CDataDistributor(CQRXBase* owner, Clock clock, std::uint16_t edgePort, std::uint16_t gatewayPort)
    : m_clock(clock ? std::move(clock) : Clock(epochMs)), m_pOwner(owner), m_iHiResTail(readHiResTail()),
      m_uGatewayPort(gatewayPort)
{
    m_thread.setObjectName(QStringLiteral("distributor"));
    // Only the main application's failed sends are reported (one WARN each).
    m_mainApp.setReportsFailures(true);
    m_edge.open(QHostAddress(QHostAddress::LocalHost), edgePort);
    log4cplus::Logger& log = distributorLogger();
    LOG4CPLUS_INFO(log, "               ################# Data distribution log started #################");
    LOG4CPLUS_INFO(log,
                   "               Logged to file DataDistributorQRX.log4. Remember to set debug level for "
                   "DATADISTRIBUTOR in log4cplus_configureQRX.ini");
    LOG4CPLUS_INFO(
        log, "               Note: Specific debug statements may have been commented out in the code to "
             "avoid unnecessary load. ");
}

CDataDistributor::~CDataDistributor()
{
    if (m_thread.isRunning())
    {
        QMetaObject::invokeMethod(
            this,
            [this]
            {
                releaseThreadObjects();
                m_thread.quit();
            },
            Qt::QueuedConnection);
        m_thread.wait();
    }
    else
    {
        releaseThreadObjects();
    }
    {
        std::lock_guard<std::mutex> lock(m_portSenderLock);
        m_pPortSender.reset();
    }
    m_pIoWork.reset();
    m_ioContext.stop();
    if (m_ioThread.joinable())
        m_ioThread.join();
}

int CDataDistributor::readHiResTail()
{
    int value = envInt("HIRESTAIL", 0);
    const QSettings ini(guiIniPath(), QSettings::IniFormat);
    bool ok = false;
    const int fromIni = ini.value(QStringLiteral("PARAMSETUP/HiResTail")).toInt(&ok);
    if (ok)
        value = fromIni;
    if (value < 1)
        value = 1;
    LOG4CPLUS_DEBUG(distributorLogger(), "HiRes tail is " << value);
    return value;
}

void CDataDistributor::start(int mode, const std::string& mainAppAddress, std::uint16_t mainAppPort,
                             const std::string& numDispAddress, std::uint16_t asciiPort,
                             std::uint16_t binaryPort, const std::string& name)
{
    m_iMode = mode;
    m_addrMainApp = QHostAddress(QString::fromStdString(mainAppAddress));
    m_uMainAppPort = mainAppPort;
    m_addrNumDisp = QHostAddress(QString::fromStdString(numDispAddress));
    m_uNumDispAsciiPort = asciiPort;
    m_uNumDispBinaryPort = binaryPort;
    m_strName = QString::fromStdString(name);
    m_bPartitioned = false;
    m_bStopped = false;
    m_mainApp.open(m_addrMainApp, m_uMainAppPort);
    m_numDispBinary.open(m_addrNumDisp, m_uNumDispBinaryPort);
    m_numDispAscii.open(m_addrNumDisp, m_uNumDispAsciiPort);
    if (std::getenv("MPDTCP") != nullptr)
        m_iMPDProtocol = PROTOCOL_PORT_SENDER;
    if (!m_pGateway)
    {
        m_pGateway = std::make_unique<CGatewayUploader>(m_addrMainApp.toString(), m_uGatewayPort, m_strName,
                                                        m_iMode == 0);
        m_pGateway->moveToThread(&m_thread);
    }
    moveToThread(&m_thread);
    const QSettings ini(guiIniPath(), QSettings::IniFormat);
    m_strActiveSounder =
        ini.value(QStringLiteral("RUNTIME/ActiveSounder"), QStringLiteral("UNKNOWN")).toString();
    m_bStarted = true;
    LOG4CPLUS_DEBUG(distributorLogger(), "Start DataDistributeThread");
    m_thread.start(QThread::InheritPriority);
}

void CDataDistributor::initJob(uint16_t iSoundertype, uint8_t iSerialnumber)
{
    m_uModel = iSoundertype;
    m_uSerial = iSerialnumber;
    m_pReportTimer = std::make_unique<QTimer>();
    m_pReportTimer->setInterval(REPORT_INTERVAL_MS);
    connect(m_pReportTimer.get(), &QTimer::timeout, this, &CDataDistributor::reportTimeoutNewFmt);
    m_pReportTimer->start();
    m_pCleanTimer = std::make_unique<QTimer>();
    m_pCleanTimer->setInterval(CLEAN_INTERVAL_MS);
    connect(m_pCleanTimer.get(), &QTimer::timeout, this, &CDataDistributor::cleanBufferNewFmt);
    m_pCleanTimer->start();
    if (m_iMode != 1)
        return;
    m_pPDTimer = std::make_unique<QTimer>();
    m_pPDTimer->setInterval(envInt("PDTIMER", DEFAULT_PD_INTERVAL_MS));
    connect(m_pPDTimer.get(), &QTimer::timeout, this, &CDataDistributor::reportTimeoutNewFmtPD);
    m_pPDTimer->start();
    LOG4CPLUS_INFO(distributorLogger(), "Starting RuziDudo Timer");
    startPortSender();
}

void CDataDistributor::startPortSender()
{
    auto sender = std::make_unique<ua::pusocktcp::server>(m_ioContext);
    sender->set_connections_handler(
        [](const std::vector<std::string>& clients)
        {
            if (clients.empty())
            {
                LOG4CPLUS_INFO(distributorLogger(), "No more connections to Misc");
                return;
            }
            std::string text = "New subscribers for misc data: ";
            for (const std::string& client : clients)
                text += client + "  ";
            LOG4CPLUS_INFO(distributorLogger(), text);
        });
    sender->set_log_handler(
        [](const std::string& text)
        { LOG4CPLUS_INFO(distributorLogger(), "Port sender connection message:" << text); });
    const uint16_t port = sounderPort(m_uModel, m_uSerial, 7);
    LOG4CPLUS_INFO(distributorLogger(), "Start pingdisp tcp server on port " << port);
    sender->start("127.0.0.1:" + std::to_string(port));
    {
        std::lock_guard<std::mutex> lock(m_portSenderLock);
        m_pPortSender = std::move(sender);
    }
    if (!m_ioThread.joinable())
    {
        m_pIoWork =
            std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
                m_ioContext.get_executor());
        m_ioThread = std::thread(
            [this]
            {
                platform::nameThisThread("dist-mpd-io");
                m_ioContext.run();
            });
    }
}

std::uint16_t CDataDistributor::portSenderPort() const
{
    std::lock_guard<std::mutex> lock(m_portSenderLock);
    return m_pPortSender ? m_pPortSender->local_port() : 0;
}

void CDataDistributor::processDatagram(int socket, QByteArray data)
{
    LOG4CPLUS_DEBUG(distributorLogger(), "CDataDistributor::processDatagram: Received " << data.size()
                                             << "bytes on socket " << socket);
}

void CDataDistributor::sendVxPingDataProtobuf(vx_ping_message) {}

int CDataDistributor::pdTimerIntervalMs() const
{
    return m_pPDTimer ? m_pPDTimer->interval() : 0;
}

void CDataDistributor::stopJob()
{
    m_bStopped = true;
    m_buffer.clear();
    m_pReportTimer.reset();
    m_pCleanTimer.reset();
}

void CDataDistributor::releaseThreadObjects()
{
    m_pReportTimer.reset();
    m_pCleanTimer.reset();
    m_pPDTimer.reset();
    m_pGateway.reset();
}

void CDataDistributor::reportTimeoutNewFmtPD()
{
    // Sends only while the high-resolution tail setting is 0, which it never is (at least 1).
    if (m_iHiResTail == 0)
        sendTimedPingDisplay();
}

void CDataDistributor::bufferDatagram(DgmView dgm)
{
    if (dgm.data == nullptr)
        return;
    const std::size_t size = CVlallUtils::limit(dgm);
    if (size < vlall::OFS_TYPE + 4)
        return;
    const QByteArray copy(dgm.data, static_cast<int>(size));
    switch (CDatagramBuffer::typeOf(copy))
    {
    case vlall::TYPE_SPO:
        if ((CVlallUtils::field<std::uint8_t>(dgm, OFS_SPO_STATUS) & 0x01) != 0)
            storeLatest(copy);
        break;
    case vlall::TYPE_SKM:
    {
        if ((CVlallUtils::field<std::uint8_t>(dgm, OFS_SKM_STATUS) & 0x01) == 0)
            break;
        const auto contents = CVlallUtils::field<std::uint16_t>(dgm, OFS_SKM_CONTENTS);
        for (int k = 0; k <= 6; ++k)
        {
            if ((contents & (1u << k)) == 0)
                continue;
            QByteArray part = copy;
            part[7] = static_cast<char>('0' + k);
            storeLatest(part);
        }
        break;
    }
    default:
        storeLatest(copy);
        break;
    }
}

void CDataDistributor::storeLatest(const QByteArray& copy)
{
    m_buffer.removeType(CDatagramBuffer::typeOf(copy));
    m_buffer.add(m_clock(), copy);
}

qint64 CDataDistributor::ageLimitMs(std::uint32_t type) const
{
    constexpr qint64 NEVER = -1;
    char text[4];
    std::memcpy(text, &type, sizeof(text));
    if (type == vlall::TYPE_MRZ)
    {
        const std::uint32_t limit = m_uMrzAgeLimitMs.load();
        if (limit >= 20000)
            return limit;
        return m_iMode == 1 ? 0 : 20000;
    }
    if (type == vlall::TYPE_MWC || type == vlall::typeCode("#SCL") || type == vlall::TYPE_SDE ||
        type == vlall::TYPE_SPO || std::memcmp(text, "#SK", 3) == 0 || std::memcmp(text + 1, "#SK", 3) == 0)
        return 10000;
    if (type == vlall::typeCode("#XXX"))
        return 2000;
    return NEVER;
}

void CDataDistributor::cleanBufferNewFmt()
{
    try
    {
        m_buffer.ageOne(m_clock(), [this](std::uint32_t type) { return ageLimitMs(type); });
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_FATAL(distributorLogger(),
                        "CDataDistributor::cleanBufferNewFmt(): Standard exception: " << e.what());
    }
    catch (...)
    {
        LOG4CPLUS_FATAL(distributorLogger(), "CDataDistributor::cleanBufferNewFmt(): Unknown exception.");
    }
}
