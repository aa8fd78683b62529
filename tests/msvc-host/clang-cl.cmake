# Test only: Visual Studio's compiler and linker as this machine stands them in (no MSVC here):
# clang-cl and lld-link in MSVC mode, Wine's headers for the Windows SDK's, Wine's import
# libraries, Microsoft's C runtime DLLs and no C++ standard library. -DQUORRIN_MSVC_ARCH=i686|x86_64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QUORRIN_MSVC_ARCH})
find_program(CMAKE_C_COMPILER NAMES clang-cl-14 clang-cl REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang-cl-14 clang-cl REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link-14 lld-link REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib-14 llvm-lib)
find_program(CMAKE_MT NAMES llvm-mt-14 llvm-mt)
set(CMAKE_C_COMPILER_TARGET ${QUORRIN_MSVC_ARCH}-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET ${QUORRIN_MSVC_ARCH}-pc-windows-msvc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)  # no C runtime start-up to link a test program
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORRIN_MSVC_ARCH)

set(quorrin_wine_arch ${QUORRIN_MSVC_ARCH})
include(${CMAKE_CURRENT_LIST_DIR}/wine_libs.cmake)
# lld-link asks for name.lib, as Visual Studio's projects name them; Wine ships libname.a.
set(_libs ${CMAKE_BINARY_DIR}/msvc-libs)
foreach(_lib kernel32 shell32 ucrtbase vcruntime140 uuid)
  file(MAKE_DIRECTORY ${_libs})
  file(CREATE_LINK ${quorrin_wine_libs}/lib${_lib}.a ${_libs}/${_lib}.lib SYMBOLIC)
endforeach()

set(_environment ${CMAKE_CURRENT_LIST_DIR}/../headers/msvc-env)
set(CMAKE_CXX_FLAGS_INIT "/std:c++17 /W4 /WX /permissive- /GS- /GR- /Zc:threadSafeInit- /X -D_LIBCPP_NO_VCRUNTIME \
/clang:-isystem/usr/lib/llvm-14/include/c++/v1 /clang:-isystem${_environment} /clang:-isystem/usr/include/wine/wine/msvcrt \
/clang:-isystem/usr/include/wine/wine/windows /FImsvc_env.h")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib ${quorrin_wine_link_flags} /entry:start /libpath:${_libs}")
set(CMAKE_CXX_STANDARD_LIBRARIES "kernel32.lib shell32.lib ucrtbase.lib vcruntime140.lib" CACHE STRING "" FORCE)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
