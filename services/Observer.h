#pragma once
// Callbacks by key: an ordered map from key to the callbacks registered under it, in
// registration order. Not locked; its owner locks.

#include <map>
#include <vector>

template <typename Key, typename Callback> class Observer
{
public:
    void add(const Key& key, Callback callback) { m_callbacks[key].push_back(std::move(callback)); }

    // Removes the key's callbacks and hands them over, in registration order.
    std::vector<Callback> take(const Key& key)
    {
        std::vector<Callback> callbacks;
        const auto it = m_callbacks.find(key);
        if (it != m_callbacks.end())
        {
            callbacks = std::move(it->second);
            m_callbacks.erase(it);
        }
        return callbacks;
    }

    std::size_t count(const Key& key) const
    {
        const auto it = m_callbacks.find(key);
        return it == m_callbacks.end() ? 0 : it->second.size();
    }

    void clear() { m_callbacks.clear(); }

private:
    std::map<Key, std::vector<Callback>> m_callbacks;
};
