// The module-table entries through which the decode stage drives the PDF417 deblur object.
#include "rectify/PDF417Deblur.h"

namespace velorin {
namespace qtx {

namespace {

// The cast is unchecked, so the reference must hold a PDF417_Deblur or nothing. Each caller tests
// the pointer for null before using it.
PDF417_Deblur* AsDeblur(const VLRef<VLObjectBase>& ref) { return static_cast<PDF417_Deblur*>(ref.Get()); }

}  // namespace

// The three untyped pointers must point at exactly the types they are cast to here, since nothing
// checks them at run time.
void CreatePDF417DeblurEntry(VLRef<VLObjectBase>* out, void* settings, void* cancel, void* stop) {
    if (!out) return;
    *out = VLRef<VLObjectBase>(new PDF417_Deblur(static_cast<CImageParameters*>(settings),
                                                 static_cast<zxing::pdf417::PDF417CancelRecord*>(cancel),
                                                 static_cast<VLContourImgBase*>(stop)));
}

void RunPDF417DeblurEntry(VLRef<VLObjectBase> deblur, VLRef<zxing::DecoderResult>* out, void* grey, void* area,
                          int scale, void* slots, void*, void*, void*, void*) {
    if (!out) return;
    // Emptied before the argument checks, so an early return cannot leave the result of an earlier
    // call in the caller's hands.
    out->Reset();
    PDF417_Deblur* d = AsDeblur(deblur);
    if (!d || !grey || !area) return;
    PDF417DecodeSlots local;
    // The decode needs somewhere to put its info and codewords even when the caller passes no
    // slots. The local set serves this one call and is dropped on return.
    PDF417DecodeSlots& s = slots ? *static_cast<PDF417DecodeSlots*>(slots) : local;
    *out = d->Run(*static_cast<VLMatrix*>(grey), *static_cast<QTX_CodeArea*>(area), scale, s);
}

void SetPDF417DeblurReferenceEntry(VLRef<VLObjectBase> deblur, void* info) {
    if (PDF417_Deblur* d = AsDeblur(deblur))
        d->SetReferenceCodewords(VLRef<zxing::PDF417DecodeInfo>(static_cast<zxing::PDF417DecodeInfo*>(info)));
}

void ProcessPDF417DeblurCandidatesEntry(VLRef<VLObjectBase> deblur, void* list, float* score) {
    if (PDF417_Deblur* d = AsDeblur(deblur))
        d->VoteCandidateParameters(static_cast<const PDF417DeblurCandidateList*>(list), score);
}

void GetPDF417DeblurResultEntry(VLRef<VLObjectBase> deblur, int* rows, int* columns, int* level, int* total) {
    if (PDF417_Deblur* d = AsDeblur(deblur)) d->GetVotedParameters(rows, columns, level, total);
}

void SetPDF417DeblurCandidateListEntry(VLRef<VLObjectBase> deblur, void* list) {
    if (PDF417_Deblur* d = AsDeblur(deblur)) d->SetCandidateList(static_cast<const PDF417DeblurCandidateList*>(list));
}

// Decodes the pooled votes at the rows, columns and level given by the caller, not at those the
// object voted for. The three unnamed references are ignored.
void DecodePDF417DeblurResultEntry(VLRef<VLObjectBase> deblur, VLRef<zxing::DecoderResult>* out,
                                   const VLRef<VLObjectBase>& info, const VLRef<VLObjectBase>&,
                                   const VLRef<VLObjectBase>&, const VLRef<VLObjectBase>&, int rows, int columns,
                                   int level, void* codewords) {
    if (!out) return;
    out->Reset();
    PDF417_Deblur* d = AsDeblur(deblur);
    if (!d) return;
    PDF417DecodeSlots slots;
    if (info) slots.info = VLRef<zxing::PDF417DecodeInfo>(static_cast<zxing::PDF417DecodeInfo*>(info.Get()));
    *out = d->DecodeVotedGrid(slots, rows, columns, level);
    // Copied whether or not the decode succeeded, so a filled list does not mean success; only a
    // non-empty *out does.
    if (codewords) *static_cast<zxing::pdf417::CodewordList*>(codewords) = slots.codewords;
}

}  // namespace qtx
}  // namespace velorin
