// The tracing and linking of line groups is not in the engine yet. Until it lands these steps
// find nothing: groups are neither traced nor linked.
#include "deform/ResistDeformationDataMatrix.h"

namespace velorin {
namespace qtx {

void ResistDeformationByLines::TraceAllGroups() { rootGroupCount = 0; }

void ResistDeformationByLines::LinkGroupEnds() {}

}  // namespace qtx
}  // namespace velorin
