# bench_hostile: every class of hostile XML input through the real loaders,
# with the time and peak memory of each.
add_executable(bench_hostile ${CMAKE_CURRENT_LIST_DIR}/bench_hostile.cpp ${CMAKE_CURRENT_LIST_DIR}/genhostile.h)
target_link_libraries(bench_hostile PRIVATE korvana_tree korvana_cmdline)
