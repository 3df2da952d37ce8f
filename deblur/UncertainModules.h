// Alternative colourings of the modules whose colour decision was least certain, for a second
// decode of a grid whose decided colouring did not decode.
#pragma once

#include <functional>
#include <vector>

#include "core/VLObject.h"
#include "deblur/ImageModuleInfo.h"
#include "imaging/Enumerators.h"
#include "matrix/BitMatrix.h"

namespace velorin {
namespace qtx {

struct ModuleColourChoice {
    std::vector<int> candidates;  // the decided colour, then the other one
    int confidence = 0;
    int ordinal = 0;  // position in the uncertain list
};

class UncertainModuleEnumerator {
public:
    // The matrix is the one the caller decodes; every candidate is written into it whole.
    UncertainModuleEnumerator(const VLArray<ModuleState>* states, int rows, int cols, VLRef<zxing::BitMatrix> matrix);

    void Prepare();
    // Writes the next colouring into the matrix; false (matrix untouched) when none is left.
    bool NextCandidate();
    // Sets bit (column, row) of every module whose colour is 0 and clears all others.
    void WriteDarkModules(const std::vector<int>& colours, zxing::BitMatrix& matrix) const;

    const VLArray<ModuleState>* states;
    int rows;
    int cols;
    int uncertainCount = -1;
    std::vector<int> colours;
    std::vector<int> uncertain;
    std::vector<ModuleColourChoice> choices;
    VLRef<zxing::BitMatrix> matrix;
    VLCandidateGroupEnumerator enumerator;

private:
    std::vector<VLCandidateGroup> m_groups;
};

// Decodes up to `limit` alternative colourings of the grid's least certain modules, each written
// into `matrix` before `decode` runs; true at the first that decodes (the matrix then holds it).
// Without success the matrix gets the decided colouring back.
// Candidates a deblur tries when asked for a retry.
const int kUncertainModuleCandidates = 100;

bool RetryUncertainModules(const ImageModuleInfo& info, VLRef<zxing::BitMatrix> matrix, int limit,
                           const std::function<bool()>& decode);

}  // namespace qtx
}  // namespace velorin
