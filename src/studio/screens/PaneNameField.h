#pragma once
// The rename field in a pane's toolbar: one line, at most 260 wide, a field look only while it has focus; a name
// too wide for it ends in "…" while it has not. Assistive technology hears it as the style's name, to rename.

#include <QWidget>

class QLineEdit;

namespace parlane {

class PromptLineEdit;

class PaneNameField : public QWidget {
    Q_OBJECT
public:
    explicit PaneNameField(QWidget* parent = nullptr);

    QLineEdit* field() const;
    QString text() const;
    // Sets the text unless the field holds it already, so typing keeps its cursor.
    void setText(const QString& text);
    // The name as drawn: elided with "…" when too wide for the field while it has no focus.
    QString shownText() const;

    // Wide enough for the whole name (or the prompt), up to the field's cap.
    QSize minimumSizeHint() const override;

signals:
    // The user changed the text.
    void edited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Draws a name too wide for the unfocused field with an ellipsis; false when it fits.
    bool paintElided();
    QRect textRoom() const;

    PromptLineEdit* field_;
};

} // namespace parlane
