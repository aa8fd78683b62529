// The start of every Win64 test program: it stops at once, failing, unless the objects the host
// side hands the module (operator new's blocks) and the blocks of the pool beside the program
// (the pool the module will import) lie above 4 GB, as on Windows x64.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "top_down_memory.h"

namespace {

using pool_take = void* (*)(std::size_t);
using pool_give = void (*)(void*);

struct high_pointer_check {
    high_pointer_check() {
        void* object = ::operator new(16);
        // Loaded by name, as the module's import finds it: the program's folder first.
        HMODULE pool = LoadLibraryW(L"zq.dll");
        const auto take = pool ? reinterpret_cast<pool_take>(reinterpret_cast<void*>(GetProcAddress(pool, "zq_gt"))) : nullptr;
        const auto give = pool ? reinterpret_cast<pool_give>(reinterpret_cast<void*>(GetProcAddress(pool, "zq_gv"))) : nullptr;
        void* block = take ? take(16) : nullptr;
        const bool high = refhost::above_4gb(object) && block && refhost::above_4gb(block);
        if (give) give(block);
        ::operator delete(object);
        if (high) return;
        std::fprintf(stderr,
                     "high_pointer_check: a Win64 test run must hand the module pointers above 4 GB, as Windows x64 "
                     "does; here the host's objects lie at %p and the pool's blocks at %p (is the zq.dll beside "
                     "the program the test pool?)\n",
                     object, block);
        std::fflush(stderr);
        std::_Exit(3);
    }
};

const high_pointer_check g_check;

}  // namespace
