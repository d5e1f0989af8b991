#pragma once
// Holds a distributor buffer's lock on a thread of its own from construction until release()
// (or destruction), so the test's thread meets a taken lock.

#include "makeXYZ_RT/CDatagramBuffer.h"

#include <future>
#include <thread>

namespace qrxtest
{

class BufferLockHolder
{
public:
    explicit BufferLockHolder(CDatagramBuffer& buffer)
        : m_holder(
              [this, &buffer]
              {
                  CDatagramBuffer::Lock lock(buffer);
                  m_locked.set_value();
                  m_release.get_future().wait();
              })
    {
        m_lockedFuture.wait();
    }
    ~BufferLockHolder() { release(); }
    BufferLockHolder(const BufferLockHolder&) = delete;
    BufferLockHolder& operator=(const BufferLockHolder&) = delete;

    void release()
    {
        if (!m_holder.joinable())
            return;
        m_release.set_value();
        m_holder.join();
    }

private:
    std::promise<void> m_locked;
    std::future<void> m_lockedFuture = m_locked.get_future();
    std::promise<void> m_release;
    std::thread m_holder; // last: starts once the promises exist
};

} // namespace qrxtest
