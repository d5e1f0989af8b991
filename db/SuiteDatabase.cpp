#include "db/SuiteDatabase.h"

#include <cstdlib>

#include "db/CDBoperations.h"
#include "db/CMessages.h"

const char* const kSuiteDataSource = "VIZEZ";

namespace
{

std::string setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

} // namespace

std::string suiteDatabaseUser()
{
    return setting("QRX_DB_USER", "orvuser");
}

std::string suiteDatabasePassword()
{
    return setting("QRX_DB_PASSWORD", "");
}

int connectSuiteDatabase(CDBoperations& database, CMessages& poster)
{
    poster.setDatabase(&database);
    const int result =
        database.connect(kSuiteDataSource, suiteDatabaseUser().c_str(), suiteDatabasePassword().c_str());
    poster.init();
    return result;
}
