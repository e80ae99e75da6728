# The game's per-frame driver over stub routines: what the driver itself costs in one flight frame.
add_executable(bench_flow ${CMAKE_CURRENT_LIST_DIR}/flow_bench.cpp)
target_link_libraries(bench_flow PRIVATE vorn_natives vorn_amiga benchmark::benchmark)
