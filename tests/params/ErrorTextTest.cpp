/*
 * Pins the error message table and the helpers that turn a code into text for the caller. The
 * table is held against a literal list and then checked for the shape of its sentences, because
 * the helpers build on that shape when they join a key path to a message. The last test drives the
 * bounded copy into a caller's buffer with lengths from below zero to beyond the text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "params/ErrorCodes.h"

using namespace velorin::qtx;

namespace {

TEST(ErrorTexts, EveryCodeHasItsExactMessage) {
    struct Row {
        int Code;
        const char* Message;
    };
    const Row rows[] = {
        {0, "Successful."},
        {-10000, "Unknown error."},
        {-10001, "Not enough memory to perform operation."},
        {-10002, "Null pointer."},
        {-10005, "The file is not found."},
        {-10006, "The file type is not supported."},
        {-10007, "The BPP(Bits per pixel) is not supported."},
        {-10008, "The index is invalid."},
        {-10009, "The barcode format is invalid."},
        {-10010, "The input region value parameter is invalid."},
        {-10011, "The maximum barcode number is invalid."},
        {-10012, "Failed to read the image."},
        {-10013, "Failed to read the TIFF image."},
        {-10018, "The DIB(Device-independent bitmaps) buffer is invalid."},
        {-10021, "Failed to read the PDF file."},
        {-10022, "The PDF library could not be loaded."},
        {-10023, "The page number is invalid."},
        {-10024, "The custom size is invalid."},
        {-10025, "The custom module size is invalid."},
        {-10026, "Recognition timeout."},
        {-10030, "Failed to parse json string."},
        {-10031, "The value type is invalid."},
        {-10032, "The key is invalid."},
        {-10033, "The value is invalid or out of range."},
        {-10034, "The mandatory key \"Name\" is missing."},
        {-10035, "The value of the key \"Name\" is duplicated."},
        {-10036, "The template name is invalid."},
        {-10037, "The name reference is invalid."},
        {-10038, "The parameter value is invalid or out of range."},
        {-10049, "The frame decoding thread is already existed."},
        {-10050, "Failed to stop the frame decoding thread."},
        {-10051, "Failed to set mode's argument."},
        {-10055, "Failed to get mode's argument."},
        {-10063, "The Orientation for Image is Invalid."},
    };
    // Works together with the loop below: a message added to the table without a row here fails on
    // the size, which the lookups alone would not notice.
    ASSERT_EQ(ErrorMessageTableSize, static_cast<int>(sizeof(rows) / sizeof(rows[0])));
    for (const Row& r : rows) EXPECT_STREQ(LookupErrorMessage(r.Code), r.Message) << r.Code;
    // Codes without a row fall back to the text of -10000, among them the gap at -10003 and
    // -10064, one past the last row.
    for (int code : {1, -1, -10003, -10064, 12345}) EXPECT_STREQ(LookupErrorMessage(code), "Unknown error.");
}

TEST(ErrorTexts, MessagesHaveOneFullStopAtTheEnd) {
    // The reader's error text replaces the first full stop; a second one would break it.
    for (int i = 0; i < ErrorMessageTableSize; ++i) {
        const std::string m = ErrorMessageTable[i].Message;
        // find gives the first full stop, so this fails both for a stop inside the sentence and
        // for a sentence that has none.
        EXPECT_EQ(m.find('.'), m.size() - 1) << m;
    }
}

TEST(ErrorTexts, KeyPaths) {
    EXPECT_EQ(JoinKeyPath("ImageParameter", ""), "ImageParameter");
    EXPECT_EQ(JoinKeyPath("", "Name"), ".Name");
    EXPECT_EQ(JoinKeyPath("ImageParameter", "Name"), "ImageParameter.Name");

    std::string path = "old";
    // The code comes back unchanged and the path is overwritten, so "old" does not survive. Code 0
    // writes the path as well.
    EXPECT_EQ(SetErrorKeyPath(-10035, "ImageParameter", "Name", path), -10035);
    EXPECT_EQ(path, "ImageParameter.Name");
    EXPECT_EQ(SetErrorKeyPath(0, "Settings", "", path), 0);
    EXPECT_EQ(path, "Settings");

    // A dash and the path take the place of the final full stop. An empty path or code 0 leaves
    // the message whole, while the unknown code 77 still gets its path.
    EXPECT_EQ(AppendKeyPathToMessage(-10031, "Settings.version"), "The value type is invalid-Settings.version");
    EXPECT_EQ(AppendKeyPathToMessage(-10035, "ImageParameter.Name"),
              "The value of the key \"Name\" is duplicated-ImageParameter.Name");
    EXPECT_EQ(AppendKeyPathToMessage(-10033, ""), "The value is invalid or out of range.");
    EXPECT_EQ(AppendKeyPathToMessage(0, "anything"), "Successful.");
    EXPECT_EQ(AppendKeyPathToMessage(77, "X"), "Unknown error-X");
}

TEST(ErrorTexts, CallerBufferIsCutToAnyLength) {
    const std::string message = "Null pointer.";
    const std::string full = "Timeout-" + message;
    // full has 21 characters, so 22 is the first length that holds it with its terminator. The
    // loop goes on to 24, still inside the 64 bytes.
    for (int length = -2; length <= static_cast<int>(full.size()) + 3; ++length) {
        char buffer[64];
        std::memset(buffer, '#', sizeof(buffer));
        FormatErrorText(message, "Timeout", buffer, length);
        if (length <= 0) {
            EXPECT_EQ(buffer[0], '#') << length;
            continue;
        }
        // One byte is kept for the terminator: length 10 gives n = 9 and "Timeout-N", and length 1
        // gives an empty string.
        const size_t n = std::min(static_cast<size_t>(length - 1), full.size());
        EXPECT_EQ(std::string(buffer), full.substr(0, n)) << length;
        // This must also hold when length is larger than the text needs, so the rest of the buffer
        // may not be filled with zeros.
        EXPECT_EQ(buffer[n + 1], '#') << "byte after the terminator touched, length " << length;
    }
    char small[10];
    FormatErrorText(message, "", small, 10);
    EXPECT_STREQ(small, "Null poin");
    FormatErrorText(message, "", nullptr, 10);  // must not crash
}

}  // namespace
