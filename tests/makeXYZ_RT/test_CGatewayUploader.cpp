// The grid engine gateway upload against a real HTTP server on 127.0.0.1: the request, the
// answers 200 and 500 with a JSON body, a closed connection, a gateway that never answers, and
// the bound on uploads under way. Alerts are read on the fixed alert port.
#include "makeXYZ_RT/CGatewayUploader.h"

#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/makeXYZ_RT/GatewayTestSupport.h"
#include "tests/support/LogCapture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using qrxtest::HttpTestServer;

namespace
{

class GatewayUploaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qrxtest::ensureQtApp();
        ASSERT_TRUE(m_alerts.bound());
        m_thread.start();
    }
    void TearDown() override
    {
        drop();
        m_thread.quit();
        m_thread.wait();
        MessageSystem::destroyInstance();
    }

    // The uploader under test, on a thread of its own.
    CGatewayUploader& make(const std::string& name, bool modeZero = false, int timeoutMs = 10000,
                           int maxInFlight = CGatewayUploader::MAX_IN_FLIGHT)
    {
        drop();
        m_uploader = std::make_unique<CGatewayUploader>("127.0.0.1", m_server.port(), QString::fromStdString(name),
                                                        modeZero, timeoutMs, maxInFlight);
        m_uploader->moveToThread(&m_thread);
        return *m_uploader;
    }
    // Deletes the uploader on its thread.
    void drop()
    {
        if (m_uploader)
            QMetaObject::invokeMethod(
                m_uploader.get(), [this] { m_uploader.reset(); }, Qt::BlockingQueuedConnection);
    }
    bool allEnded() const
    {
        return qrxtest::waitFor([this] { return m_uploader->inFlight() == 0; }, 20s);
    }
    // True when an alert arrives within `ms`.
    bool alertWithin(std::chrono::milliseconds ms)
    {
        return qrxtest::waitFor(
            [&]
            {
                QCoreApplication::processEvents();
                return m_alerts.receive(5).has_value();
            },
            ms);
    }

    LogCapture m_log{"DATADISTRIBUTOR"};
    HttpTestServer m_server;
    qrxtest::AlertListener m_alerts{MessageSystem::kAlertPort};
    QThread m_thread;
    std::unique_ptr<CGatewayUploader> m_uploader;
};

// One POST per datagram: the path, the name UTF-8 and percent-encoded in "misson_id", the
// content type and the data as body. A 200 ends it without an alert.
TEST_F(GatewayUploaderTest, PostsTheDataUnderTheNameAndEndsOnOk)
{
    const std::string name = "Line 7 & Co=\xc3\xa5/#?+%"; // "å" in UTF-8
    CGatewayUploader& uploader = make(name);
    EXPECT_EQ(uploader.url().toString(QUrl::FullyEncoded).toStdString(),
              "http://127.0.0.1:" + std::to_string(m_server.port()) +
                  "/v1/orvgridengine/api/gridbuilder/depthdata?misson_id=Line%207%20%26%20Co%3D%C3%A5%2F%23%3F%2B%25");
    const QByteArray data("#MRZ depth data\x01\x02", 17);
    EXPECT_TRUE(uploader.post(data));
    ASSERT_TRUE(allEnded());
    const std::vector<HttpTestServer::tagRequest> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/orvgridengine/api/gridbuilder/depthdata");
    EXPECT_EQ(qrxtest::missionId(requests[0].query), std::optional<std::string>(name)) << requests[0].query;
    EXPECT_EQ(requests[0].contentType, "application/octet-stream");
    EXPECT_EQ(requests[0].body, data.toStdString());
    EXPECT_FALSE(alertWithin(300ms));
    EXPECT_EQ(uploader.dropped(), 0u);
}

// Another status with a JSON body raises the level-3 alert naming the program by its mode, with
// the JSON text, and logs it; one without JSON raises none.
TEST_F(GatewayUploaderTest, ErrorAnswerWithJsonRaisesTheAlert)
{
    m_server.setErrorBody("{ \"error\" : \"no grid\", \"code\": 7 }");
    struct
    {
        bool modeZero;
        const char* source;
    } const cases[] = {{false, "QRX"}, {true, "HQRX"}};
    for (const auto& c : cases)
    {
        m_server.script({HttpTestServer::Answer::ServerError});
        make("survey", c.modeZero).post(QByteArray("#MRZ"));
        const std::string text = std::string(c.source) +
                                 "(survey) error response from Gateway: gridbuilder/depthdata({\"code\":7,\"error\":\"no grid\"})";
        const std::optional<std::string> alert = qrxtest::nextAlert(m_alerts);
        ASSERT_TRUE(alert) << c.source;
        EXPECT_EQ(*alert, qrxtest::expectedAlert(text, *alert));
        EXPECT_TRUE(m_log.contains("CDataDistributor::sendMessageMainApp(): " + text)) << m_log.all();
    }
    m_server.setErrorBody("");
    m_server.script({HttpTestServer::Answer::ServerError});
    make("survey").post(QByteArray("#MRZ"));
    ASSERT_TRUE(allEnded());
    EXPECT_FALSE(alertWithin(300ms)) << "no JSON, no alert";
}

TEST_F(GatewayUploaderTest, ClosedConnectionRaisesTheExceptionAlert)
{
    m_server.script({HttpTestServer::Answer::Close});
    make("survey").post(QByteArray("#MRZ"));
    const std::optional<std::string> alert = qrxtest::nextAlert(m_alerts);
    ASSERT_TRUE(alert);
    const std::string prefix = "QRX(survey) encountered an exception sending data to Gateway: ";
    const std::size_t at = alert->find(prefix);
    ASSERT_NE(at, std::string::npos) << *alert;
    const std::string error = alert->substr(at + prefix.size(), alert->size() - at - prefix.size() - 2);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(*alert, qrxtest::expectedAlert(prefix + error, *alert));
    EXPECT_TRUE(m_log.contains("CDataDistributor::sendMessageMainApp(): ERROR::exception: " + error)) << m_log.all();
}

// A gateway that never answers: each upload ends after its timeout with the exception alert;
// meanwhile at most the bound is under way, the rest is dropped and counted, and uploads go
// again once the hung ones have ended.
TEST_F(GatewayUploaderTest, GatewayThatNeverAnswersIsBoundedAndTimedOut)
{
    m_server.script({HttpTestServer::Answer::Hang, HttpTestServer::Answer::Hang});
    CGatewayUploader& uploader = make("survey", false, 300, 2);
    std::vector<bool> taken;
    for (int i = 0; i < 5; ++i)
        taken.push_back(uploader.post(QByteArray("#MRZ")));
    EXPECT_EQ(taken, (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(uploader.dropped(), 3u);
    EXPECT_EQ(m_log.count("Gateway uploads behind (2 under way): "), 1) << "once a second: " << m_log.all();
    EXPECT_TRUE(m_log.contains("Gateway uploads behind (2 under way): 1 datagrams not uploaded")) << m_log.all();
    for (int i = 0; i < 2; ++i)
    {
        const std::optional<std::string> alert = qrxtest::nextAlert(m_alerts);
        ASSERT_TRUE(alert) << i;
        const std::string text = "QRX(survey) encountered an exception sending data to Gateway: no answer within 300 ms";
        EXPECT_EQ(*alert, qrxtest::expectedAlert(text, *alert));
    }
    ASSERT_TRUE(allEnded());
    EXPECT_TRUE(uploader.post(QByteArray("#MRZ")));
    ASSERT_TRUE(allEnded());
    EXPECT_EQ(m_server.requestCount(), 3u);
}

// An uploader whose thread runs no event loop (a distributor stopped in its tracks): a post
// returns at once, and past the bound nothing more is held.
TEST_F(GatewayUploaderTest, UploaderWhoseThreadDoesNotRunHoldsAtMostItsBound)
{
    QThread idle;
    auto uploader = std::make_unique<CGatewayUploader>("127.0.0.1", m_server.port(), "survey", false);
    uploader->moveToThread(&idle);
    int taken = 0;
    for (int i = 0; i < 1000; ++i)
        taken += uploader->post(QByteArray(1000, '#')) ? 1 : 0;
    EXPECT_EQ(taken, CGatewayUploader::MAX_IN_FLIGHT);
    EXPECT_EQ(uploader->dropped(), 1000u - CGatewayUploader::MAX_IN_FLIGHT);
    uploader.reset(); // its thread never ran: the uploads handed over go with it
    EXPECT_EQ(m_server.requestCount(), 0u);
}

} // namespace
