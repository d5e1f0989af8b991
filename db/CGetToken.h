#pragma once

#include <QByteArray>

#include <chrono>
#include <string>

#include "db/TokenValue.h"
#include "platform/FileLock.h"

// Where the store keeps its files, and how long a lookup tries for the lock file.
struct tagTokenStoreConfig
{
    std::string cacheFile;    // settings folder + "ORVTokens.json"
    std::string databaseFile; // settings folder + "orv.db"
    std::string lockFile;     // temp folder + "token.lck"
    std::string missingLog;   // temp folder + "missingtokens.txt"
    int lockAttempts = 100;
    std::chrono::milliseconds lockRetryInterval{100};
};

// The parameter-token store: a JSON cache of the suite's tokens, shared with the suite's
// other programs and re-read under the lock file on every lookup, so that a value changed
// between two lookups is seen at the second. Built from the suite database when the cache
// is missing or invalid at construction.
//
// Thread-safe: the lock file's in-process mutex guards m_tokens, and a lookup copies its
// result out before letting go of it.
class CGetToken
{
public:
    // The process-wide store on the default files, created at the first call. Call it only
    // once the Qt application object exists: the SQLite driver that rebuilds a missing cache
    // is a Qt plugin.
    static CGetToken& instance();

    // Tests: the next instance() builds the store anew on the default files of that moment (a
    // test's own settings and temp folders). The store before stays alive, unused, because a
    // thread may still hold it.
    static void resetInstance();

    // Cache and database in the settings folder, lock file and missing-token log in the
    // temp folder.
    static tagTokenStoreConfig defaultConfig();

    explicit CGetToken(tagTokenStoreConfig config);
    ~CGetToken();
    CGetToken(const CGetToken&) = delete;
    CGetToken& operator=(const CGetToken&) = delete;

    // The value of an integer token; 0 when absent, unreadable or of another type.
    int getTokValueInt(const char* name);
    // The value of a text token; empty when absent, unreadable or of another type.
    std::string getTokValueStr(const char* name);
    // The whole record of a token of any type: 0, or -1 when absent or unreadable.
    int get_token_value(const char* name, tagTokenValue& out);

private:
    enum class Lookup
    {
        Found,
        Missing,
        ReadFailed,
    };

    int initTokens();
    bool loadTokenJson();
    bool saveJson();
    platform::FileLock::Guard takeLock();
    Lookup lookup(const char* name, tagTokenValue& out);
    void logMissing(const char* caller, const char* name);

    const tagTokenStoreConfig m_config;
    platform::FileLock m_lock;
    int m_missingLog = -1;   // append-only; -1 when it could not be opened
    TokenMap m_tokens;       // guarded by m_lock
    QByteArray m_parsedJson; // the cache text m_tokens was parsed from; guarded by m_lock
};

// Decimal text of an integer.
std::string intToString(int value);
