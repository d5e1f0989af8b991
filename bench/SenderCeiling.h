#pragma once

#include <string>
#include <vector>

// The stand-in's own ceiling: sounder-sim with `simArgs` (model, size, "--rate max", threads)
// streams, writing its fingerprints to `folder` as in the trials, into a bound UDP socket on 127.0.0.1 that
// nobody reads, so the kernel's loopback delivery is paid but no receiver can hold the sender back. MB/s
// sent.
double senderCeilingMBps(std::vector<std::string> simArgs, const std::string& folder);
