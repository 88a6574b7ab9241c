#pragma once
// A notice (a note, a warning, a banner) that comes up while its window is already showing what the user reads is
// said at once, as an alert: Qt's alert event for the platforms that follow it, and the window's announcer (the
// notification screen readers here speak). A notice that comes with its pane, its screen or its window is part of
// what the user is reading then, and says nothing until it changes: one a turn after its window came on screen
// speaks when it is shown again or shows another text.

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace parlane {

class NoticeVoice final : public QObject {
    Q_OBJECT
public:
    // `notice` speaks `text` (what it shows now) when it comes up; owned by the notice.
    static void attach(QWidget* notice, std::function<QString()> text);
    // The notice shows another text now.
    static void changed(QWidget* notice);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NoticeVoice(QWidget* notice, std::function<QString()> text);
    void armSoon();
    void speak();

    QWidget* notice_;
    std::function<QString()> text_;
    QObject* watchedWindow_ = nullptr;
    bool armed_ = false;
};

} // namespace parlane
