#pragma once
// The registry of answer callbacks of gated alerts, keyed by the alert id's UTF-8 bytes.
// One per process, made on first use; its mutex guards the observer, and callbacks are run by
// the caller after they were taken out, never under the lock.

#include "services/Observer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QString;

class CallbackObserver
{
public:
    // Gets the answer value; a change it makes stays with its own copy.
    using AnswerCallback = std::function<void(int&)>;

    static std::shared_ptr<CallbackObserver> instance();
    // Drops every registered callback (tests, end of a driver).
    static void reset();

    void registerCallback(const QString& id, AnswerCallback callback);
    std::vector<AnswerCallback> takeCallbacks(const QString& id);
    std::size_t callbackCount(const QString& id) const;

private:
    mutable std::mutex m_mutex; // guards m_observer
    Observer<std::string, AnswerCallback> m_observer;
};
