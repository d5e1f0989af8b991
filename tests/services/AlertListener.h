#pragma once
// A UDP listener on 127.0.0.1 and a fixed alert port, for the alert texts. Other datagrams on
// the port (25035 also carries the position record) are skipped.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QUdpSocket>

#include <optional>
#include <string>

namespace qrxtest
{

class AlertListener
{
public:
    explicit AlertListener(quint16 port) { m_bound = m_socket.bind(QHostAddress::LocalHost, port); }
    bool bound() const { return m_bound; }

    // The next alert text, or none within the timeout.
    std::optional<std::string> receive(int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;)
        {
            while (!m_socket.hasPendingDatagrams())
            {
                const int left = timeoutMs - static_cast<int>(clock.elapsed());
                if (left <= 0 || (!m_socket.waitForReadyRead(left) && !m_socket.hasPendingDatagrams()))
                    return std::nullopt;
            }
            QByteArray datagram(static_cast<int>(m_socket.pendingDatagramSize()), '\0');
            m_socket.readDatagram(datagram.data(), datagram.size());
            if (datagram.startsWith("$VLORV,470,"))
                return datagram.toStdString();
        }
    }

private:
    QUdpSocket m_socket;
    bool m_bound = false;
};

} // namespace qrxtest
