#include "db/CGetToken.h"

#include "db/CTokenCache.h"
#include "db/CTokenDatabase.h"
#include "db/TokenStoreLogger.h"
#include "platform/PlatformPaths.h"

#include <QByteArray>
#include <QDateTime>
#include <log4cplus/loggingmacros.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <vector>
#include <unistd.h>

log4cplus::Logger& tokenStoreLogger()
{
    static log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("TOKENSTORE"));
    return logger;
}

namespace
{

bool fileMissing(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

const char* orEmpty(const char* name)
{
    return name ? name : "";
}

} // namespace

namespace
{

// The process-wide store and the ones resetInstance() retired. Never destroyed: threads may still
// look tokens up while the process exits. g_storeMutex guards both.
std::mutex g_storeMutex;
CGetToken* g_store = nullptr;
std::vector<CGetToken*>* g_retiredStores = new std::vector<CGetToken*>;

} // namespace

CGetToken& CGetToken::instance()
{
    std::lock_guard<std::mutex> guard(g_storeMutex);
    if (g_store == nullptr)
        g_store = new CGetToken(defaultConfig());
    return *g_store;
}

void CGetToken::resetInstance()
{
    std::lock_guard<std::mutex> guard(g_storeMutex);
    if (g_store != nullptr)
        g_retiredStores->push_back(g_store);
    g_store = nullptr;
}

tagTokenStoreConfig CGetToken::defaultConfig()
{
    tagTokenStoreConfig config;
    const std::string settings = platform::settingsDir();
    config.cacheFile = settings + "ORVTokens.json";
    config.databaseFile = settings + "orv.db";
    config.lockFile = platform::tempPath("token.lck");
    config.missingLog = platform::tempPath("missingtokens.txt");
    return config;
}

CGetToken::CGetToken(tagTokenStoreConfig config)
    : m_config(std::move(config)), m_lock(m_config.lockFile)
{
    // A log that cannot be opened loses its lines; lookups still work.
    m_missingLog = platform::openNoFollow(m_config.missingLog, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (initTokens() == -1)
        initTokens(); // an invalid cache was deleted by the first try and is rebuilt now
}

CGetToken::~CGetToken()
{
    if (m_missingLog >= 0)
        ::close(m_missingLog);
}

int CGetToken::initTokens()
{
    if (fileMissing(m_config.cacheFile)) {
        CTokenDatabase db(m_config.databaseFile);
        if (!db.isOpen()) {
            LOG4CPLUS_WARN(tokenStoreLogger(), "Cannot open the token database " << m_config.databaseFile << ": "
                                                                                 << db.lastError().toStdString());
            return -1;
        }
        if (m_tokens.empty()) {
            LOG4CPLUS_DEBUG(tokenStoreLogger(), "Init tokens. Empty list");
            if (db.readTokensFromDb(m_tokens) == 0) {
                LOG4CPLUS_WARN(tokenStoreLogger(), "No tokens in database");
                return -1;
            }
            saveJson();
        }
    }
    platform::FileLock::Guard lock = takeLock();
    return lock.locked() && loadTokenJson() ? 0 : -1;
}

platform::FileLock::Guard CGetToken::takeLock()
{
    for (int attempt = 1;; ++attempt) {
        platform::FileLock::Guard lock = m_lock.tryLock();
        switch (lock.status()) {
        case platform::FileLock::Status::Locked:
            LOG4CPLUS_DEBUG(tokenStoreLogger(), "File lock secured");
            return lock;
        case platform::FileLock::Status::Failed:
            LOG4CPLUS_WARN(tokenStoreLogger(), "Error creating handle to new file.");
            LOG4CPLUS_DEBUG(tokenStoreLogger(), m_config.lockFile << ": " << std::strerror(lock.error()));
            return lock;
        case platform::FileLock::Status::Busy:
            break;
        }
        if (attempt >= m_config.lockAttempts) {
            LOG4CPLUS_WARN(tokenStoreLogger(), "File lock failed. Giving up after " << attempt << " tries");
            return lock;
        }
        LOG4CPLUS_DEBUG(tokenStoreLogger(), "File lock failed. Sleep some");
        std::this_thread::sleep_for(m_config.lockRetryInterval);
    }
}

// Called with the lock held.
bool CGetToken::loadTokenJson()
{
    try {
        LOG4CPLUS_DEBUG(tokenStoreLogger(), "Read json file");
        QByteArray json;
        if (!CTokenCache::readFile(m_config.cacheFile, json)) {
            const int err = errno;
            LOG4CPLUS_WARN(tokenStoreLogger(), "Couldn't open file.");
            LOG4CPLUS_DEBUG(tokenStoreLogger(), m_config.cacheFile << ": " << std::strerror(err));
            return false;
        }
        // An unchanged file gives the map its last parse made; only a changed one is parsed.
        if (!m_parsedJson.isNull() && json == m_parsedJson) {
            LOG4CPLUS_DEBUG(tokenStoreLogger(), "CGetToken - read OK");
            return true;
        }
        m_parsedJson.clear();
        switch (CTokenCache::parse(json, m_tokens)) {
        case CTokenCache::Parse::Ok:
            LOG4CPLUS_DEBUG(tokenStoreLogger(), "CGetToken - read OK");
            m_parsedJson = std::move(json);
            return true;
        case CTokenCache::Parse::NotAnObject:
            LOG4CPLUS_WARN(tokenStoreLogger(), "CGetToken - isObject is false");
            ::unlink(m_config.cacheFile.c_str());
            return false;
        case CTokenCache::Parse::NoTokens:
            LOG4CPLUS_DEBUG(tokenStoreLogger(), "token size is 0");
            return false;
        }
    } catch (const std::exception& e) {
        LOG4CPLUS_WARN(tokenStoreLogger(), "CGetToken::loadTokenJson Standard exception: " << e.what());
    } catch (...) {
        LOG4CPLUS_WARN(tokenStoreLogger(), "CGetToken::loadTokenJson Unknown exception");
    }
    return false;
}

bool CGetToken::saveJson()
{
    LOG4CPLUS_DEBUG(tokenStoreLogger(), "saveJson");
    // An empty list would leave other programs without any token: keep the old cache.
    if (m_tokens.empty())
        return false;
    const QByteArray json = CTokenCache::serialize(m_tokens, QDateTime::currentDateTime());
    platform::FileLock::Guard lock = takeLock();
    if (!lock.locked())
        return false;
    if (!CTokenCache::replaceFile(m_config.cacheFile, json)) {
        const int err = errno;
        LOG4CPLUS_WARN(tokenStoreLogger(), "Couldn't open save file.");
        LOG4CPLUS_DEBUG(tokenStoreLogger(), m_config.cacheFile << ": " << std::strerror(err));
        return false;
    }
    return true;
}

CGetToken::Lookup CGetToken::lookup(const char* name, tagTokenValue& out)
{
    platform::FileLock::Guard lock = takeLock();
    if (!lock.locked() || !loadTokenJson())
        return Lookup::ReadFailed;
    const auto found = m_tokens.find(orEmpty(name));
    if (found == m_tokens.end())
        return Lookup::Missing;
    out = found->second;
    return Lookup::Found;
}

void CGetToken::logMissing(const char* caller, const char* name)
{
    if (m_missingLog < 0)
        return;
    // One write per line: appends of several threads and processes do not interleave.
    const std::string line = std::string(caller) + " missing token " + orEmpty(name) + "\n";
    const ssize_t written = ::write(m_missingLog, line.data(), line.size());
    (void)written; // a lost log line changes no lookup
}

int CGetToken::getTokValueInt(const char* name)
{
    LOG4CPLUS_DEBUG(tokenStoreLogger(), "Get token " << orEmpty(name));
    tagTokenValue token;
    const Lookup result = lookup(name, token);
    if (result == Lookup::ReadFailed)
        return 0;
    if (result == Lookup::Found && token.type == TOKEN_INTEGER)
        return token.intValue;
    LOG4CPLUS_WARN(tokenStoreLogger(), "CGetToken - Not found " << orEmpty(name));
    logMissing("getTokValueInt", name);
    return 0;
}

std::string CGetToken::getTokValueStr(const char* name)
{
    LOG4CPLUS_DEBUG(tokenStoreLogger(), "Get token " << orEmpty(name));
    tagTokenValue token;
    const Lookup result = lookup(name, token);
    if (result == Lookup::ReadFailed) {
        LOG4CPLUS_WARN(tokenStoreLogger(), "CGetToken - read failed");
        return std::string();
    }
    if (result == Lookup::Found && token.type == TOKEN_TEXT)
        return token.textValue;
    LOG4CPLUS_WARN(tokenStoreLogger(), "CGetToken - Not found " << orEmpty(name));
    logMissing("getTokValueStr", name);
    return std::string();
}

int CGetToken::get_token_value(const char* name, tagTokenValue& out)
{
    tagTokenValue token;
    switch (lookup(name, token)) {
    case Lookup::Found:
        out = std::move(token);
        return 0;
    case Lookup::Missing:
        LOG4CPLUS_WARN(tokenStoreLogger(), "get_token_value - Not found " << orEmpty(name));
        logMissing("get_token_value", name);
        return -1;
    case Lookup::ReadFailed:
        break;
    }
    return -1;
}

std::string intToString(int value)
{
    return std::to_string(value);
}
