# Save states at the bounds of what a run holds: a load of a state whose every list of the
# operating system is full, and raster lines with the timer requests at their bound.
add_executable(bench_state ${CMAKE_CURRENT_LIST_DIR}/state_bench.cpp)
target_link_libraries(bench_state PRIVATE vorn_amiga vorn_fixtures benchmark::benchmark)
