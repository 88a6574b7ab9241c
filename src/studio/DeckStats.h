#pragma once
// The week's figures at the deck's trailing end: words and dictated time, each a value over its caption;
// nothing at all for an empty week.

#include "studio/CaptureDeckModel.h"

#include <QWidget>

namespace parlane {

class KitText;
class MetaText;

// One figure: the value over its caption, both at the trailing edge.
class DeckStat : public QWidget {
    Q_OBJECT
public:
    DeckStat(const QString& value, const QString& label, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;
    QString label() const;

private:
    KitText* value_;
    MetaText* label_;
};

class DeckStats : public QWidget {
    Q_OBJECT
public:
    explicit DeckStats(QWidget* parent = nullptr);
    void setFigures(const std::optional<CaptureDeckModel::WeekFigures>& figures);
    DeckStat* words() const { return words_; }
    DeckStat* time() const { return time_; }

private:
    DeckStat* words_;
    DeckStat* time_;
};

} // namespace parlane
