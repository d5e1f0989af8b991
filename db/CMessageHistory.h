#pragma once
// The message history and the per-user disabled pop-ups, read and written for the alert
// facility on one CDBoperations (statement procedure, error lines and return conventions of
// the database object). Every value is bound as a parameter.

#include <list>
#include <string>

class CDBoperations;

// A message row as read from the database.
class CMessagesInDatabase
{
public:
    virtual ~CMessagesInDatabase() = default;

    int date = 0;        // YYYYMMDD
    int time = 0;        // HHMMSS
    int millisecond = 0; // 0 to 999
    int type = 0;        // the catalogue's type, or its typeLogging while logging status is on
    int number = 0;
    char text[400] = {}; // UTF-8 for languages other than 3
};

// A message row as handed to the caller.
class CMessageList
{
public:
    virtual ~CMessageList() = default;

    int date = 0;
    int time = 0;
    int millisecond = 0;
    int type = 0;
    int number = 0;
    char text[300] = {};
};

// One row of disabled_popup_mess.
struct tagDisabledPopup
{
    int id;     // users.id
    int type;
    int number;
    char message[300];
};

class CMessageHistory
{
public:
    // Without a database every read gives nothing and every write fails.
    explicit CMessageHistory(CDBoperations* db);

    // The messages that arrived from (fromDate, fromMsOfDay) to (toDate, toMsOfDay), both
    // inclusive, with their formatted texts, texts cut to 299 bytes.
    std::list<CMessageList> getMessageList(int fromDate, int fromMsOfDay, int toDate, int toMsOfDay);

    // The same window with times as HHMMSS and milliseconds; texts cut to 399 bytes. An
    // empty list when the language token or a statement fails.
    std::list<CMessagesInDatabase> readArrivedMessages(int fromDate, int fromTime, int fromMillisecond, int toDate,
                                                       int toTime, int toMillisecond);

    // The user's disabled pop-ups as a calloc array that the caller frees; no row gives a
    // null array, count 0 and 0. 0 / -1.
    int readDisabledPopups(const std::string& userName, tagDisabledPopup** popups, int* count);
    // Adds a pop-up for the user (the record's own id is not used); an unknown user is a
    // failure. The message is cut to 299 bytes. 0 / -1.
    int insertDisabledPopup(const std::string& userName, const tagDisabledPopup& popup);
    // Removes all of the user's pop-ups; none to remove is a success. 0 / -1.
    int deleteDisabledPopups(const std::string& userName);

private:
    CDBoperations* m_db;
};
