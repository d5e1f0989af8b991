#pragma once
// Turns Nagle's algorithm off on the uploader's connections to its gateway. Qt writes a
// request's header and body in two writes and offers no way to set TCP_NODELAY on the sockets
// of QNetworkAccessManager, so the body waits for the acknowledgement of the header, which the
// gateway delays (40 ms on Linux): one request per 40 ms on each connection. This looks the
// process's sockets up (Linux: /proc/self/fd) and sets the option on the TCP sockets connected
// to the gateway's address and port; other sockets are left as they are.
//
// Any thread; the sockets may belong to Qt's network thread (the option may be set at any time).

#include <QHostAddress>

class CLowDelaySockets
{
public:
    // Sets TCP_NODELAY where it is not set yet; returns the sockets it set it on.
    static int apply(const QHostAddress& peer, quint16 port);
};
