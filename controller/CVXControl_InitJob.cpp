// Start-up of the controller: identity, settings files, local sockets, the
// TCP broadcast server, the file-size timer and the network threads.
#include "controller/CLinePreparation.h"
#include "controller/CQDatagram.h"
#include "controller/CSuiteProtocol.h"
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"
#include "db/CDBoperations.h"
#include "db/CGetToken.h"
#include "db/CMessages.h"
#include "net/CSenderAllowList.h"
#include "net/CTcpServer.h"
#include "net/CUDPClient.h"
#include "net/CUDPReceiver.h"
#include "platform/ThreadName.h"
#include "util/SettingsDir.h"
#include "util/SounderModels.h"
#include "util/Utils.h"

#include <log4cplus/loggingmacros.h>

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <cstdlib>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace
{

const char SOUNDER_STATUS_USER[] = "VL user";
const char DEFAULT_NOTIFICATION_IP[] = "127.0.0.1";
const int DEFAULT_NOTIFICATION_PORT = 4820;
const uint32_t MIN_FILE_SIZE_INTERVAL_MS = 5000;
const uint32_t MAX_FILE_SIZE_INTERVAL_MS = 300000;

QVariant readGuiIniValue(const char* group, const char* key)
{
    QSettings gui(getSettingsDir() + "gui.ini", QSettings::IniFormat);
    return gui.value(QString("%1/%2").arg(group, key));
}

void writeNotificationDefaults(QSettings& ini, const QString& group)
{
    ini.beginGroup(group + "/Notification");
    ini.setValue("FileCloseNotificationIP", DEFAULT_NOTIFICATION_IP);
    ini.setValue("FileCloseNotificationPort", DEFAULT_NOTIFICATION_PORT);
    ini.endGroup();
    ini.sync();
}

void onTcpSubscribersChanged(const std::vector<std::string>& clients)
{
    if (clients.empty())
    {
        qDebug() << "No more connections to HQRX";
        return;
    }
    QString text = "New subscribers for HQRX data: ";
    for (const std::string& client : clients)
        text += QString::fromStdString(client) + "  ";
    qDebug().noquote() << text;
}

void onTcpServerMessage(const std::string& text)
{
    qDebug() << "HQRX connection message:" << QString::fromStdString(text);
}

} // namespace

void CVXControl::InitJob()
{
    traceJob("InitJob");
    createIoContexts();

    if (readIdentity())
    {
        readNotificationSettings();
        m_bCreateXYZ = readGuiIniValue("REMOTESETTINGS", "CreateXYZ").toBool();
        openSendSockets();
        openCommandSocket(sounderPort(m_iModelCode, m_iSerialNumber, 1));
        startTcpServer();
    }

    m_bNoParamDistributionIn9999 = CGetToken::instance().getTokValueInt("NO_I_DISTR_WHEN_9999") != 0;
    startFileSizeTimer();
    readVesselId();

    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) != nullptr)
    {
        m_strInitialWorkDir = cwd.data();
    }
    else
    {
        qWarning() << "Not able to get initial work directory (QRX::initJob).";
        traceData("\n\tNot able to get initial work directory (QRX::initJob).");
    }

    startNetworkThreads();
    qDebug() << "initjob done";
}

void CVXControl::createIoContexts()
{
    m_pCommandIo = std::make_unique<boost::asio::io_context>();
    LOG4CPLUS_INFO(m_logger, "STARTUP LOG FOR " << fsmName() << "\n");
    m_pNetworkIo = std::make_unique<boost::asio::io_context>();
}

bool CVXControl::readIdentity()
{
    tagProcessParameters params{};
    if (g_dbOperations.readProcessParameters(&params, fsmName()) != 0)
    {
        traceData("\n\tERROR: Not able to read QRX process parameters for %s from VIZEZ, \n\t       Try to restart.",
                  fsmName());
        // The trace may be off: the log and standard error tell why nothing will happen.
        const std::string text = std::string("Not able to read QRX process parameters for ") + fsmName() +
                                 " from VIZEZ (is the process name in the suite database?): no sounder, no "
                                 "command socket; try to restart.";
        LOG4CPLUS_ERROR(m_logger, text);
        std::cerr << "ERROR: " << text << std::endl;
        g_messages.postMessage(509, fsmName());
        return false;
    }
    m_iModelCode = static_cast<uint16_t>(params.soundertype);
    m_iFilterModelCode = sounder::filterModelCode(m_iModelCode);
    m_iSerialNumber = static_cast<uint16_t>(params.serialnumber);
    if (m_iModelCode == 0)
    {
        traceData("\n\tERROR: Name of echo sounder type: %i, serial number: %i not defined in QRX parameters.\n\t"
                  "       Try to restart.",
                  m_iModelCode, m_iSerialNumber);
        g_messages.postMessage(515, std::to_string(m_iModelCode).c_str(), static_cast<int>(m_iSerialNumber));
    }
    return true;
}

void CVXControl::readNotificationSettings()
{
    // Without a full identity the file-close notice stays off.
    if (m_iModelCode == 0 || m_iSerialNumber == 0)
        return;
    const QString file = getSettingsDir() + "qrx.ini";
    QString group = QString::fromStdString(sounderName());
    if (group.isEmpty())
        group = QString("Vx%1_%2").arg(m_iModelCode).arg(m_iSerialNumber);

    const bool exists = QFile::exists(file);
    QSettings ini(file, QSettings::IniFormat);
    if (!exists)
        qDebug() << "QRX constructor - WARNING - could not find qrx.ini. Making new with default values.";
    if (!exists || !ini.childGroups().contains(group))
        writeNotificationDefaults(ini, group);

    const QString prefix = group + "/Notification/";
    m_strFileCloseIP = ini.value(prefix + "FileCloseNotificationIP", DEFAULT_NOTIFICATION_IP).toString().toStdString();
    m_iFileClosePort = ini.value(prefix + "FileCloseNotificationPort", QString::number(DEFAULT_NOTIFICATION_PORT))
                           .toString()
                           .toInt();
}

void CVXControl::openSendSockets()
{
    LOG4CPLUS_DEBUG(m_logger, "Create send sockets...");
    openSendSocket(sendsock::GUI_STATE, sounderPort(m_iModelCode, m_iSerialNumber, 3));
    openSendSocket(sendsock::EDGE, edgePort());
    openSendSocket(sendsock::MAIN_APP, sounderPort(m_iModelCode, m_iSerialNumber, 2));
    openSendSocket(sendsock::DISTRIBUTION, sounderPort(m_iModelCode, m_iSerialNumber, 5));
    openSendSocket(sendsock::ALERT, alertPort());
    for (const tagSendSocket& socket : m_lstSendSockets)
        if (socket.iReadWrite == 1)
            LOG4CPLUS_DEBUG(m_logger, "Socket data. Send port " << socket.iPort << " SockID " << socket.iSocketId
                                                                << " RW flag: " << socket.iReadWrite);
}

void CVXControl::openCommandSocket(uint16_t port)
{
    LOG4CPLUS_DEBUG(m_logger, "Open command socket...");
    closeCommandSocket();
    m_pCommandSocket = std::make_shared<ua::pusockudp::CUDPReceiver>(*m_pCommandIo);
    m_pCommandSocket->setLogCallback([this](std::string text) {
        traceData("%s", text.c_str());
        LOG4CPLUS_DEBUG(m_logger, text);
    });
    // Commands come from this host, or from the addresses the installation allows.
    auto allowed = std::make_shared<ua::pusockudp::CSenderAllowList>(ua::pusockudp::CSenderAllowList::fromEnvironment());
    for (const std::string& entry : allowed->rejectedEntries())
        LOG4CPLUS_WARN(m_logger, "QRX_COMMAND_ALLOW: '" << entry << "' is no IP address; ignored");
    m_pCommandSocket->setSenderFilter(
        [allowed](const boost::asio::ip::address& sender) { return allowed->allows(sender); });

    if (port == 0)
    {
        traceData("\n\tERROR: Not able to open input socket, RESTART.");
        LOG4CPLUS_FATAL(m_logger, "Failed to read socket info");
        return;
    }
    m_pCommandSocket->setDataCallback([this](std::string* text) { commandSocketParser(text); });
    try
    {
        m_pCommandSocket->open(port, "0.0.0.0");
    }
    catch (const std::exception& e)
    {
        // Start-up goes on without commands rather than stopping half-way.
        LOG4CPLUS_FATAL(m_logger, "CVXControl::openCommandSocket Standard exception: " << e.what());
        traceData("\n\tERROR: Not able to open input socket, RESTART.");
    }
}

void CVXControl::closeCommandSocket()
{
    if (!m_pCommandSocket)
        return;
    try
    {
        m_pCommandSocket->close();
    }
    catch (const std::exception& e)
    {
        LOG4CPLUS_WARN(m_logger, "CVXControl::closeCommandSocket Standard exception: " << e.what());
    }
}

void CVXControl::startTcpServer()
{
    try
    {
        LOG4CPLUS_INFO(m_logger, "Start TCP Server");
        m_pTcpServer.reset();
        m_pTcpServer = std::make_unique<ua::pusocktcp::server>(*m_pNetworkIo);
        m_pTcpServer->set_connections_handler(onTcpSubscribersChanged);
        m_pTcpServer->set_log_handler(onTcpServerMessage);
        m_iDistributionPort = sounderPort(m_iModelCode, m_iSerialNumber, 5);
        m_pTcpServer->start("127.0.0.1:" + std::to_string(sounderPort(m_iModelCode, m_iSerialNumber, 6)));
        setupPUComm(false);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << std::endl;
    }
}

void CVXControl::startFileSizeTimer()
{
    const auto value = static_cast<uint32_t>(CGetToken::instance().getTokValueInt("FILE_SIZE_INTERVAL"));
    m_uFileSizeIntervalMs = value;
    if (value == 0)
    {
        g_messages.postMessage(525);
        return;
    }
    if (value < MIN_FILE_SIZE_INTERVAL_MS)
    {
        g_messages.postMessage(526, value, MIN_FILE_SIZE_INTERVAL_MS);
        m_uFileSizeIntervalMs = MIN_FILE_SIZE_INTERVAL_MS;
    }
    else if (value > MAX_FILE_SIZE_INTERVAL_MS)
    {
        g_messages.postMessage(527, value, MAX_FILE_SIZE_INTERVAL_MS);
        m_uFileSizeIntervalMs = MAX_FILE_SIZE_INTERVAL_MS;
    }
    startRepeatingTimer(qrxsig::FILE_SIZE_TIMEOUT, static_cast<int>(m_uFileSizeIntervalMs));
}

void CVXControl::readVesselId()
{
    m_strVesselId.clear();
    QSettings mainApp("Norvane", "ORV MainApp");
    if (mainApp.value("Application/VesselRemote").toString() != "true")
        return;
    const std::string id = readGuiIniValue("REMOTESETTINGS", "Vessel_ID").toString().toStdString();
    if (id.empty())
        return;
    if (id.size() > CQDatagram::MAX_VESSEL_ID)
        LOG4CPLUS_WARN(m_logger, "Vessel_ID longer than " << CQDatagram::MAX_VESSEL_ID << " characters; cut");
    m_strVesselId = id.substr(0, CQDatagram::MAX_VESSEL_ID);
}

void CVXControl::startNetworkThreads()
{
    m_pNetworkWork = std::make_unique<WorkGuard>(boost::asio::make_work_guard(*m_pNetworkIo));
    m_networkThread = std::thread([this] {
        platform::nameThisThread("ctl-net-io");
        try
        {
            m_pNetworkIo->run();
        }
        catch (const std::exception& e)
        {
            LOG4CPLUS_ERROR(m_logger, "CVXControl::networkThread Standard exception: " << e.what());
        }
    });
    m_pCommandWork = std::make_unique<WorkGuard>(boost::asio::make_work_guard(*m_pCommandIo));
    m_commandThread = std::thread([this] {
        platform::nameThisThread("ctl-command");
        try
        {
            m_pCommandIo->run();
        }
        catch (const std::exception& e)
        {
            LOG4CPLUS_ERROR(m_logger, "CVXControl::commandThread Standard exception: " << e.what());
        }
        LOG4CPLUS_WARN(m_logger, "Thread for IO context for server connections terminated");
    });
}

void CVXControl::stopNetworkThreads()
{
    // Sockets and the server go before the contexts they live on.
    m_pCommandSocket.reset();
    m_pTcpServer.reset();
    m_pDistributionSender = nullptr;
    m_lstSendSockets.clear();
    for (auto* work : {&m_pCommandWork, &m_pNetworkWork})
        work->reset();
    for (auto* io : {&m_pCommandIo, &m_pNetworkIo})
        if (*io)
            (*io)->stop();
    for (std::thread* thread : {&m_commandThread, &m_networkThread})
        if (thread->joinable())
            thread->join();
}

std::string CVXControl::sounderName()
{
    tagSounderStatus* rows = nullptr;
    int count = 0;
    std::string name;
    if (g_dbOperations.sounder_status_map_read_all(SOUNDER_STATUS_USER, &rows, &count) == 0)
    {
        for (int i = 0; i < count; ++i)
        {
            if (rows[i].soundertype == m_iModelCode && rows[i].serialnumber == m_iSerialNumber)
            {
                name = rows[i].name;
                break;
            }
        }
    }
    std::free(rows);
    return name;
}

// A prepare command whose line number does not fit a line number is refused, not wrapped.
bool CVXControl::lineNumberRefused(int signalId, const std::string& text)
{
    if (signalId != qrxsig::VLORV_1 && signalId != qrxsig::VLORV_25)
        return false;
    if (CLinePreparation::parseCommand(text.data(), text.size()).lineInRange)
        return false;
    const std::string shown = text.substr(0, text.find_first_of("\n\r"));
    LOG4CPLUS_ERROR(m_logger, "Line number out of range (0 to 65535), command refused: " << shown);
    traceData("\n\tERROR: Line number out of range (0 to 65535), command refused:\n\t       '%s'", shown.c_str());
    return true;
}

void CVXControl::commandSocketParser(std::string* text)
{
    std::unique_ptr<std::string> received(text);
    if (!received)
        return;
    const tagParsedCommand parsed = CSuiteProtocol::parse(received->data(), received->size());
    switch (parsed.kind)
    {
    case tagParsedCommand::SIGNAL:
    {
        if (lineNumberRefused(parsed.signalId, *received))
            break;
        if (parsed.signalId == qrxsig::VLORV_24)
        {
            requestTerminate();
            break;
        }
        const int len = static_cast<int>(received->size());
        std::unique_ptr<char[]> data(new char[len > 0 ? len : 1]);
        received->copy(data.get(), received->size());
        CFsmSignal* signal = new CORVSignal(parsed.signalId, this, std::move(data), len);
        putInput(signal, true);
        break;
    }
    case tagParsedCommand::BAD_NUMBER:
        LOG4CPLUS_ERROR(m_logger, parsed.error);
        break;
    default:
    {
        const std::string report = CSuiteProtocol::unknownReport(parsed, received->data(), received->size());
        traceData("%s", report.c_str());
        LOG4CPLUS_INFO(m_logger, report);
        break;
    }
    }
}
