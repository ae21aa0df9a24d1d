# The test programs of an estimator class, declared alike for both classes
# (estimator_m/ and estimator_p/ each declare theirs). Needs the block
# checks and the allocator that can fail (estimator_m/CMakeLists.txt) and
# the shared test support (tests/support/).
include_guard(GLOBAL)
include(GoogleTest)

# pmu_estimator_builds(OUT CLASS): the five deliverables of class CLASS
# (M or P), one per SampleRate.
function(pmu_estimator_builds out class)
  set(builds "")
  foreach(rate 4000 4800 10000 12800 15360)
    list(APPEND builds TorvixPMU_${class}_${rate}Hz_sf)
  endforeach()
  set(${out} ${builds} PARENT_SCOPE)
endfunction()

# pmu_add_direct_block(NAME DELIVERABLE SOURCE): a class's block source
# built as DELIVERABLE is, into a static library NAME for tests that call
# its mexFunction directly, over the allocator that can fail.
function(pmu_add_direct_block name deliverable source)
  add_library(${name} STATIC ${source})
  target_compile_definitions(${name} PRIVATE S_FUNCTION_NAME=${deliverable}
    $<TARGET_PROPERTY:${deliverable},PMU_BUILD_DEFINITIONS>)
  target_compile_options(${name} PRIVATE ${PMU_BLOCK_FLAGS})
  target_link_libraries(${name} PUBLIC pmu_estimator_core pmu_scripted_instance_memory pmu_sfun pmumx)
endfunction()

# pmu_add_checksum_definitions(TARGET BUILD...): PMU_TEST_CHECKSUMS_<rate>,
# the four model checksum words of each estimator BUILD, comma-separated.
function(pmu_add_checksum_definitions target)
  foreach(build ${ARGN})
    string(REGEX REPLACE "^TorvixPMU_[MP]_([0-9]+)Hz_sf$" "\\1" rate ${build})
    target_compile_definitions(${target} PRIVATE
      "PMU_TEST_CHECKSUMS_${rate}=$<JOIN:$<TARGET_PROPERTY:${build},PMU_MODEL_CHECKSUM_WORDS>,$<COMMA>>")
  endforeach()
endfunction()

# pmu_add_estimator_block_tests(TARGET CLASS M|P SOURCES src...): tests of
# the class's block as the host sees it, through its five deliverables, with
# PMU_TEST_CHECKSUMS_<rate> defined, and with the 4800 Hz block source
# linked in directly over the allocator that can fail
# (pmu_<class>_block_4800_direct).
function(pmu_add_estimator_block_tests target)
  cmake_parse_arguments(ARG "" "CLASS" "SOURCES" ${ARGN})
  pmu_estimator_builds(builds ${ARG_CLASS})
  string(TOLOWER ${ARG_CLASS} class)
  set(direct pmu_${class}_block_4800_direct)
  pmu_add_direct_block(${direct} TorvixPMU_${ARG_CLASS}_4800Hz_sf ${PMU_ESTIMATOR_${ARG_CLASS}_SOURCES})

  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${direct} pmu_estimator_block_checks GTest::gtest_main)
  pmu_add_checksum_definitions(${target} ${builds})
  add_dependencies(${target} ${builds})
  gtest_discover_tests(${target})
endfunction()

# pmu_add_estimator_step_tests(TARGET CLASS M|P SOURCES src...): tests of
# the class's step through its five deliverables, on the simulation host
# and through pmusim.
function(pmu_add_estimator_step_tests target)
  cmake_parse_arguments(ARG "" "CLASS" "SOURCES" ${ARGN})
  pmu_estimator_builds(builds ${ARG_CLASS})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE pmu_estimator_test_support GTest::gtest_main)
  add_dependencies(${target} ${builds} pmusim)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()
