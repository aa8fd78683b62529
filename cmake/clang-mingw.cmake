# The project's own Windows builds: clang and lld for the MinGW target, on mingw-w64's headers and
# libraries with the -posix GCC runtimes that Debian ships (libstdc++, libgcc, winpthreads), so
# that the module and the pool come with PDB files. Everything else (system, search paths, Wine)
# is mingw-w64.cmake's; a host built against a package uses that file, with GCC alone.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${_quorrin_triplet})
set(CMAKE_CXX_COMPILER_TARGET ${_quorrin_triplet})

# clang does not find Debian's GCC folder (named like 12-posix): name its headers, start files
# and libraries. Its own headers come before mingw-w64's, as GCC's do.
file(GLOB _quorrin_gcc_versions LIST_DIRECTORIES true /usr/lib/gcc/${_quorrin_triplet}/*-posix)
list(SORT _quorrin_gcc_versions COMPARE NATURAL ORDER DESCENDING)
list(POP_FRONT _quorrin_gcc_versions _quorrin_gcc)
if(NOT _quorrin_gcc)
  message(FATAL_ERROR "no /usr/lib/gcc/${_quorrin_triplet}/*-posix: install g++-mingw-w64 (scripts/install-deps.sh)")
endif()
set(_quorrin_libstdcxx ${_quorrin_gcc}/include/c++)
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -idirafter /usr/${_quorrin_triplet}/include")
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -isystem ${_quorrin_libstdcxx} -isystem ${_quorrin_libstdcxx}/${_quorrin_triplet} \
-isystem ${_quorrin_libstdcxx}/backward -idirafter /usr/${_quorrin_triplet}/include")
# lld 14 drops the sections that GCC writes without a COMDAT symbol: in libstdc++.a, the unwind
# tables of every template function (.eh_frame$... on i686, .pdata$... and .xdata$... on x86-64).
# An exception through such a function would then not be caught (i686), or land with the caller's
# registers not restored (x86-64). A copy of the archive with those sections plain, all kept,
# comes first in the search path: where another object's copy of a function is linked instead,
# the entry points nowhere, as with GNU ld. On i686, the table that GCC's start files register
# runs from crtbegin.o's .eh_frame to crtend.o's, whose first word ends it; lld loads the archives'
# members after crtend.o, so its .eh_frame is renamed to sort after every other one.
set(_quorrin_runtime ${CMAKE_BINARY_DIR}/mingw-runtime)
if(NOT EXISTS ${_quorrin_runtime}/libstdc++.a OR ${_quorrin_gcc}/libstdc++.a IS_NEWER_THAN ${_quorrin_runtime}/libstdc++.a)
  file(MAKE_DIRECTORY ${_quorrin_runtime})
  set(_quorrin_objcopy ${_quorrin_triplet}-objcopy -D)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64)
    set(_quorrin_comdat_tables .pdata$* .xdata$*)
  else()
    set(_quorrin_comdat_tables .eh_frame$*)
    execute_process(COMMAND ${_quorrin_objcopy} --rename-section .eh_frame=.eh_frame$~
                            ${_quorrin_gcc}/crtend.o ${_quorrin_runtime}/crtend.o COMMAND_ERROR_IS_FATAL ANY)
  endif()
  list(TRANSFORM _quorrin_comdat_tables REPLACE "(.+)" "--set-section-flags;\\1=contents,alloc,load,readonly,data")
  execute_process(COMMAND ${_quorrin_objcopy} ${_quorrin_comdat_tables}
                          ${_quorrin_gcc}/libstdc++.a ${_quorrin_runtime}/libstdc++.a COMMAND_ERROR_IS_FATAL ANY)
endif()

# GCC's crtbegin.o and crtend.o register the DWARF unwind tables of 32-bit code (mingw-w64's
# own ones do not: exceptions would not be caught); libgcc_eh's thread-local storage needs
# winpthreads. The links see the compile flags too, where the header options mean nothing.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -B${_quorrin_runtime} -B${_quorrin_gcc} -L${_quorrin_runtime} \
-L${_quorrin_gcc} -lpthread -Wno-unused-command-line-argument")
endforeach()
