#pragma once
// Light or dark: the application's appearance and the subtrees that force one.
//
// The application's appearance is, in this order: PARLANE_APPEARANCE ("dark" or "light"), the desktop's
// colour-scheme preference (XDG desktop portal), the application palette's window lightness, else light.
// A widget forced to an appearance passes it to everything inside it. The application's appearance is the
// StudioAppearance that lives: main makes one that reads the portal; tests make their own desktop.

#include <QDBusVariant>
#include <QObject>

#include <functional>
#include <optional>

class QWidget;

namespace parlane {

enum class Appearance { light, dark };

class StudioAppearance : public QObject {
    Q_OBJECT
public:
    // The desktop's preference; none: the XDG desktop portal's.
    using DesktopReader = std::function<std::optional<Appearance>()>;

    // Resolves the application's appearance and is it while it lives (after the QApplication is made); the one
    // that lived before comes back when it goes.
    explicit StudioAppearance(DesktopReader desktop = {});
    ~StudioAppearance() override;

    // The living one; throws std::logic_error when none lives.
    static StudioAppearance& instance();

    // The application's appearance, as last resolved.
    static Appearance application();
    // The appearance `widget` draws in: the nearest forced ancestor (itself included), else the application's.
    static Appearance of(const QWidget* widget);
    // Forces `widget` and everything inside it to `appearance` (nothing lifts the force) and repaints them.
    static void force(QWidget* widget, std::optional<Appearance> appearance);
    static std::optional<Appearance> forced(const QWidget* widget);

    // Resolves the application's appearance again; when it changed, every widget repaints.
    static void refresh();

signals:
    void changed(parlane::Appearance appearance);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    Appearance resolve() const;
    std::optional<Appearance> readPortal() const;
    void watchPortal();
    Q_SLOT void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

    Appearance current_ = Appearance::light;
    std::optional<Appearance> portal_;
    bool portalRead_ = false;
    DesktopReader reader_;
    StudioAppearance* previous_;
};

} // namespace parlane
