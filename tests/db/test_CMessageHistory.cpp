#include "db/CMessageHistory.h"

#include "db/CDBoperations.h"
#include "db/CMessages.h"
#include "db/SuiteDatabase.h"
#include "tests/db/SuiteDbTestFolder.h"
#include "tests/db/TokenTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr int kDay = 20240510;
constexpr int kNextDay = 20240511;
constexpr int kHour = 3600000;

// One suite database with a message catalogue entry of our own (number 9001: type 1,
// typeLogging 4) in languages 3 and 1, connected through ODBC.
class MessageHistoryTest : public ::testing::Test
{
protected:
    MessageHistoryTest()
    {
        m_folder.exec("INSERT INTO messages(number, lang, mess, type, typeLogging) VALUES"
                      " (9001, 3, 'Catalogue text %s', 1, 4),"
                      " (9001, 1, 'Latin-1 text \\u00C6 ' || CAST(X'E6' AS TEXT), 1, 4);");
        EXPECT_EQ(m_db.connect(kSuiteDataSource, suiteDatabaseUser().c_str(), suiteDatabasePassword().c_str()), 0);
    }

    void arrived(int date, int msOfDay, int number = 9001)
    {
        m_folder.exec("INSERT INTO arrivedMessages(dateYYYYMMDD, millisecSinceMidnight, number) VALUES(" +
                      std::to_string(date) + ", " + std::to_string(msOfDay) + ", " + std::to_string(number) + ");");
    }

    void arrivedText(int date, int msOfDay, const std::string& text, int lang = 3)
    {
        m_folder.exec("INSERT INTO arrivedMessagesString(dateYYYYMMDD, millisecSinceMidnight, lang, mess) VALUES(" +
                      std::to_string(date) + ", " + std::to_string(msOfDay) + ", " + std::to_string(lang) + ", " +
                      quoted(text) + ");");
    }

    void setToken(const char* name, int value)
    {
        m_folder.exec("UPDATE integer_values SET value = " + std::to_string(value) +
                      " WHERE id = (SELECT value_id FROM token_value WHERE token = '" + name + "');");
    }

    static std::string quoted(const std::string& text)
    {
        std::string sql = "'";
        for (char c : text)
            sql += c == '\'' ? std::string("''") : std::string(1, c);
        return sql + "'";
    }

    std::string errorLog() const
    {
        return m_db.errorLogPath().empty() ? std::string() : tokentest::readFile(m_db.errorLogPath());
    }

    std::vector<tagDisabledPopup> popups(const std::string& user)
    {
        tagDisabledPopup* rows = reinterpret_cast<tagDisabledPopup*>(1);
        int count = -1;
        EXPECT_EQ(m_history.readDisabledPopups(user, &rows, &count), 0);
        std::vector<tagDisabledPopup> list(rows, rows + count);
        if (count == 0) {
            EXPECT_EQ(rows, nullptr);
        }
        std::free(rows);
        return list;
    }

    static tagDisabledPopup popup(int type, int number, const std::string& message)
    {
        tagDisabledPopup row{};
        row.id = 77; // ignored: the user's id is looked up
        row.type = type;
        row.number = number;
        std::strncpy(row.message, message.c_str(), sizeof row.message);
        return row;
    }

    dbtest::CSuiteDbTestFolder m_folder;
    CDBoperations m_db{"HISTTEST"};
    CMessageHistory m_history{&m_db};
};

bool validUtf8(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        const int length = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
        if (length == 0)
            return false;
        for (int i = 1; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

} // namespace

TEST_F(MessageHistoryTest, WindowCountsTimesOnlyOnItsFirstAndLastDay)
{
    arrived(kDay, kHour / 2);          // before the window
    arrived(kDay, kHour);              // its first millisecond
    arrived(kDay, 23 * kHour + 61123); // 23:01:01.123
    arrived(kNextDay, 0);              // its last millisecond
    arrived(kNextDay, 1);              // after it
    arrived(20240509, 23 * kHour);     // an earlier day

    const std::list<CMessageList> list = m_history.getMessageList(kDay, kHour, kNextDay, 0);
    ASSERT_EQ(list.size(), 3u);
    auto row = list.begin();
    EXPECT_EQ(row->date, kDay);
    EXPECT_EQ(row->time, 10000);
    EXPECT_EQ(row->millisecond, 0);
    ++row;
    EXPECT_EQ(row->time, 230101);
    EXPECT_EQ(row->millisecond, 123);
    EXPECT_EQ(row->number, 9001);
    EXPECT_EQ(row->type, 1);
    EXPECT_STREQ(row->text, "Catalogue text %s");
    ++row;
    EXPECT_EQ(row->date, kNextDay);
    EXPECT_EQ(row->time, 0);
}

TEST_F(MessageHistoryTest, PosterHandsOutTheHistoryOfItsDatabase)
{
    arrived(kDay, kHour);
    arrivedText(kDay, kHour, "Line 7 ended");
    CMessages poster;
    EXPECT_TRUE(poster.getMessageList(kDay, 0, kDay, 86399999).empty()) << "no database yet";
    poster.setDatabase(&m_db);
    const std::list<CMessageList> list = poster.getMessageList(kDay, 0, kDay, 86399999);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().time, 10000);
    EXPECT_EQ(list.front().number, 9001);
    EXPECT_STREQ(list.front().text, "Line 7 ended");
}

TEST_F(MessageHistoryTest, FormattedTextsReplaceTheCatalogueTextOncePerRow)
{
    arrived(kDay, 1000);
    arrived(kDay, 2000);
    arrived(kDay, 2000); // a second row of the same time, written by another program
    arrived(kDay, 3000);
    arrivedText(kDay, 2000, "Line 'North' \xC3\xA6\xC3\xB8\xC3\xA5 ended");
    arrivedText(kDay, 3000, "other language", 1);

    const std::list<CMessagesInDatabase> rows = m_history.readArrivedMessages(kDay, 0, 0, kDay, 235959, 999);
    std::vector<std::string> texts;
    for (const CMessagesInDatabase& row : rows)
        texts.push_back(row.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Catalogue text %s", "Line 'North' \xC3\xA6\xC3\xB8\xC3\xA5 ended",
                                                "Catalogue text %s", "Catalogue text %s"}));
}

TEST_F(MessageHistoryTest, TextsAreCutWithoutSplittingACharacter)
{
    arrived(kDay, 1000);
    arrivedText(kDay, 1000, std::string(350, 'x'));
    arrived(kDay, 2000);
    arrivedText(kDay, 2000, std::string(298, 'y') + "\xC3\xA6" + std::string(200, 'z'));
    arrived(kDay, 3000);
    arrivedText(kDay, 3000, std::string(398, 'w') + "\xE2\x82\xAC");

    const std::list<CMessageList> list = m_history.getMessageList(kDay, 0, kDay, 86399999);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::string(list.front().text), std::string(299, 'x'));
    EXPECT_EQ(std::string(std::next(list.begin())->text), std::string(298, 'y'));
    for (const CMessageList& row : list)
        EXPECT_TRUE(validUtf8(row.text));

    const std::list<CMessagesInDatabase> rows = m_history.readArrivedMessages(kDay, 0, 0, kDay, 235959, 999);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::strlen(rows.front().text), 350u);
    EXPECT_EQ(std::string(rows.back().text), std::string(398, 'w'));
}

TEST_F(MessageHistoryTest, TypeFollowsTheLoggingStatus)
{
    arrived(kDay, 1000);
    EXPECT_EQ(m_history.getMessageList(kDay, 0, kDay, 86399999).front().type, 1);
    setToken("MAIN_W_LOGGING_STATUS_ON_OFF", 1);
    EXPECT_EQ(m_history.getMessageList(kDay, 0, kDay, 86399999).front().type, 4);
}

TEST_F(MessageHistoryTest, OtherLanguagesAreDecodedIntoUtf8)
{
    setToken("HALVAR_LANG", 1);
    arrived(kDay, 1000);
    arrived(kDay, 2000);
    arrivedText(kDay, 2000, "Fjord \\u00E6 \xE6 'x'", 1);
    const std::list<CMessageList> list = m_history.getMessageList(kDay, 0, kDay, 86399999);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list.front().text, "Latin-1 text \xC3\x86 \xC3\xA6");
    EXPECT_STREQ(list.back().text, "Fjord \xC3\xA6 \xC3\xA6 'x'");
}

TEST_F(MessageHistoryTest, FailuresGiveAnEmptyList)
{
    arrived(kDay, 1000);
    ASSERT_EQ(m_history.getMessageList(kDay, 0, kDay, 86399999).size(), 1u);
    m_folder.exec("DROP TABLE arrivedMessagesString;");
    EXPECT_TRUE(m_history.getMessageList(kDay, 0, kDay, 86399999).empty());
    EXPECT_NE(errorLog().find("arrivedMessagesString"), std::string::npos);

    m_folder.exec("DELETE FROM token_value WHERE token = 'HALVAR_LANG';");
    EXPECT_TRUE(m_history.getMessageList(kDay, 0, kDay, 86399999).empty());

    CMessageHistory none(nullptr);
    EXPECT_TRUE(none.getMessageList(kDay, 0, kDay, 86399999).empty());
    tagDisabledPopup* rows = nullptr;
    int count = 0;
    EXPECT_EQ(none.readDisabledPopups("VL user", &rows, &count), -1);
    EXPECT_EQ(none.insertDisabledPopup("VL user", popup(1, 2, "x")), -1);
    EXPECT_EQ(none.deleteDisabledPopups("VL user"), -1);
}

TEST_F(MessageHistoryTest, PopupsAreStoredReadAndDeletedPerUser)
{
    m_folder.exec("INSERT INTO users(id, name) VALUES(5, 'O''Brien');");
    EXPECT_TRUE(popups("VL user").empty());

    ASSERT_EQ(m_history.insertDisabledPopup("VL user", popup(2, 517, "Don't show 'this' \xC3\xA6\xC3\xB8\xC3\xA5")), 0);
    ASSERT_EQ(m_history.insertDisabledPopup("VL user", popup(3, 519, "second")), 0);
    ASSERT_EQ(m_history.insertDisabledPopup("O'Brien", popup(1, 831, "theirs")), 0);

    const std::vector<tagDisabledPopup> mine = popups("VL user");
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].id, 1);
    EXPECT_EQ(mine[0].type, 2);
    EXPECT_EQ(mine[0].number, 517);
    EXPECT_STREQ(mine[0].message, "Don't show 'this' \xC3\xA6\xC3\xB8\xC3\xA5");
    EXPECT_STREQ(mine[1].message, "second");
    ASSERT_EQ(popups("O'Brien").size(), 1u);
    EXPECT_EQ(popups("O'Brien")[0].id, 5);

    // A name that would change the statement if it were pasted in matches no user.
    EXPECT_EQ(m_history.deleteDisabledPopups("x' OR '1'='1"), 0);
    EXPECT_EQ(popups("VL user").size(), 2u);

    EXPECT_EQ(m_history.deleteDisabledPopups("VL user"), 0);
    EXPECT_TRUE(popups("VL user").empty());
    EXPECT_EQ(popups("O'Brien").size(), 1u);
    EXPECT_EQ(m_history.deleteDisabledPopups("VL user"), 0) << "nothing to delete is a success";
}

TEST_F(MessageHistoryTest, PopupForAnUnknownUserIsRefused)
{
    EXPECT_EQ(m_history.insertDisabledPopup("nobody", popup(1, 2, "x")), -1);
    EXPECT_EQ(m_folder.query("SELECT count(*) FROM disabled_popup_mess")[0][0], "0");
    EXPECT_NE(errorLog().find("505: (SQL_NO_DATA): SELECT id FROM users WHERE name = 'nobody'"), std::string::npos);
}

TEST_F(MessageHistoryTest, PopupMessageIsCutOnACharacterBoundary)
{
    tagDisabledPopup row = popup(1, 2, "");
    const std::string text = std::string(297, 'm') + "\xE2\x82\xAC"; // the euro sign would end at byte 300
    std::memcpy(row.message, text.data(), sizeof row.message);      // all 300 bytes used, no NUL
    ASSERT_EQ(m_history.insertDisabledPopup("VL user", row), 0);
    EXPECT_EQ(m_folder.query("SELECT message FROM disabled_popup_mess")[0][0], std::string(297, 'm'));

    m_folder.exec("UPDATE disabled_popup_mess SET message = '" + std::string(298, 'n') + "' || char(8364, 8364);");
    const std::vector<tagDisabledPopup> read = popups("VL user");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(std::string(read[0].message), std::string(298, 'n'));
}
