// Counts every heap allocation in the benchmark binary (global operator new replaced), so a
// benchmark can assert how many allocations a steady-state frame makes.
#pragma once

#include <cstdint>

namespace gorse::bench {
uint64_t AllocationCount();
}
