#include "controller/CUnloggedDatagrams.h"

#include "util/SteadyClock.h"

#include <log4cplus/loggingmacros.h>

#include <utility>

CUnloggedDatagrams::CUnloggedDatagrams(log4cplus::Logger logger, Clock steadyMsClock)
    : m_logger(std::move(logger)), m_clock(steadyMsClock ? std::move(steadyMsClock) : Clock(steadyNowMs))
{
}

void CUnloggedDatagrams::count()
{
    ++m_total;
    const std::uint64_t now = m_clock();
    if (!m_everReported || now >= m_lastReportMs + REPORT_INTERVAL_MS)
        report(now);
}

void CUnloggedDatagrams::written()
{
    if (m_total != m_reported)
        report(m_clock());
}

void CUnloggedDatagrams::report(std::uint64_t nowMs)
{
    LOG4CPLUS_WARN_FMT(
        m_logger, "Received while the first file was prepared, routed and not logged: %llu datagrams in all",
        static_cast<unsigned long long>(m_total));
    m_reported = m_total;
    m_lastReportMs = nowMs;
    m_everReported = true;
}
