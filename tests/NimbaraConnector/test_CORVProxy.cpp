#include "NimbaraConnector/CORVProxy.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "NimbaraConnector/CNimbaraConnector.h"
#include "tests/NimbaraConnector/QtTestApp.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

const char* const kVariables[] = {"QRX_EDGE_ENABLE", "QRX_EDGE_HOST", "QRX_EDGE_PORT", "QRX_EDGE_PATH"};

class ORVProxyTest : public ::testing::Test
{
protected:
    ORVProxyTest()
    {
        qrxtest::qtApp();
        ::setenv("ProgramData", m_dir.path().toLocal8Bit().constData(), 1);
        QDir().mkpath(m_dir.path() + "/Norvane/orv");
        for (const char* name : kVariables)
            ::unsetenv(name);
        CORVProxy::reset();
    }
    ~ORVProxyTest() override
    {
        CORVProxy::reset();
        for (const char* name : kVariables)
            ::unsetenv(name);
        ::unsetenv("ProgramData");
    }

    QTemporaryDir m_dir;
};

TEST_F(ORVProxyTest, OffByDefaultWithLoopbackGateway)
{
    EXPECT_FALSE(CORVProxy::isEnabled());
    const tagEdgeSettings settings = CORVProxy::settings();
    EXPECT_EQ(settings.host, "127.0.0.1");
    EXPECT_EQ(settings.port, 80);
    EXPECT_EQ(settings.urlPath, "");
    EXPECT_EQ(settings.vesselId, "");
}

TEST_F(ORVProxyTest, EnvironmentAndGuiIniConfigureOneSharedConnector)
{
    ::setenv("QRX_EDGE_ENABLE", "1", 1);
    ::setenv("QRX_EDGE_HOST", "127.0.0.2", 1);
    ::setenv("QRX_EDGE_PORT", "8081", 1);
    ::setenv("QRX_EDGE_PATH", "edge/in", 1);
    QSettings(m_dir.path() + "/Norvane/orv/gui.ini", QSettings::IniFormat)
        .setValue("REMOTESETTINGS/Vessel_ID", "V7");
    EXPECT_TRUE(CORVProxy::isEnabled());
    CORVProxy* proxy = CORVProxy::instance(0);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(CORVProxy::instance(0), proxy);
    const std::shared_ptr<CNimbaraConnector> connector = proxy->getNimbaraConnectorInstance();
    EXPECT_EQ(proxy->getNimbaraConnectorInstance(), connector);
    EXPECT_EQ(connector->vesselId(), "V7");
    ASSERT_NE(connector->uploader(), nullptr);
    EXPECT_EQ(connector->uploader()->url(), "http://127.0.0.2:8081/edge/in");
}

TEST_F(ORVProxyTest, NoProxyWithoutAUsableGateway)
{
    for (const auto& [host, port] : {std::pair<const char*, const char*>{"edge.example", "80"},
                                     {"127.0.0.1", "0"},
                                     {"127.0.0.1", "70000"},
                                     {"127.0.0.1", "x"}})
    {
        ::setenv("QRX_EDGE_HOST", host, 1);
        ::setenv("QRX_EDGE_PORT", port, 1);
        EXPECT_EQ(CORVProxy::instance(0), nullptr) << host << ":" << port;
    }
    tagEdgeSettings settings;
    settings.port = 8080;
    CORVProxy::configure(settings); // the configured settings win over the environment
    EXPECT_NE(CORVProxy::instance(0), nullptr);
}

} // namespace
