# The interpreter on the shared integer-mix workload, in instructions per second.
add_executable(bench_m68k ${CMAKE_CURRENT_LIST_DIR}/m68k_bench.cpp)
target_link_libraries(bench_m68k PRIVATE vorn_m68k benchmark::benchmark)
target_compile_definitions(bench_m68k PRIVATE VORN_SHARED_DIR="${VORN_SHARED_DIR}")
