#pragma once
// The broadcast server's set of connected clients (internal to net/): hands every datagram to
// every client in one order, drops failed and overloaded clients, and tells the owner who is
// connected.

#include "net/CTcpConnection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ua
{
namespace pusocktcp
{

class connection_manager
{
public:
    using connections_handler = std::function<void(const std::vector<std::string>&)>;
    using log_handler = std::function<void(const std::string&)>;

    void set_connections_handler(connections_handler handler);
    void set_log_handler(log_handler handler);

    void start(const std::shared_ptr<client_connection>& connection);
    // Queues the datagram for every client, in the same order for all of them.
    void write(const std::string& dgm);
    // Drops a client whose write failed (or that fell too far behind).
    void drop(const std::shared_ptr<client_connection>& connection, const boost::system::error_code& ec);
    void stop_all();
    // Stops every client and forgets the callbacks: nothing is reported after this returns.
    void shut_down();

    // Passes a non-empty text to the log callback when one is set.
    void report(const std::string& text);

private:
    void remove(const std::shared_ptr<client_connection>& connection, const boost::system::error_code& ec);
    void notify();

    // Guards the set and the callbacks. Recursive: the callbacks run with it held and may call back in.
    std::recursive_mutex m_lock;
    std::set<std::shared_ptr<client_connection>> m_connections;
    connections_handler m_onConnections;
    log_handler m_onLog;
};

} // namespace pusocktcp
} // namespace ua
