#include "tests/NimbaraConnector/HttpTestServer.h"

#include <boost/asio.hpp>
#include <cpprest/http_listener.h>

#include <stdexcept>

namespace qrxtest
{

namespace
{

uint16_t freeTcpPort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

} // namespace

using web::http::experimental::listener::http_listener;

HttpTestServer::HttpTestServer()
{
    for (int attempt = 0; attempt < 5 && !m_listener; ++attempt)
    {
        m_port = freeTcpPort();
        try
        {
            open();
        }
        catch (const std::exception&)
        {
            m_listener.reset();
        }
    }
    if (!m_listener)
        throw std::runtime_error("HttpTestServer: no port to listen on");
    m_closer = std::thread([this] { closerLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_closer.join();
    if (!m_closed)
        m_listener->close().wait();
    m_hung.clear();
}

void HttpTestServer::open()
{
    auto listener = std::make_unique<http_listener>("http://127.0.0.1:" + std::to_string(m_port) + "/");
    listener->support([this](web::http::http_request request) { handle(std::move(request)); });
    listener->open().wait();
    m_listener = std::move(listener);
}

void HttpTestServer::script(std::vector<Answer> answers)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_held.empty(); });
    m_script.assign(answers.begin(), answers.end());
    if (m_closed)
    {
        open();
        m_closed = false;
    }
}

void HttpTestServer::setErrorBody(std::string json)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorBody = std::move(json);
}

std::vector<HttpTestServer::tagRequest> HttpTestServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::size_t HttpTestServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

void HttpTestServer::handle(web::http::http_request request)
{
    tagRequest record;
    record.method = request.method();
    record.path = request.relative_uri().path();
    record.query = request.relative_uri().query();
    record.contentType = request.headers().content_type();
    record.body = request.extract_string(true).get();

    Answer answer = Answer::Ok;
    std::string errorBody;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(record);
        if (!m_script.empty())
        {
            answer = m_script.front();
            m_script.pop_front();
        }
        if (answer == Answer::Close)
            m_held.push_back(std::make_unique<web::http::http_request>(request));
        if (answer == Answer::Hang)
            m_hung.push_back(std::make_unique<web::http::http_request>(request));
        errorBody = m_errorBody;
    }
    if (answer == Answer::Close)
        m_wake.notify_all();
    else if (answer == Answer::Ok)
        request.reply(web::http::status_codes::OK);
    else if (answer == Answer::ServerError && errorBody.empty())
        request.reply(web::http::status_codes::InternalError);
    else if (answer == Answer::ServerError)
        request.reply(web::http::status_codes::InternalError, errorBody, "application/json");
}

void HttpTestServer::closerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop)
    {
        m_wake.wait(lock, [this] { return m_stop || !m_held.empty(); });
        if (m_held.empty())
            continue;
        // Closing the listener drops the connections of the requests it still holds.
        lock.unlock();
        m_listener->close().wait();
        lock.lock();
        m_held.clear();
        m_closed = true;
        m_wake.notify_all();
    }
}

} // namespace qrxtest
