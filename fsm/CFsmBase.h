#pragma once

#include <vector>

class CFsmSignal;

// The interface through which any thread posts a signal to a state machine.
class CFsmBase
{
public:
    virtual ~CFsmBase() = default;

    // Appends `signal` to the external queue (atBack) or inserts it at the front.
    // The machine owns the signal from then on and sets the caller's pointer to
    // null. Returns 0, or -1 when the signal is null or the machine has stopped
    // (a signal posted to a stopped machine is deleted).
    virtual int putInput(CFsmSignal*& signal, bool atBack) = 0;

    // Appends the signals at the back in their order, as putInput(signal, true) each would;
    // `batch` is left empty. A machine may take them all under one lock.
    virtual void putInputsAtBack(std::vector<CFsmSignal*>& batch)
    {
        for (CFsmSignal*& signal : batch)
            putInput(signal, true);
        batch.clear();
    }
};
