#pragma once

namespace tarvik {

// Comes from the CMake project version so that the code and the Windows version record
// can never disagree.
inline constexpr char APP_VERSION[] = TARVIK_VERSION;

} // namespace tarvik
