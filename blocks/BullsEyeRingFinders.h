// QR finder blocks that are rings of a MaxiCode bull's eye.
#pragma once

#include <vector>

#include "blocks/FinderShapeTests.h"
#include "contour/CodeConnBlock.h"

namespace velorin {
namespace qtx {

// Rings of a bull's eye of at least this many contours are never a finder: a finder has three
// nested contours, and its light separator joins the quiet zone, so nothing round encloses it.
constexpr int kBullsEyeRingsNotFinder = 4;

// The finders whose contour does not lie inside the outermost ring of a bull's eye of
// kBullsEyeRingsNotFinder rings or more (a MaxiCode block: contourIndex its outermost ring,
// sideIndex its ring count). Order kept.
std::vector<CodeConnBlock> FindersOffBullsEyes(const std::vector<CodeConnBlock>& finders,
                                               const std::vector<CodeConnBlock>& bullsEyes,
                                               const ContourHierarchy& hierarchy);

}  // namespace qtx
}  // namespace velorin
