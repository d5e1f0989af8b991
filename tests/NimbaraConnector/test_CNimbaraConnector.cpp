#include "NimbaraConnector/CNimbaraConnector.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/NimbaraConnector/QtTestApp.h"
#include "tests/NimbaraConnector/UploadTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using qrxtest::HttpTestServer;
using Answer = qrxtest::HttpTestServer::Answer;

// A connector with its uploader posting to a real HTTP server on loopback (URL path "p"),
// and a settings folder of its own (ProgramData) for gui.ini.
class NimbaraConnectorTest : public ::testing::Test
{
protected:
    NimbaraConnectorTest()
    {
        qrxtest::qtApp();
        CEdgeConnector::resetSharedState();
        ::setenv("ProgramData", m_dir.path().toLocal8Bit().constData(), 1);
        QDir().mkpath(settingsDir());
        auto* uploader = new CEdgeConnector;
        uploader->setHost(QHostAddress::LocalHost);
        uploader->setHostPort(m_server.port());
        uploader->setUrlPath("p");
        m_connector.setUploader(uploader);
        m_connector.setVesselId("V7");
    }
    ~NimbaraConnectorTest() override { ::unsetenv("ProgramData"); }

    QString settingsDir() const { return m_dir.path() + "/Norvane/orv/"; }
    QString folder(const QString& name) const
    {
        const QString path = m_dir.path() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    static void writeFile(const QString& path, const QByteArray& contents)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(contents), contents.size());
    }
    bool allFinished()
    {
        return qrxtest::spinUntil([&] { return m_connector.uploader()->pendingUploads() == 0; });
    }
    QStringList postedTypes()
    {
        QStringList types;
        for (const HttpTestServer::tagRequest& request : m_server.requests())
            types << qrxtest::decodePosted(request).messageType;
        return types;
    }

    QTemporaryDir m_dir;
    HttpTestServer m_server;
    CNimbaraConnector m_connector;
};

TEST_F(NimbaraConnectorTest, SendDataPostsTheGoldenRecord)
{
    ASSERT_TRUE(m_connector.sendData("edgeMainApp_SB1.dat", "V7", "hello"));
    ASSERT_TRUE(allFinished());
    ASSERT_EQ(m_server.requestCount(), 1u);
    const HttpTestServer::tagRequest request = m_server.requests().at(0);
    EXPECT_EQ(request.path, "/p");
    EXPECT_EQ(request.contentType, "application/json");
    const QByteArray golden = QByteArray::fromHex("a5") + "dData" + "h" + "aGVsbG8=" + "k" + "MessageType" + "s" +
                              "edgeMainApp_SB1.dat" + "h" + "MetaData" + QByteArray::fromHex("60") + "j" +
                              "SourcePath" + QByteArray::fromHex("60") + "h" + "VesselID" + "b" + "V7";
    ASSERT_EQ(golden.size(), 81);
    const qrxtest::tagPostedRecord posted = qrxtest::decodePosted(request);
    EXPECT_EQ(posted.record.toHex(), golden.toHex());
    EXPECT_EQ(posted.topic, "/ORVBinary/ORV_Status");
}

TEST_F(NimbaraConnectorTest, SendDataWithoutUploaderDoesNothing)
{
    m_connector.setUploader(nullptr);
    EXPECT_FALSE(m_connector.sendData("edgeMainApp_SB1.dat", "V7", "hello"));
    m_connector.transferFileDataInternal();
    EXPECT_EQ(m_server.requestCount(), 0u);
}

} // namespace
