#include "db/Utf8Text.h"

namespace
{

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Length of the character that a lead byte starts; 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 0;
}

} // namespace

std::string utf8Prefix(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    // Only a cut in front of a continuation byte can split a character.
    if (isContinuation(static_cast<unsigned char>(text[cut]))) {
        std::size_t lead = cut;
        while (lead > 0 && cut - lead < 3 && isContinuation(static_cast<unsigned char>(text[lead - 1])))
            --lead;
        if (lead > 0) {
            const std::size_t start = lead - 1;
            const std::size_t length = sequenceLength(static_cast<unsigned char>(text[start]));
            if (length > cut - start)
                cut = start;
        }
    }
    return text.substr(0, cut);
}
