// Feeds arbitrary bytes as an export through a whole run in a temporary directory, and checks
// the run's own promises: it leaves exactly what the per-record loop leaves, shows the same
// messages, never changes the export, and touches nothing outside its directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "conversion/conversion.h"
#include "conversion/run/conversion_run.h"
#include "tests/reference_run.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvelin;

void Check(bool holds, const char* promise) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const testing::TempDir root;
    static const std::string outside = root / "export-1.csv";
    if (!fs::exists(outside))
        testing::WriteFile(outside, "outside");
    const fs::path dir = root.path() / "work";
    fs::remove_all(dir);
    fs::create_directory(dir);

    const std::string exportText(reinterpret_cast<const char*>(data), size);
    const std::string exportPath = (dir / "export.txt").string();
    testing::WriteFile(exportPath, exportText);
    testing::MessageLog log;
    // Chunks of a few lines on two workers, and lines spilled every kilobyte: every input also
    // crosses chunk boundaries and comes back from the spill file.
    const bool converted =
        ConvertFile(exportPath, log.sink(), {}, RunOptions{{2, 64}, 1024}).converted;

    const auto expected = testing::PerRecordLoop(exportText, exportPath, (dir / "export").string());
    std::map<std::string, std::string> files;
    for (const auto& [name, contents] : testing::ReadDirectory(dir)) {
        if (name != "export.txt")
            files[testing::Utf8(dir / testing::PathOf(name))] = contents;
    }
    Check(files == expected.files, "group files as the per-record loop leaves them");
    Check(log.messages == expected.messages, "the same messages");
    Check(converted == expected.messages.empty(), "success only without a message");
    Check(testing::ReadFile(exportPath) == exportText, "the export unchanged");
    Check(testing::ReadFile(outside) == "outside", "nothing outside the directory touched");
    return 0;
}
