// Public interface of the Korvath barcode reader: the reader class, the records it hands
// out and the enumerations and error codes of the API.
#pragma once

#include <stdint.h>

#include "KorvathSettings.h"
#include "KorvathEnums.h"

// The engine is compiled with hidden visibility; only what carries KORVATH_API is exported
// from the shared library. Users of the static library see the same declarations.
#if defined(__GNUC__) || defined(__clang__)
#define KORVATH_API __attribute__((visibility("default")))
#else
#define KORVATH_API
#endif


// Kind of payload an intermediate result carries.
typedef enum IntermediateResultDataType {
    IMRDT_IMAGE = 1,
    IMRDT_CONTOUR = 2,
    IMRDT_LINESEGMENT = 4,
    IMRDT_LOCALIZATIONRESULT = 8,
    IMRDT_REGIONOFINTEREST = 16,
    IMRDT_QUADRILATERAL = 32,
    IMRDT_REFERENCE = 64
} IntermediateResultDataType;

#pragma pack(push, 1)

typedef struct tagQTXPoint {
    int32_t x;
    int32_t y;
} QTXPoint;

typedef struct tagOneDCodeDetails {
    int32_t moduleSize;
    uint8_t* startCharsBytes;
    int32_t startCharsBytesLength;
    uint8_t* stopCharsBytes;
    int32_t stopCharsBytesLength;
    uint8_t* checkDigitBytes;
    int32_t checkDigitBytesLength;
    float startPatternRange[2];
    float middlePatternRange[2];
    float endPatternRange[2];
    char reserved[8];
} OneDCodeDetails;

typedef struct tagQRCodeDetails {
    int32_t moduleSize;
    int32_t rows;
    int32_t columns;
    int32_t errorCorrectionLevel;
    int32_t version;
    int32_t model;
    int32_t mode;
    int32_t page;
    int32_t totalPage;
    int8_t parityData;
    char reserved[16];
} QRCodeDetails;

typedef struct tagPDF417Details {
    int32_t moduleSize;
    int32_t rows;
    int32_t columns;
    int32_t errorCorrectionLevel;
    int32_t hasLeftRowIndicator;
    int32_t hasRightRowIndicator;
    char reserved[24];
} PDF417Details;

typedef struct tagDataMatrixDetails {
    int32_t moduleSize;
    int32_t rows;
    int32_t columns;
    int32_t dataRegionRows;
    int32_t dataRegionColumns;
    int32_t dataRegionNumber;
    char reserved[32];
} DataMatrixDetails;

typedef struct tagAztecDetails {
    int32_t moduleSize;
    int32_t rows;
    int32_t columns;
    int32_t layerNumber;
    char reserved[32];
} AztecDetails;

typedef struct tagSamplingImageData {
    uint8_t* bytes;
    int32_t width;
    int32_t height;
} SamplingImageData;

typedef struct tagExtendedResult {
    int32_t resultType;  // 0 standard, 1 candidate, 2 partial
    int32_t barcodeFormat;
    const char* barcodeFormatString;
    int32_t barcodeFormat_2;
    const char* barcodeFormatString_2;
    int32_t confidence;
    uint8_t* bytes;
    int32_t bytesLength;
    uint8_t* accompanyingTextBytes;
    int32_t accompanyingTextBytesLength;
    int32_t deformation;
    void* detailedResult;
    SamplingImageData samplingImage;
    int32_t clarity;
    char reserved[40];
} ExtendedResult;

typedef struct tagLocalizationResult {
    int32_t terminatePhase;
    int32_t barcodeFormat;
    const char* barcodeFormatString;
    int32_t barcodeFormat_2;
    const char* barcodeFormatString_2;
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    int32_t x3;
    int32_t y3;
    int32_t x4;
    int32_t y4;
    int32_t angle;
    int32_t moduleSize;
    int32_t pageNumber;
    char* regionName;
    char* documentName;
    int32_t resultCoordinateType;
    uint8_t* accompanyingTextBytes;
    int32_t accompanyingTextBytesLength;
    int32_t confidence;
    double transformationMatrix[9];
    char reserved[52];
} LocalizationResult;

typedef struct tagTextResult {
    int32_t barcodeFormat;
    const char* barcodeFormatString;
    int32_t barcodeFormat_2;
    const char* barcodeFormatString_2;
    char* barcodeText;
    uint8_t* barcodeBytes;
    int32_t barcodeBytesLength;
    LocalizationResult* localizationResult;
    void* detailedResult;
    int32_t resultsCount;
    ExtendedResult** results;
    char* exception;
    int32_t isDPM;
    int32_t isMirrored;
    char reserved[44];
} TextResult;

typedef struct tagTextResultArray {
    int32_t resultsCount;
    TextResult** results;
} TextResultArray;

typedef struct tagImageData {
    int32_t bytesLength;
    uint8_t* bytes;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t format;  // ImagePixelFormat
    int32_t orientation;
} ImageData;

typedef struct tagContour {
    int32_t pointsCount;
    QTXPoint* points;
} Contour;

typedef struct tagLineSegment {
    QTXPoint startPoint;
    QTXPoint endPoint;
    uint8_t* linesConfidenceCoefficients;
} LineSegment;

typedef struct tagRegionOfInterest {
    int32_t roiId;
    QTXPoint point;
    int32_t width;
    int32_t height;
} RegionOfInterest;

typedef struct tagQuadrilateral {
    QTXPoint points[4];
} Quadrilateral;

typedef struct tagIntermediateResult {
    int32_t resultsCount;
    void** results;
    int32_t dataType;    // IntermediateResultDataType
    int32_t resultType;  // IntermediateResultType
    int32_t barcodeComplementMode;
    int32_t bcmIndex;
    int32_t deformationResistingMode;
    int32_t drmIndex;
    int32_t dpmCodeReadingMode;
    int32_t dpmcrmIndex;
    double rotationMatrix[9];
    int32_t textFilterMode;
    int32_t tfmIndex;
    int32_t localizationMode;
    int32_t lmIndex;
    int32_t binarizationMode;
    int32_t bmIndex;
    int32_t imagePreprocessingMode;
    int32_t ipmIndex;
    int32_t roiId;
    int32_t regionPredetectionMode;
    int32_t rpmIndex;
    int32_t grayscaleTransformationMode;
    int32_t gtmIndex;
    int32_t colourConversionMode;
    int32_t cicmIndex;
    int32_t colourClusteringMode;
    int32_t ccmIndex;
    int32_t scaleDownRatio;
    int32_t frameId;
    int32_t rpmColourArgumentIndex;
    char reserved[60];
} IntermediateResult;

typedef struct tagIntermediateResultArray {
    int32_t resultsCount;
    IntermediateResult** results;
} IntermediateResultArray;

// Frame decoding: the run's geometry, queues, clarity filter and unique-barcode memory.
typedef struct tagFrameDecodingParameters {
    int32_t maxQueueLength;
    int32_t maxResultQueueLength;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t imagePixelFormat;  // ImagePixelFormat
    RegionDefinition region;  // the part of each frame whose clarity is measured
    float threshold;
    int32_t fps;  // 0: estimated
    int32_t autoFilter;
    int32_t clarityCalculationMethod;
    int32_t clarityFilterMode;
    int32_t duplicateForgetTime;  // milliseconds
    int32_t orientation;          // 0, 90, 180 or 270
} FrameDecodingParameters;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(tagFrameDecodingParameters) == 72, "tagFrameDecodingParameters must stay 72 bytes");
#endif

// Callbacks of frame decoding; they run on the reader's result thread. The arrays belong to
// the receiver (FreeTextResults, FreeIntermediateResults).
typedef void (*ErrorCallback)(int frameId, int errorCode, void* userData);
typedef void (*TextResultCallback)(int frameId, TextResultArray* results, void* userData);
typedef void (*IntermediateResultCallback)(int frameId, IntermediateResultArray* results, void* userData);

// The same operations as free functions over an opaque reader handle, for callers that
// cannot use the class. A null handle answers -10002 unless stated otherwise.
#ifdef __cplusplus
extern "C" {
#endif

KORVATH_API void* QTX_CreateInstance(void);
KORVATH_API void QTX_DestroyInstance(void* reader);
KORVATH_API int QTX_DecodeFile(void* reader, const char* fileName, const char* templateName);
KORVATH_API int QTX_DecodeBuffer(void* reader, const unsigned char* buffer, int width, int height, int stride,
                                 ImagePixelFormat format, const char* templateName);
// bytesLength, when positive, must cover stride x height bytes.
KORVATH_API int QTX_DecodeImageData(void* reader, const ImageData* imageData, const char* templateName);
KORVATH_API int QTX_DecodeFileInMemory(void* reader, const unsigned char* fileBytes, int fileSize,
                                       const char* templateName);
KORVATH_API int QTX_DecodeBase64String(void* reader, const char* base64, const char* templateName);
KORVATH_API int QTX_DecodeUnsupportedInput(void* reader);
KORVATH_API int QTX_DecodeIntermediateResults(void* reader, const IntermediateResultArray* results,
                                              const char* templateName);
KORVATH_API int QTX_GetAllTextResults(void* reader, TextResultArray** results);
KORVATH_API void QTX_FreeTextResults(TextResultArray** results);
KORVATH_API void QTX_FreeIntermediateResults(IntermediateResultArray** results);
// The intermediate results kept from the last decode, as an array freed with
// QTX_FreeIntermediateResults; -10049 while frame decoding runs.
KORVATH_API int QTX_GetIntermediateResults(void* reader, IntermediateResultArray** results);
// Defaults of a new record of the type (no handle); -10002 for a null record.
KORVATH_API int QTX_InitIntermediateResult(enum IntermediateResultType resultType, IntermediateResult* result);

KORVATH_API int QTX_InitRuntimeSettingsWithString(void* reader, const char* content, ConflictMode conflictMode,
                                                  char* errorBuffer, int errorBufferLength);
KORVATH_API int QTX_InitRuntimeSettingsWithFile(void* reader, const char* filePath, ConflictMode conflictMode,
                                                char* errorBuffer, int errorBufferLength);
KORVATH_API int QTX_AppendTplStringToRuntimeSettings(void* reader, const char* content, ConflictMode conflictMode,
                                                     char* errorBuffer, int errorBufferLength);
KORVATH_API int QTX_AppendTplFileToRuntimeSettings(void* reader, const char* filePath, ConflictMode conflictMode,
                                                   char* errorBuffer, int errorBufferLength);
// -1 for a null handle.
KORVATH_API int QTX_GetParameterTemplateCount(void* reader);
KORVATH_API int QTX_GetParameterTemplateName(void* reader, int index, char* nameBuffer, int nameBufferLength);
KORVATH_API const char* QTX_GetVersion(void);
KORVATH_API const char* QTX_GetErrorString(int errorCode);
KORVATH_API int QTX_GetRuntimeSettings(void* reader, PublicRuntimeSettings* settings);
KORVATH_API int QTX_UpdateRuntimeSettings(void* reader, const PublicRuntimeSettings* settings, char* errorBuffer,
                                          int errorBufferLength);
KORVATH_API int QTX_ResetRuntimeSettings(void* reader);
KORVATH_API int QTX_OutputSettingsToString(void* reader, char* content, int contentLength, const char* settingsName);
KORVATH_API int QTX_OutputSettingsToNewString(void* reader, char** content, const char* settingsName);
KORVATH_API void QTX_ReleaseSettingsString(char** content);
KORVATH_API int QTX_OutputSettingsToFile(void* reader, const char* filePath, const char* settingsName);
KORVATH_API int QTX_SetModeArgument(void* reader, const char* modesName, int index, const char* argumentName,
                                    const char* argumentValue, char* errorBuffer, int errorBufferLength);
KORVATH_API int QTX_GetModeArgument(void* reader, const char* modesName, int index, const char* argumentName,
                                    char* valueBuffer, int valueBufferLength, char* errorBuffer,
                                    int errorBufferLength);

KORVATH_API int QTX_InitFrameDecodingParameters(void* reader, FrameDecodingParameters* parameters);
KORVATH_API int QTX_StartFrameDecoding(void* reader, int maxQueueLength, int maxResultQueueLength, int width,
                                       int height, int stride, ImagePixelFormat format, const char* templateName);
KORVATH_API int QTX_StartFrameDecodingEx(void* reader, FrameDecodingParameters parameters, const char* templateName);
KORVATH_API int QTX_AppendFrame(void* reader, unsigned char* frameBytes);
// -1 for a null handle.
KORVATH_API int QTX_GetLengthOfFrameQueue(void* reader);
KORVATH_API int QTX_StopFrameDecoding(void* reader);
KORVATH_API int QTX_SetErrorCallback(void* reader, ErrorCallback callback, void* userData);
KORVATH_API int QTX_SetTextResultCallback(void* reader, TextResultCallback callback, void* userData);
KORVATH_API int QTX_SetUniqueBarcodeCallback(void* reader, TextResultCallback callback, void* userData);
KORVATH_API int QTX_SetIntermediateResultCallback(void* reader, IntermediateResultCallback callback,
                                                  void* userData);

// Loads an image file into a new buffer the caller frees with QTX_FreeBuffer: rows padded to a
// multiple of 4 bytes; format 6 (24 bpp) for colour, 0 (1 bpp) for binary, else 2 (8 bpp). An
// unreadable file gives width and height 0 and no buffer.
KORVATH_API void QTX_LoadImageFileToBuffer(const char* filePath, unsigned char** buffer, int* width, int* height,
                                           int* stride, ImagePixelFormat* format);
KORVATH_API void QTX_FreeBuffer(unsigned char** buffer);
// 0 for a null handle.
KORVATH_API int QTX_GetLastPageCount(void* reader);
KORVATH_API int QTX_SetTerminateThreshold(void* reader, int value);
KORVATH_API int QTX_SetTerminateSignal(void* reader, int value);
KORVATH_API int QTX_SetExternalTimeValue(void* reader, int value);
// Logs of the given mode mask at every level into the directory; the INI file is no longer read.
KORVATH_API void QTX_SetLogging(const char* directory, int mode);
KORVATH_API QTXPoint QTX_TransformCoordinates(QTXPoint point, const double matrix[9]);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus

namespace velorin {
namespace qtx {

class BarcodeReaderImpl;

// One barcode reader. Calls on one reader are serialised; separate readers run in
// parallel. Every int result is 0 or a negative ErrorCode (see GetErrorString).
class KORVATH_API CBarcodeReader {
public:
    CBarcodeReader();
    ~CBarcodeReader();
    CBarcodeReader(const CBarcodeReader&) = delete;
    CBarcodeReader& operator=(const CBarcodeReader&) = delete;

    // Decoding. An empty or null template name means the current runtime settings.
    int DecodeFile(const char* fileName, const char* templateName = "");
    int DecodeFileInMemory(const unsigned char* fileBytes, int fileSize, const char* templateName = "");
    int DecodeBuffer(const unsigned char* buffer, int width, int height, int stride, ImagePixelFormat format,
                     const char* templateName = "");
    // orientation: 0, 90, 180 or 270 degrees; results carry the matching matrix.
    int DecodeBuffer(const unsigned char* buffer, int width, int height, int stride, ImagePixelFormat format,
                     int orientation, const char* templateName = "");
    int DecodeBase64String(const char* base64, const char* templateName = "");
    int DecodeIntermediateResults(const tagIntermediateResultArray* results, const char* templateName = "");
    int DecodeUnsupportedInput();

    // Results of the last decode, as a copy the caller frees with FreeTextResults.
    int GetAllTextResults(tagTextResultArray** results);
    static void FreeTextResults(tagTextResultArray** results);
    // Intermediate results of the last decode, as a copy the caller frees with
    // FreeIntermediateResults. Reference records are accepted back by DecodeIntermediateResults
    // of this reader only, and only until they are freed.
    int GetIntermediateResults(tagIntermediateResultArray** results);
    // Frees an array of intermediate results with its records.
    static void FreeIntermediateResults(tagIntermediateResultArray** results);
    // Defaults of a new record of the type: modes 0, indexes -1, no payloads.
    int InitIntermediateResult(IntermediateResultType resultType, tagIntermediateResult* result);

    // Templates.
    int InitRuntimeSettingsWithFile(const char* filePath, ConflictMode conflictMode, char* errorBuffer = nullptr,
                                    int errorBufferLength = 0);
    int InitRuntimeSettingsWithString(const char* content, ConflictMode conflictMode, char* errorBuffer = nullptr,
                                      int errorBufferLength = 0);
    int AppendTplFileToRuntimeSettings(const char* filePath, ConflictMode conflictMode, char* errorBuffer = nullptr,
                                       int errorBufferLength = 0);
    int AppendTplStringToRuntimeSettings(const char* content, ConflictMode conflictMode, char* errorBuffer = nullptr,
                                         int errorBufferLength = 0);
    int GetParameterTemplateCount();
    int GetParameterTemplateName(int index, char* nameBuffer, int nameBufferLength);
    // The current settings as one template named settingsName ("Settings" when empty).
    int OutputSettingsToString(char* content, int contentLength, const char* settingsName);
    // A new string the caller frees with ReleaseSettingsString.
    int OutputSettingsToNewString(char** content, const char* settingsName);
    static void ReleaseSettingsString(char** content);
    int OutputSettingsToFile(const char* filePath, const char* settingsName);

    // Runtime settings: the current template as one flat record.
    int GetRuntimeSettings(tagPublicRuntimeSettings* settings);
    int UpdateRuntimeSettings(const tagPublicRuntimeSettings* settings, char* errorBuffer = nullptr,
                              int errorBufferLength = 0);
    int ResetRuntimeSettings();

    // One argument of one entry of a modes array, as text.
    int SetModeArgument(const char* modesName, int index, const char* argumentName, const char* argumentValue,
                        char* errorBuffer = nullptr, int errorBufferLength = 0);
    int GetModeArgument(const char* modesName, int index, const char* argumentName, char* valueBuffer,
                        int valueBufferLength, char* errorBuffer = nullptr, int errorBufferLength = 0);

    // Frame decoding: frames handed in one by one are decoded on the reader's own threads
    // and their results delivered to the callbacks, which are set before the run starts.
    int InitFrameDecodingParameters(tagFrameDecodingParameters* parameters);
    int StartFrameDecoding(int maxQueueLength, int maxResultQueueLength, int width, int height, int stride,
                           ImagePixelFormat format, const char* templateName = "");
    int StartFrameDecodingEx(tagFrameDecodingParameters parameters, const char* templateName = "");
    // The new frame's number, or -1 when frame decoding does not run.
    int AppendFrame(unsigned char* frameBytes);
    int GetLengthOfFrameQueue();
    int StopFrameDecoding();
    int SetErrorCallback(ErrorCallback callback, void* userData);
    int SetTextResultCallback(TextResultCallback callback, void* userData);
    int SetUniqueBarcodeCallback(TextResultCallback callback, void* userData);
    int SetIntermediateResultCallback(IntermediateResultCallback callback, void* userData);

    // Stop controls and page count of the last file.
    int GetLastPageCount();
    int SetTerminateThreshold(int value);
    int SetTerminateSignal(int value);
    int SetExternalTimeValue(int value);

    static const char* GetErrorString(int errorCode);
    static const char* GetVersion();
    static tagQTXPoint TransformCoordinates(tagQTXPoint point, const double matrix[9]);
    static void FreeString(char** text);

private:
    BarcodeReaderImpl* m_impl;
};

}  // namespace qtx
}  // namespace velorin

#endif
