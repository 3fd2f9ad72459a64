# korvana-screenshot: opens a configuration in the real main window and saves a
# picture of it (used for the screenshot in docs/; run it under a display,
# for example xvfb-run).
add_executable(korvana-screenshot ${CMAKE_CURRENT_SOURCE_DIR}/screenshot/screenshot.cpp)
target_link_libraries(korvana-screenshot PRIVATE korvana_app korvana_cmdline)
# korvana-screenshot-compare: the compare dialog of File | Compare with file…
# for the picture in docs/ (also under a display).
add_executable(korvana-screenshot-compare ${CMAKE_CURRENT_SOURCE_DIR}/screenshot/comparescreenshot.cpp)
target_link_libraries(korvana-screenshot-compare PRIVATE korvana_app)
