// The dewrinkle road (line groups, their tracing and linking, the DataMatrix layout and grid
// lines) is not in the engine yet. Until it lands these steps find nothing: no group is formed,
// no grid is built, and the resampling of a dewrinkle fit fails.
#include "deform/ResistDeformationDataMatrix.h"

namespace velorin {
namespace qtx {

void ResistDeformationDataMatrix::GroupLines() { ResetLayout(); }

void ResistDeformationByLines::TraceAllGroups() { rootGroupCount = 0; }

void ResistDeformationByLines::LinkGroupEnds() {}

void ResistDeformationDataMatrix::BuildModuleGrid() {}

}  // namespace qtx
}  // namespace velorin
