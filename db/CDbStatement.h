#pragma once
// One ODBC statement on the connection of a CDBoperations, following the statement procedure
// of every database operation: allocate, bind the result columns, execute with the values
// bound as parameters, fetch, free. The SQL is given as its printf-style template ("... where
// name = '%s' and id = %i"): each conversion, with the apostrophes around it, becomes a
// parameter marker, and the template formatted with the values is the text of the error line
// that a failed step writes: "<location> (<return code>): <text>".

#include <memory>
#include <string>

#include "db/CMessageFormat.h"

class CDBoperations;

// The failing step named by an error line.
enum EDbLocation
{
    DB_LOC_EXECUTE = 505, // execute, fetch, and the transaction switches
    DB_LOC_ALLOC = 506,   // allocating the statement
    DB_LOC_BIND = 508,    // binding a result column
    DB_LOC_COLUMNS = 509, // reading the number of result columns
};

class CDbStatement
{
public:
    enum class EFetch
    {
        Row,
        NoData,
        Failed,
    };

    // Where a failed step is reported: the database object's error log, or (for the
    // message-type load) standard error with the driver's diagnostics.
    enum class EReport
    {
        ErrorLog,
        StandardError,
    };

    // Allocates the statement (location 506 on failure).
    CDbStatement(CDBoperations& db, std::string sqlTemplate, FormatArgs values = {},
                 EReport report = EReport::ErrorLog);
    ~CDbStatement();

    CDbStatement(const CDbStatement&) = delete;
    CDbStatement& operator=(const CDbStatement&) = delete;

    // False once a step has failed; every later step then does nothing and returns false.
    bool ok() const { return !m_failed; }

    // Result columns, numbered from 1. A NULL column reads as 0 or as an empty text; a longer
    // text is cut to the buffer (size includes the NUL).
    bool bindULong(int column, int& target, int location = DB_LOC_BIND); // SQL_C_ULONG
    bool bindLong(int column, int& target, int location = DB_LOC_BIND);  // SQL_C_LONG
    bool bindDouble(int column, double& target, int location = DB_LOC_BIND);
    bool bindText(int column, char* buffer, std::size_t size, int location = DB_LOC_BIND);
    // A text of at most maxLength bytes, copied into target after each fetch.
    bool bindText(int column, std::string& target, std::size_t maxLength, int location = DB_LOC_BIND);

    // Executes with the values bound; SQL_NO_DATA (nothing changed) counts as success.
    bool execute();
    // Reads the number of result columns (location 509 on failure).
    bool countColumns();

    // The next row; a fetch error writes its line (505).
    EFetch fetch();
    // One row that must be there: no row is an error line "505: (SQL_NO_DATA): ...".
    bool fetchOne();

    // The ODBC return code of the latest step (SQL_SUCCESS_WITH_INFO shows a cut text).
    int lastReturn() const { return m_lastReturn; }

    // The template formatted with the values.
    std::string loggedText() const;

private:
    struct tagImpl;
    struct tagBinding;

    bool bind(tagBinding& binding, int column, int cType, void* target, long size, int location);
    bool check(int rc, int location);
    void fail(int location);
    void afterFetch();

    CDBoperations& m_db;
    std::string m_template;
    FormatArgs m_values;
    EReport m_report;
    std::unique_ptr<tagImpl> m_impl;
    int m_lastReturn = 0;
    bool m_failed = false;
};
