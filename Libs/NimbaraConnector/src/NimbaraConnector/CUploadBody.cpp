#include "NimbaraConnector/CUploadBody.h"

#include <cstring>

CUploadBody::CUploadBody(QByteArray body, QObject* parent) : QIODevice(parent), m_body(std::move(body))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool CUploadBody::seek(qint64 position)
{
    if (position < 0 || position > size())
        return false;
    m_offset = position;
    return QIODevice::seek(position);
}

bool CUploadBody::reset()
{
    return !m_read && seek(0);
}

qint64 CUploadBody::readData(char* data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, size() - m_offset);
    if (count <= 0)
        return 0;
    std::memcpy(data, m_body.constData() + m_offset, static_cast<size_t>(count));
    m_offset += count;
    m_read = true;
    return count;
}
