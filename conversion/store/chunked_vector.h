// A growing array in chunks of fixed size: it never moves what it holds, so that growing it
// costs neither a copy nor, for a moment, twice its memory, and it holds at most one chunk more
// than it needs.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tarvelin {

template <typename T, std::size_t kChunk = 4096>
class ChunkedVector {
public:
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const T& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }

    void push_back(const T& item) {
        if (size_ % kChunk == 0 && size_ / kChunk == chunks_.size())
            chunks_.emplace_back(new T[kChunk]);
        (*this)[size_++] = item;
    }

    template <typename Visit>
    void ForEach(Visit visit) {
        for (std::size_t i = 0; i < size_; ++i)
            visit((*this)[i]);
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace tarvelin
