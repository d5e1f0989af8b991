#include "db/CDbStatement.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <deque>
#include <iostream>
#include <vector>

#include "db/CDBoperations.h"

namespace
{

bool isSpecChar(char c)
{
    return std::strchr("-+ #0123456789.*hlLqjzt", c) != nullptr && c != '\0';
}

// The template with each conversion (and the apostrophes around it) replaced by '?'.
std::string toPlaceholders(const std::string& sqlTemplate, std::size_t* markers)
{
    std::string out;
    *markers = 0;
    for (std::size_t i = 0; i < sqlTemplate.size();)
    {
        if (sqlTemplate[i] != '%')
        {
            out += sqlTemplate[i++];
            continue;
        }
        if (i + 1 < sqlTemplate.size() && sqlTemplate[i + 1] == '%')
        {
            out += '%';
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        while (j < sqlTemplate.size() && isSpecChar(sqlTemplate[j]))
            ++j;
        if (j < sqlTemplate.size())
            ++j; // the conversion character
        const bool quoted =
            !out.empty() && out.back() == '\'' && j < sqlTemplate.size() && sqlTemplate[j] == '\'';
        if (quoted)
        {
            out.pop_back();
            ++j;
        }
        out += '?';
        ++*markers;
        i = j;
    }
    return out;
}

} // namespace

// A bound result column: where the driver writes, and where a NULL is cleared.
struct CDbStatement::tagBinding
{
    void* target;
    long size;
    SQLLEN indicator = 0;
    std::vector<char> buffer; // for a std::string target
    std::string* text = nullptr;
};

struct CDbStatement::tagImpl
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::deque<CDbStatement::tagBinding> columns; // stable addresses: the driver keeps pointers
    std::vector<SQLBIGINT> integers;
    std::vector<double> doubles;
    std::vector<SQLLEN> lengths;
};

CDbStatement::CDbStatement(CDBoperations& db, std::string sqlTemplate, FormatArgs values, EReport report)
    : m_db(db), m_template(std::move(sqlTemplate)), m_values(std::move(values)), m_report(report),
      m_impl(std::make_unique<tagImpl>())
{
    check(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(m_db.connectionHandle()), &m_impl->stmt),
          DB_LOC_ALLOC);
    if (m_failed)
        m_impl->stmt = SQL_NULL_HSTMT;
}

CDbStatement::~CDbStatement()
{
    if (m_impl->stmt != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, m_impl->stmt);
}

std::string CDbStatement::loggedText() const
{
    return CMessageFormat::format(m_template, m_values);
}

bool CDbStatement::check(int rc, int location)
{
    m_lastReturn = rc;
    m_db.setLastReturn(rc);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)
        return true;
    fail(location);
    return false;
}

void CDbStatement::fail(int location)
{
    m_failed = true;
    if (m_report == EReport::ErrorLog)
    {
        m_db.writeErrorLine(location, m_lastReturn, loggedText());
        return;
    }
    // The driver's diagnostics, then the statement text.
    SQLCHAR state[6] = {0};
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (m_impl->stmt != SQL_NULL_HSTMT)
        SQLGetDiagRec(SQL_HANDLE_STMT, m_impl->stmt, 1, state, &native, message, sizeof message, &length);
    std::cerr << reinterpret_cast<const char*>(message) << "\n"
              << loggedText() << "\n"
              << reinterpret_cast<const char*>(state) << "\n";
}

bool CDbStatement::bind(tagBinding& binding, int column, int cType, void* target, long size, int location)
{
    binding.target = target;
    binding.size = size;
    return check(SQLBindCol(m_impl->stmt, static_cast<SQLUSMALLINT>(column), static_cast<SQLSMALLINT>(cType),
                            target, size, &binding.indicator),
                 location);
}

bool CDbStatement::bindULong(int column, int& target, int location)
{
    return !m_failed &&
           bind(m_impl->columns.emplace_back(), column, SQL_C_ULONG, &target, sizeof target, location);
}

bool CDbStatement::bindLong(int column, int& target, int location)
{
    return !m_failed &&
           bind(m_impl->columns.emplace_back(), column, SQL_C_SLONG, &target, sizeof target, location);
}

bool CDbStatement::bindDouble(int column, double& target, int location)
{
    return !m_failed &&
           bind(m_impl->columns.emplace_back(), column, SQL_C_DOUBLE, &target, sizeof target, location);
}

bool CDbStatement::bindText(int column, char* buffer, std::size_t size, int location)
{
    if (m_failed)
        return false;
    if (size > 0)
        buffer[0] = '\0';
    return bind(m_impl->columns.emplace_back(), column, SQL_C_CHAR, buffer, static_cast<long>(size),
                location);
}

bool CDbStatement::bindText(int column, std::string& target, std::size_t maxLength, int location)
{
    if (m_failed)
        return false;
    target.clear();
    tagBinding& binding = m_impl->columns.emplace_back();
    binding.buffer.assign(maxLength + 1, '\0');
    binding.text = &target;
    return bind(binding, column, SQL_C_CHAR, binding.buffer.data(), static_cast<long>(binding.buffer.size()),
                location);
}

bool CDbStatement::execute()
{
    if (m_failed)
        return false;
    std::size_t markers = 0;
    const std::string sql = toPlaceholders(m_template, &markers);
    if (markers != m_values.size())
    {
        // A template and its values that do not match are a programming error; never run it.
        check(SQL_ERROR, DB_LOC_EXECUTE);
        return false;
    }
    tagImpl& impl = *m_impl;
    impl.integers.assign(m_values.size(), 0);
    impl.doubles.assign(m_values.size(), 0.0);
    impl.lengths.assign(m_values.size(), 0);
    for (std::size_t i = 0; i < m_values.size(); ++i)
    {
        const FormatArg& value = m_values[i];
        const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        if (value.isInteger())
        {
            impl.integers[i] = value.asSigned();
            rc = SQLBindParameter(impl.stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                  &impl.integers[i], 0, nullptr);
        }
        else if (value.kind() == FormatArg::EKind::Double)
        {
            impl.doubles[i] = value.asDouble();
            rc = SQLBindParameter(impl.stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                  &impl.doubles[i], 0, nullptr);
        }
        else
        {
            const std::string& text = value.text();
            impl.lengths[i] =
                value.kind() == FormatArg::EKind::NullText ? SQL_NULL_DATA : static_cast<SQLLEN>(text.size());
            rc = SQLBindParameter(impl.stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  text.empty() ? 1 : text.size(), 0, const_cast<char*>(text.data()),
                                  static_cast<SQLLEN>(text.size()), &impl.lengths[i]);
        }
        if (!check(rc, DB_LOC_EXECUTE))
            return false;
    }
    return check(SQLExecDirect(impl.stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                               static_cast<SQLINTEGER>(sql.size())),
                 DB_LOC_EXECUTE);
}

bool CDbStatement::countColumns()
{
    if (m_failed)
        return false;
    SQLSMALLINT columns = 0;
    return check(SQLNumResultCols(m_impl->stmt, &columns), DB_LOC_COLUMNS);
}

void CDbStatement::afterFetch()
{
    for (tagBinding& binding : m_impl->columns)
    {
        const bool isNull = binding.indicator == SQL_NULL_DATA;
        if (binding.text)
        {
            const char* data = binding.buffer.data();
            binding.text->assign(isNull ? "" : data, isNull ? 0 : strnlen(data, binding.buffer.size()));
        }
        else if (isNull)
        {
            std::memset(binding.target, 0, static_cast<std::size_t>(binding.size));
        }
    }
}

CDbStatement::EFetch CDbStatement::fetch()
{
    if (m_failed)
        return EFetch::Failed;
    const SQLRETURN rc = SQLFetch(m_impl->stmt);
    if (!check(rc, DB_LOC_EXECUTE))
        return EFetch::Failed;
    if (rc == SQL_NO_DATA)
        return EFetch::NoData;
    afterFetch();
    return EFetch::Row;
}

bool CDbStatement::fetchOne()
{
    const EFetch result = fetch();
    if (result == EFetch::NoData)
        fail(DB_LOC_EXECUTE);
    return result == EFetch::Row;
}
