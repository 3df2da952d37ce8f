// JPEG reader over libjpeg.
//
// Implemented in imaging/JpegCodec.cpp. CreateImageNode(IFF_JPEG) constructs
// VL_JPEGNode; the entry points call Load() on a node whose stream is a file
// or memory stream (VLImageIO::GetKind picks the data source). There is no
// JPEG writer: Save must write nothing and return 0 (SaveImageToPath refuses
// the format before creating a file anyway).
#pragma once

#include "imaging/ImageFile.h"

struct jpeg_decompress_struct;

namespace velorin {

class VL_JPEGNode : public VLImageNode {
public:
    VL_JPEGNode() : VLImageNode(IFF_JPEG) {}
    ~VL_JPEGNode() override;

    VLRef<VLImage> Load() override;
    int Save(VLImage* image) override;

private:
    // libjpeg reports errors by longjmp into Decode's frame, which therefore
    // holds no object with a destructor; the image's reference is the caller's.
    void Decode(VLRef<VLImage>& result);
};

// Orientation from the first saved APP1 (EXIF) marker, or -1.
int ReadExifOrientation(jpeg_decompress_struct* decompressor);

}  // namespace velorin
