#include "controller/CDiskCheckTask.h"

#include "controller/CSuiteProtocol.h"
#include "db/CGetToken.h"
#include "db/CMessages.h"
#include "net/CUDPClient.h"
#include "platform/DiskInfo.h"
#include "platform/ThreadName.h"
#include "util/StringUtils.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cerrno>
#include <cstdlib>

namespace
{

const double BYTES_PER_GIB = 1024.0 * 1024.0 * 1024.0;
const int PERIOD_MS = static_cast<int>(CDiskCheckTask::PERIOD.count());
const int MSG_REPORT_SYNTAX = 845;
const char REPORT_SYNTAX_TEXT[] = "Syntax error in datagram reporting raw data disk usage.";
const char NOT_DEFINED[] = "Not Defined";

log4cplus::Logger logger()
{
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("QRXCtrl"));
}

bool parseInt(const std::string& text, int32_t& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool parseDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

const std::string& orNotDefined(const std::string& text)
{
    static const std::string notDefined = NOT_DEFINED;
    return text.empty() ? notDefined : text;
}

} // namespace

CDiskCheckTask::CDiskCheckTask(int mode, const tagDiskSettings& settings, CMessages* poster,
                               platform::IDiskInfo& disks, std::shared_ptr<IDiskCheckClock> clock)
    : m_iMode(mode), m_settings(settings), m_pPoster(poster), m_disks(disks), m_pClock(std::move(clock))
{
}

CDiskCheckTask::~CDiskCheckTask()
{
    stop();
}

void CDiskCheckTask::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void CDiskCheckTask::stop()
{
    m_bStop = true;
    m_pClock->interrupt();
    if (m_thread.joinable())
        m_thread.join();
}

void CDiskCheckTask::run()
{
    platform::nameThisThread("disk-manager");
    int countdown = m_iMode == MODE_LOG_DRIVE ? 0 : m_settings.intervalMs;
    while (!m_bStop)
    {
        try
        {
            countdown = m_iMode == MODE_LOG_DRIVE ? logDriveStep(countdown) : driveScanStep(countdown);
        }
        catch (const std::exception& e)
        {
            LOG4CPLUS_ERROR(logger(), "Disk check failed: " << e.what());
        }
        if (!m_pClock->sleep(PERIOD))
            break;
    }
}

int CDiskCheckTask::logDriveStep(int countdown)
{
    if (countdown < m_settings.intervalMs / 2)
        return countdown + PERIOD_MS;
    const std::string root = reportRawDataDisk(nullptr);
    if (!root.empty())
    {
        addDiskStat(root);
        const tagDiskStat stat = record(root);
        reportRawDataDisk(&stat);
    }
    return 0;
}

int CDiskCheckTask::driveScanStep(int countdown)
{
    if (countdown < m_settings.intervalMs)
        return countdown + PERIOD_MS;
    scanDrives();
    return 0;
}

bool CDiskCheckTask::isDiskSpaceLow(const std::string& root, double& freeGiB, double& totalGiB)
{
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    if (!m_disks.diskSpace(root, freeBytes, totalBytes))
    {
        freeGiB = -1.0;
        totalGiB = -1.0;
        return true;
    }
    freeGiB = static_cast<double>(freeBytes) / BYTES_PER_GIB;
    totalGiB = static_cast<double>(totalBytes) / BYTES_PER_GIB;
    return !(freeGiB > m_settings.limitGiB);
}

bool CDiskCheckTask::measure(const std::string& root, tagDiskStat& stat)
{
    std::string label;
    if (!m_disks.volumeLabel(root, label))
        return false;
    stat = tagDiskStat();
    stat.drive = root;
    stat.label = label;
    stat.kind = !label.empty() && label.find(m_settings.basicLabel) != std::string::npos ? 1 : 2;
    stat.low = isDiskSpaceLow(root, stat.freeSpace, stat.totalSpace) ? 1 : 0;
    stat.limit = m_settings.limitGiB;
    // A label that is always reported low, for testing the receivers; only a set token counts,
    // so an unlabelled drive is not low merely because the token is unset.
    const std::string fullDebug = CGetToken::instance().getTokValueStr("FULLDEBUGDISK");
    if (!fullDebug.empty() && label == fullDebug)
        stat.low = 1;
    return true;
}

void CDiskCheckTask::addDiskStat(const std::string& root)
{
    m_table.clear();
    tagDiskStat stat;
    if (measure(root, stat))
        m_table[root] = stat;
}

tagDiskStat CDiskCheckTask::record(const std::string& root) const
{
    const auto found = m_table.find(root);
    return found != m_table.end() ? found->second : tagDiskStat();
}

void CDiskCheckTask::putReport(std::string text)
{
    std::lock_guard<std::mutex> lock(m_reportMutex);
    m_reports.push_back(std::move(text));
}

std::vector<std::string> CDiskCheckTask::takeReports()
{
    std::lock_guard<std::mutex> lock(m_reportMutex);
    std::vector<std::string> reports(m_reports.begin(), m_reports.end());
    m_reports.clear();
    return reports;
}

// "$VLORV,753,<model>_<serial>:<drive>,<label>,<kind>,<low>,<limit>,<free>,<total>,\n\r"
bool CDiskCheckTask::mergeReport(const std::string& text, std::map<std::string, tagDiskStat>& table)
{
    std::vector<std::string> fields = splitString(text, ',');
    if (fields.size() < 9)
        return false;
    const std::size_t colon = fields[2].find(':');
    if (colon == std::string::npos)
        return false;
    tagDiskStat stat;
    stat.drive = orNotDefined(fields[2].substr(colon + 1));
    stat.label = orNotDefined(fields[3]);
    if (!parseInt(fields[4], stat.kind) || !parseInt(fields[5], stat.low) ||
        !parseDouble(fields[6], stat.limit) || !parseDouble(fields[7], stat.freeSpace) ||
        !parseDouble(trimChars(fields[8], kWhitespace), stat.totalSpace))
        return false;
    table[stat.drive] = stat;
    return true;
}

std::string CDiskCheckTask::scanDrives()
{
    std::map<std::string, tagDiskStat> table;
    for (const std::string& root : m_disks.logicalDrives())
    {
        tagDiskStat stat;
        // "/" stands for drive C:, reported whatever its label.
        if (measure(root, stat) && (root == "/" || stat.kind == 1))
            table[root] = stat;
    }
    for (const std::string& report : takeReports())
    {
        const std::vector<std::string> fields = splitString(report, ',');
        if (fields.size() < 2 || trimChars(fields[1], kWhitespace) != "753")
            continue;
        if (!mergeReport(report, table) && m_pPoster != nullptr)
            m_pPoster->postMessage(MSG_REPORT_SYNTAX, REPORT_SYNTAX_TEXT);
    }
    m_table = std::move(table); // drives that are gone are gone from the table too

    std::string text = CSuiteProtocol::makeMsg754Head(static_cast<int>(m_table.size()));
    for (const auto& [root, stat] : m_table)
        text += CSuiteProtocol::makeMsg754Entry(stat.drive, stat.label, stat.kind, stat.low, stat.limit,
                                                stat.freeSpace, stat.totalSpace);
    text += CSuiteProtocol::makeMsg754Tail();
    sendScanReport(text);
    return text;
}

void CDiskCheckTask::sendScanReport(const std::string& text)
{
    const std::string& address = m_settings.reportAddress;
    const std::size_t colon = address.rfind(':');
    int32_t port = 0;
    if (colon == std::string::npos || !parseInt(address.substr(colon + 1), port) || port < 1 || port > 65535)
    {
        LOG4CPLUS_ERROR(logger(),
                        "Disk status report address '" << address << "' is not host:port; not sent");
        return;
    }
    const std::string host = ua::pusockudp::ipv4Address(address.substr(0, colon));
    if (host.empty() || !ua::pusockudp::sendOnce(text, host, port))
        LOG4CPLUS_WARN(logger(), "Could not send the disk status report to " << address);
}
