// qrx-bench-services (Google Benchmark): the suite services' handling of large inputs. The
// merge of an XML update of n tokens into a description of n tokens (n/10 of them new), and
// standard input's line splitting on 2 MiB of empty lines in 64 KiB reads.
#include "CLineSplitter.h"
#include "NimbaraConnector/CDomDocument.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDomDocument>
#include <QString>

namespace
{

QString description(int tokens)
{
    QString xml = "<UNIT>";
    for (int i = 0; i < tokens; ++i)
        xml += QString("<TOKEN><ID>t%1</ID><TYPE>int</TYPE><VALUE>%1</VALUE></TOKEN>").arg(i);
    return xml + "</UNIT>";
}

QString update(int tokens)
{
    QString xml = "<UPDATE>";
    for (int i = 0; i < tokens; ++i)
        xml += QString("<TOKEN><ID>T%1</ID><VALUE>u%1</VALUE></TOKEN>").arg(i % 10 == 0 ? tokens + i : i);
    return xml + "</UPDATE>";
}

void BM_MergeUpdate(benchmark::State& state)
{
    const int tokens = static_cast<int>(state.range(0));
    const QString base = description(tokens);
    const QString text = update(tokens);
    QString message;
    int line = 0;
    int column = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        QDomDocument doc;
        CDomDocument::load(doc, base, &message, &line, &column, false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(CDomDocument::load(doc, text, &message, &line, &column, true));
    }
    state.SetItemsProcessed(state.iterations() * tokens);
}

void BM_SplitEmptyLines(benchmark::State& state)
{
    const QByteArray input(2 * 1024 * 1024, '\n');
    const int chunk = 65536;
    for (auto _ : state)
    {
        CLineSplitter lines;
        int count = 0;
        for (int at = 0; at < input.size(); at += chunk)
        {
            lines.append(input.constData() + at, chunk);
            for (QByteArray line; lines.next(&line);)
                ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

} // namespace

BENCHMARK(BM_MergeUpdate)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitEmptyLines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
