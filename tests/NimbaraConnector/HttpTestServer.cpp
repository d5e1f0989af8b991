#include "tests/NimbaraConnector/HttpTestServer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <future>
#include <istream>
#include <sstream>

namespace qrxtest
{

namespace asio = boost::asio;
using asio::ip::tcp;

namespace
{

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

// One connection: reads a request (head, then a Content-Length body), hands it to the server
// for its answer and, after a 200 or 500, reads the next one. I/O thread only.
class HttpTestServer::CSession : public std::enable_shared_from_this<CSession>
{
public:
    CSession(HttpTestServer& server, tcp::socket socket) : m_server(server), m_socket(std::move(socket)) {}

    void start() { readHead(); }

    void answer(Answer answer)
    {
        if (answer == Answer::Ok || answer == Answer::ServerError)
        {
            const auto self = shared_from_this();
            m_reply = answer == Answer::Ok ? std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
                                           : m_server.errorReply();
            asio::async_write(m_socket, asio::buffer(m_reply),
                              [self](const boost::system::error_code& error, std::size_t)
                              {
                                  if (!error)
                                      self->readHead();
                              });
            return;
        }
        if (answer == Answer::Close || answer == Answer::Drop)
            close();
    }

    void close()
    {
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

private:
    void readHead()
    {
        const auto self = shared_from_this();
        asio::async_read_until(m_socket, m_buffer, "\r\n\r\n",
                               [self](const boost::system::error_code& error, std::size_t headSize)
                               {
                                   if (!error)
                                       self->parseHead(headSize);
                               });
    }

    void parseHead(std::size_t headSize)
    {
        std::string head(asio::buffers_begin(m_buffer.data()),
                         asio::buffers_begin(m_buffer.data()) + static_cast<std::ptrdiff_t>(headSize));
        m_buffer.consume(headSize);
        std::istringstream lines(head);
        std::string line;
        std::getline(lines, line);
        std::istringstream requestLine(line);
        m_request = tagRequest();
        std::string target;
        requestLine >> m_request.method >> target;
        const auto question = target.find('?');
        m_request.path = target.substr(0, question);
        if (question != std::string::npos)
            m_request.query = target.substr(question + 1);
        std::size_t length = 0;
        while (std::getline(lines, line))
        {
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string name = lowered(line.substr(0, colon));
            const std::string value = trimmed(line.substr(colon + 1));
            if (name == "content-length")
                length = std::strtoull(value.c_str(), nullptr, 10);
            else if (name == "content-type")
                m_request.contentType = value;
        }
        readBody(length);
    }

    void readBody(std::size_t length)
    {
        const std::size_t buffered = std::min(length, m_buffer.size());
        const auto self = shared_from_this();
        asio::async_read(m_socket, m_buffer, asio::transfer_exactly(length - buffered),
                         [self, length](const boost::system::error_code& error, std::size_t)
                         {
                             if (error)
                                 return;
                             self->m_request.body.assign(asio::buffers_begin(self->m_buffer.data()),
                                                         asio::buffers_begin(self->m_buffer.data()) +
                                                             static_cast<std::ptrdiff_t>(length));
                             self->m_buffer.consume(length);
                             self->answer(self->m_server.nextAnswer(self->m_request, self));
                         });
    }

    HttpTestServer& m_server;
    tcp::socket m_socket;
    asio::streambuf m_buffer;
    tagRequest m_request;
    std::string m_reply;
};

HttpTestServer::HttpTestServer()
{
    listen();
    m_port = m_acceptor.local_endpoint().port();
    accept();
    m_thread = std::thread(
        [this]
        {
            pthread_setname_np(pthread_self(), "http-test-io");
            m_io.run();
        });
}

HttpTestServer::~HttpTestServer()
{
    onIoThread(
        [this]
        {
            boost::system::error_code ignored;
            m_acceptor.close(ignored);
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const std::weak_ptr<CSession>& weak : m_sessions)
                if (const auto session = weak.lock())
                    session->close();
            m_hung.clear();
        });
    m_io.stop();
    m_thread.join();
}

template <class Work>
void HttpTestServer::onIoThread(Work work)
{
    std::promise<void> done;
    asio::post(m_io,
               [&]
               {
                   work();
                   done.set_value();
               });
    done.get_future().wait();
}

void HttpTestServer::listen()
{
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), m_port);
    m_acceptor.open(endpoint.protocol());
    m_acceptor.set_option(tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen();
}

void HttpTestServer::accept()
{
    m_acceptor.async_accept(
        [this](const boost::system::error_code& error, tcp::socket socket)
        {
            if (error)
                return; // closed: a Close, or the end of the server
            const auto session = std::make_shared<CSession>(*this, std::move(socket));
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_connections;
                m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(),
                                                [](const std::weak_ptr<CSession>& weak) { return weak.expired(); }),
                                 m_sessions.end());
                m_sessions.push_back(session);
            }
            session->start();
            accept();
        });
}

HttpTestServer::Answer HttpTestServer::nextAnswer(const tagRequest& request, const std::shared_ptr<CSession>& session)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(request);
    Answer answer = Answer::Ok;
    if (!m_script.empty())
    {
        answer = m_script.front();
        m_script.pop_front();
    }
    if (answer == Answer::Hang)
        m_hung.push_back(session);
    if (answer == Answer::Close)
    {
        // Every connection goes, and no new one is taken until the next script.
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        for (const std::weak_ptr<CSession>& weak : m_sessions)
            if (const auto other = weak.lock(); other && other != session)
                other->close();
    }
    return answer;
}

void HttpTestServer::script(std::vector<Answer> answers)
{
    onIoThread(
        [&]
        {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_script.assign(answers.begin(), answers.end());
            }
            if (!m_acceptor.is_open())
            {
                listen();
                accept();
            }
        });
}

void HttpTestServer::releaseHung(Answer answer)
{
    onIoThread(
        [&]
        {
            std::vector<std::shared_ptr<CSession>> hung;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                hung.swap(m_hung);
            }
            for (const std::shared_ptr<CSession>& session : hung)
                session->answer(answer);
        });
}

void HttpTestServer::setErrorBody(std::string json)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errorBody = std::move(json);
}

std::string HttpTestServer::errorReply() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string reply = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: " +
                        std::to_string(m_errorBody.size()) + "\r\n";
    if (!m_errorBody.empty())
        reply += "Content-Type: application/json\r\n";
    return reply + "\r\n" + m_errorBody;
}

std::size_t HttpTestServer::hungCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hung.size();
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

std::size_t HttpTestServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

} // namespace qrxtest
