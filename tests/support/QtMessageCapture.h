#pragma once
// Collects the texts of the Qt message log (qDebug and the rest) while it lives; any thread may
// log. One capture at a time per process.

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

namespace qrxtest
{

class QtMessageCapture
{
public:
    QtMessageCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&collect);
    }
    ~QtMessageCapture() { qInstallMessageHandler(m_previous); }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }
    // Messages equal to `text`.
    int countExact(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : messages())
            n += line == text ? 1 : 0;
        return n;
    }
    // Messages that contain `text`.
    int count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : messages())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string all() const
    {
        std::string text;
        for (const std::string& line : messages())
            text += line + "\n";
        return text;
    }

private:
    static void collect(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text.toStdString());
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }

    QtMessageHandler m_previous;
};

} // namespace qrxtest
