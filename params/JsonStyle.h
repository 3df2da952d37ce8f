// The one place that turns a JSON document into template text. The styled layout is
// pinned by a golden-text test, so any change of writer shows up there.
#pragma once

#include <string>

#include <json/value.h>

namespace velorin {
namespace qtx {

// Indented text of the document, members of every object in ascending byte order.
std::string StyledJsonText(const Json::Value& root);

}  // namespace qtx
}  // namespace velorin
