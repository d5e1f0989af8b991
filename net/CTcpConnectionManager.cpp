#include "net/CTcpConnectionManager.h"

#include <boost/asio/error.hpp>

namespace ua
{
namespace pusocktcp
{

namespace
{

using lock_type = std::lock_guard<std::recursive_mutex>;

std::string writeErrorText(const boost::system::error_code& ec)
{
    return "Error in interface write: " + ec.message() + ". Code: " + ec.category().name() + ":" +
           std::to_string(ec.value()) + "\n";
}

} // namespace

void connection_manager::set_connections_handler(connections_handler handler)
{
    lock_type lock(m_lock);
    m_onConnections = std::move(handler);
}

void connection_manager::set_log_handler(log_handler handler)
{
    lock_type lock(m_lock);
    m_onLog = std::move(handler);
}

void connection_manager::start(const std::shared_ptr<client_connection>& connection)
{
    lock_type lock(m_lock);
    m_connections.insert(connection);
    notify();
}

void connection_manager::write(const std::string& dgm)
{
    lock_type lock(m_lock);
    if (m_connections.empty())
        return;
    // One shared copy for all clients; it lives until the last client has written it.
    const auto shared = std::make_shared<const std::string>(dgm);
    std::vector<std::shared_ptr<client_connection>> overloaded;
    for (const auto& connection : m_connections)
    {
        if (!connection->write(shared))
            overloaded.push_back(connection);
    }
    for (const auto& connection : overloaded)
        remove(connection, make_error_code(boost::asio::error::no_buffer_space));
}

void connection_manager::drop(const std::shared_ptr<client_connection>& connection,
                              const boost::system::error_code& ec)
{
    lock_type lock(m_lock);
    remove(connection, ec);
}

void connection_manager::remove(const std::shared_ptr<client_connection>& connection,
                                const boost::system::error_code& ec)
{
    if (m_connections.erase(connection) == 0)
        return; // already dropped, or stopped with all the others
    report(writeErrorText(ec));
    try
    {
        connection->stop();
        notify();
    }
    catch (const std::exception& e)
    {
        report(std::string("Interface write: ") + e.what());
    }
}

void connection_manager::stop_all()
{
    lock_type lock(m_lock);
    for (const auto& connection : m_connections)
        connection->stop();
    m_connections.clear();
    notify();
}

void connection_manager::shut_down()
{
    lock_type lock(m_lock);
    m_onConnections = nullptr;
    m_onLog = nullptr;
    for (const auto& connection : m_connections)
        connection->stop();
    m_connections.clear();
}

void connection_manager::report(const std::string& text)
{
    lock_type lock(m_lock);
    try
    {
        if (m_onLog && !text.empty())
            m_onLog(text);
    }
    catch (...)
    {
        // A failing log callback has nowhere to report to; the server goes on.
    }
}

void connection_manager::notify()
{
    if (!m_onConnections)
        return;
    std::vector<std::string> clients;
    clients.reserve(m_connections.size());
    for (const auto& connection : m_connections)
        clients.push_back(connection->remote_address() + ":" + connection->remote_port());
    try
    {
        m_onConnections(clients);
    }
    catch (const std::exception& e)
    {
        report(std::string("connection_manager::notify Standard exception: ") + e.what());
    }
    catch (...)
    {
        report("connection_manager::notify Unknown exception");
    }
}

} // namespace pusocktcp
} // namespace ua
