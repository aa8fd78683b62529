// What the Windows SDK's unknwn.h and combaseapi.h give and Wine's headers lack: IID_PPV_ARGS, and
// the uuids of IUnknown and IClassFactory (Wine's MIDL_INTERFACE is a plain struct). No include
// guard: Wine's unknwn.h is entered again from the headers it includes, before its own guard.
#include_next <unknwn.h>

#if defined(__cplusplus) && defined(__unknwn_h__) && !defined(IID_PPV_ARGS)
struct __declspec(uuid("00000000-0000-0000-C000-000000000046")) IUnknown;
struct __declspec(uuid("00000001-0000-0000-C000-000000000046")) IClassFactory;
extern "C++" {
template <typename T>
void** IID_PPV_ARGS_Helper(T** pp) {
    (void)static_cast<IUnknown*>(*pp);
    return reinterpret_cast<void**>(pp);
}
}
#define IID_PPV_ARGS(ppType) __uuidof(**(ppType)), IID_PPV_ARGS_Helper(ppType)
#endif
