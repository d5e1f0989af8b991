#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <string>

#include "db/TokenValue.h"

class QSqlQuery;

// Read-only view of the suite database's token tables, used to build a missing token cache.
// Opens its own Qt SQLite connection under a unique name and uses it only on the thread that
// created the object.
class CTokenDatabase
{
public:
    explicit CTokenDatabase(const std::string& databaseFile);
    ~CTokenDatabase();
    CTokenDatabase(const CTokenDatabase&) = delete;
    CTokenDatabase& operator=(const CTokenDatabase&) = delete;

    bool isOpen() const;
    QString lastError() const;

    // Creates or replaces an entry in tokens for every token of the three value tables, with
    // its description in language 3. Returns the number of entries in tokens.
    int readTokensFromDb(TokenMap& tokens);

    // The token's description in the given language: 0, or -1 when it cannot be read.
    int readTokenDescription(const std::string& name, int language, std::string& text);

private:
    void readValues(const char* sql, int type, TokenMap& tokens);
    // 0 when the connection is open and the query left no error, else non-zero.
    int checkSqlError(const QSqlQuery& query, const char* location) const;
    // Runs a one-value query and keeps the last row's first column; false when it failed or found none.
    bool queryLastValue(QSqlQuery& query, const char* location, QVariant& value) const;

    QString m_connectionName;
    QSqlDatabase m_db;
};
