// Bit masks of where delimiters and line breaks stand among 64 bytes: the reader takes a line's
// fields from these rather than byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/avx2_target.h"

namespace tarvelin {

inline constexpr std::size_t kMaskBytes = 64;

// Bit i set: bytes[i] is the delimiter, or a line break ("\n").
struct StopMasks {
    std::uint64_t delimiters;
    std::uint64_t lineBreaks;
};

// Reads exactly kMaskBytes bytes.
inline StopMasks StopMasksAt(const char* bytes, char delimiter) {
    StopMasks masks{0, 0};
#ifdef __SSE2__
    const __m128i delimiters = _mm_set1_epi8(delimiter);
    const __m128i lineBreaks = _mm_set1_epi8('\n');
    for (std::size_t part = 0; part < kMaskBytes / 16; ++part) {
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const auto bits = [&](__m128i wanted) {
            // 16 bits, widened as they stand: narrowing them first would cost an instruction.
            return std::uint64_t{static_cast<std::uint32_t>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(loaded, wanted)))}
                   << (16 * part);
        };
        masks.delimiters |= bits(delimiters);
        masks.lineBreaks |= bits(lineBreaks);
    }
#else
    for (std::size_t i = 0; i < kMaskBytes; ++i) {
        masks.delimiters |= std::uint64_t{bytes[i] == delimiter} << i;
        masks.lineBreaks |= std::uint64_t{bytes[i] == '\n'} << i;
    }
#endif
    return masks;
}

#ifdef TARVELIN_AVX2
// The bits of the bytes of two 32-byte vectors that equal those of `wanted`.
TARVELIN_TARGET_AVX2 inline std::uint64_t EqualBytes(__m256i low, __m256i high, __m256i wanted) {
    const auto lowBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
    const auto highBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
    return std::uint64_t{lowBits} | std::uint64_t{highBits} << 32;
}

// StopMasksAt in two 32-byte vectors.
TARVELIN_TARGET_AVX2 inline StopMasks StopMasksAtAvx2(const char* bytes, char delimiter) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
    return {EqualBytes(low, high, _mm256_set1_epi8(delimiter)),
            EqualBytes(low, high, _mm256_set1_epi8('\n'))};
}
#endif

// The mask of the lowest `count` bits, for count from 0 to 64.
inline std::uint64_t LowBits(std::size_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

}  // namespace tarvelin
