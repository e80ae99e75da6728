# The arithmetic and flight natives: a 68000 loop over the vector length and the square root
# with natives on against their 68000 twins, and one flight frame of sixteen objects.
add_executable(bench_natives_math ${CMAKE_CURRENT_LIST_DIR}/natives_math_bench.cpp)
target_link_libraries(bench_natives_math PRIVATE vorn_natives_kit vorn_fixtures vorn_amiga benchmark::benchmark)
