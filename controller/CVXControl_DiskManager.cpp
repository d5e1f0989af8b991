// The controller's side of the disk manager: its creation, the log drive root it watches and
// the report it posts.
#include "controller/CDiskManager.h"
#include "controller/CSuiteProtocol.h"
#include "controller/CVXControl.h"
#include "controller/ControllerSignalIds.h"
#include "platform/DiskInfo.h"

void CVXControl::startDiskManager()
{
    m_pDiskManager = std::make_unique<CDiskManager<CVXControl>>(*this, &CVXControl::reportRawDataDisk,
                                                                CDiskCheckTask::MODE_LOG_DRIVE);
}

void CVXControl::setDriveRoot(const std::string& file)
{
    const std::string root = platform::systemDiskInfo().driveRoot(file);
    std::lock_guard<std::mutex> lock(m_driveRootMutex);
    m_strDriveRoot = root;
}

std::string CVXControl::reportRawDataDisk(const tagDiskStat* record)
{
    std::string root;
    {
        std::lock_guard<std::mutex> lock(m_driveRootMutex);
        root = m_strDriveRoot;
    }
    if (record == nullptr)
        return root;
    const std::string text =
        CSuiteProtocol::makeMsg753(m_iModelCode, m_iSerialNumber, record->drive, record->label, record->kind,
                                   record->low, record->limit, record->freeSpace, record->totalSpace);
    std::unique_ptr<char[]> bytes(new char[text.size()]);
    text.copy(bytes.get(), text.size());
    CFsmSignal* report =
        new CORVSignal(qrxsig::VLORV_753, this, std::move(bytes), static_cast<int>(text.size()));
    // Not a virtual call: the worker may still report while a derived object is being destroyed.
    CApplFsm<CVXControl, CORVSignal>::putInput(report, true);
    return root;
}
