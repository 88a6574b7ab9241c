#pragma once
// A statistic: a small caption above its value.

#include "kit/MetaText.h"

namespace parlane {

class StudioStat : public QWidget {
    Q_OBJECT
public:
    StudioStat(const QString& label, const QString& value, QWidget* parent = nullptr);
    QString label() const { return label_->text(); }
    QString value() const { return value_->text(); }
    void setValue(const QString& value);
    KitText* valueText() const { return value_; }

private:
    void keepWordsWhole();

    MetaText* label_;
    KitText* value_;
};

} // namespace parlane
