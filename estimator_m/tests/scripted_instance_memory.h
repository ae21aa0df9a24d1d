// The instance-memory functions that the directly linked test block uses in
// place of malloc and free: they count what is held and can refuse one
// allocation on request.
#ifndef PMU_ESTIMATOR_M_TESTS_SCRIPTED_INSTANCE_MEMORY_H
#define PMU_ESTIMATOR_M_TESTS_SCRIPTED_INSTANCE_MEMORY_H

namespace pmu::test {

// The nth allocation from now fails (1: the next one); 0 lets all succeed.
void failInstanceAllocation(int nth);

// Allocations made and not yet given back.
int liveInstanceAllocations();

}  // namespace pmu::test

#endif  // PMU_ESTIMATOR_M_TESTS_SCRIPTED_INSTANCE_MEMORY_H
