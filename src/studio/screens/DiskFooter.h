#pragma once
// The foot of an engine's pane: a hairline, then how much room the models take on disk and "Show in Files",
// which runs the given action (the screen shows the models folder).

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace parlane {

class KitText;
class StudioButton;

class DiskFooter : public QWidget {
    Q_OBJECT
public:
    DiskFooter(std::int64_t bytes, std::function<void()> reveal, QWidget* parent = nullptr);

    std::int64_t bytes() const { return bytes_; }
    void setBytes(std::int64_t bytes);

    // "No model files on disk yet." below 1 byte, else "Models are using <bytes> on disk".
    static QString summary(std::int64_t bytes);

    KitText* summaryText() const { return summary_; }
    StudioButton* revealButton() const { return reveal_; }

private:
    std::int64_t bytes_;
    KitText* summary_;
    StudioButton* reveal_;
};

} // namespace parlane
