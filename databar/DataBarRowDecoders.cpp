#include "databar/DataBarRowDecoders.h"

#include "databar/DataBarDecoder.h"
#include "databar/DataBarExpanded.h"
#include "databar/DataBarFragmentDecoders.h"
#include "oned/OnedFormats.h"

namespace velorin {
namespace qtx {

using namespace oned;

VLRef<QTXOnedDecoder> MakeDataBarRowDecoder(int64_t entry, VLContourImgBase* stop, CImageParameters* params,
                                           int64_t* format) {
    VLRef<QTXOnedDecoder> decoder;
    if (entry == (kDataBarOmni | kDataBarTruncated) || entry == kDataBarOmni) {
        decoder = VLRef<QTXOnedDecoder>(new QTXDatabarDecoder(stop, params));
        decoder->fragmentDecoder = &DataBarOmnidirectionalFragmentDecoder();
        if (format) *format = kDataBarOmni;
    } else if (entry == kDataBarExpanded) {
        decoder = VLRef<QTXOnedDecoder>(new QTXDatabarExpandedDecoder(stop, params));
        decoder->fragmentDecoder = &DataBarExpandedFragmentDecoder();
        if (format) *format = kDataBarExpanded;
    }
    return decoder;
}

}  // namespace qtx
}  // namespace velorin
