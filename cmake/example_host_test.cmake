# The package as a host developer gets it: made from this build, unpacked in a folder outside the
# source tree, checked against its SHA256SUMS, its docs' links followed, and the example host
# configured, built and run from it alone, with the toolchain file it ships. For Windows the
# example then runs under Wine, and a host of the other width is refused by the package.
# cmake -DBUILD=<build dir> -DSOURCE=<source dir> -DNAME=<package name> [-DCXX_FLAGS=<flags>]
#       [-DTOOLCHAIN=<toolchain file name> -DRUN=<program that runs a Windows program>
#        -DOTHER_TOOLCHAIN=<the other width's> -DOTHER_NAME=<the other width's package>]
#       -P example_host_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_step.cmake)

set(scratch "$ENV{TMPDIR}")
if(NOT scratch)
  set(scratch /tmp)
endif()
string(SHA1 build_id "${BUILD}")
string(SUBSTRING "${build_id}" 0 12 build_id)
set(work ${scratch}/quorrin-package-test-${build_id})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/unpacked)

step(${CMAKE_COMMAND} -DBUILD=${BUILD} -DNAME=${NAME} -DOUT=${work} -DSOURCE=${SOURCE} -P ${SOURCE}/cmake/package.cmake)
step(${CMAKE_COMMAND} -E chdir ${work}/unpacked ${CMAKE_COMMAND} -E tar xf ${work}/${NAME}.zip)
set(package ${work}/unpacked/${NAME})
step(${CMAKE_COMMAND} -E chdir ${package} sha256sum --quiet -c SHA256SUMS)

# Every relative link in the shipped docs leads to a file in the package.
file(GLOB_RECURSE docs ${package}/share/doc/*.md)
foreach(doc IN LISTS docs)
  file(READ ${doc} text)
  string(REGEX MATCHALL "\\]\\([^)# ]+" links "${text}")
  # (without the "](" first: a bracket in a CMake list hides the separators after it)
  string(REPLACE "](" "" links "${links}")
  get_filename_component(folder ${doc} DIRECTORY)
  foreach(target IN LISTS links)
    if(NOT target MATCHES "^[a-z]+:" AND NOT EXISTS ${folder}/${target})
      file(RELATIVE_PATH shown ${package} ${doc})
      message(SEND_ERROR "${shown}: the link to ${target} leads nowhere in the package")
    endif()
  endforeach()
endforeach()

set(configure ${CMAKE_COMMAND} -S ${package}/share/doc/quorrin/examples/minimal-host -G Ninja
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
if(TOOLCHAIN)
  step(${configure} -B ${work}/build -DCMAKE_TOOLCHAIN_FILE=${package}/share/quorrin/toolchains/${TOOLCHAIN})
else()
  step(${configure} -B ${work}/build -DCMAKE_PREFIX_PATH=${package})
endif()
step(${CMAKE_COMMAND} --build ${work}/build)

file(GLOB program ${work}/build/minimal-host ${work}/build/minimal-host.exe)
step(${RUN} ${program})
message("${out}")
if(NOT out MATCHES "report Quorrin")
  message(FATAL_ERROR "the example host printed no report")
endif()

if(OTHER_TOOLCHAIN)
  execute_process(COMMAND ${configure} -B ${work}/other-width
                          -DCMAKE_TOOLCHAIN_FILE=${package}/share/quorrin/toolchains/${OTHER_TOOLCHAIN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0 OR NOT out MATCHES "needs ${OTHER_NAME}")
    message(FATAL_ERROR "a host of the other width was not refused with the name of ${OTHER_NAME}:\n${out}")
  endif()
endif()

# The symbolising script turns a frame of Wine's backtrace (or a native one) inside the module into
# its function, file and line, with the debug files beside the module: on Windows an export's
# address from the DLL's export table, natively a function's from the debug file's symbols.
set(binutils "")
if(TOOLCHAIN MATCHES "i686")
  set(binutils i686-w64-mingw32-)
elseif(TOOLCHAIN MATCHES "x86_64")
  set(binutils x86_64-w64-mingw32-)
endif()
if(binutils)
  step(${binutils}objdump -p ${package}/bin/quorrin.dll)
  string(REGEX MATCH "\\+base\\[ *2\\] ([0-9a-f]+)" rva "${out}")  # ordinal 2
  set(offset 0x${CMAKE_MATCH_1})
  set(expected "DllGetClassObject[^\n]* at src/plugin/module.cpp:[0-9]+")
else()
  step(nm -C ${package}/lib/quorrin.so.debug)
  string(REGEX MATCH "([0-9a-f]+) [Tt] quorrin::CQuorrin::RegisterTask\\(" symbol "${out}")
  set(offset 0x${CMAKE_MATCH_1})
  set(expected "RegisterTask[^\n]* at src/stat/CQuorrin.cpp:[0-9]+")
endif()
if(offset STREQUAL "0x")
  message(FATAL_ERROR "no address to symbolise in the package's module:\n${out}")
endif()
step(${package}/share/quorrin/quorrin-symbolize "=>1 0x0 in quorrin (+${offset}) (0x0)")
if(NOT out MATCHES "${expected}")
  message(FATAL_ERROR "quorrin-symbolize did not find ${expected}:\n${out}")
endif()

# With PDB files: the symbol store holds each DLL and its PDB under the keys a debugger asks for,
# the PDB's the GUID and age that the PDB itself records.
if(EXISTS ${package}/symbols)
  find_program(pdbutil NAMES llvm-pdbutil llvm-pdbutil-14 REQUIRED)
  set(modules bin/quorrin bin/zq)
  if(EXISTS ${package}/bin/checked/quorrin.pdb)
    list(APPEND modules bin/checked/quorrin)
  endif()
  list(LENGTH modules expected_count)
  math(EXPR expected_count "2 * ${expected_count}")
  file(GLOB_RECURSE everything RELATIVE ${package}/symbols ${package}/symbols/*)
  list(LENGTH everything stored_count)
  if(NOT stored_count EQUAL expected_count)
    message(FATAL_ERROR "symbols/ holds ${stored_count} files, not a DLL and a PDB for each of ${modules}: ${everything}")
  endif()
  foreach(module ${modules})
    get_filename_component(dll ${module} NAME)
    step(${pdbutil} dump -summary ${package}/${module}.pdb)
    string(REGEX MATCH "GUID: {([-0-9A-F]+)}" guid "${out}")
    string(REPLACE "-" "" guid "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Age: ([0-9]+)" age "${out}")
    math(EXPR age "${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" age "${age}")
    string(TOUPPER "${age}" age)
    if(NOT guid OR NOT EXISTS ${package}/symbols/${dll}.pdb/${guid}${age}/${dll}.pdb)
      message(FATAL_ERROR "symbols/ does not hold ${module}.pdb under its GUID ${guid} and age ${age}: ${everything}")
    endif()
    step(${CMAKE_COMMAND} -E compare_files ${package}/symbols/${dll}.pdb/${guid}${age}/${dll}.pdb ${package}/${module}.pdb)
    # The DLL under its time stamp and image size: the one of that name whose bytes are this DLL's.
    file(GLOB candidates ${package}/symbols/${dll}.dll/*/${dll}.dll)
    set(found OFF)
    foreach(candidate ${candidates})
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${candidate} ${package}/${module}.dll RESULT_VARIABLE differs)
      if(differs EQUAL 0 AND candidate MATCHES "/${dll}\\.dll/[0-9A-F]+[0-9a-f]+/")
        set(found ON)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "symbols/ does not hold ${module}.dll under its time stamp and image size: ${everything}")
    endif()
  endforeach()
endif()
