#pragma once
// The machine's network adapters as the multicast joins need them.

#include <functional>
#include <string>
#include <vector>

namespace platform
{

struct tagAdapterAddress
{
    std::string name; // interface name, e.g. "eth0"
    std::string ipv4; // its first IPv4 address, dotted
};

// Adapters that are up and multicast-capable with an IPv4 address other than 0.0.0.0; one entry
// per adapter, with the first IPv4 address the system lists for it.
std::vector<tagAdapterAddress> multicastAdapters();

// Replaces the system's adapter list (tests use it to keep joins on loopback); an empty function
// restores the system's list.
using AdapterLister = std::function<std::vector<tagAdapterAddress>()>;
void setAdapterLister(AdapterLister lister);

} // namespace platform
