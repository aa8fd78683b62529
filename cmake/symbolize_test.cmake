# Part of example_host_test.cmake, for a package with PDB files: quorrin-symbolize resolves a frame
# of each module, release and checked, from the DLL that crashed and the symbol store alone, and
# refuses, with a non-zero exit and no function name, whatever would make it guess.
# Expects package, work, binutils and step() from the including script.

# "<RVA>" of the public symbol matching PATTERN in PDB, through DLL's section table.
function(public_rva dll pdb pattern result)
  step(${pdbutil} dump -publics ${pdb})
  string(REGEX MATCH "${pattern}[^\n]*\n[^\n]*addr = ([0-9]+):([0-9]+)" found "${out}")
  if(NOT found)
    message(FATAL_ERROR "${pdb} has no public symbol ${pattern}")
  endif()
  set(section ${CMAKE_MATCH_1})
  set(offset ${CMAKE_MATCH_2})
  step(${binutils}objdump -h ${dll})
  string(REGEX MATCHALL "\n +[0-9]+ [^\n]+" rows "${out}")
  math(EXPR index "${section} - 1")
  list(GET rows ${index} row)
  string(REGEX MATCH "^\n +[0-9]+ +[^ ]+ +[0-9a-f]+ +([0-9a-f]+)" row "${row}")
  set(address 0x${CMAKE_MATCH_1})
  step(${binutils}objdump -p ${dll})
  string(REGEX MATCH "ImageBase[ \t]+([0-9a-f]+)" base "${out}")
  math(EXPR rva "${address} - 0x${CMAKE_MATCH_1} + ${offset}" OUTPUT_FORMAT HEXADECIMAL)
  set(${result} ${rva} PARENT_SCOPE)
endfunction()

# Runs the script; EXPECT is "resolved" or "refused", MATCH what its output must hold.
function(symbolize expect match)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL resolved AND (NOT status EQUAL 0 OR NOT out MATCHES "${match}"))
    message(SEND_ERROR "quorrin-symbolize did not resolve ${match} (exit ${status}): ${ARGN}\n${out}")
  elseif(expect STREQUAL refused AND (status EQUAL 0 OR NOT out MATCHES "${match}" OR out MATCHES " at src/"))
    message(SEND_ERROR "quorrin-symbolize did not refuse with ${match} (exit ${status}): ${ARGN}\n${out}")
  endif()
endfunction()

set(symbolize ${package}/share/quorrin/quorrin-symbolize)
set(field "${work}/field plugins")  # where a host keeps the DLLs: no PDB there, a space in the path
set(store ${package}/symbols)
set(empty "${work}/empty store")
file(MAKE_DIRECTORY ${empty})

# A crash of each module: a Wine backtrace's frame inside a function that only that build has
# where the other build has another one (the checked module's diagnostics).
public_rva(${package}/bin/quorrin.dll ${package}/bin/quorrin.pdb "CQuorrin12RegisterTask" release_rva)
public_rva(${package}/bin/checked/quorrin.dll ${package}/bin/checked/quorrin.pdb "4diag4tell" checked_rva)
foreach(build release checked)
  set(dll ${package}/bin/quorrin.dll)
  set(expected "quorrin::CQuorrin::RegisterTask[^\n]* at src/stat/CQuorrin.cpp:[0-9]+")
  if(build STREQUAL checked)
    set(dll ${package}/bin/checked/quorrin.dll)
    set(expected "quorrin::diag::tell[^\n]* at src/support/diagnostics.cpp:[0-9]+")
  endif()
  file(REMOVE_RECURSE ${field})
  file(COPY ${dll} ${package}/bin/zq.dll DESTINATION ${field})
  set(frame "=>0 0x00401234 in quorrin (+${${build}_rva}) (0x0032fe8c)")
  # From the store named on the command line, and through the debuggers' symbol path.
  symbolize(resolved "${expected}" ${symbolize} -m ${field}/quorrin.dll -d ${empty} -s ${store} "${frame}")
  symbolize(resolved "PDB ${store}/quorrin.pdb/[0-9A-F]+/quorrin.pdb[^\n]*\n[^\n]*${expected}"
            ${CMAKE_COMMAND} -E env "_NT_SYMBOL_PATH=srv*${empty}*${store}" ${symbolize} -d ${field} "${frame}")
  # The other build's PDB beside the DLL, as the release's once served every crash: refused.
  if(build STREQUAL checked)
    file(COPY ${package}/bin/quorrin.pdb DESTINATION ${field})
  else()
    file(COPY ${package}/bin/checked/quorrin.pdb DESTINATION ${field})
  endif()
  symbolize(refused "quorrin.pdb is another build's PDB" ${symbolize} -d ${field} "${frame}")
  symbolize(refused "no PDB quorrin.pdb with key" ${symbolize} -d ${field} -s ${empty} "${frame}")
endforeach()

# Input that names nothing it can resolve.
symbolize(refused "2 builds of quorrin.dll, say which one crashed with -m" ${symbolize} "quorrin (+${release_rva})")
symbolize(refused "no module offset found" ${symbolize} -s ${store} "Unhandled exception: page fault")
symbolize(refused "cut off after the offset" ${symbolize} -m ${field}/quorrin.dll -s ${store} "=>0 0x00401234 in quorrin (+0x12")
symbolize(refused "no DLL or debug file for the modules of these frames: quorrim" ${symbolize} -s ${store}
          "  1 0x00401234 in quorrim (+0x1234) (0x0032fe8c)")

# Win32: a walk without the PDB goes from the module into the host through frame pointers; every
# function compiled from the DLLs' own sources (each procedure in the PDB) sets one up first.
if(binutils STREQUAL "i686-w64-mingw32-")
  foreach(module bin/quorrin bin/checked/quorrin bin/zq)
    step(${binutils}objdump -h ${package}/${module}.dll)
    string(REGEX MATCH "\n +0 +[^ ]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)" text "${out}")  # section 1's file offset
    math(EXPR text "0x${CMAKE_MATCH_1}")
    step(${pdbutil} dump -symbols ${package}/${module}.pdb)
    string(REGEX MATCHALL "S_[GL]PROC32 [^`]*`[^`]*`\n[^\n]*addr = 0001:[0-9]+" procedures "${out}")
    set(without "")
    foreach(procedure IN LISTS procedures)
      string(REGEX MATCH "`([^`]*)`.*addr = 0001:([0-9]+)" procedure "${procedure}")
      math(EXPR at "${text} + ${CMAKE_MATCH_2}")
      file(READ ${package}/${module}.dll prologue OFFSET ${at} LIMIT 3 HEX)
      if(NOT prologue STREQUAL "5589e5")  # push ebp; mov ebp, esp
        list(APPEND without "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    list(LENGTH procedures count)
    if(count EQUAL 0 OR without)
      message(SEND_ERROR "${module}.dll: of ${count} functions, these keep no frame pointer: ${without}")
    endif()
  endforeach()
endif()
