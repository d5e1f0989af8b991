#pragma once

#include <cstddef>
#include <cstdint>

class CFsmBase;

// Polymorphic base of every signal that drives a state machine.
class CFsmSignal
{
public:
    static constexpr int USER_DATA_SIZE = 96;
    static constexpr int TAG_SIZE = 10;

    explicit CFsmSignal(int id);
    // Gives back the bytes it holds in the queue budget.
    virtual ~CFsmSignal();

    // Counts `bytes` of received data against the queue budget until this signal is deleted,
    // i.e. until the dispatcher has handled it (a copy holds nothing). `alreadyCharged`: the
    // bytes were charged on their way in and the signal takes that charge over.
    void holdInQueueBudget(std::size_t bytes, bool alreadyCharged);

    int getSignalId() const { return m_iSignalId; }

    // First 32-bit word of the user area: the key of repeating timers.
    std::uint32_t userKey() const;
    void setUserKey(std::uint32_t key);

    unsigned char m_aUserData[USER_DATA_SIZE];
    std::int32_t m_iUserValue;
    char m_szTag[TAG_SIZE]; // ten 'X' (plain) or ten 'T' (time signal), no NUL
    std::int32_t m_iSignalId;
    CFsmBase* m_pFsm;
    bool m_bTimeSignal;

protected:
    // Copies the user area, user value, id, target and time flag; writes the given tag.
    CFsmSignal(const CFsmSignal& other, char tag);
    CFsmSignal(int id, char tag);
    CFsmSignal& operator=(const CFsmSignal&) = delete;

private:
    std::size_t m_budgetBytes = 0;
};
