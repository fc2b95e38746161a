// The groups a batch has met, found again from the bytes of fields 7 to 9 as they stand in the
// line: the same bytes give the same fields and so the same key, which is then neither built nor
// hashed. Different bytes may still give one key (field 8 is left out when field 7 is set):
// those find their group through the key.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarvelin {

class SpanCache {
public:
    // The longest span kept, and the bytes read from a span's start.
    static constexpr std::size_t kSpanBytes = 16;

    // Forgets the last batch's groups by clearing every entry: a few thousand stores a batch,
    // where checking each entry's batch took instructions on every line.
    void NextBatch() { entries_.assign(kEntries, Entry{}); }

#ifdef __SSE2__
    // The group of `span` in this batch when it was met, kSpanBytes being readable from its start.
    bool Find(std::string_view span, std::uint32_t& group) {
        if (span.size() > kSpanBytes)
            return false;
        const __m128i bytes = Load(span);
        Entry& entry = entries_[SlotOf(bytes)];
        const __m128i kept = _mm_load_si128(reinterpret_cast<const __m128i*>(entry.bytes));
        if (entry.size != span.size() || _mm_movemask_epi8(_mm_cmpeq_epi8(kept, bytes)) != 0xFFFF)
            return false;
        group = entry.group;
        return true;
    }

    void Add(std::string_view span, std::uint32_t group) {
        if (span.size() > kSpanBytes)
            return;
        const __m128i bytes = Load(span);
        Entry& entry = entries_[SlotOf(bytes)];
        _mm_store_si128(reinterpret_cast<__m128i*>(entry.bytes), bytes);
        entry.size = static_cast<std::uint32_t>(span.size());
        entry.group = group;
    }
#else
    bool Find(std::string_view, std::uint32_t&) {
        return false;
    }
    void Add(std::string_view, std::uint32_t) {}
#endif

private:
    static constexpr int kSlotBits = 10;
    static constexpr std::size_t kEntries = std::size_t{1} << kSlotBits;

    struct alignas(16) Entry {
        char bytes[kSpanBytes] = {};  // the span, then zeros
        std::uint32_t size = kEmpty;
        std::uint32_t group = 0;
    };
    // The size of an entry that holds no span, which no span has.
    static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};

#ifdef __SSE2__
    // The span's bytes, then zeros.
    static __m128i Load(std::string_view span) {
        static constexpr unsigned char kMasks[2 * kSpanBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                 0xFF, 0xFF, 0xFF, 0xFF};
        const __m128i mask =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks + kSpanBytes - span.size()));
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(span.data())), mask);
    }

    // The span's size is left out: spans of one size or another differ in their bytes, but for
    // NULs at their ends.
    static std::size_t SlotOf(__m128i bytes) {
        const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
        const auto high =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes)));
        // One multiply: its top bits, which make the slot, are stirred by every bit below them.
        const std::uint64_t mixed = (low ^ std::rotl(high, 29)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> (64 - kSlotBits));  // the bits every byte stirred
    }
#endif

    std::vector<Entry> entries_;
};

}  // namespace tarvelin
