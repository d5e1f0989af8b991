#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class CNimbaraConnector;
class QNetworkDatagram;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;

// Stands in ashore for the vessel's survey application: the suite's "$VLORV," texts arriving on
// its two UDP inputs go to the vessel through the cloud connector, except the numbers that only
// make sense on board. Lives in one Qt thread; all slots run there, unlocked.
class COrvLandEmulator : public QObject
{
    Q_OBJECT
public:
    // Datagrams an input hands on per turn of the event loop: during a flood the loop still
    // serves the other inputs (the next batch comes with the next turn).
    static constexpr int kReadBatch = 64;

    // The connector may be null (nothing is forwarded); it must outlive the emulator.
    COrvLandEmulator(const QString& name, CNimbaraConnector* connector, QObject* parent = nullptr);
    ~COrvLandEmulator() override;

    // Binds the two inputs and the water-column server (emulatorListenAddress()); false, with a
    // log line naming the port, when one cannot be opened. Port 0 picks a free port.
    bool openInputs(quint16 firstPort, quint16 secondPort);
    bool openWaterColumnServer(quint16 port);
    quint16 inputPort(int index) const;
    quint16 waterColumnPort() const;

    // Whether a "$VLORV," text goes to the vessel.
    static bool isForwarded(const QByteArray& text);

public slots:
    void processTheDatagram(const QNetworkDatagram& datagram);
    void onWColClientConnected();
    void readPendingInputDatagrams();
    void readPendingInputDatagrams1();

private:
    bool bindInput(QUdpSocket* socket, quint16 port);
    void readBatch(QUdpSocket* socket);

    QTcpServer* m_wcolServer;
    QTcpSocket* m_wcolClient = nullptr;
    QUdpSocket* m_input;
    QUdpSocket* m_input1;
    CNimbaraConnector* m_connector;
    QHash<int, QString> m_edgeFiles;
    QString m_name;
};
