#pragma once
// A real HTTP/1.1 server on 127.0.0.1 (a free port) for upload tests: records every request
// and answers each with the next scripted answer (200 when the script is used up). Keeps
// connections alive between requests. Runs its own I/O thread; every member is safe to call
// from any thread.
//   Ok, ServerError  200, or 500 with the error body (empty unless set)
//   Close            the connection is closed without an answer and the server stops listening
//                    (so a client's retry is refused too) until the next script
//   Drop             the connection is closed without an answer; the server goes on listening
//   Hang             no answer until releaseHung (or the end of the server)

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrxtest
{

class HttpTestServer
{
public:
    enum class Answer
    {
        Ok,
        ServerError,
        Close,
        Drop,
        Hang,
    };
    struct tagRequest
    {
        std::string method;
        std::string path;
        std::string query; // as sent, percent-encoded
        std::string contentType;
        std::string body;
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    uint16_t port() const { return m_port; }
    // Answers for the next requests, in order; listens again after a Close.
    void script(std::vector<Answer> answers);
    // The body (application/json) of the 500 answers from now on; empty: none.
    void setErrorBody(std::string json);
    // Answers the requests that hang now with `answer` (Ok or ServerError).
    void releaseHung(Answer answer = Answer::Ok);
    std::size_t hungCount() const;
    std::vector<tagRequest> requests() const;
    std::size_t requestCount() const;
    // Connections accepted so far.
    std::size_t connectionCount() const;

private:
    class CSession;

    void listen();
    void accept();
    // The head and body of a 500 answer.
    std::string errorReply() const;
    // The next scripted answer for a request just read (and recorded).
    Answer nextAnswer(const tagRequest& request, const std::shared_ptr<CSession>& session);
    // Runs `work` on the I/O thread and waits for it.
    template <class Work>
    void onIoThread(Work work);

    boost::asio::io_context m_io;
    // Keeps the I/O thread running while nothing listens (after a Close).
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{m_io.get_executor()};
    boost::asio::ip::tcp::acceptor m_acceptor{m_io}; // I/O thread only
    uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex; // guards the members below
    std::deque<Answer> m_script;
    std::vector<tagRequest> m_requests;
    std::vector<std::shared_ptr<CSession>> m_hung;
    std::vector<std::weak_ptr<CSession>> m_sessions; // every connection, for a Close
    std::size_t m_connections = 0;
    std::string m_errorBody;
};

} // namespace qrxtest
