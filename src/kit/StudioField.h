#pragma once
// A labelled block: a small caption 7 above its content, at most 680 wide at the leading edge. The caption names
// the content's input (its one control without a name) to assistive technology.

#include <QWidget>

namespace parlane {

class MetaText;

class StudioField : public QWidget {
    Q_OBJECT
public:
    StudioField(const QString& label, QWidget* content, QWidget* parent = nullptr);
    MetaText* label() const { return label_; }
    QWidget* box() const { return box_; }

private:
    QWidget* box_;
    MetaText* label_;
};

} // namespace parlane
