# 32-bit Windows (PE i386) with clang and lld; the rest is in clang-mingw.cmake beside this file.
set(CMAKE_SYSTEM_PROCESSOR i686)
include("${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake")
