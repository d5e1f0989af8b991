#pragma once

#include <cstddef>

// Reserved signal ids of the framework; the application's own ids are positive.
constexpr int _TIMEHANDL = -1;  // wake-up: makes the dispatcher run, discarded unhandled
constexpr int _TIMEOUT = -2;    // the id of every running timer (CFsmTimeSignal)
constexpr int _UNKNOWN = -99;   // a received command text that maps to no signal id
constexpr int END_OF_TABLE = 0; // terminator of the signal-name table

// Size of the buffer that signalName writes into.
constexpr std::size_t SIGNAL_NAME_SIZE = 112;

// One row of a signal-name table; a table ends with the row whose id is END_OF_TABLE.
struct tagSignalName
{
    int iSignalId;
    const char* szName;
};

// Writes the name of the first row with `id` into `buffer` (SIGNAL_NAME_SIZE bytes),
// or the id in decimal when no row has it (or there is no table). Returns `buffer`.
char* signalName(const tagSignalName* table, int id, char* buffer);

// A job: a member function of the application class taking the signal being
// dispatched by reference. A job that keeps the signal sets the reference to null.
template <class APPL, class SIG> using FsmJob = void (APPL::*)(SIG*& signal);

// One entry of a state's transition table. Entry 0 of every table has another
// meaning: {number of rows that follow, default next state, default job}.
template <class APPL, class SIG> struct tagFsmTransition
{
    int iSignalId;
    int iNextState;
    FsmJob<APPL, SIG> job;
};

// One state: its transition table and its name. States are numbered from 1;
// the state list is indexed by state number - 1.
template <class APPL, class SIG> struct tagFsmState
{
    const tagFsmTransition<APPL, SIG>* pTransitions;
    const char* szStateName;
};
