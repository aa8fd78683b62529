# Part of example_host_test.cmake, for a Windows package: the Visual Studio paths. A host in MSVC
# mode (tests/msvc-host/main.cpp, clang-cl and lld-link standing in for MSVC, which this machine
# lacks) configured against the unpacked package with find_package and quorrin::sdk, built, its
# plugins\ filled by the post-build copy, run under Wine; and the MSBuild property sheet: well
# formed, every path it names in the package, its copy step's file lists copied as MSBuild would
# and run. Expects package, work, RUN, TOOLCHAIN and step() from the including script.
if(TOOLCHAIN MATCHES "x86_64")
  set(arch x86_64)
  set(platform x64)
else()
  set(arch i686)
  set(platform Win32)
endif()
set(host_build ${work}/msvc-host)
step(${CMAKE_COMMAND} -S ${SOURCE}/tests/msvc-host/package -B ${host_build} -G Ninja -DCMAKE_BUILD_TYPE=Release
     -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/tests/msvc-host/clang-cl.cmake -DQUORRIN_MSVC_ARCH=${arch}
     -DCMAKE_PREFIX_PATH=${package})
step(${CMAKE_COMMAND} --build ${host_build})
step(${CMAKE_COMMAND} -E chdir ${host_build} ${RUN} ${host_build}/msvc-host.exe plugins/quorrin.dll)
message("${out}")
if(NOT out MATCHES "behaved as a Visual Studio host expects")
  message(FATAL_ERROR "the MSVC-mode host built from the package did not get through")
endif()

set(props ${package}/share/quorrin/msbuild/quorrin.props)
step(xmllint --noout ${props})
file(READ ${props} text)
if(NOT text MATCHES "QuorrinRoot_${platform} Condition")
  message(FATAL_ERROR "${props} does not serve the ${platform} platform by itself")
endif()
# The sheet's paths as MSBuild expands them for this package, release and checked.
string(REGEX MATCHALL "<QuorrinPlugin Include=\"[^\"]+\"" plugin_items "${text}")
string(REGEX REPLACE "<QuorrinPlugin Include=\"([^\"]+)\"" "\\1" plugin_items "${plugin_items}")
string(REGEX MATCH "<AdditionalIncludeDirectories>([^;<]+)" include_folder "${text}")
set(include_folder "${CMAKE_MATCH_1}")
foreach(build release checked)
  set(module_dir "$(QuorrinRoot)bin\\")
  if(build STREQUAL checked)
    set(module_dir "$(QuorrinRoot)bin\\checked\\")
  endif()
  set(files "${plugin_items}")
  string(REPLACE "$(QuorrinModuleDir)" "${module_dir}" files "${files}")
  list(APPEND files "${include_folder}")
  string(REPLACE "$(QuorrinRoot)" "${package}/" files "${files}")
  string(REPLACE "\\" "/" files "${files}")
  set(copied ${work}/msbuild-${build}/plugins)
  file(REMOVE_RECURSE ${copied})
  file(MAKE_DIRECTORY ${copied})
  foreach(file IN LISTS files)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${props} names ${file}, which is not in the package")
    endif()
    if(NOT IS_DIRECTORY ${file})
      file(COPY ${file} DESTINATION ${copied})
    endif()
  endforeach()
  file(GLOB copied_names RELATIVE ${copied} ${copied}/*)
  if(build STREQUAL release)
    # The same files as the CMake package's post-build copy.
    file(GLOB cmake_names RELATIVE ${host_build}/plugins ${host_build}/plugins/*)
    if(NOT copied_names STREQUAL cmake_names)
      message(FATAL_ERROR "the property sheet copies ${copied_names}, the CMake package ${cmake_names}")
    endif()
    foreach(name IN LISTS copied_names)
      step(${CMAKE_COMMAND} -E compare_files ${copied}/${name} ${host_build}/plugins/${name})
    endforeach()
  endif()
  step(${RUN} ${host_build}/msvc-host.exe ${copied}/quorrin.dll)
  if(NOT out MATCHES "behaved as a Visual Studio host expects")
    message(FATAL_ERROR "the host did not get through with the ${build} module that the property sheet copies:\n${out}")
  endif()
endforeach()

# A crash of each module as a field engineer gets it: Wine's backtrace of a host that died in the
# module, with no PDB beside the DLLs, symbolised from the DLL that crashed and the store alone.
# The walk goes on from the module's frames into the host's (on Win32, by frame pointers).
foreach(build release checked)
  set(dll ${package}/bin/quorrin.dll)
  if(build STREQUAL checked)
    set(dll ${package}/bin/checked/quorrin.dll)
  endif()
  file(REMOVE_RECURSE ${field})
  file(COPY ${dll} ${package}/bin/zq.dll DESTINATION ${field})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDLLOVERRIDES=mscoree,mshtml=
                          ${CMAKE_COMMAND} -E chdir ${field} ${RUN} ${host_build}/crash-host.exe .\\quorrin.dll
                  OUTPUT_VARIABLE log ERROR_VARIABLE log)
  file(WRITE ${work}/crash-${build}.log "${log}")
  string(REGEX MATCHALL "[^\n]* in quorrin \\(\\+0x[^\n]*" frames "${log}")
  if(NOT frames OR NOT log MATCHES "in quorrin \\(\\+0x[^\n]*\n[^\n]* in crash-host ")
    message(SEND_ERROR "Wine's backtrace of the ${build} module's crash does not reach the host:\n${log}")
  endif()
  symbolize(resolved "PDB ${store}/quorrin.pdb/[^\n]*\n[^\n]*raise_assertion[^\n]*\n.*ReportAssertionBrief[^\n]* at src/support/UnknownBase.cpp:[0-9]+\n.*_msize at src/support/vqnew.cpp:[0-9]+"
            ${symbolize} -m ${field}/quorrin.dll -s ${store} -d ${empty} ${frames})
endforeach()
