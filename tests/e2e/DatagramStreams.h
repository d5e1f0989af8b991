#pragma once
// Compares a line file with the stream the processing-unit stand-in recorded (its datagrams as
// the link posts them: "#MRZ" joined, the rest as sent). Datagrams of different sockets, and the
// joined ones, reach the line file in no fixed order among each other, so the streams are compared
// type by type: each type's datagrams must be the same bytes in the same order.
// Header-only: the end-to-end tests, the benchmark and the demo's check share it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace e2e
{

// The datagrams of a concatenation, cut by their leading sizes; false when the bytes do not cut
// cleanly (a size below 8 or past the end).
inline bool splitDatagrams(std::string_view bytes, std::vector<std::string_view>& out)
{
    out.clear();
    while (!bytes.empty())
    {
        std::uint32_t size = 0;
        if (bytes.size() < 8)
            return false;
        std::memcpy(&size, bytes.data(), sizeof size); // little-endian, as on this machine
        if (size < 8 || size > bytes.size())
            return false;
        out.push_back(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
    return true;
}

struct tagStreamComparison
{
    bool equal = false;
    std::size_t datagrams = 0; // in the line file
    std::size_t bytes = 0;
    std::string report; // one line: per type, what differs
};

// `sent[from..]` against `logged[skip..]`, type by type; see compareLineFile.
inline tagStreamComparison compareDatagrams(const std::vector<std::string_view>& sent, std::size_t from,
                                            const std::vector<std::string_view>& logged, std::size_t skip,
                                            bool tolerateLateStart)
{
    tagStreamComparison result;
    std::map<std::string_view, std::vector<std::string_view>> sentByType;
    std::map<std::string_view, std::vector<std::string_view>> loggedByType;
    for (std::size_t i = from; i < sent.size(); ++i)
        sentByType[sent[i].substr(4, 4)].push_back(sent[i]);
    for (std::size_t i = skip; i < logged.size(); ++i)
        loggedByType[logged[i].substr(4, 4)].push_back(logged[i]);
    for (std::string_view dgm : logged)
        result.bytes += dgm.size();
    result.datagrams = logged.size();

    std::ostringstream report;
    bool equal = true;
    for (const auto& [type, dgms] : loggedByType)
        if (sentByType.count(type) == 0)
        {
            equal = false;
            report << type << ": " << dgms.size() << " never sent; ";
        }
    for (const auto& [type, dgms] : sentByType)
    {
        const std::vector<std::string_view>& got = loggedByType[type];
        const std::size_t lacking = got.size() <= dgms.size() ? dgms.size() - got.size() : 0;
        bool same = got.size() <= dgms.size() && (lacking == 0 || tolerateLateStart);
        for (std::size_t i = 0; same && i < got.size(); ++i)
            same = got[i] == dgms[lacking + i];
        if (!same)
        {
            equal = false;
            report << type << ": " << got.size() << " logged of " << dgms.size() << " sent, differing; ";
        }
        else if (lacking > 0)
        {
            report << type << ": the first " << lacking << " before the line began; ";
        }
    }
    result.equal = equal;
    result.report = report.str();
    return result;
}

// `expected` from its first "#IIP" on (the parameter datagrams that begin a line) must be what
// `actual` holds, type by type. With `tolerateLateStart`, each type of `actual` may instead be a
// tail of that type in `expected` (a socket whose datagrams overtook the line's start): the
// report then names how many each type lacks at its head.
inline tagStreamComparison compareLineFile(std::string_view expected, std::string_view actual,
                                           bool tolerateLateStart = false)
{
    tagStreamComparison result;
    std::vector<std::string_view> sent;
    std::vector<std::string_view> logged;
    if (!splitDatagrams(expected, sent))
    {
        result.report = "the record does not cut into datagrams";
        return result;
    }
    if (!splitDatagrams(actual, logged))
    {
        result.report = "the line file does not cut into datagrams";
        return result;
    }
    std::size_t start = 0;
    while (start < sent.size() && sent[start].substr(4, 4) != "#IIP")
        ++start;
    return compareDatagrams(sent, start, logged, 0, tolerateLateStart);
}

// How many datagrams at the head of `logged` are the kept parameter copies a passive line begins
// with: a run of "#IIP", "#IOP" and "#SVP", each type at most once.
inline std::size_t keptCopiesAtHead(const std::vector<std::string_view>& logged)
{
    std::vector<std::string_view> seen;
    for (std::string_view dgm : logged)
    {
        const std::string_view type = dgm.substr(4, 4);
        const bool parameter = type == "#IIP" || type == "#IOP" || type == "#SVP";
        if (!parameter || std::find(seen.begin(), seen.end(), type) != seen.end())
            break;
        seen.push_back(type);
    }
    return seen.size();
}

// The check of qrx-linecheck: a line file of an active line (compareLineFile), or else of a
// passive one: the kept parameter copies (their header times restamped), then every datagram of
// the record from its first on.
inline tagStreamComparison checkLineFile(std::string_view record, std::string_view actual)
{
    tagStreamComparison active = compareLineFile(record, actual);
    std::vector<std::string_view> sent;
    std::vector<std::string_view> logged;
    if (active.equal || !splitDatagrams(record, sent) || !splitDatagrams(actual, logged))
        return active;
    const std::size_t copies = keptCopiesAtHead(logged);
    if (copies == 0)
        return active;
    tagStreamComparison passive = compareDatagrams(sent, 0, logged, copies, false);
    if (!passive.equal)
        return active;
    passive.report = "passive: " + std::to_string(copies) + " kept parameter copies ahead; " + passive.report;
    return passive;
}

} // namespace e2e
