# udev rules that give the logged-in user access to the HID device and to
# USB-serial converters. udev reads /usr/lib/udev/rules.d and /etc/udev/rules.d,
# so with the default prefix /usr/local set KORVANA_UDEV_RULES_DIR to one of them.
set(KORVANA_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where cmake --install puts the udev rules (relative paths are under the install prefix)")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/70-korvana-conf.rules
        DESTINATION ${KORVANA_UDEV_RULES_DIR} COMPONENT udev)
