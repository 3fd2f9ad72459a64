# bench_format: parsing a large format description, encoding and decoding its image.
add_executable(bench_format ${CMAKE_CURRENT_LIST_DIR}/bench_format.cpp ${CMAKE_CURRENT_LIST_DIR}/genformat.h ${CMAKE_CURRENT_LIST_DIR}/benchutil.h)
target_link_libraries(bench_format PRIVATE korvana_format korvana_cmdline)
