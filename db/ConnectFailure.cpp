#include "db/ConnectFailure.h"

#include "db/DbLogger.h"

#include <odbcinst.h>
#include <sqlext.h>

#include <log4cplus/loggingmacros.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The SQLSTATE of a data source that no odbc.ini defines.
const char* const kDataSourceNotFound = "IM002";

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return std::string(name) + "=" + (value ? value : "(unset)");
}

// "[state] text" for every diagnostic record of the handle, separated by "; ".
std::string diagnosticRecords(SQLSMALLINT handleType, SQLHANDLE handle, bool& dataSourceNotFound)
{
    std::string records;
    for (SQLSMALLINT record = 1;; ++record)
    {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        const std::string stateText = reinterpret_cast<const char*>(state);
        dataSourceNotFound = dataSourceNotFound || stateText == kDataSourceNotFound;
        if (!records.empty())
            records += "; ";
        records += "[" + stateText + "] " + reinterpret_cast<const char*>(message);
    }
    return records.empty() ? std::string("no diagnostic record") : records;
}

// The data source's database file when its odbc.ini entry names one that does not exist.
std::string missingDatabaseFile(const std::string& dsn)
{
    char file[1024] = {};
    SQLGetPrivateProfileString(dsn.c_str(), "Database", "", file, sizeof file, "odbc.ini");
    struct stat st;
    if (file[0] == '\0' || ::stat(file, &st) == 0)
        return std::string();
    return std::string("; database file ") + file + ": " + std::strerror(errno);
}

} // namespace

std::string connectFailureText(const std::string& dsn, const std::string& user, SQLSMALLINT handleType,
                               SQLHANDLE handle)
{
    std::string text = "Cannot connect to the suite database: data source \"" + dsn + "\", user \"" + user + "\": ";
    bool dataSourceNotFound = false;
    text += handle == SQL_NULL_HANDLE ? std::string("no ODBC environment could be allocated")
                                      : diagnosticRecords(handleType, handle, dataSourceNotFound);
    if (dataSourceNotFound)
        text += "; data sources looked up through " + environmentValue("ODBCINI") + " and " +
                environmentValue("ODBCSYSINI");
    else
        text += missingDatabaseFile(dsn);
    return text;
}

void reportConnectFailure(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    LOG4CPLUS_ERROR(dbLogger(), text);
}
