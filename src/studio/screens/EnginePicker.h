#pragma once
// The engine menu of a Style: one entry per option, " — doesn't run here" after an option this system cannot run
// and " — not ready" after one that cannot serve yet, each entry carrying the option's id. It fills the width and
// is drawn as the kit's pull-down face.

#include "catalog/StyleEngineOption.h"

#include <QComboBox>

#include <vector>

namespace parlane {

class EnginePicker : public QComboBox {
    Q_OBJECT
public:
    explicit EnginePicker(QWidget* parent = nullptr);

    // Replaces the entries (unless they are the same) and shows the one with id `tag` as chosen, quietly: only the
    // text shown at the end, if it changed, is told (currentTextChanged).
    void setOptions(const std::vector<StyleEngineOption>& options, const QString& tag);
    // The entry's label as shown, with the suffix.
    static QString entryText(const StyleEngineOption& option);
    QStringList entryTexts() const;
    QString shownTag() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose the entry with this id.
    void picked(const QString& tag);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The wheel scrolls the page the menu sits in; it never picks an engine or takes the focus on the way past.
    void wheelEvent(QWheelEvent* event) override;

private:
    std::vector<StyleEngineOption> options_;
};

} // namespace parlane
