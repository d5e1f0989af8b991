#include "services/CallbackObserver.h"

#include <QString>

namespace
{

std::string key(const QString& id)
{
    return id.toUtf8().toStdString();
}

} // namespace

std::shared_ptr<CallbackObserver> CallbackObserver::instance()
{
    static const std::shared_ptr<CallbackObserver> observer = std::make_shared<CallbackObserver>();
    return observer;
}

void CallbackObserver::reset()
{
    const std::shared_ptr<CallbackObserver> observer = instance();
    std::lock_guard<std::mutex> lock(observer->m_mutex);
    observer->m_observer.clear();
}

void CallbackObserver::registerCallback(const QString& id, AnswerCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observer.add(key(id), std::move(callback));
}

std::vector<CallbackObserver::AnswerCallback> CallbackObserver::takeCallbacks(const QString& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observer.take(key(id));
}

std::size_t CallbackObserver::callbackCount(const QString& id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observer.count(key(id));
}
