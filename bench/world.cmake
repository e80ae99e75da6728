# The world database on a world at the game's limits: decoding, writing and reading the text,
# validating and writing it back into the game, and the program's whole start with it.
add_executable(bench_world ${CMAKE_CURRENT_LIST_DIR}/world_bench.cpp)
target_link_libraries(bench_world PRIVATE vorn_world_apply vorn_fixtures host_run_program benchmark::benchmark)
target_include_directories(bench_world PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
add_dependencies(bench_world vorn)
target_compile_definitions(bench_world PRIVATE VORN_PROGRAM="$<TARGET_FILE:vorn>")
