#pragma once
// The updates group of the Behaviors screen: the automatic-check switch, which lives only in the updater, and
// "Check now", usable while the updater exists and says it can check. Without an updater the switch reads off
// and ignores clicks. Main thread.

#include <QWidget>

namespace parlane {

class SoftwareUpdates;
class StudioButton;
class StudioGroupRow;
class StudioSwitch;

class UpdatesPanel : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesPanel(SoftwareUpdates& updates, QWidget* parent = nullptr);

    StudioSwitch* automaticSwitch() const { return automatic_; }
    StudioButton* checkButton() const { return check_; }
    StudioGroupRow* automaticRow() const { return automaticRow_; }
    StudioGroupRow* checkRow() const { return checkRow_; }

    // Reads the switch from the updater again (it is not observed).
    void refresh();

private:
    void followCanCheck();

    SoftwareUpdates& updates_;
    StudioSwitch* automatic_;
    StudioButton* check_;
    StudioGroupRow* automaticRow_;
    StudioGroupRow* checkRow_;
};

} // namespace parlane
