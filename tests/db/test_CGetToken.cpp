#include "db/CGetToken.h"

#include "db/CTokenCache.h"
#include "tests/db/TokenCacheVersions.h"
#include "tests/db/TokenTestSupport.h"
#include "tools/qrx-suitedb/CSuiteDbBuilder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using tokentest::TempFolder;

namespace
{

// The store's SQLite driver is a Qt plugin: it loads only once the application object exists.
class QtApplication : public ::testing::Environment
{
public:
    void SetUp() override { m_app = new QCoreApplication(m_argc, m_argv); }
    void TearDown() override { delete m_app; }

private:
    int m_argc = 1;
    char m_name[16] = "test_CGetToken";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication* m_app = nullptr;
};
::testing::Environment* const g_qtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

class TokenStoreTest : public ::testing::Test
{
protected:
    tagTokenStoreConfig config() const
    {
        tagTokenStoreConfig config;
        config.cacheFile = m_folder.file("ORVTokens.json");
        config.databaseFile = m_folder.file("orv.db");
        config.lockFile = m_folder.file("token.lck");
        config.missingLog = m_folder.file("missingtokens.txt");
        // 100 attempts 2 ms apart: a held lock fails a lookup in 0.2 s instead of the store's 10 s.
        config.lockRetryInterval = std::chrono::milliseconds(2);
        return config;
    }

    // A suite database from the fixture tool with three tokens of our own beside its defaults;
    // the integer token also has a description in language 1, which the store must not take.
    void createDatabase()
    {
        suitedb::tagSuiteDbOptions options;
        options.tokens = {
            {"B_INT", 2, "42", "integer token"},
            {"A_FLOAT", 1, "0.1234567", "float token"},
            {"C_TEXT", 3, "Fjord \xC3\xA6\xC3\xB8\xC3\xA5 'quoted'", "Beskrivelse \xC3\xA6"},
        };
        suitedb::CSuiteDbBuilder(options).create(m_folder.path());
        sql("INSERT INTO descriptions(id, description) VALUES(99999, 'wrong language');"
            "INSERT INTO descriptions_language(id, language, description_id)"
            " SELECT description_id, 1, 99999 FROM token_value WHERE token = 'B_INT';");
    }

    void sql(const char* statements)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(config().databaseFile.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, statements, nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }

    int databaseTokenCount()
    {
        sqlite3* db = nullptr;
        sqlite3_open(config().databaseFile.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM token_value", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const int count = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return count;
    }

    void writeCache(const TokenMap& tokens)
    {
        ASSERT_TRUE(CTokenCache::replaceFile(config().cacheFile,
                                             CTokenCache::serialize(tokens, QDateTime::currentDateTime())));
    }

    std::string cache() const { return tokentest::readFile(config().cacheFile); }
    std::string missingLog() const { return tokentest::readFile(config().missingLog); }

    static tagTokenValue intToken(int value) { return tagTokenValue{"", TOKEN_INTEGER, value, 0.0, ""}; }

    TempFolder m_folder;
};

QJsonObject findToken(const QJsonArray& tokens, const char* name)
{
    for (const QJsonValue& entry : tokens)
        if (entry.toObject().value("Name").toString() == name)
            return entry.toObject();
    return QJsonObject();
}

} // namespace

TEST_F(TokenStoreTest, BuildsAMissingCacheFromTheDatabase)
{
    createDatabase();
    CGetToken store(config());

    ASSERT_TRUE(tokentest::exists(config().cacheFile));
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(cache()));
    ASSERT_TRUE(doc.isObject());
    const QJsonObject root = doc.object();
    EXPECT_EQ(root.value("version").toString(), "1");
    const QDateTime saved = QDateTime::fromString(root.value("lastsave").toString(), "yyyyMMdd_hhmmss");
    ASSERT_TRUE(saved.isValid()) << root.value("lastsave").toString().toStdString();
    EXPECT_LT(std::llabs(saved.secsTo(QDateTime::currentDateTime())), 120);

    const QJsonArray tokens = root.value("tokens").toArray();
    EXPECT_EQ(tokens.size(), databaseTokenCount());
    for (int i = 1; i < tokens.size(); ++i)
        EXPECT_LT(tokens[i - 1].toObject().value("Name").toString().toStdString(),
                  tokens[i].toObject().value("Name").toString().toStdString());

    struct Expected
    {
        const char* name;
        int type;
        const char* value;
        const char* description;
    };
    for (const Expected& e : {Expected{"A_FLOAT", 1, "0.123457", "float token"},
                              Expected{"B_INT", 2, "42", "integer token"},
                              Expected{"C_TEXT", 3, "Fjord \xC3\xA6\xC3\xB8\xC3\xA5 'quoted'", "Beskrivelse \xC3\xA6"}}) {
        SCOPED_TRACE(e.name);
        const QJsonObject token = findToken(tokens, e.name);
        EXPECT_EQ(token.value("Type").toInt(), e.type);
        EXPECT_EQ(token.value("Value").toString().toStdString(), e.value);
        EXPECT_EQ(token.value("Descr").toString().toStdString(), e.description);
    }

    EXPECT_EQ(store.getTokValueInt("B_INT"), 42);
    EXPECT_EQ(store.getTokValueStr("C_TEXT"), "Fjord \xC3\xA6\xC3\xB8\xC3\xA5 'quoted'");
    EXPECT_EQ(store.getTokValueInt("FILE_SIZE_INTERVAL"), 10000); // a default row of the fixture
    tagTokenValue value;
    ASSERT_EQ(store.get_token_value("A_FLOAT", value), 0);
    EXPECT_EQ(value.type, TOKEN_FLOAT);
    EXPECT_DOUBLE_EQ(value.floatValue, 0.123457);
    ASSERT_EQ(store.get_token_value("B_INT", value), 0);
    EXPECT_EQ(value.type, TOKEN_INTEGER);
    EXPECT_EQ(value.intValue, 42);
    EXPECT_EQ(value.description, "integer token");
    EXPECT_EQ(missingLog(), "");
}

TEST_F(TokenStoreTest, PrefersAPresentCacheOverTheDatabase)
{
    createDatabase();
    writeCache({{"B_INT", intToken(7)}, {"ONLY_IN_CACHE", intToken(5)}});
    const std::string before = cache();

    CGetToken store(config());
    EXPECT_EQ(store.getTokValueInt("B_INT"), 7);
    EXPECT_EQ(store.getTokValueInt("ONLY_IN_CACHE"), 5);
    EXPECT_EQ(store.getTokValueStr("C_TEXT"), "");
    EXPECT_EQ(cache(), before);
}

TEST_F(TokenStoreTest, RebuildsAnInvalidCacheAtStart)
{
    createDatabase();
    for (const char* invalid : {"[1, 2, 3]", "", "{\"tokens\": [{\"Name\": \"B_INT\",", "not json", "\"text\""}) {
        SCOPED_TRACE(invalid);
        tokentest::writeAll(config().cacheFile, invalid);
        CGetToken store(config());
        EXPECT_EQ(store.getTokValueInt("B_INT"), 42);
        EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(cache())).isObject());
    }
}

TEST_F(TokenStoreTest, CacheTurnedInvalidAfterStartIsDeletedAndReadsAsAbsent)
{
    createDatabase();
    CGetToken store(config());
    ASSERT_EQ(store.getTokValueInt("B_INT"), 42);

    tokentest::writeAll(config().cacheFile, "[\"B_INT\", 42]");
    EXPECT_EQ(store.getTokValueInt("B_INT"), 0);
    EXPECT_FALSE(tokentest::exists(config().cacheFile));
    EXPECT_EQ(store.getTokValueStr("C_TEXT"), "");
    tagTokenValue value;
    EXPECT_EQ(store.get_token_value("B_INT", value), -1);
    EXPECT_EQ(missingLog(), "") << "an unreadable cache is not a missing token";
}

TEST_F(TokenStoreTest, ValueChangedInTheCacheIsSeenAtTheNextLookup)
{
    writeCache({{"B_INT", intToken(1)}});
    CGetToken store(config());
    ASSERT_EQ(store.getTokValueInt("B_INT"), 1);
    writeCache({{"B_INT", intToken(2)}});
    EXPECT_EQ(store.getTokValueInt("B_INT"), 2);
}

TEST_F(TokenStoreTest, WrongTypeAndMissingTokensGiveAbsentValuesAndLogLines)
{
    writeCache({{"B_INT", intToken(42)},
                {"C_TEXT", tagTokenValue{"", TOKEN_TEXT, 0, 0.0, "text"}},
                {"ODD_TYPE", tagTokenValue{"", 7, 0, 0.0, ""}}});
    {
        CGetToken store(config());
        EXPECT_EQ(store.getTokValueInt("C_TEXT"), 0);
        EXPECT_EQ(store.getTokValueStr("B_INT"), "");
        EXPECT_EQ(store.getTokValueInt("b_int"), 0) << "names are case-sensitive";
        tagTokenValue value;
        value.intValue = 99;
        EXPECT_EQ(store.get_token_value("NOPE", value), -1);
        EXPECT_EQ(value.intValue, 99) << "a failed lookup leaves the caller's record alone";
        EXPECT_EQ(store.get_token_value("ODD_TYPE", value), 0);
        EXPECT_EQ(value.type, 7);
    }
    CGetToken later(config());
    EXPECT_EQ(later.getTokValueStr("NOPE_AGAIN"), "");

    EXPECT_EQ(missingLog(), "getTokValueInt missing token C_TEXT\n"
                            "getTokValueStr missing token B_INT\n"
                            "getTokValueInt missing token b_int\n"
                            "get_token_value missing token NOPE\n"
                            "getTokValueStr missing token NOPE_AGAIN\n");
}

TEST_F(TokenStoreTest, WithoutDatabaseOrCacheLookupsReadWhateverCacheAppearsLater)
{
    CGetToken store(config());
    EXPECT_FALSE(tokentest::exists(config().cacheFile));
    EXPECT_FALSE(tokentest::exists(config().databaseFile)) << "the database is opened read-only";
    EXPECT_EQ(store.getTokValueInt("B_INT"), 0);

    writeCache({{"B_INT", intToken(3)}});
    EXPECT_EQ(store.getTokValueInt("B_INT"), 3);
}

TEST_F(TokenStoreTest, DatabaseWithoutTokensLeavesNoCacheBehind)
{
    createDatabase();
    sql("DELETE FROM token_value;");
    CGetToken store(config());
    EXPECT_FALSE(tokentest::exists(config().cacheFile));
    EXPECT_EQ(store.getTokValueInt("B_INT"), 0);
}

TEST_F(TokenStoreTest, LockHeldByAnotherProcessGivesAbsentValuesWithoutWaiting)
{
    writeCache({{"B_INT", intToken(42)}, {"C_TEXT", tagTokenValue{"", TOKEN_TEXT, 0, 0.0, "text"}}});
    CGetToken store(config());
    ASSERT_EQ(store.getTokValueInt("B_INT"), 42);

    tokentest::HelperProcess helper({"hold", config().lockFile, m_folder.file("ready"), m_folder.file("stop")},
                                    m_folder.file("out"));
    ASSERT_TRUE(helper.started());
    ASSERT_TRUE(tokentest::waitFor([&] { return tokentest::exists(m_folder.file("ready")); }));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store.getTokValueInt("B_INT"), 0);
    EXPECT_EQ(store.getTokValueStr("C_TEXT"), "");
    tagTokenValue value;
    EXPECT_EQ(store.get_token_value("B_INT", value), -1);
    // Three lookups; each gives up after its bounded retries instead of blocking its thread.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(missingLog(), "");

    tokentest::writeAll(m_folder.file("stop"), "");
    ASSERT_EQ(helper.wait(), 0);
    EXPECT_EQ(store.getTokValueInt("B_INT"), 42);
}

TEST_F(TokenStoreTest, NeitherTheLockFileNorALinkedLogIsTouched)
{
    writeCache({{"B_INT", intToken(42)}});
    tokentest::writeAll(config().lockFile, "lock file of another program");
    const std::string target = m_folder.file("precious");
    tokentest::writeAll(target, "keep");
    ASSERT_EQ(::symlink(target.c_str(), config().missingLog.c_str()), 0);

    CGetToken store(config());
    EXPECT_EQ(store.getTokValueInt("B_INT"), 42);
    EXPECT_EQ(store.getTokValueInt("NOPE"), 0);
    EXPECT_EQ(tokentest::readFile(config().lockFile), "lock file of another program");
    EXPECT_EQ(tokentest::readFile(target), "keep");
}

// Readers in several threads while a second process keeps rewriting the cache: every lookup
// gives the old or the new value, never a torn one.
class TornCacheTest : public TokenStoreTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(TornCacheTest, ReadersSeeTheOldOrTheNewCacheNeverAMix)
{
    namespace v = tokencacheversions;
    writeCache(v::tokens(0));
    tagTokenStoreConfig cfg = config();
    cfg.lockAttempts = 5000; // the writer holds the lock only briefly; a loaded machine may stall it
    CGetToken store(cfg);

    tokentest::HelperProcess writer({"rewrite", cfg.lockFile, cfg.cacheFile, GetParam(), m_folder.file("ready"),
                                     m_folder.file("stop")},
                                    m_folder.file("out"));
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(tokentest::waitFor([&] { return tokentest::exists(m_folder.file("ready")); }));

    std::atomic<int> torn{0};
    std::atomic<bool> seen[2] = {false, false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; i < 40 || ((!seen[0] || !seen[1]) && std::chrono::steady_clock::now() < deadline); ++i) {
                const int flip = store.getTokValueInt("FLIP");
                const std::string text = store.getTokValueStr("TEXT");
                tagTokenValue filler;
                const int filler_index = (t * 71 + i) % v::kFillerTokens;
                const int rc = store.get_token_value(v::fillerName(filler_index).c_str(), filler);
                const int version = flip == v::kFlipValues[1] ? 1 : 0;
                if (flip != v::kFlipValues[0] && flip != v::kFlipValues[1])
                    ++torn;
                if (text != v::text(0) && text != v::text(1))
                    ++torn;
                if (rc != 0 || (filler.intValue != v::fillerValue(filler_index, 0) &&
                                filler.intValue != v::fillerValue(filler_index, 1)))
                    ++torn;
                seen[version] = true;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    tokentest::writeAll(m_folder.file("stop"), "");
    ASSERT_EQ(writer.wait(), 0);

    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(seen[0] && seen[1]) << "the readers overlapped the rewrites";
    EXPECT_GE(std::atol(tokentest::readFile(m_folder.file("out")).c_str()), 2);
    EXPECT_EQ(missingLog(), "");
}

INSTANTIATE_TEST_SUITE_P(Writers, TornCacheTest, ::testing::Values("inplace", "atomic"));

TEST_F(TokenStoreTest, ProcessWideInstanceUsesTheSettingsAndTempFolders)
{
    ::setenv("ProgramData", m_folder.path().c_str(), 1);
    ::setenv("QRX_TEMP_DIR", m_folder.path().c_str(), 1);
    const tagTokenStoreConfig defaults = CGetToken::defaultConfig();
    EXPECT_EQ(defaults.cacheFile, m_folder.path() + "/Norvane/orv/ORVTokens.json");
    EXPECT_EQ(defaults.databaseFile, m_folder.path() + "/Norvane/orv/orv.db");
    EXPECT_EQ(defaults.lockFile, m_folder.path() + "/token.lck");
    EXPECT_EQ(defaults.missingLog, m_folder.path() + "/missingtokens.txt");
    // A lookup waits up to 100 attempts 100 ms apart for a lock that another program holds.
    EXPECT_EQ(defaults.lockAttempts, 100);
    EXPECT_EQ(defaults.lockRetryInterval, std::chrono::milliseconds(100));

    std::filesystem::create_directories(m_folder.path() + "/Norvane/orv");
    ASSERT_TRUE(CTokenCache::replaceFile(defaults.cacheFile,
                                         CTokenCache::serialize({{"B_INT", intToken(11)}}, QDateTime())));
    CGetToken& store = CGetToken::instance();
    EXPECT_EQ(&store, &CGetToken::instance());
    EXPECT_EQ(store.getTokValueInt("B_INT"), 11);
    EXPECT_EQ(intToString(-42), "-42");
}
