#pragma once
// The parts joined by " · " in upper case, with 18 below; no parts keep an empty line.

#include <QStringList>
#include <QWidget>

namespace parlane {

class MetaText;

class PaneCrumb : public QWidget {
    Q_OBJECT
public:
    explicit PaneCrumb(const QStringList& parts, QWidget* parent = nullptr);
    void setParts(const QStringList& parts);
    MetaText* line() const { return line_; }
    static QString joined(const QStringList& parts);

private:
    MetaText* line_;
};

} // namespace parlane
