// GIF reader over giflib: the first frame only, decoded straight into the
// image rows. Records after the first frame are never read.
#include "imaging/GifCodec.h"

#include <gif_lib.h>

#include "imaging/ImageLimits.h"

namespace velorin {

namespace {

// giflib treats any count other than the requested length as a read failure, so both a short read
// and the -1 for a missing stream make the current giflib call fail.
int ReadFromStream(GifFileType* gif, GifByteType* buffer, int length) {
    VLImageIO* stream = static_cast<VLImageIO*>(gif->UserData);
    if (!stream || !stream->Handle() || length < 0) return -1;
    return stream->Read(buffer, 1, static_cast<uint32_t>(length));
}

// giflib hands extension data out in sub-blocks and sets block to null at the terminator. Draining
// them all leaves the input at the next record type, which Load reads next.
bool SkipExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// Reads the frame whose descriptor was just read into a new 8-bit image.
VLRef<VLImage> ReadFrame(GifFileType* gif) {
    const int width = gif->Image.Width;
    const int height = gif->Image.Height;
    if (width < 0 || height < 0 || ExceedsImagePixelLimit(width, height)) return nullptr;
    // A frame's own colour map takes precedence over the screen-wide one; with neither, the
    // indices have no colours and the frame is rejected.
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return nullptr;

    VLRef<VLImage> image = VLImage::Allocate(width, height, 8, kImageTypeBitmap, 0xFF0000, 0xFF00, 0xFF);
    if (!image) return nullptr;
    VLRgbQuad* palette = VLImage::GetPalette(image.Get());
    const int entries = map->ColorCount < 256 ? map->ColorCount : 256;
    for (int i = 0; i < entries; ++i) {
        palette[i].blue = map->Colors[i].Blue;
        palette[i].green = map->Colors[i].Green;
        palette[i].red = map->Colors[i].Red;
    }

    // Interlaced frames arrive in four passes; rows land in display order.
    static const int kPassStart[4] = {0, 4, 2, 1};
    // With height 10 the passes write rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, so each
    // row is filled once.
    static const int kPassStep[4] = {8, 8, 4, 2};
    const int passes = gif->Image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = gif->Image.Interlace ? kPassStart[pass] : 0;
        const int step = gif->Image.Interlace ? kPassStep[pass] : 1;
        for (int row = start; row < height; row += step) {
            // Scan lines are stored bottom-up, so display row 0 goes to line height - 1. One
            // failed line discards the whole image.
            if (DGifGetLine(gif, VLImage::GetScanLine(image.Get(), height - 1 - row), width) == GIF_ERROR)
                return nullptr;
        }
    }
    return image;
}

}  // namespace

VL_GIFNode::~VL_GIFNode() {}

int VL_GIFNode::Save(VLImage*) { return 0; }

// An empty reference comes back if the file ends or fails before a frame is decoded.
VLRef<VLImage> VL_GIFNode::Load() {
    if (!m_stream || !m_stream->Handle()) return nullptr;
    int error = 0;
    GifFileType* gif = DGifOpen(m_stream, ReadFromStream, &error);
    if (!gif) return nullptr;

    VLRef<VLImage> image;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) break;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_ERROR) image = ReadFrame(gif);
            break;
        }
        if (record == EXTENSION_RECORD_TYPE && !SkipExtension(gif)) break;
    } while (record != TERMINATE_RECORD_TYPE);

    // Closing frees the colour maps as well; ReadFrame has already copied the colours into the
    // image's palette.
    DGifCloseFile(gif, &error);
    return image;
}

}  // namespace velorin
