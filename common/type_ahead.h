// How long after one typed letter the next still adds to what a list looks for, in both
// windows: "mars" typed within it finds "mars", not the first name that begins with "s".
#pragma once

namespace tarvelin {

inline constexpr int kTypeAheadMs = 1000;

}  // namespace tarvelin
