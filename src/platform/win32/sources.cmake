# The Windows half of the platform layer: Win32 calls behind standard types, no Qt. The program's Windows build
# compiles it into morvex_core; the mingw-w64 build of tests/windows/cross compiles it on its own for the tests
# under Wine. serial_port_rules.cpp, which it uses, is shared with the Qt side and listed there.
set(MORVEX_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/errors.h ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.h ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/secret_store.h ${CMAKE_CURRENT_LIST_DIR}/secret_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.h ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printing.h ${CMAKE_CURRENT_LIST_DIR}/printing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_print.h ${CMAKE_CURRENT_LIST_DIR}/pdf_print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_ports.h ${CMAKE_CURRENT_LIST_DIR}/serial_ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win_api.h)
# Shell verbs and command lines (shell32), windows (user32), data protection (crypt32), the spooler (winspool),
# the registry (advapi32).
set(MORVEX_WIN32_LIBRARIES shell32 user32 crypt32 winspool advapi32)
