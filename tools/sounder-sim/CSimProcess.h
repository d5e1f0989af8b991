#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

// sounder-sim (or any program) run as a child process, for tests and benchmarks; its standard
// output is collected.
class CSimProcess
{
public:
    explicit CSimProcess(const std::vector<std::string>& args)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
        if (rc != 0)
        {
            ::close(m_out);
            throw std::runtime_error("cannot start " + args[0]);
        }
    }

    ~CSimProcess()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            wait();
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    // Reads one line of its output; empty at the end.
    std::string readLine()
    {
        std::string line;
        char c;
        while (::read(m_out, &c, 1) == 1)
        {
            m_all += c;
            if (c == '\n')
                return line;
            line += c;
        }
        return line;
    }

    // Reads the output to its end and waits for the exit; returns the exit code.
    int wait()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_out, buffer, sizeof buffer)) > 0)
            m_all.append(buffer, static_cast<size_t>(n));
        int status = 0;
        if (m_pid > 0)
            ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& output() const { return m_all; }

    // The key=value fields of the "SENT" line.
    std::map<std::string, double> sentFields() const
    {
        std::map<std::string, double> fields;
        const size_t at = m_all.find("SENT ");
        if (at == std::string::npos)
            return fields;
        std::istringstream line(m_all.substr(at + 5, m_all.find('\n', at) - at - 5));
        std::string item;
        while (line >> item)
        {
            const size_t eq = item.find('=');
            if (eq != std::string::npos)
                fields[item.substr(0, eq)] = std::stod(item.substr(eq + 1));
        }
        return fields;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_all;
};
