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
    m_unlogged.add();
    report(m_unlogged.due(m_clock()));
}

void CUnloggedDatagrams::written()
{
    report(m_unlogged.dueAtEnd());
}

void CUnloggedDatagrams::report(std::uint64_t total)
{
    if (total != 0)
        LOG4CPLUS_WARN_FMT(
            m_logger, "Received while the first file was prepared, routed and not logged: %llu datagrams in all",
            static_cast<unsigned long long>(total));
}
