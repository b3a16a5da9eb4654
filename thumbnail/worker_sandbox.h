// The thumbnail worker's confinement, entered once its decoders are loaded
// and before it reads the first picture: a limit on its address space (a
// decompression bomb gets no memory, not the machine's), no core files and no
// files written, and a system-call filter (seccomp, in BPF written out here)
// that allows what decoding in memory needs — reading its request, writing
// its reply, memory, its own CPU-time limit — and ends the process at
// anything else, such as opening, creating or running something, or making
// memory executable. Files it tries to open are refused, not fatal: a library
// looking for a configuration file is no attack.
#pragma once

#include <cstdint>
#include <string>

struct WorkerLimits {
  uint64_t memoryBytes = 512ull << 20;  // address space, libraries included
  uint32_t cpuSecondsPerPicture = 5;    // CPU time each picture may take
};

// Applies the limits and installs the filter; false with the reason when the
// system refuses one of them (the worker then does not run).
bool EnterSandbox(const WorkerLimits& limits, std::string& error);

// Lets the next picture take `seconds` of CPU time from now: past that the
// system ends the process (SIGXCPU).
bool LimitCpuTimeFromNow(uint32_t seconds);
