# bench_fetch: time and peak memory of fetching format descriptions from a
# loopback server, hostile answers included.
add_executable(bench_fetch ${CMAKE_CURRENT_LIST_DIR}/bench_fetch.cpp)
target_link_libraries(bench_fetch PRIVATE korvana_ops korvana_cmdline)
