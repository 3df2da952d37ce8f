// TIFF reader (all pages) over libtiff.
//
// Implemented in imaging/TiffCodec.cpp. CreateImageNode(IFF_TIFF) constructs
// VL_TiffNode. The page entry points use, in this order:
//   GetPageCount();                  // number of directories, 0 on failure
//   OpenTiffPages();                 // 1, or 0 -> -10013
//   loop: LoadCurrentTiffPage();     // new VLImage or null
//         NextTiffPage();            // non-zero while there is a next directory
//   CloseTiffPages();
// The destructor must close a handle left open. No writer: Save must write
// nothing and return 0.
#pragma once

#include "imaging/ImageFile.h"

typedef struct tiff TIFF;

namespace velorin {

class VL_TiffNode : public VLImageNode {
public:
    VL_TiffNode() : VLImageNode(IFF_TIFF), m_tiff(nullptr) {}
    ~VL_TiffNode() override;

    VLRef<VLImage> Load() override;
    int Save(VLImage* image) override;
    int GetPageCount() override;
    VLRef<VLImage> LoadPage(int page) override;

    int OpenTiffPages();
    int NextTiffPage();
    VLRef<VLImage> LoadCurrentTiffPage();
    void CloseTiffPages();

private:
    TIFF* m_tiff;
};

}  // namespace velorin
