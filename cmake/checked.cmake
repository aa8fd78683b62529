# The checked module: the same sources as quorrin, built with QUORRIN_CHECKED so that it tells
# every refused call, host-contract breach, setting and task fate (docs/diagnostics.md). It goes
# to <build>/bin/checked/ and ships as checked/quorrin.dll (checked/quorrin.so) beside the
# release module, with its debug information. The release module's own objects are untouched.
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
  target_compile_options(${checked} PRIVATE ${debug_format} ${relative_paths})
endforeach()
target_link_options(quorrin_checked PRIVATE ${relative_paths})

# Shipped beside the release module, in checked/, with its debug information as the release
# module's (its PDB, also in the symbol store, or a .debug file); its page of codes with the docs.
include(GNUInstallDirs)
if(WIN32)
  set(quorrin_checked_destination ${CMAKE_INSTALL_BINDIR}/checked)
else()
  set(quorrin_checked_destination ${CMAKE_INSTALL_LIBDIR}/checked)
endif()
install(TARGETS quorrin_checked
  RUNTIME DESTINATION ${quorrin_checked_destination}
  LIBRARY DESTINATION ${quorrin_checked_destination})
if(QUORRIN_PDB)
  install(FILES $<TARGET_FILE_DIR:quorrin_checked>/quorrin.pdb DESTINATION ${quorrin_checked_destination})
  install(CODE "
    set(dll \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${quorrin_checked_destination}/$<TARGET_FILE_NAME:quorrin_checked>\")
    set(pdb \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${quorrin_checked_destination}/quorrin.pdb\")
    set(store \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/symbols\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/symbol_store.cmake\")
  ")
else()
install(CODE "
  set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${quorrin_checked_destination}/$<TARGET_FILE_NAME:quorrin_checked>\")
  message(STATUS \"Splitting debug information: \${file}.debug\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=0
                          \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${file}\" \"\${file}.debug\"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=0
                          \"${CMAKE_OBJCOPY}\" --strip-all \"--add-gnu-debuglink=\${file}.debug\" \"\${file}\"
                  COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${file}.debug\")
")
endif()
install(FILES docs/diagnostics.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
