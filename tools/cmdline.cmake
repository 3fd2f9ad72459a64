# The command-line convention shared by the bench and tool programs
# (--help exits 0, a usage error exits 2).
add_library(korvana_cmdline INTERFACE)
target_include_directories(korvana_cmdline INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/cmdline)
target_link_libraries(korvana_cmdline INTERFACE Qt6::Core)
