// qrx-suitedb: creates a suite database with demo rows for one sounder and the ODBC files
// that publish it as the data source "VIZEZ"; prints the environment to use it.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tools/qrx-suitedb/CSuiteDbBuilder.h"

namespace
{

const char* const kUsage =
    "Usage: qrx-suitedb <folder> [options]\n"
    "Creates <folder>/orv.db, <folder>/odbc.ini and <folder>/odbcinst.ini and prints the\n"
    "environment lines that make the data source VIZEZ find them.\n"
    "Options:\n"
    "  --process NAME        process name of the logger (default QRX_DEMO)\n"
    "  --model CODE          sounder model code\n"
    "  --serial N            sounder serial number (default 40)\n"
    "  --sounder-name NAME   name in the sounder status table (default <model>_<serial>)\n"
    "  --mcast GROUP:PORT    processing-unit multicast group and base port (default 127.0.0.1:6020)\n"
    "  --multisocket 0|1     one socket per port P, P+1, P+2 (default 0)\n"
    "  --pu-ip ADDR          processing-unit address (default 127.0.0.1)\n"
    "  --pu-slave-ip ADDR    second processing-unit address (default none)\n"
    "  --dist DATAGRAM,IP,PORT[,MODE[,PARAM[,UDP_TCP]]]\n"
    "                        a datagram subscription row; repeatable (default none)\n"
    "  --token NAME=VALUE    replace or add a parameter token; repeatable\n"
    "  --driver PATH         SQLite ODBC driver library\n";

int toInt(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 0x7fffffff)
        throw std::invalid_argument(option + ": not a number: " + text);
    return static_cast<int>(value);
}

void parseMcast(const std::string& text, suitedb::tagSuiteDbOptions& options)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("--mcast: expected GROUP:PORT, got " + text);
    options.mcastGroup = text.substr(0, colon);
    options.mcastPort = toInt("--mcast", text.substr(colon + 1));
}

// Returns the folder; fills the options.
std::string parseArguments(int argc, char** argv, suitedb::tagSuiteDbOptions& options)
{
    std::string folder;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
            throw std::invalid_argument("");
        if (arg.rfind("--", 0) != 0)
        {
            if (!folder.empty())
                throw std::invalid_argument("more than one folder given");
            folder = arg;
            continue;
        }
        if (i + 1 >= argc)
            throw std::invalid_argument(arg + ": value missing");
        const std::string value = argv[++i];
        if (arg == "--process")
            options.processName = value;
        else if (arg == "--model")
            options.modelCode = toInt(arg, value);
        else if (arg == "--serial")
            options.serialNumber = toInt(arg, value);
        else if (arg == "--sounder-name")
            options.sounderName = value;
        else if (arg == "--mcast")
            parseMcast(value, options);
        else if (arg == "--multisocket")
            options.multisocket = toInt(arg, value);
        else if (arg == "--pu-ip")
            options.puIp = value;
        else if (arg == "--pu-slave-ip")
            options.puSlaveIp = value;
        else if (arg == "--dist")
            options.dist.push_back(suitedb::CSuiteDbBuilder::parseDist(value));
        else if (arg == "--token")
            options.tokens.push_back(suitedb::CSuiteDbBuilder::parseToken(value));
        else if (arg == "--driver")
            options.driver = value;
        else
            throw std::invalid_argument("unknown option " + arg);
    }
    if (folder.empty())
        throw std::invalid_argument("no folder given");
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    suitedb::tagSuiteDbOptions options;
    std::string folder;
    try
    {
        folder = parseArguments(argc, argv, options);
    }
    catch (const std::invalid_argument& e)
    {
        if (*e.what())
            std::cerr << "qrx-suitedb: " << e.what() << "\n";
        std::cerr << kUsage;
        return 2;
    }
    try
    {
        const suitedb::tagSuiteDbFiles files = suitedb::CSuiteDbBuilder(options).create(folder);
        std::cout << suitedb::CSuiteDbBuilder::environmentLines(files);
    }
    catch (const std::exception& e)
    {
        std::cerr << "qrx-suitedb: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
