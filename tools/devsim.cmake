# Simulated device on a pseudo-terminal: a library for in-process tests and
# benchmarks, and the korvana-devsim program (also used by the demo mode).
add_library(korvana_devsim STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/devsim/devsim.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/devsim/devsim.h)
target_include_directories(korvana_devsim PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/devsim)
find_package(Threads REQUIRED)
target_link_libraries(korvana_devsim PUBLIC korvana_format Qt6::Core Threads::Threads)

add_executable(korvana-devsim ${CMAKE_CURRENT_SOURCE_DIR}/devsim/main.cpp)
target_link_libraries(korvana-devsim PRIVATE korvana_devsim korvana_cmdline)
