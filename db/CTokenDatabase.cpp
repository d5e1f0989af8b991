#include "db/CTokenDatabase.h"

#include "db/TokenStoreLogger.h"

#include <QSqlError>
#include <QSqlQuery>
#include <log4cplus/loggingmacros.h>

#include <atomic>

namespace
{

constexpr int kDescriptionLanguage = 3;

QString uniqueConnectionName()
{
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("qrx_tokens_%1").arg(counter++);
}

} // namespace

CTokenDatabase::CTokenDatabase(const std::string& databaseFile)
    : m_connectionName(uniqueConnectionName())
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(QString::fromStdString(databaseFile));
    // Read only: a missing file must not be created empty.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    m_db.open();
}

CTokenDatabase::~CTokenDatabase()
{
    m_db.close();
    m_db = QSqlDatabase(); // no handle may remain when the connection is removed
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool CTokenDatabase::isOpen() const
{
    return m_db.isOpen();
}

QString CTokenDatabase::lastError() const
{
    return m_db.lastError().text();
}

int CTokenDatabase::readTokensFromDb(TokenMap& tokens)
{
    readValues("select value_id, token, float_values.value from token_value inner join float_values"
               " on token_value.value_id = float_values.id",
               TOKEN_FLOAT, tokens);
    readValues("select value_id, token, integer_values.value from token_value inner join integer_values"
               " on token_value.value_id = integer_values.id",
               TOKEN_INTEGER, tokens);
    readValues("select value_id, token, varchar_values.value from token_value inner join varchar_values"
               " on token_value.value_id = varchar_values.id",
               TOKEN_TEXT, tokens);
    return static_cast<int>(tokens.size());
}

void CTokenDatabase::readValues(const char* sql, int type, TokenMap& tokens)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.exec(QString::fromLatin1(sql));
    if (checkSqlError(query, "readTokensFromDb") != 0)
        return;
    while (query.next()) {
        tagTokenValue token;
        token.type = type;
        const std::string name = query.value(1).toString().toStdString();
        switch (type) {
        case TOKEN_FLOAT: // the suite keeps single precision
            token.floatValue = static_cast<float>(query.value(2).toDouble());
            break;
        case TOKEN_INTEGER:
            token.intValue = query.value(2).toInt();
            break;
        default:
            token.textValue = query.value(2).toString().toStdString();
            break;
        }
        readTokenDescription(name, kDescriptionLanguage, token.description);
        tokens[name] = std::move(token);
    }
}

int CTokenDatabase::readTokenDescription(const std::string& name, int language, std::string& text)
{
    text.clear();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    QVariant value;

    query.prepare(QStringLiteral("select description_id from token_value where token=upper(?)"));
    query.addBindValue(QString::fromStdString(name));
    if (!queryLastValue(query, "readTokenDescription token_value", value))
        return -1;

    query.prepare(QStringLiteral("select description_id from descriptions_language where id=? and language=?"));
    query.addBindValue(value.toInt());
    query.addBindValue(language);
    if (!queryLastValue(query, "readTokenDescription descriptions_language", value))
        return -1;

    query.prepare(QStringLiteral("select description from descriptions where id=?"));
    query.addBindValue(value.toInt());
    if (!queryLastValue(query, "readTokenDescription descriptions", value))
        return -1;

    const QString description = value.toString();
    // The suite stores the other languages' descriptions as Latin-1.
    text = language == kDescriptionLanguage ? description.toStdString()
                                            : QString::fromLatin1(description.toUtf8()).toStdString();
    return 0;
}

bool CTokenDatabase::queryLastValue(QSqlQuery& query, const char* location, QVariant& value) const
{
    query.exec();
    if (checkSqlError(query, location) != 0)
        return false;
    bool found = false;
    while (query.next()) { // several rows: the last one counts
        value = query.value(0);
        found = true;
    }
    return found;
}

int CTokenDatabase::checkSqlError(const QSqlQuery& query, const char* location) const
{
    if (!m_db.isOpen())
        return 1;
    const QSqlError error = query.lastError().isValid() ? query.lastError() : m_db.lastError();
    if (error.isValid()) {
        LOG4CPLUS_DEBUG(tokenStoreLogger(), location << ": " << error.text().toStdString());
        return 2;
    }
    return 0;
}
