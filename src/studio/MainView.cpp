#include "studio/MainView.h"

#include "app/AppNotifications.h"
#include "app/LaunchAtLogin.h"
#include "app/StudioWindow.h"
#include "dictation/RecordingCoordinator.h"
#include "studio/CaptureDeck.h"
#include "studio/IconRail.h"
#include "studio/StoreRecoveryNoticeModifier.h"
#include "kit/Announcer.h"
#include "kit/Hairline.h"
#include "kit/KitAccessible.h"
#include "kit/StudioPalette.h"
#include "kit/TabOrder.h"
#include "studio/screens/AcknowledgementsScreen.h"
#include "studio/screens/BehaviorsScreen.h"
#include "studio/screens/DictionaryScreen.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/KeyBindsScreen.h"
#include "studio/screens/ModelsScreen.h"
#include "studio/screens/StylesScreen.h"
#include "studio/screens/UnsavedEdit.h"

#include "platform/async/NotificationCenter.h"
#include "platform/files/Resources.h"
#include "platform/files/UserFolders.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace parlane {

MainView::MainView(platform::ModelContainer& container, const AppServices& app, Services services, QWidget* parent)
    : QWidget(parent), container_(container), app_(app), services_(std::move(services)),
      coordinator_(app.coordinator)
{
    setObjectName(QStringLiteral("mainView"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    row_ = new QHBoxLayout;
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    rail_ = new IconRail(screen_, this);
    connect(rail_, &IconRail::selectionRequested, this, &MainView::setScreen);
    row_->addWidget(rail_);
    row_->addWidget(new Hairline(Hairline::Axis::vertical, StudioPalette::line1, this));
    column_->addLayout(row_, 1);
    placeDeck();
    route();

    showScreen_ =
        platform::NotificationCenter::defaultCenter().addObserver(kShowStudioScreen,
                                                                  [this](const platform::Notification& notification) {
                                                                      showScreenRequested(notification.userInfo);
                                                                  });
    StoreRecoveryNoticeModifier::attach(this, app_.clipboard, *services_.defaults);
}

MainView::~MainView()
{
    // Hidden while whole: a screen may redraw on the focus change that hiding brings, which must not reach a
    // half-destroyed window.
    hide();
    delete std::exchange(screenView_, nullptr);
}

void MainView::setScreen(StudioScreen screen)
{
    if (screen != screen_)
        askToLeave([this, screen] { switchTo(screen, true); });
}

void MainView::switchTo(StudioScreen screen, bool announce)
{
    rail_->setSelection(screen);
    if (screen == screen_)
        return;
    // The control that led here (a link of the screen, a control of the deck) may go with what it stood in.
    const QPointer<QWidget> focus = window()->focusWidget();
    const bool heldHere = focus && isAncestorOf(focus);
    screen_ = screen;
    placeDeck();
    route();
    // A focus that lands in the screen says where one is, by the screen's name; one that stays on the rail, or is
    // not in the window, does not.
    if (heldHere && !focus)
        landFocus();
    else if (announce && isVisible())
        Announcer::sayPlace(this, rail_->icon(screen_)->accessibleName());
}

void MainView::landFocus()
{
    // Where Tab from outside the screen enters it, unless the screen placed the focus itself (History's list):
    // never nowhere, where letters and arrows go to nobody and the next Tab starts over at the rail.
    const QWidget* focus = window()->focusWidget();
    if (focus && screenView_->isAncestorOf(focus))
        return;
    if (QWidget* first = firstTabStop(screenView_))
        first->setFocus(Qt::OtherFocusReason);
}

bool MainView::holdsUnsavedEdit() const
{
    const auto* edit = dynamic_cast<const UnsavedEdit*>(screenView_);
    return edit && edit->holdsUnsavedEdit();
}

void MainView::askToLeave(std::function<void()> go)
{
    auto* edit = dynamic_cast<UnsavedEdit*>(screenView_);
    if (!edit || !edit->holdsUnsavedEdit()) {
        go();
        return;
    }
    // A turn after the answer: the question is still closing then, and what follows may take the screen that asked.
    edit->askToLeave([this, go = std::move(go)] { QTimer::singleShot(0, this, go); });
}

void MainView::placeDeck()
{
    const bool full = screen_ == StudioScreen::history;
    if (deck_ != nullptr && deck_->isFull() == full)
        return;
    delete deck_;
    deck_ = new CaptureDeck(full, container_, coordinator_, app_.registry, app_.hotKeys, services_.deck, this);
    column_->insertWidget(0, deck_);
}

void MainView::route()
{
    // Each screen starts from its initial state: the previous one goes with its model (and a running preview).
    delete screenView_;
    platform::ModelContext& context = container_.mainContext();
    switch (screen_) {
    case StudioScreen::history:
        screenView_ = new HistoryScreen(context, app_.clipboard, app_.registry, app_.hotKeys, app_.polish,
                                        app_.userFolders.home, &app_.tasks, this);
        break;
    case StudioScreen::styles:
        screenView_ = new StylesScreen(context, app_.registry, app_.rehearsal, &app_.tasks, this);
        break;
    case StudioScreen::models:
        screenView_ =
            new ModelsScreen(context, app_.modelStore,
                             {.settings = app_.settings, .reveal = {}, .modelsFolder = {}, .tasks = &app_.tasks}, this);
        break;
    case StudioScreen::dictionary: screenView_ = new DictionaryScreen(context, this); break;
    case StudioScreen::behaviors:
        screenView_ = new BehaviorsScreen(context, app_.behaviors, applicationLoginItem(app_.userFolders), app_.updates,
                                          PermissionReads::system(app_.permissions, app_.keys, app_.systemSettings),
                                          &app_.tasks, this);
        break;
    case StudioScreen::keyBinds: screenView_ = new KeyBindsScreen(app_.hotKeys, coordinator_, this); break;
    case StudioScreen::acknowledgements:
        screenView_ = new AcknowledgementsScreen(
            app_.webAddresses, [&resources = app_.resources] { return Acknowledgement::loadAll(resources.root); },
            *services_.licenseTexts, this);
        break;
    }
    screenView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Entering it by keys says where one is: the name its rail icon has. A section, not a panel: Orca 43 says a
    // panel it enters with every text inside it (a whole pane of words, at each Tab in from the rail and each
    // question closed), a section by its name alone.
    KitAccessible::setRole(screenView_, QAccessible::Section);
    screenView_->setAccessibleName(rail_->icon(screen_)->accessibleName());
    row_->addWidget(screenView_, 1);
    if (isVisible())
        screenView_->show();
}

void MainView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The window has no title of its own: assistive technology names it by the program, as the title bar does.
    if (window()->accessibleName().isEmpty())
        window()->setAccessibleName(QStringLiteral("Parlane"));
    if (services_.openWindow)
        app_.studioWindow.setOpener(services_.openWindow);
    if (const auto pending = app_.studioWindow.takePendingScreen())
        switchTo(*pending, false);
}

void MainView::showScreenRequested(const QVariantMap& userInfo)
{
    const auto value = userInfo.find(QString::fromLatin1(kShowStudioScreenKey));
    if (value == userInfo.end() || value->typeId() != QMetaType::QString)
        return;
    const QByteArray text = value->toString().toUtf8();
    const auto screen = fromRaw<StudioScreen>(std::string_view(text.constData(), text.size()));
    if (!screen)
        return;
    const auto entry = userInfo.find(QString::fromLatin1(kShowStudioScreenEntryKey));
    std::optional<std::string> entryID;
    if (entry != userInfo.end() && entry->typeId() == QMetaType::QString)
        entryID = entry->toString().toStdString();
    const auto go = [this, screen = *screen, entryID] {
        switchTo(screen, true);
        if (auto* credits = qobject_cast<AcknowledgementsScreen*>(screenView_); credits && entryID)
            credits->model().select(*entryID);
    };
    if (*screen == screen_)
        go();
    else
        askToLeave(go);
}

void MainView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), StudioPalette::surface4.on(this));
}

} // namespace parlane
