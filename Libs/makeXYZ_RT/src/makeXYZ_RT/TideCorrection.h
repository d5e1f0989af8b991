#pragma once
// The tide correction of a position or a ping from the process-wide tide lists.

#include "util/VlallTypes.h"

class CPingEngine;

// The tide in metres at the datagram's header time (local date and time of day): from the first
// list when only it has entries, from the second when only it has, else 0; no tide counts as 0.
// For an "#MRZ" the tide is also added to the depth of every beam of the engine's ping (when
// an engine is given). Returns 0 for a tide outside +-12000.
double tideCorrectedDepth(DgmView dgm, CPingEngine* engine);
