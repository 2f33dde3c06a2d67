// Compiled into the driver core so that a build with exceptions or RTTI
// enabled fails here instead of producing code the kernel cannot load.
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#error "the driver core must be built with -fno-exceptions"
#endif
#if defined(__GXX_RTTI) || defined(__cpp_rtti)
#error "the driver core must be built with -fno-rtti"
#endif

namespace zuvio {
// Keeps the object file non-empty.
extern const int kDriverCoreKernelBuild = 1;
} // namespace zuvio
