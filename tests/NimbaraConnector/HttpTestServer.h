#pragma once
// A real HTTP server on 127.0.0.1 (a free port) for upload tests: records every request and
// answers each with the next scripted answer (200 when the script is used up). "Close"
// drops the connection without any answer and stops listening (so the client's retry is
// refused too) until the next script. "Hang" never answers: the request is held until the
// server ends.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web::http
{
class http_request;
namespace experimental::listener
{
class http_listener;
}
} // namespace web::http

namespace qrxtest
{

class HttpTestServer
{
public:
    enum class Answer
    {
        Ok,          // 200
        ServerError, // 500
        Close,       // connection closed, no answer
        Hang,        // no answer while the server lives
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
    std::vector<tagRequest> requests() const;
    std::size_t requestCount() const;

private:
    void open();
    void handle(web::http::http_request request);
    void closerLoop();

    uint16_t m_port = 0;
    mutable std::mutex m_mutex; // guards every member below
    std::condition_variable m_wake;
    std::deque<Answer> m_script;
    std::vector<tagRequest> m_requests;
    std::vector<std::unique_ptr<web::http::http_request>> m_held; // requests to be dropped
    std::vector<std::unique_ptr<web::http::http_request>> m_hung; // never answered
    std::string m_errorBody;
    bool m_stop = false;
    bool m_closed = false; // after a Close, until the next script
    std::unique_ptr<web::http::experimental::listener::http_listener> m_listener;
    std::thread m_closer; // closes and reopens the listener to drop held requests
};

} // namespace qrxtest
