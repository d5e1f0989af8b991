#pragma once

#include "MessageDefragDemo/CDgmBytes.h"
#include "MessageDefragDemo/MessIdent.h"

#include <string>
#include <utility>
#include <vector>

// A set of partitions of one datagram, in key order (partition number ascending).
using FragmentSet = std::vector<std::pair<tagMessIdent, CDgmBytes>>;

// Joins partitions into one whole datagram with one allocation: partition 1 less its trailing
// size, then each later partition less its 24-byte header and partition record, less the
// repeated common part, and less its trailing size; then partition record {1,1} and the new
// size at both ends. Every function returns an empty datagram when the join is impossible.
class CDgmJoiner
{
public:
    // A complete set: partitions 1..n, n equal to partition 1's count.
    static CDgmBytes join(const FragmentSet& set);

    // An incomplete water-column set: each missing partition up to `numOfDgms` becomes a run
    // of 0x80 as long as partition 1's payload; offset 42 is marked 100. Notes go to `text`.
    static CDgmBytes joinWithDummies(const FragmentSet& set, int numOfDgms, std::string& text);

    // An incomplete water-column set joined from the partitions present; offset 42 marked 101.
    static CDgmBytes joinPresent(const FragmentSet& set);
};
