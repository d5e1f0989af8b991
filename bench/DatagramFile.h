#pragma once

#include <functional>
#include <string>

// Reads a file of concatenated datagrams (a line file), cutting it at their size fields, one
// datagram at a time: `onDatagram` gets each one whole. False when the file cannot be read or
// does not cut into datagrams.
bool readDatagrams(const std::string& path,
                   const std::function<void(const char* dgm, std::size_t len)>& onDatagram);
