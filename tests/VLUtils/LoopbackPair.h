#pragma once
// A connected TCP pair on 127.0.0.1 made with plain sockets: `accepted` is the descriptor a
// server accepted (handed to the class under test), `peer` the other end, read by the test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace qrxtest
{

struct LoopbackPair
{
    // `peerReceiveBuffer` > 0 makes the peer's window small, so a peer that stops reading
    // stalls the sender soon.
    explicit LoopbackPair(int peerReceiveBuffer = 0)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("loopback listener");
        peer = ::socket(AF_INET, SOCK_STREAM, 0);
        if (peerReceiveBuffer > 0)
            ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &peerReceiveBuffer, sizeof(peerReceiveBuffer));
        if (::connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            throw std::runtime_error("loopback connect");
        accepted = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        if (accepted < 0)
            throw std::runtime_error("loopback accept");
    }
    ~LoopbackPair() { closePeer(); }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    // Reads exactly `count` bytes from the peer (blocking); fewer when the connection ends.
    std::string readPeer(std::size_t count)
    {
        std::string data(count, '\0');
        std::size_t got = 0;
        while (got < count)
        {
            const ssize_t n = ::recv(peer, &data[got], count - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        data.resize(got);
        return data;
    }

    void closePeer()
    {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }

    int accepted = -1; // owned by whoever takes it over (a QTcpSocket closes it)
    int peer = -1;
};

} // namespace qrxtest
