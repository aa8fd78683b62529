// A host that dies in the module: it calls the module's _msize export, whose assertion report (a
// non-continuable exception) it does not handle. The package test symbolises Wine's backtrace.
#include <windows.h>
#include <shellapi.h>

extern "C" void __cdecl start() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    HMODULE module = argv && argc > 1 ? LoadLibraryW(argv[1]) : nullptr;
    void* msize = module ? reinterpret_cast<void*>(GetProcAddress(module, "_msize")) : nullptr;
    if (msize) reinterpret_cast<size_t(__cdecl*)(void*)>(msize)(nullptr);
    ExitProcess(2);  // no module, or its report came back
}
