#pragma once
// The suite's ping message, as the distributor's slot sendVxPingDataProtobuf takes it. This
// program makes none, so the type carries nothing.

#include <QMetaType>

struct vx_ping_message
{
};

Q_DECLARE_METATYPE(vx_ping_message)
