# dos on a booted machine: Reads from a save-folder file, a Write beside many open handles, and a
# name coming into the save folder while many handles read the disk image.
add_executable(bench_dos ${CMAKE_CURRENT_LIST_DIR}/dos_bench.cpp)
target_link_libraries(bench_dos PRIVATE vorn_amiga vorn_fixtures benchmark::benchmark)
