// CDBoperations: the operator-message tables (catalogue, posted messages and their texts).

#include <sql.h>

#include <cstdlib>
#include <ctime>

#include "db/CDBoperations.h"
#include "db/CDbStatement.h"
#include "db/CTranslateChar.h"
#include "db/Latin1Escapes.h"

namespace
{

constexpr int kMsPerDay = 86400000;
constexpr std::size_t kMaxCatalogueText = 399;
constexpr std::size_t kMaxStoredText = 400;

int nextDate(int date)
{
    std::tm day{};
    day.tm_year = date / 10000 - 1900;
    day.tm_mon = date / 100 % 100 - 1;
    day.tm_mday = date % 100 + 1;
    day.tm_hour = 12;
    const std::time_t t = timegm(&day);
    std::tm next{};
    gmtime_r(&t, &next);
    return (next.tm_year + 1900) * 10000 + (next.tm_mon + 1) * 100 + next.tm_mday;
}

// The key a row of this time takes: the time itself when it is after the last one, else the
// last one plus 1 ms (into the next day after its last millisecond).
tagMessageKey keyAfter(const tagMessageKey& last, int date, int msOfDay)
{
    if (date > last.date || (date == last.date && msOfDay > last.msOfDay))
        return {date, msOfDay};
    if (last.msOfDay + 1 < kMsPerDay)
        return {last.date, last.msOfDay + 1};
    return {nextDate(last.date), 0};
}

} // namespace

std::optional<std::string> CDBoperations::readMessageText(int number, int language)
{
    CDbStatement stmt(*this, "select mess from messages where lang = %d and number = %d", {language, number});
    char text[400];
    if (!stmt.bindText(1, text, sizeof text) || !stmt.execute())
        return std::nullopt;
    // A missing row, a failed fetch, and a text the driver had to cut all give the error text.
    std::string message;
    if (stmt.fetch() == CDbStatement::EFetch::Row && stmt.lastReturn() == SQL_SUCCESS)
        message = text;
    else
        message = "**** Error retrieving message no: " + std::to_string(number) + " from database ****\r\n";
    message = language == 3 ? m_translator->translate(message) : decodeUnicodeEscapes(message);
    if (message.size() > kMaxCatalogueText)
        message.resize(kMaxCatalogueText);
    return message;
}

int CDBoperations::readMessageType(int number, int* type, int* typeLogging)
{
    *type = 0;
    *typeLogging = 0;
    CDbStatement stmt(*this, "select type,typeLogging from messages where number = %d", {number});
    int first = 0;
    int second = 0;
    if (!stmt.bindULong(1, first, DB_LOC_ALLOC) || !stmt.bindULong(2, second, DB_LOC_ALLOC) ||
        !stmt.execute() || !stmt.fetchOne())
        return -1;
    *type = first;
    *typeLogging = second;
    return 0;
}

// A repeat of the number's latest message within the window: any repeat for a message without
// text, a repeat of the same text otherwise.
bool CDBoperations::isRepeat(int number, int msOfDay, const std::string& text, bool noText) const
{
    const auto last = m_lastTimeByNumber.find(number);
    if (last == m_lastTimeByNumber.end() || last->second == 0 || std::abs(last->second - msOfDay) >= m_window)
        return false;
    if (noText)
        return true;
    const auto lastText = m_lastTextByNumber.find(number);
    return text == (lastText != m_lastTextByNumber.end() ? lastText->second : std::string(" "));
}

EArrivedMessage CDBoperations::insertArrivedMessage(int date, int hhmmss, int millisecond, int number,
                                                    const std::string& text, bool noText, tagMessageKey* key)
{
    const int msOfDay =
        ((hhmmss / 10000) * 3600 + (hhmmss / 100 % 100) * 60 + hhmmss % 100) * 1000 + millisecond;
    const tagMessageKey stored = keyAfter(m_lastKey, date, msOfDay);
    if (isRepeat(number, stored.msOfDay, text, noText))
        return EArrivedMessage::Suppressed;
    CDbStatement stmt(
        *this, "INSERT INTO arrivedMessages(dateYYYYMMDD,millisecSinceMidnight,number) values (%d,%d,%d)",
        {stored.date, stored.msOfDay, number});
    if (!stmt.execute())
        return EArrivedMessage::Failed;
    // Only a stored message counts: a failed one may be posted again at once.
    m_lastKey = stored;
    m_lastTimeByNumber[number] = stored.msOfDay;
    if (!noText)
        m_lastTextByNumber[number] = text;
    if (key)
        *key = stored;
    return EArrivedMessage::Stored;
}

int CDBoperations::insertArrivedMessageString(int date, int msOfDay, int language, const std::string& text)
{
    CDbStatement stmt(*this,
                      "INSERT INTO arrivedMessagesString(dateYYYYMMDD,millisecSinceMidnight,lang,mess) "
                      "values (%d,%d,%d,'%s')",
                      {date, msOfDay, language, text.substr(0, kMaxStoredText)});
    return stmt.execute() ? 0 : -1;
}
