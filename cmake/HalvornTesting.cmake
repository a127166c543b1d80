# halvorn_add_test(<name> SOURCES ... LIBS ... [GUI | HEADLESS | PLAIN] [NO_MAIN] [TIMEOUT s])
# One GoogleTest program is one ctest entry. Every test program runs with HOME
# (and so the data folder and the application-data folder) redirected to a
# folder of its own in the build tree, so no test touches the real home folder
# and test programs can run in parallel.
#
# The program's main (tests/support) follows what it tests:
#   GUI       (the default) JUCE's message manager for the whole run, as in a
#             host, and a bare X server made fit for windows; links X11
#   HEADLESS  JUCE's message manager, nothing for windows: processors, presets,
#             the version check
#   PLAIN     GoogleTest's own main, no JUCE: the circuit and the pedal model
#   NO_MAIN   the program brings its own
function(halvorn_add_test name)
    cmake_parse_arguments(T "GUI;HEADLESS;PLAIN;NO_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if((T_GUI AND T_HEADLESS) OR (T_GUI AND T_PLAIN) OR (T_HEADLESS AND T_PLAIN))
        message(FATAL_ERROR "halvorn_add_test(${name}): choose one of GUI, HEADLESS and PLAIN")
    endif()
    add_executable(${name} ${T_SOURCES})
    halvorn_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest)
    if(T_NO_MAIN)
    elseif(T_PLAIN)
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    elseif(T_HEADLESS)
        target_link_libraries(${name} PRIVATE halvorn_test_main_headless)
    else()
        target_link_libraries(${name} PRIVATE halvorn_test_main)
    endif()
    set(home "${CMAKE_BINARY_DIR}/test-homes/${name}")
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E env HOME=${home} XDG_CONFIG_HOME=${home}/.config
        $<TARGET_FILE:${name}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    if(HALVORN_TSAN)
        # Everything runs several times slower under ThreadSanitizer.
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(HALVORN_SANITIZE OR HALVORN_TSAN)
        # Programs built on tests/support/AllocationCounter.cpp skip every
        # test there; ctest says so instead of counting them as passed.
        set_tests_properties(${name} PROPERTIES
            SKIP_REGULAR_EXPRESSION "allocations are not counted under (Address|Thread)Sanitizer")
    endif()
endfunction()

# halvorn_add_bench(<name> SOURCES ... LIBS ...): a Google Benchmark program, run by ./bench.sh.
function(halvorn_add_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    halvorn_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${B_LIBS} halvorn_bench_main)
    # ./bench.sh runs every program in this one folder.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/benchmarks")
endfunction()

# halvorn_add_lv2_host_check(<name> PRODUCT cabinet|pedal TARGET <LV2 target> URI <uri>)
# The product's LV2 bundle in lv2ls, serdi and jalv (tests/support/lv2_host_check.py),
# with HOME in the build tree and the version check kept on this machine. In a
# sanitizer build jalv, which is not instrumented, gets the run-time preloaded.
function(halvorn_add_lv2_host_check name)
    cmake_parse_arguments(L "" "PRODUCT;TARGET;URI" "" ${ARGN})
    # Debian's python3 first: the script needs nothing beyond the standard library.
    find_program(HALVORN_PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
    set(preload "")
    if(HALVORN_SANITIZE)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                        OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
        set(preload --preload "${asan_runtime}")
    elseif(HALVORN_TSAN)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                        OUTPUT_VARIABLE tsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
        set(preload --preload "${tsan_runtime}")
    endif()
    set(home "${CMAKE_BINARY_DIR}/test-homes/${name}")
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -E env HOME=${home} XDG_CONFIG_HOME=${home}/.config
                HALVORN_SERVICE_ROOT=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost
                ${HALVORN_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/support/lv2_host_check.py
                --product ${L_PRODUCT}
                --bundle "$<TARGET_FILE_DIR:${L_TARGET}>"
                --uri "${L_URI}"
                --work "${CMAKE_CURRENT_BINARY_DIR}/${name}"
                ${preload})
    set_tests_properties(${name} PROPERTIES TIMEOUT 180)
endfunction()

# halvorn_add_lv2_parameter_test(<name> TARGET <LV2 target> URI <uri>)
# tests/support/Lv2ParameterValuesTest.cpp on the product's built LV2 bundle in
# the lilv host of tests/support: the parameter values the plug-in reports
# when instantiated and after a restore, and its menus' values. The plug-in's
# version check goes to a closed port on the loopback address.
function(halvorn_add_lv2_parameter_test name)
    cmake_parse_arguments(L "" "TARGET;URI" "" ${ARGN})
    halvorn_add_test(${name} PLAIN
        SOURCES ${CMAKE_SOURCE_DIR}/tests/support/Lv2ParameterValuesTest.cpp
        LIBS halvorn_lv2_test_host
        TIMEOUT 180)
    target_compile_definitions(${name} PRIVATE
        HALVORN_LV2_BUNDLE="$<TARGET_FILE_DIR:${L_TARGET}>"
        HALVORN_LV2_URI="${L_URI}")
    add_dependencies(${name} ${L_TARGET})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "HALVORN_SERVICE_ROOT=http://127.0.0.1:9;no_proxy=127.0.0.1,localhost")
endfunction()
