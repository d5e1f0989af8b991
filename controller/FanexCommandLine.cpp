#include "controller/FanexCommandLine.h"

#include <cstdint>
#include <cstdlib>

std::string fanexProgramFromEnvironment()
{
    const char* program = std::getenv("QRX_FANEX_PROGRAM");
    return program != nullptr && *program != '\0' ? program : "./Fanex";
}

std::string fanexCommandPort(const std::string& processName)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : processName)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return std::to_string(hash % 1000 + 54000);
}

bool fanexGetsPuAddress(int puTcp, int mrzTcp, int wcolTcp, int miscTcp, int wcolDist)
{
    if (puTcp == 1)
        return true;
    const long sum = static_cast<long>(mrzTcp) + puTcp + miscTcp + (wcolTcp != 0 && wcolDist != 0 ? 1 : 0);
    return sum != 0;
}

std::vector<std::string> fanexArguments(const tagFanexArgs& args)
{
    std::vector<std::string> argv = {args.program,
                                     "-model",
                                     std::to_string(args.model),
                                     "-serial",
                                     std::to_string(args.serial),
                                     "-mcastIP",
                                     args.mcastAddress,
                                     "-mcastport",
                                     std::to_string(args.mcastPort),
                                     "-cmdport",
                                     args.commandPort};
    if (args.withPuAddress)
    {
        argv.emplace_back("-puip");
        argv.push_back(args.puAddress);
    }
    if (args.multi)
        argv.emplace_back("-multi");
    return argv;
}
