# The project's own Windows builds: clang and lld 19 for the MinGW target, on mingw-w64's headers
# and libraries with the GCC runtimes that Debian ships, so that the module and the pool come with
# PDB files and Control Flow Guard (clang 14 has no -mguard=cf for this target). Programs link the
# -posix runtimes (libstdc++ with std::thread over winpthreads); the DLLs, which start no thread,
# link the -win32 ones, whose few thread primitives are Win32 calls: winpthreads would bring in
# the thread-suspending, process-opening and exception-handler imports that a reviewer flags.
# Everything else (system, search paths, Wine) is mingw-w64.cmake's; a host built against a
# package uses that file, with GCC alone.
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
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
get_filename_component(_quorrin_gcc_version ${_quorrin_gcc} NAME)
string(REPLACE "-posix" "" _quorrin_gcc_version ${_quorrin_gcc_version})
set(_quorrin_libstdcxx ${_quorrin_gcc}/include/c++)
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -idirafter /usr/${_quorrin_triplet}/include")
# (libstdc++ 12's stable_sort calls its own get_temporary_buffer, which clang 19 reports as
# deprecated at the caller: the native builds still tell this project's own deprecated calls.)
set(CMAKE_CXX_FLAGS_INIT "-nostdlibinc -isystem ${_quorrin_libstdcxx} -isystem ${_quorrin_libstdcxx}/${_quorrin_triplet} \
-isystem ${_quorrin_libstdcxx}/backward -idirafter /usr/${_quorrin_triplet}/include -Wno-deprecated-declarations")
# lld (14 and 19 alike) drops the sections that GCC writes without a COMDAT symbol: in
# libstdc++.a, the unwind tables of every template function (.eh_frame$... on i686, .pdata$... and
# .xdata$... on x86-64). An exception through such a function would then not be caught (i686), or
# land with the caller's registers not restored (x86-64). A copy of the archive with those sections
# plain, all kept, comes first in the search path: where another object's copy of a function is
# linked instead, the entry points nowhere, as with GNU ld. On i686, the table that GCC's start
# files register runs from crtbegin.o's .eh_frame to crtend.o's, whose first word ends it; lld
# loads the archives' members after crtend.o, so its .eh_frame is renamed to sort after every
# other one. One copy for each thread model: <build>/mingw-runtime/{posix,win32}. (Kept fresh by
# the toolchain's own timestamp too, so that a change here makes them anew.)
function(_quorrin_runtime_copy model gcc out)
  set(runtime ${CMAKE_BINARY_DIR}/mingw-runtime/${model})
  if(NOT EXISTS ${runtime}/libstdc++.a OR ${gcc}/libstdc++.a IS_NEWER_THAN ${runtime}/libstdc++.a
     OR CMAKE_CURRENT_LIST_FILE IS_NEWER_THAN ${runtime}/libstdc++.a)
    file(MAKE_DIRECTORY ${runtime})
    set(objcopy ${_quorrin_triplet}-objcopy -D)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64)
      set(comdat_tables .pdata$* .xdata$*)
    else()
      # GCC marks its 32-bit exception tables writable, for runtime pseudo relocations that these
      # links refuse: read-only, they join clang's in one read-only section.
      set(comdat_tables .eh_frame$* .gcc_except_table .gcc_except_table$*)
      execute_process(COMMAND ${objcopy} --rename-section .eh_frame=.eh_frame$~
                              ${gcc}/crtend.o ${runtime}/crtend.o COMMAND_ERROR_IS_FATAL ANY)
    endif()
    list(TRANSFORM comdat_tables REPLACE "(.+)" "--set-section-flags;\\1=contents,alloc,load,readonly,data")
    execute_process(COMMAND ${objcopy} ${comdat_tables}
                            ${gcc}/libstdc++.a ${runtime}/libstdc++.a COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${out} ${runtime} PARENT_SCOPE)
endfunction()
set(_quorrin_gcc_win32 /usr/lib/gcc/${_quorrin_triplet}/${_quorrin_gcc_version}-win32)
if(NOT EXISTS ${_quorrin_gcc_win32}/libstdc++.a)
  message(FATAL_ERROR "no ${_quorrin_gcc_win32}: install g++-mingw-w64-*-win32 (scripts/install-deps.sh)")
endif()
_quorrin_runtime_copy(posix ${_quorrin_gcc} _quorrin_runtime)
_quorrin_runtime_copy(win32 ${_quorrin_gcc_win32} _quorrin_runtime_win32)

# GCC's crtbegin.o and crtend.o register the DWARF unwind tables of 32-bit code (mingw-w64's
# own ones do not: exceptions would not be caught); the -posix libgcc_eh's thread-local storage
# needs winpthreads. The links see the compile flags too, where the header options mean nothing.
# Programs and the tests' own DLLs link the -posix runtime; QUORRIN_DLL_LINKER_FLAGS, the -win32
# one, is for the shipped DLLs (CMakeLists.txt). Every object is compiled against the -posix
# headers: a shipped DLL's link proves that none of its code uses a thread primitive of theirs,
# as the -win32 runtime has no winpthreads to resolve one.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -B${_quorrin_runtime} -B${_quorrin_gcc} -L${_quorrin_runtime} \
-L${_quorrin_gcc} -lpthread -Wno-unused-command-line-argument")
endforeach()
set(QUORRIN_DLL_LINKER_FLAGS "-fuse-ld=lld -B${_quorrin_runtime_win32} -B${_quorrin_gcc_win32} \
-L${_quorrin_runtime_win32} -L${_quorrin_gcc_win32} -Wno-unused-command-line-argument")
