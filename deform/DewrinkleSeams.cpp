// The dewrinkle road's DataMatrix layout and grid lines are not in the engine yet. Until they land
// these steps find nothing: no group is formed, no grid is built, and the resampling of a dewrinkle
// fit fails.
#include "deform/ResistDeformationDataMatrix.h"

namespace velorin {
namespace qtx {

void ResistDeformationDataMatrix::GroupLines() { ResetLayout(); }

void ResistDeformationDataMatrix::BuildModuleGrid() {}

}  // namespace qtx
}  // namespace velorin
