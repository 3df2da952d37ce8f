// GIF reader (first frame) over giflib.
//
// Implemented in imaging/GifCodec.cpp. CreateImageNode(IFF_GIF) constructs
// VL_GIFNode; the entry points call Load(). No writer: Save must write
// nothing and return 0.
#pragma once

#include "imaging/ImageFile.h"

namespace velorin {

class VL_GIFNode : public VLImageNode {
public:
    VL_GIFNode() : VLImageNode(IFF_GIF) {}
    ~VL_GIFNode() override;

    VLRef<VLImage> Load() override;
    int Save(VLImage* image) override;
};

}  // namespace velorin
