#pragma once
// The data distributor: the real-time stage behind the logger, one per process. It keeps the
// latest datagram of each type (CDatagramBuffer), forwards selected datagrams unchanged to the
// main application, builds one "#MPD" record per accepted "#MRZ" fan, pairs the staves of a
// dual-head sounder, and on its own timers sends the "#MND" summary (500 ms) and ages the
// buffer (2000 ms). Everything it sends goes out through sendMessageMainApp,
// sendMessageNumDisp and sendMessageEdge, or the tick's own send to the numerical display.
//
// Threads:
//   - dispatcher thread (the controller's): construction, start, setPartitionedLogging and
//     datagramArrived with its stores, "#MPD" builds and sends. The members under "dispatcher"
//     are its alone.
//   - the distributor's QThread: initJob, stopJob and the timer slots. The members under
//     "distributor thread" are its alone. The gateway uploads (protocol 3) end here too.
//   - the port sender's I/O thread: the port sender's accepts and writes.
// The buffer's mutex (tryLock, 100 ms) guards the buffer, m_listStaves and m_stavePair; no
// send is ever made while it is held. m_portSenderLock guards the port sender's pointer.
//
// Life, for the owner:
//   auto* d = new CDataDistributor(owner);
//   d->start(1, "127.0.0.1", mainAppPort, "127.0.0.1", 4811, 4810, surveyName); // thread runs
//   connect(owner, &Owner::startDataDistribution, d, &CDataDistributor::initJob, Qt::QueuedConnection);
//   emit startDataDistribution(model, serial);  // timers and the port sender start
//   d->datagramArrived(signal);                  // every VLALL datagram, dispatcher thread
//   delete d;  // from any thread but its own: stops its timers, its thread and the port sender

#include "makeXYZ_RT/CBaseProcessing.h"
#include "makeXYZ_RT/CDatagramBuffer.h"
#include "makeXYZ_RT/CDepthProducts.h"
#include "makeXYZ_RT/CFanPairer.h"
#include "makeXYZ_RT/CGatewayUploader.h"
#include "makeXYZ_RT/CMndRecord.h"
#include "makeXYZ_RT/CMpdRecord.h"
#include "makeXYZ_RT/CUdpDestination.h"
#include "makeXYZ_RT/CUdpSendQueue.h"

#include "makeXYZ_RT/vx_ping_message.h"
#include "util/VlallTypes.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QThread>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CHQRX_Main;
class CORVSignal;
class CPingEngine;
class CQRXBase;
class QTimer;

namespace ua::pusocktcp
{
class server;
}

class CDataDistributor : public CBaseProcessing
{
    Q_OBJECT

public:
    enum EProtocolType
    {
        PROTOCOL_UDP = 0,
        PROTOCOL_PORT_SENDER = 1,
        PROTOCOL_GATEWAY = 3,
    };
    enum EDataType
    {
        DATA_NUM_DISP = 0,
        DATA_MAIN_APP = 1,
    };

    // Milliseconds since the epoch: buffer keys, ageing and the "#MPD" throttle. Tests replace it.
    using Clock = std::function<qint64()>;

    static constexpr int REPORT_INTERVAL_MS = 500;
    static constexpr int CLEAN_INTERVAL_MS = 2000;
    static constexpr int DEFAULT_PD_INTERVAL_MS = 500;
    static constexpr int MAX_UDP_DATAGRAM = 65000; // this size and larger are not sent by UDP
    static constexpr std::size_t MAX_STAVES = 8;
    static constexpr std::uint16_t EDGE_PORT = 4002;
    // Status and content fields of "#SPO" and "#SKM".
    static constexpr std::size_t OFS_SPO_STATUS = 24;
    static constexpr std::size_t OFS_SKM_STATUS = 23;
    static constexpr std::size_t OFS_SKM_CONTENTS = 30;

    // `edgePort`: the edge copies' port on 127.0.0.1; `gatewayPort`: the grid engine gateway's on
    // the main application's address (tests move both off the fixed ones).
    explicit CDataDistributor(CQRXBase* owner, Clock clock = {}, std::uint16_t edgePort = EDGE_PORT,
                              std::uint16_t gatewayPort = CGatewayUploader::GATEWAY_PORT);
    ~CDataDistributor() override;

    void start(int mode, const std::string& mainAppAddress, std::uint16_t mainAppPort,
               const std::string& numDispAddress, std::uint16_t asciiPort, std::uint16_t binaryPort,
               const std::string& name);
    void setPartitionedLogging(bool partitioned) { m_bPartitioned = partitioned; }

    // The entry of the live stream, on the dispatcher thread: stores, forwards, builds "#MPD" and
    // pairs staves. Reads the signal's data during the call only. 0, or -1 after an exception.
    using CBaseProcessing::datagramArrived;
    int datagramArrived(CORVSignal* signal);

    // Processing mode 0 (CDataDistributor_Mode0.cpp), which nothing in the program selects: the
    // engine whose current datagram and fan arrive there, and the main object that gets the
    // products. Neither owned; both set before the engine's first datagram.
    void setPingEngine(CPingEngine* engine);
    void setMainObject(CHQRX_Main* main);
    // Mode-0 arrival of the engine's current datagram, on the engine's thread; 0, or -1 after an
    // exception.
    int datagramArrived() override;
    // Collects the XYZ points of the engine's ping on a task of its own (waiting for the last); 0.
    int startXyzTask() override;

    // Stores a datagram as the latest of its type (with the "#SPO" and "#SKM" rules).
    void bufferDatagram(DgmView dgm);

    // The "#MPD" record of an "#MRZ" (empty for the fan built last); valid until the next build.
    QByteArray makeMPDDatagram(DgmView mrz) { return m_mpd.build(mrz); }

    int hiResTail() const { return m_iHiResTail; }
    bool isDualHead() const { return m_bDualHead.load(); }
    // The port sender's listening port; 0 while it does not listen.
    std::uint16_t portSenderPort() const;
    // The PD timer's interval in ms; 0 while there is none (before initJob, outside mode 1).
    // Distributor thread.
    int pdTimerIntervalMs() const;

signals:
    // Declared for the processing modules; nothing in the program emits them.
    void removeFromBuffer(qulonglong key, QString type);
    void writeData(const char* data, int length);
    void operate(CDataDistributor* distributor);
    void doAgain();
    void signalSendMessageEdge(QByteArray data, EDataType dataType);

public slots:
    // Only logs what it was given; nothing connects it.
    void processDatagram(int socket, QByteArray data);
    // The 500 ms tick: staves and "#MSC" while logging, then the "#MND" record.
    void reportTimeoutNewFmt();
    // The PDTIMER tick; sends nothing while the high-resolution tail setting is not 0.
    virtual void reportTimeoutNewFmtPD();
    // The 2000 ms tick: ages out at most one expired entry.
    void cleanBufferNewFmt();
    void initJob(uint16_t iSoundertype, uint8_t iSerialnumber);
    void stopJob();
    // Does nothing: this program sends no ping messages of the suite's own.
    void sendVxPingDataProtobuf(vx_ping_message message);

    qlonglong sendMessageNumDisp(QByteArray data, EProtocolType protocol, bool bAscii = false);
    qlonglong sendMessageMainApp(QByteArray data, EProtocolType protocol, bool bAscii = false);
    qlonglong sendMessageEdge(QByteArray data, CDataDistributor::EDataType dataType);

protected:
    // The "#MND" blocks of processing mode 0 (the mode that nothing selects); buffer lock held.
    virtual void fillMode0Blocks(CMndRecord& record);

    // The body of the PD tick, reached only while the high-resolution tail setting is 0.
    void sendTimedPingDisplay();
    CDepthProducts& depthProducts() { return m_products; }

    int mode() const { return m_iMode; }
    CQRXBase* owner() const { return m_pOwner; }
    CDatagramBuffer& buffer() { return m_buffer; }
    qint64 now() const { return m_clock(); }

private:
    struct tagTickOutput
    {
        std::vector<QByteArray> staves; // port sender, head 0 first
        QByteArray scope;               // "#MSC", UDP
        bool filled = false;            // the buffer lock was had and the blocks filled
        bool hasPosition = false;
        double latitude = 0.0;
        double longitude = 0.0;
    };

    void arrive(std::uint32_t type, DgmView dgm);
    // Runs one arrival; an exception is logged and gives -1.
    int guardedArrival(const std::function<int()>& arrival);
    void arriveMrz(DgmView dgm);
    void arriveMst(DgmView dgm);
    void sendPingDisplayRecord(DgmView mrz);
    void pairStave(DgmView mst);
    void storeLatest(const QByteArray& copy);
    void forwardRaw(DgmView dgm);

    void fillReport(CMndRecord& record, tagTickOutput& out);
    void collectStaves(tagTickOutput& out);
    void fillMode1Blocks(CMndRecord& record, tagTickOutput& out);
    void updatePosition(const tagTickOutput& out);
    void sendReport();

    qint64 ageLimitMs(std::uint32_t type) const;
    void startPortSender();
    void releaseThreadObjects();

    static int readHiResTail();

    void arriveMode0(std::uint32_t type, DgmView dgm);
    void arriveMode0Mrz(DgmView mrz);
    void sendFanProducts(const CFanPairer::tagFan* fans, int count);
    void collectXyz();

    const Clock m_clock;
    CQRXBase* const m_pOwner; // not owned

    // Set by start on the dispatcher thread before the distributor's thread runs; read-only after.
    int m_iMode = 1;
    QHostAddress m_addrMainApp;
    std::uint16_t m_uMainAppPort = 0;
    QHostAddress m_addrNumDisp;
    std::uint16_t m_uNumDispBinaryPort = 0;
    std::uint16_t m_uNumDispAsciiPort = 0;
    QString m_strName;
    QString m_strActiveSounder = QStringLiteral("UNKNOWN");
    int m_iMPDProtocol = PROTOCOL_UDP;
    const int m_iHiResTail;
    CUdpDestination m_mainApp;
    CUdpDestination m_numDispBinary;
    CUdpDestination m_numDispAscii;
    CUdpDestination m_edge;
    // After the destinations: stopped (and drained) before they close.
    CUdpSendQueue m_sendQueue;
    const std::uint16_t m_uGatewayPort;
    // Made by start, lives on the distributor's thread (where it is deleted); post() from any.
    std::unique_ptr<CGatewayUploader> m_pGateway;

    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bStopped{false};
    std::atomic<bool> m_bDualHead{false};
    // The fan of the last "#MPD" built, by the arrival path or the PD tick's (atomic).
    CMpdRecord::LastBuilt m_lastBuiltFan;

    CDatagramBuffer m_buffer;
    std::list<QByteArray> m_listStaves;    // guarded by the buffer's mutex; newest first
    std::array<QByteArray, 2> m_stavePair; // guarded by the buffer's mutex; head 0 first

    // Dispatcher.
    bool m_bPartitioned = false;
    bool m_bWCPingDistRead = false;
    bool m_bWCPingDist = false;
    std::uint32_t m_uLastMPDPing = 0;
    qint64 m_llLastMPDTimeMs = 0;
    CMpdRecord m_mpd{&m_lastBuiltFan};

    // Distributor thread.
    QThread m_thread;
    std::unique_ptr<QTimer> m_pReportTimer;
    std::unique_ptr<QTimer> m_pPDTimer;
    std::unique_ptr<QTimer> m_pCleanTimer;
    std::uint8_t m_uSerial = 0;
    std::uint16_t m_uModel = 0;
    int m_iLoggingMode = 0;
    double m_dNorthing = 0.0;
    double m_dEasting = 0.0;
    double m_dTide = CMndRecord::NO_TIDE;
    std::atomic<std::uint32_t> m_uMrzAgeLimitMs{0};
    int m_iLastMSTPing = 0;
    CMndRecord m_mnd;

    // The port sender (socket number 7) and its I/O thread, kept until destruction.
    boost::asio::io_context m_ioContext;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_pIoWork;
    std::thread m_ioThread;
    mutable std::mutex m_portSenderLock;
    std::unique_ptr<ua::pusocktcp::server> m_pPortSender; // guarded by m_portSenderLock

    // Mode 0. The engine's thread: m_products and the task handle. The buffer's mutex guards
    // m_fanPairs and m_lastFanRecord (read by the "#MND" tick).
    CPingEngine* m_pPingEngine = nullptr;
    CHQRX_Main* m_pMain = nullptr;
    CDepthProducts m_products;
    CFanPairer m_fanPairs;
    QByteArray m_lastFanRecord; // the fan record of the last single-head "#MRZ"
    // The PD tick's own "#MPD" path: distributor thread.
    CMpdRecord m_pdMpd{&m_lastBuiltFan};
    qint64 m_llLastPDTimeMs = 0;
    std::uint16_t m_uLastPDPing = 0;
    std::future<void> m_xyzTask; // last member: its end is waited for first
};
