#pragma once
// A hairline 22 below what comes before, then the figures 18 below it, 26 apart.

#include <QList>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

namespace parlane {

class StudioStat;

class PaneStats : public QWidget {
    Q_OBJECT
public:
    using Stats = std::vector<std::pair<QString, QString>>;
    explicit PaneStats(const Stats& stats, QWidget* parent = nullptr);
    QWidget* hairline() const { return hairline_; }
    QList<StudioStat*> figures() const { return figures_; }

private:
    QWidget* hairline_;
    QList<StudioStat*> figures_;
};

} // namespace parlane
