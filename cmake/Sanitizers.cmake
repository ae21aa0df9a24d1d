# PMU_SANITIZE=ON builds everything with the sanitizers that CI runs the tests
# under. float-cast-overflow is named on its own: plain UBSan leaves it out,
# and -fno-sanitize-recover makes any report fail the run.
option(PMU_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
if(PMU_SANITIZE)
  set(PMU_SANITIZE_FLAGS
    -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${PMU_SANITIZE_FLAGS})
  add_link_options(${PMU_SANITIZE_FLAGS})
endif()
