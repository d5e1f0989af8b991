#include "CEmulatorCommands.h"

#include "CCommandTable.h"
#include "CServicesDriver.h"

#include "NimbaraConnector/COrvLandEmulator.h"
#include "NimbaraConnector/CPuLandEmulator.h"

#include <QFile>

namespace
{

bool readFile(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        CServicesDriver::print("error cannot read " + path + ": " + file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

bool toPort(const QString& text, quint16* port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    *port = static_cast<quint16>(value);
    return true;
}

} // namespace

CEmulatorCommands::CEmulatorCommands(CCommandTable& commands, CNimbaraConnector* connector)
    : m_connector(connector)
{
    commands.add("pu", "<name> <broadcast file> [interval ms]  a processing-unit emulator",
                 [this](const QStringList& args, const QString&) {
                     if (args.size() < 2)
                         CServicesDriver::print("error pu needs <name> <broadcast file>");
                     else
                         createPu(args.at(0), args.at(1), args.value(2));
                 });
    commands.add("pu-ipu", "<name> <file>  the emulator's IPU binary",
                 [this](const QStringList& args, const QString&)
                 {
                     withPuFile("pu-ipu", args,
                                [](CPuLandEmulator& pu, const QByteArray& bytes) { pu.setIpuBinary(bytes); });
                 });
    commands.add("pu-xml", "<name> <file>  the emulator's XML description",
                 [this](const QStringList& args, const QString&)
                 {
                     withPuFile("pu-xml", args,
                                [](CPuLandEmulator& pu, const QByteArray& bytes)
                                { pu.setXml(QString::fromUtf8(bytes)); });
                 });
    commands.add("pu-update", "<name> <file>  an update of the XML description",
                 [this](const QStringList& args, const QString&)
                 {
                     withPuFile("pu-update", args,
                                [](CPuLandEmulator& pu, const QByteArray& bytes)
                                { pu.updateXml(QString::fromUtf8(bytes)); });
                 });
    commands.add("orv", "<name> <input port> <input port> [water-column port]  a suite emulator",
                 [this](const QStringList& args, const QString&) { createOrv(args); });
}

CEmulatorCommands::~CEmulatorCommands() = default;

void CEmulatorCommands::createPu(const QString& name, const QString& broadcastFile, const QString& interval)
{
    QByteArray broadcast;
    if (m_pu.count(name) != 0)
    {
        CServicesDriver::print("error pu " + name + " exists");
        return;
    }
    if (!readFile(broadcastFile, &broadcast))
        return;
    const int intervalMs = interval.isEmpty() ? 1000 : interval.toInt();
    if (intervalMs < 10)
    {
        CServicesDriver::print("error pu interval must be at least 10 ms");
        return;
    }
    if (broadcast.size() < CPuLandEmulator::kMinBroadcastBinary)
    {
        CServicesDriver::print(
            QString("error pu %1: the broadcast file holds %2 bytes, too short for its command "
                    "port (2 bytes at offset 24)")
                .arg(name)
                .arg(broadcast.size()));
        return;
    }
    auto emulator = std::make_unique<CPuLandEmulator>(name, m_connector);
    emulator->setBroadcastBinary(broadcast);
    if (emulator->commandPort() == 0)
    {
        CServicesDriver::print("error pu " + name + ": no free command port (the log says which were tried)");
        return;
    }
    tagPuEmulator& entry = m_pu[name];
    entry.emulator = std::move(emulator);
    entry.broadcastTimer = std::make_unique<QTimer>();
    QObject::connect(entry.broadcastTimer.get(), &QTimer::timeout, entry.emulator.get(),
                     &CPuLandEmulator::onBroadcastTimeout);
    entry.broadcastTimer->start(intervalMs);
    CServicesDriver::print(QString("result pu %1 command %2 telnet %3")
                               .arg(name)
                               .arg(entry.emulator->commandPort())
                               .arg(entry.emulator->telnetPort()));
}

void CEmulatorCommands::createOrv(const QStringList& args)
{
    quint16 first = 0;
    quint16 second = 0;
    quint16 waterColumn = 0;
    if (args.size() < 3 || !toPort(args.at(1), &first) || !toPort(args.at(2), &second) ||
        (args.size() > 3 && !toPort(args.at(3), &waterColumn)))
    {
        CServicesDriver::print("error orv needs <name> <input port> <input port> [water-column port]");
        return;
    }
    if (m_orv.count(args.at(0)) != 0)
    {
        CServicesDriver::print("error orv " + args.at(0) + " exists");
        return;
    }
    auto orv = std::make_unique<COrvLandEmulator>(args.at(0), m_connector);
    if (!orv->openInputs(first, second) || (args.size() > 3 && !orv->openWaterColumnServer(waterColumn)))
    {
        CServicesDriver::print("error orv " + args.at(0) + ": cannot open its inputs");
        return;
    }
    CServicesDriver::print(QString("result orv %1 inputs %2 %3").arg(args.at(0)).arg(orv->inputPort(0)).arg(orv->inputPort(1)));
    m_orv[args.at(0)] = std::move(orv);
}

CPuLandEmulator* CEmulatorCommands::puNamed(const QString& name) const
{
    const auto found = m_pu.find(name);
    if (found != m_pu.end())
        return found->second.emulator.get();
    CServicesDriver::print("error no pu " + name);
    return nullptr;
}

// A refusal of the emulator while the command runs is the command's error line.
void CEmulatorCommands::withPuFile(const QString& command, const QStringList& args,
                                   void (*apply)(CPuLandEmulator&, const QByteArray&))
{
    QByteArray bytes;
    CPuLandEmulator* pu = puNamed(args.value(0));
    if (pu == nullptr || !readFile(args.value(1), &bytes))
        return;
    const QMetaObject::Connection refusal =
        QObject::connect(pu, &CPuLandEmulator::xmlRefused,
                         [&](const QString&, const QString& message, int line, int column)
                         {
                             CServicesDriver::print(QString("error %1 %2 refused: %3 line: %4 Col: %5")
                                                        .arg(command, args.value(0), message)
                                                        .arg(line)
                                                        .arg(column));
                         });
    apply(*pu, bytes);
    QObject::disconnect(refusal);
}
