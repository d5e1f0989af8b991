#pragma once
// A settings folder of the test's own: a temporary ProgramData with "Norvane/orv/" in it,
// removed with everything in it at the end. ProgramData is restored afterwards.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace disttest
{

class SettingsFolder
{
public:
    SettingsFolder()
    {
        const std::string pattern = (std::filesystem::temp_directory_path() / "qrx-dist-XXXXXX").string();
        std::string buffer = pattern;
        if (::mkdtemp(buffer.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        m_root = buffer;
        if (const char* old = ::getenv("ProgramData"))
            m_old = old;
        ::setenv("ProgramData", m_root.c_str(), 1);
        std::filesystem::create_directories(settingsDir());
    }
    ~SettingsFolder()
    {
        if (m_old.empty())
            ::unsetenv("ProgramData");
        else
            ::setenv("ProgramData", m_old.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    const std::string& root() const { return m_root; }
    // "<root>/Norvane/orv/", as the program forms it.
    std::string settingsDir() const { return m_root + "/Norvane/orv/"; }

private:
    std::string m_root;
    std::string m_old;
};

} // namespace disttest
