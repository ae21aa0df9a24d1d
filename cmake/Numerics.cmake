# The estimators are specified bit for bit in IEEE double: every operation
# rounded on its own, in the grouping written. No fused multiply-add, no
# reassociation, no excess precision. These flags apply to everything built
# here, blocks and tests alike, so that a test computes what a block computes.
add_compile_options(
  -ffp-contract=off
  -fno-fast-math
  -Wall -Wextra
)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  # SSE2 arithmetic, never the x87 unit with its wider registers: no excess
  # precision.
  add_compile_options(-msse2 -mfpmath=sse)
endif()
