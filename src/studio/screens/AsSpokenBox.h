#pragma once
// The raw transcript in a framed box under the "AS SPOKEN" header; "—" when there is none.

#include <QWidget>

namespace parlane {

class Hairline;
class MetaText;
class PlainTextArea;

class AsSpokenBox : public QWidget {
    Q_OBJECT
public:
    explicit AsSpokenBox(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    PlainTextArea* body() const { return body_; }
    MetaText* header() const { return header_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* frame_;
    QWidget* headerRow_;
    MetaText* header_;
    PlainTextArea* body_;
};

} // namespace parlane
