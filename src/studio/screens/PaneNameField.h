#pragma once
// The rename field in a pane's toolbar: one line, at most 260 wide, a field look only while it has focus.

#include <QWidget>

class QLineEdit;

namespace parlane {

class PaneNameField : public QWidget {
    Q_OBJECT
public:
    explicit PaneNameField(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QString text() const;
    // Sets the text unless the field holds it already, so typing keeps its cursor.
    void setText(const QString& text);

    // Wide enough for the whole name (or the placeholder), up to the field's cap.
    QSize minimumSizeHint() const override;

signals:
    // The user changed the text.
    void edited(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_;
};

} // namespace parlane
