# Device link figures against the simulated device (not part of ctest):
# bench_device prints transfer times and overheads, soak_device runs a long
# series of operations and prints the memory in use before and after.
add_executable(bench_device ${CMAKE_CURRENT_SOURCE_DIR}/device/bench_device.cpp)
target_link_libraries(bench_device PRIVATE korvana_device korvana_devsim korvana_cmdline)

add_executable(soak_device ${CMAKE_CURRENT_SOURCE_DIR}/device/soak_device.cpp)
target_link_libraries(soak_device PRIVATE korvana_device korvana_devsim korvana_cmdline)

# bench_sessions: one download from one device against eight at once from
# eight devices, each simulator a korvana-devsim process paced to 115200 baud.
add_executable(bench_sessions ${CMAKE_CURRENT_SOURCE_DIR}/device/bench_sessions.cpp)
target_link_libraries(bench_sessions PRIVATE korvana_device korvana_cmdline)
add_dependencies(bench_sessions korvana-devsim)
target_compile_definitions(bench_sessions PRIVATE KORVANA_DEVSIM="$<TARGET_FILE:korvana-devsim>")
