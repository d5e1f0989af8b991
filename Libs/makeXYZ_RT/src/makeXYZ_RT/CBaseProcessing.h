#pragma once
// Common base of the distributor's processing modules: a type dispatch of a processing engine's
// current datagram to per-type handlers, and a record log of length-prefixed datagrams.
//
// Record log format: a sequence of records, each an int32 little-endian length L (1..65535)
// followed by L bytes (one datagram); no file header.
//
// Threads: an object's record log and engine belong to the thread that runs its slots.

#include <QObject>
#include <QString>

#include <memory>

class QFile;

// What a processing engine offers the dispatch: the datagram it works on now.
class CProcessingEngine
{
public:
    virtual ~CProcessingEngine() = default;
    virtual const char* currentDatagram() const = 0;
    virtual int currentLength() const = 0;
};

class CBaseProcessing : public QObject
{
    Q_OBJECT

public:
    explicit CBaseProcessing(QObject* parent = nullptr);
    ~CBaseProcessing() override;

    // Dispatches the engine's current datagram by type ("#SPO", "#MRZ", "#SVP", "#IIP", "#IOP")
    // to its handler; 0 without an engine or for any other type, else the handler's result.
    virtual int datagramArrived();
    virtual int startXyzTask();
    // Closes the record log (when open) and releases it; returns 0.
    virtual int closeRecordLog();
    // Opens `fileName` for writing (truncating it) as the record log, after closing any earlier one.
    virtual bool openRecordLog(QString fileName);
    // Writes one record; the bytes written (length + 4), or -1 without an open log, for null
    // data, a length outside 1..65535 or a failed write.
    virtual int writeRecord(const char* data, int length);
    // As writeRecord; the engine's current type does not change what is written.
    virtual int writeTypedRecord(const char* data, int length);

    virtual int handleMRZ(const char* datagram);
    virtual int handleSPO(const char* datagram);
    virtual int handleSVP(const char* datagram);
    virtual int handleIIP(const char* datagram);
    virtual int handleIOP(const char* datagram);
    // Writes the datagram with the engine's current length to the record log; -1 for null, else 0.
    virtual int logCurrentDatagram(const char* datagram);

    static constexpr int MAX_RECORD_LENGTH = 65535;

signals:
    void msgToLogfile(QString msg);
    void taskProgress(QString taskName, int curr, int max, QString error = QString(), QString info = QString());

protected:
    // The engine whose current datagram the dispatch handles; none in this program. Not owned.
    void setEngine(CProcessingEngine* engine) { m_pEngine = engine; }
    CProcessingEngine* engine() const { return m_pEngine; }
    // Whether anything listens to msgToLogfile, so callers can skip building its text.
    bool logfileConnected() const;

private:
    CProcessingEngine* m_pEngine = nullptr;
    std::unique_ptr<QFile> m_pRecordLog;
};
