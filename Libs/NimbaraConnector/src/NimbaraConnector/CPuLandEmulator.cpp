#include "CPuLandEmulator.h"

#include "CNimbaraConnector.h"
#include "EdgeFileKinds.h"
#include "EmulatorListenAddress.h"

#include "util/TcpClientBacklog.h"

#include <QDateTime>
#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>

namespace {

constexpr int kHeaderSize = 20;
constexpr int kTextOffset = 26;
constexpr int kAckSize = 40;
constexpr int kEdgeTelnet = 22;
constexpr int kEdgeCopyParams = 21;

void putU32(char* at, quint32 value) { qToLittleEndian(value, reinterpret_cast<uchar*>(at)); }
void putU16(char* at, quint16 value) { qToLittleEndian(value, reinterpret_cast<uchar*>(at)); }

quint32 readU32(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
}

// Size, type, version 0, system id, model code and the current time.
void writeHeader(char* out, quint32 size, const QByteArray& type, quint8 systemId, quint16 model)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    putU32(out, size);
    std::memcpy(out + 4, type.constData(), 4);
    out[8] = 0;
    out[9] = static_cast<char>(systemId);
    putU16(out + 10, model);
    putU32(out + 12, static_cast<quint32>(nowMs / 1000));
    putU32(out + 16, static_cast<quint32>((nowMs % 1000) * 1000000));
}

QByteArray typeOf(const QByteArray& datagram) { return datagram.mid(4, 4); }

} // namespace

CPuLandEmulator::CPuLandEmulator(const QString& name, CNimbaraConnector* connector, QObject* parent)
    : QObject(parent),
      m_cmdServer(new QTcpServer(this)),
      m_telnetServer(new QTcpServer(this)),
      m_localSocket(new QUdpSocket(this)),
      m_connector(connector),
      m_edgeFiles(edgeFileNameTable()),
      m_clientBacklog(static_cast<qint64>(tcpClientBacklogLimit())),
      m_name(name)
{
    connect(m_cmdServer, &QTcpServer::newConnection, this, &CPuLandEmulator::newTcpConnection);
    connect(m_telnetServer, &QTcpServer::newConnection, this, &CPuLandEmulator::newTelnetConnection);
    // Unbound, the first send would bind the sender to every interface.
    const QHostAddress address = emulatorListenAddress();
    if (!m_localSocket->bind(address, 0))
        qDebug().noquote() << "CPuLandEmulator - WARNING -" << m_name << "cannot bind the local sender to"
                           << address.toString() << m_localSocket->errorString();
}

CPuLandEmulator::~CPuLandEmulator() = default;

QByteArray CPuLandEmulator::makeDatagram(quint16 modelCode, quint8 systemId, const QString& type,
                                         const QString& text)
{
    const QByteArray typeBytes = type.toUtf8();
    const QByteArray fourBytes = typeBytes.size() < 4 ? QByteArray("#PXX") : typeBytes.left(4);
    const QByteArray utf8 = text.toUtf8();
    const int size = kTextOffset + utf8.size() + 1 + 4;
    QByteArray datagram(size, '\0');
    writeHeader(datagram.data(), static_cast<quint32>(size), fourBytes, systemId, modelCode);
    std::memcpy(datagram.data() + kTextOffset, utf8.constData(), static_cast<size_t>(utf8.size()));
    putU32(datagram.data() + size - 4, static_cast<quint32>(size));
    return datagram;
}

QString CPuLandEmulator::ageText(qint64 ms, bool fresh)
{
    QString text;
    if (ms < 2000)
        text = tr("Now");
    else if (ms < 120000)
        text = tr("%1 seconds").arg(ms / 1000);
    else if (ms < 3600000)
        text = tr("%1 minutes").arg(ms / 60000);
    else
        text = tr("%1 hours").arg(ms / 3600000);
    if (fresh || ms <= 32000)
        return text + ";G";
    if (ms <= 120000)
        return text + ";Y";
    return text + ";R;Y";
}

quint16 CPuLandEmulator::telnetPort() const
{
    return m_telnetServer->isListening() ? m_telnetServer->serverPort() : 0;
}

QHostAddress CPuLandEmulator::listenAddress() const { return m_cmdServer->serverAddress(); }

void CPuLandEmulator::setBroadcastBinary(const QByteArray& bytes)
{
    m_broadcast = bytes;
    if (bytes.size() < kMinBroadcastBinary)
        return;
    setTcpServerPort(qFromLittleEndian<quint16>(
        reinterpret_cast<const uchar*>(bytes.constData() + kBroadcastPortOffset)));
    putU16(m_broadcast.data() + kBroadcastPortOffset, m_cmdPort);
    m_modelCode = qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + 10));
    m_systemId = static_cast<quint8>(bytes.at(9));
}

void CPuLandEmulator::setTcpServerPort(quint16 port)
{
    if (m_cmdServer->isListening())
        return;
    if (port == 0) {
        qDebug().noquote() << "::setTcpServerPort - INFO -" << m_name << " setting default cmdPort"
                           << kDefaultCommandPort;
        port = kDefaultCommandPort;
    }
    // A bounded search upwards: never past 65535, never wrapping to port 0.
    const QHostAddress address = emulatorListenAddress();
    for (int attempt = 0; attempt < kPortAttempts; ++attempt, ++port) {
        if (m_cmdServer->listen(address, port)) {
            qDebug().noquote() << "::setTcpServerPort - INFO -" << m_name << "TCP listening on port"
                               << port << "VX" << m_modelCode << "_" << m_systemId << "on"
                               << address.toString();
            m_cmdPort = port;
            setTelnetServerPort(port);
            return;
        }
        qDebug().noquote() << "::setTcpServerPort - WARNING" << m_name << "port:" << port
                           << "in use retrying" << m_cmdServer->errorString();
        if (port == 65535)
            break;
    }
    qDebug().noquote() << "::setTcpServerPort - WARNING" << m_name << "no free command port found";
}

void CPuLandEmulator::setTelnetServerPort(quint16 port)
{
    if (m_telnetServer->isListening())
        return;
    const quint16 telnet = static_cast<quint16>(port + kTelnetPortOffset);
    if (m_telnetServer->listen(emulatorListenAddress(), telnet)) {
        qDebug().noquote() << "::setTelnetServerPort - INFO -" << m_name << " TCP listening on port"
                           << telnet << "VX" << m_modelCode << "_" << m_systemId;
    } else {
        qDebug().noquote() << "::setTelnetServerPort - WARNING " << m_name << "port:" << telnet
                           << "in use!" << m_telnetServer->errorString();
    }
}

void CPuLandEmulator::setIpuBinary(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    m_ipu = bytes;
    if (m_xml.documentElement().isNull())
        qDebug().noquote() << "CPuLandEmulator::setIpuBinary - WARNING - XML missing!" << m_name;
    if (m_cmdClients.isEmpty() && !m_xml.documentElement().isNull() && m_broadcast.size() >= 8) {
        QByteArray forced = m_broadcast;
        std::memcpy(forced.data() + 4, "#FRC", 4);
        sendLocal(forced);
    }
    if (!m_statusAge)
        m_statusAge.emplace();
    m_statusAge->start();
}

void CPuLandEmulator::setXml(const QString& text)
{
    QString message;
    int line = 0;
    int column = 0;
    QDomDocument loaded;
    if (!CDomDocument::load(loaded, text, &message, &line, &column, false)) {
        refuseXml("setXml", message, line, column);
        return;
    }
    m_xml = loaded;
    writeDatagram(makeOwnDatagram("#P40", text));
    if (!m_fullXmlAge)
        m_fullXmlAge.emplace();
    m_fullXmlAge->start();
}

void CPuLandEmulator::updateXml(const QString& text)
{
    QString message;
    int line = 0;
    int column = 0;
    if (!CDomDocument::load(m_xml, text, &message, &line, &column, true)) {
        refuseXml("updateXml", message, line, column);
        return;
    }
    writeDatagram(makeOwnDatagram("#P40", text));
    if (!m_xmlUpdateAge)
        m_xmlUpdateAge.emplace();
    m_xmlUpdateAge->start();
}

void CPuLandEmulator::refuseXml(const char* operation, const QString& message, int line, int column)
{
    qDebug().noquote() << "::" + QLatin1String(operation) + " - WARNING " << message << "line:" << line
                       << "Col:" << column;
    emit xmlRefused(QLatin1String(operation), message, line, column);
}

void CPuLandEmulator::setBist(const QByteArray& bytes) { sendToCommandClients(bytes); }

void CPuLandEmulator::updateTelnet(const QByteArray& bytes) { sendToClients(m_telnetClients, bytes); }

qint64 CPuLandEmulator::writeDatagram(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return -1;
    qint64 result = 0;
    const QList<QTcpSocket*> clients = m_cmdClients; // a dropped client leaves the list
    for (QTcpSocket* client : clients) {
        if (client->state() != QAbstractSocket::ConnectedState)
            continue;
        result = writeBounded(client, bytes);
        if (result == -1 && client->state() != QAbstractSocket::ConnectedState)
            continue; // dropped, and logged so
        if (result == -1)
            qDebug().noquote() << "CPuLandEmulator::writeDatagram - WARNING - failed -1 to write to"
                               << client->peerAddress().toString() << client->errorString();
        else if (result == 0)
            qDebug().noquote() << "CPuLandEmulator::writeDatagram - WARNING - failed to write to"
                               << client->peerAddress().toString() << client->errorString();
    }
    return result;
}

void CPuLandEmulator::onBroadcastTimeout()
{
    sendLocal(m_broadcast);
    if (m_ipu.isEmpty())
        return;
    sendToCommandClients(m_ipu);
    if (m_statusAge)
        sendLocal(makeOwnDatagram("#AGE", QStringLiteral("Status age=%1").arg(ageText(ageOf(m_statusAge), false))));
    if (m_fullXmlAge)
        sendLocal(makeOwnDatagram("#AGE", QStringLiteral("FullXml age=%1").arg(ageText(ageOf(m_fullXmlAge), true))));
    if (m_xmlUpdateAge)
        sendLocal(makeOwnDatagram("#AGE", QStringLiteral(" Xml update age=%1").arg(ageText(ageOf(m_xmlUpdateAge), false))));
}

void CPuLandEmulator::newTcpConnection()
{
    while (QTcpSocket* client = m_cmdServer->nextPendingConnection()) {
        client->setObjectName(QString::number(client->socketDescriptor()));
        connect(client, &QTcpSocket::readyRead, this, &CPuLandEmulator::socketReadyRead);
        connect(client, &QTcpSocket::disconnected, this, &CPuLandEmulator::socketdisconnected);
        m_cmdClients.append(client);
        qDebug().noquote() << "::newTcpConnection - " << m_name << "socket:" << clientName(client)
                           << "peer:" << client->peerAddress().toString();
    }
}

void CPuLandEmulator::socketdisconnected()
{
    auto* client = qobject_cast<QTcpSocket*>(sender());
    if (client == nullptr)
        return;
    qDebug().noquote() << "::inSocketdisconnected - " << m_name << "socket:" << clientName(client);
    m_cmdClients.removeAll(client);
    m_receiveBuffers.remove(client);
    client->deleteLater();
}

// Length-framed datagrams: the leading 32-bit length counts the whole datagram. Every complete
// datagram in the buffer is handled; a length outside 8..0x4FFFF closes the connection once
// the answers to the datagrams before it are sent.
void CPuLandEmulator::socketReadyRead()
{
    auto* client = qobject_cast<QTcpSocket*>(sender());
    if (client == nullptr)
        return;
    // Out of the table while the datagrams are answered: an answer may drop the client.
    QByteArray buffer = m_receiveBuffers.take(client) + client->readAll();
    int start = 0;
    while (buffer.size() - start >= 4) {
        const quint32 length = readU32(buffer, start);
        if (length < kMinDatagram || length > kMaxDatagram) {
            closeMalformed(client, length);
            return;
        }
        if (static_cast<quint32>(buffer.size() - start) < length) {
            qDebug().noquote() << "CPuLandEmulator::readyRead - " << m_name << "waiting for aditional bytes";
            break;
        }
        const QByteArray datagram = buffer.mid(start, static_cast<int>(length));
        start += static_cast<int>(length);
        processTheDatagram(client, datagram);
        if (client->state() != QAbstractSocket::ConnectedState)
            return;
    }
    m_receiveBuffers.insert(client, buffer.mid(start));
}

void CPuLandEmulator::closeMalformed(QTcpSocket* client, quint32 length)
{
    qDebug().noquote() << "CPuLandEmulator::readyRead - WARNING -" << m_name << "socket:"
                       << clientName(client) << "datagram length" << length << "out of range, closing";
    m_receiveBuffers.remove(client);
    m_cmdClients.removeAll(client);
    disconnect(client, &QTcpSocket::readyRead, this, &CPuLandEmulator::socketReadyRead);
    client->disconnectFromHost(); // closes once what is queued for it is written
}

void CPuLandEmulator::processTheDatagram(QTcpSocket* client, const QByteArray& datagram)
{
    if (datagram.isEmpty())
        return;
    if (client != nullptr && client->state() == QAbstractSocket::ConnectedState)
        writeBounded(client, acknowledgement(datagram));
    const QByteArray type = typeOf(datagram);
    qDebug().noquote() << "CPuLandEmulator::processTheDatagram - INPUT" << m_name
                       << QString::fromLatin1(type) << datagram.size() << "bytes";
    if (type.compare("#P99", Qt::CaseInsensitive) == 0 && m_connector != nullptr) {
        // The text ends at its 0 byte or at the trailing size, never beyond the datagram.
        const int end = datagram.size() - 4;
        QByteArray text;
        if (end > kTextOffset) {
            text = datagram.mid(kTextOffset, end - kTextOffset);
            const int nul = text.indexOf('\0');
            if (nul >= 0)
                text.truncate(nul);
        }
        qDebug().noquote() << "::#P99 -" << m_name << QString::fromUtf8(text);
        upload(kEdgeCopyParams, text);
    } else if (type.compare("#P22", Qt::CaseInsensitive) == 0) {
        sendToCommandClients(makeOwnDatagram("#P40", m_xml.toString(1)));
    }
}

void CPuLandEmulator::newTelnetConnection()
{
    const QString fileName = edgeFileName(m_edgeFiles, kEdgeTelnet, m_name);
    while (QTcpSocket* client = m_telnetServer->nextPendingConnection()) {
        client->setObjectName(QString::number(client->socketDescriptor()));
        connect(client, &QTcpSocket::readyRead, this, &CPuLandEmulator::socketTelnetReadyRead);
        connect(client, &QTcpSocket::disconnected, this, &CPuLandEmulator::socketTelnetdisconnected);
        m_telnetClients.append(client);
        if (fileName.isEmpty())
            return;
        uploadTelnet(QStringLiteral("$VLORV,%1,%2").arg(820).arg(m_name));
        qDebug().noquote() << "::newTelnetConnection - " << m_name << "socket:" << clientName(client)
                           << "peer:" << client->peerAddress().toString();
    }
}

void CPuLandEmulator::socketTelnetReadyRead()
{
    auto* client = qobject_cast<QTcpSocket*>(sender());
    if (client == nullptr)
        return;
    const QString text = QString::fromUtf8(client->readAll());
    uploadTelnet(QStringLiteral("$VLORV,%1,%2,%3").arg(821).arg(m_name, text));
}

void CPuLandEmulator::socketTelnetdisconnected()
{
    auto* client = qobject_cast<QTcpSocket*>(sender());
    if (client == nullptr)
        return;
    qDebug().noquote() << "::socketTelnetdisconnected - " << m_name << "socket:" << clientName(client);
    m_telnetClients.removeAll(client);
    client->deleteLater();
    uploadTelnet(QStringLiteral("$VLORV,%1,%2").arg(819).arg(m_name));
}

QByteArray CPuLandEmulator::makeOwnDatagram(const QString& type, const QString& text) const
{
    return makeDatagram(m_modelCode, m_systemId, type, text);
}

QByteArray CPuLandEmulator::acknowledgement(const QByteArray& datagram) const
{
    char ack[kAckSize] = {};
    writeHeader(ack, kAckSize, "#IAR", m_systemId, m_modelCode);
    putU32(ack + 20, 1);
    const QByteArray type = typeOf(datagram).leftJustified(4, '\0', true);
    std::memcpy(ack + 24, type.constData(), 4);
    putU32(ack + 36, kAckSize);
    return QByteArray(ack, kAckSize);
}

void CPuLandEmulator::sendLocal(const QByteArray& bytes)
{
    m_localSocket->writeDatagram(bytes, QHostAddress(QHostAddress::LocalHost), kLocalDatagramPort);
}

void CPuLandEmulator::sendToCommandClients(const QByteArray& bytes) { sendToClients(m_cmdClients, bytes); }

// A copy of the list: a dropped client leaves it while the loop runs.
void CPuLandEmulator::sendToClients(const QList<QTcpSocket*>& clients, const QByteArray& bytes)
{
    const QList<QTcpSocket*> copy = clients;
    for (QTcpSocket* client : copy)
        writeBounded(client, bytes);
}

// As the program's TCP broadcast server: bytes larger than the limit still go to a client that
// has nothing queued; a client that would queue more than the limit is dropped (its
// disconnection takes it out of its list).
qint64 CPuLandEmulator::writeBounded(QTcpSocket* client, const QByteArray& bytes)
{
    client->flush(); // what the kernel takes now is no backlog
    const qint64 queued = client->bytesToWrite();
    if (queued > 0 && queued + bytes.size() > m_clientBacklog) {
        qDebug().noquote() << "CPuLandEmulator - WARNING -" << m_name << "socket:" << clientName(client)
                           << "peer:" << client->peerAddress().toString() << "does not read:" << queued
                           << "bytes queued, the client backlog limit is" << m_clientBacklog
                           << "bytes; client dropped";
        client->abort();
        return -1;
    }
    return client->write(bytes);
}

void CPuLandEmulator::uploadTelnet(const QString& message) { upload(kEdgeTelnet, message.toUtf8()); }

void CPuLandEmulator::upload(int kind, const QByteArray& payload)
{
    if (m_connector == nullptr)
        return;
    const QString fileName = edgeFileName(m_edgeFiles, kind, m_name);
    if (fileName.isEmpty())
        return;
    m_connector->sendData(fileName, m_connector->vesselId(), payload);
}

QString CPuLandEmulator::clientName(const QTcpSocket* client) { return client->objectName(); }

qint64 CPuLandEmulator::ageOf(const std::optional<QElapsedTimer>& clock)
{
    return clock ? clock->elapsed() : 0;
}
