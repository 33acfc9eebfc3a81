# morvex_standin: the stand-in back office (HTTP, HTTPS and WebSocket behind a CONNECT proxy, with certificates made
# at run time), the capture printer and the private cupsd. Shared by the tests (morvex_test_support links it) and the
# program's demo mode (src/demo), so it is built whatever MORVEX_BUILD_TESTS says and does not use Qt Test. The files
# stay in tests/support beside the test-only helpers: they are test doubles, used by the demo, not part of the
# program's own logic. Included from the top-level CMakeLists.txt; paths are relative to this file.
set(standin_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(morvex_standin STATIC
  ${standin_dir}/wait_for.h
  ${standin_dir}/stand_in_back_office.h ${standin_dir}/stand_in_back_office.cpp
  ${standin_dir}/connect_proxy.h ${standin_dir}/connect_proxy.cpp
  ${standin_dir}/socket_faults.h ${standin_dir}/socket_faults.cpp
  ${standin_dir}/test_certificates.h ${standin_dir}/test_certificates.cpp
  ${standin_dir}/tunnel_endpoint.h ${standin_dir}/tunnel_endpoint.cpp
  ${standin_dir}/capture_printer.h ${standin_dir}/capture_printer.cpp
  ${standin_dir}/cups_test_server.h ${standin_dir}/cups_test_server.cpp
)
target_link_libraries(morvex_standin PUBLIC morvex_options Qt6::Core Qt6::Network Qt6::WebSockets)
# The certificates are made with libcrypto, opened at run time (test_certificates.cpp).
target_include_directories(morvex_standin PRIVATE ${OPENSSL_INCLUDE_DIR})
# Included as "support/...".
target_include_directories(morvex_standin PUBLIC ${CMAKE_SOURCE_DIR}/tests)
# The private spooler is set up and queried through libcups, loaded at run time as the program loads it
# (platform/cups_library.h): the program's demo mode is in the program, whose start does not wait for libcups.
target_link_libraries(morvex_standin PRIVATE morvex_core)
target_include_directories(morvex_standin PRIVATE ${CUPS_INCLUDE_DIR})
