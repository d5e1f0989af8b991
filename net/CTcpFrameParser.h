#pragma once
// Cuts a TCP byte stream into length-framed records: each record is led by its length as a
// little-endian uint32 that counts the 4 length bytes themselves; valid lengths are 4 to
// 0x4FFFF. The parser knows nothing about sockets, so it is fed whatever a read returned.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ua
{
namespace pusocktcp
{

// One whole record, its length field included, in an array of exactly its size (allocated
// once, never copied again: it can travel on as it is).
struct tcp_record
{
    std::unique_ptr<char[]> bytes;
    std::size_t length = 0;

    const char* data() const { return bytes.get(); }
    std::size_t size() const { return length; }
};

class frame_parser
{
public:
    // Feeds received bytes. Each completed record goes to `on_record` as a tcp_record holding
    // all its bytes, length field included. Returns false when a length outside 4 to
    // 0x4FFFF was read: the stream is out of step, the rest of `data` is ignored and the
    // parser stays failed until reset().
    template <class OnRecord> bool feed(const char* data, std::size_t len, OnRecord&& on_record)
    {
        while (len > 0 && !m_failed)
        {
            const std::size_t used = m_record.bytes ? take_body(data, len) : take_header(data, len);
            data += used;
            len -= used;
            if (m_record.bytes && m_filled == m_record.length)
            {
                m_filled = 0;
                on_record(std::move(m_record));
                m_record = tcp_record();
            }
        }
        return !m_failed;
    }

    // Forgets any partial record and a failure (a new connection starts a new stream).
    void reset();

    bool failed() const { return m_failed; }
    // The length that put the stream out of step.
    std::uint32_t bad_length() const { return m_badLength; }
    // True while no record is partly read.
    bool idle() const { return !m_record.bytes && m_headerFill == 0; }
    // True once a record's length is read and its body is being read.
    bool reading_body() const { return m_record.bytes != nullptr; }

private:
    std::size_t take_header(const char* data, std::size_t len);
    std::size_t take_body(const char* data, std::size_t len);

    char m_header[4] = {};
    std::size_t m_headerFill = 0;
    tcp_record m_record;      // the record being read, sized to its length
    std::size_t m_filled = 0; // bytes of m_record received
    bool m_failed = false;
    std::uint32_t m_badLength = 0;
};

} // namespace pusocktcp
} // namespace ua
