#pragma once
// The search field at the top of a list column: a magnifying glass and a plain field, no submit action and
// no clear button. Typing only changes the text. Assistive technology hears the field by `name` (what it searches);
// the prompt is only shown.

#include <QWidget>

class QLineEdit;

namespace parlane {

class ListSearchField : public QWidget {
    Q_OBJECT
public:
    ListSearchField(const QString& prompt, const QString& name, QWidget* parent = nullptr);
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
