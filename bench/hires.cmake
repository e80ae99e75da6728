# The hi-res software renderer: one whole frame at scales 1, 4 and 8, and the near-z line alone.
add_executable(bench_hires ${CMAKE_CURRENT_LIST_DIR}/hires_bench.cpp)
target_link_libraries(bench_hires PRIVATE vorn_remaster vorn_amiga benchmark::benchmark)
