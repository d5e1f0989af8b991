#include "db/CDbErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PlatformPaths.h"

CDbErrorLog::~CDbErrorLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string CDbErrorLog::ringPath(const std::string& instanceName, int number)
{
    return platform::tempPath("db_" + instanceName + "_" + std::to_string(number) + ".txt");
}

void CDbErrorLog::write(const std::string& instanceName, const std::string& text)
{
    if (m_fd < 0 && !open(instanceName))
        return;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0)
    {
        const ssize_t written = ::write(m_fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Exclusive creation that never follows a link: a file that exists, or a link planted in its
// place, counts as taken.
bool CDbErrorLog::create(const std::string& path)
{
    m_fd = platform::openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0644);
    if (m_fd < 0)
        return false;
    m_path = path;
    return true;
}

bool CDbErrorLog::open(const std::string& instanceName)
{
    for (int n = 0; n < kRingSize; ++n)
    {
        if (create(ringPath(instanceName, n)))
        {
            ::unlink(ringPath(instanceName, (n + 1) % kRingSize).c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    // Every file exists: start the ring over.
    ::unlink(ringPath(instanceName, 0).c_str());
    if (!create(ringPath(instanceName, 0)))
        return false;
    ::unlink(ringPath(instanceName, 1).c_str());
    return true;
}
