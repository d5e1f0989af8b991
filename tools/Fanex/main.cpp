// Fanex: stand-in for the suite's distribution child program. It records its arguments, one
// per line, and then waits until it is ended (SIGTERM, SIGKILL). With FANEX_RECORD set, the
// record goes to that file, replaced as a whole (written beside it, then renamed), so a reader
// never sees half a record; otherwise to standard output.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace
{

std::string recordOf(int argc, char** argv)
{
    std::string record;
    for (int i = 1; i < argc; ++i)
        record.append(argv[i]).append("\n");
    return record;
}

bool writeRecord(const std::string& path, const std::string& record)
{
    const std::string partial = path + ".part." + std::to_string(::getpid());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << record;
        out.close();
        if (!out)
        {
            std::cerr << "Fanex: cannot write " << partial << "\n";
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0)
    {
        std::cerr << "Fanex: cannot rename " << partial << " to " << path << ": " << std::strerror(errno)
                  << "\n";
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string record = recordOf(argc, argv);
    const char* path = std::getenv("FANEX_RECORD");
    if (path && *path)
    {
        if (!writeRecord(path, record))
            return 1;
    }
    else
    {
        std::cout << record << std::flush;
    }
    for (;;)
        ::pause();
}
