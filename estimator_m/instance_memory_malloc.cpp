// Instance data of the deliverables: malloc and free.
#include <cstdlib>

#include "estimator_m/instance_memory.h"

namespace pmu {

void* allocateInstanceMemory(std::size_t bytes) { return std::malloc(bytes); }

void releaseInstanceMemory(void* memory) { std::free(memory); }

}  // namespace pmu
