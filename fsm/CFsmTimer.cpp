#include "fsm/CFsmTimer.h"

#include "fsm/CFsmInput.h"
#include "fsm/CFsmTimeSignal.h"
#include "fsm/CORVSignal.h"
#include "fsm/FsmTypes.h"

CFsmTimer::CFsmTimer(CFsmInput& input) : m_input(input) {}

CFsmTimer::~CFsmTimer() = default;

void CFsmTimer::addTimer(CFsmTimeSignal*& timer)
{
    std::unique_ptr<CFsmTimeSignal> owned(timer);
    timer = nullptr;
    if (!owned)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lstTimers.push_back(std::move(owned));
}

void CFsmTimer::setRepeatingTimer(CFsmTimeSignal*& timer)
{
    std::unique_ptr<CFsmTimeSignal> owned(timer);
    timer = nullptr;
    if (!owned)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::unique_ptr<CFsmTimeSignal>& running : m_lstTimers)
    {
        if (running->m_iEventId == owned->m_iEventId && running->userKey() == owned->userKey())
        {
            const int len = owned->dataLen();
            running->setData(owned->takeData(), len);
            return;
        }
    }
    owned->m_iPeriodMs = owned->m_iRemainingMs;
    m_lstTimers.push_back(std::move(owned));
}

void CFsmTimer::removeTimers(int eventId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lstTimers.remove_if([eventId](const std::unique_ptr<CFsmTimeSignal>& t)
                          { return t->m_iEventId == eventId; });
    m_input.removeInternal(eventId);
}

void CFsmTimer::countDownPass()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_lstTimers.begin(); it != m_lstTimers.end();)
    {
        CFsmTimeSignal& timer = **it;
        if (!timer.countDown(TICK_MS))
        {
            ++it;
            continue;
        }
        m_input.putInternal(new CORVSignal(timer));
        if (timer.m_iPeriodMs != 0)
        {
            timer.m_iRemainingMs = timer.m_iPeriodMs;
            ++it;
        }
        else
        {
            it = m_lstTimers.erase(it);
        }
        CFsmSignal* wakeUp = new CORVSignal(_TIMEHANDL, nullptr, 0);
        m_input.putExternal(wakeUp, false);
    }
}

std::size_t CFsmTimer::timerCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstTimers.size();
}

void CFsmTimer::clear()
{
    std::list<std::unique_ptr<CFsmTimeSignal>> timers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        timers.swap(m_lstTimers);
    }
}
