#include "db/CDBconnection.h"

#include "db/ConnectFailure.h"

#include <sqlext.h>

namespace
{

bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

int store(std::optional<std::string>& field, const char* value)
{
    if (!value)
        return -1;
    field = value;
    return 0;
}

SQLCHAR* text(std::optional<std::string>& value)
{
    return reinterpret_cast<SQLCHAR*>(value ? value->data() : nullptr);
}

SQLSMALLINT length(const std::optional<std::string>& value)
{
    return static_cast<SQLSMALLINT>(value ? value->size() : 0);
}

} // namespace

CDBconnection::~CDBconnection()
{
    if (m_dbc != SQL_NULL_HDBC)
    {
        if (SQLDisconnect(m_dbc) == SQL_ERROR)
        {
            // An open transaction blocks the disconnect.
            SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT);
            SQLDisconnect(m_dbc);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    }
    if (m_env != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

int CDBconnection::setDsn(const char* dsn)
{
    return store(m_dsn, dsn);
}

int CDBconnection::setUser(const char* user)
{
    return store(m_user, user);
}

int CDBconnection::setPassword(const char* password)
{
    return store(m_password, password);
}

int CDBconnection::connect()
{
    if (m_env == SQL_NULL_HENV)
    {
        m_lastReturn = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        if (!succeeded(m_lastReturn))
        {
            m_env = SQL_NULL_HENV;
            return failed(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
        }
        m_lastReturn =
            SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!succeeded(m_lastReturn))
            return failed(SQL_HANDLE_ENV, m_env);
    }
    if (m_dbc == SQL_NULL_HDBC)
    {
        m_lastReturn = SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        if (!succeeded(m_lastReturn))
        {
            m_dbc = SQL_NULL_HDBC;
            return failed(SQL_HANDLE_ENV, m_env);
        }
        SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
        SQLSetConnectAttr(m_dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    }
    m_lastReturn = SQLConnect(m_dbc, text(m_dsn), length(m_dsn), text(m_user), length(m_user),
                              text(m_password), length(m_password));
    return succeeded(m_lastReturn) ? 0 : failed(SQL_HANDLE_DBC, m_dbc);
}

int CDBconnection::failed(SQLSMALLINT handleType, SQLHANDLE handle) const
{
    reportConnectFailure(connectFailureText(m_dsn.value_or(""), m_user.value_or(""), handleType, handle));
    return -1;
}
