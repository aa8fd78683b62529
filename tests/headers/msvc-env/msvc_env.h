// Forced in first when Wine's headers stand in for the Windows SDK in MSVC mode. On i386 Wine's
// winnt.h defines the 64-bit interlocked functions itself, which clang already has as builtins
// (and _InterlockedCompareExchange128 on x86-64): Wine's definitions go under other names.
#pragma once
#if defined(__i386__)
#define _InterlockedAnd64 wine_InterlockedAnd64
#define _InterlockedCompareExchangePointer wine_InterlockedCompareExchangePointer
#define _InterlockedExchangeAdd64 wine_InterlockedExchangeAdd64
#define _InterlockedExchangePointer wine_InterlockedExchangePointer
#define _InterlockedIncrement64 wine_InterlockedIncrement64
#define _InterlockedDecrement64 wine_InterlockedDecrement64
#define _InterlockedOr64 wine_InterlockedOr64
#define _InterlockedXor64 wine_InterlockedXor64
#else
#define _InterlockedCompareExchange128 wine_InterlockedCompareExchange128
#endif
