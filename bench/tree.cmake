# bench_tree: building the property tree from a large format description,
# a full refresh, and the selective re-evaluation after one edit.
add_executable(bench_tree ${CMAKE_CURRENT_LIST_DIR}/bench_tree.cpp ${CMAKE_CURRENT_LIST_DIR}/genformat.h ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(bench_tree PRIVATE korvana_tree korvana_cmdline)
