#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

// The most recent water-column datagrams, held while water-column logging is
// off so that switching it on writes the water column from just before the
// switch. A fixed number of slots, oldest first; a full ring reuses the oldest
// slot, and a slot keeps its memory, so holding a datagram allocates only while
// the slots grow to the datagram size.
//
// The ring's mutex guards every operation; the line preparation empties the
// ring and keeps it locked while it prepares the next line (clearAndLock()).
class CWaterColumnRing
{
public:
    explicit CWaterColumnRing(std::size_t capacity);

    std::size_t capacity() const { return m_slots.size(); }
    std::size_t size() const;

    // Holds a copy of one datagram; with capacity 0 nothing is held.
    void push(const char* data, std::size_t len);

    // Hands each held datagram to `write`, oldest first, and empties the ring.
    // Returns how many were handed on.
    std::size_t drain(const std::function<void(const char* data, std::size_t len)>& write);

    void clear();

    // Empties the ring and returns its lock held; the operations above must
    // not be called until it is released.
    std::unique_lock<std::mutex> clearAndLock();

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<char>> m_slots;
    std::size_t m_first = 0; // oldest slot
    std::size_t m_count = 0;
};
