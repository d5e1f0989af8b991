#pragma once
// Cuts a large datagram into parts that each fit one UDP datagram. Every part is a datagram of
// its own: the original 20-byte header with the part's length as size, the partition record
// {numOfDgms, dgmNum} at offset 20, a slice of the original bytes and a trailing size.

#include <QByteArray>

#include <vector>

// The most bytes of the original that one part carries.
constexpr int kPartitionPayload = 64020;

// A datagram whose size field or whose length is at most kPartitionPayload comes back whole.
// Otherwise part 1 is the first kPartitionPayload bytes (its own header and partition record
// rewritten) plus a trailing size; each later part is the header, its partition record and
// the next slice; the last part ends with the original's trailing size, rewritten to the
// part's length. A last slice of fewer than 4 bytes would split that trailing size, so it is
// joined to the part before it.
std::vector<QByteArray> partitionDatagram(const QByteArray& data);
