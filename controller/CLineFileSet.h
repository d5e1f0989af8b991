#pragma once

#include "controller/CDatagramLogFile.h"
#include "controller/CLineChildren.h"
#include "controller/CWaterColumnRing.h"

#include <log4cplus/logger.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the line files report to the controller: trace texts, operator
// messages, the file-close notice and the copies of logged datagrams.
class CLineFileEvents
{
public:
    virtual ~CLineFileEvents() = default;
    // A complete text for the controller's data trace.
    virtual void trace(const std::string& text) = 0;
    virtual void postMessage(int number, const std::string& argument) = 0;
    virtual void postMessageNumber(int number) = 0;
    // A file whose name does not mark a default file ("9999") was closed: send the file-close notice.
    virtual void fileClosed(const std::string& suitePath) = 0;
    // A logged datagram for the clients of the local TCP broadcast server.
    virtual void copyToBroadcast(const char* data, std::size_t len) = 0;
    // An "#IIP" datagram was written to a log file (the installation warnings).
    virtual void installationLogged(const char* data, std::size_t len) = 0;
};

// The survey line files of one sounder: the line stream (a line file or a
// default file, at most one open at a time), the separate water-column file
// beside a line file with its ring of held water-column datagrams, and the
// end-of-line work when a line file closes. Names are suite names (mapped to
// local paths only for file-system calls); every text sent back carries them
// as received.
//
// Runs on the dispatcher thread; flush() may also run on the thread of an
// immediate exit (the two log files lock themselves).
class CLineFileSet
{
public:
    struct tagSettings
    {
        bool legacy = false;          // legacy models: ".dg", no water-column file
        std::string waterColumnDrive; // "E:" from WCOL_DISK, or empty
        bool pointCloud = false;      // start the point-cloud generator on a closed line
        // The survey's grid path handed to the line processing; may be empty.
        std::function<std::string()> gridPath;
    };

    // What decides, per datagram, where it goes.
    struct tagLogFlags
    {
        bool waterColumnLog = false;
        bool waterColumnSeparate = false;
        bool staveLog = false;
        bool noBoost = false; // no broadcast copies; flush after every datagram
        // Ids that go to the separate water-column file.
        const std::vector<int32_t>* waterColumnIds = nullptr;
    };

    static constexpr int MSG_CANNOT_OPEN = 519;
    static constexpr int MSG_CANNOT_OPEN_WATER_COLUMN = 520;
    static constexpr int MSG_WATER_COLUMN_WRITE = 521;
    static constexpr int MSG_CANNOT_REMOVE_WATER_COLUMN = 522;
    static constexpr int MSG_WRITE = 529;
    static constexpr int MSG_PROCESSLINE = 653;

    CLineFileSet(CLineFileEvents& events, CLineChildren children, log4cplus::Logger logger,
                 std::size_t ringCapacity, std::size_t bufferSize = CDatagramLogFile::DEFAULT_BUFFER_SIZE);

    void setSettings(tagSettings settings) { m_settings = std::move(settings); }

    // A processing-unit datagram signal: a datagram id, with '#' at offset 4.
    static bool isPuDatagram(int id, const char* data, std::size_t len);

    // Opens `file` as a line file, and its water-column file when the water
    // column is logged separately. An existing file of that name is moved aside
    // first (its file-close notice is sent). False when anything fails; then
    // nothing is open.
    bool openLineFiles(const std::string& file, bool waterColumnSeparate);

    // Opens `file` as a default (9999) file; an existing one is moved aside.
    bool openDefaultFile(const std::string& file, bool waterColumnSeparate);

    // Opens `file` on the line stream for appending (the renamed default file).
    bool reopenForAppend(const std::string& file);

    // Closes the line stream; a file that was open gets its notice unless its name holds "9999".
    // `currFile` names the file in the traces.
    bool closeRawFile(const std::string& currFile);

    // Closes the line stream and the water-column file, with the end-of-line
    // work for a file that was open under a name without "9999": the notice, the
    // line processing and the point cloud; then the merge (or removal) of the
    // water-column file.
    bool closeLineFiles(const std::string& currFile);

    // Writes one datagram signal to the line stream under the logging rules.
    void writeRaw(const std::string& currFile, int id, const char* data, std::size_t len,
                  const tagLogFlags& flags);

    // Writes one datagram to the separate water-column file, or holds a
    // water-column datagram in the ring while water-column logging is off.
    // `force` writes whatever it is given (the datagrams kept for a new line).
    void writeWaterColumn(int id, const char* data, std::size_t len, const tagLogFlags& flags, bool force);

    bool rawOpen() const { return m_raw.isOpen(); }
    bool waterColumnOpen() const { return m_waterColumn.isOpen(); }
    bool waterColumnHasData() const { return m_bWaterColumnData; }
    // Write positions for the file-size report; -1 for a closed file.
    int64_t rawPosition() const { return m_raw.position(); }
    int64_t waterColumnPosition() const { return m_waterColumn.position(); }
    const std::string& waterColumnName() const { return m_waterColumnName; }

    CWaterColumnRing& ring() { return m_ring; }

    // Writes out what both files hold.
    void flush();

private:
    bool probeExisting(const std::string& file, bool lineFile);
    bool moveAsideLineFile(const std::string& file);
    bool moveAsideDefaultFile(const std::string& file);
    bool moveAside(const std::string& from, const std::string& to, const char* failText,
                   const char* doneText);
    bool openWaterColumn();
    // ERROR on the logger: which file, its local path and the system's reason.
    void logOpenFailure(const char* what, const std::string& file, int error);
    void refuseWaterColumn(int error);
    // ERROR on the first failed write of a file, INFO on the first good one after; `failing` is
    // that file's latch.
    void logWriteResult(bool ok, bool& failing, const char* what, const std::string& file);
    void startLineWork(const std::string& lineFile);
    void startMerge(const std::string& lineFile);
    bool closeWaterColumn(const std::string& lineFile);
    bool writeWaterColumnBytes(const char* data, std::size_t len);
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CLineFileEvents& m_events;
    CLineChildren m_children;
    log4cplus::Logger m_logger;
    tagSettings m_settings;

    CDatagramLogFile m_raw;
    CDatagramLogFile m_waterColumn;
    CWaterColumnRing m_ring;

    std::string m_rawName;         // suite name of the file open on the line stream
    std::string m_extension;       // line extension in force when it was opened
    std::string m_waterColumnName; // suite name of this line's water-column file
    bool m_bWaterColumnData = false;
    bool m_bRawWriteFailing = false;         // the line stream's file: its last write failed
    bool m_bWaterColumnWriteFailing = false; // the water-column file: its last write failed
};
