# corvane_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# One GoogleTest executable = one CTest test, run headless (Qt offscreen).
# Label "unit" tests also run under the sanitizers; "ui" tests drive windows.
function(corvane_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  corvane_target_flags(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVANE_NO_REAL_DIALOGS=1;CORVANE_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;ASAN_OPTIONS=detect_leaks=0")
endfunction()

# corvane_add_bench(NAME name SOURCES ... LIBS ...)
function(corvane_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  corvane_target_flags(${B_NAME})
endfunction()

# corvane_add_fuzz(NAME name SOURCE file [CORPUS folder]): a libFuzzer
# target over the instrumented engine, run for 60 s by CTest (label "fuzz")
# on a seed corpus in the folder's fuzz_corpus (or CORPUS), part of the
# target fuzz_targets.
function(corvane_add_fuzz)
  cmake_parse_arguments(F "" "NAME;SOURCE;CORPUS" "" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS fuzz_corpus)
  endif()
  add_executable(${F_NAME} ${F_SOURCE})
  target_link_libraries(${F_NAME} PRIVATE engine_fuzz)
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  corvane_target_flags(${F_NAME})
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${F_NAME})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_work)
  add_test(NAME ${F_NAME}
    COMMAND ${F_NAME} -max_total_time=60 -runs=2000000 -timeout=10 -rss_limit_mb=2048
            ${work} ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300 FIXTURES_REQUIRED ${F_NAME}_dir)
  add_test(NAME ${F_NAME}_workdir COMMAND ${CMAKE_COMMAND} -E make_directory ${work})
  set_tests_properties(${F_NAME}_workdir PROPERTIES LABELS fuzz FIXTURES_SETUP ${F_NAME}_dir)
endfunction()
