#include "CServicesDriver.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "NimbaraConnector/CNimbaraConnector.h"
#include "NimbaraConnector/CORVProxy.h"
#include "services/MessageSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <iostream>

namespace
{

// Every printed line goes through here: a line feed or carriage return in a name or a text
// received from outside cannot start a line of its own.
QString shown(QString text)
{
    return text.replace("\n", "\\n").replace("\r", "\\r");
}

QString yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

CServicesDriver::CServicesDriver(const tagServicesOptions& options) : m_alerts(MessageSystem::instance())
{
    CORVProxy::configure(options.edge);
    if (CORVProxy* proxy = CORVProxy::instance(0))
        m_connector = proxy->getNimbaraConnectorInstance();
    connect(m_alerts, &MessageSystem::sendAlert, this, [](const QString& text) { print("alert " + text); });
    if (m_connector)
    {
        if (!options.terrainFolder.isEmpty())
            m_connector->setWatchEntry(CNimbaraConnector::WATCH_TERRAIN, options.terrainFolder);
        if (!options.secondFolder.isEmpty())
            m_connector->setWatchEntry(CNimbaraConnector::WATCH_SECOND, options.secondFolder);
        connect(m_connector->uploader(), &CEdgeConnector::edgeUploadResult, this,
                [](const QString& name, bool accepted)
                { print("upload " + name + (accepted ? " accepted" : " refused")); });
        connect(m_connector.get(), &CNimbaraConnector::relayedEdgeConnectorStatus, this,
                [](const QString& status, int level)
                { print(QString("status %1 %2").arg(level).arg(status)); });
        // Every refused upload, a command's or a watched folder's, with its reason.
        connect(m_connector.get(), &CNimbaraConnector::uploadRefused, this,
                [this](const QString& name, const QString& reason)
                {
                    const bool latched = m_connector->uploader()->hasError();
                    print("error upload " + name + " refused: " + reason +
                          (latched ? " (reset-error clears the error)" : ""));
                });
        watchFolders(options.watchFolders);
    }
    else
    {
        print("error no usable edge gateway: uploads and folder transfer are off");
    }
    addAlertCommands();
    addConnectorCommands();
    addDriverCommands();
}

CServicesDriver::~CServicesDriver()
{
    m_connector.reset();
    MessageSystem::destroyInstance();
    CORVProxy::reset();
}

void CServicesDriver::print(const QString& line)
{
    std::cout << shown(line).toStdString() << std::endl;
}

void CServicesDriver::runLine(const QString& line)
{
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith('#'))
        return;
    if (text.startsWith('$'))
        emit m_alerts->socketMessage(text.toLatin1());
    else if (!m_commands.run(text))
        print("error unknown command: " + text);
}

bool CServicesDriver::waitIdle(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto busy = [this] {
        return m_connector &&
               (m_connector->uploader()->pendingUploads() > 0 || m_connector->batchTimerActive());
    };
    while (busy())
    {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return true;
}

bool CServicesDriver::needConnector(const QString& command) const
{
    if (!m_connector)
        print("error " + command + ": no connector");
    return m_connector != nullptr;
}

void CServicesDriver::watchFolders(const QStringList& folders)
{
    for (const QString& folder : folders)
    {
        if (m_watcher.addPath(folder))
            print("result watch " + folder);
        else
            print("error cannot watch " + folder);
    }
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, m_connector.get(),
            &CNimbaraConnector::pathChanged);
}

void CServicesDriver::addAlertCommands()
{
    m_commands.add(
        "alert", "<level>|<title>|<text>[|<id>]  raise an alert; its answer prints a callback line",
        [this](const QStringList&, const QString& rest)
        {
            const QStringList fields = rest.split('|');
            bool ok = false;
            const int level = fields.value(0).trimmed().toInt(&ok);
            if (!ok || fields.size() < 3)
            {
                print("error alert needs <level>|<title>|<text>[|<id>]");
                return;
            }
            const QString given = fields.value(3);
            const QString id = given.isEmpty() ? MessageSystem::makeMessageId(fields.at(2)) : given;
            QString raised;
            m_alerts->raiseAlert(
                raised, level, fields.at(1), fields.at(2),
                [id](int& value) { print(QString("callback %1 %2").arg(id).arg(value)); }, id);
            print("result alert " + raised);
        });
    m_commands.add("answer", "<id> <value> <flag>  the GUI's answer (each may be key=value)",
                   [this](const QStringList& args, const QString&) { emit m_alerts->alertRespons(args); });
    m_commands.add("gate", "<id>  the gate entry of an alert id",
                   [this](const QStringList& args, const QString&)
                   {
                       const QString entry = m_alerts->gateEntry(args.value(0));
                       print("result gate " + (entry.isEmpty() ? QString("none") : entry));
                   });
}

void CServicesDriver::addConnectorCommands()
{
    m_commands.add("send", "<file name> <payload>  CNimbaraConnector::sendData with the vessel id",
                   [this](const QStringList& args, const QString& rest)
                   {
                       if (!needConnector("send"))
                           return;
                       const QString payload = rest.mid(args.value(0).size()).trimmed();
                       const bool sent =
                           m_connector->sendData(args.value(0), m_connector->vesselId(), payload.toUtf8());
                       print("result send " + yesNo(sent));
                   });
    m_commands.add("sendfile", "<path> [seek]  upload a file from the seek on",
                   [this](const QStringList& args, const QString&)
                   {
                       if (!needConnector("sendfile"))
                           return;
                       const bool sent = m_connector->uploader()->sendFileToNimbara(
                           args.value(0), m_connector->vesselId(), QByteArray(), args.value(1).toLongLong());
                       print("result sendfile " + yesNo(sent));
                   });
    m_commands.add("changed", "<folder>  the folder changed (as the watcher reports it)",
                   [this](const QStringList&, const QString& rest)
                   {
                       if (needConnector("changed"))
                           m_connector->pathChanged(rest);
                   });
    m_commands.add("transfer", " send the collections of the terrain and second folders",
                   [this](const QStringList&, const QString&)
                   {
                       if (needConnector("transfer"))
                           m_connector->transferFileDataInternal();
                   });
    m_commands.add("batch", "<path>...  queue files and send them as one batch",
                   [this](const QStringList& args, const QString&)
                   {
                       if (needConnector("batch"))
                           print(QString("result batch %1").arg(m_connector->queueBatch(args)));
                   });
    m_commands.add("kill", "on|off  turn uploads into no-ops",
                   [this](const QStringList& args, const QString&)
                   {
                       if (needConnector("kill"))
                           m_connector->uploader()->setKillNetworkTraffic(args.value(0) == "on");
                   });
    m_commands.add("reset-error", " clear the uploader's error latch",
                   [this](const QStringList&, const QString&)
                   {
                       if (needConnector("reset-error"))
                           m_connector->uploader()->resetHasError();
                   });
    m_commands.add("settings", " the gui.ini values of the connector",
                   [this](const QStringList&, const QString&)
                   {
                       if (needConnector("settings"))
                           print(QString("result settings GRIDENGINE=%1 SENDFILE_QUARANTINE_SEC=%2")
                                     .arg(m_connector->getGEType())
                                     .arg(m_connector->getSendfileQuarantine()));
                   });
}

void CServicesDriver::addDriverCommands()
{
    m_commands.add("wait", "[ms]  until no upload or batch is under way (default 10000)",
                   [this](const QStringList& args, const QString&)
                   {
                       const int timeout = args.isEmpty() ? 10000 : args.at(0).toInt();
                       print(waitIdle(timeout) ? "result wait idle" : "result wait timeout");
                   });
    m_commands.add("help", " this list",
                   [this](const QStringList&, const QString&)
                   {
                       print("$VLORV,...  a suite text for the alert facility (32, 499)");
                       for (const QString& line : m_commands.usage())
                           print(line);
                   });
}
