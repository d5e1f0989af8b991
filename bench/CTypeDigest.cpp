#include "bench/CTypeDigest.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

bool CTypeDigest::digest(const std::string& path, bool fromFirstIip, const std::map<std::string, std::uint64_t>& skip,
                         Digests& out)
{
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::map<std::string, std::uint64_t> skipped;
    std::vector<char> dgm;
    bool started = !fromFirstIip;
    for (;;)
    {
        std::uint32_t size = 0;
        if (!in.read(reinterpret_cast<char*>(&size), sizeof size))
            return in.gcount() == 0;
        if (size < 8)
            return false;
        dgm.resize(size);
        std::memcpy(dgm.data(), &size, sizeof size);
        if (!in.read(dgm.data() + sizeof size, size - sizeof size))
            return false;
        const std::string type(dgm.data() + 4, 4);
        started = started || type == "#IIP";
        if (!started)
            continue;
        const auto toSkip = skip.find(type);
        if (toSkip != skip.end() && skipped[type]++ < toSkip->second)
            continue;
        tagDigest& d = out[type];
        ++d.count;
        d.bytes += size;
        for (char c : dgm)
            d.hash = (d.hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
}

CTypeDigest::tagComparison CTypeDigest::compare(const std::string& record, const std::string& lineFile,
                                                bool tolerateLateStart)
{
    tagComparison result;
    Digests logged;
    Digests sent;
    if (!digest(lineFile, false, {}, logged) || !digest(record, true, {}, sent))
    {
        result.report = "unreadable or not cut into datagrams";
        return result;
    }
    std::map<std::string, std::uint64_t> lacking;
    std::ostringstream report;
    bool equal = true;
    for (const auto& [type, d] : logged)
    {
        result.datagrams += d.count;
        const auto s = sent.find(type);
        if (s == sent.end() || s->second.count < d.count)
        {
            equal = false;
            report << type << ": more logged than sent; ";
        }
    }
    for (const auto& [type, d] : sent)
    {
        const std::uint64_t got = logged.count(type) ? logged[type].count : 0;
        if (got < d.count)
            lacking[type] = d.count - got;
    }
    if (!lacking.empty() && !tolerateLateStart)
        equal = false;
    Digests tail;
    if (!lacking.empty() && !digest(record, true, lacking, tail))
        equal = false;
    for (const auto& [type, d] : lacking.empty() ? sent : tail)
        if (!(logged[type] == d))
        {
            equal = false;
            report << type << ": " << logged[type].count << " logged, " << sent[type].count << " sent; ";
        }
    for (const auto& [type, n] : lacking)
        report << type << " lacks " << n << " at its head; ";
    result.equal = equal;
    result.report = report.str();
    return result;
}
