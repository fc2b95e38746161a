/*
 * Writes and reads a run's record as text: a magic line, the export's and the base's names, then a
 * line for each file made, with its device and file numbers. RecordHeader gives the first three
 * lines and MadeLine one more, so the text can grow a line at a time. ParseRecord takes it apart
 * with After, ReadNumber and Unescaped. No line closes the record: one cut short after its third
 * line still parses, with the made lines that are whole.
 */
#include "run_record.h"

#include <charconv>

namespace tarvelin {
namespace {

constexpr std::string_view kMagic = "tarvelin-run 1";

// Names may hold any byte but "/" and NUL: spaces, line breaks and "%" are written as %XX, so
// that a line holds one name and ends with it.
std::string Escaped(std::string_view name) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // "%" is escaped too, or a name that really holds "%20" would come back with a space; it
        // is written as "%2520".
        if (byte <= ' ' || byte == '%' || byte == 0x7F) {
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::optional<std::string> Unescaped(std::string_view text) {
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        unsigned byte = 0;
        // Must come before from_chars, which is handed the two characters after the "%": in "a%2",
        // i is 1 and 1 + 2 >= 3, so the text is refused.
        if (i + 2 >= text.size())
            return std::nullopt;
        const auto [end, error] =
            std::from_chars(text.data() + i + 1, text.data() + i + 3, byte, 16);
        if (error != std::errc() || end != text.data() + i + 3)
            return std::nullopt;
        name += static_cast<char>(byte);
        i += 2;
    }
    // A name that could reach out of its folder is no name a run made.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return std::nullopt;
    return name;
}

// Takes a decimal number and the space after it off the front of `text`: "12 34 a" gives 12 and
// leaves "34 a". A number that overflows or has no space after it answers false and leaves `text`
// as it was.
bool ReadNumber(std::string_view& text, std::uint64_t& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data() + text.size() || *end != ' ')
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

// The text after `word` and a space, when the line starts so.
std::optional<std::string_view> After(std::string_view line, std::string_view word) {
    if (line.size() <= word.size() || !line.starts_with(word) || line[word.size()] != ' ')
        return std::nullopt;
    return line.substr(word.size() + 1);
}

}  // namespace

std::string RecordHeader(std::string_view exportName, std::string_view baseName) {
    return std::string(kMagic) + "\nexport " + Escaped(exportName) + "\nbase " + Escaped(baseName) +
           "\n";
}

std::string MadeLine(std::string_view name, const FileIdentity& identity) {
    return "made " + std::to_string(identity.device) + " " + std::to_string(identity.file) + " " +
           Escaped(name) + "\n";
}

std::optional<RunRecord> ParseRecord(std::string_view text) {
    std::vector<std::string_view> lines;
    // A last line without its line break is not kept, so a made line cut in the middle is never
    // read as a shorter name.
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (lines.size() < 3 || lines[0] != kMagic)
        return std::nullopt;
    const std::optional<std::string_view> exportName = After(lines[1], "export");
    const std::optional<std::string_view> baseName = After(lines[2], "base");
    if (!exportName || !baseName)
        return std::nullopt;
    RunRecord record;
    std::optional<std::string> name = Unescaped(*exportName);
    std::optional<std::string> base = Unescaped(*baseName);
    if (!name || !base)
        return std::nullopt;
    record.exportName = std::move(*name);
    record.baseName = std::move(*base);
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::optional<std::string_view> rest = After(lines[i], "made");
        MadeFile made;
        // Each read moves `rest` on, so the numbers must be read in the order MadeLine writes
        // them; what is left is the name.
        if (!rest || !ReadNumber(*rest, made.identity.device) ||
            !ReadNumber(*rest, made.identity.file))
            return std::nullopt;
        std::optional<std::string> madeName = Unescaped(*rest);
        if (!madeName)
            return std::nullopt;
        made.name = std::move(*madeName);
        record.made.push_back(std::move(made));
    }
    return record;
}

}  // namespace tarvelin
