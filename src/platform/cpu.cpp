#include "platform/cpu.h"

// glibc's header is C that GCC also takes as C++; Clang does not.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define TAVLO_CPU_FROM_LIBC 1
#endif

namespace platform {

// glibc answers from what its dynamic linker found out at start. Asking the
// processor itself (libgcc's way, run at start by a constructor of its own
// once it is linked in) traps to the hypervisor on a virtual machine for
// each of a dozen questions: about 85 us of a run of a few milliseconds.
bool cpu_shuffles_bytes() {
#if TAVLO_CPU_FROM_LIBC
  return CPU_FEATURE_ACTIVE(SSSE3);
#elif defined(__x86_64__) || defined(__i386__)
  static const bool shuffles = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return shuffles;
#else
  return true;
#endif
}

bool cpu_has_avx2() {
#if TAVLO_CPU_FROM_LIBC
  return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
#else
  return false;
#endif
}

}  // namespace platform
