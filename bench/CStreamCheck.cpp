#include "bench/CStreamCheck.h"

#include "bench/DatagramFile.h"

#include "tools/sounder-sim/DgmFingerprint.h"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace
{
using Fingerprints = std::map<std::string, std::vector<tagDgmFingerprint>>;

bool readFingerprints(const std::string& path, Fingerprints& byType, std::uint64_t& count)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    tagDgmFingerprint fingerprint;
    while (in.read(reinterpret_cast<char*>(&fingerprint), sizeof fingerprint))
    {
        byType[fingerprint.typeText()].push_back(fingerprint);
        ++count;
    }
    return in.gcount() == 0;
}

// The line file's datagrams; false when it does not cut into them.
bool readLine(const std::string& path, Fingerprints& byType, std::uint64_t& count)
{
    return readDatagrams(path,
                         [&](const char* dgm, std::size_t len)
                         {
                             const tagDgmFingerprint fingerprint = fingerprintOf(dgm, len);
                             byType[fingerprint.typeText()].push_back(fingerprint);
                             ++count;
                         });
}
} // namespace

CStreamCheck::tagResult CStreamCheck::check(const std::string& fingerprintFile, const std::string& lineFile)
{
    tagResult result;
    Fingerprints sent;
    Fingerprints logged;
    if (!readFingerprints(fingerprintFile, sent, result.sent) || !readLine(lineFile, logged, result.logged))
    {
        result.report = "unreadable, or not cut into datagrams";
        return result;
    }
    std::ostringstream report;
    bool whole = true;
    for (const auto& [type, line] : logged)
        if (sent[type].size() < line.size())
        {
            whole = false;
            report << type << ": " << line.size() << " logged, " << sent[type].size() << " sent; ";
        }
    for (const auto& [type, stream] : sent)
    {
        const std::vector<tagDgmFingerprint>& line = logged[type];
        if (line.size() > stream.size())
            continue;
        const std::size_t head = stream.size() - line.size();
        result.head += head;
        if (head > 0)
            report << type << ": " << head << " at its head; ";
        for (std::size_t i = 0; i < line.size(); ++i)
            if (!(line[i] == stream[head + i]))
            {
                whole = false;
                report << type << ": logged datagram " << i << " differs from sent datagram " << head + i
                       << "; ";
                break;
            }
    }
    result.whole = whole;
    result.report = report.str();
    return result;
}
