# How a deliverable (a plug-in the host loads) is built. The definitions of
# the eleven deliverables themselves are data in builds/.

# Block code: no exceptions, no run-time type information.
set(PMU_BLOCK_FLAGS -fno-exceptions -fno-rtti)

# pmu_add_plugin(NAME SOURCES src... [DEFINES def...] [LIBRARIES lib...])
# A shared library NAME.mexa64 whose only export is mexFunction. The source
# that includes the entry glue is compiled with S_FUNCTION_NAME=NAME.
function(pmu_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINES;LIBRARIES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_compile_definitions(${name} PRIVATE S_FUNCTION_NAME=${name} ${ARG_DEFINES})
  target_compile_options(${name} PRIVATE ${PMU_BLOCK_FLAGS})
  target_link_libraries(${name} PRIVATE pmu_sfun pmumx ${ARG_LIBRARIES})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".mexa64"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.map
    LIBRARY_OUTPUT_DIRECTORY ${PMU_PLUGIN_DIR})
  set_property(GLOBAL APPEND PROPERTY PMU_DELIVERABLES ${name})
endfunction()

# pmu_add_estimator(NAME CLASS M|P RATE hz CHECKSUMS w0 w1 w2 w3)
# One estimator deliverable: the class's block source (PMU_ESTIMATOR_<CLASS>_SOURCES,
# set by the class's folder) built for one SampleRate with the build's four
# model checksum words (32-bit hex, different in every build). The build's
# definitions stay on the target as PMU_BUILD_DEFINITIONS, its rate and words
# as PMU_SAMPLE_RATE and PMU_MODEL_CHECKSUM_WORDS, for tests that link the
# block source themselves or check the words.
function(pmu_add_estimator name)
  cmake_parse_arguments(ARG "" "CLASS;RATE" "CHECKSUMS" ${ARGN})
  if(NOT ARG_CLASS MATCHES "^(M|P)$")
    message(FATAL_ERROR "${name}: CLASS must be M or P")
  endif()
  if(NOT ARG_RATE MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${name}: RATE must be a whole number of hertz")
  endif()
  list(LENGTH ARG_CHECKSUMS count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "${name}: CHECKSUMS takes four words")
  endif()
  set(sources ${PMU_ESTIMATOR_${ARG_CLASS}_SOURCES})
  if(NOT sources)
    message(FATAL_ERROR "${name}: no block source for class ${ARG_CLASS}")
  endif()

  get_property(taken GLOBAL PROPERTY PMU_MODEL_CHECKSUM_WORDS_TAKEN)
  set(definitions PMU_SAMPLE_RATE=${ARG_RATE})
  set(words "")
  set(i 0)
  foreach(word ${ARG_CHECKSUMS})
    if(NOT word MATCHES "^0x[0-9A-Fa-f]+$" OR word MATCHES "^0x0*[0-9A-Fa-f]{9,}$")
      message(FATAL_ERROR "${name}: checksum word ${word} is not a 32-bit hex number")
    endif()
    string(TOUPPER "${word}" key)
    string(REGEX REPLACE "^0X0*" "" key "${key}")
    if(key IN_LIST taken)
      message(FATAL_ERROR "${name}: checksum word ${word} is used by another build")
    endif()
    list(APPEND taken ${key})
    list(APPEND definitions PMU_MODEL_CHECKSUM${i}=${word}u)
    list(APPEND words ${word}u)
    math(EXPR i "${i} + 1")
  endforeach()
  set_property(GLOBAL PROPERTY PMU_MODEL_CHECKSUM_WORDS_TAKEN ${taken})

  pmu_add_plugin(${name} SOURCES ${sources} DEFINES ${definitions}
    LIBRARIES pmu_estimator_core pmu_instance_memory)
  set_target_properties(${name} PROPERTIES
    PMU_SAMPLE_RATE ${ARG_RATE}
    PMU_MODEL_CHECKSUM_WORDS "${words}"
    PMU_BUILD_DEFINITIONS "${definitions}")
endfunction()
