# The mesh viewer: one viewer frame of a 500-polygon level at 1280 x 720, and the extraction of a
# synthetic executable of 176 objects with 4 levels each.
add_executable(bench_mesh_viewer ${CMAKE_CURRENT_LIST_DIR}/mesh_viewer_bench.cpp)
target_link_libraries(bench_mesh_viewer PRIVATE vorn_mesh_viewer vorn_model_fixture vorn_host_core benchmark::benchmark)
