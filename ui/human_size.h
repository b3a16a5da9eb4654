// Byte counts as people read them.
#pragma once

#include <cstdint>
#include <string>

// "0 bytes", "512 bytes", "1.4 MB", "64 MB", "931.5 GB": units of 1024, one
// decimal below 10 of a unit unless the value is whole.
std::string HumanSizeText(uint64_t bytes);

// A count with thousands separated by commas: 1234567 -> "1,234,567".
std::string GroupedCount(uint64_t count);
