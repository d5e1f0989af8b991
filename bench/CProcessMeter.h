#pragma once

// CPU time and peak resident memory of this process over one measurement.
class CProcessMeter
{
public:
    // Starts a measurement: notes the CPU time and resets the peak of resident memory.
    void start();
    // CPU seconds (user + system, all threads) since start().
    double cpuSeconds() const;
    // Peak resident memory since start(), MB.
    static double peakResidentMB();

private:
    static double cpuNow();
    double m_cpuStart = 0;
};
