# The chip set: a full frame rendered from bitplanes and a copper list, and a frame of audio mixing.
add_executable(bench_chipset ${CMAKE_CURRENT_LIST_DIR}/chipset_bench.cpp)
target_link_libraries(bench_chipset PRIVATE vorn_amiga benchmark::benchmark)
