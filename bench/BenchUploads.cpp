// qrx-bench-uploads: how many uploads a second the uploader gets through to a loopback gateway
// that answers 200 at once (the tests' HTTP server). Alert-sized records, all handed to the
// uploader at once, timed from the first hand-over to the last answer.
//   qrx-bench-uploads [--count N] [--size BYTES] [--rounds R]

#include "NimbaraConnector/CEdgeConnector.h"
#include "tests/NimbaraConnector/HttpTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

struct tagOptions
{
    int count = 5000;
    int size = 120; // about one alert text
    int rounds = 3;
};

tagOptions parse(int argc, char** argv)
{
    tagOptions options;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--count")
            options.count = value;
        else if (name == "--size")
            options.size = value;
        else if (name == "--rounds")
            options.rounds = value;
    }
    return options;
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One round: `count` uploads handed over at once; returns the uploads a second.
double round(CEdgeConnector& uploader, const tagOptions& options, int* accepted, int* refused)
{
    const QByteArray payload(options.size, 'a');
    *accepted = 0;
    *refused = 0;
    int answered = 0;
    const QMetaObject::Connection results = QObject::connect(
        &uploader, &CEdgeConnector::edgeUploadResult,
        [&](const QString&, bool ok)
        {
            ++answered;
            ++(ok ? *accepted : *refused);
        });
    QElapsedTimer clock;
    clock.start();
    int handed = 0;
    for (int i = 0; i < options.count; ++i)
        handed += uploader.sendDataToNimbara("edgeMainApp_SB1.dat", 0, "V7", payload) ? 1 : 0;
    while (answered < handed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    QObject::disconnect(results);
    *refused += options.count - handed;
    return seconds > 0 ? answered / seconds : 0.0;
}

// Only warnings and worse: the per-upload debug lines would measure the terminal.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    log4cplus::Initializer logging;
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::WARN_LOG_LEVEL);
    qInstallMessageHandler(quietMessages);
    QCoreApplication app(argc, argv);
    const tagOptions options = parse(argc, argv);
    qrxtest::HttpTestServer gateway;
    CEdgeConnector uploader;
    uploader.setHost(QHostAddress::LocalHost);
    uploader.setHostPort(gateway.port());
    uploader.setUrlPath("p");

    std::printf("uploads of %d-byte payloads to a loopback gateway answering 200 at once\n", options.size);
    for (int r = 0; r < options.rounds; ++r)
    {
        int accepted = 0;
        int refused = 0;
        const double rate = round(uploader, options, &accepted, &refused);
        std::printf("round %d: %d uploads, %d accepted, %d refused: %.0f uploads/s\n", r + 1, options.count,
                    accepted, refused, rate);
    }
    std::printf("gateway saw %zu requests; peak RSS %ld MB\n", gateway.requestCount(), peakRssMb());
    return 0;
}
