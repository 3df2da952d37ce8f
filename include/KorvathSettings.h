// Flat runtime-settings records of the public API. Their layout is fixed to the byte:
// they cross library boundaries by pointer.
#pragma once

#include <stdint.h>

#pragma pack(push, 1)

// One rectangle of the image. All five fields 0 means: search the whole image.
typedef struct tagRegionDefinition {
    int32_t regionTop;
    int32_t regionLeft;
    int32_t regionRight;
    int32_t regionBottom;
    int32_t regionMeasuredByPercentage;  // 1: the edges are percent of the image (0..100)
} RegionDefinition;

// Mode values of the first entries of the further mode lists; 0 after the last entry.
typedef struct tagFurtherModes {
    int32_t colourClusteringModes[8];
    int32_t colourConversionModes[8];
    int32_t grayscaleTransformationModes[8];
    int32_t regionPredetectionModes[8];
    int32_t imagePreprocessingModes[8];
    int32_t textureDetectionModes[8];
    int32_t textFilterModes[8];
    int32_t textAssistedCorrectionMode;
    int32_t dpmCodeReadingModes[8];
    int32_t deformationResistingModes[8];
    int32_t barcodeComplementModes[8];
    int32_t barcodeColourModes[8];
    int32_t accompanyingTextRecognitionModes[8];
    char reserved[32];
} FurtherModes;

typedef struct tagPublicRuntimeSettings {
    int32_t terminatePhase;
    int32_t timeout;
    int32_t maxAlgorithmThreadCount;
    int32_t expectedBarcodesCount;
    int32_t barcodeFormatIds;
    int32_t barcodeFormatIds_2;
    int32_t pdfRasterDPI;
    int32_t scaleDownThreshold;
    int32_t binarizationModes[8];
    int32_t localizationModes[8];
    FurtherModes furtherModes;
    int32_t deblurLevel;
    int32_t intermediateResultTypes;
    int32_t intermediateResultSavingMode;
    int32_t resultCoordinateType;
    int32_t textResultOrderModes[8];
    int32_t returnBarcodeZoneClarity;
    RegionDefinition region;
    int32_t minBarcodeTextLength;
    int32_t minResultConfidence;
    int32_t scaleUpModes[8];
    int32_t pdfReadingMode;
    int32_t deblurModes[10];
    int32_t barcodeZoneMinDistanceToImageBorders;
    char reserved[36];
} PublicRuntimeSettings;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(tagRegionDefinition) == 20, "tagRegionDefinition must stay 20 bytes");
static_assert(sizeof(tagFurtherModes) == 420, "tagFurtherModes must stay 420 bytes");
static_assert(sizeof(tagPublicRuntimeSettings) == 712, "tagPublicRuntimeSettings must stay 712 bytes");
#endif
