#include "app/CWatchDogInterface.h"

#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <random>

const QString CWatchDogInterface::s_strTalker = QStringLiteral("$VLWDG");

CWatchDogInterface::CWatchDogInterface(QObject* parent) : QObject(parent) {}

CWatchDogInterface::~CWatchDogInterface()
{
    if (m_pSocket != nullptr)
        sendWatchdogText(leaveText());
    stopHeartbeat();
}

void CWatchDogInterface::initWatchdog(QString name)
{
    delete m_pSocket; // a second set-up replaces the first, with a new id
    stopHeartbeat();
    m_pSocket = new QUdpSocket(this);
    m_pHeartbeat = new QTimer(this);
    m_pHeartbeat->setObjectName(QStringLiteral("heartbeat"));
    m_pHeartbeat->setInterval(HEARTBEAT_MS);
    m_pHeartbeat->start();
    m_iId = makeWatchdogId();
    m_strName = name;
    connect(m_pHeartbeat, &QTimer::timeout, this, &CWatchDogInterface::timerTimeout);
}

void CWatchDogInterface::setWatchdogAddress(QString address)
{
    m_strAddress = address;
}

void CWatchDogInterface::setWatchdogPort(int port)
{
    m_iPort = port;
}

void CWatchDogInterface::setWatchdogCommandLine(QString commandLine)
{
    m_strCommandLine = commandLine;
}

void CWatchDogInterface::setWatchdogFlag(std::uint8_t flag)
{
    m_ucFlag = flag;
}

void CWatchDogInterface::scheduleJoin()
{
    QTimer::singleShot(JOIN_DELAY_MS, this, &CWatchDogInterface::wd_join);
}

QString CWatchDogInterface::joinArguments(int argc, char** argv)
{
    QString joined;
    for (int i = 0; i < argc; ++i)
    {
        joined += QString::fromLocal8Bit(argv[i]);
        joined += QLatin1Char('~');
    }
    joined.chop(1);
    return joined.trimmed();
}

int CWatchDogInterface::makeWatchdogId()
{
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_real_distribution<double> draw(0.0, 2147483647.0);
    return static_cast<int>(draw(generator));
}

// Each text is built by one multi-argument substitution, so a "%1" inside the name or the
// command line is taken as it stands.
void CWatchDogInterface::wd_join()
{
    sendWatchdogText(QStringLiteral("%1,1,%2,20,%3,%4,%5,Running*aa\n")
                         .arg(s_strTalker, QString::number(m_iId), m_strName, m_strCommandLine,
                              QString::number(m_ucFlag)));
}

void CWatchDogInterface::wd_leave()
{
    sendWatchdogText(leaveText());
    stopHeartbeat();
}

void CWatchDogInterface::wd_info(QString text)
{
    sendTyped(3, text);
}

void CWatchDogInterface::wd_warning(QString text)
{
    sendTyped(4, text);
}

void CWatchDogInterface::wd_error(QString text)
{
    sendTyped(5, text);
}

void CWatchDogInterface::wd_allSensors(QString text)
{
    sendTyped(6, text);
}

void CWatchDogInterface::timerTimeout()
{
    wd_join();
}

QString CWatchDogInterface::leaveText() const
{
    return QStringLiteral("%1,2,%2\n").arg(s_strTalker, QString::number(m_iId));
}

void CWatchDogInterface::sendTyped(int type, const QString& text)
{
    sendWatchdogText(
        QStringLiteral("%1,%2,%3,%4").arg(s_strTalker, QString::number(type), QString::number(m_iId), text));
}

void CWatchDogInterface::sendWatchdogText(const QString& text)
{
    if (m_pSocket == nullptr)
    {
        // Sending before a name was set: set up as "Unknown"; this text is dropped.
        initWatchdog(QStringLiteral("Unknown"));
        return;
    }
    // Write errors are ignored: a missing watchdog service changes nothing.
    m_pSocket->writeDatagram(text.toLocal8Bit(), QHostAddress(QHostAddress::LocalHost),
                             static_cast<quint16>(m_iPort));
    m_pSocket->flush();
}

void CWatchDogInterface::stopHeartbeat()
{
    if (m_pHeartbeat == nullptr)
        return;
    m_pHeartbeat->stop();
    delete m_pHeartbeat;
    m_pHeartbeat = nullptr;
}
