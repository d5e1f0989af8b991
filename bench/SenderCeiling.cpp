#include "bench/SenderCeiling.h"

#include "tools/sounder-sim/CSimProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

double senderCeilingMBps(std::vector<std::string> simArgs, const std::string& folder)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no UDP socket for the sender's ceiling");
    }
    const std::string record = folder + "/qrx-bench-ceiling.bin";
    simArgs.insert(simArgs.end(), {"--port", std::to_string(ntohs(at.sin_port)), "--fingerprints", record});
    CSimProcess sim(simArgs);
    const int rc = sim.wait();
    ::close(fd);
    std::filesystem::remove(record);
    if (rc != 0)
        throw std::runtime_error("sounder-sim failed: " + sim.output());
    const auto sent = sim.sentFields();
    return sent.at("seconds") > 0 ? sent.at("wire_bytes") / sent.at("seconds") / 1e6 : 0;
}
