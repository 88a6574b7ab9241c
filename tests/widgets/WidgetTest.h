#pragma once
// The fixture of widget tests: DejaVu Sans as the application font, the en_US locale and UTC pinned, a
// temporary Library folder with a real store of the five record types, a manual clock to hand to what the test
// makes, a resource folder the test fills, instant kit animations, and a desktop with no preference of light or
// dark (the palette decides unless a test says otherwise).

#include "kit/Appearance.h"
#include "kit/KitAnimation.h"
#include "support/platform/async/ManualClock.h"
#include "platform/store/ModelContainer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace parlane::testing {

class WidgetTest : public ::testing::Test {
protected:
    WidgetTest();
    ~WidgetTest() override;

    platform::ModelContainer& container() { return *container_; }
    platform::ModelContext& context() { return container_->mainContext(); }
    platform::ManualClock& clock() { return clock_; }
    const std::filesystem::path& library() const { return library_.path(); }
    // The resource folder of this test: empty until the test writes files into it.
    const std::filesystem::path& resources() const { return resources_.path(); }
    // The store file of the container.
    std::filesystem::path storeFile() const;

private:
    TempDir library_;
    TempDir resources_;
    ScopedEnv timeZone_;
    platform::ManualClock clock_;
    std::unique_ptr<platform::ModelContainer> container_;
    const KitAnimation instantAnimations_{0};
    const StudioAppearance noDesktopPreference_{[] { return std::optional<Appearance>(); }};
};

} // namespace parlane::testing
