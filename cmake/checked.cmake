# The checked module: the same sources as quorrin, built with QUORRIN_CHECKED so that it tells
# every refused call, host-contract breach, setting and task fate (docs/diagnostics.md). It goes
# to <build>/bin/checked/ and ships as checked/quorrin.dll (checked/quorrin.so) beside the
# release module, with its debug information (cmake/release.cmake installs it). The release
# module's own objects are untouched.
get_target_property(quorrin_core_sources quorrin_core SOURCES)
add_library(quorrin_core_checked STATIC ${quorrin_core_sources} src/support/diagnostics.cpp)
target_compile_definitions(quorrin_core_checked PUBLIC QUORRIN_CHECKED)
target_include_directories(quorrin_core_checked PUBLIC src include)
target_link_libraries(quorrin_core_checked PUBLIC quorrin_platform quorrin::sdk)

get_target_property(quorrin_module_sources quorrin SOURCES)
add_library(quorrin_checked SHARED ${quorrin_module_sources})
target_link_libraries(quorrin_checked PRIVATE quorrin_core_checked zq)
get_target_property(quorrin_module_link_options quorrin LINK_OPTIONS)
if(quorrin_module_link_options)
  target_link_options(quorrin_checked PRIVATE ${quorrin_module_link_options})
endif()
set_target_properties(quorrin_checked PROPERTIES
  PREFIX "" OUTPUT_NAME quorrin
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/checked
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/checked
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/checked)
if(NOT WIN32)
  # The pool sits one folder up, beside the release module.
  set_target_properties(quorrin_checked PROPERTIES
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/plugin/quorrin.map INSTALL_RPATH "$ORIGIN/.." BUILD_WITH_INSTALL_RPATH ON)
elseif(QUORRIN_PDB)
  # Its PDB as the release module's (the link options above): bin/checked/quorrin.pdb.
  add_custom_command(TARGET quorrin_checked POST_BUILD VERBATIM
                     COMMAND ${QUORRIN_LLVM_OBJCOPY} --strip-debug $<TARGET_FILE:quorrin_checked>)
  set_target_properties(quorrin_core_checked quorrin_checked PROPERTIES
    CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/relative-paths.sh;${PROJECT_SOURCE_DIR}"
    CXX_LINKER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/relative-paths.sh;${PROJECT_SOURCE_DIR}")
else()
  target_link_options(quorrin_checked PRIVATE -Wl,--no-insert-timestamp)
endif()
quorrin_whole_program(quorrin_core_checked quorrin_checked)
foreach(checked quorrin_core_checked quorrin_checked)
  target_compile_options(${checked} PRIVATE ${debug_format} ${relative_paths} ${QUORRIN_HARDENING})
endforeach()
target_link_options(quorrin_checked PRIVATE ${relative_paths})
