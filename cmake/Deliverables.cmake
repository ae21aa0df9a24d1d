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
