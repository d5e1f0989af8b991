#pragma once

#include "fsm/CORVSignal.h"

#include <cstdint>
#include <list>
#include <memory>

// The parameter datagrams a passive instance keeps for the start of its next file: the latest
// "#IIP" at the front of the pending list, then the latest datagram of each other kind.
class CPassiveParams
{
public:
    using Pending = std::list<std::unique_ptr<CORVSignal>>;

    // Replaces the first "#IIP" of the list (by signal id) and puts the copy at the front.
    static void keepInstallation(Pending& pending, std::unique_ptr<CORVSignal> copy);
    // Replaces the first datagram of the copy's type (the four characters at offset 4) and
    // puts the copy at the back.
    static void keepSetup(Pending& pending, std::unique_ptr<CORVSignal> copy);
    // Writes the header time into every kept datagram that holds a header.
    static void stampTimes(Pending& pending, uint32_t sec, uint32_t nanoSec);
};
