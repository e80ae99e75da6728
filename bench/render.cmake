# The object renderer: a frame of 32 near objects entered from a 68000 loop, drawing routines as
# RTS stubs, and the cost of the calls out of natives it makes.
add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
target_link_libraries(bench_render PRIVATE vorn_natives_kit vorn_fixtures vorn_amiga benchmark::benchmark)
