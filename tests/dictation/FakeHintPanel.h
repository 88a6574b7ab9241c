/*
 * Test doubles for the style HUD and coach-mark panels that write every call into a
 * HintPanelRecord the test owns. The shared base template records placement, showing and hiding.
 * Each subclass counts content calls and returns a fixed size, so a test controls the size the
 * manager places by and reads back what it asked.
 */
#pragma once
// A hint panel that records what its manager asks of it.

#include "dictation/HintPanel.h"
#include "model/Style.h"

#include <QSize>

#include <optional>
#include <string>
#include <vector>

namespace parlane::testing {

// Visibility, last position, content and orderOut counts, and the style names or notice texts
// shown, in order.
struct HintPanelRecord {
    bool visible = false;
    std::optional<QPoint> topLeft;
    int contents = 0;
    int orderOuts = 0;
    std::vector<std::string> shownNames;
};

template <class Panel>
class FakeHintPanelBase : public Panel {
public:
    explicit FakeHintPanelBase(HintPanelRecord& record) : record_(record) {}
    void moveTo(QPoint topLeft) override { record_.topLeft = topLeft; }
    void orderFront() override { record_.visible = true; }
    void orderOut() override
    {
        record_.visible = false;
        ++record_.orderOuts;
    }

protected:
    // Held by reference: the record belongs to the test and must outlive the panel.
    HintPanelRecord& record_;
};

class FakeStyleHUDPanel final : public FakeHintPanelBase<StyleHUDPanel> {
public:
    FakeStyleHUDPanel(HintPanelRecord& record, std::optional<ScreenGeometry> screen, QSize size)
        : FakeHintPanelBase(record), screen_(screen), size_(size)
    {
    }
    // Counts the call and logs the style's display name, then returns the size given at
    // construction.
    QSize setContent(const Style& style) override
    {
        ++record_.contents;
        record_.shownNames.push_back(style.displayName);
        return size_;
    }
    // A notice counts as content too, and its text is logged alongside style names.
    QSize setNotice(const std::string& text) override
    {
        ++record_.contents;
        record_.shownNames.push_back(text);
        return size_;
    }
    std::optional<ScreenGeometry> mainScreen() const override { return screen_; }

private:
    std::optional<ScreenGeometry> screen_;
    QSize size_;
};

// The coach mark's size in the tests.
inline constexpr QSize kCoachMarkSize{260, 70};

class FakeStyleCoachMarkPanel final : public FakeHintPanelBase<StyleCoachMarkPanel> {
public:
    explicit FakeStyleCoachMarkPanel(HintPanelRecord& record) : FakeHintPanelBase(record) {}
    QSize setContent() override
    {
        ++record_.contents;
        // The same fixed size on every call, so placement tests can predict where the coach mark
        // goes.
        return kCoachMarkSize;
    }
};

} // namespace parlane::testing
