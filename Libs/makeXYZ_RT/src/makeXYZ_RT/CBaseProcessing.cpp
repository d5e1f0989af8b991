#include "makeXYZ_RT/CBaseProcessing.h"

#include <QFile>
#include <QMetaMethod>

#include <cstdint>
#include <cstring>

CBaseProcessing::CBaseProcessing(QObject* parent) : QObject(parent) {}

CBaseProcessing::~CBaseProcessing() = default;

int CBaseProcessing::datagramArrived()
{
    if (m_pEngine == nullptr)
        return 0;
    const char* dgm = m_pEngine->currentDatagram();
    if (dgm == nullptr || m_pEngine->currentLength() < 8)
        return 0;
    const QString type = QString::fromLatin1(dgm + 4, 4);
    int result = 0;
    if (type == QLatin1String("#SPO"))
        result = handleSPO(dgm);
    else if (type == QLatin1String("#MRZ"))
        result = handleMRZ(dgm);
    else if (type == QLatin1String("#SVP"))
        result = handleSVP(dgm);
    else if (type == QLatin1String("#IIP"))
        result = handleIIP(dgm);
    else if (type == QLatin1String("#IOP"))
        result = handleIOP(dgm);
    else
        return 0;
    if (result < 0)
        emit msgToLogfile(QStringLiteral("CBaseProcessing::datagramArrived - WARNING : Handling of datagram '%1' failed")
                              .arg(type));
    return result;
}

int CBaseProcessing::startXyzTask()
{
    return 0;
}

int CBaseProcessing::closeRecordLog()
{
    if (m_pRecordLog && m_pRecordLog->isOpen())
        m_pRecordLog->close();
    m_pRecordLog.reset();
    return 0;
}

bool CBaseProcessing::openRecordLog(QString fileName)
{
    closeRecordLog();
    m_pRecordLog = std::make_unique<QFile>(fileName);
    return m_pRecordLog->open(QIODevice::WriteOnly | QIODevice::Truncate);
}

int CBaseProcessing::writeRecord(const char* data, int length)
{
    if (!m_pRecordLog || !m_pRecordLog->isOpen() || data == nullptr || length < 1 || length > MAX_RECORD_LENGTH)
        return -1;
    char prefix[4];
    const auto value = static_cast<std::int32_t>(length);
    std::memcpy(prefix, &value, sizeof(prefix));
    if (m_pRecordLog->write(prefix, sizeof(prefix)) != sizeof(prefix))
        return -1;
    if (m_pRecordLog->write(data, length) != length)
        return -1;
    return length + 4;
}

int CBaseProcessing::writeTypedRecord(const char* data, int length)
{
    return writeRecord(data, length);
}

int CBaseProcessing::handleMRZ(const char* datagram)
{
    logCurrentDatagram(datagram);
    return 0;
}

int CBaseProcessing::handleSPO(const char* datagram)
{
    logCurrentDatagram(datagram);
    return 0;
}

int CBaseProcessing::handleSVP(const char* datagram)
{
    logCurrentDatagram(datagram);
    return 0;
}

int CBaseProcessing::handleIIP(const char* datagram)
{
    logCurrentDatagram(datagram);
    return 0;
}

int CBaseProcessing::handleIOP(const char* datagram)
{
    logCurrentDatagram(datagram);
    return 0;
}

int CBaseProcessing::logCurrentDatagram(const char* datagram)
{
    if (datagram == nullptr)
        return -1;
    writeTypedRecord(datagram, m_pEngine != nullptr ? m_pEngine->currentLength() : 0);
    return 0;
}

bool CBaseProcessing::logfileConnected() const
{
    static const QMetaMethod signal = QMetaMethod::fromSignal(&CBaseProcessing::msgToLogfile);
    return isSignalConnected(signal);
}
