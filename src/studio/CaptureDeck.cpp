/*
 * Builds and redraws the studio window's capture band in one of two forms, chosen once at
 * construction, by mapping CaptureDeckModel's texts and state onto kit widgets. The constructor
 * lays out either the full or the compact set of children. It then connects the model's changed
 * signal to render and its levelsChanged signal to renderLevels, and renders once so nothing
 * starts blank. Each form creates only its own children and leaves the others null. render
 * branches on isFull_ and renderLevels returns early without a waveform, so the null ones are
 * never touched.
 */
#include "studio/CaptureDeck.h"

#include "studio/DeckStats.h"
#include "studio/DeckWaveform.h"
#include "studio/MicButton.h"
#include "kit/KeyCap.h"
#include "kit/KitText.h"
#include "kit/MetaText.h"
#include "kit/QtText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace parlane {
namespace {

// Red while recording, muted where no take can start, the accent otherwise, with a faint halo.
class StatusDot : public QWidget {
public:
    // The size is fixed at 14 by 14 so the 8-pixel dot and its 3-pixel halo stroke fit inside. The
    // colour is read from the model on every paint, so the deck only has to call update.
    explicit StatusDot(const CaptureDeckModel& model) : model_(model) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Checked in order: recording wins, then idle with no take possible, so a paused,
        // transcribing or polishing take falls to the accent.
        const QColor color = (model_.phase() == CapturePhase::recording ? StudioPalette::danger
                                  : model_.isIdleWithoutEngine()          ? StudioPalette::ink4
                                                                          : StudioPalette::accent)
                                 .on(this);
        // Centres the 8 by 8 dot: at the fixed 14 by 14 size its corner is (14 - 8) / 2 = 3 on
        // each axis.
        const QRectF dot(QPointF(width() - 8, height() - 8) / 2.0, QSizeF(8, 8));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(dot);
        // The halo is the same ellipse stroked with a 3-pixel pen at 18% opacity, so it straddles
        // the dot's edge by 1.5 pixels each way.
        QColor halo = color;
        halo.setAlphaF(0.18f);
        painter.setPen(QPen(halo, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot);
    }

private:
    const CaptureDeckModel& model_;
};

} // namespace

CaptureDeck::CaptureDeck(bool isFull, platform::ModelContainer& container, RecordingCoordinator& coordinator,
                         ModelRegistry& registry, platform::HotKeyKit& hotKeys, CaptureDeckModel::Services services,
                         QWidget* parent)
    : QWidget(parent), isFull_(isFull), model_(container, coordinator, registry, hotKeys, std::move(services))
{
    // The height is fixed per form (104 full, 40 compact), while the width follows the window.
    setFixedHeight(isFull ? kFullHeight : kCompactHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (isFull)
        buildFull();
    else
        buildCompact();
    connect(&model_, &CaptureDeckModel::changed, this, &CaptureDeck::render);
    connect(&model_, &CaptureDeckModel::levelsChanged, this, [this] { renderLevels(false); });
    render();
}

void CaptureDeck::buildFull()
{
    // The layout is installed on the deck itself, so every widget created here becomes the deck's
    // child.
    auto* row = new QHBoxLayout(this);
    // Even above and below: no title bar overlaps the deck here, and a headline of two lines needs the room.
    row->setContentsMargins(20, 26, 20, 26);
    row->setSpacing(22);

    auto* lead = new QHBoxLayout;
    lead->setSpacing(13);
    // The button's callback goes straight to the model, which starts a take or asks the current
    // one to finish.
    mic_ = new MicButton([this] { model_.toggleTake(); });
    lead->addWidget(mic_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    headline_ = new KitText({}, StudioFont::semibold13_5, StudioPalette::ink2);
    // Beside the week's figures a long headline wraps rather than lose its end.
    headline_->setWrapping(true);
    headline_->setLineLimit(2);
    meta_ = new MetaText({}, StudioFont::mono10_5, StudioPalette::ink4, 0.5);
    meta_->setLineLimit(1);
    // One line or two, the texts stand together in the middle of the band.
    texts->addStretch();
    texts->addWidget(headline_);
    texts->addWidget(meta_);
    texts->addStretch();
    lead->addLayout(texts);
    row->addLayout(lead);

    waveform_ = new DeckWaveform;
    row->addWidget(waveform_, 0, Qt::AlignVCenter);
    // An expanding spacer, at least 11 wide, takes the band's spare width, so the figures sit at
    // the trailing edge and the meter stays beside the texts.
    row->addItem(new QSpacerItem(11, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    stats_ = new DeckStats;
    row->addWidget(stats_, 0, Qt::AlignVCenter);
}

void CaptureDeck::buildCompact()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(78, 0, 16, 0);
    row->setSpacing(13);
    dot_ = new StatusDot(model_);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    phaseWord_ = new KitText({}, FontToken{12, QFont::Medium}, StudioPalette::ink2);
    row->addWidget(phaseWord_, 0, Qt::AlignVCenter);
    meta_ = new MetaText({}, StudioFont::mono10_5, StudioPalette::ink4, 0.5);
    meta_->setLineLimit(1);
    // A stretch of 1 makes the meta line, rather than the dot, the phase word or the hint, absorb
    // whatever width the band has spare or lacks.
    row->addWidget(meta_, 1, Qt::AlignVCenter);
    row->addSpacing(8);

    // A plain container holds the hint word and the key cap so both can be hidden together and
    // share one tooltip.
    hint_ = new QWidget;
    auto* hintRow = new QHBoxLayout(hint_);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(13);
    hintWord_ = new MetaText({}, StudioFont::mono10_5, StudioPalette::ink4, 0.5);
    keyCap_ = new KeyCap({});
    hintRow->addWidget(hintWord_, 0, Qt::AlignVCenter);
    hintRow->addWidget(keyCap_, 0, Qt::AlignVCenter);
    row->addWidget(hint_, 0, Qt::AlignVCenter);
}

void CaptureDeck::render()
{
    // The argument is true only in the compact form, whose own phase word sits beside the meta
    // line.
    meta_->setText(q(model_.metaLine(!isFull_)));
    // A take that is up can always be stopped.
    const QString refusal = model_.isIdleWithoutEngine() ? QString::fromUtf8(kNoSpeechEngineHere) : QString();
    // The tooltip is compared first so an unchanged one is not set again on every render.
    if (meta_->toolTip() != refusal)
        meta_->setToolTip(refusal);
    if (isFull_) {
        headline_->setText(q(model_.headline()));
        mic_->setPhase(model_.phase());
        mic_->setRefusal(refusal);
        // Without a take no level ever shows: the meter gives its room to the sentence that says why.
        waveform_->setVisible(refusal.isEmpty());
        stats_->setFigures(model_.weekFigures());
        const bool live = model_.phase() == CapturePhase::recording;
        // liveChanged is true only when recording has just started or stopped since the meter was
        // last fed, which gives the bars the slower of their two transitions.
        renderLevels(live != shownLive_);
    } else {
        phaseWord_->setText(q(model_.shownPhaseWord()));
        dot_->update();
        const auto word = model_.hintWord();
        hint_->setVisible(word.has_value());
        if (word) {
            hintWord_->setText(q(*word));
            keyCap_->setText(q(model_.recordShortcut()));
            keyCap_->setHeldElsewhere(model_.isRecordShortcutHeldElsewhere());
            // The tooltip is empty when the model gives no chord sentence.
            const QString help = q(model_.bindHint().value_or(""));
            if (hint_->toolTip() != help)
                hint_->setToolTip(help);
        }
    }
}

void CaptureDeck::renderLevels(bool liveChanged)
{
    // The compact form has no meter, so level changes there do nothing.
    if (!waveform_)
        return;
    // Recorded before the meter is fed, so render's next comparison sees the phase the bars now
    // show.
    shownLive_ = model_.phase() == CapturePhase::recording;
    waveform_->setBars(model_.bars(), liveChanged);
    // The week's cut-off is taken again whenever the full deck's content changes.
    stats_->setFigures(model_.weekFigures());
}

bool CaptureDeck::event(QEvent* event)
{
    // refreshRecordShortcut emits changed only if the chord really differs, so most activations
    // cause no re-render.
    if (event->type() == QEvent::WindowActivate)
        model_.refreshRecordShortcut();
    return QWidget::event(event);
}

void CaptureDeck::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn in layers: the surface fill, the radial glow over it, then the one-pixel hairline
    // along the bottom row.
    painter.fillRect(rect(), StudioPalette::surface2.on(this));
    const double radius = isFull_ ? 420 : 300;
    // The glow is centred on the top edge at 14% of the width, with a wider reach in the taller
    // full form (420) than in the compact one (300).
    QRadialGradient glow(QPointF(0.14 * width(), 0), radius);
    const QColor tint = (isFull_ ? StudioPalette::accentTint : StudioPalette::accentWash).on(this);
    // The outer stop is the tint itself at zero alpha rather than transparent black, so the fade
    // never passes through a greyish middle.
    QColor clear = tint;
    clear.setAlpha(0);
    glow.setColorAt(0, tint);
    glow.setColorAt(1, clear);
    painter.fillRect(rect(), glow);
    painter.fillRect(QRect(0, height() - 1, width(), 1), StudioPalette::line1.on(this));
}

} // namespace parlane
