#pragma once
// Why a connection to the suite database could not be made, as one line: the data source, the
// user (never the password), every diagnostic record of the driver manager and the driver and,
// for a data source that is not defined, where the driver manager looked for it; for a database
// file that is missing, its path.

#include <sql.h>

#include <string>

// handleType/handle: the ODBC handle whose call failed; SQL_NULL_HANDLE when none was allocated.
std::string connectFailureText(const std::string& dsn, const std::string& user, SQLSMALLINT handleType,
                               SQLHANDLE handle);

// Writes the text as one line to standard error and at ERROR to the logger "QRXDB".
void reportConnectFailure(const std::string& text);
