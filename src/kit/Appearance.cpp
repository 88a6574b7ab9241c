/*
 * Works out whether the application draws light or dark: the PARLANE_APPEARANCE variable first,
 * then the given desktop reader or the portal's color-scheme, then the application palette's
 * window lightness, else light. Each StudioAppearance takes the shared living slot when made and
 * gives it back to the one it replaced when it goes, and the static calls all act on the living
 * one. The portal's SettingChanged signal and application palette changes both lead to refresh,
 * which repaints every widget and emits changed only when the result differs. A forced appearance
 * is a widget property that of() looks for up the parent chain.
 */
#include "kit/Appearance.h"

#include "kit/StudioPalette.h"
#include "platform/base/SharedInstance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

#include <cstdlib>
#include <cstring>

namespace parlane {
namespace {

// The widget property holding 1 for dark and 0 for light; without it the widget is not forced.
constexpr const char* kForcedProperty = "parlaneAppearance";
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";

std::optional<Appearance> fromEnvironment()
{
    // Only the exact, lower-case "dark" or "light" counts; any other value falls through to the
    // desktop's preference.
    const char* value = std::getenv("PARLANE_APPEARANCE");
    if (!value)
        return std::nullopt;
    if (std::strcmp(value, "dark") == 0)
        return Appearance::dark;
    if (std::strcmp(value, "light") == 0)
        return Appearance::light;
    return std::nullopt;
}

// The portal's "color-scheme": 1 prefers dark, 2 prefers light, 0 says nothing.
std::optional<Appearance> fromScheme(const QVariant& value)
{
    QVariant v = value;
    // Read's reply can hold the value inside D-Bus variants, so each layer is peeled until a plain
    // value remains.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return Appearance::dark;
    if (scheme == 2)
        return Appearance::light;
    return std::nullopt;
}

// The slot the constructor takes and the destructor hands back to previous_, so instances made
// inside one another nest.
platform::SharedInstance<StudioAppearance> living{"The application's appearance"};

// Hover help in the kit's colours: Qt's own is pale yellow in either appearance.
void colourToolTips(Appearance appearance)
{
    if (!qobject_cast<QApplication*>(qApp))
        return;
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, StudioPalette::surface5.resolve(appearance));
    palette.setColor(QPalette::ToolTipText, StudioPalette::ink2.resolve(appearance));
    QToolTip::setPalette(palette);
}

} // namespace

// previous_ is read before living.set, which lets the destructor restore it.
StudioAppearance::StudioAppearance(DesktopReader desktop) : reader_(std::move(desktop)), previous_(living.find())
{
    if (qApp)
        qApp->installEventFilter(this);
    current_ = resolve();
    colourToolTips(current_);
    // Only an instance without a reader subscribes to the portal; a given reader is asked again on
    // every resolve.
    if (!reader_)
        watchPortal();
    living.set(this);
}

StudioAppearance::~StudioAppearance()
{
    living.set(previous_);
    if (!previous_)
        return;
    // The one that comes back takes the hover help back, and may have missed a change while this one lived.
    colourToolTips(previous_->current_);
    refresh();
}

StudioAppearance& StudioAppearance::instance()
{
    return living.get();
}

Appearance StudioAppearance::application()
{
    return instance().current_;
}

Appearance StudioAppearance::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // The nearest property wins: a widget forced light inside a window forced dark draws
        // light.
        const QVariant forced = w->property(kForcedProperty);
        if (forced.isValid())
            return forced.toInt() == 1 ? Appearance::dark : Appearance::light;
    }
    return application();
}

void StudioAppearance::force(QWidget* widget, std::optional<Appearance> appearance)
{
    if (!widget)
        return;
    if (appearance)
        widget->setProperty(kForcedProperty, *appearance == Appearance::dark ? 1 : 0);
    else
        widget->setProperty(kForcedProperty, QVariant());
    // Inputs that take their colours from a palette re-tint on their next paint.
    widget->update();
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->update();
}

std::optional<Appearance> StudioAppearance::forced(const QWidget* widget)
{
    const QVariant forced = widget ? widget->property(kForcedProperty) : QVariant();
    if (!forced.isValid())
        return std::nullopt;
    return forced.toInt() == 1 ? Appearance::dark : Appearance::light;
}

void StudioAppearance::refresh()
{
    StudioAppearance& self = instance();
    const Appearance now = self.resolve();
    // An unchanged result repaints nothing and emits nothing.
    if (now == self.current_)
        return;
    self.current_ = now;
    colourToolTips(now);
    for (QWidget* w : QApplication::allWidgets())
        w->update();
    emit self.changed(now);
}

Appearance StudioAppearance::resolve() const
{
    if (auto env = fromEnvironment())
        return *env;
    if (reader_) {
        if (auto desktop = reader_())
            return *desktop;
    } else if (auto desktop = readPortal()) {
        return *desktop;
    }
    if (qApp) {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        // For example, a window colour of #303030 has a lightness near 0.19, so it resolves to
        // dark.
        return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
    }
    return Appearance::light;
}

std::optional<Appearance> StudioAppearance::readPortal() const
{
    // Asked once; later changes arrive through the portal's signal.
    auto* self = const_cast<StudioAppearance*>(this);
    // The flag is set before the call, so a missing bus, a failed call or a timeout is not
    // retried; portal_ stays empty until a signal sets it.
    if (portalRead_)
        return portal_;
    self->portalRead_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A desktop without a portal must not hold up the first window.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    self->portal_ = fromScheme(reply.arguments().constFirst());
    return portal_;
}

void StudioAppearance::watchPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
}

void StudioAppearance::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != "org.freedesktop.appearance" || key != "color-scheme")
        return;
    portal_ = fromScheme(value.variant());
    // Marking it read lets readPortal return the new value without another call.
    portalRead_ = true;
    // An instance a newer one replaced keeps the value but leaves refreshing to the living one.
    if (living.find() == this)
        refresh();
}

bool StudioAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // A palette change can move the lightness fallback, so the living instance resolves again.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && living.find() == this)
        refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace parlane
