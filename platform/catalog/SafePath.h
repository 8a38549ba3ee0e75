// The confinement rule for names that come from content (asset keys, bundle names): a relative
// path of plain components, so joining it to a cache or content directory cannot leave it.
#pragma once
#include <string_view>

namespace catalog {

// True for a non-empty relative path of components separated by single '/', none of them
// empty, "." or "..", and no '\\', NUL or other control characters anywhere.
bool IsConfinedName(std::string_view name);

}  // namespace catalog
