#pragma once
// Reading back what a test's program or helper wrote.

#include <fstream>
#include <sstream>
#include <string>

namespace qrxtest
{

// The whole file, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace qrxtest
