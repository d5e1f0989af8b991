#pragma once
// Test byte strings to and from the reassembly engine's datagram buffers.

#include "MessageDefragDemo/CDgmBytes.h"

#include <cstddef>
#include <string>

namespace qrxtest
{

inline CDgmBytes bytesOf(const std::string& text)
{
    return CDgmBytes::copyOf(text.data(), static_cast<int>(text.size()));
}

inline std::string asString(const CDgmBytes& dgm)
{
    return std::string(dgm.data(), static_cast<std::size_t>(dgm.length()));
}

} // namespace qrxtest
