#include "net/CTcpFrameParser.h"

#include "util/VlallTypes.h"

#include <algorithm>
#include <cstring>

namespace ua
{
namespace pusocktcp
{

void frame_parser::reset()
{
    m_headerFill = 0;
    m_record = tcp_record();
    m_filled = 0;
    m_failed = false;
    m_badLength = 0;
}

std::size_t frame_parser::take_header(const char* data, std::size_t len)
{
    const std::size_t used = std::min(len, sizeof(m_header) - m_headerFill);
    std::memcpy(m_header + m_headerFill, data, used);
    m_headerFill += used;
    if (m_headerFill < sizeof(m_header))
        return used;

    m_headerFill = 0;
    const std::uint32_t length = vlall::readLE<std::uint32_t>(m_header);
    if (length < vlall::MIN_FRAMED_LENGTH || length > vlall::MAX_FRAMED_LENGTH)
    {
        m_failed = true;
        m_badLength = length;
        return used;
    }
    // The record is allocated once at its full length and filled in place.
    m_record.bytes.reset(new char[length]);
    m_record.length = length;
    std::memcpy(m_record.bytes.get(), m_header, sizeof(m_header));
    m_filled = sizeof(m_header);
    return used;
}

std::size_t frame_parser::take_body(const char* data, std::size_t len)
{
    const std::size_t used = std::min(len, m_record.length - m_filled);
    std::memcpy(m_record.bytes.get() + m_filled, data, used);
    m_filled += used;
    return used;
}

} // namespace pusocktcp
} // namespace ua
