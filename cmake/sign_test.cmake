# A signed release as a vendor makes one: a throwaway certificate, the build installed with
# QUORRIN_SIGN_CERT and QUORRIN_SIGN_KEY set, every shipped DLL's SHA-256 Authenticode signature
# verified against that certificate, the checksums and the symbol store made of the signed bytes,
# each PDB still the one its DLL names, and the signed module loaded and run under Wine.
# cmake -DBUILD=<build dir> -DSOURCE=<source dir> -DSIM=<quorrin-sim.exe> -DRUN=<Wine runner>
#       -P sign_test.cmake
function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(work ${BUILD}/sign-test)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
step(openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=quorrin test signing"
     -keyout ${work}/key.pem -out ${work}/cert.pem)
step(${CMAKE_COMMAND} -E env QUORRIN_SIGN_CERT=${work}/cert.pem QUORRIN_SIGN_KEY=${work}/key.pem
     ${CMAKE_COMMAND} --install ${BUILD} --prefix ${work}/package)
set(package ${work}/package)

set(dlls ${package}/bin/quorrin.dll ${package}/bin/zq.dll ${package}/bin/checked/quorrin.dll)
foreach(dll ${dlls})
  step(osslsigncode verify -CAfile ${work}/cert.pem -in ${dll})
  if(NOT out MATCHES "Signature verification: ok" OR NOT out MATCHES "SHA256")
    message(FATAL_ERROR "${dll} carries no valid SHA-256 signature:\n${out}")
  endif()
endforeach()
# The signed files pass every rule, their PDBs included; the checksums were made after signing.
step(bash ${SOURCE}/scripts/pe-audit --signed --pdb --imports ${SOURCE}/docs/module-boundary.md ${dlls})
step(${CMAKE_COMMAND} -E chdir ${package} sha256sum --quiet -c SHA256SUMS)
file(GLOB_RECURSE stored ${package}/symbols/*.dll)
foreach(copy ${stored})
  get_filename_component(name ${copy} NAME)
  set(matches OFF)
  foreach(dll ${dlls})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${copy} ${dll} RESULT_VARIABLE differs)
    if(differs EQUAL 0)
      set(matches ON)
    endif()
  endforeach()
  if(NOT matches)
    message(FATAL_ERROR "the symbol store's ${copy} is not a signed DLL of the package")
  endif()
endforeach()

# The signed module loads and reports.
step(${RUN} ${SIM} --module ${package}/bin/quorrin.dll --clock virtual)
if(NOT out MATCHES "\"cid\"")
  message(FATAL_ERROR "the signed module gave no report:\n${out}")
endif()
file(REMOVE_RECURSE ${work})
