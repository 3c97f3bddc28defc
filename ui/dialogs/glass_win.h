#pragma once

// The blur behind a glass dialog, Windows only and free of Qt: the caller passes the
// native window handle (HWND) as a plain pointer.

#include <cstdint>

namespace tarvik::platform {

// Asks user32's SetWindowCompositionAttribute to blur what lies behind `hwnd`: acrylic
// (or the older plain blur when `acrylic` is false) under the tint `gradient_color`,
// byte order AABBGGRR. Never fails: where the call is missing or refuses, the window
// simply stays unblurred.
void _enable_win_acrylic(void *hwnd, std::uint32_t gradient_color = 0x40FFFFFF, bool acrylic = true);

} // namespace tarvik::platform
