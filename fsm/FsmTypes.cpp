#include "fsm/FsmTypes.h"

#include <cstdio>

char* signalName(const tagSignalName* table, int id, char* buffer)
{
    if (table != nullptr)
    {
        for (const tagSignalName* row = table; row->iSignalId != END_OF_TABLE; ++row)
        {
            if (row->iSignalId == id)
            {
                std::snprintf(buffer, SIGNAL_NAME_SIZE, "%s", row->szName != nullptr ? row->szName : "");
                return buffer;
            }
        }
    }
    std::snprintf(buffer, SIGNAL_NAME_SIZE, "%d", id);
    return buffer;
}
