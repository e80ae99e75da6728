# The OpenGL renderer on Mesa's software rasteriser (surfaceless EGL): a layer of a synthetic
# scene against a bare clear and read-back of the same framebuffer, and the water set-up.
add_executable(bench_remaster ${CMAKE_CURRENT_LIST_DIR}/remaster_bench.cpp)
target_link_libraries(bench_remaster PRIVATE vorn_remaster vorn_amiga vorn_egl_fixture vorn_terrain_fixture benchmark::benchmark)
