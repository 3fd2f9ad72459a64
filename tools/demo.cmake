# Demo mode: korvana-conf --demo starts the korvana-devsim program, so it is
# built with the application and installed where the application looks for it.
add_dependencies(korvana-conf korvana-devsim)
install(PROGRAMS $<TARGET_FILE:korvana-devsim> DESTINATION ${KORVANA_INSTALL_LIBEXECDIR})

# The demo device's files in examples/ and korvana-demofiles, which makes
# them again (or checks them) from the sample configuration.
add_library(korvana_demofiles STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/demo/demofiles.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/demo/demofiles.h)
target_include_directories(korvana_demofiles PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/demo)
target_link_libraries(korvana_demofiles PUBLIC korvana_format Qt6::Core)
add_executable(korvana-demofiles ${CMAKE_CURRENT_SOURCE_DIR}/demo/main.cpp)
target_include_directories(korvana-demofiles PRIVATE ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(korvana-demofiles PRIVATE korvana_demofiles korvana_cmdline)
