// The one way the estimator blocks obtain and give back their instance data
// (InstanceHolder and BlockSignals). The deliverables link
// instance_memory_malloc.cpp; unit tests link their own definitions, which
// can refuse an allocation, so that the failure path runs without touching
// the block code.
#ifndef PMU_ESTIMATOR_M_INSTANCE_MEMORY_H
#define PMU_ESTIMATOR_M_INSTANCE_MEMORY_H

#include <cstddef>

namespace pmu {

// `bytes` of uninitialised memory, or null when none can be had.
void* allocateInstanceMemory(std::size_t bytes);

// Gives back memory from allocateInstanceMemory; null is ignored.
void releaseInstanceMemory(void* memory);

}  // namespace pmu

#endif  // PMU_ESTIMATOR_M_INSTANCE_MEMORY_H
