# qrx_add_gtest(<name> SOURCES ... [LIBS ...] [PROPERTIES ...])
# One GoogleTest executable; each test case becomes its own CTest test so that
# `ctest -j` runs them in parallel. PROPERTIES apply to every case. A property value cannot be
# a list here, so every test that uses the system's fixed ports (watchdog, notices, the processing
# unit's TCP ports, the edge port) takes the one lock `RESOURCE_LOCK system_ports`.
function(qrx_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
endfunction()
