#pragma once

#include "MessageDefragDemo/CDgmBytes.h"
#include "util/CDropReport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFsmBase;
class CFsmSignal;
class CMessageReceive;

// Checks one received datagram and hands it on: a partition of "#MRZ" or "#MST" to the
// reassembly engine, anything else as a signal at the back of the state machine's external
// queue. Bytes received past a datagram's size go on only as far as they are whole datagrams,
// so that a line file stays walkable by its size fields; the rest is cut off, counted and
// logged at WARN at most once a second. Runs on a consumer thread; the filter may be set from
// any thread.
class CPuDatagramHandler
{
public:
    // Partitions go to the engine as link run `run`'s.
    CPuDatagramHandler(CFsmBase* fsm, std::shared_ptr<CMessageReceive> engine, std::uint64_t run);

    // model 0 or serial 0 turns the filter off; the variant coded directly above VXA1 filters
    // on VXA1's code. A serial of 101 or 102 lets every sounder pass.
    void setSounderFilter(int model, int serial);

    // Marker, size verification, consistency, sounder filter; then to the engine or posted.
    // `sender` names the source in the "#SVP" debug line. The datagram's bytes are charged in
    // the queue budget: true when a posted signal took that charge over, else it is the
    // caller's to release. With `batch`, the signal is appended there instead of posted; the
    // caller posts the batch with postAll, in order.
    bool CallbackHandl(CDgmBytes dgm, const std::string& sender, std::vector<CFsmSignal*>* batch = nullptr);
    // Posts the signals CallbackHandl batched, in order, at once; `batch` is left empty. Logs
    // the datagrams cut to their size when that is due.
    void postAll(std::vector<CFsmSignal*>& batch);

    // A datagram the engine joined: posted when it is a consistent "#MRZ", "#MWC" or "#MST".
    void postAssembled(CDgmBytes dgm);

    // True when the sizes or (with checkPartitions) the partition numbers are inconsistent;
    // writes the "Datagram consistency error: " debug line.
    static bool checkConsistency(const char* bytes, int len, bool checkPartitions);

private:
    // `held`: the bytes of the array, which the signal holds in the queue budget; `charged`:
    // they were charged on the way in.
    void post(int signalId, CDgmBytes dgm, std::size_t held, bool charged,
              std::vector<CFsmSignal*>* batch = nullptr);
    bool passesFilter(const CDgmBytes& dgm) const;
    // Cuts off what lies past the datagram's size and is no whole datagram.
    void cutToWholeDatagrams(CDgmBytes& dgm);
    void reportCuts();

    CFsmBase* m_fsm;
    std::shared_ptr<CMessageReceive> m_engine;
    std::uint64_t m_run;
    std::atomic<int> m_filterModel{0};
    std::atomic<int> m_filterSerial{0};
    std::atomic<bool> m_filterOn{false};
    CDropReport m_cuts;                       // datagrams cut to their size
    std::atomic<std::uint64_t> m_cutBytes{0}; // the bytes cut off them
};
