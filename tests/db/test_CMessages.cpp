// The operator-message poster end to end: catalogue, message tables, de-duplication, notice.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "tests/db/SuiteDbTestFolder.h"

namespace
{

using dbtest::CSuiteDbTestFolder;
using Rows = std::vector<std::vector<std::string>>;

class CCountingSink : public CMessageSink
{
public:
    void notice(const char* text, std::size_t length) override { notices.emplace_back(text, length); }
    std::vector<std::string> notices;
};

// Date (YYYYMMDD) and millisecond of day, UTC.
std::pair<int, int> utcNow()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return {(utc.tm_year + 1900) * 10000 + (utc.tm_mon + 1) * 100 + utc.tm_mday,
            static_cast<int>(ms % 86400000)};
}

class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing::internal::CaptureStderr();
        const int connected = connectSuiteDatabase(m_db, m_poster);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(connected, 0);
        m_poster.setSink(&m_sink);
    }

    Rows messages() const
    {
        return m_folder.query("SELECT dateYYYYMMDD, millisecSinceMidnight, number FROM arrivedMessages "
                              "ORDER BY dateYYYYMMDD, millisecSinceMidnight");
    }
    Rows texts() const
    {
        return m_folder.query(
            "SELECT dateYYYYMMDD, millisecSinceMidnight, lang, mess FROM arrivedMessagesString "
            "ORDER BY dateYYYYMMDD, millisecSinceMidnight");
    }

    CSuiteDbTestFolder m_folder;
    CDBoperations m_db{"QRX"};
    CMessages m_poster;
    CCountingSink m_sink;
};

TEST_F(MessagesTest, PostStoresTheMessageAndItsFormattedTextAtUtcTime)
{
    const auto before = utcNow();
    m_poster.postMessage(517, "631", 40u);
    const auto after = utcNow();

    const Rows rows = messages();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "517");
    if (before.first == after.first) // not across midnight
    {
        EXPECT_EQ(std::stoi(rows[0][0]), before.first);
        EXPECT_GE(std::stoi(rows[0][1]), before.second);
        EXPECT_LE(std::stoi(rows[0][1]), after.second);
    }
    const Rows text = texts();
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0][0], rows[0][0]);
    EXPECT_EQ(text[0][1], rows[0][1]);
    EXPECT_EQ(text[0][2], "3");
    EXPECT_EQ(text[0][3], "No response from echo sounder type 631, serial number 40. Logging not started.");
    EXPECT_EQ(m_sink.notices, (std::vector<std::string>{"$VLORV,32\n\r"}));
}

TEST_F(MessagesTest, TextsFromOutsideAreArgumentsNotFormats)
{
    m_poster.postMessage(519, std::string("D:\\survey\\100%s_%n'x'.vlall"));
    m_poster.postMessage(515, 631); // the catalogue text wants a text and a number
    const Rows text = texts();
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0][3], "QRX: cannot open log file D:\\survey\\100%s_%n'x'.vlall.");
    EXPECT_EQ(text[1][3], "QRX: echo sounder type ?, serial number ? is not defined in the QRX parameters.");
}

TEST_F(MessagesTest, CatalogueFallbacks)
{
    const std::string missing = "**** Error retrieving message no: 999 from database ****\r\n";
    m_poster.postMessage(999, 1);
    m_folder.exec("UPDATE messages SET mess = '" + std::string(420, 'm') +
                  "' WHERE number = 513 AND lang = 3");
    m_poster.postMessage(513, "f");
    // A catalogue text, once read, serves the rest of the process's life.
    m_poster.postMessage(519, "a");
    m_folder.exec("UPDATE messages SET mess = 'changed %s' WHERE number = 519");
    m_poster.postMessage(519, "b");

    const Rows text = texts();
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(text[0][3], missing);
    EXPECT_EQ(text[1][3], "**** Error retrieving message no: 513 from database ****\r\n");
    EXPECT_EQ(text[2][3], "QRX: cannot open log file a.");
    EXPECT_EQ(text[3][3], "QRX: cannot open log file b.");
}

TEST_F(MessagesTest, LongTextsAreCut)
{
    m_folder.exec("UPDATE messages SET mess = '%s' WHERE number = 845 AND lang = 3");
    m_poster.postMessage(845, std::string(500, 'x'));
    // A two-byte character that would end one byte past the limit is left out whole.
    m_poster.postMessage(845, std::string(CMessages::kMaxText - 1, 'y') + "\xC3\xA6");
    const Rows text = texts();
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0][3], std::string(CMessages::kMaxText, 'x'));
    EXPECT_EQ(text[1][3], std::string(CMessages::kMaxText - 1, 'y'));
}

TEST_F(MessagesTest, RepeatsWithinTenSecondsAreSuppressed)
{
    m_poster.postMessage(517, "631", 40);
    m_poster.postMessage(517, "631", 40); // same text: suppressed
    m_poster.postMessage(517, "631", 41); // another text: stored
    m_poster.postMessageNumber(529);
    m_poster.postMessageNumber(529); // no text: suppressed
    EXPECT_EQ(messages().size(), 3u);
    EXPECT_EQ(texts().size(), 2u); // a message without text has no text row
    EXPECT_EQ(m_sink.notices.size(), 3u);
}

TEST_F(MessagesTest, NoticeGoesToTheSinkOrTheAddressOrNowhere)
{
    m_poster.setGuiAddress("localhost:14814");
    m_poster.setSink(&m_sink); // clears the address
    m_poster.postMessageNumber(510);
    EXPECT_EQ(m_sink.notices.size(), 1u);
    m_poster.setSink(nullptr);
    m_poster.postMessageNumber(518);
    EXPECT_EQ(m_sink.notices.size(), 1u);
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(MessagesTest, PosterWithoutDatabaseStoresNothing)
{
    CMessages unbound;
    unbound.setSink(&m_sink);
    unbound.postMessage(517, 1, 2);
    unbound.postMessageNumber(529);
    EXPECT_EQ(unbound.getMessageType(517), 1);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(m_sink.notices.empty());
}

TEST_F(MessagesTest, FailedMessageRowStoresNoTextAndSendsNoNotice)
{
    m_folder.exec("ALTER TABLE arrivedMessages RENAME TO saved");
    m_poster.postMessage(517, "631", 40);
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(m_sink.notices.empty());
    // A failed message does not count as a repeat.
    m_folder.exec("ALTER TABLE saved RENAME TO arrivedMessages");
    m_poster.postMessage(517, "631", 40);
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(MessagesTest, MessageTypes)
{
    m_folder.exec("UPDATE messages SET type = 4, typeLogging = 5 WHERE number = 523 AND lang = 1;"
                  "INSERT INTO messages VALUES (700, 3, 'x', 0, 6)");
    testing::internal::CaptureStderr();
    m_poster.init(); // loads the language-1 types
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(m_poster.getMessageType(523), 4);
    EXPECT_EQ(m_poster.getMessageType(700), 1); // read on demand; 0 becomes 1
    EXPECT_EQ(m_poster.getMessageType(12345), 1);
    m_folder.exec(
        "UPDATE integer_values SET value = 1 WHERE id = (SELECT value_id FROM token_value WHERE token = "
        "'MAIN_W_LOGGING_STATUS_ON_OFF')");
    EXPECT_EQ(m_poster.getMessageType(523), 5);
    EXPECT_EQ(m_poster.getMessageType(700), 6);
}

TEST_F(MessagesTest, MessageTypeLoadFailureGoesToStandardError)
{
    m_folder.exec("ALTER TABLE messages RENAME TO catalogue");
    testing::internal::CaptureStderr();
    m_poster.init();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("select number, type, typeLogging from messages where lang=1\n"), std::string::npos)
        << error;
    EXPECT_TRUE(m_db.errorLogPath().empty());
}

// insertArrivedMessage at chosen times (date 20240611, and the last day of 2024).
struct tagInsertStep
{
    int date;
    int hhmmss;
    int millisecond;
    int number;
    const char* text;
    bool noText;
    EArrivedMessage result;
    tagMessageKey key; // where a stored row goes
};

struct tagInsertCase
{
    const char* name;
    std::vector<tagInsertStep> steps;
};

void PrintTo(const tagInsertCase& c, std::ostream* os)
{
    *os << c.name;
}

class InsertArrivedMessageTest : public MessagesTest, public ::testing::WithParamInterface<tagInsertCase>
{
};

TEST_P(InsertArrivedMessageTest, StoresOrSuppresses)
{
    int stored = 0;
    for (const tagInsertStep& step : GetParam().steps)
    {
        tagMessageKey key{-1, -1};
        EXPECT_EQ(m_db.insertArrivedMessage(step.date, step.hhmmss, step.millisecond, step.number, step.text,
                                            step.noText, &key),
                  step.result)
            << step.hhmmss << "." << step.millisecond;
        if (step.result != EArrivedMessage::Stored)
            continue;
        ++stored;
        EXPECT_EQ(key.date, step.key.date);
        EXPECT_EQ(key.msOfDay, step.key.msOfDay);
    }
    EXPECT_EQ(messages().size(), static_cast<std::size_t>(stored));
}

constexpr EArrivedMessage kStored = EArrivedMessage::Stored;
constexpr EArrivedMessage kSuppressed = EArrivedMessage::Suppressed;
constexpr int kDay = 20240611;
constexpr int kTen = 36000000; // 10:00:00.000 in ms

INSTANTIATE_TEST_SUITE_P(
    Steps, InsertArrivedMessageTest,
    ::testing::Values(tagInsertCase{"SameTextWithinTheWindow",
                                    {{kDay, 100000, 0, 517, "t", false, kStored, {kDay, kTen}},
                                     {kDay, 100003, 0, 517, "t", false, kSuppressed, {}},
                                     {kDay, 100012, 0, 517, "t", false, kStored, {kDay, kTen + 12000}}}},
                      tagInsertCase{"OtherText",
                                    {{kDay, 100000, 0, 517, "a", false, kStored, {kDay, kTen}},
                                     {kDay, 100003, 0, 517, "b", false, kStored, {kDay, kTen + 3000}},
                                     {kDay, 100005, 0, 517, "b", false, kSuppressed, {}}}},
                      tagInsertCase{"NoText",
                                    {{kDay, 100000, 0, 529, " ", true, kStored, {kDay, kTen}},
                                     {kDay, 100009, 999, 529, " ", true, kSuppressed, {}},
                                     {kDay, 100010, 0, 529, " ", true, kStored, {kDay, kTen + 10000}}}},
                      tagInsertCase{"SameMillisecond",
                                    {{kDay, 100000, 5, 600, "x", false, kStored, {kDay, kTen + 5}},
                                     {kDay, 100000, 5, 601, "x", false, kStored, {kDay, kTen + 6}},
                                     {kDay, 100000, 4, 602, "x", false, kStored, {kDay, kTen + 7}}}},
                      tagInsertCase{"LastMillisecondOfTheYear",
                                    {{20241231, 235959, 999, 600, "x", false, kStored, {20241231, 86399999}},
                                     {20241231, 235959, 999, 601, "x", false, kStored, {20250101, 0}}}},
                      tagInsertCase{"NextDayIsNotBeforeTheLast",
                                    {{kDay, 235959, 0, 600, "x", false, kStored, {kDay, 86399000}},
                                     {kDay + 1, 0, 1, 601, "x", false, kStored, {kDay + 1, 1}}}}),
    [](const ::testing::TestParamInfo<tagInsertCase>& info) { return std::string(info.param.name); });

class TranslatedCatalogueTest : public MessagesTest
{
protected:
    // translate.bin is read from the working directory when the database object is built.
    void postWithTable(std::size_t size)
    {
        const std::string folder = m_folder.tempDir();
        std::string table(size, 'z');
        if (size > 0)
            table[0] = static_cast<char>(198);
        std::ofstream(folder + "/translate.bin", std::ios::binary) << table;
        const std::string oldDir = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(folder.c_str()), 0);
        CDBoperations db("QRX");
        ASSERT_EQ(::chdir(oldDir.c_str()), 0);
        CMessages poster;
        testing::internal::CaptureStderr();
        ASSERT_EQ(connectSuiteDatabase(db, poster), 0);
        testing::internal::GetCapturedStderr();
        poster.postMessage(845, "x");
    }
};

TEST_F(TranslatedCatalogueTest, CodesBecomeTableBytes)
{
    m_folder.exec("UPDATE messages SET mess = '!!AErger %s !!AE' WHERE number = 845 AND lang = 3");
    postWithTable(100);
    postWithTable(99);
    const Rows text = texts();
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0][3], "\xC6rger x \xC6");
    EXPECT_EQ(text[1][3], "!!AErger x !!AE");
}

} // namespace
