#include "studio/screens/EnginePicker.h"

#include "kit/Announcer.h"
#include "kit/FocusRing.h"
#include "kit/InputStyle.h"
#include "kit/KitPainting.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace parlane {
namespace {

constexpr double kChevron = 8;
constexpr double kPickerRadius = 6;

} // namespace

EnginePicker::EnginePicker(QWidget* parent) : QComboBox(parent)
{
    setFont(StudioFont::system12.font());
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A combo box takes the focus from the wheel passing over it; scrolling the page moves no focus.
    setFocusPolicy(Qt::StrongFocus);
    styleDialog(view());
    FocusRing::attach(this, kPickerRadius);
    connect(this, &QComboBox::activated, this, [this](int index) {
        // Orca 43 says no new value of a combo box (it looks for a selected child Qt does not give): the arrows
        // would change it unheard. Said before the picked engine's note, which follows in the same message.
        if (hasFocus())
            Announcer::say(this, currentText());
        emit picked(itemData(index).toString());
    });
}

QString EnginePicker::entryText(const StyleEngineOption& option)
{
    QString text = QString::fromStdString(option.label);
    if (!option.runsHere)
        text += QStringLiteral(" — doesn't run here");
    else if (option.unavailableNote)
        text += QStringLiteral(" — not ready");
    return text;
}

void EnginePicker::setOptions(const std::vector<StyleEngineOption>& options, const QString& tag)
{
    const QString shown = currentText();
    {
        // Quiet while the entries are put in, so that what shows on the way is told nobody.
        const QSignalBlocker quiet(this);
        if (options != options_) {
            options_ = options;
            clear();
            for (const auto& option : options_)
                addItem(entryText(option), QString::fromStdString(option.id()));
        }
        const int index = findData(tag);
        if (index != currentIndex())
            setCurrentIndex(index);
    }
    // What shows at the end is told once: the picker's name says it.
    if (currentText() != shown)
        emit currentTextChanged(currentText());
}

QStringList EnginePicker::entryTexts() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

QString EnginePicker::shownTag() const
{
    return currentData().toString();
}

QSize EnginePicker::sizeHint() const
{
    // As tall as the kit's other pull-down faces.
    return {QComboBox::sizeHint().width(), int(std::ceil(QFontMetricsF(font()).height())) + 10};
}

QSize EnginePicker::minimumSizeHint() const
{
    return {80, sizeHint().height()};
}

void EnginePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool open = view()->isVisible();
    const ColorToken fill = underMouse() || open ? StudioPalette::surface13 : StudioPalette::surface12;
    paintOutlined(painter, rect(), kPickerRadius, fill.on(this), StudioPalette::line3.on(this));
    const QColor ink = StudioPalette::ink2.on(this);
    painter.setFont(font());
    painter.setPen(ink);
    const QRectF label(11, 0, width() - 22 - kChevron - 6, height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(font()).elidedText(currentText(), Qt::ElideRight, label.width()));
    const QImage chevron = Symbols::image("chevron.down", ink, kChevron, SymbolWeight::semibold, devicePixelRatioF());
    painter.drawImage(QRectF(width() - 11 - kChevron, (height() - kChevron) / 2, kChevron, kChevron), chevron);
}

void EnginePicker::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

} // namespace parlane
