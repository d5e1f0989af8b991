#pragma once
// The database access object: one ODBC connection to the suite database, a direct SQLite
// handle on the same file (for the sounder status rows), a rotating error log, and the
// de-duplication state of the operator messages.
//
// Every operation binds its values as parameters and returns 0 or -1; a failed statement
// writes one error line and never throws. Row arrays are allocated with calloc and freed by
// the caller with free; the outputs are set to empty (null, 0) before every read.
//
// Not locked: each component that uses the database has its own instance and uses it from one
// thread at a time.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "db/CDbErrorLog.h"
#include "db/DbRecords.h"

class CDBconnection;
class CTranslateChar;
struct sqlite3;

// Result of storing an operator-message row.
enum class EArrivedMessage
{
    Stored,
    Suppressed, // a repeat within the de-duplication window
    Failed,
};

// Where a message row was stored: the date (YYYYMMDD, UTC) and the millisecond of that day.
struct tagMessageKey
{
    int date;
    int msOfDay;
};

class CDBoperations
{
public:
    static constexpr std::size_t kMaxNameLength = 31;

    // Keeps the first 31 characters of the name; the translator reads "translate.bin" from
    // the working directory.
    explicit CDBoperations(const char* name);
    virtual ~CDBoperations();

    CDBoperations(const CDBoperations&) = delete;
    CDBoperations& operator=(const CDBoperations&) = delete;

    // Logs on to the data source, prefills the de-duplication state and opens the database
    // file directly. A non-null name replaces the instance name. Prints the SQLite lines to
    // standard error. 0 / -1; -1 also for a null data source, user or password.
    int connect(const char* dsn, const char* user, const char* password, const char* name = nullptr);

    // Judges the latest ODBC return code: success, success with info and no data give 0;
    // anything else writes the error line "<location> (<rc>): <sql>" and gives -1.
    int checkResult(int location, const std::string& sqlText);
    // Writes "<location> (<rc>): <sql>\n", or "<location>: (SQL_NO_DATA): <sql>\n".
    void writeErrorLine(int location, int rc, const std::string& sqlText);
    void setLastReturn(int rc) { m_lastReturn = rc; }
    int lastReturn() const { return m_lastReturn; }

    // Appends a text to the error log as it stands.
    void writeErrorLog(const std::string& text);

    // Transaction switches of the ODBC connection (no data counts as success).
    int getAutocommit(int* flag);
    int setAutocommitOff();
    int setAutocommitOn();
    int commitTransaction();

    // --- Configuration and status rows -------------------------------------------------
    // The datagram ids logged in addition / never logged for the process (name upper-cased).
    int readAdditionalLogDatagrams(const std::string& processName, int** ids, int* count);
    int readNeverLogDatagrams(const std::string& processName, int** ids, int* count);
    // The process's parameter row (name upper-cased); no row is a failure.
    int readProcessParameters(tagProcessParameters* params, const std::string& processName);
    // The id registered for the exact name; no row gives pid 0 and success.
    int readProcessPid(int* pid, const std::string& processName);
    // The last orv_version row; the name is a new[] copy that the caller deletes with
    // delete[]. No row gives -1 with version 0 and a null name.
    int readVersion(int* version, char** name);
    int readDatagramDistribution(int soundertype, int serialnumber, tagDatagramDist** rows, int* count);
    // No row is a failure.
    int readPuAddresses(int soundertype, int serialnumber, tagPuAddresses* addresses);
    // Replaces the process's row in pid_list.
    int registerPid(int pid, const std::string& processName);
    // The user's sounder status rows, read through the direct SQLite handle; without that
    // handle 0 rows and success. An error or a busy database gives -1 and no rows.
    int sounder_status_map_read_all(const std::string& userName, tagSounderStatus** rows, int* count);
    // A missing token gives -1 without an error line; a value in no value table gives 0 and
    // leaves the record as it was.
    int readToken(const std::string& name, tagTokenRecord* record);
    // The token's integer; 0 when it is missing or not an integer.
    int readTokenInt(const std::string& name);

    // --- Operator-message tables ---------------------------------------------------------
    // The catalogue text of a number (at most 399 bytes), translated for language 3 and
    // decoded into UTF-8 for the others; a missing or over-long text gives the error text
    // "**** Error retrieving message no: <n> from database ****\r\n". Empty on a failed
    // statement.
    std::optional<std::string> readMessageText(int number, int language);
    // Both outputs 0 on failure; no row is a failure.
    int readMessageType(int number, int* type, int* typeLogging);
    // Stores a message row, or suppresses a repeat of the same number (and text) within the
    // window. A time that is not after the instance's last stored message becomes that one
    // plus 1 ms, so no two of its rows share a key; *key receives where the row went.
    EArrivedMessage insertArrivedMessage(int date, int hhmmss, int millisecond, int number,
                                         const std::string& text, bool noText, tagMessageKey* key);
    // The formatted text of a stored message, cut to 400 bytes.
    int insertArrivedMessageString(int date, int msOfDay, int language, const std::string& text);

    // --- For the statements --------------------------------------------------------------
    void* connectionHandle() const { return m_dbc; }
    const std::string& name() const { return m_name; }
    const CTranslateChar& translator() const { return *m_translator; }
    const std::string& errorLogPath() const { return m_errorLog.path(); }
    bool hasSqliteHandle() const { return m_sqlite != nullptr; }

private:
    int readIdList(const char* sqlTemplate, const std::string& processName, int** ids, int* count);
    int switchAutocommit(bool on);
    bool prefillMessageState();
    void openSqlite();
    bool probeTokenTable(const char* probeTemplate, int valueId, bool* found);
    int readTokenValue(int table, int valueId, tagTokenRecord* record);
    bool isRepeat(int number, int msOfDay, const std::string& text, bool noText) const;

    std::unique_ptr<CDBconnection> m_connection;
    void* m_dbc = nullptr;
    int m_lastReturn = 0;
    // The key of the latest message row stored, and the de-duplication by message number.
    tagMessageKey m_lastKey{0, -1};
    std::map<int, int> m_lastTimeByNumber;
    std::map<int, std::string> m_lastTextByNumber;
    int m_window = 0; // milliseconds, set by connect
    std::unique_ptr<CTranslateChar> m_translator;
    std::string m_name;
    CDbErrorLog m_errorLog;
    sqlite3* m_sqlite = nullptr;
};

// The main database object, named "QRX"; the main window connects it.
extern CDBoperations g_dbOperations;
