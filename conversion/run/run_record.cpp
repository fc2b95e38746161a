/*
 * Turns a run's header into text, one field to a line, and reads it back only when it is whole.
 * HeaderText passes each name through Escaped; ParseHeader splits the text with LinesOf, and
 * NameAfter matches each line's word and has Unescaped decode and check the name. One bad line
 * refuses the whole header, so a caller gets the full list of old outputs or none.
 */
#include "conversion/run/run_record.h"

#include <charconv>

namespace tarvelin {
namespace {

constexpr std::string_view kHeaderMagic = "tarvelin-run 2";
constexpr std::string_view kHeaderEnd = "end";

// Names may hold any byte but "/" and NUL: spaces, line breaks and "%" are written as %XX, so
// that a line holds one name and ends with it.
std::string Escaped(std::string_view name) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(name.size());
    for (const char c : name) {
        // Unsigned, since where char is signed the bytes from 0x80 up would be negative, pass the
        // `<= ' '` test and index kHex below zero. "a b%" becomes "a%20b%25".
        const auto byte = static_cast<unsigned char>(c);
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
        if (i + 2 >= text.size())
            return std::nullopt;
        const auto [end, error] =
            std::from_chars(text.data() + i + 1, text.data() + i + 3, byte, 16);
        // "%2G" parses as 2 without an error but stops at the G: only the check of `end` refuses
        // it.
        if (error != std::errc() || end != text.data() + i + 3)
            return std::nullopt;
        name += static_cast<char>(byte);
        i += 2;
    }
    // A name that could reach out of its folder is no name a run wrote.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return std::nullopt;
    return name;
}

// The lines are views into `text`, which must outlive them. A tail without a line break is
// dropped, so an "end" whose line break was cut off doesn't count as the closing line.
std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The name after `word` and a space, when the line is so.
std::optional<std::string> NameAfter(std::string_view line, std::string_view word) {
    if (line.size() <= word.size() || !line.starts_with(word) || line[word.size()] != ' ')
        return std::nullopt;
    return Unescaped(line.substr(word.size() + 1));
}

}  // namespace

std::string HeaderText(const RunHeader& header) {
    std::string text = std::string(kHeaderMagic) + "\nexport " + Escaped(header.exportName) +
                       "\nbase " + Escaped(header.baseName) + "\n";
    for (const std::string& name : header.oldOutputs)
        text += "old " + Escaped(name) + "\n";
    return text + std::string(kHeaderEnd) + "\n";
}

std::optional<RunHeader> ParseHeader(std::string_view text) {
    const std::vector<std::string_view> lines = LinesOf(text);
    if (lines.size() < 4 || lines[0] != kHeaderMagic || lines.back() != kHeaderEnd)
        return std::nullopt;
    std::optional<std::string> exportName = NameAfter(lines[1], "export");
    std::optional<std::string> baseName = NameAfter(lines[2], "base");
    if (!exportName || !baseName)
        return std::nullopt;
    RunHeader header{std::move(*exportName), std::move(*baseName), {}};
    // Stops before the last line, which is kHeaderEnd: with four lines there are no old outputs,
    // with five only lines[3] is one.
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
        std::optional<std::string> old = NameAfter(lines[i], "old");
        if (!old)
            return std::nullopt;
        header.oldOutputs.push_back(std::move(*old));
    }
    return header;
}

}  // namespace tarvelin
