#pragma once
// Stateless accessors of VLALL datagrams, reached through one shared instance.
//
// Every accessor reads a field only when it lies wholly inside both the received bytes and
// dgmSize (the "limit" below); a field outside reads as 0, a part outside as null, a type as
// empty. A part is returned when it starts inside the limit: read its fields through field()
// or check them against bytesFrom() before reading them.

#include "util/VlallTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QString;

class CVlallUtils
{
public:
    // The process-wide instance; the first call creates it (safe from several threads).
    static std::shared_ptr<CVlallUtils> instance();

    // min(received bytes, dgmSize); 0 when fewer than 4 bytes were received.
    static std::size_t limit(DgmView dgm);

    // The little-endian field at `offset`, or 0 when it does not lie wholly inside the limit.
    template <class T> static T field(DgmView dgm, std::size_t offset)
    {
        const std::size_t end = limit(dgm);
        return offset <= end && sizeof(T) <= end - offset ? vlall::readLE<T>(dgm.data + offset) : T(0);
    }

    // The number of bytes from `part` (a pointer into the datagram) up to the limit; 0 for null.
    static std::size_t bytesFrom(DgmView dgm, const char* part);

    // Fixed fields of the header and of the multi-part types, 0 when outside.
    static tagDgmPartition partition(DgmView dgm);
    static std::uint16_t pingCnt(DgmView dgm);
    // Offset 29 in "#MRZ" and "#MWC", 28 in "#MST".
    static std::uint8_t rxFanIndex(DgmView dgm);

    // The 4 type bytes at offset 4; empty when they lie outside.
    std::string getDgmType(DgmView dgm) const;
    // The same as a QString, for Qt callers (QByteArray in, QString out; Qt is theirs to include).
    template <class QByteArrayT, class QStringT = QString>
    QStringT dgmTypeString(const QByteArrayT& dgm) const
    {
        if (vlall::OFS_TYPE + 4 > limit(DgmView(dgm.constData(), std::size_t(dgm.size()))))
            return QStringT();
        return QStringT::fromLatin1(dgm.constData() + vlall::OFS_TYPE, 4);
    }
    // True when `type` has length 4 and equals bytes 4 to 7.
    bool isDgmType(const std::string& dgm, const std::string& type) const;

    // timeSec x 1e9 + timeNanoSec, in double precision cut to int64; 0 for a null or short header.
    std::int64_t getDgmTimeNs(const tagDgmHeader* header) const;
    std::int64_t getDgmTimeNs(DgmView dgm) const;

    // True when length >= 4 and the uint32 at length - 4 equals the uint32 at offset 0.
    bool checkDgmLength(const char* dgm, int length) const;

    // Parts of a "#MRZ": null for a null datagram, when a size the address is computed from
    // lies outside, or when the address is not below the limit.
    const char* getCommonPart(DgmView mrz) const;   // datagram + 24
    const char* getPingInfo(DgmView mrz) const;     // common part + its size
    const char* getTxSectorInfo(DgmView mrz) const; // ping info + its size
    // Ping info + its size + N x S: N the uint16 at datagram offset 128 (the transmit sectors),
    // S the uint16 at ping-info byte 94 (bytes per sector).
    const char* getRxInfo(DgmView mrz) const;
    // Receive info + its size + 4 x the uint16 at receive-info byte 28 (extra-detection classes).
    const char* getSoundings(DgmView mrz) const;

    // The same parts of a datagram the caller may change (the interpolator writes the position).
    char* getCommonPart(char* mrz, std::size_t len) const
    {
        return mutablePart(mrz, getCommonPart(DgmView(mrz, len)));
    }
    char* getPingInfo(char* mrz, std::size_t len) const
    {
        return mutablePart(mrz, getPingInfo(DgmView(mrz, len)));
    }
    char* getTxSectorInfo(char* mrz, std::size_t len) const
    {
        return mutablePart(mrz, getTxSectorInfo(DgmView(mrz, len)));
    }
    char* getRxInfo(char* mrz, std::size_t len) const
    {
        return mutablePart(mrz, getRxInfo(DgmView(mrz, len)));
    }
    char* getSoundings(char* mrz, std::size_t len) const
    {
        return mutablePart(mrz, getSoundings(DgmView(mrz, len)));
    }

private:
    // The part as an offset from the datagram: null when `offset` is not below the limit.
    static const char* partAt(DgmView dgm, std::size_t offset);
    static char* mutablePart(char* dgm, const char* part) { return part ? dgm + (part - dgm) : nullptr; }
};
