// The declared Qt interfaces (signals and slots, in meta-object order) of the distributor's
// unselected classes, and the behaviour of the main object's and the worker's slots.
#include "makeXYZ_RT/CDataDistributor.h"
#include "makeXYZ_RT/CDepthTail.h"
#include "makeXYZ_RT/CGECommThread.h"
#include "makeXYZ_RT/CGridEngine.h"
#include "makeXYZ_RT/CGridEngineTCP.h"
#include "makeXYZ_RT/CHQRX_Main.h"
#include "makeXYZ_RT/CNmea_MDM_thinData.h"
#include "makeXYZ_RT/CSideScan.h"
#include "makeXYZ_RT/CTcpClient.h"
#include "makeXYZ_RT/TCPServer.h"
#include "makeXYZ_RT/TimeWorker.h"

#include "VLUtils/CTCPCommThread.h"

#include "tests/distribution/SettingsFolder.h"
#include "tests/makeXYZ_RT/QtTestApp.h"
#include "tests/makeXYZ_RT/RecordingModule.h"
#include "tests/makeXYZ_RT/UdpListener.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtMessageCapture.h"

#include <QMetaMethod>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> ownMethods(const QMetaObject& meta)
{
    std::vector<std::string> methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods.push_back(meta.method(i).methodSignature().toStdString());
    return methods;
}

struct InterfaceCase
{
    const QMetaObject* meta;
    std::vector<std::string> methods;
};

TEST(QtInterfaces, SignalsAndSlotsInOrder)
{
    const std::vector<InterfaceCase> cases = {
        {&TimeWorker::staticMetaObject,
         {"resultReady()", "reportNow()", "doWork(CDataDistributor*)", "doAgain()"}},
        {&TCPServer::staticMetaObject,
         {"writeData(const char*,int)", "relaySocketData(int,QByteArray)", "SendData(QByteArray)",
          "SocketData(int,QByteArray)", "addClient()", "removeClient()", "newTcpConnection()"}},
        {&CTcpClient::staticMetaObject,
         {"finished()", "socketData(qintptr,QByteArray)", "process()", "disconnected()", "readSocketData()",
          "connected()", "socketError(QAbstractSocket::SocketError)",
          "socketStateChanged(QAbstractSocket::SocketState)", "writeData(const char*,int)"}},
        {&CGridEngine::staticMetaObject,
         {"GEFinished()", "ShutdownGE()", "error(QAbstractSocket::SocketError)", "hostFound()",
          "isConnected()", "GEFinishedCannon()"}},
        {&CGridEngineTCP::staticMetaObject,
         {"error(QAbstractSocket::SocketError)", "hostFound()", "connected()"}},
        {&RediVaz_Ov::CGECommThread::staticMetaObject,
         {"error(QAbstractSocket::SocketError)", "hostFound()", "isConnected()"}},
        {&CmakeDepths::staticMetaObject,
         {"startDataDistributor(int,int)", "stopDataDistributor()", "subscrDatagram(QString,QByteArray)",
          "subscrDPT(QString,QByteArray)"}},
        {&CHQRX_Main::staticMetaObject,
         {"msgToLogfile(QString)", "makeXyzLineFinished(int)", "terminateGE()", "startDatagramSubscribe()",
          "stopDatagramSubscribe()", "startDataDistribution(uint16_t,uint8_t)", "stopDataDistribution()",
          "startMakeXyz()", "TESTFN(QString)", "receiveTerminateSignal()",
          "datagramSubscrArrived(QString,QByteArray)"}},
        {&RediVaz_Ov::CTCPCommThread::staticMetaObject,
         {"finished()", "connectToServer()", "process()", "disconnected()",
          "socketError(QAbstractSocket::SocketError)"}},
        {&CDataDistributor::staticMetaObject,
         {"removeFromBuffer(qulonglong,QString)", "writeData(const char*,int)", "operate(CDataDistributor*)",
          "doAgain()", "signalSendMessageEdge(QByteArray,EDataType)", "processDatagram(int,QByteArray)",
          "reportTimeoutNewFmt()", "reportTimeoutNewFmtPD()", "cleanBufferNewFmt()", "initJob(uint16_t,uint8_t)",
          "stopJob()", "sendVxPingDataProtobuf(vx_ping_message)",
          "sendMessageNumDisp(QByteArray,EProtocolType,bool)", "sendMessageNumDisp(QByteArray,EProtocolType)",
          "sendMessageMainApp(QByteArray,EProtocolType,bool)", "sendMessageMainApp(QByteArray,EProtocolType)",
          "sendMessageEdge(QByteArray,CDataDistributor::EDataType)"}},
        {&CNmea_MDM_thinData::staticMetaObject, {}},
        {&CDepthTail::staticMetaObject, {}},
        {&CSideScan::staticMetaObject, {}},
    };
    for (const InterfaceCase& c : cases)
        EXPECT_EQ(ownMethods(*c.meta), c.methods) << c.meta->className();
    EXPECT_STREQ(CDepthTail::staticMetaObject.superClass()->className(), "CBaseProcessing");
    EXPECT_STREQ(CHQRX_Main::staticMetaObject.superClass()->className(), "CmakeDepths");
    EXPECT_STREQ(CmakeDepths::staticMetaObject.superClass()->className(), "rediVAZ_Ov");
}

// The distributor's declared signals and slots, each found by its signature; the slots that
// the processing modules call do what they are declared for.
TEST(CDataDistributorInterface, DeclaredSignalsAndSlotsBySignature)
{
    qrxtest::ensureQtApp();
    const QMetaObject& meta = CDataDistributor::staticMetaObject;
    struct
    {
        const char* signature;
        QMetaMethod::MethodType type;
    } const cases[] = {
        {"removeFromBuffer(qulonglong,QString)", QMetaMethod::Signal},
        {"writeData(const char*,int)", QMetaMethod::Signal},
        {"operate(CDataDistributor*)", QMetaMethod::Signal},
        {"doAgain()", QMetaMethod::Signal},
        {"signalSendMessageEdge(QByteArray,EDataType)", QMetaMethod::Signal},
        {"processDatagram(int,QByteArray)", QMetaMethod::Slot},
        {"sendVxPingDataProtobuf(vx_ping_message)", QMetaMethod::Slot},
    };
    for (const auto& c : cases)
    {
        const int index = meta.indexOfMethod(QMetaObject::normalizedSignature(c.signature));
        ASSERT_GE(index, meta.methodOffset()) << c.signature;
        EXPECT_EQ(meta.method(index).methodType(), c.type) << c.signature;
    }

    LogCapture log("DATADISTRIBUTOR");
    CDataDistributor distributor(nullptr);
    EXPECT_TRUE(QMetaObject::invokeMethod(&distributor, "processDatagram", Q_ARG(int, 3),
                                          Q_ARG(QByteArray, QByteArray("#SPO1234"))));
    EXPECT_TRUE(log.contains("CDataDistributor::processDatagram: Received 8bytes on socket 3")) << log.all();
    const std::size_t logged = log.messages().size();
    EXPECT_TRUE(QMetaObject::invokeMethod(&distributor, "sendVxPingDataProtobuf",
                                          Q_ARG(vx_ping_message, vx_ping_message())));
    EXPECT_EQ(log.messages().size(), logged) << "does nothing";
}

TEST(CHQRX_Main, PassesDataToItsModuleSplitsTestTextAndStops)
{
    qrxtest::RecordingModule module;
    CHQRX_Main main(&module);
    main.datagramSubscrArrived("$DPT0", QByteArray("text"));
    EXPECT_EQ(module.items(), (std::vector<std::pair<std::string, std::string>>{{"$DPT0", "text"}}));
    main.TESTFN("a,b,,c");
    EXPECT_EQ(main.testFields(), (QStringList{"a", "b", "", "c"}));
    EXPECT_TRUE(main.isRunning());
    main.receiveTerminateSignal();
    EXPECT_FALSE(main.isRunning());
    CHQRX_Main alone; // without a module the data goes nowhere
    alone.datagramSubscrArrived("XYZ", QByteArray());
}

// The worker ticks the distributor at once and then every 500 ms; a stop ends it at once.
TEST(TimeWorker, DrivesTheTickUntilStopped)
{
    qrxtest::ensureQtApp();
    disttest::SettingsFolder settings;
    qrxtest::QtMessageCapture log;
    qrxtest::LoopbackUdpListener numDisp, mainApp;
    CDataDistributor distributor(nullptr);
    distributor.start(0, "127.0.0.1", mainApp.port(), "127.0.0.1", numDisp.port(), numDisp.port(), "SURVEY");

    TimeWorker worker;
    QThread thread;
    worker.moveToThread(&thread);
    QObject::connect(
        &thread, &QThread::started, &worker,
        [&]
        {
            worker.doWork(&distributor);
            QThread::currentThread()->quit();
        },
        Qt::DirectConnection);
    thread.start();
    for (int tick = 0; tick < 2; ++tick)
    {
        const std::optional<std::string> mnd = numDisp.receive(std::chrono::seconds(10));
        ASSERT_TRUE(mnd) << tick;
        EXPECT_EQ(mnd->substr(4, 4), "#MND");
    }
    const auto start = std::chrono::steady_clock::now();
    worker.stop();
    EXPECT_TRUE(thread.wait(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    worker.doAgain();
    EXPECT_EQ(log.countExact("doAagain..... "), 1);
}

} // namespace
