// The file-system floor of a run with many groups: reads the group files a finished run left
// in DIR into memory, then times creating and writing each of them once, into an empty
// directory EMPTY_DIR. Prints the seconds taken.
//   write_floor DIR PREFIX EMPTY_DIR [--two-pass]
// With --two-pass the files are first all created empty, then each opened again and written,
// as a run that must know at a key's first record whether its file can be opened does.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    const bool twoPass = argc == 5 && std::strcmp(argv[4], "--two-pass") == 0;
    if (argc != 4 && !twoPass) {
        std::fprintf(stderr, "usage: %s DIR PREFIX EMPTY_DIR [--two-pass]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::string prefix = argv[2];
    const std::string target = argv[3];
    std::vector<std::pair<std::string, std::string>> files;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr)
        return 1;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0 || name.size() < 4 || name.substr(name.size() - 4) != ".csv")
            continue;
        const int fd = open((dir + "/" + name).c_str(), O_RDONLY);
        std::string contents;
        char block[65536];
        for (ssize_t count; (count = read(fd, block, sizeof block)) > 0;)
            contents.append(block, count);
        close(fd);
        files.emplace_back(name, std::move(contents));
    }
    closedir(listing);

    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; twoPass && i < files.size(); ++i) {
        const int fd = open((target + "/" + files[i].first).c_str(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0) {
            std::perror(files[i].first.c_str());
            return 1;
        }
        close(fd);
    }
    const int flags = twoPass ? O_WRONLY | O_APPEND : O_WRONLY | O_CREAT | O_TRUNC;
    for (const auto& [name, contents] : files) {
        const int fd = open((target + "/" + name).c_str(), flags, 0666);
        if (fd < 0 ||
            write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
            std::perror(name.c_str());
            return 1;
        }
        close(fd);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.2f\n", elapsed.count());
    return 0;
}
