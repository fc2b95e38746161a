// The floor of a run: what any conversion of the export must do, done with nothing else. Reads
// the export, then creates each group file a finished run left, empty, in the order their keys
// first come, as a run must (it learns at a key's first record whether the file can be opened),
// then opens each again and writes its bytes at once, into EMPTY_DIR. Prints the seconds taken.
//   write_floor plan RUN_DIR PREFIX PLAN
//   write_floor EXPORT PLAN EMPTY_DIR [durable]
// The first form reads the group files a run left in RUN_DIR once, into PLAN: their names and
// bytes in the order of their first records, so that the floor of a million groups reads one
// file rather than a million, none of them before every run. The order of first records comes
// from the group files themselves: the benchmark exports number their records in field 1, which
// each line starts with.
// "durable" adds what a commit that survives a power cut must do: the files are made in a
// private folder inside EMPTY_DIR, forced to disk with one syncfs, then each renamed into
// EMPTY_DIR, whose names are forced to disk too, and the private folder removed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The plan: a line with the index's size, the index ("SIZE NAME" a line), padding to a page,
// then every file's bytes, one after the other, so that the bytes can be mapped.
constexpr std::size_t kPage = 4096;

struct GroupFile {
    std::string name;
    std::size_t size;
    std::size_t offset;  // of its bytes in the plan's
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

bool WriteWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = write(fd, data, size);
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

int MakePlan(const std::string& dir, const std::string& prefix, const std::string& planPath) {
    struct Source {
        std::string name;
        std::string contents;
        unsigned long long firstRecord;
    };
    std::vector<Source> files;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) {
        std::perror(dir.c_str());
        return 1;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".csv")
            continue;
        Source file{name, {}, 0};
        if (!ReadWhole(dir + "/" + name, file.contents)) {
            std::perror(name.c_str());
            return 1;
        }
        file.firstRecord = std::strtoull(file.contents.c_str(), nullptr, 10);
        files.push_back(std::move(file));
    }
    closedir(listing);
    std::sort(files.begin(), files.end(),
              [](const Source& a, const Source& b) { return a.firstRecord < b.firstRecord; });
    std::string index;
    for (const Source& file : files)
        index += std::to_string(file.contents.size()) + " " + file.name + "\n";
    std::string head = std::to_string(index.size()) + "\n" + index;
    head.resize((head.size() + kPage - 1) / kPage * kPage, '\0');
    const int plan = open(planPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool written = plan >= 0 && WriteWhole(plan, head.data(), head.size());
    for (const Source& file : files)
        written = written && WriteWhole(plan, file.contents.data(), file.contents.size());
    if (plan < 0 || !written || close(plan) != 0) {
        std::perror(planPath.c_str());
        return 1;
    }
    return 0;
}

// The files of the plan, and its bytes mapped and read in, so that the floor's clock counts no
// reading of them.
struct Plan {
    std::vector<GroupFile> files;
    const char* bytes = nullptr;
};

bool ReadPlan(const std::string& path, Plan& plan) {
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0)
        return false;
    char line[32] = {};
    if (pread(fd, line, sizeof line - 1, 0) <= 0)
        return false;
    const std::size_t indexSize = std::strtoull(line, nullptr, 10);
    const std::size_t indexStart = std::strchr(line, '\n') + 1 - line;
    const std::size_t bytesStart = (indexStart + indexSize + kPage - 1) / kPage * kPage;
    std::string index(indexSize, '\0');
    if (pread(fd, index.data(), indexSize, static_cast<off_t>(indexStart)) !=
        static_cast<ssize_t>(indexSize))
        return false;
    std::size_t offset = 0;
    for (std::size_t at = 0; at < index.size();) {
        const std::size_t space = index.find(' ', at);
        const std::size_t end = index.find('\n', space);
        const std::size_t size = std::strtoull(index.c_str() + at, nullptr, 10);
        plan.files.push_back({index.substr(space + 1, end - space - 1), size, offset});
        offset += size;
        at = end + 1;
    }
    const std::size_t bytesSize = static_cast<std::size_t>(status.st_size) - bytesStart;
    if (bytesSize > 0) {
        void* mapped = mmap(nullptr, bytesSize, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd,
                            static_cast<off_t>(bytesStart));
        if (mapped == MAP_FAILED)
            return false;
        plan.bytes = static_cast<const char*>(mapped);
    }
    close(fd);
    return offset == bytesSize;
}

bool Fail(const std::string& what) {
    std::perror(what.c_str());
    return false;
}

bool Floor(const std::string& exportPath, const Plan& plan, const std::string& target,
           bool durable) {
    // Every byte of the export is copied into the process once, as the converter must; into one
    // reused buffer, as the converter's chunks are, since first touching fresh pages costs far
    // more than the copy on some virtual machines.
    const int input = open(exportPath.c_str(), O_RDONLY);
    if (input < 0)
        return Fail(exportPath);
    constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    for (ssize_t count; (count = read(input, buffer.get(), kBufferBytes)) != 0;) {
        if (count < 0)
            return Fail(exportPath);
    }
    close(input);
    const std::string made = durable ? target + "/private" : target;
    if (durable && mkdir(made.c_str(), 0700) != 0)
        return Fail(made);
    for (const GroupFile& file : plan.files) {
        const int fd = open((made + "/" + file.name).c_str(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0)
            return Fail(file.name);
        close(fd);
    }
    for (const GroupFile& file : plan.files) {
        const int fd = open((made + "/" + file.name).c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || !WriteWhole(fd, plan.bytes + file.offset, file.size))
            return Fail(file.name);
        close(fd);
    }
    if (!durable)
        return true;
    const int madeFd = open(made.c_str(), O_RDONLY | O_DIRECTORY);
    const int targetFd = open(target.c_str(), O_RDONLY | O_DIRECTORY);
    if (madeFd < 0 || targetFd < 0 || syncfs(madeFd) != 0)
        return Fail(made);
    for (const GroupFile& file : plan.files) {
        if (renameat(madeFd, file.name.c_str(), targetFd, file.name.c_str()) != 0)
            return Fail(file.name);
    }
    if (fsync(targetFd) != 0 || rmdir(made.c_str()) != 0)
        return Fail(target);
    close(madeFd);
    close(targetFd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "plan") == 0)
        return MakePlan(argv[2], argv[3], argv[4]);
    const bool durable = argc == 5 && std::strcmp(argv[4], "durable") == 0;
    if (argc != 4 && !durable) {
        std::fprintf(
            stderr,
            "usage: %s plan RUN_DIR PREFIX PLAN\n       %s EXPORT PLAN EMPTY_DIR [durable]\n",
            argv[0], argv[0]);
        return 2;
    }
    Plan plan;
    if (!ReadPlan(argv[2], plan)) {
        std::fprintf(stderr, "%s: not a plan\n", argv[2]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!Floor(argv[1], plan, argv[3], durable))
        return 1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.2f\n", elapsed.count());
    return 0;
}
