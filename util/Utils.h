#pragma once
// Small shared helpers: directory creation, the sounder's depth range, and the port function
// that numbers every local socket of one sounder's process. String helpers: util/StringUtils.h;
// the settings folder as a QString: util/SettingsDir.h.

#include "util/StringUtils.h"

#include <cstdint>
#include <string>

// Creates the directory and its missing parents; a path the suite sends ("D:\survey\") is mapped
// first. Returns whether the directory exists afterwards. Never changes the working directory.
// Paths longer than 499 characters are refused. An empty path is the working directory.
bool makePath(std::string path);

// The depth range in metres of a sounder model; a null pointer is skipped.
void getSounderDepthRange(int modelCode, double* minDepth, double* maxDepth);

// Port of local socket n of the process serving the sounder (model code, serial number), cut to 16 bits.
uint16_t sounderPort(unsigned modelCode, int serialNumber, int n);

// Fixed local ports.
inline constexpr uint16_t edgePort()
{
    return 4002;
}
inline constexpr uint16_t alertPort()
{
    return 25035;
}
