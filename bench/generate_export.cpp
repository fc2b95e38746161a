// Writes a deterministic export for the benchmarks: header lines, CRLF line breaks, and
// Windows-1252 names wrapped in blanks, digits and parentheses.
//
//   generate_export OUTPUT SIZE_BYTES GROUPS SEED [LONG_LINE_BYTES | zipf]
//
// With LONG_LINE_BYTES, the export is one record whose sixth field is that long. Records are
// spread evenly over the groups, or with "zipf" the group of rank r gets a share proportional to
// 1/r, as the sizes of real customers or products are. Field 1 numbers the records from 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast, and the same sequence on every machine.
struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

// Draws group numbers from 0 to groups - 1, evenly or by Zipf's law with exponent 1.
class GroupDraw {
public:
    GroupDraw(std::size_t groups, bool zipf) : groups_(groups) {
        if (!zipf)
            return;
        cumulative_.resize(groups);
        double sum = 0;
        for (std::size_t rank = 1; rank <= groups; ++rank)
            cumulative_[rank - 1] = sum += 1.0 / static_cast<double>(rank);
        for (double& value : cumulative_)
            value /= sum;
    }
    std::size_t Next(Random& random) const {
        if (cumulative_.empty())
            return random.Below(groups_);
        const auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), random.Unit());
        return std::min<std::size_t>(at - cumulative_.begin(), groups_ - 1);
    }

private:
    std::size_t groups_;
    std::vector<double> cumulative_;
};

// No two bytes above 0x7F stand side by side, so no name reads as UTF-8.
constexpr const char* kNames[] = {
    "Dupont",      "Martin (Jean)",    "B\xE9rang\xE8re", "\xC9lodie",    "Fran\xE7ois", "No\xEBl",
    "Ma\xEFt\xE9", "Jo\xEBlle Durand", "Lef\xE8vre",      "Ch\xE2teau",   "M\xFCller",   "Zo\xE9",
    "\x8Cuvre",    "(Anonyme)",        "Jean 2 Dupont",   "\xC0 la ligne"};
constexpr const char* kPadding[] = {"", " ", "  ", "12 ", " 3", "- ", ".", "\xA0", "#4 "};
constexpr const char* kHeaders[] = {"Sourcename=BENCH\r\n", "Password=*****\r\n",
                                    "Delimiter=;\r\n"};

void AppendRecord(std::string& out, std::uint64_t id, std::size_t group, Random& random) {
    out += std::to_string(id);
    out += ";2026-12-15;A;";
    out += std::to_string(random.Below(1000));
    out += ";;";
    out += kPadding[random.Below(std::size(kPadding))];
    out += kNames[random.Below(std::size(kNames))];
    out += kPadding[random.Below(std::size(kPadding))];
    // The group: field 9, then field 7, or field 8, or neither.
    const std::string key = "K" + std::to_string(group / 3);
    switch (group % 3) {
        case 0:
            out += ";Nord;;" + key + ";\r\n";
            break;
        case 1:
            out += ";;Sud;" + key + ";\r\n";
            break;
        default:
            out += ";;;" + key + ";\r\n";
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s OUTPUT SIZE_BYTES GROUPS SEED [LONG_LINE_BYTES | zipf]\n",
                     argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
    const std::size_t groups = std::strtoull(argv[3], nullptr, 10);
    Random random{std::strtoull(argv[4], nullptr, 10)};
    std::string out;
    for (const char* header : kHeaders)
        out += header;
    const bool zipf = argc == 6 && std::strcmp(argv[5], "zipf") == 0;
    const GroupDraw draw(groups, zipf);
    if (argc == 6 && !zipf) {
        const std::size_t length = std::strtoull(argv[5], nullptr, 10);
        out += "1;;;;; ";
        for (std::size_t i = 0; i < length; ++i)
            out += static_cast<char>('a' + i % 26);
        out += " ;x;;LONG;\r\n";
    } else {
        std::uint64_t written = 0;
        for (std::uint64_t id = 1; written + out.size() < size; ++id) {
            AppendRecord(out, id, draw.Next(random), random);
            if (id % 100000 == 0)
                out += kHeaders[random.Below(std::size(kHeaders))];
            if (out.size() >= (1u << 20)) {
                std::fwrite(out.data(), 1, out.size(), file);
                written += out.size();
                out.clear();
            }
        }
    }
    std::fwrite(out.data(), 1, out.size(), file);
    return std::fclose(file) == 0 ? 0 : 1;
}
