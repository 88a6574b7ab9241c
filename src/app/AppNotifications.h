#pragma once
// Notification names the studio screens, the root view and the window scene share.

namespace parlane {

// Opens the onboarding sheet over the studio window.
inline constexpr const char* kOpenOnboarding = "parlane.openOnboarding";
// Shows a studio screen; its title travels in the user info under kShowStudioScreenKey.
inline constexpr const char* kShowStudioScreen = "parlane.showStudioScreen";
inline constexpr const char* kShowStudioScreenKey = "screen";
// With the Acknowledgements screen: the id of the entry to show first.
inline constexpr const char* kShowStudioScreenEntryKey = "entry";

} // namespace parlane
