# The scene natives: one flight frame of the synthetic world (one near scene build and the
# scene draw), entered from 68000 code with stub draw routines.
add_executable(bench_scene ${CMAKE_CURRENT_LIST_DIR}/scene_bench.cpp)
target_link_libraries(bench_scene PRIVATE vorn_natives_kit vorn_fixtures vorn_amiga benchmark::benchmark)
