#include "reference_run.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/build_system.h"

#ifdef TARVELIN_WINDOWS
#include <windows.h>
#endif

#include "conversion/messages.h"
#include "conversion/parse/name_trim.h"
#include "conversion/text_encoding.h"
#include "test_support.h"

namespace tarvelin::testing {

using namespace std::string_literals;

namespace {

// What a key may not hold: our own refusals, and on Windows the file system's (the control
// characters and the wildcard and redirection characters).
#ifdef TARVELIN_WINDOWS
const std::string kRefusedInNames =
    "\\/:\0"s +
    "<>\"|?*\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10"
    "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F";
#else
const std::string kRefusedInNames = "\\/:\0"s;
#endif

// The file system's own refusal: a file name longer than a directory entry holds, 255 bytes
// here, 255 UTF-16 units on Windows.
bool FileNameTooLong(const std::string& path) {
#ifdef TARVELIN_WINDOWS
    return PathOf(path).filename().wstring().size() > 255;
#else
    return path.size() - path.rfind('/') - 1 > NAME_MAX;
#endif
}

// The name under which the file system keeps `path`: on Windows, names that differ only in case
// are one file, and keep the name it was first created with.
std::string FileOf(const std::string& path, std::map<std::wstring, std::string>& namesSeen) {
#ifdef TARVELIN_WINDOWS
    std::wstring folded = PathOf(path).wstring();
    CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    return namesSeen.emplace(folded, path).first->second;
#else
    (void)namesSeen;
    return path;
#endif
}

}  // namespace

// A record line whose fields 1, 6, 7, 8 and 9 are given.
std::string Line(const std::string& f1, const std::string& f6, const std::string& f7,
                 const std::string& f8, const std::string& f9) {
    return f1 + ";b;c;d;e;" + f6 + ";" + f7 + ";" + f8 + ";" + f9 + ";\r\n";
}

std::string RecordsOverGroups(int records, int groups, const std::string& name) {
    std::string text;
    for (int i = 0; i < records; ++i)
        text += Line(std::to_string(i), name, "", "", "G" + std::to_string(i % groups));
    return text;
}

ReferenceRun PerRecordLoop(const std::string& exportText, const std::string& exportPath,
                           const std::string& baseName) {
    ReferenceRun expected;
    std::map<std::wstring, std::string> namesSeen;
    // A Ctrl-Z ends the export; with more than line breaks after it, the run stops at its line.
    const std::size_t ctrlZ = exportText.find('\x1A');
    const std::string text = exportText.substr(0, ctrlZ);
    const bool cutShort = ctrlZ != std::string::npos &&
                          exportText.find_first_not_of("\r\n\x1A", ctrlZ) != std::string::npos;
    std::size_t lineNumber = 0;
    bool stopped = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        ++lineNumber;
        if (end != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        std::string lower = line.substr(0, 10);
        for (char& c : lower)
            c = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        if (line.empty() || lower.starts_with("sourcename") || lower.starts_with("password") ||
            lower.starts_with("delimiter")) {
            continue;
        }
        std::vector<std::string> fields;
        for (std::size_t at = 0; at < line.size() && fields.size() < 9;) {
            const std::size_t semicolon = std::min(line.find(';', at), line.size());
            fields.push_back(line.substr(at, semicolon - at));
            at = semicolon + 1;
        }
        if (fields.size() < 9) {
            // The line the Ctrl-Z cut is cut, not incomplete.
            if (cutShort && end == std::string::npos)
                break;
            expected.messages.push_back(messages::IncompleteRecord(lineNumber, fields.size(),
                                                                   line.back() == ';', exportPath));
            stopped = true;
            break;
        }
        if (fields[8].empty())
            continue;
        const std::string& qualifier = fields[6].empty() ? fields[7] : fields[6];
        std::string name = baseName + "-";
        AppendAsUtf8(name, fields[8]);
        if (!qualifier.empty()) {
            name += "-";
            AppendAsUtf8(name, qualifier);
        }
        name += ".csv";
        const std::string key = fields[8] + qualifier;
        const std::size_t refused = key.find_first_of(kRefusedInNames);
        if (refused != std::string::npos || FileNameTooLong(name)) {
            const std::size_t ours = key.find_first_of("\\/:\0"s);
            const std::string cause =
                ours != std::string::npos      ? messages::ForbiddenCharacter(key[ours])
                : refused != std::string::npos ? messages::Cause(EINVAL)  // Windows' refusal
                                               : messages::Cause(ENAMETOOLONG);
            expected.messages.push_back(
                messages::Problem(messages::kOpenError, name, cause, lineNumber));
            stopped = true;
            break;
        }
        ++expected.lines;
        expected.files[FileOf(name, namesSeen)] +=
            Lines(fields[0] + ";" + std::string(TrimName(fields[5])) + "\n");
    }
    if (cutShort && !stopped) {
        expected.messages.push_back(
            messages::TextAfterCtrlZ(1 + std::count(text.begin(), text.end(), '\n'), exportPath));
    }
    return expected;
}

std::string RandomExport(std::mt19937& random) {
    const auto pick = [&](int n) { return static_cast<int>(random() % n); };
    const auto text = [&](int maxLength) {
        static const std::string alphabet = "abcXYZ 09()-.\xE9\xC9\xFF\xD7\xA0\x8C\xC3\xA9\r";
        std::string s;
        for (int i = pick(maxLength + 1); i > 0; --i)
            s += alphabet[pick(alphabet.size())];
        return s;
    };
    // Keys from small sets: up to 90 x 3 groups, more than a run keeps open at once.
    // Now and then with an "é", in Windows-1252 or in UTF-8: both name the same group file.
    const auto key = [&](int values) {
        static const char* const accents[] = {"", "", "", "", "\xE9", "\xC3\xA9"};
        return pick(4) ? std::to_string(pick(values)) + accents[pick(6)] : "";
    };
    std::string exportText;
    for (int i = pick(400); i > 0; --i) {
        const int kind = pick(400);
        const std::string lineBreak = pick(2) ? "\r\n" : "\n";
        if (kind == 0) {
            // Too few fields, some with a final ";" that opens none: the run stops here.
            static const char* const shortLines[] = {"x", "x;", "x;y;z", ";;;;;;;", "1;;;;;n;;;"};
            exportText += shortLines[pick(5)] + lineBreak;
        } else if (kind == 1) {
            exportText += Line("1", "a", "", "", "k/");  // a refused key
        } else if (kind == 2) {
            exportText += "\x1A";
        } else if (kind < 20) {
            exportText += (pick(2) ? "PassWord:" : "sourceNAME ") + text(5) + lineBreak;
        } else if (kind < 40) {
            exportText += lineBreak;
        } else {
            std::string record = text(8);
            const int fieldCount = 9 + pick(3);
            for (int field = 2; field <= fieldCount; ++field) {
                const bool isKey = field >= 7 && field <= 9;
                record += ";" + (isKey ? key(field == 9 ? 90 : 3) : text(field == 6 ? 300 : 4));
            }
            exportText += record + (pick(2) ? ";" : "") + (pick(50) ? lineBreak : "");
        }
    }
    return exportText;
}

}  // namespace tarvelin::testing
