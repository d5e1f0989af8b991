// The processing base class: record log format and limits, and the type dispatch.
#include "makeXYZ_RT/CBaseProcessing.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace
{

class FixedEngine : public CProcessingEngine
{
public:
    std::string dgm;
    const char* currentDatagram() const override { return dgm.data(); }
    int currentLength() const override { return static_cast<int>(dgm.size()); }
};

// Records which handlers ran; the "#SVP" handler fails.
class Recorder : public CBaseProcessing
{
public:
    std::vector<std::string> handled;
    using CBaseProcessing::setEngine;
    int handleMRZ(const char*) override { return record("MRZ", 0); }
    int handleSPO(const char* dgm) override
    {
        record("SPO", 0);
        return CBaseProcessing::handleSPO(dgm);
    }
    int handleSVP(const char*) override { return record("SVP", -1); }
    int handleIIP(const char*) override { return record("IIP", 0); }
    int handleIOP(const char*) override { return record("IOP", 0); }

private:
    int record(const char* name, int result)
    {
        handled.push_back(name);
        return result;
    }
};

std::string fileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

TEST(CBaseProcessing, RecordLogWritesLengthPrefixedRecordsWithinLimits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.bin"));
    CBaseProcessing base;
    const std::string data(65536, 'x');
    EXPECT_EQ(base.writeRecord(data.data(), 5), -1) << "no log open";
    ASSERT_TRUE(base.openRecordLog(path));
    struct
    {
        int length;
        int result;
    } const cases[] = {{0, -1}, {65536, -1}, {-3, -1}, {5, 9}, {65535, 65539}};
    for (const auto& c : cases)
        EXPECT_EQ(base.writeRecord(data.data(), c.length), c.result) << c.length;
    EXPECT_EQ(base.writeRecord(nullptr, 5), -1);
    EXPECT_EQ(base.writeTypedRecord("abc", 3), 7);
    EXPECT_EQ(base.closeRecordLog(), 0);

    const std::string bytes = fileBytes(path);
    ASSERT_EQ(bytes.size(), 9u + 65539u + 7u);
    EXPECT_EQ(bytes.substr(0, 9), std::string("\x05\x00\x00\x00xxxxx", 9));
    EXPECT_EQ(bytes.substr(9, 4), std::string("\xff\xff\x00\x00", 4));
    EXPECT_EQ(bytes.substr(9 + 65539), std::string("\x03\x00\x00\x00" "abc", 7));

    // A new log truncates the file.
    ASSERT_TRUE(base.openRecordLog(path));
    base.closeRecordLog();
    EXPECT_TRUE(fileBytes(path).empty());
}

TEST(CBaseProcessing, DispatchByTypeAndWarningOnFailedHandler)
{
    Recorder recorder;
    EXPECT_EQ(recorder.datagramArrived(), 0) << "no engine";
    FixedEngine engine;
    recorder.setEngine(&engine);
    std::vector<QString> warnings;
    QObject::connect(&recorder, &CBaseProcessing::msgToLogfile, [&](const QString& text) { warnings.push_back(text); });

    for (const char* type : {"#SPO", "#MRZ", "#IIP", "#IOP", "#SKM"})
    {
        engine.dgm = std::string("\x10\x00\x00\x00", 4) + type + std::string(8, '\0');
        EXPECT_EQ(recorder.datagramArrived(), 0) << type;
    }
    EXPECT_EQ(recorder.handled, (std::vector<std::string>{"SPO", "MRZ", "IIP", "IOP"}));
    EXPECT_TRUE(warnings.empty());

    engine.dgm = std::string("\x10\x00\x00\x00#SVP", 8) + std::string(8, '\0');
    EXPECT_EQ(recorder.datagramArrived(), -1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].toStdString(), "CBaseProcessing::datagramArrived - WARNING : Handling of datagram '#SVP' failed");
}

TEST(CBaseProcessing, HandlerLogsTheEngineDatagram)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.bin"));
    Recorder recorder;
    FixedEngine engine;
    engine.dgm = std::string("\x0c\x00\x00\x00#SPO\x0c\x00\x00\x00", 12);
    recorder.setEngine(&engine);
    ASSERT_TRUE(recorder.openRecordLog(path));
    EXPECT_EQ(recorder.datagramArrived(), 0);
    EXPECT_EQ(recorder.logCurrentDatagram(nullptr), -1);
    recorder.closeRecordLog();
    EXPECT_EQ(fileBytes(path), std::string("\x0c\x00\x00\x00", 4) + engine.dgm);
}
