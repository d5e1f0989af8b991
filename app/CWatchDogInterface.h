#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QTimer;
class QUdpSocket;

// Client of the suite's watchdog: announces this process with a join text, repeats it as a
// heartbeat every 10 s and sends a leave text when deleted. Every text is one UDP datagram to
// 127.0.0.1 at the stored port. Lives on the main thread.
class CWatchDogInterface : public QObject
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_PORT = 33455;
    static constexpr int HEARTBEAT_MS = 10000;
    static constexpr int JOIN_DELAY_MS = 500;

    explicit CWatchDogInterface(QObject* parent = nullptr);
    ~CWatchDogInterface() override;

    // Creates the socket and the heartbeat timer (started now), draws the id, stores the name.
    void initWatchdog(QString name);
    void setWatchdogAddress(QString address);
    void setWatchdogPort(int port);
    void setWatchdogCommandLine(QString commandLine);
    void setWatchdogFlag(std::uint8_t flag);
    // Sends the first join once, JOIN_DELAY_MS from now.
    void scheduleJoin();

    int watchdogId() const { return m_iId; }

    // argv[0] .. argv[argc-1] joined by "~".
    static QString joinArguments(int argc, char** argv);
    // A random id in [0, 2147483647).
    static int makeWatchdogId();

signals:
    void debugSignal(QString text);

public slots:
    void wd_join();
    void wd_leave();
    void wd_allSensors(QString text);
    void wd_warning(QString text);
    void wd_error(QString text);
    void wd_info(QString text);
    void timerTimeout();

private:
    void sendWatchdogText(const QString& text);
    void sendTyped(int type, const QString& text);
    void stopHeartbeat();
    QString leaveText() const;

    QString m_strName;
    QUdpSocket* m_pSocket = nullptr;
    QTimer* m_pHeartbeat = nullptr;
    int m_iPort = 0;
    QString m_strAddress;
    int m_iId = 0;
    QString m_strCommandLine;
    std::uint8_t m_ucFlag = 0;

    static const QString s_strTalker;
};
