# korvana-screenshot: opens a configuration in the real main window and saves a
# picture of it or, with --compare, of the compare dialog (used for the
# screenshots in docs/; run it under a display, for example xvfb-run).
add_executable(korvana-screenshot ${CMAKE_CURRENT_SOURCE_DIR}/screenshot/screenshot.cpp)
target_link_libraries(korvana-screenshot PRIVATE korvana_app korvana_cmdline)
