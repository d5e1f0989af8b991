// Cost of one token lookup against a realistic cache (a few hundred tokens): each lookup
// takes the lock file and re-reads the whole cache, and parses it when it changed.

#include "db/CGetToken.h"
#include "db/CTokenCache.h"
#include "tests/db/TokenCacheVersions.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace
{

class BenchFolder
{
public:
    BenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qrx_token_bench_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~BenchFolder() { std::filesystem::remove_all(m_path); }
    std::string file(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

tagTokenStoreConfig benchConfig(const BenchFolder& folder)
{
    tagTokenStoreConfig config;
    config.cacheFile = folder.file("ORVTokens.json");
    config.databaseFile = folder.file("orv.db");
    config.lockFile = folder.file("token.lck");
    config.missingLog = folder.file("missingtokens.txt");
    if (!CTokenCache::replaceFile(config.cacheFile, tokencacheversions::document(0)))
        throw std::runtime_error("cannot write the cache");
    return config;
}

void BM_GetTokValueInt(benchmark::State& state)
{
    BenchFolder folder;
    CGetToken store(benchConfig(folder));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.getTokValueInt("FLIP"));
    state.counters["tokens"] = tokencacheversions::kFillerTokens + 2;
}
BENCHMARK(BM_GetTokValueInt);

void BM_GetTokenValue(benchmark::State& state)
{
    BenchFolder folder;
    CGetToken store(benchConfig(folder));
    tagTokenValue value;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.get_token_value("FILLER_TOKEN_150", value));
}
BENCHMARK(BM_GetTokenValue);

// Worst case: another program rewrote the cache since the last lookup, so it is parsed again.
void BM_GetTokValueIntChangedCache(benchmark::State& state)
{
    BenchFolder folder;
    const tagTokenStoreConfig config = benchConfig(folder);
    CGetToken store(config);
    const QByteArray versions[] = {tokencacheversions::document(0), tokencacheversions::document(1)};
    int next = 1;
    for (auto _ : state) {
        state.PauseTiming();
        CTokenCache::replaceFile(config.cacheFile, versions[next]);
        next ^= 1;
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.getTokValueInt("FLIP"));
    }
}
BENCHMARK(BM_GetTokValueIntChangedCache);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
