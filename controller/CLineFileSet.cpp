#include "controller/CLineFileSet.h"

#include "controller/CLineFileNames.h"
#include "controller/CSuiteFiles.h"
#include "util/StringUtils.h"
#include "util/Utils.h"
#include "util/VlallTypes.h"

#include <log4cplus/loggingmacros.h>

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>

namespace
{

// The ids of the processing unit's datagram signals; two ids of the range carry none.
constexpr int FIRST_PU_ID = VXX_RANGE_AND_DEPTH;
constexpr int LAST_PU_ID = VXX_SCOPE;

bool hasType(const char* data, std::size_t len, uint32_t type)
{
    return len >= vlall::OFS_TYPE + 4 && vlall::readLE<uint32_t>(data + vlall::OFS_TYPE) == type;
}

// The logged types the TCP broadcast server's clients get.
bool isBroadcastType(const char* data, std::size_t len)
{
    if (len < vlall::OFS_TYPE + 4)
        return false;
    const auto type = vlall::readLE<uint32_t>(data + vlall::OFS_TYPE);
    return type == vlall::TYPE_MRZ || type == vlall::TYPE_SPO || type == vlall::TYPE_SVP ||
           type == vlall::TYPE_SDE || type == vlall::TYPE_IOP || type == vlall::TYPE_IIP;
}

std::tm* localNow(std::tm& storage)
{
    const std::time_t now = std::time(nullptr);
    return now == static_cast<std::time_t>(-1) ? nullptr : localtime_r(&now, &storage);
}

} // namespace

CLineFileSet::CLineFileSet(CLineFileEvents& events, CLineChildren children, log4cplus::Logger logger,
                           std::size_t ringCapacity, std::size_t bufferSize)
    : m_events(events), m_children(std::move(children)), m_logger(std::move(logger)), m_raw(bufferSize),
      m_waterColumn(bufferSize, "wcol-writer"), m_ring(ringCapacity)
{
}

bool CLineFileSet::isPuDatagram(int id, const char* data, std::size_t len)
{
    return id >= FIRST_PU_ID && id <= LAST_PU_ID && id != VXX_PING_DISP_DEPTH && id != VXX_IPU &&
           data != nullptr && len > vlall::OFS_TYPE && data[vlall::OFS_TYPE] == '#';
}

void CLineFileSet::trace(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_events.trace(text);
}

// ---- opening -----------------------------------------------------------------------------

bool CLineFileSet::openLineFiles(const std::string& file, bool waterColumnSeparate)
{
    makePath(CLineFileNames::directoryOf(file));
    m_extension = CLineFileNames::lineExtension(m_settings.legacy, waterColumnSeparate);
    m_waterColumnName.clear();
    if (!m_settings.legacy)
    {
        m_waterColumnName = CLineFileNames::waterColumnFile(file, m_extension, m_settings.waterColumnDrive);
        if (!m_settings.waterColumnDrive.empty())
            makePath(CLineFileNames::directoryOf(m_waterColumnName));
    }
    // A folder of the line's name is refused like a file that cannot be opened: never moved aside.
    if (waterColumnSeparate && !m_waterColumnName.empty() && CSuiteFiles::isDirectory(m_waterColumnName))
    {
        refuseWaterColumn(EISDIR);
        return false;
    }
    const bool folder = CSuiteFiles::isDirectory(file);
    if (!folder && !probeExisting(file, true))
        return false;

    trace("\n\tInfo: LogAndIndexFilesOpen(): Opening m_strCurrFile: %s", file.c_str());
    if (folder || !m_raw.open(CSuiteFiles::local(file), CDatagramLogFile::EOpenMode::Truncate))
    {
        logOpenFailure("new datagram log file", file, folder ? EISDIR : errno);
        trace("\n\tError: Not able to open new datagram log file:\n\t       '%s'", file.c_str());
        m_events.postMessage(MSG_CANNOT_OPEN, collapseSlashes(file));
        return false;
    }
    m_rawName = file;
    m_bRawWriteFailing = false;
    trace("\n\tOpened datagram log file:\n\t%s", file.c_str());
    if (m_settings.legacy || !waterColumnSeparate)
        return true;
    return openWaterColumn();
}

bool CLineFileSet::openWaterColumn()
{
    // Opening truncates: a water-column name that reaches the line file (a link) would empty it.
    const bool sameAsLine = CSuiteFiles::sameFile(m_waterColumnName, m_rawName);
    if (!sameAsLine &&
        m_waterColumn.open(CSuiteFiles::local(m_waterColumnName), CDatagramLogFile::EOpenMode::Truncate))
    {
        m_bWaterColumnData = false;
        m_bWaterColumnWriteFailing = false;
        trace("\n\tOpened watercolumn file:\n\t%s", m_waterColumnName.c_str());
        return true;
    }
    refuseWaterColumn(sameAsLine ? EEXIST : errno);
    // A line without its water column is not begun: the next line must find the stream closed.
    m_raw.close();
    m_rawName.clear();
    return false;
}

void CLineFileSet::logOpenFailure(const char* what, const std::string& file, int error)
{
    LOG4CPLUS_ERROR(m_logger, "Not able to open " << what << " " << file << " (" << CSuiteFiles::local(file)
                                                  << "): " << std::strerror(error) << ". Nothing is logged to it.");
}

// Once per file while its writes fail (a full disk), and once when they go again.
void CLineFileSet::logWriteResult(bool ok, bool& failing, const char* what, const std::string& file)
{
    if (ok == !failing)
        return;
    failing = !ok;
    if (failing)
        LOG4CPLUS_ERROR(m_logger, "Not able to write " << what << " " << file << " ("
                                                       << CSuiteFiles::local(file)
                                                       << "): " << std::strerror(errno)
                                                       << ". Datagrams that do not fit its write buffer are "
                                                          "lost until writing succeeds again.");
    else
        LOG4CPLUS_INFO(m_logger, "Writing " << what << " " << file << " succeeds again");
}

void CLineFileSet::refuseWaterColumn(int error)
{
    logOpenFailure("separate watercolumn file", m_waterColumnName, error);
    trace("\n\tError: Not able to open separate watercolumn file:\n\t       '%s'", m_waterColumnName.c_str());
    m_events.postMessage(MSG_CANNOT_OPEN_WATER_COLUMN, collapseSlashes(m_waterColumnName));
}

bool CLineFileSet::openDefaultFile(const std::string& file, bool waterColumnSeparate)
{
    makePath(CLineFileNames::directoryOf(file));
    m_extension = CLineFileNames::lineExtension(m_settings.legacy, waterColumnSeparate);
    const bool folder = CSuiteFiles::isDirectory(file);
    if (!folder && !probeExisting(file, false))
        return false;
    if (folder || !m_raw.open(CSuiteFiles::local(file), CDatagramLogFile::EOpenMode::Truncate))
    {
        logOpenFailure("default datagram log file", file, folder ? EISDIR : errno);
        trace("\n\tError: Not able to open file:\n\t       '%s'", file.c_str());
        m_events.postMessage(MSG_CANNOT_OPEN, collapseSlashes(file));
        return false;
    }
    m_rawName = file;
    m_bRawWriteFailing = false;
    trace("\n\tOpened datagram log file:\n\t%s", file.c_str());
    return true;
}

bool CLineFileSet::reopenForAppend(const std::string& file)
{
    if (!m_raw.open(CSuiteFiles::local(file), CDatagramLogFile::EOpenMode::Append))
        return false;
    m_rawName = file;
    m_bRawWriteFailing = false;
    return true;
}

// An existing file of the new file's name is moved aside, never written over; like any
// closed file, it gets the notice unless its name marks a default file.
bool CLineFileSet::probeExisting(const std::string& file, bool lineFile)
{
    if (!CSuiteFiles::exists(file))
        return true;
    const bool noticeSent = m_raw.isOpen() && m_rawName == file;
    const bool closed = closeRawFile(file);
    if (closed && !noticeSent && !CLineFileNames::isDefaultFile(file))
        m_events.fileClosed(file);
    if (!closed)
    {
        trace("\n\tError: Not able to close old datagram log file:\n\t       '%s'", file.c_str());
    }
    else if (lineFile ? moveAsideLineFile(file) : moveAsideDefaultFile(file))
    {
        return true;
    }
    m_events.postMessage(MSG_CANNOT_OPEN, collapseSlashes(file));
    return false;
}

bool CLineFileSet::moveAside(const std::string& from, const std::string& to, const char* failText,
                             const char* doneText)
{
    if (to.empty() || CSuiteFiles::renameFileReplace(from, to) != 0)
    {
        const int error = to.empty() ? EEXIST : errno;
        trace(failText, error, from.c_str(), to.c_str());
        return false;
    }
    trace(doneText, from.c_str(), to.c_str());
    return true;
}

bool CLineFileSet::moveAsideLineFile(const std::string& file)
{
    std::tm storage{};
    const std::string stamp = CLineFileNames::lineStamp(localNow(storage));
    const std::string moved = CLineFileNames::firstFreeName(
        CLineFileNames::stampedName(file, m_extension, stamp), m_extension, CSuiteFiles::exists);
    if (!moveAside(
            file, moved,
            "\n\tERROR: %i. Could not rename existing datagram log file:\n\t       %s to\n\t       %s.",
            "\n\tRenamed existing datagram log file:\n\t       %s to\n\t       %s."))
        return false;
    if (m_settings.legacy)
        return true;
    m_bWaterColumnData = false;
    // A line file without a water-column twin has nothing more to move.
    if (m_waterColumnName.empty() || !CSuiteFiles::exists(m_waterColumnName))
        return true;
    const std::string movedTwin =
        CLineFileNames::firstFreeName(CLineFileNames::stampedWaterColumnName(m_waterColumnName, stamp),
                                      CLineFileNames::EXT_WATER_COLUMN, CSuiteFiles::exists);
    return moveAside(
        m_waterColumnName, movedTwin,
        "\n\tERROR: %i. Could not rename existing separate watercolumn file:\n\t       %s to\n\t       %s.",
        "\n\tRenamed existing separate watercolumn file:\n\t       %s to\n\t       %s.");
}

bool CLineFileSet::moveAsideDefaultFile(const std::string& file)
{
    std::tm storage{};
    const std::string stamp = CLineFileNames::defaultStamp(localNow(storage));
    const std::string moved = CLineFileNames::firstFreeName(
        CLineFileNames::stampedName(file, m_extension, stamp), m_extension, CSuiteFiles::exists);
    return moveAside(
        file, moved,
        "\n\tERROR: %i. Could not rename existing datagram log file:\n\t       %s to\n\t       %s.",
        "\n\tRenamed existing datagram log file:\n\t       %s to\n\t       %s.");
}

// ---- closing -----------------------------------------------------------------------------

bool CLineFileSet::closeRawFile(const std::string& currFile)
{
    const bool wasLine = m_raw.isOpen() && !CLineFileNames::isDefaultFile(m_rawName);
    const std::string closedName = m_rawName;
    const bool ok = m_raw.close();
    m_rawName.clear();
    if (ok)
        trace("\n\t Closed datagram log file:\n\t %s.", currFile.c_str());
    else
        trace("\n\tWARNING: Not able to close datagram log file:\n\t         %s.", currFile.c_str());
    if (wasLine)
        m_events.fileClosed(closedName);
    return ok;
}

bool CLineFileSet::closeLineFiles(const std::string& currFile)
{
    if (currFile.empty())
    {
        trace("\n\tERROR: Datagram log file not open:\n\t       %s.", currFile.c_str());
        return false;
    }
    const bool wasLine = m_raw.isOpen() && !CLineFileNames::isDefaultFile(m_rawName);
    const std::string closedName = m_rawName;
    bool result = m_raw.close();
    m_rawName.clear();
    if (!result)
    {
        trace("\n\tWARNING: Not able to close datagram log file:\n\t         %s.", currFile.c_str());
    }
    else
    {
        trace("\n\t Closed datagram log file:\n\t %s.", currFile.c_str());
        // The end-of-line work belongs to a file that was really open, once; the name alone
        // marks a default file, whichever open made it.
        if (wasLine)
        {
            m_events.fileClosed(closedName);
            startLineWork(closedName);
        }
    }
    if (m_settings.legacy)
        return result;
    return closeWaterColumn(currFile) && result;
}

void CLineFileSet::startLineWork(const std::string& lineFile)
{
    const std::string local = CSuiteFiles::local(lineFile);
    const std::string grid = m_settings.gridPath ? m_settings.gridPath() : std::string();
    const int pid =
        m_children.start(m_children.processLineArgs(local, grid.empty() ? grid : CSuiteFiles::local(grid)));
    if (pid == -1)
    {
        qCritical() << "ERROR: Not able to create processline process, Try to restart. Error no: " << errno;
        m_events.postMessageNumber(MSG_PROCESSLINE);
    }
    else
    {
        trace("\nprocessline spawned OK.");
        qDebug() << "processline spawned OK.";
    }
    if (!m_settings.pointCloud || !CSuiteFiles::exists(lineFile))
        return;
    if (m_children.start(m_children.pointCloudArgs(local)) == -1)
        LOG4CPLUS_WARN(m_logger, "Failed to create PointCloud from " << lineFile);
    else
        LOG4CPLUS_INFO(m_logger, lineFile << " PointCloud generated");
}

bool CLineFileSet::closeWaterColumn(const std::string& lineFile)
{
    const std::string name = m_waterColumnName;
    const bool wasOpen = m_waterColumn.isOpen();
    if (wasOpen && !m_waterColumn.close())
    {
        trace("\n\tWARNING: Not able to close watercolumn log file\n\t         %s.", name.c_str());
        return false;
    }
    bool result = true;
    if (m_bWaterColumnData)
    {
        trace("\n\t Closed separate watercolumn file\n\t %s.", name.c_str());
        startMerge(lineFile);
    }
    else if (wasOpen)
    {
        // Only the file this line opened is removed: an unrelated file of that name may hold
        // data, and the line file itself is never touched.
        if (CSuiteFiles::sameFile(name, lineFile) || CSuiteFiles::removeFile(name) != 0)
        {
            trace("\n\tERROR: Could not remove unused watercolomn log file:\n\t       %s", name.c_str());
            m_events.postMessage(MSG_CANNOT_REMOVE_WATER_COLUMN, collapseSlashes(name));
            result = false;
        }
        else
        {
            trace("\n\tRemoved unused watercolumn log file:\n\t%s", name.c_str());
        }
    }
    m_bWaterColumnData = false;
    return result;
}

void CLineFileSet::startMerge(const std::string& lineFile)
{
    // The merge looks on the line file's own drive, whatever the water-column drive.
    const std::string merge = CLineFileNames::mergeFile(lineFile, m_extension);
    const std::vector<std::string> args = m_children.mergeArgs(CSuiteFiles::local(merge));
    const std::string command = CLineChildren::commandText(args);
    LOG4CPLUS_DEBUG(m_logger, command);
    trace("\n\t Merge separate watercolumn file\n\t %s.", command.c_str());
    LOG4CPLUS_DEBUG(m_logger, "WCD file: " << merge);
    if (!CSuiteFiles::exists(merge))
    {
        LOG4CPLUS_WARN(m_logger, "wcd frag file does not exist");
        LOG4CPLUS_DEBUG(m_logger, merge);
        return;
    }
    LOG4CPLUS_DEBUG(m_logger, "WCD file: " << merge);
    LOG4CPLUS_DEBUG(m_logger, "Current dir is " << m_children.workDir());
    if (m_children.start(args) == -1)
        LOG4CPLUS_WARN(m_logger, "Failed to merge " << merge);
    else
        LOG4CPLUS_INFO(m_logger, merge << " has been merged");
}

// ---- writing -----------------------------------------------------------------------------

void CLineFileSet::writeRaw(const std::string& currFile, int id, const char* data, std::size_t len,
                            const tagLogFlags& flags)
{
    if (!isPuDatagram(id, data, len))
        return;
    if (!m_raw.isOpen())
    {
        trace("\n\tERROR: Datagram log file not open:\n\t       %s.", currFile.c_str());
        return;
    }
    if (id == VXX_WATER_COLUMN || id == VXX_MHC_COMPATIBILITY)
    {
        if (!flags.waterColumnLog || flags.waterColumnSeparate)
            return;
    }
    else if (id == VXX_STAVE && !flags.staveLog)
    {
        return;
    }
    try
    {
        if (!flags.noBoost && isBroadcastType(data, len))
            m_events.copyToBroadcast(data, len);
        if (hasType(data, len, vlall::TYPE_IIP))
            m_events.installationLogged(data, len);
        bool ok = m_raw.write(data, len);
        if (ok && (flags.noBoost || hasType(data, len, vlall::TYPE_SPO)))
            ok = m_raw.flush();
        logWriteResult(ok, m_bRawWriteFailing, "datagram log file", m_rawName);
        if (!ok)
        {
            trace("\n\tERROR: Writing to datagram log file:\n\t       %s.", currFile.c_str());
            m_events.postMessageNumber(MSG_WRITE);
        }
    }
    catch (const std::exception& e)
    {
        std::cout << e.what() << std::endl;
        trace("\n\tERROR: Exeption %s", e.what());
    }
}

void CLineFileSet::writeWaterColumn(int id, const char* data, std::size_t len, const tagLogFlags& flags,
                                    bool force)
{
    if (!isPuDatagram(id, data, len) || !m_waterColumn.isOpen())
        return;
    const bool listed = flags.waterColumnIds != nullptr &&
                        std::find(flags.waterColumnIds->begin(), flags.waterColumnIds->end(), id) !=
                            flags.waterColumnIds->end();
    const bool logged = flags.waterColumnLog && flags.waterColumnSeparate && listed;
    if (!logged && !force)
    {
        if (id == VXX_WATER_COLUMN)
            m_ring.push(data, len);
        return;
    }
    if (logged)
        m_bWaterColumnData = true;
    bool ok = true;
    const std::size_t held = m_ring.size();
    if (held > 0)
    {
        LOG4CPLUS_INFO(m_logger, "Writing " << held << " buffered MWC datagrams to file...");
        m_ring.drain([this, &ok](const char* heldData, std::size_t heldLen)
                     { ok = m_waterColumn.write(heldData, heldLen) && ok; });
    }
    ok = m_waterColumn.write(data, len) && ok;
    logWriteResult(ok, m_bWaterColumnWriteFailing, "watercolumn log file", m_waterColumnName);
    if (!ok)
    {
        trace("\n\tERROR: Writing to watercolumn log file:\n\t       %s.", m_waterColumnName.c_str());
        m_events.postMessage(MSG_WATER_COLUMN_WRITE, collapseSlashes(m_waterColumnName));
    }
}

void CLineFileSet::flush()
{
    m_raw.flush();
    m_waterColumn.flush();
}
