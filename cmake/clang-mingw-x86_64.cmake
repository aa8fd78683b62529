# 64-bit Windows (PE32+ x86-64) with clang and lld; the rest is in clang-mingw.cmake beside this file.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake")
