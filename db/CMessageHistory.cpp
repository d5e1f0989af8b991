#include "db/CMessageHistory.h"

#include "db/CDBoperations.h"
#include "db/CDbStatement.h"
#include "db/CTranslateChar.h"
#include "db/Latin1Escapes.h"
#include "db/TokenValue.h"
#include "db/Utf8Text.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>
#include <vector>

namespace
{

constexpr int kTranslatedLanguage = 3;
// Texts are read whole and cut after conversion, so that no cut splits a character.
constexpr std::size_t kReadText = 2000;

const char* const kArrivedMessagesSql =
    "SELECT arrivedMessages.dateYYYYMMDD, arrivedMessages.millisecSinceMidnight, messages.type, "
    "messages.typeLogging,  messages.number,  messages.mess FROM arrivedMessages, messages WHERE "
    "arrivedMessages.number = messages.number AND messages.lang = %d and arrivedMessages.dateYYYYMMDD >= %d "
    "AND arrivedMessages.dateYYYYMMDD <= %d ORDER BY arrivedMessages.dateYYYYMMDD, "
    "arrivedMessages.millisecSinceMidnight";

const char* const kArrivedTextsSql =
    "select distinct arrivedMessagesString.dateYYYYMMDD, arrivedMessagesString.millisecSinceMidnight, "
    "messages.type, messages.typeLogging, messages.number,  arrivedMessagesString.mess from "
    "arrivedMessagesString, messages, arrivedMessages where arrivedMessagesString.lang = %d and "
    "arrivedMessages.number = messages.number and arrivedMessagesString.dateYYYYMMDD = "
    "arrivedMessages.dateYYYYMMDD and arrivedMessagesString.millisecSinceMidnight = "
    "arrivedMessages.millisecSinceMidnight and arrivedMessagesString.dateYYYYMMDD >= %d and "
    "arrivedMessagesString.dateYYYYMMDD <= %d order by arrivedMessagesString.dateYYYYMMDD, "
    "arrivedMessagesString.millisecSinceMidnight";

int hhmmssToMs(int hhmmss)
{
    return ((hhmmss / 10000) * 3600 + (hhmmss / 100 % 100) * 60 + hhmmss % 100) * 1000;
}

int msToHhmmss(int msOfDay)
{
    return msOfDay / 3600000 * 10000 + msOfDay / 60000 % 60 * 100 + msOfDay / 1000 % 60;
}

template <std::size_t N>
void copyText(char (&target)[N], const std::string& text)
{
    const std::string cut = utf8Prefix(text, N - 1);
    std::memcpy(target, cut.data(), cut.size());
    target[cut.size()] = '\0';
}

// Both ends inclusive; the times only count on the first and the last day.
struct tagWindow
{
    int fromDate;
    int fromMs;
    int toDate;
    int toMs;

    bool contains(int date, int msOfDay) const
    {
        return (date != fromDate || msOfDay >= fromMs) && (date != toDate || msOfDay <= toMs);
    }
};

struct tagReadContext
{
    CDBoperations& db;
    int language;
    int loggingStatus;
    tagWindow window;
};

// Runs one of the two history selects and appends the rows inside the window.
bool readRows(const tagReadContext& ctx, const char* sql, std::list<CMessagesInDatabase>& rows)
{
    CDbStatement stmt(ctx.db, sql, {ctx.language, ctx.window.fromDate, ctx.window.toDate});
    int date = 0, msOfDay = 0, type = 0, typeLogging = 0, number = 0;
    std::string text;
    if (!stmt.bindULong(1, date, DB_LOC_ALLOC) || !stmt.bindULong(2, msOfDay, DB_LOC_ALLOC) ||
        !stmt.bindULong(3, type, DB_LOC_ALLOC) || !stmt.bindULong(4, typeLogging, DB_LOC_ALLOC) ||
        !stmt.bindULong(5, number, DB_LOC_ALLOC) || !stmt.bindText(6, text, kReadText, DB_LOC_BIND) ||
        !stmt.execute())
        return false;
    for (;;) {
        const CDbStatement::EFetch fetched = stmt.fetch();
        if (fetched != CDbStatement::EFetch::Row)
            return fetched == CDbStatement::EFetch::NoData;
        if (!ctx.window.contains(date, msOfDay))
            continue;
        CMessagesInDatabase& row = rows.emplace_back();
        row.date = date;
        row.time = msToHhmmss(msOfDay);
        row.millisecond = msOfDay % 1000;
        row.type = ctx.loggingStatus >= 1 ? typeLogging : type;
        row.number = number;
        copyText(row.text, ctx.language == kTranslatedLanguage ? ctx.db.translator().translate(text)
                                                               : decodeUnicodeEscapes(text));
    }
}

// Each message takes the first formatted text of its own time, and each text serves once.
void mergeTexts(std::list<CMessagesInDatabase>& messages, const std::list<CMessagesInDatabase>& texts)
{
    using Key = std::tuple<int, int, int>;
    std::map<Key, std::deque<const char*>> byTime;
    for (const CMessagesInDatabase& text : texts)
        byTime[Key(text.date, text.time, text.millisecond)].push_back(text.text);
    for (CMessagesInDatabase& message : messages) {
        if (byTime.empty())
            break;
        const auto found = byTime.find(Key(message.date, message.time, message.millisecond));
        if (found == byTime.end())
            continue;
        copyText(message.text, found->second.front());
        found->second.pop_front();
        if (found->second.empty())
            byTime.erase(found);
    }
}

} // namespace

CMessageHistory::CMessageHistory(CDBoperations* db) : m_db(db) {}

std::list<CMessageList> CMessageHistory::getMessageList(int fromDate, int fromMsOfDay, int toDate, int toMsOfDay)
{
    std::list<CMessageList> list;
    if (!m_db)
        return list;
    for (const CMessagesInDatabase& row : readArrivedMessages(fromDate, msToHhmmss(fromMsOfDay), fromMsOfDay % 1000,
                                                              toDate, msToHhmmss(toMsOfDay), toMsOfDay % 1000)) {
        CMessageList& entry = list.emplace_back();
        entry.date = row.date;
        entry.time = row.time;
        entry.millisecond = row.millisecond;
        entry.type = row.type;
        entry.number = row.number;
        copyText(entry.text, row.text);
    }
    return list;
}

std::list<CMessagesInDatabase> CMessageHistory::readArrivedMessages(int fromDate, int fromTime, int fromMillisecond,
                                                                    int toDate, int toTime, int toMillisecond)
{
    if (!m_db)
        return {};
    const int loggingStatus = m_db->readTokenInt("MAIN_W_LOGGING_STATUS_ON_OFF");
    tagTokenRecord language{};
    if (m_db->readToken("halvar_lang", &language) != 0 || language.type != TOKEN_INTEGER)
        return {};

    const tagReadContext ctx{*m_db, language.intValue, loggingStatus,
                             tagWindow{fromDate, hhmmssToMs(fromTime) + fromMillisecond, toDate,
                                       hhmmssToMs(toTime) + toMillisecond}};
    std::list<CMessagesInDatabase> messages;
    std::list<CMessagesInDatabase> texts;
    if (!readRows(ctx, kArrivedMessagesSql, messages) || !readRows(ctx, kArrivedTextsSql, texts))
        return {};
    mergeTexts(messages, texts);
    return messages;
}

int CMessageHistory::readDisabledPopups(const std::string& userName, tagDisabledPopup** popups, int* count)
{
    if (!popups || !count)
        return -1;
    *popups = nullptr;
    *count = 0;
    if (!m_db)
        return -1;
    CDbStatement stmt(*m_db,
                      "SELECT disabled_popup_mess.id, type, number, message FROM disabled_popup_mess, users WHERE "
                      "users.name = '%s' AND users.id = disabled_popup_mess.id",
                      {userName});
    tagDisabledPopup row{};
    std::string message;
    if (!stmt.bindLong(1, row.id) || !stmt.bindLong(2, row.type) || !stmt.bindLong(3, row.number) ||
        !stmt.bindText(4, message, kReadText) || !stmt.execute())
        return -1;
    std::vector<tagDisabledPopup> rows;
    for (CDbStatement::EFetch fetched; (fetched = stmt.fetch()) != CDbStatement::EFetch::NoData;) {
        if (fetched == CDbStatement::EFetch::Failed)
            return -1;
        copyText(row.message, message);
        rows.push_back(row);
    }
    if (rows.empty())
        return 0;
    auto* array = static_cast<tagDisabledPopup*>(std::calloc(rows.size(), sizeof(tagDisabledPopup)));
    if (!array)
        return -1;
    std::memcpy(array, rows.data(), rows.size() * sizeof(tagDisabledPopup));
    *popups = array;
    *count = static_cast<int>(rows.size());
    return 0;
}

int CMessageHistory::insertDisabledPopup(const std::string& userName, const tagDisabledPopup& popup)
{
    if (!m_db)
        return -1;
    int userId = 0;
    {
        CDbStatement select(*m_db, "SELECT id FROM users WHERE name = '%s' ", {userName});
        if (!select.bindLong(1, userId) || !select.execute() || !select.fetchOne())
            return -1;
    }
    const std::string message(popup.message, strnlen(popup.message, sizeof popup.message));
    CDbStatement insert(*m_db,
                        "INSERT INTO disabled_popup_mess (id, type, number, message) VALUES(%i, %i, %i, '%s') ",
                        {userId, popup.type, popup.number, utf8Prefix(message, sizeof popup.message - 1)});
    return insert.execute() ? 0 : -1;
}

int CMessageHistory::deleteDisabledPopups(const std::string& userName)
{
    if (!m_db)
        return -1;
    CDbStatement stmt(*m_db,
                      "DELETE FROM disabled_popup_mess WHERE EXISTS (SELECT * FROM users WHERE users.name = '%s' "
                      "AND users.id = disabled_popup_mess.id)",
                      {userName});
    return stmt.execute() ? 0 : -1;
}
