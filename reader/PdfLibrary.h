// The PDF library Brisel as the two PDF paths bind it: each path keeps its own process-wide
// handle, opened from the engine's own directory at its first use and closed when the engine
// library unloads.
#pragma once

#include "core/ModuleLoader.h"

namespace velorin {
namespace qtx {

enum class PdfPath { kRaster, kVector };

// The path's handle, loading the library on first use; null when it cannot be loaded (the next
// call tries again).
void* LoadPdfLibrary(PdfPath path, VLModuleLoaderBase& loader);

// Per-page line callback of "ExtractLinesFromPDF": page rectangle {left, top, width, height} in
// page units, page flag (out), point count, x and y values, line flag.
typedef void (*PdfPageLinesFn)(void* context, int* pageRect, int* pageFlag, int pointCount, float* xs, float* ys,
                               int lineFlag);
typedef int (*GetPdfPageCountFromPDFStreamFn)(const unsigned char* bytes, int length, const char* password,
                                              int* pageCount);
typedef int (*ExtractLinesFromPDFFn)(void* context, int* pageArray, const unsigned char* bytes, int length,
                                     const char* password, PdfPageLinesFn callback);

}  // namespace qtx
}  // namespace velorin
