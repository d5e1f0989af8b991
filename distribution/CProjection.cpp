#include "distribution/CProjection.h"

#include "platform/PlatformPaths.h"

#include <proj.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <vector>

namespace
{

// Guards every call into PROJ with a context or a transformation, of every projection.
std::mutex g_projectionLock;
// Guards the instance pointer: the distributor's thread may ask for it as the dispatcher makes it.
std::mutex g_instanceLock;
CProjection* g_pInstance = nullptr;

const std::size_t MAX_LINE = 511;

// PROJ's own data folders (proj.db) first, as it reports them (':'-separated): once search paths
// are set, PROJ reads no PROJ_DATA.
std::vector<std::string> searchPaths()
{
    std::vector<std::string> paths;
    const PJ_INFO info = proj_info();
    const std::string reported = info.searchpath != nullptr ? info.searchpath : "";
    std::size_t start = 0;
    while (start <= reported.size())
    {
        const std::size_t end = std::min(reported.find(':', start), reported.size());
        if (end > start)
            paths.push_back(reported.substr(start, end - start));
        start = end + 1;
    }
    paths.push_back(CProjection::projSetupFolder());
    return paths;
}

// Creates `path` with `text` only when no file of that name exists; never follows a link.
bool writeNewFile(const std::string& path, const std::string& text)
{
    const int fd = platform::openNoFollow(path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

std::string projectionText(const std::string& target)
{
    return std::string(CProjection::kHeader) + "\r\n" + CProjection::kDefaultSource + "\r\n" + target + "\r\n";
}

// One line without its CR LF, cut to MAX_LINE characters; empty at the end of the file.
std::string readLine(std::istream& in)
{
    std::string line;
    if (!std::getline(in, line))
        return std::string();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > MAX_LINE)
        line.resize(MAX_LINE);
    return line;
}

bool fitsInt32(double value)
{
    return std::isfinite(value) && value >= static_cast<double>(INT32_MIN) &&
           value <= static_cast<double>(INT32_MAX);
}

} // namespace

CProjection::CProjection()
{
    const std::vector<std::string> paths = searchPaths();
    std::vector<const char*> pointers;
    for (const std::string& path : paths)
        pointers.push_back(path.c_str());
    std::lock_guard<std::mutex> lock(g_projectionLock);
    m_pContext = proj_context_create();
    proj_context_set_search_paths(m_pContext, static_cast<int>(pointers.size()), pointers.data());
}

CProjection::~CProjection()
{
    std::lock_guard<std::mutex> lock(g_projectionLock);
    if (m_pTransform != nullptr)
        proj_destroy(m_pTransform);
    proj_context_destroy(m_pContext);
}

std::string CProjection::projSetupFolder()
{
    return platform::settingsDir() + "proj4";
}

int CProjection::initProjection()
{
    const std::string path = platform::settingsDir() + kDefaultFileName;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT)
        writeNewFile(path, projectionText(kDefaultTarget));
    setProjectionFile(path);
    readProjectionFile(path);
    return createTransform();
}

void CProjection::readProjectionFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    readLine(in); // the header
    m_strSource = readLine(in);
    m_strTarget = readLine(in);
}

int CProjection::createTransform()
{
    std::lock_guard<std::mutex> lock(g_projectionLock);
    PJ* normalised = nullptr;
    if (PJ* transform = proj_create_crs_to_crs(m_pContext, m_strSource.c_str(), m_strTarget.c_str(), nullptr))
    {
        normalised = proj_normalize_for_visualization(m_pContext, transform);
        proj_destroy(transform);
    }
    if (m_pTransform != nullptr)
        proj_destroy(m_pTransform);
    m_pTransform = normalised;
    m_bValid = normalised != nullptr;
    return m_bValid ? 0 : -1;
}

bool CProjection::isValid() const
{
    std::lock_guard<std::mutex> lock(g_projectionLock);
    return m_bValid;
}

int CProjection::projectLatLon(double latitude, double longitude, double* northing, double* easting)
{
    try
    {
        std::lock_guard<std::mutex> lock(g_projectionLock);
        // Without a transformation PROJ would hand the degrees back as if they were projected.
        if (!m_bValid || m_pTransform == nullptr || northing == nullptr || easting == nullptr)
            return -1;
        const PJ_COORD result = proj_trans(m_pTransform, PJ_FWD, proj_coord(longitude, latitude, 0, 0));
        *northing = result.xy.y;
        *easting = result.xy.x;
        return fitsInt32(result.xy.x) && fitsInt32(result.xy.y) ? 0 : -1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "Exeption in proj " << e.what() << std::endl;
        return -1;
    }
}

std::string CProjection::writeProjSetup(int zone, bool south, bool userDefined, const std::string& projText,
                                        const std::string& name)
{
    const std::string folder = projSetupFolder();
    std::string path;
    if (zone > 0)
    {
        path = folder + "/UTM" + std::to_string(zone) + (south ? "S" : "N") + ".projsetup";
        const std::string target = "+proj=utm +zone=" + std::to_string(zone) + (south ? " +south" : " +north") +
                                   " +approx +units=cm +ellps=WGS84";
        // An existing set-up is the suite's: it is never rewritten.
        writeNewFile(path, projectionText(target));
    }
    if (userDefined)
    {
        path = folder + "/" + (name.size() < 2 ? std::string("UserDef") : name) + ".projsetup";
        std::clog << "Making userproj " << projText << " File is " << path << std::endl;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out)
            out << projectionText(projText);
        else
            std::clog << "Making userproj failed" << std::endl;
    }
    return path;
}

int CProjection::utmZone(double latitude, double longitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90.0 ||
        std::fabs(longitude) > 180.0)
        return 0;
    int zone = static_cast<int>(std::floor((longitude + 180.0) / 6.0)) + 1;
    if (zone > 60) // 180 degrees east is 180 degrees west
        zone = 1;
    if (latitude >= 56.0 && latitude < 64.0 && longitude >= 3.0 && longitude < 12.0)
        zone = 32;
    if (latitude >= 72.0 && latitude < 84.0)
    {
        if (longitude >= 0.0 && longitude < 9.0)
            zone = 31;
        else if (longitude >= 9.0 && longitude < 21.0)
            zone = 33;
        else if (longitude >= 21.0 && longitude < 33.0)
            zone = 35;
        else if (longitude >= 33.0 && longitude < 42.0)
            zone = 37;
    }
    return zone;
}

bool CProjection::makeUtmProjSetup(double latitude, double longitude)
{
    writeProjSetup(utmZone(latitude, longitude), latitude < 0.0, false, std::string(), std::string());
    return true;
}

CProjection* projectionInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (g_pInstance == nullptr)
    {
        auto* projection = new CProjection();
        projection->initProjection();
        g_pInstance = projection;
    }
    return g_pInstance;
}

void deleteProjectionInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    delete g_pInstance;
    g_pInstance = nullptr;
}
