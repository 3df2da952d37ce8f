#include "params/JsonStyle.h"

#include <json/writer.h>

namespace velorin {
namespace qtx {

std::string StyledJsonText(const Json::Value& root) {
    // The styled writer is marked deprecated, but its layout is the template text format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(root);
#pragma GCC diagnostic pop
}

}  // namespace qtx
}  // namespace velorin
