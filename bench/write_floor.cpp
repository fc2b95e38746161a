// The floor of a run: what any conversion of the export must do, done with nothing else. Reads
// the export, then creates each group file a finished run left in RUN_DIR, empty, in
// the order their keys first come, as a run must (it learns at a key's first record whether the
// file can be opened), then opens each again and writes its bytes at once, into EMPTY_DIR.
// Prints the seconds taken.
//   write_floor EXPORT RUN_DIR PREFIX EMPTY_DIR
// The order of first records comes from the group files themselves: the benchmark exports
// number their records in field 1, which each line starts with.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct GroupFile {
    std::string name;
    std::string contents;
    unsigned long long firstRecord;
};

bool ReadWhole(const std::string& path, std::string& contents) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    char block[1 << 16];
    for (ssize_t count; (count = read(fd, block, sizeof block)) > 0;)
        contents.append(block, static_cast<std::size_t>(count));
    close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s EXPORT RUN_DIR PREFIX EMPTY_DIR\n", argv[0]);
        return 2;
    }
    const std::string exportPath = argv[1];
    const std::string dir = argv[2];
    const std::string prefix = argv[3];
    const std::string target = argv[4];
    std::vector<GroupFile> files;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr)
        return 1;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".csv")
            continue;
        GroupFile file{name, {}, 0};
        if (!ReadWhole(dir + "/" + name, file.contents))
            return 1;
        file.firstRecord = std::strtoull(file.contents.c_str(), nullptr, 10);
        files.push_back(std::move(file));
    }
    closedir(listing);
    std::sort(files.begin(), files.end(),
              [](const GroupFile& a, const GroupFile& b) { return a.firstRecord < b.firstRecord; });

    const auto start = std::chrono::steady_clock::now();
    // Every byte of the export is copied into the process once, as the converter must; into one
    // reused buffer, as the converter's chunks are, since first touching fresh pages costs far
    // more than the copy on some virtual machines.
    const int input = open(exportPath.c_str(), O_RDONLY);
    if (input < 0) {
        std::perror(exportPath.c_str());
        return 1;
    }
    constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    for (ssize_t count; (count = read(input, buffer.get(), kBufferBytes)) != 0;) {
        if (count < 0) {
            std::perror(exportPath.c_str());
            return 1;
        }
    }
    close(input);
    for (const GroupFile& file : files) {
        const int fd = open((target + "/" + file.name).c_str(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0) {
            std::perror(file.name.c_str());
            return 1;
        }
        close(fd);
    }
    for (const GroupFile& file : files) {
        const int fd = open((target + "/" + file.name).c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || write(fd, file.contents.data(), file.contents.size()) !=
                          static_cast<ssize_t>(file.contents.size())) {
            std::perror(file.name.c_str());
            return 1;
        }
        close(fd);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.2f\n", elapsed.count());
    return 0;
}
