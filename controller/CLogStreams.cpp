#include "controller/CLogStreams.h"

#include "platform/ExitHook.h"

#include <new>

std::shared_ptr<CLogStreams> CLogStreams::create()
{
    std::shared_ptr<CLogStreams> streams(new (std::nothrow) CLogStreams());
    if (!streams)
        return nullptr;
    streams->m_pRaw.reset(new (std::nothrow) std::ofstream());
    streams->m_pWaterColumn.reset(new (std::nothrow) std::ofstream());
    return streams;
}

void CLogStreams::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (std::ofstream* stream : {m_pRaw.get(), m_pWaterColumn.get()})
        if (stream != nullptr && stream->is_open())
            stream->flush();
}

void CLogStreams::registerExitFlush(const std::shared_ptr<CLogStreams>& streams)
{
    std::weak_ptr<CLogStreams> weak = streams;
    platform::registerFlushHook([weak] {
        if (std::shared_ptr<CLogStreams> alive = weak.lock())
            alive->flush();
    });
}
