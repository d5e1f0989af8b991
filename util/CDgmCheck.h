#pragma once
// The checks a received datagram passes before it becomes a signal, applied by the
// processing-unit link in this order: marker, size verification, consistency, sounder filter.
//
// Every check takes a view of the received bytes and reads only inside them (and inside
// dgmSize once that is known to be consistent). A check allocates nothing; the text of a
// failure is built on demand by CDgmCheckResult::text().

#include "util/VlallTypes.h"

#include <cstdint>
#include <string>

// Which check a datagram failed, with the values its text reports.
class CDgmCheckResult
{
public:
    enum Check : std::uint8_t
    {
        OK = 0,
        MARKER,            // check 1: byte 4 is not '#' (or fewer than 5 bytes)
        SIZE_VERIFICATION, // check 2: the last 4 received bytes differ from dgmSize
        CONSISTENCY,       // check 3: dgmSize outside header size..L, or its trailing copy differs
        PARTITION,         // check 3: dgmNum > numOfDgms, or a multi-part type too short for its record
        SOUNDER_FILTER,    // check 4: another sounder's datagram
    };

    CDgmCheckResult() = default;

    bool ok() const { return m_check == OK; }
    explicit operator bool() const { return ok(); }
    Check check() const { return m_check; }

    // The text that the failure is reported with; empty when the datagram passed.
    //  MARKER: "Invalid datagram: # not found" (reported on the TCP link only)
    //  SIZE_VERIFICATION:
    //    "CSocketInterf::recvCallbackFunc(): ERROR: Failed to verify VX-datagram on socket. Type:<type>"
    //  CONSISTENCY: "Datagram consistency error:  <type> Start length/Stop length: <size> / <trailing>"
    //    (no trailing value when it lies outside the received bytes)
    //  PARTITION: "Datagram consistency error:  <type> datagram  <dgmNum> of  <numOfDgms>"
    //  SOUNDER_FILTER: "Filtered out datagram from sounder  <model>  Serial  <serial>"
    // The last three are Qt debug-stream lines (items separated by blanks), the first two log4cplus WARNs.
    std::string text() const;

private:
    friend class CDgmCheck;
    // A failure of `check`, with the type bytes of `dgm` that were received.
    CDgmCheckResult(Check check, DgmView dgm);

    Check m_check = OK;
    std::uint8_t m_typeLen = 0; // type bytes received, 0..4
    bool m_hasLeading = false;
    bool m_hasTrailing = false;
    char m_type[4] = {};
    std::uint32_t m_leading = 0;  // dgmSize
    std::uint32_t m_trailing = 0; // the trailing value read
    std::int32_t m_first = 0;     // dgmNum, or the model code
    std::int32_t m_second = 0;    // numOfDgms, or the serial number
};

class CDgmCheck
{
public:
    // Check 1: byte 4 is '#'.
    static CDgmCheckResult checkMarker(DgmView dgm);

    // Check 2: at least 4 bytes, and the uint32 at L - 4 equals the uint32 at offset 0.
    static CDgmCheckResult checkSizeVerification(DgmView dgm);

    // Check 3: dgmSize lies between the header size (20) and L and its trailing copy at dgmSize - 4
    // equals it; with checkPartitions, a "#MRZ", "#MWC" or "#MST" also holds its partition record
    // (dgmSize >= 24) with dgmNum <= numOfDgms.
    static CDgmCheckResult checkConsistency(DgmView dgm, bool checkPartitions);

    // For a datagram that passed check 3: how many of its received bytes a reader walking a file
    // by the size fields can take. dgmSize, then each whole datagram that follows it (marker,
    // size of at least a header, its trailing copy), up to the first that is not one.
    static std::size_t walkableLength(DgmView dgm);

    // Check 4 (only while the link's filter is on): echoSounderID, read as a signed 16-bit value,
    // equals `model` and systemID equals `serial`; a serial of 101 or 102 lets every sounder pass.
    static CDgmCheckResult checkSounder(DgmView dgm, int model, int serial);
};
