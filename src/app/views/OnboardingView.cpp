#include "app/views/OnboardingView.h"

#include "app/views/OnboardingDownloadBar.h"
#include "app/views/OnboardingPageFace.h"
#include "app/views/PermissionAlerts.h"
#include "catalog/ModelStoreViewModel.h"
#include "kit/Announcer.h"
#include "kit/BindRow.h"
#include "kit/CapsuleProgress.h"
#include "kit/FocusHeir.h"
#include "kit/FocusRing.h"
#include "kit/Hairline.h"
#include "kit/InputStyle.h"
#include "kit/KitAccessible.h"
#include "kit/KitPainting.h"
#include "kit/KitScrollArea.h"
#include "kit/KitText.h"
#include "kit/StudioButton.h"
#include "kit/StudioFont.h"
#include "kit/StudioPalette.h"
#include "kit/Symbols.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace parlane {

namespace {

using Access = MicrophonePermission::Access;

constexpr int kPadding = 14;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The rounded card the rows and the key row sit on.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintOutlined(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, StudioPalette::surface6.on(this),
                      StudioPalette::line2.on(this));
    }
};

KitText* text(const QString& value, FontToken font, ColorToken color, bool wraps = true)
{
    auto* label = new KitText(value, font, color);
    label->setWrapping(wraps);
    return label;
}

// A vertical stack without margins.
QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* divider()
{
    return new Hairline(Hairline::Axis::horizontal, StudioPalette::line2);
}

StudioButton* button(const QString& title, const QString& identifier, std::function<void()> action,
                     const QString& accessibleName = {})
{
    auto* b = new StudioButton(title, std::move(action));
    b->setObjectName(identifier);
    b->setAccessibleName(accessibleName.isEmpty() ? title : accessibleName);
    return b;
}

CapsuleProgress* spinner(int width)
{
    auto* line = onboardingProgressBar();
    line->setIndeterminate(true);
    line->setFixedWidth(width);
    line->setAccessibleName(QStringLiteral("In progress"));
    return line;
}

// A row takes the arrows as the buttons beside it do (Qt's buttons move the focus with them), so that one walking the
// sheet by arrows hears the rows too, not only their actions.
class Row : public QWidget {
public:
    Row() { KitAccessible::setRole(this, QAccessible::Grouping); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool reversed = layoutDirection() == Qt::RightToLeft;
        switch (event->key()) {
        case Qt::Key_Up: focusNextPrevChild(false); return;
        case Qt::Key_Down: focusNextPrevChild(true); return;
        case Qt::Key_Left: focusNextPrevChild(reversed); return;
        case Qt::Key_Right: focusNextPrevChild(!reversed); return;
        default: QWidget::keyPressEvent(event);
        }
    }
};

// Symbol, title with its ready mark, status text, then the row's action.
QWidget* row(const QString& symbol, const QString& title, bool ready, const QString& status, QWidget* action,
             const QString& identifier)
{
    auto* rowWidget = new Row;
    if (!identifier.isEmpty())
        rowWidget->setObjectName(identifier);
    // One element holding its parts, named by its title and status and described by its state: a stop of the Tab
    // chain before its action (a row may have none), so that the keys reach what it says. A reader reaching a group
    // says its name, then the longer texts inside it that its name does not already hold: named by the title alone,
    // the row would be heard with its title twice.
    rowWidget->setAccessibleName(title + QStringLiteral(". ") + status);
    rowWidget->setAccessibleDescription(ready ? QStringLiteral("Ready") : QStringLiteral("Not ready"));
    rowWidget->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(rowWidget, 6);
    auto* layout = new QHBoxLayout(rowWidget);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(12);
    auto* icon = new SymbolView(symbol, StudioPalette::ink3, 18);
    icon->setFixedWidth(20);
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(text(title, StudioFont::semibold13_5, StudioPalette::ink1, false));
    auto* mark = new SymbolView(ready ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle"),
                                ready ? StudioPalette::accent : StudioPalette::warning, 13);
    KitAccessible::setRole(mark, QAccessible::Graphic);
    mark->setObjectName(QStringLiteral("status"));
    mark->setAccessibleName(ready ? QStringLiteral("Ready") : QStringLiteral("Not ready"));
    titleLine->addWidget(mark);
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    auto* statusText = text(status, StudioFont::system12, StudioPalette::ink3);
    statusText->setObjectName(QStringLiteral("statusText"));
    // A reader opening the sheet reads its longer texts, not a one-word title: the status carries its row's. It does
    // so only for a text whose parent's name is not that text: the status sits in a holder of its own, not in the row.
    statusText->setAccessibleName(title + QStringLiteral(". ") + status);
    auto* statusHolder = new QWidget;
    auto* holderLayout = new QVBoxLayout(statusHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(statusText);
    column->addWidget(statusHolder);
    layout->addLayout(column, 1);
    layout->addSpacing(8);
    if (action)
        layout->addWidget(action, 0, Qt::AlignTop);
    return rowWidget;
}

// Whether Tab reaches `at` on `page`.
bool stop(QWidget* at, QWidget* page)
{
    return (at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(page) && at->isEnabled();
}

// The page's first Tab stop.
QWidget* firstStop(QWidget* page)
{
    for (QWidget* at = page->nextInFocusChain(); at && at != page && page->isAncestorOf(at); at = at->nextInFocusChain()) {
        if (stop(at, page))
            return at;
    }
    return nullptr;
}

} // namespace

OnboardingView::OnboardingView(platform::ModelContext& context, ModelStoreViewModel& store,
                               platform::HotKeyKit& hotKeys, const RecordingCoordinator& coordinator,
                               OnboardingServices services, QWidget* parent)
    // A close button and no minimise or maximise button, where the window manager follows the hints; its
    // presenter brings the sheet back should one minimise it all the same.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      model_(new OnboardingModel(context, store, hotKeys, coordinator, std::move(services), this)),
      stack_(new QStackedLayout)
{
    setObjectName(QStringLiteral("onboarding"));
    setWindowTitle(QStringLiteral("Parlane"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    styleDialog(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->addLayout(stack_);
    auto* spinnerPage = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(spinner(160), 0, Qt::AlignCenter);
    spinner_ = spinnerPage;
    spinner_->setObjectName(QStringLiteral("onboarding.spinner"));
    stack_->addWidget(spinner_);

    connect(model_, &OnboardingModel::changed, this, &OnboardingView::scheduleRebuild);
    connect(model_, &OnboardingModel::closeRequested, this, &OnboardingView::dismiss);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        platform::keepIn(model_->services().tasks,
                         tasks_.start([model = model_](std::stop_token) { return model->refreshPermissions(); }));
    });
    platform::keepIn(model_->services().tasks,
                     tasks_.start([model = model_](std::stop_token) { return model->prepare(); }));
    rebuildNow();
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::dismiss()
{
    if (closing_)
        return;
    closing_ = true;
    model_->stopKeyCapture();
    done(QDialog::Accepted);
    emit closed();
}

void OnboardingView::reject()
{
    // Only Skip, Start Dictating and the presenter close the sheet.
}

void OnboardingView::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    // The close button: the sheet stays, and its presenter decides.
    event->ignore();
    emit closeRequested();
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: event->accept(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (defaultButton_ && defaultButton_->isEnabled() && !defaultButton_->unavailable())
            defaultButton_->click();
        event->accept();
        return;
    default: QDialog::keyPressEvent(event);
    }
}

void OnboardingView::hideEvent(QHideEvent* event)
{
    model_->stopKeyCapture();
    QDialog::hideEvent(event);
}

void OnboardingView::scheduleRebuild()
{
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (rebuildPending_)
                rebuildNow();
        },
        Qt::QueuedConnection);
}

void OnboardingView::rebuildNow()
{
    // Changes made while building (the key probe) are part of this build.
    rebuildPending_ = true;
    if (!model_->steps()) {
        stack_->setCurrentWidget(spinner_);
        rebuildPending_ = false;
        return;
    }
    const auto step = model_->step();
    if (step == OnboardingFlow::Step::firstTake && shownStep_ != step)
        model_->refreshKeyAvailability();
    shownStep_ = step;
    OnboardingPageFace face = OnboardingPageFace::of(*model_);
    if (page_ && stack_->currentWidget() == page_ && shownFace_ == face) {
        // A download's progress report moves its bar and nothing else: the bar shown takes the new figures, so that
        // the keyboard stays where it is and a reader hears only the bar's value. Another model's download (a
        // polishing model on Models) reports as often and changes nothing here: the page shown stays as it is.
        if (auto* bar = page_->findChild<OnboardingDownloadBar*>())
            if (const auto state = model_->chosenState())
                bar->setProgress(state->progress);
        rebuildPending_ = false;
        fitHeight();
        return;
    }
    keyRow_ = nullptr;
    QWidget* page = std::holds_alternative<OnboardingPageFace::FirstTake>(face.page)
        ? buildFirstTake(std::get<OnboardingPageFace::FirstTake>(face.page))
        : buildEssentials(std::get<OnboardingPageFace::Essentials>(face.page));
    shownFace_ = std::move(face);
    // The keyboard's place on the old page, found again on the new one by its control's name.
    QWidget* focused = focusWidget();
    const bool focusOnPage = page_ && focused && page_->isAncestorOf(focused);
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    QWidget* heir = nullptr;
    if (focusOnPage) {
        heir = FocusHeir::byName(focused, page_, page);
        if (!heir)
            heir = firstStop(page);
    }
    if (page_)
        stack_->removeWidget(page_);
    FocusHeir::handOver(heir, page_ ? std::vector<QWidget*>{page_} : std::vector<QWidget*>{});
    page_ = page;
    rebuildPending_ = false;
    announceKeyRecording();
    fitHeight();
}

void OnboardingView::announceKeyRecording()
{
    // The key row is made anew at each change, so it never sees its recording start or end: said here as the row
    // says it on a screen that keeps its rows.
    if (!keyRow_) {
        shownCapturing_.reset();
        return;
    }
    const bool capturing = model_->isCapturingKey();
    if (shownCapturing_ && *shownCapturing_ != capturing && isVisible()) {
        if (capturing)
            Announcer::say(keyRow_, BindRow::kRecordingTip);
        else
            keyRow_->sayName();
    }
    shownCapturing_ = capturing;
}

void OnboardingView::fitHeight()
{
    // Wrapped texts need their height for the width they get; Qt's minimum sizes ignore that, so the sheet
    // grows to its content rather than squeezing the rows, as far as the screen allows: past that its body
    // scrolls and the buttons stay in view.
    if (!body_ || !footer_ || stack_->currentWidget() == spinner_)
        return;
    const QMargins margins = layout()->contentsMargins();
    const int inner = width() - margins.left() - margins.right();
    const auto heightOf = [inner](QWidget* part) {
        QLayout* own = part->layout();
        return own && own->hasHeightForWidth() ? own->totalHeightForWidth(inner) : part->sizeHint().height();
    };
    const int needed = margins.top() + heightOf(body_) + 16 + heightOf(footer_) + margins.bottom();
    int room = QWIDGETSIZE_MAX;
    if (const QScreen* shown = screen()) {
        // The title bar and frame stand above and around the sheet.
        const int frame = isVisible() ? frameGeometry().height() - height() : 0;
        room = shown->availableGeometry().height() - std::max(frame, kFrameAllowance);
    }
    setMinimumHeight(std::min(std::max(kMinimumHeight, needed), room));
    if (height() > room)
        resize(width(), room);
}

void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fitHeight();
}

QWidget* OnboardingView::buildTranscriptionSection(const OnboardingPageFace::Transcription& shown)
{
    using Action = OnboardingPageFace::Action;
    OnboardingModel& m = *model_;
    const Engine engine = *m.chosenEngine();
    const QString id = qs(shown.id);
    const QString name = qs(shown.name);
    const QString size = qs(shown.size);
    const QString languageName = qs(shown.languageName);
    ModelStoreViewModel* store = &m.store();

    auto cancel = [&] {
        return button(QStringLiteral("Cancel"), "onboarding.engine." + id + ".cancel",
                      [store, engine] { store->cancelDownload(engine); }, "Cancel " + name + " download");
    };
    auto retry = [&](bool plainDownload) {
        return button(
            QStringLiteral("Retry"), "onboarding.engine." + id + ".retry",
            [store, engine, plainDownload] {
                if (plainDownload)
                    store->download(engine);
                else
                    store->retryDownload(engine);
            },
            "Retry " + name + " download");
    };
    QWidget* action = nullptr;
    switch (shown.action) {
    case Action::downloadLanguage:
        action = button(QStringLiteral("Download"), "onboarding.engine." + id + ".language.download",
                        [&m] { m.installLanguage(); }, "Download " + languageName + " for " + name);
        break;
    case Action::languageInstalling: action = spinner(36); break;
    case Action::retryLanguage:
        action = button(QStringLiteral("Retry"), "onboarding.engine." + id + ".language.retry",
                        [&m] { m.installLanguage(); }, "Retry " + languageName + " download for " + name);
        break;
    case Action::download:
        action = button("Download " + size, "onboarding.engine." + id + ".download",
                        [store, engine] { store->download(engine); }, "Download " + name + ", " + size);
        break;
    case Action::cancelAndRetry: {
        action = new QWidget;
        auto* pair = new QHBoxLayout(action);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(6);
        pair->addWidget(cancel());
        pair->addWidget(retry(false));
        break;
    }
    case Action::cancel: action = cancel(); break;
    case Action::retryDownload: action = retry(true); break;
    case Action::none: break;
    }

    auto* section = new QWidget;
    section->setObjectName("onboarding.engine." + id);
    auto* layout = column(section, 0);
    layout->addWidget(row(QStringLiteral("waveform"), QStringLiteral("Transcription"), shown.ready, qs(shown.status),
                          action, "onboarding.engine." + id + ".row"));
    if (shown.downloading) {
        auto* bar = new OnboardingDownloadBar(name, m.store().installState(engine).progress);
        bar->setObjectName("onboarding.engine." + id + ".progress");
        auto* holder = new QWidget;
        auto* padding = new QVBoxLayout(holder);
        padding->setContentsMargins(kPadding + 32, 0, kPadding, kPadding);
        padding->addWidget(bar);
        layout->addWidget(holder);
    }
    return section;
}

QWidget* OnboardingView::buildEssentials(const OnboardingPageFace::Essentials& shown)
{
    OnboardingModel& m = *model_;
    auto* body = new QWidget;
    auto* layout = column(body, 16);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(text(QStringLiteral("Welcome to Parlane"), StudioFont::semibold19, StudioPalette::ink1, false));
    auto* intro = text(qs(shown.intro), StudioFont::system13, StudioPalette::ink3);
    intro->setObjectName(QStringLiteral("onboarding.intro"));
    header->addWidget(intro);
    layout->addLayout(header);

    auto* card = new Card;
    card->setObjectName(QStringLiteral("onboarding.permissions"));
    auto* cardLayout = column(card, 0);
    if (shown.transcription)
        cardLayout->addWidget(buildTranscriptionSection(*shown.transcription));
    cardLayout->addWidget(divider());

    QWidget* micAction = nullptr;
    switch (shown.microphone) {
    case Access::granted: break;
    case Access::undetermined:
        micAction = button(QStringLiteral("Check Now"), QStringLiteral("onboarding.permissions.microphone.ask"),
                           [&m] { m.requestMicrophone(); });
        break;
    case Access::denied:
        micAction = button(QStringLiteral("Open Sound Settings"),
                           QStringLiteral("onboarding.permissions.microphone.settings"),
                           [this] { openSoundSettingsFrom(this, [this] { return model_->openMicrophoneSettings(); }); });
        break;
    }
    cardLayout->addWidget(row(QStringLiteral("mic.fill"), QStringLiteral("Microphone"),
                              shown.microphone == Access::granted, qs(shown.microphoneStatus), micAction,
                              QStringLiteral("onboarding.permissions.microphone")));
    cardLayout->addWidget(divider());
    const bool trusted = shown.trusted;
    cardLayout->addWidget(row(
        QStringLiteral("keyboard"), QStringLiteral("Accessibility"), trusted,
        trusted ? QStringLiteral("On. Your text will paste where you were typing.")
                : QStringLiteral("Off. Parlane pastes by pressing Ctrl+V for you, and this display doesn't allow "
                                 "that: its X server has no XTEST extension."),
        nullptr, QStringLiteral("onboarding.permissions.accessibility")));
    layout->addWidget(card);

    if (shown.note) {
        auto* note = text(qs(*shown.note), StudioFont::system12, StudioPalette::ink3);
        note->setObjectName(QStringLiteral("onboarding.permissions.note"));
        layout->addWidget(note);
    }
    layout->addStretch(1);

    auto* footer = new QWidget;
    auto* footerLayout = column(footer, 16);
    const auto& reason = shown.reason;
    if (reason) {
        auto* reasonRow = new QWidget;
        reasonRow->setObjectName(QStringLiteral("onboarding.continue.reason"));
        reasonRow->setAccessibleName(qs(*reason));
        auto* reasonLayout = new QHBoxLayout(reasonRow);
        reasonLayout->setContentsMargins(0, 0, 0, 0);
        reasonLayout->setSpacing(6);
        reasonLayout->addWidget(new SymbolView(QStringLiteral("hourglass"), StudioPalette::ink3, 12), 0, Qt::AlignTop);
        reasonLayout->addWidget(text(qs(*reason), StudioFont::system12, StudioPalette::ink3), 1);
        footerLayout->addWidget(reasonRow);
    }

    auto* buttons = new QHBoxLayout;
    auto* skip = button(QStringLiteral("Skip for now"), QStringLiteral("onboarding.skip"), [&m] { m.skip(); });
    skip->setPlain(true);
    buttons->addWidget(skip);
    buttons->addStretch(1);
    auto* continueButton =
        button(QStringLiteral("Continue"), QStringLiteral("onboarding.continue"), [&m] { m.continueToFirstTake(); });
    continueButton->setProminent(true);
    // Shut while there is a reason, but a Tab stop all the same: the keys reach it and a reader hears why.
    continueButton->setUnavailable(reason.has_value());
    continueButton->setAccessibleDescription(reason ? qs(*reason) : QString());
    buttons->addWidget(continueButton);
    footerLayout->addLayout(buttons);
    defaultButton_ = continueButton;
    return scrolledPage(body, footer);
}

QWidget* OnboardingView::buildFirstTake(const OnboardingPageFace::FirstTake& shown)
{
    OnboardingModel& m = *model_;
    auto* body = new QWidget;
    auto* layout = column(body, 16);

    const auto& copy = shown.copy;
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("onboarding.firstTake.header"));
    auto* headerLayout = column(header, 6);
    auto* title = text(qs(copy.title), StudioFont::semibold19, StudioPalette::ink1, false);
    title->setObjectName(QStringLiteral("onboarding.firstTake.title"));
    headerLayout->addWidget(title);
    auto* intro = text(qs(copy.body), StudioFont::system13, StudioPalette::ink3);
    intro->setObjectName(QStringLiteral("onboarding.firstTake.body"));
    headerLayout->addWidget(intro);
    layout->addWidget(header);

    auto* card = new Card;
    card->setObjectName(qs("onboarding.keys." + shown.bindID));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(6, 6, 6, 6);
    BindRow::Content content{
        .title = qs(shown.bindTitle),
        .detail = shown.bindDetail ? std::optional(qs(*shown.bindDetail)) : std::nullopt,
        .cap = qs(shown.chord),
        .isCapturing = shown.capturing,
        .refusal = shown.refusal ? std::optional(qs(*shown.refusal)) : std::nullopt,
        .isHeldElsewhere = shown.heldElsewhere,
        .refusalRebinds = shown.refusalRebinds,
    };
    auto* bindRow = new BindRow(std::move(content), [&m] { m.beginKeyCapture(); });
    keyRow_ = bindRow;
    cardLayout->addWidget(bindRow);
    layout->addWidget(card);

    layout->addWidget(text(QStringLiteral("Styles, polishing and every other shortcut start on sensible defaults. "
                                          "Change them any time on the Styles, Models, Behaviors and Key Binds "
                                          "screens."),
                           StudioFont::system12, StudioPalette::ink3));
    layout->addStretch(1);

    auto* footer = new QWidget;
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    if (shown.back) {
        auto* back = button(QStringLiteral("Back"), QStringLiteral("onboarding.back"), [&m] { m.back(); });
        back->setPlain(true);
        buttons->addWidget(back);
    }
    buttons->addStretch(1);
    auto* finish = button(QStringLiteral("Start Dictating"), QStringLiteral("onboarding.finish"), [&m] { m.finish(); });
    finish->setProminent(true);
    buttons->addWidget(finish);
    defaultButton_ = finish;
    return scrolledPage(body, footer);
}

QWidget* OnboardingView::scrolledPage(QWidget* body, QWidget* footer)
{
    auto* page = new QWidget;
    auto* layout = column(page, 16);
    auto* scroll = new KitScrollArea(body);
    scroll->setObjectName(QStringLiteral("onboarding.body"));
    layout->addWidget(scroll, 1);
    layout->addWidget(footer);
    body_ = body;
    footer_ = footer;
    return page;
}

} // namespace parlane
