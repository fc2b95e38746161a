#include "conversion/parse/name_trim.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "conversion/text_encoding.h"

namespace tarvelin {
namespace {

struct TrimCase {
    std::string input;
    std::string expected;
};
void PrintTo(const TrimCase& c, std::ostream* out) {
    for (unsigned char ch : c.input) {
        if (ch >= 0x21 && ch < 0x7F) {
            *out << ch;
        } else {
            *out << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
        }
    }
}

class TrimNameTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimNameTest, KeepsFromFirstToLastNameCharacter) {
    EXPECT_EQ(TrimName(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimNameTest,
    ::testing::Values(
        TrimCase{"  Dupont (Jean) 12", "Dupont (Jean)"}, TrimCase{"12345", ""}, TrimCase{"", ""},
        TrimCase{" \t-.,;", ""}, TrimCase{"Jean 2 Dupont", "Jean 2 Dupont"},
        TrimCase{"(Jean)", "(Jean)"}, TrimCase{"--x--", "x"},
        // Windows-1252: every letter stays, upper case accented ones too.
        TrimCase{"\xC9lodie", "\xC9lodie"}, TrimCase{"\xE9lodie", "\xE9lodie"},
        TrimCase{"1\x8Ctuvre\x9F 2", "\x8Ctuvre\x9F"}, TrimCase{"\xD7x\xF7", "x"},
        TrimCase{"\xA0No\xEBl\xB0", "No\xEBl"}, TrimCase{"(\xA0)", "(\xA0)"},
        // UTF-8: trimmed by characters, never cut inside one.
        TrimCase{"  \xC3\x89lodie 3", "\xC3\x89lodie"}, TrimCase{"1 \xC5\x92uvre", "\xC5\x92uvre"},
        TrimCase{"\xC3\x97Zo\xC3\xAB\xC3\x97", "Zo\xC3\xAB"},
        TrimCase{"\xE2\x82\xAC 5 Ren\xC3\xA9 \xE2\x82\xAC", "Ren\xC3\xA9"},
        TrimCase{"\xC9\x8F!", "\xC9\x8F"}, TrimCase{"\xC9\x90!", ""},
        TrimCase{"1 Jos\xC3\xA9s 2", "Jos\xC3\xA9s"},
        // Not well-formed UTF-8 (a lone continuation byte, an overlong form): read as bytes.
        TrimCase{"\xC3\xA9\xA9", "\xC3"}, TrimCase{"\xC1\x81x", "\xC1\x81x"}));

// Trimming as the rule reads, one character at a time: by code points when the text is
// well-formed UTF-8 with a byte above 0x7F, else by bytes.
std::string TrimOneByOne(const std::string& text) {
    std::vector<std::pair<std::size_t, bool>> characters;  // start, name character
    const bool utf8 = IsUtf8(text) && FirstHighByte(text) != text.size();
    for (std::size_t at = 0, length = 1; at < text.size(); at += length) {
        length = 1;
        const bool name =
            utf8 ? IsNameCodePoint(*DecodeUtf8(std::string_view(text).substr(at), length))
                 : IsNameChar(static_cast<unsigned char>(text[at]));
        characters.emplace_back(at, name);
    }
    std::size_t first = 0;
    std::size_t last = characters.size();
    while (first < last && !characters[first].second)
        ++first;
    while (last > first && !characters[last - 1].second)
        --last;
    if (first == last)
        return "";
    const std::size_t end = last == characters.size() ? text.size() : characters[last].first;
    return text.substr(characters[first].first, end - characters[first].first);
}

TEST(TrimNameTest, AgreesWithTrimmingOneCharacterAtATime) {
    // Short texts of blanks, ASCII letters, and bytes that make or break UTF-8 at either end,
    // now and then any byte, up to a length that only the byte-by-byte trimming takes; the trimming
    // in a buffer reads whatever follows them.
    const std::string alphabet = " 1aZ(\xA0\xC3\xA9\x89\xE9\xC5\x92\xD7\x8C";
    std::mt19937 random(7);
    const auto byte = [&] {
        return random() % 8 == 0 ? static_cast<char>(random())
                                 : alphabet[random() % alphabet.size()];
    };
    for (int i = 0; i < 200000; ++i) {
        std::string buffer(2 * kNameReadBytes + 1, ' ');
        for (char& c : buffer)
            c = byte();
        const std::string_view text(buffer.data(), random() % (buffer.size() + 1));
        const std::string expected = TrimOneByOne(std::string(text));
        ASSERT_EQ(TrimName(text), expected)
            << ::testing::PrintToString(TrimCase{std::string(text), ""});
        ASSERT_EQ(TrimNameInBuffer(text), expected)
            << ::testing::PrintToString(TrimCase{std::string(text), ""});
#ifdef TARVELIN_AVX2
        if (HasAvx2()) {
            ASSERT_EQ(TrimNameInBufferAvx2(text), expected)
                << ::testing::PrintToString(TrimCase{std::string(text), ""});
        }
#endif
    }
}

TEST(IsNameCharTest, ClassifiesEveryByte) {
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool latin1Letter = c >= 0xC0 && c != 0xD7 && c != 0xF7;
        const bool extra = c == '(' || c == ')' || c == 0x8A || c == 0x8C || c == 0x8E ||
                           c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
        EXPECT_EQ(IsNameChar(static_cast<unsigned char>(c)), letter || latin1Letter || extra)
            << "byte " << c;
    }
}

}  // namespace
}  // namespace tarvelin
