#pragma once
// The land emulators in the services driver: commands that create and configure a
// processing-unit emulator and a suite emulator on the driver's connector, and keep them
// running. Everything runs on the main thread.
//   pu <name> <broadcast file> [interval ms]   create; broadcast every interval (default 1000)
//   pu-ipu <name> <file>                        the IPU binary
//   pu-xml <name> <file> / pu-update <name> <file>   the XML description, an update
//   orv <name> <input port> <input port> [water-column port]
// Replies: "result pu <name> command <port> telnet <port>", "result orv <name> inputs <p> <p>";
// "error pu-xml|pu-update <name> refused: <message> line: <n> Col: <n>" for a refused XML text.

#include <QString>
#include <QTimer>

#include <map>
#include <memory>

class CCommandTable;
class CNimbaraConnector;
class COrvLandEmulator;
class CPuLandEmulator;

class CEmulatorCommands
{
public:
    // The connector may be null (the emulators then upload nothing); it outlives this object.
    CEmulatorCommands(CCommandTable& commands, CNimbaraConnector* connector);
    ~CEmulatorCommands();

private:
    struct tagPuEmulator
    {
        std::unique_ptr<CPuLandEmulator> emulator;
        std::unique_ptr<QTimer> broadcastTimer;
    };

    void createPu(const QString& name, const QString& broadcastFile, const QString& interval);
    void createOrv(const QStringList& args);
    CPuLandEmulator* puNamed(const QString& name) const;
    void withPuFile(const QString& command, const QStringList& args,
                    void (*apply)(CPuLandEmulator&, const QByteArray&));

    CNimbaraConnector* m_connector;
    std::map<QString, tagPuEmulator> m_pu;
    std::map<QString, std::unique_ptr<COrvLandEmulator>> m_orv;
};
