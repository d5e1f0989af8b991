#include "db/CDBoperations.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstdio>

#include "db/CDBconnection.h"
#include "db/CDbStatement.h"
#include "db/CTranslateChar.h"
#include "db/Latin1Escapes.h"

CDBoperations g_dbOperations("QRX");

namespace
{

constexpr int kMessageWindowMs = 10000;
constexpr int kSqliteBusyTimeoutMs = 10000;

std::string cutName(const char* name)
{
    return std::string(name ? name : "").substr(0, CDBoperations::kMaxNameLength);
}

} // namespace

CDBoperations::CDBoperations(const char* name)
    : m_translator(std::make_unique<CTranslateChar>("translate.bin")), m_name(cutName(name))
{
}

CDBoperations::~CDBoperations()
{
    m_connection.reset();
    if (m_sqlite)
        sqlite3_close(m_sqlite);
}

int CDBoperations::connect(const char* dsn, const char* user, const char* password, const char* name)
{
    if (!dsn || !user || !password)
        return -1;
    m_connection = std::make_unique<CDBconnection>();
    m_dbc = nullptr;
    m_connection->setDsn(dsn);
    m_connection->setUser(user);
    m_connection->setPassword(password);
    const int rc = m_connection->connect();
    m_lastReturn = m_connection->lastReturn();
    if (rc != 0 || !m_connection->handle())
        return -1;
    m_dbc = m_connection->handle();
    if (name)
        m_name = cutName(name);
    buildLatin1EscapeTable();
    if (!prefillMessageState())
        return -1;
    m_window = kMessageWindowMs;
    openSqlite();
    return 0;
}

// Every catalogue number starts with no recent message: time 0, text " ".
bool CDBoperations::prefillMessageState()
{
    CDbStatement stmt(*this, "SELECT number FROM messages WHERE lang=3 ORDER BY number");
    int number = 0;
    if (!stmt.bindULong(1, number) || !stmt.execute())
        return false;
    for (CDbStatement::EFetch row; (row = stmt.fetch()) != CDbStatement::EFetch::NoData;)
    {
        if (row == CDbStatement::EFetch::Failed)
            return false;
        m_lastTimeByNumber[number] = 0;
        m_lastTextByNumber[number] = " ";
    }
    return true;
}

// The database file behind the data source, opened directly for the reads that bypass ODBC.
void CDBoperations::openSqlite()
{
    if (m_sqlite)
    {
        sqlite3_close(m_sqlite);
        m_sqlite = nullptr;
    }
    SQLCHAR file[4096] = {0};
    SQLSMALLINT length = 0;
    if (SQLGetInfo(static_cast<SQLHDBC>(m_dbc), SQL_DATABASE_NAME, file, sizeof file, &length) != SQL_SUCCESS)
        return;
    const char* path = reinterpret_cast<const char*>(file);
    sqlite3_initialize();
    if (sqlite3_open_v2(path, &m_sqlite, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK)
    {
        std::fprintf(stderr, "SQLite specific, %s: Can't open database %s: %s\n", m_name.c_str(), path,
                     m_sqlite ? sqlite3_errmsg(m_sqlite) : "out of memory");
        sqlite3_close(m_sqlite);
        m_sqlite = nullptr;
        return;
    }
    std::fprintf(stderr, "SQLite specific, %s: Opened database %s successfully\n", m_name.c_str(), path);
    if (sqlite3_busy_timeout(m_sqlite, kSqliteBusyTimeoutMs) != SQLITE_OK)
        std::fprintf(stderr, "SQLite specific, %s: Can't set timeout for database %s: %s\n", m_name.c_str(),
                     path, sqlite3_errmsg(m_sqlite));
    else
        std::fprintf(stderr, "SQLite specific, %s: Setting timeout %dms for database %s\n", m_name.c_str(),
                     kSqliteBusyTimeoutMs, path);
}

int CDBoperations::checkResult(int location, const std::string& sqlText)
{
    if (m_lastReturn == SQL_SUCCESS || m_lastReturn == SQL_SUCCESS_WITH_INFO || m_lastReturn == SQL_NO_DATA)
        return 0;
    writeErrorLine(location, m_lastReturn, sqlText);
    return -1;
}

void CDBoperations::writeErrorLine(int location, int rc, const std::string& sqlText)
{
    const std::string head = rc == SQL_NO_DATA ? std::to_string(location) + ": (SQL_NO_DATA): "
                                               : std::to_string(location) + " (" + std::to_string(rc) + "): ";
    writeErrorLog(head + sqlText + "\n");
}

void CDBoperations::writeErrorLog(const std::string& text)
{
    m_errorLog.write(m_name, text);
}

int CDBoperations::getAutocommit(int* flag)
{
    SQLULEN value = SQL_AUTOCOMMIT_ON;
    m_lastReturn = SQLGetConnectAttr(static_cast<SQLHDBC>(m_dbc), SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr);
    if (checkResult(DB_LOC_EXECUTE, "") != 0)
        return -1;
    *flag = value == SQL_AUTOCOMMIT_ON ? 1 : 0;
    return 0;
}

int CDBoperations::switchAutocommit(bool on)
{
    m_lastReturn =
        SQLSetConnectAttr(static_cast<SQLHDBC>(m_dbc), SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    return checkResult(DB_LOC_EXECUTE, "");
}

int CDBoperations::setAutocommitOff()
{
    return switchAutocommit(false);
}

int CDBoperations::setAutocommitOn()
{
    return switchAutocommit(true);
}

int CDBoperations::commitTransaction()
{
    m_lastReturn = SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(m_dbc), SQL_COMMIT);
    return checkResult(DB_LOC_EXECUTE, "");
}
