/*
 * Reads the update settings from a JSON file: a feed address, a signature address and an Ed25519
 * public key. load refuses an unreadable file, non-object JSON, an empty feed or a bad key;
 * application runs load on updates.json under the resources root.
 */
#include "platform/updates/UpdateSettings.h"

#include "platform/crypto/Ed25519.h"
#include "platform/files/FileOps.h"
#include "platform/log/Logger.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace parlane::platform {

namespace {

const Logger& updateSettingsLogger()
{
    static const Logger log("updates");
    return log;
}

} // namespace

std::optional<UpdateSettings> UpdateSettings::load(const std::filesystem::path& file)
{
    // An unreadable file gives no settings and is not logged here.
    const auto text = readFile(file);
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*text));
    if (!document.isObject()) {
        updateSettingsLogger().error("the update settings are not a JSON object; no updates");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    UpdateSettings settings;
    settings.feed = object.value("feed").toString().toStdString();
    // A missing or empty feed means no updater and is returned without a log, unlike the refusals
    // below.
    if (settings.feed.empty())
        return std::nullopt;
    settings.signature = object.value("signature").toString().toStdString();
    // For example, a feed of ".../feed.json" gives ".../feed.json.sig".
    if (settings.signature.empty())
        settings.signature = settings.feed + ".sig";
    // With AbortOnBase64DecodingErrors, malformed base64 makes the decode fail instead of yielding
    // partial bytes.
    const auto key = QByteArray::fromBase64Encoding(object.value("publicKey").toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != qsizetype(kEd25519PublicKeyBytes)) {
        updateSettingsLogger().error("the update settings name a feed but no valid Ed25519 public key; no updates");
        return std::nullopt;
    }
    settings.publicKey.assign(key.decoded.begin(), key.decoded.end());
    return settings;
}

std::optional<UpdateSettings> UpdateSettings::application(const Resources& resources)
{
    return load(resources.root / fileName);
}

} // namespace parlane::platform
