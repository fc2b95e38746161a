#include "conversion/line_layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tarvelin {
namespace {

// Fields around the size of one fixed move, each followed in its source by bytes that must not
// reach the line, laid out both ways over memory whose bytes past the bounds must stay as they
// were, and given as the pieces of a write.
TEST(LineLayoutTest, LaysOutFieldsOfEverySizeWithinItsBounds) {
    constexpr char kUntouched = '#';
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 40};
    for (const std::size_t firstSize : sizes) {
        for (const std::size_t secondSize : sizes) {
            const std::string first(firstSize, 'a');
            const std::string second(secondSize, 'b');
            const std::string expected = first + ";" + second + std::string(kLineBreak);
            // As the fields stand in a chunk: other bytes readable behind them.
            const std::string firstSource = first + std::string(kLineSlack, 'X');
            const std::string secondSource = second + std::string(kLineSlack, 'Y');
            const std::string_view firstField(firstSource.data(), firstSize);
            const std::string_view secondField(secondSource.data(), secondSize);
            SCOPED_TRACE(testing::Message() << firstSize << " and " << secondSize << " bytes");
            ASSERT_EQ(LineLength(firstField, secondField), expected.size());
            std::string joined;
            for (const std::string_view piece : LinePieces(firstField, secondField))
                joined += piece;
            EXPECT_EQ(joined, expected);

            std::vector<char> exact(expected.size() + 1, kUntouched);
            char* end = LayOutLine(exact.data(), firstField, secondField);
            EXPECT_EQ(end, exact.data() + expected.size());
            EXPECT_EQ(std::string(exact.data(), expected.size()), expected);
            EXPECT_EQ(exact.back(), kUntouched);

            std::vector<char> moved(expected.size() + kLineSlack + 1, kUntouched);
            end = LayOutLine<LineSlack::kFieldMoves>(moved.data(), firstField, secondField);
            EXPECT_EQ(end, moved.data() + expected.size());
            EXPECT_EQ(std::string(moved.data(), expected.size()), expected);
            EXPECT_EQ(moved.back(), kUntouched);
        }
    }
}

}  // namespace
}  // namespace tarvelin
