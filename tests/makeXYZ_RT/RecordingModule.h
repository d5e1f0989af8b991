#pragma once
// A stand-in for the engine's processing module: records what the main object hands over.

#include "makeXYZ_RT/CProcessingModule.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qrxtest
{

class RecordingModule : public CProcessingModule
{
public:
    void datagramSubscrArrived(const QString& type, const QByteArray& data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.emplace_back(type.toStdString(), data.toStdString());
    }
    std::vector<std::pair<std::string, std::string>> items() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_items;
};

} // namespace qrxtest
