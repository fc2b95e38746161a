// Removes the group files that an earlier run left for a base path.
#pragma once

#include <string_view>

namespace tarvelin {

// Deletes every regular file and symbolic link (never its target) of the base path's directory
// whose name is the base's file name, "-", anything, "." and `extension`. The base's own
// characters are matched literally. Failed deletions are passed over; answers false when the
// directory could not be searched.
bool DeleteOldOutputs(std::string_view base, std::string_view extension);

}  // namespace tarvelin
