# korvana-cli end to end against the simulated device (not part of ctest):
# identify from process start to exit beside the protocol's fixed waits, and
# an upload with its read-back at 115200 baud beside the wire time.
add_executable(bench_cli ${CMAKE_CURRENT_SOURCE_DIR}/cli/bench_cli.cpp)
target_link_libraries(bench_cli PRIVATE korvana_devsim korvana_format korvana_cmdline)
add_dependencies(bench_cli korvana-cli)
target_compile_definitions(bench_cli PRIVATE KORVANA_CLI="$<TARGET_FILE:korvana-cli>")
