#include "ui/dialogs/glass_win.h"

#include <windows.h>

#include <cstddef>

namespace tarvik::platform {
namespace {

// Undocumented records of SetWindowCompositionAttribute, laid out as user32 reads them.
struct ACCENT_POLICY {
    std::int32_t AccentState;
    std::int32_t AccentFlags;
    std::uint32_t GradientColor;
    std::int32_t AnimationId;
};
static_assert(sizeof(ACCENT_POLICY) == 16);

struct WINDOWCOMPOSITIONATTRIBDATA {
    std::int32_t Attribute;
    void *Data;
    std::size_t SizeOfData;
};

constexpr std::int32_t ACCENT_ENABLE_BLURBEHIND = 3;
constexpr std::int32_t ACCENT_ENABLE_ACRYLICBLURBEHIND = 4;
constexpr std::int32_t WCA_ACCENT_POLICY = 19;

using SetWindowCompositionAttributeFn = BOOL(WINAPI *)(HWND, WINDOWCOMPOSITIONATTRIBDATA *);

} // namespace

void _enable_win_acrylic(void *hwnd, std::uint32_t gradient_color, bool acrylic)
{
    // Every way this can fail ends in a window without blur, which is fine: the dialog
    // is usable either way, so nothing is reported.
    if (!hwnd)
        return;
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32)
        user32 = LoadLibraryW(L"user32.dll");
    if (!user32)
        return;
    const FARPROC proc = GetProcAddress(user32, "SetWindowCompositionAttribute");
    if (!proc)
        return;
    // Through the generic function pointer type, which GCC accepts without a cast warning.
    const auto set_attribute =
        reinterpret_cast<SetWindowCompositionAttributeFn>(reinterpret_cast<void (*)()>(proc));

    ACCENT_POLICY accent{};
    accent.AccentState = acrylic ? ACCENT_ENABLE_ACRYLICBLURBEHIND : ACCENT_ENABLE_BLURBEHIND;
    accent.AccentFlags = 2;
    accent.GradientColor = gradient_color;
    accent.AnimationId = 0;

    WINDOWCOMPOSITIONATTRIBDATA data{};
    data.Attribute = WCA_ACCENT_POLICY;
    data.Data = &accent;
    data.SizeOfData = sizeof(accent);

    set_attribute(static_cast<HWND>(hwnd), &data);
}

} // namespace tarvik::platform
