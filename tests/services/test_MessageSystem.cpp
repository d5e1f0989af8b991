#include "services/MessageSystem.h"

#include "NimbaraConnector/CEdgeConnector.h"
#include "NimbaraConnector/CNimbaraConnector.h"
#include "NimbaraConnector/CORVProxy.h"
#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "tests/NimbaraConnector/HttpTestServer.h"
#include "tests/NimbaraConnector/QtTestApp.h"
#include "tests/NimbaraConnector/UploadTestSupport.h"
#include "tests/db/SuiteDbTestFolder.h"
#include "tests/services/AlertListener.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace
{

constexpr char kMd5Abc[] = "900150983cd24fb0d6963f7d28e17f72";

// The alert facility on a suite database of its own (ODBC), a settings folder with gui.ini,
// and listeners on both alert ports.
class MessageSystemTest : public ::testing::Test
{
protected:
    MessageSystemTest()
    {
        qrxtest::qtApp();
        ::setenv("ProgramData", m_settings.path().toLocal8Bit().constData(), 1);
        QDir().mkpath(m_settings.path() + "/Norvane/orv");
        m_folder.exec("INSERT INTO messages(number, lang, mess, type, typeLogging) VALUES"
                      " (9001, 3, 'Catalogue text', 5, 5), (9002, 3, 'Second text', 6, 6);");
        EXPECT_EQ(connectSuiteDatabase(m_db, m_poster), 0);
        MessageSystem::useDatabase(&m_db, &m_poster);
        EXPECT_TRUE(m_alerts.bound());
        EXPECT_TRUE(m_guiAlerts.bound());
    }
    ~MessageSystemTest() override
    {
        MessageSystem::destroyInstance();
        MessageSystem::useDatabase(&g_dbOperations, &g_messages);
        CORVProxy::reset();
        ::unsetenv("ProgramData");
    }

    MessageSystem& facility() { return *MessageSystem::instance(); }

    void setGuiIni(const char* key, const QString& value)
    {
        QSettings gui(m_settings.path() + "/Norvane/orv/gui.ini", QSettings::IniFormat);
        gui.setValue(key, value);
    }

    // The next alert on both ports; they must agree.
    std::string nextAlert(int timeoutMs = 5000)
    {
        const std::optional<std::string> first = m_alerts.receive(timeoutMs);
        const std::optional<std::string> second = m_guiAlerts.receive(timeoutMs);
        EXPECT_EQ(first, second);
        return first.value_or("");
    }
    bool noAlert() { return !m_alerts.receive(200).has_value(); }

    static std::string alertText(const std::string& id, qint64 ms, int level, const std::string& title,
                                 const std::string& text)
    {
        return "$VLORV,470," + id + "," + std::to_string(ms) + "," + std::to_string(level) + "," + title +
               "," + text + "\n\r";
    }

    // The time field of an alert text.
    static qint64 timeOf(const std::string& alert)
    {
        return QString::fromStdString(alert).section(',', 3, 3).toLongLong();
    }

    // A message that arrived at `at` (written now, perhaps with a time already past).
    void arrivedAt(const MessageSystem::tagDayTime& at, int number, const std::string& text)
    {
        const std::string key = std::to_string(at.date) + ", " + std::to_string(at.ms);
        m_folder.exec("INSERT INTO arrivedMessages(dateYYYYMMDD, millisecSinceMidnight, number) VALUES(" + key +
                      ", " + std::to_string(number) + ");");
        m_folder.exec("INSERT INTO arrivedMessagesString(dateYYYYMMDD, millisecSinceMidnight, lang, mess) VALUES(" +
                      key + ", 3, '" + text + "');");
    }

    // Waits until the clock is more than `ms` past `start`.
    static void clockPast(const MessageSystem::tagDayTime& start, int ms)
    {
        ASSERT_TRUE(qrxtest::waitFor([&] { return MessageSystem::currentDateAndTime().ms > start.ms + ms; }));
    }

    void arrived(int number, const std::string& text)
    {
        // The clock has to move on past the facility's window start first.
        const MessageSystem::tagDayTime start = MessageSystem::currentDateAndTime();
        ASSERT_TRUE(qrxtest::waitFor([&] { return MessageSystem::currentDateAndTime().ms > start.ms + 1; }));
        const MessageSystem::tagDayTime now = MessageSystem::currentDateAndTime();
        const std::string key = std::to_string(now.date) + ", " + std::to_string(now.ms);
        m_folder.exec("INSERT INTO arrivedMessages(dateYYYYMMDD, millisecSinceMidnight, number) VALUES(" +
                      key + ", " + std::to_string(number) + ");");
        m_folder.exec(
            "INSERT INTO arrivedMessagesString(dateYYYYMMDD, millisecSinceMidnight, lang, mess) VALUES(" +
            key + ", 3, '" + text + "');");
        ASSERT_TRUE(qrxtest::waitFor([&] { return MessageSystem::currentDateAndTime().ms > now.ms; }));
    }

    std::vector<std::vector<std::string>> popups()
    {
        return m_folder.query("SELECT type, number, message FROM disabled_popup_mess ORDER BY number;");
    }

    QTemporaryDir m_settings;
    dbtest::CSuiteDbTestFolder m_folder;
    CDBoperations m_db{"SERVICES"};
    CMessages m_poster;
    qrxtest::AlertListener m_alerts{MessageSystem::kAlertPort};
    qrxtest::AlertListener m_guiAlerts{MessageSystem::kGuiAlertPort};
};

TEST_F(MessageSystemTest, AlertWithoutIdCarriesTheMd5OfItsText)
{
    QString id;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(facility().raiseAlert(id, 3, "", "abc"), kMd5Abc);
    EXPECT_EQ(id, kMd5Abc);
    const std::string alert = nextAlert();
    const qint64 time = timeOf(alert);
    EXPECT_GE(time, before);
    EXPECT_LE(time, QDateTime::currentMSecsSinceEpoch());
    EXPECT_EQ(alert, alertText(kMd5Abc, time, 3, "ORV Message", "abc"));
    EXPECT_EQ(facility().gateSize(), 0);
}

TEST_F(MessageSystemTest, AlertsRaisedOnOtherThreadsAreSentFromTheMainThread)
{
    MessageSystem& alerts = facility();
    std::vector<QThread*> senders;
    QObject::connect(&alerts, &MessageSystem::sendAlert, &alerts,
                     [&] { senders.push_back(QThread::currentThread()); });
    std::thread worker(
        [&]
        {
            for (int i = 0; i < 20; ++i)
            {
                QString id;
                alerts.raiseAlert(id, 4, "", QString("from worker %1").arg(i), [](int&) {});
            }
        });
    worker.join();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(qrxtest::spinUntil([&] { return senders.size() > static_cast<std::size_t>(i); }));
    EXPECT_EQ(std::count(senders.begin(), senders.end(), QThread::currentThread()), 20);
    EXPECT_EQ(alerts.gateSize(), 20);
    EXPECT_EQ(CallbackObserver::instance()->callbackCount(MessageSystem::makeMessageId("from worker 7")), 1u);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(nextAlert(), "");
}

TEST_F(MessageSystemTest, GatedLevelsAndMarkersInsideFields)
{
    const std::pair<int, bool> levels[] = {{3, false},   {4, true},    {100, true},
                                           {101, false}, {103, false}, {104, true}};
    for (const auto& [level, gated] : levels)
    {
        const QString id = QString("L%1").arg(level);
        facility().buildAlertMessage(level, "t", "x", 5, id);
        EXPECT_EQ(!facility().gateEntry(id).isEmpty(), gated) << level;
    }
    const std::string sameId = MessageSystem::makeMessageId("same").toStdString();
    EXPECT_EQ(facility().buildAlertMessage(4, "", "same", 7, "").toStdString(),
              alertText(sameId, 7, 4, "ORV Message", "same"));
    const QString second = facility().buildAlertMessage(4, "", "same", 8, "");
    EXPECT_EQ(facility().gateEntry(MessageSystem::makeMessageId("same")), second); // replaced
    EXPECT_EQ(facility().buildAlertMessage(1, "T %5", "body", 9, "i").toStdString(),
              alertText("i", 9, 1, "T body", "body"));
}

TEST_F(MessageSystemTest, AnswerRunsEachCallbackWithItsOwnCopyOnce)
{
    std::vector<int> seen;
    QString id;
    facility().raiseAlert(
        id, 4, "Title", "Answer me",
        [&](int& value)
        {
            seen.push_back(value);
            value = 99;
        },
        "517");
    facility().raiseAlert(
        id, 4, "Title", "Answer me", [&](int& value) { seen.push_back(value); }, "517");
    nextAlert();
    nextAlert();
    EXPECT_EQ(CallbackObserver::instance()->callbackCount("517"), 2u);
    emit facility().alertRespons({"id=517", "answer=7", "dontshow=0"});
    EXPECT_EQ(seen, std::vector<int>({7, 7}));
    EXPECT_EQ(CallbackObserver::instance()->callbackCount("517"), 0u);
    EXPECT_TRUE(facility().gateEntry("517").isEmpty());
    EXPECT_TRUE(popups().empty());

    emit facility().alertRespons({"id=517", "answer=7", "dontshow=0"}); // answered already: unknown
    const std::string text = "Message does not exist inn gate hash. Callback not registered.";
    const std::string alert = nextAlert();
    EXPECT_EQ(alert, alertText(MessageSystem::makeMessageId(QString::fromStdString(text)).toStdString(),
                               timeOf(alert), 2, "Tarvex", text));
    EXPECT_EQ(seen.size(), 2u);

    emit facility().alertRespons({"id=517", "answer=7"}); // too short: ignored
    EXPECT_TRUE(noAlert());
}

TEST_F(MessageSystemTest, FlagOneStoresTheDisabledPopupCutOnACharacterBoundary)
{
    QString id;
    std::string longText;
    for (int i = 0; i < 200; ++i)
        longText += "\xC3\xA6"; // two bytes each
    facility().raiseAlert(id, 5, "Sonar", "Pump failed", {}, "9001");
    facility().raiseAlert(id, 6, "Sonar", QString::fromUtf8(longText.c_str()), {}, "9002");
    emit facility().alertRespons({"id=9001", "answer=1", "dontshow=1"});
    emit facility().alertRespons({"9002", "1", "1"});
    const auto rows = popups();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::vector<std::string>({"5", "9001", "Pump failed\n\r"}));
    EXPECT_EQ(rows[1][0], "6");
    EXPECT_EQ(rows[1][2], longText.substr(0, 298));
}

TEST_F(MessageSystemTest, ConstructionClearsThePopupsOfAnEarlierRun)
{
    m_folder.exec("INSERT INTO disabled_popup_mess(id, type, number, message) "
                  "SELECT id, 5, 9001, 'old' FROM users WHERE name = 'VL user';");
    ASSERT_EQ(popups().size(), 1u);
    facility();
    EXPECT_TRUE(popups().empty());
}

TEST_F(MessageSystemTest, DatabasePassRaisesEachNewMessageOnceAndSkipsDisabledOnes)
{
    facility();
    arrived(9001, "Pump failed");
    emit facility().socketMessage("$VLORV,32\n\r");
    const std::string alert = nextAlert();
    EXPECT_EQ(alert, alertText("9001", timeOf(alert), 5, "ORV Message", "Pump failed (9001)"));
    EXPECT_FALSE(facility().gateEntry("9001").isEmpty());
    EXPECT_EQ(facility().databasePasses(), 1);

    emit facility().socketMessage("$VLORV,32\n\r"); // nothing new
    EXPECT_TRUE(noAlert());
    EXPECT_EQ(facility().databasePasses(), 2);

    emit facility().alertRespons({"id=9001", "answer=1", "dontshow=1"});
    arrived(9001, "Pump failed again");
    arrived(9002, "Other at 50%2");
    emit facility().socketMessage("$VLORV,32");
    const std::string other = nextAlert();
    EXPECT_EQ(other, alertText("9002", timeOf(other), 6, "ORV Message", "Other at 50%2 (9002)"));
    EXPECT_TRUE(noAlert());
}

// An empty pass moves the next window's start back to 1 ms after its own start, so a message
// that was written late with a time inside the empty pass's window is still raised (once),
// even after a second empty pass; a pass that raised something moves the window on.
TEST_F(MessageSystemTest, AnEmptyPassLetsTheNextPassCoverItsWindowAgain)
{
    const MessageSystem::tagDayTime created = MessageSystem::currentDateAndTime();
    facility();
    clockPast(created, 5);
    const MessageSystem::tagDayTime inFirstWindow = MessageSystem::currentDateAndTime();
    emit facility().socketMessage("$VLORV,32"); // empty: the window was [created + 1, now]
    emit facility().socketMessage("$VLORV,32"); // empty again: starts 1 ms later
    EXPECT_EQ(facility().databasePasses(), 2);
    EXPECT_TRUE(noAlert());

    arrivedAt(inFirstWindow, 9001, "Late writer");
    clockPast(inFirstWindow, 2);
    emit facility().socketMessage("$VLORV,32");
    const std::string alert = nextAlert();
    EXPECT_EQ(alert, alertText("9001", timeOf(alert), 5, "ORV Message", "Late writer (9001)"));

    emit facility().socketMessage("$VLORV,32"); // the window moved on past it
    EXPECT_TRUE(noAlert());
    EXPECT_EQ(facility().databasePasses(), 4);
}

TEST_F(MessageSystemTest, NoticesDuringAPassCauseExactlyOneMorePass)
{
    facility();
    arrived(9001, "Pump failed");
    int extra = 0;
    QObject::connect(&facility(), &MessageSystem::sendAlert,
                     [&]
                     {
                         if (extra++ == 0)
                         {
                             facility().SocketReceive("$VLORV,32");
                             facility().SocketReceive("$VLORV,32");
                         }
                     });
    facility().SocketReceive("$VLORV,32");
    EXPECT_EQ(facility().databasePasses(), 2);
    facility().SocketReceive("$VLORV,32"); // the count is back to 0: a new pass
    EXPECT_EQ(facility().databasePasses(), 3);
}

struct tagPuCase
{
    const char* datagram;
    const char* id;   // null: the MD5 of the text
    const char* time; // null: now
    int level;
    const char* title;
    const char* text;
};

TEST_F(MessageSystemTest, ProcessingUnitMessagesInBothForms)
{
    const tagPuCase cases[] = {
        {"$VLORV,499,1700000000123.9,5,Depth alarm,Sonar\r\n", nullptr, "1700000000123", 5, "Sonar",
         "Depth alarm"},
        {"$VLORV,499,1700000000000,3,Low,PU,77", "77", "1700000000000", 3, "PU", "Low"},
        {"$VLORV,499,nan,3,Low,PU", nullptr, nullptr, 3, "PU", "Low"},
        {"$VLORV,499,1e300,3,Low,PU", nullptr, nullptr, 3, "PU", "Low"},
        {"$VLORV,499,soon,3,Low,PU", nullptr, nullptr, 3, "PU", "Low"},
        {"$VLORV,499,VX,TIME=1700000000001,LEVEL=0,MSG=Hi", nullptr, "1700000000001", 1, "ORV Message",
         "(Helmcon) Hi"},
        {"$VLORV,499,VX,T=1700000000002,LEVEL=3,TEXT=Plain", nullptr, "1700000000002", 3, "ORV Message",
         "Plain"},
        {"$VLORV,499,VX,T=inf,LEVEL=2,MSG=x", nullptr, nullptr, 3, "ORV Message", "(Helmcon) x"},
    };
    for (const tagPuCase& c : cases)
    {
        SCOPED_TRACE(c.datagram);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        emit facility().socketMessage(c.datagram);
        const std::string alert = nextAlert();
        const std::string id = c.id ? c.id : MessageSystem::makeMessageId(c.text).toStdString();
        const qint64 time = c.time ? std::stoll(c.time) : timeOf(alert);
        if (!c.time)
        {
            EXPECT_GE(time, before);
        }
        EXPECT_EQ(alert, alertText(id, time, c.level, c.title, c.text));
    }
    for (const char* malformed :
         {"$VLORV,499,VX,LEVEL=1,MSG=Hi", "$VLORV,499,1,2,3", "$VLORV,498,1,2,3,4,5", "VLORV,499,1,2,3,4,5"})
    {
        emit facility().socketMessage(malformed);
        EXPECT_TRUE(noAlert()) << malformed;
    }
}

TEST_F(MessageSystemTest, AlertsAreUploadedAsStatusOfTheActiveSounderWhenEnabled)
{
    qrxtest::HttpTestServer server;
    tagEdgeSettings settings;
    settings.enabled = true;
    settings.port = server.port();
    settings.urlPath = "p";
    settings.vesselId = "V7";
    CORVProxy::configure(settings);
    setGuiIni("RUNTIME/ActiveSounder", "SB1");
    CEdgeConnector* uploader = CORVProxy::instance(0)->getNimbaraConnectorInstance()->uploader();

    QString id;
    facility().raiseAlert(id, 3, "", "abc");
    const std::string alert = nextAlert();
    ASSERT_TRUE(
        qrxtest::spinUntil([&] { return server.requestCount() == 1 && uploader->pendingUploads() == 0; }));
    const qrxtest::tagPostedRecord posted = qrxtest::decodePosted(server.requests().at(0));
    EXPECT_EQ(posted.messageType, "edgeMainApp_SB1.dat");
    EXPECT_EQ(posted.topic, "/ORVBinary/ORV_Status");
    EXPECT_EQ(posted.vesselId, "V7");
    EXPECT_EQ(posted.payload.toStdString(), alert);

    settings.enabled = false;
    CORVProxy::configure(settings);
    facility().raiseAlert(id, 3, "", "not uploaded");
    nextAlert();
    settings.enabled = true;
    settings.host = "gateway.example"; // no usable gateway: no proxy object
    CORVProxy::configure(settings);
    facility().raiseAlert(id, 3, "", "not uploaded either");
    nextAlert();
    EXPECT_EQ(CORVProxy::instance(0), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 1u);
}

} // namespace
