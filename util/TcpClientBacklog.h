#pragma once
// The one bound on what a local TCP client that does not read may have queued, shared by the
// program's TCP broadcast server and the land emulators' servers.

#include <cstddef>

constexpr std::size_t kDefaultTcpClientBacklog = 16u * 1024u * 1024u;

// QRX_TCP_CLIENT_BACKLOG in bytes; the default when unset or not a positive number.
std::size_t tcpClientBacklogLimit();
