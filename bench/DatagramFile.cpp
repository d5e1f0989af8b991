#include "bench/DatagramFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

bool readDatagrams(const std::string& path,
                   const std::function<void(const char* dgm, std::size_t len)>& onDatagram)
{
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
        onDatagram(dgm.data(), dgm.size());
    }
}
