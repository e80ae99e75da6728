# The front end in fast-forward: whole frames through the machine's run loop and the SDL host
# (dummy video and audio drivers), in emulated frames per second.
add_executable(bench_host ${CMAKE_CURRENT_LIST_DIR}/host_bench.cpp)
target_link_libraries(bench_host PRIVATE vorn_host vorn_machine_emulation benchmark::benchmark)
