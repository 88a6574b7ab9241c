#pragma once
// The seven screens of the studio window, in rail order. The raw text is the screen's title: the rail's
// tooltip and the value "parlane.showStudioScreen" carries under "screen".

#include "model/RawEnum.h"

#include <string_view>

namespace parlane {

enum class StudioScreen { history, styles, models, dictionary, behaviors, keyBinds, acknowledgements };

template <>
struct RawEnumTraits<StudioScreen> {
    static constexpr std::array<std::string_view, 7> raw{"History",   "Styles",    "Models",          "Dictionary",
                                                         "Behaviors", "Key Binds", "Acknowledgements"};
};

inline std::string_view title(StudioScreen screen)
{
    return toRaw(screen);
}

} // namespace parlane
