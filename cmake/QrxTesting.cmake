# qrx_add_gtest(<name> SOURCES ... [LIBS ...] [PROPERTIES ...])
# One GoogleTest executable (its main, tests/support/TestMain.cpp, gives the process a temporary
# folder of its own as TMPDIR and QRX_TEMP_DIR and removes it at the end); each test case becomes its own CTest test so that
# `ctest -j` runs them in parallel. PROPERTIES apply to every case. A property value cannot be
# a list here, so every test that uses the system's fixed ports (watchdog, notices, the processing
# unit's TCP ports, the edge port) takes the one lock `RESOURCE_LOCK system_ports`. CTest keeps
# that lock within one run; the test's main also takes it host-wide (a file lock in /tmp), so runs
# from two build trees at once never share a fixed port either.
#
# The binary is also registered once as a whole, `<name>.whole` with the label `whole`: every case
# in one process, as a developer runs it by hand. It takes the same PROPERTIES (locks, processors,
# labels) but a timeout of its own, QRX_WHOLE_TEST_TIMEOUT seconds. A whole binary uses every fixed
# port its cases use, so it must not run beside them: these tests belong to the CTest
# configuration `whole` only, which a plain `ctest` leaves out; `ctest -C whole -L whole` runs them.
set(QRX_WHOLE_TEST_TIMEOUT 900)

function(qrx_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest qrx_gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  _qrx_host_lock_args(lock_args ${ARG_PROPERTIES})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    EXTRA_ARGS ${lock_args}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${ARG_PROPERTIES})
  _qrx_add_whole_test(${name} ${ARG_PROPERTIES})
endfunction()

# The argument that makes the test's main take its RESOURCE_LOCK host-wide; none without a lock.
function(_qrx_host_lock_args out)
  set(args)
  list(FIND ARGN RESOURCE_LOCK at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(GET ARGN ${at} lock)
    set(args --qrx-host-lock=${lock})
  endif()
  set(${out} ${args} PARENT_SCOPE)
endfunction()

# <name>.whole: the binary without a filter. Its labels are `whole` and those in the properties.
function(_qrx_add_whole_test name)
  set(labels whole)
  set(properties)
  list(LENGTH ARGN count)
  set(index 0)
  while(index LESS count)
    math(EXPR next "${index} + 1")
    list(GET ARGN ${index} key)
    list(GET ARGN ${next} value)
    if(key STREQUAL "LABELS")
      list(APPEND labels ${value})
    elseif(NOT key STREQUAL "TIMEOUT")
      list(APPEND properties ${key} ${value})
    endif()
    math(EXPR index "${index} + 2")
  endwhile()
  _qrx_host_lock_args(lock_args ${ARGN})
  add_test(NAME ${name}.whole COMMAND ${name} ${lock_args} CONFIGURATIONS whole)
  set_tests_properties(${name}.whole PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    LABELS "${labels}"
    TIMEOUT ${QRX_WHOLE_TEST_TIMEOUT}
    ${properties})
endfunction()
