#pragma once
// Creates the suite services, configures them from the options, runs the commands of the
// input lines through its command table and prints what comes back, one line each:
//   alert <text>             an alert sent to the alert ports (LF, CR shown as \n, \r)
//   callback <id> <value>    an answer callback ran
//   upload <name> accepted|refused
//   status <level> <text>    the connector's status
//   result <command> <value> a command's own result
//   error <text>             a command that could not run
// Every line is printed through print(), which shows a line feed as \n and a carriage return
// as \r. Everything runs on the main thread. Further commands join through commands().

#include "CCommandTable.h"
#include "CServicesOptions.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <memory>

class CNimbaraConnector;
class MessageSystem;

class CServicesDriver : public QObject
{
    Q_OBJECT

public:
    explicit CServicesDriver(const tagServicesOptions& options);
    ~CServicesDriver() override;

    CCommandTable& commands() { return m_commands; }
    // The connector of the proxy; null when the settings name no usable gateway.
    CNimbaraConnector* connector() const { return m_connector.get(); }
    // Runs one input line; "$..." lines are suite texts for the alert facility.
    void runLine(const QString& line);
    // Turns the event loop until no upload or batch is under way, or the time is up.
    bool waitIdle(int timeoutMs);

    static void print(const QString& line);

private:
    void addAlertCommands();
    void addConnectorCommands();
    void addDriverCommands();
    void watchFolders(const QStringList& folders);
    bool needConnector(const QString& command) const;

    CCommandTable m_commands;
    MessageSystem* m_alerts;
    std::shared_ptr<CNimbaraConnector> m_connector;
    QFileSystemWatcher m_watcher;
};
