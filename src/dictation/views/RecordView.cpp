/*
 * Builds the recording panel's content from two rows, of which only one is shown at a time: a
 * capture row with the level slot, a divider and the Style picker, or a failure row with a title,
 * a cause and Dismiss. The view follows the take controller through its changed and levelsChanged
 * signals, and follows the store's observations of preferences and custom styles. The waveform is
 * a direct child of the view, laid over the slot and kept in place by an event filter on the slot
 * and the capture row. The picker's and the button's callbacks hold the controller only weakly.
 */
#include "dictation/views/RecordView.h"

#include "dictation/views/PanelRefit.h"
#include "dictation/views/StylePickerMenu.h"
#include "dictation/views/WaveformView.h"
#include "model/CustomStyle.h"
#include "model/UserPreferences.h"
#include "platform/store/ModelContainer.h"
#include "kit/KitPainting.h"
#include "kit/MetaText.h"
#include "kit/OutlinedText.h"
#include "kit/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace parlane {

namespace {

// Shorthand for the colour token that StudioPalette gives for one PanelColors member.
ColorToken panel(QColor PanelColors::*field)
{
    return StudioPalette::panelToken(field);
}

// The failure's "Dismiss": plain text in an outlined rounded box, no fill.
class DismissButton final : public QAbstractButton {
public:
    explicit DismissButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Dismiss"));
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The size comes only from the text and the look, and the fixed size policy keeps the button
    // at exactly that size.
    QSize sizeHint() const override { return OutlinedText::sizeFor(text(), look()); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A pressed button shows as faded, not in another colour.
        if (isDown())
            painter.setOpacity(0.6);
        OutlinedText::paint(painter, rect(), text(), look(), StudioAppearance::of(this));
    }

private:
    static OutlinedText::Look look()
    {
        // The fill token is fully transparent, so only the text and the border are drawn.
        return {StudioFont::system12.font(), 11, 4, 6, panel(&PanelColors::text), ColorToken{0, 0, 0.0, 0.0},
                panel(&PanelColors::border)};
    }
};

// The divider between the level slot and the Style picker.
class PanelDivider final : public QWidget {
public:
    // It has the slot's height, so it lines up with the level slot in the row.
    explicit PanelDivider(QWidget* parent) : QWidget(parent) { setFixedSize(1, RecordView::kSlotHeight); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), StudioPalette::panel(StudioAppearance::of(this)).divider);
    }
};

} // namespace

RecordView::RecordView(std::shared_ptr<TakeController> take, QWidget* parent) : QWidget(parent), take_(std::move(take))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kMarginH, kMarginV, kMarginH, kMarginV);
    outer->setSpacing(0);
    // The view's size follows its layout's size hint, so hiding one row shrinks the view to the
    // other row.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Capture: the level slot, the divider, the Style picker.
    capture_ = new QWidget(this);
    auto* row = new QHBoxLayout(capture_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    slot_ = new QWidget(capture_);
    slot_->setFixedSize(kSlotWidth, kSlotHeight);
    paused_ = new MetaText(QStringLiteral("PAUSED"), StudioFont::mono10_5, panel(&PanelColors::warning), 0.6, slot_);
    // The slot has no layout, so the label is centred in it by hand.
    paused_->setGeometry(QRect(QPoint(0, 0), paused_->sizeHint()).translated(
        (kSlotWidth - paused_->sizeHint().width()) / 2, (kSlotHeight - paused_->sizeHint().height()) / 2));
    row->addWidget(slot_, 0, Qt::AlignVCenter);
    row->addWidget(new PanelDivider(capture_), 0, Qt::AlignVCenter);
    // The callbacks below lock this weak reference on each use, so they never keep the controller
    // alive and do nothing once it is gone.
    std::weak_ptr<TakeController> weak = take_;
    picker_ = new StylePickerMenu(panel(&PanelColors::text), [weak](const StyleID& id) {
        if (const auto controller = weak.lock())
            controller->selectStyle(id);
    }, capture_);
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    outer->addWidget(capture_);

    // The waveform keeps its 60-high canvas centred on the 16-high slot: it lives on this view, not in the slot,
    // so its tall bars reach over the margins and only the window cuts them.
    waveform_ = new WaveformView(10, panel(&PanelColors::waveform), this);
    // Moves and resizes of the slot or of its row carry the waveform along with them (see
    // eventFilter).
    slot_->installEventFilter(this);
    capture_->installEventFilter(this);

    // Failure: the icon, the title and cause column, "Dismiss".
    failure_ = new QWidget(this);
    auto* failureRow = new QHBoxLayout(failure_);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(kSpacing);
    auto* iconBox = new QVBoxLayout();
    iconBox->setContentsMargins(0, 1, 0, 0);
    iconBox->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), panel(&PanelColors::warning),
                                      13, SymbolWeight::regular, failure_));
    failureRow->addLayout(iconBox);
    failureRow->setAlignment(iconBox, Qt::AlignTop);
    auto* column = new QWidget(failure_);
    column->setFixedWidth(kFailureColumnWidth);
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    failureTitle_ = new MetaText(QString(), StudioFont::mono10_5, panel(&PanelColors::warning), 0.6, column);
    failureCause_ = new KitText(QString(), StudioFont::system11_5, panel(&PanelColors::text), column);
    failureCause_->setWrapping(true);
    lines->addWidget(failureTitle_, 0, Qt::AlignLeft);
    lines->addWidget(failureCause_);
    failureRow->addWidget(column, 0, Qt::AlignTop);
    dismiss_ = new DismissButton(failure_);
    connect(dismiss_, &QAbstractButton::clicked, this, [weak] {
        if (const auto controller = weak.lock())
            controller->dismissFailure();
    });
    failureRow->addWidget(dismiss_, 0, Qt::AlignTop);
    outer->addWidget(failure_);

    // The signals report only later changes, so the current styles, levels and state are read once
    // at the end of the constructor.
    connect(take_.get(), &TakeController::changed, this, &RecordView::follow);
    connect(take_.get(), &TakeController::levelsChanged, this, [this] { waveform_->setLevels(take_->levels()); });
    auto& context = take_->container().mainContext();
    context.observe<UserPreferences>(this, [this] { followStyles(); });
    context.observe<CustomStyle>(this, [this] { followStyles(); });
    followStyles();
    waveform_->setLevels(take_->levels());
    follow();
}

RecordView::~RecordView() = default;

bool RecordView::showsFailure() const
{
    // A failure shows only when the controller asks for it and also has one. Either one alone
    // keeps the capture row.
    return take_->showsFailure() && take_->failure();
}

void RecordView::follow()
{
    const bool failed = showsFailure();
    if (failed) {
        failureTitle_->setText(QString::fromStdString(take_->failure()->title).toUpper());
        failureCause_->setText(QString::fromStdString(take_->failure()->cause));
        // The cause wraps inside the column; its height follows its lines.
        failureCause_->setFixedHeight(failureCause_->heightForWidth(kFailureColumnWidth));
    }
    capture_->setVisible(!failed);
    failure_->setVisible(failed);
    const bool paused = take_->isPaused();
    paused_->setVisible(paused);
    // While paused, the PAUSED label takes the slot, so the waveform is hidden then as well as on
    // failure.
    waveform_->setVisible(!failed && !paused);
    followStyles();
    // The layout runs before placeWaveform so that the slot's position is already current when it
    // is read.
    PanelRefit::relayout(*this);
    placeWaveform();
    update();
}

void RecordView::followStyles()
{
    picker_->setStyles(take_->pickerStyles(), take_->currentStyleID());
}

void RecordView::placeWaveform()
{
    const QPoint origin = slot_->mapTo(this, QPoint(0, 0));
    // With the 16-high slot and the 60-high canvas, the top lands 22 above the slot's top, so the
    // canvas overhangs the slot equally above and below.
    const int top = origin.y() + (kSlotHeight - WaveformView::kCanvasHeight) / 2;
    waveform_->setGeometry(origin.x(), top, kSlotWidth, WaveformView::kCanvasHeight);
    // It is raised above the capture row, which is its sibling, so the bars paint over the slot.
    waveform_->raise();
}

bool RecordView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == slot_ || watched == capture_) && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeWaveform();
    // The filter only watches: every event still goes on to its target.
    return QWidget::eventFilter(watched, event);
}

void RecordView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const PanelColors& colors = StudioPalette::panel(StudioAppearance::of(this));
    // The window is translucent, so the view paints its own rounded background and border.
    paintOutlined(painter, rect(), kRadius, colors.background, colors.border);
}

} // namespace parlane
