#include "CProcessMeter.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

double CProcessMeter::cpuNow()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void CProcessMeter::start()
{
    std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM to the current RSS
    m_cpuStart = cpuNow();
}

double CProcessMeter::cpuSeconds() const
{
    return cpuNow() - m_cpuStart;
}

double CProcessMeter::peakResidentMB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmHWM:")
        {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(256, '\n');
    }
    return 0;
}
