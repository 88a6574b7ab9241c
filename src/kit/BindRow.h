#pragma once
// One key-bind row: the bind's title and detail, its chord as one key cap, a clear button, the look of a
// running chord recording, and the sentence that explains a refused chord. A click anywhere on the row (the
// refusal line aside, unless its sentence invites the click), or Space or Return on the focused row, asks the
// owner to record a new chord; the focused row's ring goes round its sentence too. The row holds no key-bind logic:
// its owner gives the texts, the recording flag and the actions. To assistive technology the row is a button named by
// its bind and chord ("Start dictation, Ctrl+Alt+Space"), and the clear mark a button "Clear shortcut" described by
// the bind it clears. A screen reader does not say a focused button's new name, so the row announces the prompt when
// it starts recording and what it is named when it stops.

#include "kit/OutlinedText.h"
#include "kit/WithHover.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace parlane {

class KitText;
class SymbolView;

// The chord's key cap: "Press keys…" while recording, at least 44 wide.
class BindCap : public OutlinedText {
    Q_OBJECT
public:
    explicit BindCap(const QString& text, QWidget* parent = nullptr);

    QString capText() const { return capText_; }
    void setCapText(const QString& text);
    bool isCapturing() const { return capturing_; }
    void setCapturing(bool capturing);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // A chord another program holds: struck through in the warning colour.
    bool isHeldElsewhere() const { return heldElsewhere_; }
    void setHeldElsewhere(bool held);

    static constexpr int kMinimumWidth = 44;
    static Look lookFor(bool capturing, bool highlighted, bool heldElsewhere = false);
    QSize sizeHint() const override;

private:
    void restyle();
    QString capText_;
    bool capturing_ = false;
    bool highlighted_ = false;
    bool heldElsewhere_ = false;
};

// The clear mark: invisible and disabled without a chord, keeping its place.
class ClearButton : public WithHover<QWidget> {
    Q_OBJECT
public:
    explicit ClearButton(std::function<void()> action, QWidget* parent = nullptr);

    bool isShown() const { return shown_; }
    void setShown(bool shown);
    bool isHovering() const { return hovering_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void press();

    std::function<void()> action_;
    bool shown_ = true;
    bool keyDown_ = false;
};

class BindRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString title;
        std::optional<QString> detail;
        QString cap; // the chord's text; empty when the bind has none
        bool isCapturing = false;
        std::optional<QString> refusal;
        bool isHeldElsewhere = false; // another program holds the chord
        bool refusalRebinds = false;  // the sentence asks for a click: the refusal line is part of the row's button
    };

    // Without `onClear` the row has no clear button and keeps no room for one.
    BindRow(Content content, std::function<void()> onRebind, std::function<void()> onClear = {},
            QWidget* parent = nullptr);

    // The fields the owner may change in place.
    void setCap(const QString& cap);
    // Starting or stopping a recording is announced.
    void setCapturing(bool capturing);
    void setRefusal(const std::optional<QString>& refusal, bool rebinds = false);
    void setHeldElsewhere(bool held);

    const Content& content() const { return content_; }
    bool isHovering() const;
    // Announces what the row is named now, and its refusal if it has one: for an owner that replaced a recording
    // row with this one.
    void sayName();

    // The clickable part (everything but the refusal line), the cap, the clear button (none without a
    // clear action), the refusal line (hidden without a refusal; clickable when the refusal rebinds).
    QWidget* button() const;
    BindCap* cap() const { return cap_; }
    ClearButton* clearButton() const { return clear_; }
    KitText* refusalText() const { return refusal_; }
    QWidget* refusalLine() const;

    static constexpr const char* kRebindTip = "Click to rebind";
    static constexpr const char* kRecordingTip = "Press the keys you want, or Esc to cancel";

private:
    class Part;
    void render();
    void rebind();

    Content content_;
    std::function<void()> onRebind_;
    Part* button_;
    BindCap* cap_;
    ClearButton* clear_ = nullptr;
    Part* refusalLine_;
    KitText* refusal_;
};

} // namespace parlane
