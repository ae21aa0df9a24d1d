// Test replacement of estimator_m/instance_memory_malloc.cpp.
#include "estimator_m/tests/scripted_instance_memory.h"

#include <cstdlib>

#include "estimator_m/instance_memory.h"

namespace {
int failCountdown = 0;
int live = 0;
}  // namespace

namespace pmu::test {

void failInstanceAllocation(int nth) { failCountdown = nth; }

int liveInstanceAllocations() { return live; }

}  // namespace pmu::test

namespace pmu {

void* allocateInstanceMemory(std::size_t bytes) {
  // With nth = 2 the first call succeeds and the second returns null. The countdown then rests at
  // 0, so later calls allocate again.
  if (failCountdown > 0 && --failCountdown == 0) return nullptr;
  void* p = std::malloc(bytes);
  if (p != nullptr) ++live;
  return p;
}

void releaseInstanceMemory(void* memory) {
  // Null was never counted as live, so it must return before the decrement.
  if (memory == nullptr) return;
  --live;
  std::free(memory);
}

}  // namespace pmu
