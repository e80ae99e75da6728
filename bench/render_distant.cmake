# The distant renderer: one frame of 64 ground models drawn from a 68000 loop through the
# renderer's entry, drawing routines as counting stubs, and the share of call_c in it.
add_executable(bench_render_distant ${CMAKE_CURRENT_LIST_DIR}/render_distant_bench.cpp)
target_link_libraries(bench_render_distant PRIVATE vorn_natives_kit vorn_fixtures vorn_amiga benchmark::benchmark)
