// What the Windows loader reads from each shipped DLL before any of its code runs, and which
// mingw-w64's runtime does not provide: the load configuration with the Control Flow Guard tables,
// the guard routines that the loader replaces where the process enforces the guard, and the stack
// cookie that it sets afresh in every process. Linked into quorrin.dll (both builds) and zq.dll.
#include <windows.h>

#include <cstdint>

#include "platform/fail_fast.h"

extern "C" {

// The stack protector compares each protected frame with this value. The loader replaces the
// default with a random one before the DLL's entry point runs (Windows and Wine alike);
// init_stack_cookie covers a loader that does not.
#ifdef _WIN64
constexpr std::uintptr_t kDefaultCookie = 0x00002B992DDFA232ull;
#else
constexpr std::uintptr_t kDefaultCookie = 0xBB40E64Eu;
#endif
std::uintptr_t __stack_chk_guard = kDefaultCookie;

[[noreturn]] void __stack_chk_fail() { quorrin::platform::fail_fast(quorrin::platform::kFailFastStackCookie); }

// The default guard routines: the check accepts every target and the dispatch jumps to it. Where
// Control Flow Guard is enforced, the loader points these at its own, through the load
// configuration; they sit in .00cfg, which the loader alone may write.
void __fastcall quorrin_guard_check_nop(std::uintptr_t) {}
__attribute__((section(".00cfg"))) extern void (__fastcall* const __guard_check_icall_fptr)(std::uintptr_t);
void (__fastcall* const __guard_check_icall_fptr)(std::uintptr_t) = quorrin_guard_check_nop;
#ifdef _WIN64
void quorrin_guard_dispatch_nop();  // the target is in rax, the arguments in place
__attribute__((section(".00cfg"))) extern void (*const __guard_dispatch_icall_fptr)();
void (*const __guard_dispatch_icall_fptr)() = quorrin_guard_dispatch_nop;
#endif

// The link refuses every runtime pseudo relocation (--disable-runtime-pseudo-reloc), so the
// start-up code has nothing to patch: no page of the image is ever made writable.
void _pei386_runtime_relocator() {}

}  // extern "C"

namespace quorrin::platform {

// Before Windows 8 int 0x29 is no fail-fast but a fault that a handler could catch: there the
// process is ended with the same status instead, as Microsoft's C runtime does.
void fail_fast(unsigned code) {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) __asm__ volatile("int $0x29" : : "c"(code) : "memory");
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_unreachable();
}

}  // namespace quorrin::platform

#ifdef _WIN64
asm(".text\n"
    ".globl quorrin_guard_dispatch_nop\n"
    "quorrin_guard_dispatch_nop:\n"
    "  jmp *%rax\n");
#endif

// IMAGE_LOAD_CONFIG_DIRECTORY in its current layout (mingw-w64's ends at SEHandlerCount). Written
// in assembly because the guard counts and flags are the linker's absolute symbols, whose values
// a C++ initialiser cannot place in a 32-bit field; lld checks each guard field against them.
#ifdef _WIN64
#define QUORRIN_PTR ".quad "
#define QUORRIN_SYM(name) #name
#define QUORRIN_LOAD_CONFIG_SIZE "0x140"
#define QUORRIN_AFFINITY_AND_HEAP_FLAGS QUORRIN_PTR "0\n .long 0\n"  // ProcessAffinityMask, ProcessHeapFlags
#else
#define QUORRIN_PTR ".long "
#define QUORRIN_SYM(name) "_" #name
#define QUORRIN_LOAD_CONFIG_SIZE "0xC0"
#define QUORRIN_AFFINITY_AND_HEAP_FLAGS ".long 0\n" QUORRIN_PTR "0\n"  // ProcessHeapFlags, ProcessAffinityMask
#endif
asm(".section .rdata,\"dr\"\n"
    ".globl " QUORRIN_SYM(_load_config_used) "\n"
    ".p2align 3\n"
    QUORRIN_SYM(_load_config_used) ":\n"
    " .long " QUORRIN_LOAD_CONFIG_SIZE "\n"      // Size
    " .long 0\n"                                  // TimeDateStamp
    " .short 0, 0\n"                              // MajorVersion, MinorVersion
    " .long 0, 0, 0\n"                            // GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
    " " QUORRIN_PTR "0, 0, 0, 0, 0\n"             // DeCommit thresholds, LockPrefixTable, MaximumAllocationSize, VirtualMemoryThreshold
    " " QUORRIN_AFFINITY_AND_HEAP_FLAGS
    " .short 0, 0\n"                              // CSDVersion, DependentLoadFlags
    " " QUORRIN_PTR "0\n"                         // EditList
    " " QUORRIN_PTR QUORRIN_SYM(__stack_chk_guard) "\n"  // SecurityCookie
#ifdef _WIN64
    " " QUORRIN_PTR "0, 0\n"                      // SEHandlerTable, SEHandlerCount: x86 only
    " " QUORRIN_PTR QUORRIN_SYM(__guard_check_icall_fptr) "\n"
    " " QUORRIN_PTR QUORRIN_SYM(__guard_dispatch_icall_fptr) "\n"
#else
    " " QUORRIN_PTR QUORRIN_SYM(__safe_se_handler_table) ", " QUORRIN_SYM(__safe_se_handler_count) "\n"
    " " QUORRIN_PTR QUORRIN_SYM(__guard_check_icall_fptr) "\n"
    " " QUORRIN_PTR "0\n"                         // GuardCFDispatchFunctionPointer: x64 only
#endif
    " " QUORRIN_PTR QUORRIN_SYM(__guard_fids_table) ", " QUORRIN_SYM(__guard_fids_count) "\n"
    " .long " QUORRIN_SYM(__guard_flags) "\n"
    " .short 0, 0\n .long 0, 0\n"                 // CodeIntegrity
    " " QUORRIN_PTR QUORRIN_SYM(__guard_iat_table) ", " QUORRIN_SYM(__guard_iat_count) "\n"
    " " QUORRIN_PTR QUORRIN_SYM(__guard_longjmp_table) ", " QUORRIN_SYM(__guard_longjmp_count) "\n"
    " " QUORRIN_PTR "0, 0, 0, 0\n"                // DynamicValueRelocTable, CHPEMetadataPointer, GuardRFFailureRoutine(FunctionPointer)
    " .long 0\n .short 0, 0\n"                    // DynamicValueRelocTableOffset, -Section, Reserved2
    " " QUORRIN_PTR "0\n .long 0, 0\n"            // GuardRFVerifyStackPointerFunctionPointer, HotPatchTableOffset, Reserved3
    " " QUORRIN_PTR "0, 0\n"                      // EnclaveConfigurationPointer, VolatileMetadataPointer
    " " QUORRIN_PTR QUORRIN_SYM(__guard_eh_cont_table) ", " QUORRIN_SYM(__guard_eh_cont_count) "\n"
    " " QUORRIN_PTR "0, 0, 0, 0, 0\n"             // XFG pointers, CastGuardOsDeterminedFailureMode, GuardMemcpyFunctionPointer
    ".text\n");

namespace {

// Only where the loader left the default: a value of this process and moment, as the C runtime of
// Microsoft's compiler makes it. It runs first among the static constructors; no protected frame
// is active across it.
__attribute__((constructor(101), no_stack_protector)) void init_stack_cookie() {
    if (__stack_chk_guard != kDefaultCookie) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    std::uintptr_t cookie = reinterpret_cast<std::uintptr_t>(&cookie);
    cookie ^= (static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
    cookie ^= static_cast<std::uintptr_t>(counter.QuadPart) ^ (static_cast<std::uintptr_t>(counter.QuadPart) << 16);
    cookie ^= GetCurrentProcessId() ^ (static_cast<std::uintptr_t>(GetCurrentThreadId()) << 8);
#ifdef _WIN64
    cookie &= 0x0000FFFFFFFFFFFFull;  // as the loader's: a zero top word stops a string overrun
#endif
    if (cookie == kDefaultCookie || cookie == 0) cookie = kDefaultCookie ^ 0x4711;
    __stack_chk_guard = cookie;
}

}  // namespace
