// Wine's headers lack IID_PPV_ARGS, which the Windows SDK's combaseapi.h defines thus. No include
// guard: Wine's unknwn.h is entered again from the headers it includes, before its own guard.
#include_next <unknwn.h>

#if defined(__cplusplus) && !defined(IID_PPV_ARGS)
extern "C++" {
template <typename T>
void** IID_PPV_ARGS_Helper(T** pp) {
    (void)static_cast<IUnknown*>(*pp);
    return reinterpret_cast<void**>(pp);
}
}
#define IID_PPV_ARGS(ppType) __uuidof(**(ppType)), IID_PPV_ARGS_Helper(ppType)
#endif
