// Bit masks of the bytes equal to a given one, sixteen or sixty-four bytes at a time: the
// reader finds line breaks and delimiters with these rather than byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarvelin {

// Bit i set: bytes[i] == wanted, for i < 16. Reads exactly 16 bytes.
inline std::uint32_t MatchMask16(const char* bytes, char wanted) {
#ifdef __SSE2__
    const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(loaded, _mm_set1_epi8(wanted))));
#else
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < 16; ++i)
        mask |= std::uint32_t{bytes[i] == wanted} << i;
    return mask;
#endif
}

// Bit i set: bytes[i] == wanted, for i < 64. Reads exactly 64 bytes.
inline std::uint64_t MatchMask64(const char* bytes, char wanted) {
    std::uint64_t mask = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        mask |= std::uint64_t{MatchMask16(bytes + 16 * part, wanted)} << (16 * part);
    }
    return mask;
}

// The mask of the lowest `count` bits, for count from 0 to 64.
inline std::uint64_t LowBits(std::size_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

}  // namespace tarvelin
