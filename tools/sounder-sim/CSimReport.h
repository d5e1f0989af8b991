#pragma once

#include "CDgmTemplate.h"

#include <cstdint>
#include "CRecordWriter.h"

#include <memory>
#include <map>
#include <string>

// What the simulator emitted, by type, and the optional record files.
class CSimReport
{
public:
    CSimReport(const std::string& recordFile, const std::string& recordSentFile,
               const std::string& fingerprintFile);

    // Counts (and records) one emitted datagram of the mix.
    void emitted(const CDgmTemplate& dgm);

    // Prints the summary and the SENT line; `sent*` are what the wire took.
    void print(double seconds, std::uint64_t sentDatagrams, std::uint64_t sentBytes,
               std::uint64_t failed) const;

private:
    struct tagTypeCount
    {
        std::uint64_t emissions = 0;
        std::uint64_t wireDatagrams = 0;
        std::uint64_t wireBytes = 0;
        std::uint64_t signals = 0;
        std::uint64_t signalBytes = 0;
    };

    static std::unique_ptr<CRecordWriter>
    open(const std::string& name, CRecordWriter::EContent content = CRecordWriter::EContent::Bytes);

    std::map<std::string, tagTypeCount> m_types;
    std::unique_ptr<CRecordWriter> m_record;
    std::unique_ptr<CRecordWriter> m_recordSent;
    std::unique_ptr<CRecordWriter> m_fingerprints;
};
