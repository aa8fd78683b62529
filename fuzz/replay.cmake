# The corpus replay of the normal test run: the fuzz harness built with the test compiler
# (natively, and for the Windows builds under Wine) and run over every file of fuzz/corpus;
# fuzz_replay_checked drives the checked core and judges its lines by the model.
include(${PROJECT_SOURCE_DIR}/fuzz/host_sources.cmake)
add_executable(fuzz_replay ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp ${QUORRIN_FUZZ_HOST_SOURCES})
target_include_directories(fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/tests/unit)
target_link_libraries(fuzz_replay PRIVATE quorrin_core quorrin_host tessaron)
quorrin_high_pointers(fuzz_replay OWN_NEW)
add_test(NAME fuzz_corpus_replay COMMAND fuzz_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus)
if(TARGET quorrin_core_checked)
  add_executable(fuzz_replay_checked ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp ${QUORRIN_FUZZ_HOST_SOURCES}
                 ${QUORRIN_FUZZ_CHECKED_SOURCES})
  target_include_directories(fuzz_replay_checked PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/tests/unit)
  target_link_libraries(fuzz_replay_checked PRIVATE quorrin_core_checked quorrin_host tessaron)
  add_test(NAME fuzz_corpus_replay_checked COMMAND fuzz_replay_checked ${PROJECT_SOURCE_DIR}/fuzz/corpus)
endif()
