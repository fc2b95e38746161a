// The second copy of the parser's code, for the processors that have AVX2: what it may use, and
// whether this processor runs it.
#pragma once

// On Windows GCC may spill 32-byte vectors to a stack aligned on 16 bytes only, with moves that
// need 32: only when the build makes those moves unaligned.
#if defined(__x86_64__) && defined(__GNUC__) && \
    (!defined(_WIN32) || defined(TARVELIN_UNALIGNED_VECTOR_MOVES))
#include <immintrin.h>
#define TARVELIN_AVX2 1
#endif

#ifdef TARVELIN_AVX2
// What most x86-64 processors made since 2013 have beside SSE2, for the code that is compiled a
// second time for them and chosen at start.
#define TARVELIN_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))

namespace tarvelin {

// True when the processor runs what TARVELIN_TARGET_AVX2 compiles.
inline bool HasAvx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt") &&
           __builtin_cpu_supports("popcnt");
}

}  // namespace tarvelin
#endif
