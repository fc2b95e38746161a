#include "conversion/parse/group_key.h"

#include <cstring>

namespace tarvelin {

// Keys of a few bytes, read in whole words (the last one overlapping the one before): the
// library's hash loops byte by byte over its tail. The words and the length determine the key;
// each goes through a mix that loses nothing, the length last, so that it can't cancel a word.
std::uint64_t HashKey(std::string_view key) {
    const char* bytes = key.data();
    const std::size_t size = key.size();
    std::uint64_t hash = 0x9E3779B97F4A7C15ull;
    const auto mix = [&hash](std::uint64_t value) {
        hash = (hash ^ value) * 0xBF58476D1CE4E5B9ull;
        hash ^= hash >> 31;
    };
    if (size >= 8) {
        std::uint64_t word;
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            std::memcpy(&word, bytes + i, 8);
            mix(word);
        }
        std::memcpy(&word, bytes + size - 8, 8);
        mix(word);
    } else if (size >= 4) {
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + size - 4, 4);
        mix((std::uint64_t{head} << 32) | tail);
    } else if (size > 0) {
        const auto byte = [bytes](std::size_t i) {
            return std::uint64_t{static_cast<unsigned char>(bytes[i])};
        };
        mix(byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16);
    }
    mix(size);
    return hash ^ (hash >> 29);
}

}  // namespace tarvelin
