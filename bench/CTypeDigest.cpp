#include "bench/CTypeDigest.h"

#include <cstring>
#include <fstream>
#include <vector>

bool CTypeDigest::digest(const std::string& path, Digests& out)
{
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> dgm;
    for (;;)
    {
        std::uint32_t size = 0;
        if (!in.read(reinterpret_cast<char*>(&size), sizeof size))
            return in.gcount() == 0;
        if (size < 8)
            return false;
        dgm.resize(size);
        std::memcpy(dgm.data(), &size, sizeof size);
        if (!in.read(dgm.data() + sizeof size, size - sizeof size))
            return false;
        tagDigest& d = out[std::string(dgm.data() + 4, 4)];
        ++d.count;
        d.bytes += size;
        for (char c : dgm)
            d.hash = (d.hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
}
