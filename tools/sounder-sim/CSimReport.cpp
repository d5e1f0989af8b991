#include "CSimReport.h"

#include <cstdio>
#include <stdexcept>

CSimReport::CSimReport(const std::string& recordFile, const std::string& recordSentFile,
                       const std::string& fingerprintFile)
    : m_record(open(recordFile)), m_recordSent(open(recordSentFile)),
      m_fingerprints(open(fingerprintFile, CRecordWriter::EContent::Fingerprints))
{
}

std::unique_ptr<CRecordWriter> CSimReport::open(const std::string& name, CRecordWriter::EContent content)
{
    return name.empty() ? nullptr : std::make_unique<CRecordWriter>(name, content);
}

void CSimReport::emitted(const CDgmTemplate& dgm)
{
    const std::string& first = dgm.wire().front();
    tagTypeCount& count = m_types[first.substr(4, 4)];
    ++count.emissions;
    count.wireDatagrams += dgm.wire().size();
    count.wireBytes += dgm.wireBytes();
    count.signals += dgm.posted().size();
    count.signalBytes += dgm.postedBytes();
    for (CRecordWriter* posted : {m_record.get(), m_fingerprints.get()})
        if (posted)
            for (const std::string& bytes : dgm.posted())
                posted->append(bytes);
    if (m_recordSent)
        for (const std::string& bytes : dgm.wire())
            m_recordSent->append(bytes);
}

void CSimReport::print(double seconds, std::uint64_t sentDatagrams, std::uint64_t sentBytes,
                       std::uint64_t failed) const
{
    tagTypeCount total;
    for (const auto& [type, count] : m_types)
    {
        std::printf("  %s %10llu datagrams %8llu on the wire (%llu bytes)\n", type.c_str(),
                    static_cast<unsigned long long>(count.emissions),
                    static_cast<unsigned long long>(count.wireDatagrams),
                    static_cast<unsigned long long>(count.wireBytes));
        total.signals += count.signals;
        total.signalBytes += count.signalBytes;
    }
    std::printf("sent %llu datagrams, %llu bytes in %.3f s (%.1f MB/s), %llu failed\n",
                static_cast<unsigned long long>(sentDatagrams), static_cast<unsigned long long>(sentBytes),
                seconds, seconds > 0 ? static_cast<double>(sentBytes) / seconds / 1e6 : 0.0,
                static_cast<unsigned long long>(failed));
    std::printf(
        "SENT wire_datagrams=%llu wire_bytes=%llu signals=%llu signal_bytes=%llu failed=%llu seconds=%.3f\n",
        static_cast<unsigned long long>(sentDatagrams), static_cast<unsigned long long>(sentBytes),
        static_cast<unsigned long long>(total.signals), static_cast<unsigned long long>(total.signalBytes),
        static_cast<unsigned long long>(failed), seconds);
    std::fflush(stdout);
}
