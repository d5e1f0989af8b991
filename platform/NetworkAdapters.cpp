#include "platform/NetworkAdapters.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>

namespace platform
{
namespace
{

bool usable(const ifaddrs& entry)
{
    if (!entry.ifa_addr || entry.ifa_addr->sa_family != AF_INET)
        return false;
    if (!(entry.ifa_flags & IFF_UP) || !(entry.ifa_flags & IFF_MULTICAST))
        return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr);
    return in->sin_addr.s_addr != htonl(INADDR_ANY);
}

std::string dotted(const sockaddr* addr)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    return text;
}

// "eth0:1" is an address alias of "eth0": one join per device.
std::string deviceName(const char* name)
{
    const std::string text = name ? name : "";
    return text.substr(0, text.find(':'));
}

std::mutex g_listerMutex; // guards g_lister
AdapterLister g_lister;

std::vector<tagAdapterAddress> systemAdapters()
{
    std::vector<tagAdapterAddress> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return adapters;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        if (!usable(*entry))
            continue;
        const std::string name = deviceName(entry->ifa_name);
        const bool known = std::any_of(adapters.begin(), adapters.end(),
                                       [&name](const tagAdapterAddress& a) { return a.name == name; });
        if (!known)
            adapters.push_back({name, dotted(entry->ifa_addr)});
    }
    ::freeifaddrs(list);
    return adapters;
}

} // namespace

std::vector<tagAdapterAddress> multicastAdapters()
{
    AdapterLister lister;
    {
        std::lock_guard<std::mutex> lock(g_listerMutex);
        lister = g_lister;
    }
    return lister ? lister() : systemAdapters();
}

void setAdapterLister(AdapterLister lister)
{
    std::lock_guard<std::mutex> lock(g_listerMutex);
    g_lister = std::move(lister);
}

} // namespace platform
