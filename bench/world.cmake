# The world database on a world at the game's limits: decoding, writing and reading the text,
# validating and writing it back into the game.
add_executable(bench_world ${CMAKE_CURRENT_LIST_DIR}/world_bench.cpp)
target_link_libraries(bench_world PRIVATE vorn_world_apply vorn_fixtures benchmark::benchmark)
