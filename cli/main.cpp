// tarvelin-convert: converts exports from the command line, as the window's Convert button does.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/completion.h"
#include "common/run_pause.h"
#include "conversion/conversion.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "tarvelin_version.h"

namespace {

// Every line on standard error starts with it, so that a script's log says who spoke.
constexpr std::string_view kProgram = "tarvelin-convert : ";

constexpr std::string_view kVersion = "tarvelin-convert " TARVELIN_VERSION "\n";

constexpr std::string_view kUsage =
    "Usage : tarvelin-convert [--] FICHIER...\n"
    "        tarvelin-convert -h | --help | --version\n"
    "Convertit chaque export FICHIER en fichiers de groupe CSV écrits à côté de lui,\n"
    "après avoir supprimé ceux d'une conversion précédente.\n"
    "Les messages d'erreur sont écrits sur la sortie d'erreur. Une interruption (Ctrl-C)\n"
    "arrête la conversion en cours et remet les fichiers de groupe tels qu'ils étaient.\n"
    "Code de sortie : 0 si toutes les conversions ont réussi, 1 sinon, 2 en cas d'usage "
    "incorrect,\n";

// The line a long conversion shows on a terminal, rewritten in place: the file, how far, how
// fast. It is erased before a message and at the end, so that only the messages stay.
class TerminalProgress {
public:
    using Clock = std::chrono::steady_clock;

    TerminalProgress(const std::string& file, bool enabled)
        : file_(file),
          enabled_(enabled),
          exportBytes_(enabled ? ExportBytes(file) : 0),
          start_(Clock::now()),
          delay_(Delay()) {}
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;
    ~TerminalProgress() { Erase(); }

    bool Show(std::uint64_t done, std::uint64_t total) {
        const Clock::time_point now = Clock::now();
        if (!enabled_ || now - start_ < delay_ || (shownWidth_ > 0 && now - lastShown_ < kEvery))
            return true;
        lastShown_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        char figures[64];
        const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
        if (givingBack_)
            std::snprintf(figures, sizeof figures, " : abandon… %3d %%", percent);
        else
            std::snprintf(figures, sizeof figures, " : %3d %% (%.1f Mio/s)", percent,
                          ExportMebibytesPerSecond(done, total, seconds));
        for (char* c = figures; *c != '\0'; ++c) {
            if (*c == '.')
                *c = ',';  // the French decimal comma
        }
        std::string line = file_ + figures;
        const std::size_t width = line.size();
        if (width < shownWidth_)
            line.append(shownWidth_ - width, ' ');
        tarvelin::Write(tarvelin::StandardStream::Error, "\r" + line);
        shownWidth_ = width;
        return true;
    }

    // A cancelled run gives the folder back: the line says so rather than a speed.
    void SetStage(tarvelin::RunStage stage) {
        givingBack_ = stage == tarvelin::RunStage::Discarding;
        if (givingBack_)
            lastShown_ = {};  // said at once
    }

    void Erase() {
        if (shownWidth_ == 0)
            return;
        // Two more columns for the "^C" a terminal echoes after the line.
        tarvelin::Write(tarvelin::StandardStream::Error,
                        "\r" + std::string(shownWidth_ + 2, ' ') + "\r");
        shownWidth_ = 0;
    }

private:
    static constexpr Clock::duration kEvery = std::chrono::milliseconds(100);

    static std::uint64_t ExportBytes(const std::string& file) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(tarvelin::NativePath(file), error);
        return error ? 0 : size;
    }

    // The export's bytes at the pace of the whole run: moving and making files, which the
    // progress also counts, slow it rather than add bytes no one wrote.
    double ExportMebibytesPerSecond(std::uint64_t done, std::uint64_t total, double seconds) const {
        if (seconds <= 0 || total == 0)
            return 0.0;
        const double exportDone = static_cast<double>(exportBytes_) * done / total;
        return exportDone / (1 << 20) / seconds;
    }

    // How long a run goes before its line shows: a second, or TARVELIN_PROGRESS_DELAY
    // milliseconds.
    static Clock::duration Delay() {
        const char* setting = std::getenv("TARVELIN_PROGRESS_DELAY");
        return std::chrono::milliseconds(setting != nullptr ? std::atol(setting) : 1000);
    }

    const std::string& file_;
    const bool enabled_;
    const std::uint64_t exportBytes_;
    const Clock::time_point start_;
    const Clock::duration delay_;
    Clock::time_point lastShown_;
    std::size_t shownWidth_ = 0;
    bool givingBack_ = false;
};

int UsageError(const std::string& problem) {
    tarvelin::Write(tarvelin::StandardStream::Error,
                    std::string(kProgram) + problem + "\n" + std::string(kProgram) +
                        "« tarvelin-convert --help » pour l'aide.\n");
    return 2;
}

int Run(const std::vector<std::string>& arguments) {
    // As many files as given, converted in turn.
    const tarvelin::CommandLine commandLine =
        tarvelin::ParseCommandLine(arguments, std::numeric_limits<std::size_t>::max());
    switch (commandLine.action) {
        case tarvelin::CommandLine::Action::Help:
            tarvelin::Write(
                tarvelin::StandardStream::Output,
                std::string(kUsage) + std::string(tarvelin::InterruptedExitStatusHelp()));
            return 0;
        case tarvelin::CommandLine::Action::Version:
            tarvelin::Write(tarvelin::StandardStream::Output, kVersion);
            return 0;
        case tarvelin::CommandLine::Action::UsageError:
            return UsageError(commandLine.error);
        case tarvelin::CommandLine::Action::Run:
            break;
    }
    const std::vector<std::string>& files = commandLine.paths;
    if (files.empty())
        return UsageError("aucun fichier à convertir");
    tarvelin::CatchInterrupts();

    const bool onTerminal = tarvelin::IsTerminal(tarvelin::StandardStream::Error);
    bool allConverted = true;
    // An interrupt that comes once the last file's result is complete cancels nothing.
    bool cancelledAny = false;
    const tarvelin::PauseHook pause = tarvelin::PauseFromEnvironment();
    for (std::size_t next = 0; next < files.size(); ++next) {
        const std::string& file = files[next];
        TerminalProgress progress(file, onTerminal);
        const auto toStandardError = [&progress, &file](const std::string& message) {
            progress.Erase();
            // Which of the files was cancelled is not for the user to guess.
            const std::string about = tarvelin::Interruption() != 0 ? file + " : " : "";
            tarvelin::Write(tarvelin::StandardStream::Error,
                            std::string(kProgram) + about + message + "\n");
        };
        const auto showProgress = [&progress](std::uint64_t done, std::uint64_t total) {
            return progress.Show(done, total) && tarvelin::Interruption() == 0;
        };
        const tarvelin::ConversionSummary summary = tarvelin::ConvertFile(
            file, toStandardError, showProgress, {},
            [&progress](tarvelin::RunStage stage) { progress.SetStage(stage); }, pause);
        const bool converted = summary.converted;
        allConverted = converted && allConverted;
        // Nothing to convert is no failure, but a wrong period or a failed download looks so.
        if (converted && summary.lines == 0)
            toStandardError(tarvelin::CompletionMessage(summary).text);
        if (tarvelin::Interruption() != 0) {
            progress.Erase();
            if (converted)
                tarvelin::Write(tarvelin::StandardStream::Error,
                                std::string(kProgram) +
                                    "interruption reçue trop tard pour annuler : " + file +
                                    " est converti.\n");
            cancelledAny = !converted || next + 1 < files.size();
            break;
        }
    }
    tarvelin::InterruptsSettled();
    if (const int signal = tarvelin::Interruption(); signal != 0 && cancelledAny)
        return tarvelin::InterruptedExitStatus(signal);
    return allConverted ? 0 : 1;
}

}  // namespace

int tarvelin::ProgramMain(const std::vector<std::string>& arguments) {
    return Run(arguments);
}
