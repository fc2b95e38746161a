// How fast chunks are parsed, apart from reading the export and writing the group files: the
// export is cut into chunks once, in memory, and each copy of the parser that the processor runs
// parses them all, round after round. Under Wine, where a run's file calls take most of its
// time, this is how the Windows parser is timed.
//
//   parse_speed EXPORT [ROUNDS]
//
// Prints, for each copy, its best round in MiB a second.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "conversion/parse/chunk_reader.h"
#include "conversion/parse/parse_pipeline.h"
#include "conversion/parse/parser.h"
#include "platform/build_system.h"

namespace {

using tarvelin::Chunk;

std::vector<Chunk> ReadChunks(int fd) {
    tarvelin::ChunkReader reader(fd, tarvelin::ParseOptions{}.chunkBytes);
    std::vector<Chunk> chunks;
    for (;;) {
        Chunk chunk;
        reader.Next(chunk);
        const Chunk::End end = chunk.end;
        chunks.push_back(std::move(chunk));
        if (end != Chunk::End::More)
            return chunks;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: parse_speed EXPORT [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    int flags = O_RDONLY;
#ifdef TARVELIN_WINDOWS
    flags |= O_BINARY;
#endif
    const int fd = ::open(argv[1], flags);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const std::vector<Chunk> chunks = ReadChunks(fd);
    ::close(fd);
    if (chunks.back().end != Chunk::End::Input) {
        std::fprintf(stderr, "%s: not read to its end\n", argv[1]);
        return 1;
    }
    double bytes = 0;
    for (const Chunk& chunk : chunks)
        bytes += static_cast<double>(chunk.size);

    using Clock = std::chrono::steady_clock;
    const std::pair<tarvelin::ParserVectors, const char*> copies[] = {
        {tarvelin::ParserVectors::kSse2, "SSE2"}, {tarvelin::ParserVectors::kAvx2, "AVX2"}};
    for (const auto& [vectors, name] : copies) {
        if (!tarvelin::CanRun(vectors))
            continue;
        tarvelin::Batch batch;
        tarvelin::ParseScratch scratch;
        double best = 0;
        std::uint64_t grouped = 0;
        for (int round = 0; round < rounds; ++round) {
            const Clock::time_point start = Clock::now();
            for (const Chunk& chunk : chunks) {
                tarvelin::ParseChunk(vectors, chunk, ';', false, batch, scratch);
                grouped += batch.grouped;
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            best = std::max(best, bytes / seconds / (1 << 20));
        }
        std::printf("%s: %.0f MiB/s (%llu grouped lines a round)\n", name, best,
                    static_cast<unsigned long long>(grouped / rounds));
    }
    return 0;
}
