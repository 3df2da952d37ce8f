// The C handle functions: handle checks, the image-data record, image loading into a buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Korvath.h"

namespace {

const std::string kColourQr = std::string(KORVATH_TEST_DATA) + "/capi/qr_colour.png";
const char* kQrText = "https://example.com/korvath";

// Ties the reader to the scope, so it is destroyed even when a failed ASSERT leaves the test
// early.
struct Handle {
    void* reader = QTX_CreateInstance();
    ~Handle() { QTX_DestroyInstance(reader); }
};

std::vector<std::string> Texts(void* reader) {
    std::vector<std::string> texts;
    TextResultArray* results = nullptr;
    // A failed call and a missing array both give an empty list, so a caller that expects texts
    // fails in either case.
    if (QTX_GetAllTextResults(reader, &results) != 0 || !results) return texts;
    for (int i = 0; i < results->resultsCount; ++i)
        texts.push_back(results->results[i]->barcodeText ? results->results[i]->barcodeText : "");
    // The texts were copied into strings above, so they outlive the array released here.
    QTX_FreeTextResults(&results);
    return texts;
}

// A null handle and a destroyed one are answered alike, without touching memory.
TEST(CApi, NullAndDestroyedHandlesAreRefused) {
    void* destroyed = QTX_CreateInstance();
    ASSERT_NE(destroyed, nullptr);
    QTX_DestroyInstance(destroyed);
    QTX_DestroyInstance(destroyed);  // a second release does nothing
    for (void* h : {static_cast<void*>(nullptr), destroyed}) {
        SCOPED_TRACE(h ? "destroyed" : "null");
        // The refusal value depends on the function: these two counts answer -1, the page count 0,
        // and the calls that return an error code -10002.
        EXPECT_EQ(QTX_GetParameterTemplateCount(h), -1);
        EXPECT_EQ(QTX_GetLengthOfFrameQueue(h), -1);
        EXPECT_EQ(QTX_GetLastPageCount(h), 0);
        EXPECT_EQ(QTX_DecodeFile(h, kColourQr.c_str(), ""), -10002);
        EXPECT_EQ(QTX_DecodeBase64String(h, "AAAA", ""), -10002);
        EXPECT_EQ(QTX_ResetRuntimeSettings(h), -10002);
        EXPECT_EQ(QTX_InitRuntimeSettingsWithString(h, "{}", CM_REPLACE_EXISTING, nullptr, 0), -10002);
        // Setters that did nothing do not report success.
        EXPECT_EQ(QTX_SetTerminateThreshold(h, 1), -10002);
        EXPECT_EQ(QTX_SetTerminateSignal(h, 1), -10002);
        EXPECT_EQ(QTX_SetExternalTimeValue(h, 1), -10002);
        TextResultArray* results = nullptr;
        EXPECT_EQ(QTX_GetAllTextResults(h, &results), -10002);
        EXPECT_EQ(results, nullptr);
    }
    EXPECT_STREQ(QTX_GetVersion(), "1.0.0.0");
    EXPECT_STREQ(QTX_GetErrorString(-10063), "The Orientation for Image is Invalid.");
}

TEST(CApi, LoadsAColourFileIntoAPaddedBufferAndDecodesItAsImageData) {
    unsigned char* bytes = nullptr;
    int width = 0, height = 0, stride = 0;
    // Starts as a format other than the expected one, so the check below passes only if the call
    // wrote it.
    ImagePixelFormat format = IPF_BINARY;
    QTX_LoadImageFileToBuffer(kColourQr.c_str(), &bytes, &width, &height, &stride, &format);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(width, 131);
    EXPECT_EQ(height, 131);
    EXPECT_EQ(format, IPF_BGR_888);
    EXPECT_EQ(stride, 396);  // 3 x 131 = 393 rounded up to a multiple of 4
    EXPECT_EQ(stride % 4, 0);

    Handle h;
    // The byte count covers whole padded rows, 396 x 131 = 51876; the last field is the
    // orientation.
    ImageData data{stride * height, bytes, width, height, stride, static_cast<int32_t>(format), 0};
    EXPECT_EQ(QTX_DecodeImageData(h.reader, &data, ""), 0);
    EXPECT_EQ(Texts(h.reader), std::vector<std::string>{kQrText});

    // A record whose byte count does not cover its rows is refused before any pixel is read.
    data.bytesLength = stride * height - 1;
    // One byte short, 51875 instead of 51876, is enough for the refusal.
    EXPECT_EQ(QTX_DecodeImageData(h.reader, &data, ""), -10018);
    // A format value no layout bears, in the record and in the plain call.
    data.bytesLength = stride * height;
    // The byte count was restored first, so the length refusal cannot stand in for the format one.
    // The plain call takes the enum type, hence the cast there.
    for (int32_t bad : {13, 99, -1, INT32_MIN}) {
        data.format = bad;
        EXPECT_EQ(QTX_DecodeImageData(h.reader, &data, ""), -10007) << bad;
        EXPECT_EQ(QTX_DecodeBuffer(h.reader, bytes, width, height, stride, static_cast<ImagePixelFormat>(bad), ""),
                  -10007)
            << bad;
    }
    // Must come before the next load, which reuses the same pointer variable and would lose this
    // buffer.
    QTX_FreeBuffer(&bytes);
    EXPECT_EQ(bytes, nullptr);

    // An unreadable file: nothing loaded, nothing reported.
    QTX_LoadImageFileToBuffer("/nonexistent/korvath.png", &bytes, &width, &height, &stride, &format);
    EXPECT_EQ(bytes, nullptr);
    // Both sizes still held 131 from the first load, so the zeros show that a failed load resets
    // them.
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

TEST(CApi, ImageDataOrientationIsJudgedBeforeTheFrameDecodingRefusal) {
    Handle h;
    std::vector<unsigned char> pixels(64 * 64, 255);
    // The record is otherwise consistent, 64 x 64 = 4096 bytes of grey, so only the orientation of
    // 45 can cause the refusal.
    ImageData data{static_cast<int32_t>(pixels.size()), pixels.data(), 64, 64, 64, IPF_GRAYSCALE, 45};
    EXPECT_EQ(QTX_DecodeImageData(h.reader, &data, ""), -10063);
    // A missing record gives the same code as an invalid handle.
    EXPECT_EQ(QTX_DecodeImageData(h.reader, nullptr, ""), -10002);

    ASSERT_EQ(QTX_StartFrameDecoding(h.reader, 2, 2, 64, 64, 64, IPF_GRAYSCALE, ""), 0);
    EXPECT_EQ(QTX_DecodeImageData(h.reader, &data, ""), -10063);  // still judged first
    data.orientation = 90;
    // With a valid orientation the open frame session becomes the reason for refusal, reported
    // under its own code.
    EXPECT_EQ(QTX_DecodeImageData(h.reader, &data, ""), -10049);
    EXPECT_EQ(QTX_StopFrameDecoding(h.reader), 0);
    // The same record succeeds once the session is stopped, so nothing but the session stood in
    // its way.
    EXPECT_EQ(QTX_DecodeImageData(h.reader, &data, ""), 0);
}

TEST(CApi, SettingsRoundTripThroughTheHandle) {
    Handle h;
    char error[256] = "";
    ASSERT_EQ(QTX_InitRuntimeSettingsWithString(
                  h.reader, "{\"Version\":\"3.0\",\"ImageParameter\":{\"Name\":\"capi\",\"Timeout\":1234}}",
                  CM_REPLACE_EXISTING, error, sizeof(error)),
              0)
        << error;
    PublicRuntimeSettings settings;
    ASSERT_EQ(QTX_GetRuntimeSettings(h.reader, &settings), 0);
    // The timeout is the marker followed through the test: set by the JSON, read back here, then
    // looked for in the exported text.
    EXPECT_EQ(settings.timeout, 1234);
    char* text = nullptr;
    ASSERT_EQ(QTX_OutputSettingsToNewString(h.reader, &text, "out"), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::strstr(text, "1234"), nullptr);
    // The exported string belongs to the caller until this call, which also clears the pointer.
    QTX_ReleaseSettingsString(&text);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(QTX_ResetRuntimeSettings(h.reader), 0);
    ASSERT_EQ(QTX_GetRuntimeSettings(h.reader, &settings), 0);
    // Checks only that the template's value is gone, without fixing what the default timeout is.
    EXPECT_NE(settings.timeout, 1234);
}

}  // namespace
