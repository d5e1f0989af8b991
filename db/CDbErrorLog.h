#pragma once
// The error log of one database object: a ring of 40 files "db_<name>_<n>.txt" in the temp
// folder. The first write picks the first free number, leaves the next one free for the next
// start, and then keeps that file until destruction.

#include <string>

class CDbErrorLog
{
public:
    static constexpr int kRingSize = 40;

    CDbErrorLog() = default;
    ~CDbErrorLog();

    CDbErrorLog(const CDbErrorLog&) = delete;
    CDbErrorLog& operator=(const CDbErrorLog&) = delete;

    // Appends the text (written as it stands), opening a file of the instance's ring first
    // when none is open. A text that cannot be written is dropped; the next write tries again.
    void write(const std::string& instanceName, const std::string& text);

    // The file in use, or empty before the first write.
    const std::string& path() const { return m_path; }

    static std::string ringPath(const std::string& instanceName, int number);

private:
    bool open(const std::string& instanceName);
    bool create(const std::string& path);

    int m_fd = -1;
    std::string m_path;
};
