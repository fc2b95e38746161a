// When the message of a run comes, on a first run and on a run over the group files of an
// earlier one, with the time each stage takes and the deletion of the old files after it.
//
//   message_time EXPORT ROUNDS
//
// Each round deletes the export's group files, syncs, converts (the first run), syncs, and
// converts again over what the first made.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/conversion.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from the start of a run to each of its moments.
struct Timing {
    double settingAside = 0;  // its end: the conversion starts
    double converting = 0;    // its end: the writing out starts
    double message = 0;
    double end = 0;  // the old files deleted
};

Timing Run(const std::string& exportPath) {
    ::sync();
    Timing timing;
    const Clock::time_point start = Clock::now();
    const auto now = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const tarvelin::ConversionSummary summary = tarvelin::ConvertFile(
        exportPath,
        [](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }, {},
        [&](const tarvelin::ConversionSummary&) { timing.message = now(); },
        [&](tarvelin::RunStage stage) {
            if (stage == tarvelin::RunStage::Converting)
                timing.settingAside = now();
            else if (stage == tarvelin::RunStage::WritingOut)
                timing.converting = now();
        });
    timing.end = now();
    if (!summary) {
        std::fprintf(stderr, "the conversion failed\n");
        std::exit(1);
    }
    return timing;
}

void DeleteGroupFiles(const std::filesystem::path& exportPath) {
    const std::string prefix = exportPath.stem().string() + "-";
    for (const auto& entry : std::filesystem::directory_iterator(exportPath.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && entry.path().extension() == ".csv")
            std::filesystem::remove(entry.path());
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: message_time EXPORT ROUNDS\n");
        return 2;
    }
    const std::filesystem::path exportPath = std::filesystem::absolute(argv[1]);
    const int rounds = std::atoi(argv[2]);
    std::vector<Timing> first;
    std::vector<Timing> over;
    for (int round = 0; round < rounds; ++round) {
        DeleteGroupFiles(exportPath);
        first.push_back(Run(exportPath.string()));
        over.push_back(Run(exportPath.string()));
    }
    const auto median = [](const std::vector<Timing>& runs, double Timing::*moment) {
        std::vector<double> values;
        for (const Timing& timing : runs)
            values.push_back(timing.*moment);
        return Median(values);
    };
    std::printf("| run | old files set aside | export read | message | old files deleted |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const auto& [name, runs] :
         {std::pair{"first run", &first}, std::pair{"over its result", &over}})
        std::printf("| %s | %.2f s | %.2f s | %.2f s | %.2f s |\n", name,
                    median(*runs, &Timing::settingAside), median(*runs, &Timing::converting),
                    median(*runs, &Timing::message), median(*runs, &Timing::end));
    std::printf("\nmessage over its result / first run: %.2f (medians of %d rounds)\n",
                median(over, &Timing::message) / median(first, &Timing::message), rounds);
    return 0;
}
