#pragma once
// The body of one request, handed to Qt as a device that cannot be rewound once Qt read from
// it. When a gateway drops the connection after the request went out, Qt would post the same
// record again on a new connection (up to three times) and wait anew; with this body it
// reports the request as failed instead, and the uploader refuses it with its reason.
//
// Read in the thread of the uploader (Qt forwards the bytes to its network thread).

#include <QByteArray>
#include <QIODevice>

class CUploadBody : public QIODevice
{
    Q_OBJECT

public:
    explicit CUploadBody(QByteArray body, QObject* parent = nullptr);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_body.size(); }
    bool seek(qint64 position) override;
    // Refused once any byte was read: the record goes out at most once.
    bool reset() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
    bool m_read = false;
};
