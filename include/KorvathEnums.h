// Enumerations and error codes that the public API exposes. Kept free of engine
// types so that the public header can include it as it is.
#pragma once

// Layouts of the raw pixel buffers the decode calls accept.
typedef enum ImagePixelFormat {
    // The numbers are part of the interface: the Java binding takes a plain int, checks it with
    // IsPixelFormat and casts it to this type, so an existing value must keep its layout.
    IPF_BINARY = 0,             // 1 bit, MSB first, 0 black / 1 white
    IPF_BINARY_INVERTED = 1,    // 1 bit, MSB first, 0 white / 1 black
    IPF_GRAYSCALE = 2,          // 8-bit grey
    IPF_LUMA_PLANE = 3,         // 8-bit luma plane first (only height rows are read)
    // Blue fills bits 0 to 4, so a fully blue pixel is 0x001F and lies in the buffer as the bytes
    // 1F 00.
    IPF_RGB_16 = 4,             // 16-bit little-endian, 5-5-5 (blue in the low bits)
    IPF_RGB_555 = 5,            // as IPF_RGB_16
    IPF_BGR_888 = 6,            // blue, green, red
    IPF_BGRA_8888 = 7,          // blue, green, red, unused
    // A pixel takes 6 bytes, so a row of 100 pixels needs a stride of at least 600.
    IPF_BGR_161616 = 8,         // three little-endian 16-bit samples blue, green, red
    IPF_RGBA_16161616 = 9,      // four 16-bit samples red, green, blue, unused
    IPF_RGBA_8888 = 10,         // red, green, blue, unused
    IPF_BGRA_16161616 = 11,     // four 16-bit samples blue, green, red, unused
    IPF_RGB_888 = 12            // red, green, blue
} ImagePixelFormat;

// Error codes returned by every public operation (0 = success).
enum ErrorCode {
    // Failures are negative, so a comparison with 0 tells them from success. The Java binding uses
    // literals such as -10002 and -10026 instead of these names, so a renumbering here has to be
    // repeated there.
    KV_OK = 0,
    KV_ERR_UNKNOWN = -10000,
    KV_ERR_NO_MEMORY = -10001,
    KV_ERR_NULL_POINTER = -10002,
    KV_ERR_FILE_NOT_FOUND = -10005,
    KV_ERR_FILETYPE_NOT_SUPPORTED = -10006,
    KV_ERR_BPP_NOT_SUPPORTED = -10007,
    KV_ERR_INDEX_INVALID = -10008,
    KV_ERR_BARCODE_FORMAT_INVALID = -10009,
    KV_ERR_CUSTOM_REGION_INVALID = -10010,
    KV_ERR_MAX_BARCODE_NUMBER_INVALID = -10011,
    KV_ERR_IMAGE_READ_FAILED = -10012,
    KV_ERR_TIFF_READ_FAILED = -10013,
    // The Java binding also returns this itself when a pixel array holds fewer than height x
    // stride bytes.
    KV_ERR_DIB_BUFFER_INVALID = -10018,
    KV_ERR_PDF_READ_FAILED = -10021,
    KV_ERR_PDF_DLL_MISSING = -10022,
    KV_ERR_PAGE_NUMBER_INVALID = -10023,
    KV_ERR_CUSTOM_SIZE_INVALID = -10024,
    KV_ERR_CUSTOM_MODULESIZE_INVALID = -10025,
    // Not a plain failure: after a decode that ends with this code the Java binding still fetches
    // and returns the results found so far.
    KV_ERR_RECOGNITION_TIMEOUT = -10026,
    KV_ERR_JSON_PARSE_FAILED = -10030,
    KV_ERR_JSON_TYPE_INVALID = -10031,
    KV_ERR_JSON_KEY_INVALID = -10032,
    KV_ERR_JSON_VALUE_INVALID = -10033,
    KV_ERR_JSON_NAME_KEY_MISSING = -10034,
    KV_ERR_JSON_NAME_VALUE_DUPLICATED = -10035,
    KV_ERR_TEMPLATE_NAME_INVALID = -10036,
    KV_ERR_JSON_NAME_REFERENCE_INVALID = -10037,
    KV_ERR_PARAMETER_VALUE_INVALID = -10038,
    KV_ERR_FRAME_DECODING_THREAD_EXISTS = -10049,
    KV_ERR_STOP_DECODING_THREAD_FAILED = -10050,
    KV_ERR_SET_MODE_ARGUMENT_ERROR = -10051,
    KV_ERR_GET_MODE_ARGUMENT_ERROR = -10055,
    KV_ERR_IMAGE_ORIENTATION_INVALID = -10063
};

// Format group 1.
enum BarcodeFormat {
    // Exactly the union of the single formats below: bits 0 to 21 (0x003FFFFF) and bits 25 to 31
    // (0xFE000000). Bits 22 to 24 name no format, so a format added there must be added to this
    // mask too.
    BF_ALL = 0xFE3FFFFF,
    // Bits 0 to 10 (0x7FF, Code 39 to Code 39 Extended) plus MSI (0x100000) and Code 11
    // (0x200000). The DataBar formats and the patch code are not in it.
    BF_ONED = 0x003007FF,
    BF_GS1_DATABAR = 0x0003F800,
    BF_CODE_39 = 0x1,
    BF_CODE_128 = 0x2,
    BF_CODE_93 = 0x4,
    BF_CODABAR = 0x8,
    BF_ITF = 0x10,
    BF_EAN_13 = 0x20,
    BF_EAN_8 = 0x40,
    BF_UPC_A = 0x80,
    BF_UPC_E = 0x100,
    BF_INDUSTRIAL_25 = 0x200,
    BF_CODE_39_EXTENDED = 0x400,
    BF_GS1_DATABAR_OMNIDIRECTIONAL = 0x800,
    BF_GS1_DATABAR_TRUNCATED = 0x1000,
    BF_GS1_DATABAR_STACKED = 0x2000,
    BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL = 0x4000,
    BF_GS1_DATABAR_EXPANDED = 0x8000,
    BF_GS1_DATABAR_EXPANDED_STACKED = 0x10000,
    BF_GS1_DATABAR_LIMITED = 0x20000,
    BF_PATCHCODE = 0x40000,
    BF_PDF417 = 0x2000000,
    BF_QR_CODE = 0x4000000,
    BF_DATAMATRIX = 0x8000000,
    BF_AZTEC = 0x10000000,
    BF_MAXICODE = 0x20000000,
    BF_MICRO_QR = 0x40000000,
    // The list is not in order of value: this bit lies directly above BF_PATCHCODE. Look through
    // all entries before giving a bit to a new format.
    BF_MICRO_PDF417 = 0x80000,
    // This is the sign bit once the mask is stored in the int32_t barcodeFormatIds, so BF_ALL
    // reads back there as -29360129. Test such a field with a bit mask or against 0, not with
    // "greater than 0".
    BF_GS1_COMPOSITE = 0x80000000,
    BF_MSI_CODE = 0x100000,
    BF_CODE_11 = 0x200000,
    BF_NULL = 0
};

// Format group 2.
enum BarcodeFormat_2 {
    // The bits of this group overlap those of group 1: 0x2 is BF2_DOTCODE here but BF_CODE_128
    // there. The two masks therefore travel in separate settings fields and must not be ORed
    // together.
    BF2_NULL = 0,
    BF2_POSTALCODE = 0x01F00000,
    BF2_NONSTANDARD_BARCODE = 0x1,
    BF2_USPSINTELLIGENTMAIL = 0x00100000,
    BF2_POSTNET = 0x00200000,
    BF2_PLANET = 0x00400000,
    BF2_AUSTRALIANPOST = 0x00800000,
    BF2_RM4SCC = 0x01000000,
    BF2_DOTCODE = 0x2,
    BF2_PHARMACODE_ONE_TRACK = 0x4,
    BF2_PHARMACODE_TWO_TRACK = 0x8,
    // Both pharmacode variants together: 0x4 | 0x8.
    BF2_PHARMACODE = 0xC,
    // Sets all 32 bits, also those without a name here, whereas BF_ALL leaves unnamed bits clear.
    // In an int32_t field it reads as -1.
    BF2_ALL = 0xFFFFFFFF
};

enum MSICodeCheckDigitCalculation {
    MSICCDC_NO_CHECK_DIGIT = 1,
    MSICCDC_MOD_10 = 2,
    MSICCDC_MOD_11 = 4,
    MSICCDC_MOD_1110 = 8,
    MSICCDC_MOD_1010 = 16
};

// MM_BOTH is a value of its own: MM_NORMAL | MM_MIRROR gives 3, which names no mode.
enum MirrorMode { MM_NORMAL = 1, MM_MIRROR = 2, MM_BOTH = 4 };

enum BarcodeColourMode {
    BICM_DARK_ON_LIGHT = 1,
    BICM_LIGHT_ON_DARK = 2,
    BICM_DARK_ON_DARK = 4,
    BICM_LIGHT_ON_LIGHT = 8,
    BICM_DARK_LIGHT_MIXED = 16,
    BICM_DARK_ON_LIGHT_DARK_SURROUNDING = 32,
    BICM_REV = 0x80000000,
    // The mode lists in the settings record also use 0 after their last entry, so a skip value in
    // such a list cannot be told from its end.
    BICM_SKIP = 0
};

enum BarcodeComplementMode { BCM_AUTO = 1, BCM_GENERAL = 2, BCM_REV = 0x80000000, BCM_SKIP = 0 };

enum PartitionMode { PM_WHOLE_BARCODE = 1, PM_ALIGNMENT_PARTITION = 2 };

enum BinarizationMode { BM_AUTO = 1, BM_LOCAL_BLOCK = 2, BM_THRESHOLD = 4, BM_REV = 0x80000000, BM_SKIP = 0 };

enum ColourClusteringMode { CCM_AUTO = 1, CCM_GENERAL_HSV = 2, CCM_REV = 0x80000000, CCM_SKIP = 0 };

enum ColourConversionMode { CICM_GENERAL = 1, CICM_REV = 0x80000000, CICM_SKIP = 0 };

// deblurModes in PublicRuntimeSettings has ten slots where the other mode lists have eight: the
// nine named modes and one closing 0 fill it exactly.
enum DeblurMode {
    DM_DIRECT_BINARIZATION = 1,
    DM_THRESHOLD_BINARIZATION = 2,
    DM_GRAY_EQUALIZATION = 4,
    DM_SMOOTHING = 8,
    DM_MORPHING = 16,
    DM_DEEP_ANALYSIS = 32,
    DM_SHARPENING = 64,
    DM_BASED_ON_LOC_BIN = 128,
    DM_SHARPENING_SMOOTHING = 256,
    DM_REV = 0x80000000,
    DM_SKIP = 0
};

enum DeformationResistingMode {
    DRM_AUTO = 1,
    DRM_GENERAL = 2,
    DRM_BROAD_WARP = 4,
    DRM_LOCAL_REFERENCE = 8,
    DRM_DEWRINKLE = 16,
    DRM_REV = 0x80000000,
    DRM_SKIP = 0
};

enum DPMCodeReadingMode { DPMCRM_AUTO = 1, DPMCRM_GENERAL = 2, DPMCRM_REV = 0x80000000, DPMCRM_SKIP = 0 };

// There is no automatic mode here: the value 1, which is AUTO in many of the neighbouring enums,
// selects inversion.
enum GrayscaleTransformationMode { GTM_INVERTED = 1, GTM_ORIGINAL = 2, GTM_REV = 0x80000000, GTM_SKIP = 0 };

enum ImagePreprocessingMode {
    IPM_AUTO = 1,
    IPM_GENERAL = 2,
    IPM_GRAY_EQUALIZE = 4,
    IPM_GRAY_SMOOTH = 8,
    IPM_SHARPEN_SMOOTH = 16,
    IPM_MORPHOLOGY = 32,
    IPM_REV = 0x80000000,
    IPM_SKIP = 0
};

// As with MM_BOTH, IRSM_BOTH is 4 and not the sum 3 of the first two values.
enum IntermediateResultSavingMode { IRSM_MEMORY = 1, IRSM_FILESYSTEM = 2, IRSM_BOTH = 4, IRSM_REFERENCE_MEMORY = 8 };

// One bit per kind, so a set fits into the single field intermediateResultTypes: binarized images
// and contours together are 64 | 256 = 320.
enum IntermediateResultType {
    IRT_NO_RESULT = 0,
    IRT_ORIGINAL_IMAGE = 1,
    IRT_COLOUR_CLUSTERED_IMAGE = 2,
    IRT_COLOUR_CONVERTED_GRAYSCALE_IMAGE = 4,
    IRT_TRANSFORMED_GRAYSCALE_IMAGE = 8,
    IRT_PREDETECTED_REGION = 16,
    IRT_PREPROCESSED_IMAGE = 32,
    IRT_BINARIZED_IMAGE = 64,
    IRT_TEXT_ZONE = 128,
    IRT_CONTOUR = 256,
    IRT_LINE_SEGMENT = 512,
    IRT_FORM = 1024,
    IRT_SEGMENTATION_BLOCK = 2048,
    IRT_TYPED_BARCODE_ZONE = 4096,
    IRT_PREDETECTED_QUADRILATERAL = 8192
};

// Nine modes besides REV and SKIP, but localizationModes has eight slots, so they cannot all be
// listed at once.
enum LocalizationMode {
    LM_AUTO = 1,
    LM_CONNECTED_BLOCKS = 2,
    LM_STATISTICS = 4,
    LM_LINES = 8,
    LM_SCAN_DIRECTLY = 16,
    LM_STATISTICS_MARKS = 32,
    LM_STATISTICS_POSTAL_CODE = 64,
    LM_CENTRE = 128,
    LM_ONED_FAST_SCAN = 256,
    LM_REV = 0x80000000,
    LM_SKIP = 0
};

// The settings record holds this mode in one int32_t and not in a list, and the enum has no skip
// value for 0.
enum PDFReadingMode { PDFRM_AUTO = 1, PDFRM_VECTOR = 2, PDFRM_RASTER = 4, PDFRM_REV = 0x80000000 };

enum RegionPredetectionMode {
    RPM_AUTO = 1,
    RPM_GENERAL = 2,
    RPM_GENERAL_RGB_CONTRAST = 4,
    RPM_GENERAL_GRAY_CONTRAST = 8,
    RPM_GENERAL_HSV_CONTRAST = 16,
    RPM_REV = 0x80000000,
    RPM_SKIP = 0
};

enum ResultCoordinateType { RCT_PIXEL = 1, RCT_PERCENTAGE = 2 };

enum ScaleUpMode {
    SUM_AUTO = 1,
    SUM_LINEAR_INTERPOLATION = 2,
    SUM_NEAREST_NEIGHBOUR_INTERPOLATION = 4,
    SUM_REV = 0x80000000,
    SUM_SKIP = 0
};

enum TerminatePhase {
    TP_REGION_PREDETECTED = 1,
    TP_IMAGE_PREPROCESSED = 2,
    TP_IMAGE_BINARIZED = 4,
    TP_BARCODE_LOCALIZED = 8,
    TP_BARCODE_TYPE_DETERMINED = 16,
    TP_BARCODE_RECOGNIZED = 32
};

// Held in a single field of FurtherModes, unlike the modes around it, which are lists of eight.
enum TextAssistedCorrectionMode {
    TACM_AUTO = 1,
    TACM_VERIFYING = 2,
    TACM_VERIFYING_PATCHING = 4,
    TACM_REV = 0x80000000,
    TACM_SKIP = 0
};

enum TextFilterMode { TFM_AUTO = 1, TFM_GENERAL_CONTOUR = 2, TFM_REV = 0x80000000, TFM_SKIP = 0 };

enum TextResultOrderMode { TROM_CONFIDENCE = 1, TROM_POSITION = 2, TROM_FORMAT = 4, TROM_REV = 0x80000000, TROM_SKIP = 0 };

enum TextureDetectionMode { TDM_AUTO = 1, TDM_GENERAL_WIDTH_CONCENTRATION = 2, TDM_REV = 0x80000000, TDM_SKIP = 0 };

// The values up to 16 match those of ImagePreprocessingMode, but that enum goes on with 32 for
// morphology, which has no counterpart here, so the two are not interchangeable.
enum GrayscaleEnhancementMode {
    GEM_AUTO = 1,
    GEM_GENERAL = 2,
    GEM_GRAY_EQUALIZE = 4,
    GEM_GRAY_SMOOTH = 8,
    GEM_SHARPEN_SMOOTH = 16,
    GEM_REV = 0x80000000,
    GEM_SKIP = 0
};

// How an appended template meets the settings already held.
typedef enum ConflictMode { CM_KEEP_EXISTING = 1, CM_REPLACE_EXISTING = 2 } ConflictMode;
