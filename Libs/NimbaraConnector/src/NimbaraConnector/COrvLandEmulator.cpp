#include "COrvLandEmulator.h"

#include "CNimbaraConnector.h"
#include "EdgeFileKinds.h"
#include "EmulatorListenAddress.h"

#include <QDebug>
#include <QList>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>
#include <array>

namespace {

constexpr int kEdgeTarvex = 12;
constexpr std::array<int, 14> kNotForwarded = {1, 12, 24, 401, 455, 499, 616,
                                               812, 813, 814, 815, 817, 818, 998};

} // namespace

COrvLandEmulator::COrvLandEmulator(const QString& name, CNimbaraConnector* connector, QObject* parent)
    : QObject(parent),
      m_wcolServer(new QTcpServer(this)),
      m_input(new QUdpSocket(this)),
      m_input1(new QUdpSocket(this)),
      m_connector(connector),
      m_edgeFiles(edgeFileNameTable()),
      m_name(name)
{
    connect(m_input, &QUdpSocket::readyRead, this, &COrvLandEmulator::readPendingInputDatagrams);
    connect(m_input1, &QUdpSocket::readyRead, this, &COrvLandEmulator::readPendingInputDatagrams1);
    connect(m_wcolServer, &QTcpServer::newConnection, this, &COrvLandEmulator::onWColClientConnected);
}

COrvLandEmulator::~COrvLandEmulator() = default;

bool COrvLandEmulator::openInputs(quint16 firstPort, quint16 secondPort)
{
    return bindInput(m_input, firstPort) && bindInput(m_input1, secondPort);
}

bool COrvLandEmulator::bindInput(QUdpSocket* socket, quint16 port)
{
    const QHostAddress address = emulatorListenAddress();
    if (socket->bind(address, port))
        return true;
    qDebug().noquote() << "COrvLandEmulator::openInputs - WARNING -" << m_name << "cannot bind"
                       << address.toString() << port << socket->errorString();
    return false;
}

bool COrvLandEmulator::openWaterColumnServer(quint16 port)
{
    const QHostAddress address = emulatorListenAddress();
    if (m_wcolServer->listen(address, port))
        return true;
    qDebug().noquote() << "COrvLandEmulator::openWaterColumnServer - WARNING -" << m_name
                       << "cannot listen on" << address.toString() << port << m_wcolServer->errorString();
    return false;
}

quint16 COrvLandEmulator::inputPort(int index) const
{
    return (index == 0 ? m_input : m_input1)->localPort();
}

quint16 COrvLandEmulator::waterColumnPort() const { return m_wcolServer->serverPort(); }

bool COrvLandEmulator::isForwarded(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    const QList<QByteArray> pieces = text.split(',');
    const int number = pieces.size() > 1 ? pieces.at(1).trimmed().toInt() : 0;
    if (std::find(kNotForwarded.begin(), kNotForwarded.end(), number) != kNotForwarded.end())
        return false;
    return !(number == 451 && pieces.size() > 2 && pieces.at(2).trimmed().toInt() == 479);
}

void COrvLandEmulator::processTheDatagram(const QNetworkDatagram& datagram)
{
    const QByteArray text = datagram.data();
    if (!isForwarded(text) || m_connector == nullptr)
        return;
    const QString fileName = edgeFileName(m_edgeFiles, kEdgeTarvex, m_name);
    if (fileName.isEmpty())
        return;
    qDebug().noquote() << "COrvLandEmulator::sendToVessel - " << m_name << fileName << text.size()
                       << "bytes" << "from" << datagram.senderAddress().toString();
    m_connector->sendData(fileName, m_connector->vesselId(), text);
}

void COrvLandEmulator::onWColClientConnected()
{
    QTcpSocket* client = m_wcolServer->nextPendingConnection();
    if (client == nullptr)
        return;
    qDebug().noquote() << "COrvLandEmulator::onWColClientConnected -" << m_name << "peer:"
                       << client->peerAddress().toString();
    m_wcolClient = client;
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QObject::destroyed, this, [this, client] {
        if (m_wcolClient == client)
            m_wcolClient = nullptr;
    });
}

void COrvLandEmulator::readPendingInputDatagrams() { readBatch(m_input); }

void COrvLandEmulator::readPendingInputDatagrams1() { readBatch(m_input1); }

// Reading a datagram re-arms the socket's notifier, so what is left raises the next readyRead.
void COrvLandEmulator::readBatch(QUdpSocket* socket)
{
    for (int n = 0; n < kReadBatch && socket->hasPendingDatagrams(); ++n)
        processTheDatagram(socket->receiveDatagram());
}
