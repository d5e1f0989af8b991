#pragma once
// The XYZ points of the processing engine's ping: (x, y, z) as three doubles for each beam
// that is not rejected, has both validity fields non-zero and a z other than 0.
//
// Collection runs only while the process-wide switch is on; nothing in the program turns it on.

#include <QByteArray>

class CPingEngine;

bool xyzCollectionEnabled();
void setXyzCollectionEnabled(bool on);

// The points as consecutive native doubles; empty without beams.
QByteArray collectXyzPoints(CPingEngine& engine);
