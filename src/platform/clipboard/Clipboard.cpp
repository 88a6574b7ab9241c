/*
 * Gives the Clipboard base its defaults, which know no claims or readers and read textAside
 * through the blocking text(), and builds QtClipboard, which goes through its own X11Clipboard on
 * the xcb platform when that connects and through QClipboard otherwise. On X11 each QtClipboard
 * serves one selection: the clipboard one owns the X11Clipboard and a second QtClipboard for the
 * primary selection. Reads, claims and reader queries pass to the X11Clipboard unless a window of
 * Qt's own connection owns the selection, in which case Qt's copy is read instead.
 */
#include "platform/clipboard/Clipboard.h"

#include "platform/clipboard/X11Clipboard.h"
#include "platform/log/Logger.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>

namespace parlane::platform {

QCoro::Task<std::optional<std::string>> Clipboard::textAside() const
{
    co_return text();
}

QCoro::Task<Clipboard::HandOver> Clipboard::handOverToManager(Clock&)
{
    co_return HandOver::notOurs;
}

void Clipboard::setSharedText(SharedText text)
{
    setText(*text);
}

Clipboard* Clipboard::primarySelection()
{
    return nullptr;
}

Clipboard::Claim Clipboard::claim() const
{
    return 0;
}

std::uint64_t Clipboard::markPasteChord()
{
    return 0;
}

bool Clipboard::readBy(Claim, unsigned long, pid_t, std::optional<std::uint64_t>, std::string_view) const
{
    return false;
}

bool Clipboard::knowsReaders() const
{
    return false;
}

bool Clipboard::refusedTo(Claim, unsigned long) const
{
    return false;
}

QtClipboard::QtClipboard() : QtClipboard(X11Clipboard::kSilenceBound)
{
}

QtClipboard::QtClipboard(std::chrono::milliseconds silenceBound)
{
    // On any other platform x11_ stays null and no primary selection is made, so
    // primarySelection() gives null.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    ownX11_ = std::make_unique<X11Clipboard>(silenceBound);
    if (ownX11_->connected()) {
        x11_ = ownX11_.get();
    } else {
        ownX11_.reset();
        Logger("Clipboard").notice("the clipboard goes through Qt's own X connection");
    }
    // The primary gets the X11Clipboard's primary selection, or null when the connection failed,
    // in which case it goes through Qt's Selection mode.
    primary_.reset(new QtClipboard(x11_ ? x11_->primarySelection() : nullptr, QClipboard::Selection));
}

QtClipboard::QtClipboard(X11Clipboard* x11, QClipboard::Mode mode) : x11_(x11), mode_(mode)
{
}

QtClipboard* QtClipboard::primarySelection()
{
    return primary_.get();
}

QtClipboard::~QtClipboard() = default;

Clipboard::Claim QtClipboard::claim() const
{
    // A copy made in one of our own text fields is Qt's, not a claim of ours.
    return x11_ && !qtOwnsSelection() ? x11_->claim() : 0;
}

std::uint64_t QtClipboard::markPasteChord()
{
    return x11_ ? x11_->markPasteChord() : 0;
}

bool QtClipboard::readBy(Claim claim, unsigned long window, pid_t process, std::optional<std::uint64_t> after,
                         std::string_view server) const
{
    return x11_ && x11_->readBy(claim, window, process, after, server);
}

bool QtClipboard::knowsReaders() const
{
    return x11_ && x11_->knowsReaders();
}

bool QtClipboard::refusedTo(Claim claim, unsigned long window) const
{
    return x11_ && x11_->refusedTo(claim, window);
}

bool QtClipboard::qtOwnsSelection() const
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    // Every window a client makes carries the client's resource base in its id.
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    const auto owner = std::uint32_t(x11_->selectionOwner());
    // The owner id masked down to its base bits names its client: with base 0x04000000 and mask
    // 0x001FFFFF, an owner of 0x04000012 is one of ours.
    return owner != XCB_NONE && (owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

std::optional<std::string> QtClipboard::text() const
{
    if (x11_ && !qtOwnsSelection())
        return x11_->text();
    return qtText();
}

QCoro::Task<std::optional<std::string>> QtClipboard::textAside() const
{
    if (x11_ && !qtOwnsSelection()) {
        auto read = x11_->textAside();
        co_return co_await std::move(read);
    }
    co_return qtText();
}

std::optional<std::string> QtClipboard::qtText() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode_);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

void QtClipboard::setText(std::string text)
{
    // Wrapping the text once lets the X11 path keep it without a copy; only the Qt path converts
    // it.
    setSharedText(std::make_shared<const std::string>(std::move(text)));
}

void QtClipboard::setSharedText(SharedText text)
{
    if (x11_)
        x11_->setSharedText(std::move(text));
    else
        QGuiApplication::clipboard()->setText(QString::fromStdString(*text), mode_);
}

void QtClipboard::clear()
{
    if (x11_)
        x11_->clear();
    else
        QGuiApplication::clipboard()->clear(mode_);
}

QCoro::Task<Clipboard::HandOver> QtClipboard::handOverToManager(Clock& clock)
{
    // Without X11 there is nothing of ours to hand over.
    if (!x11_)
        co_return HandOver::notOurs;
    auto handing = x11_->handOverToManager(clock);
    co_return co_await std::move(handing);
}

bool QtClipboard::holds(const std::string& text) const
{
    if (x11_)
        return x11_->holds(text);
    // With no text on the clipboard the empty optional never equals `text`, so that case is false.
    return QtClipboard::text() == text;
}

} // namespace parlane::platform
