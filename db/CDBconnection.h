#pragma once
// One ODBC connection: environment and connection handles and the log-on texts.

#include <sql.h>

#include <optional>
#include <string>

class CDBconnection
{
public:
    CDBconnection() = default;
    virtual ~CDBconnection();

    CDBconnection(const CDBconnection&) = delete;
    CDBconnection& operator=(const CDBconnection&) = delete;

    // Each replaces the stored text; a null argument gives -1 and changes nothing.
    int setDsn(const char* dsn);
    int setUser(const char* user);
    int setPassword(const char* password);

    // Allocates the handles and logs on to the data source: 0 / -1. A failure is reported in
    // one line (ConnectFailure.h); the handles then stay allocated until the destructor.
    int connect();

    SQLHDBC handle() const { return m_dbc; }
    int lastReturn() const { return m_lastReturn; }

private:
    // Reports why the connect failed and gives -1.
    int failed(SQLSMALLINT handleType, SQLHANDLE handle) const;

    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    SQLRETURN m_lastReturn = SQL_SUCCESS;
    std::optional<std::string> m_dsn;
    std::optional<std::string> m_user;
    std::optional<std::string> m_password;
};
