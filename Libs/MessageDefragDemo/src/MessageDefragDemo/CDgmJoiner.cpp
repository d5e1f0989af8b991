#include "MessageDefragDemo/CDgmJoiner.h"

#include "util/VlallTypes.h"

#include <climits>
#include <cstring>

namespace
{
constexpr int kHeaderAndPartition = vlall::OFS_CMN_PART; // header and partition record
constexpr int kTrailer = vlall::TRAILER_SIZE;
constexpr int kOffNumOfDgms = vlall::OFS_NUM_OF_DGMS;
constexpr int kOffDgmNum = vlall::OFS_DGM_NUM;
constexpr int kOffMwcMark = 42; // set to 100 (dummy data) or 101 (partitions present) by a reconstruction
constexpr char kDummyByte = static_cast<char>(0x80);

// One run of the joined datagram: bytes of a partition, or a dummy run when `bytes` is null.
struct tagPiece
{
    const char* bytes;
    long long len;
};

class CPlan
{
public:
    void add(const char* bytes, long long len)
    {
        m_pieces.push_back({bytes, len});
        m_total += len;
    }

    // Allocates once, copies the pieces and closes the datagram as a whole one.
    CDgmBytes build(int mark) const
    {
        const long long total = m_total + kTrailer;
        if (total < kHeaderAndPartition + kTrailer || total > INT_MAX)
            return {};
        std::unique_ptr<char[]> out(new char[static_cast<size_t>(total)]);
        char* at = out.get();
        for (const tagPiece& piece : m_pieces)
        {
            if (piece.bytes)
                std::memcpy(at, piece.bytes, static_cast<size_t>(piece.len));
            else
                std::memset(at, kDummyByte, static_cast<size_t>(piece.len));
            at += piece.len;
        }
        const auto size = static_cast<std::uint32_t>(total);
        vlall::writeLE<std::uint16_t>(out.get() + kOffNumOfDgms, 1);
        vlall::writeLE<std::uint16_t>(out.get() + kOffDgmNum, 1);
        vlall::writeLE<std::uint32_t>(out.get(), size);
        vlall::writeLE<std::uint32_t>(out.get() + (total - kTrailer), size);
        if (mark != 0 && total >= kOffMwcMark + 2)
            vlall::writeLE<std::uint16_t>(out.get() + kOffMwcMark, static_cast<std::uint16_t>(mark));
        return CDgmBytes(std::move(out), static_cast<int>(total));
    }

private:
    std::vector<tagPiece> m_pieces;
    long long m_total = 0;
};

// Length of the common part that later partitions repeat (0 when they do not).
int repeatedCmnLength(const tagMessIdent& key, const CDgmBytes& first)
{
    return key.versionFlag ? cmnPartSize(first.data(), first.length()) : 0;
}

// Adds partition 1 (less its trailing size); false when it cannot hold its own header.
bool addFirst(CPlan& plan, const FragmentSet& set)
{
    if (set.empty() || set.front().first.dgmNum != 1)
        return false;
    const CDgmBytes& first = set.front().second;
    if (first.length() < kHeaderAndPartition + kTrailer)
        return false;
    plan.add(first.data(), first.length() - kTrailer);
    return true;
}

// Adds a later partition without its header, partition record, repeated common part and
// trailing size; false when it is shorter than what is dropped.
bool addLater(CPlan& plan, const tagMessIdent& key, const CDgmBytes& part, int& cmnLength)
{
    if (isType(key.dgmType, "#MST"))
        cmnLength = cmnPartSize(part.data(), part.length());
    const long long drop = kHeaderAndPartition + cmnLength;
    const long long keep = part.length() - drop - kTrailer;
    if (keep < 0)
        return false;
    plan.add(part.data() + drop, keep);
    return true;
}
} // namespace

CDgmBytes CDgmJoiner::join(const FragmentSet& set)
{
    CPlan plan;
    if (!addFirst(plan, set))
        return {};
    const tagMessIdent& firstKey = set.front().first;
    // A set judged complete by partitions that disagree with partition 1's count is no datagram.
    if (set.size() != firstKey.numOfDgms)
        return {};
    int cmnLength = repeatedCmnLength(firstKey, set.front().second);
    for (size_t i = 1; i < set.size(); ++i)
    {
        if (!addLater(plan, set[i].first, set[i].second, cmnLength))
            return {};
    }
    return plan.build(0);
}

CDgmBytes CDgmJoiner::joinWithDummies(const FragmentSet& set, int numOfDgms, std::string& text)
{
    CPlan plan;
    if (!addFirst(plan, set))
    {
        text += "Error, datagram reconstruct is aborted as the first fragment was not found first. \n";
        return {};
    }
    const tagMessIdent& firstKey = set.front().first;
    const CDgmBytes& first = set.front().second;
    int cmnLength = repeatedCmnLength(firstKey, first);
    const long long dummyLength =
        first.length() - static_cast<long long>(kHeaderAndPartition + kTrailer) - cmnLength;
    const int lastPresent = set.back().first.dgmNum;
    size_t next = 1;
    for (int k = 2; k <= numOfDgms; ++k)
    {
        if (next < set.size() && set[next].first.dgmNum == k)
        {
            if (!addLater(plan, set[next].first, set[next].second, cmnLength))
                return {};
            ++next;
            continue;
        }
        text += (k > lastPresent ? "Missing end fragment no: " : "Missing fragment no: ") +
                std::to_string(k) + ". Using dummy data\n";
        plan.add(nullptr, dummyLength > 0 ? dummyLength : 0);
    }
    return plan.build(100);
}

CDgmBytes CDgmJoiner::joinPresent(const FragmentSet& set)
{
    CPlan plan;
    if (!addFirst(plan, set))
        return {};
    int cmnLength = repeatedCmnLength(set.front().first, set.front().second);
    for (size_t i = 1; i < set.size(); ++i)
    {
        if (!addLater(plan, set[i].first, set[i].second, cmnLength))
            return {};
    }
    return plan.build(101);
}
