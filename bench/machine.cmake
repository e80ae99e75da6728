# Whole emulated frames of the machine, and the cost of the execution loop's per-instruction
# checks over bare interpretation.
add_executable(bench_machine ${CMAKE_CURRENT_LIST_DIR}/machine_bench.cpp)
target_link_libraries(bench_machine PRIVATE vorn_amiga benchmark::benchmark)
target_compile_definitions(bench_machine PRIVATE VORN_SHARED_DIR="${VORN_SHARED_DIR}")
