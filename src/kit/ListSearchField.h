#pragma once
// The search field at the top of a list column: a magnifying glass and a plain field, no submit action and
// no clear button. Typing only changes the text.

#include <QWidget>

class QLineEdit;

namespace parlane {

class ListSearchField : public QWidget {
    Q_OBJECT
public:
    explicit ListSearchField(const QString& prompt, QWidget* parent = nullptr);
    QString text() const;
    // Sets the text unless the field already holds it (the cursor stays where it is).
    void setText(const QString& text);
    QLineEdit* field() const { return field_; }

signals:
    void textChanged(const QString& text);

private:
    QLineEdit* field_;
};

} // namespace parlane
