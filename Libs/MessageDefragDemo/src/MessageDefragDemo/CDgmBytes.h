#pragma once

#include <cstring>
#include <memory>

// One received datagram: a heap byte array and its length. It is allocated once where the
// bytes are received and then moved, never copied, through the queues, the checks, the
// reassembly engine and into the signal.
class CDgmBytes
{
public:
    CDgmBytes() = default;
    CDgmBytes(std::unique_ptr<char[]> data, int len) : m_data(std::move(data)), m_len(len) {}

    // A new array holding a copy of `len` bytes (for tests and for callers handing over a view).
    static CDgmBytes copyOf(const void* bytes, int len)
    {
        std::unique_ptr<char[]> data(new char[len > 0 ? len : 1]);
        if (len > 0)
            std::memcpy(data.get(), bytes, static_cast<size_t>(len));
        return CDgmBytes(std::move(data), len > 0 ? len : 0);
    }

    CDgmBytes(CDgmBytes&&) noexcept = default;
    CDgmBytes& operator=(CDgmBytes&&) noexcept = default;
    CDgmBytes(const CDgmBytes&) = delete;
    CDgmBytes& operator=(const CDgmBytes&) = delete;

    char* data() const { return m_data.get(); }
    int length() const { return m_len; }
    bool empty() const { return m_len <= 0; }

    // Hands the array over, e.g. to a signal; leaves this empty.
    std::unique_ptr<char[]> release()
    {
        m_len = 0;
        return std::move(m_data);
    }

private:
    std::unique_ptr<char[]> m_data;
    int m_len = 0;
};
