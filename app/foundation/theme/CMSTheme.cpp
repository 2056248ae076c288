/*
 * Loads a server theme and answers its colours and logos. fetchTheme asks ThemeSource for the
 * answer, and handleThemeAnswer checks it, starts one fetchLogo per logo named, and saves the
 * colour texts and the text-shadow flag to the user defaults, from which the constructor restores
 * them at the next start. Every path marks each of the two logos complete exactly once, either at
 * once or when its fetch ends. Logos are read back from protected files through savedLogo, which
 * reuses a kept picture while the file still holds the bytes this theme wrote. Completions hold a
 * QPointer, so one that arrives after the theme is gone does nothing.
 */
#include "app/foundation/theme/CMSTheme.h"

#include "app/foundation/alerts/AlertManager.h"
#include "app/foundation/files/QVProtectedFileManager.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "app/foundation/theme/ThemeSource.h"
#include "app/foundation/values/JsonText.h"
#include "platform/core/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/ui/Device.h"

#include <QBuffer>
#include <QPointer>
#include <QStringList>

#include <initializer_list>

namespace {

using json = nlohmann::json;

// The text under `key`, or nullopt when it is missing, null, not a text or empty: none of those names a file.
std::optional<QString> fileNameOrPath(const json& answer, const char* key) {
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(it->get<std::string>());
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Path components joined by single slashes, the first one keeping its leading slash.
QString joinedPath(std::initializer_list<QString> components) {
    // Trailing slashes are cut from every component and leading ones from all but the first. For
    // example, {"/img/", "160", "/a.png"} gives "/img/160/a.png". An empty first component leaves
    // the path empty, so the next one becomes the first and keeps its leading slash.
    QString path;
    for (const QString& component : components) {
        QString part = component;
        while (part.endsWith(QLatin1Char('/'))) {
            part.chop(1);
        }
        if (path.isEmpty()) {
            path = part;
            continue;
        }
        while (part.startsWith(QLatin1Char('/'))) {
            part.remove(0, 1);
        }
        path += QLatin1Char('/') + part;
    }
    return path;
}

// Only booleans and numbers are read (a number is true when not 0). Text such as "true", null or
// any other value gives `fallback`.
bool truthValue(const json& value, bool fallback) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    return fallback;
}

// Only texts can be colour texts; other values are dropped, so that what is saved is what can be answered.
QVariantMap colorTexts(const QVariantMap& map) {
    QVariantMap texts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString) {
            texts.insert(it.key(), it.value());
        }
    }
    return texts;
}

QVariantMap colorTexts(const json& object) {
    QVariantMap texts;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().is_string()) {
            texts.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
        }
    }
    return texts;
}

// "errors" may be an array or a single value. Entries that are not texts become a JSON excerpt. A
// missing or null entry gives an empty list, which later means no alert is shown.
QStringList errorTexts(const json& answer) {
    QStringList texts;
    const auto it = answer.find("errors");
    if (it == answer.end() || it->is_null()) {
        return texts;
    }
    const auto add = [&texts](const json& entry) {
        texts << (entry.is_string() ? QString::fromStdString(entry.get<std::string>()) : jsontext::excerpt(entry));
    };
    if (!it->is_array()) {
        add(*it);
        return texts;
    }
    for (const json& entry : *it) {
        add(entry);
    }
    return texts;
}

}  // namespace

CMSTheme::CMSTheme(QObject* parent) : Theme(parent) {
    const core::UserDefaults& defaults = core::UserDefaults::standard();
    // Restoring the last saved theme lets colours be answered before any fetch completes. The
    // saved map is filtered again, so only texts are kept.
    m_colorDictionary = colorTexts(defaults.dictionary(QString::fromLatin1(kColorDefaultsKey)));
    m_textShadow = defaults.boolValue(QString::fromLatin1(kTextShadowDefaultsKey));
}

void CMSTheme::fetchTheme() {
    const QPointer<CMSTheme> self(this);
    ThemeSource::shared()->getThemeWithCompletionBlock(
        [self](const json& answer) {
            if (self) {
                self->handleThemeAnswer(answer);
            }
        },
        // The request has logged the error already.
        [self](const Error&) {
            if (self) {
                self->markSetupFailed();
            }
        });
}

void CMSTheme::handleThemeAnswer(const json& answer) {
    // Only the presence of the keys is checked, and only "color" must have a given type.
    // "logo_path" is optional: without it, no logo is fetched.
    const bool wellFormed = answer.is_object() && answer.contains("logo") && answer.contains("success") &&
                            answer.contains("status") && answer.contains("color") && answer["color"].is_object();
    if (!wellFormed) {
        LOG_ERROR(QStringLiteral("malformatted theme response! %1").arg(jsontext::excerpt(answer)));
        markSetupFailed();
        return;
    }

    // The size is a path component: 160 and 800 on a pad, otherwise 80 and 400.
    const bool pad = ui::Device::isPad();
    const QString logoSize = pad ? QStringLiteral("160") : QStringLiteral("80");
    const QString loginLogoSize = pad ? QStringLiteral("800") : QStringLiteral("400");
    const std::optional<QString> logoPath = fileNameOrPath(answer, "logo_path");
    // Logos are fetched before validity is judged, so an answer whose status is not 200 still
    // replaces them.
    if (!logoPath) {
        markLogoSetupCompleted();
        markLoginLogoSetupCompleted();
    } else {
        if (const std::optional<QString> logo = fileNameOrPath(answer, "logo")) {
            fetchLogo(joinedPath({*logoPath, logoSize, *logo}), QString::fromLatin1(kLogoFileName), false);
        } else {
            markLogoSetupCompleted();
        }
        if (const std::optional<QString> loginLogo = fileNameOrPath(answer, "login_screen_logo")) {
            fetchLogo(joinedPath({*logoPath, loginLogoSize, *loginLogo}), QString::fromLatin1(kLoginLogoFileName),
                      true);
        } else {
            markLoginLogoSetupCompleted();
        }
    }

    m_colorDictionary = colorTexts(answer["color"]);
    const auto shadow = answer.find("text_shadow");
    // A missing "text_shadow" means on, and so does a value that is neither boolean nor number.
    // Only false or 0 turns it off.
    m_textShadow = shadow == answer.end() || truthValue(*shadow, true);
    core::UserDefaults& defaults = core::UserDefaults::standard();
    defaults.setValue(QString::fromLatin1(kColorDefaultsKey), m_colorDictionary);
    defaults.setValue(QString::fromLatin1(kTextShadowDefaultsKey), m_textShadow);

    const json& status = answer["status"];
    // The status must be the number 200; the text "200" fails. "success" falls back to false, so a
    // text "true" fails as well.
    const bool valid = truthValue(answer["success"], false) && status.is_number() && status.get<double>() == 200.0;
    if (valid) {
        setupAppearance();
        return;
    }

    // Neither complete nor failed: the saved colours are answered from now on, but the appearance stays as it
    // was until the next setupAppearance.
    const QStringList errors = errorTexts(answer);
    // All the error texts are logged, joined by "; ", but only the first one is shown in the
    // alert.
    const Error error(QString::fromLatin1(kErrorDomain), kErrorInvalidTheme, errors.join(QStringLiteral("; ")));
    LOG_ERROR(error.logText());
    if (!errors.isEmpty()) {
        AlertManager::sharedInstance().forceShowAlertWithTitle(
            LanguageSwitcher::get(QStringLiteral("ERROR"), QStringLiteral("Error")), errors.first(), nullptr,
            LanguageSwitcher::get(QStringLiteral("CANCEL"), QStringLiteral("Cancel")));
    }
}

void CMSTheme::fetchLogo(const QString& path, const QString& fileName, bool loginLogo) {
    const QPointer<CMSTheme> self(this);
    // Runs whether the fetch succeeded, failed or saved nothing, so logo setup always completes.
    // It checks `self` itself, which is why the callers may call it after the theme is gone.
    const auto finish = [self, loginLogo] {
        if (!self) {
            return;
        }
        if (loginLogo) {
            self->markLoginLogoSetupCompleted();
        } else {
            self->markLogoSetupCompleted();
        }
    };
    ThemeSource::shared()->getLogoFromPath(
        path,
        [self, fileName, finish](const QImage& image) {
            // A null image means nothing was fetched (offline): the saved logo stays.
            if (self && !image.isNull()) {
                // The image is encoded in memory so that the same bytes can be written to the file
                // and kept for comparison in savedLogo.
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                Error error;
                // A light compression: the logo is written while the login screen waits for it, and a fast one
                // costs a few kilobytes more on disk.
                constexpr int kFastCompression = 80;
                // When encoding or writing fails, nothing is kept, and the previous file, if any,
                // stays in use.
                if (!image.save(&buffer, "PNG", kFastCompression)) {
                    LOG_ERROR(QStringLiteral("Cannot encode the logo for %1").arg(fileName));
                } else if (!QVProtectedFileManager::sharedInstance().writeProtectedDataToDirectory(
                               QVProtectedFileManager::kDocumentsDirectory, QString(), png, fileName, &error)) {
                    LOG_ERROR(error.logText());
                } else {
                    // As the file reads back: PNG keeps no premultiplied pixels.
                    self->m_keptLogos.insert(
                        fileName, KeptLogo{png, image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                                              : QImage::Format_RGB32)});
                }
            }
            finish();
        },
        [finish](const Error& error) {
            LOG_ERROR(error.logText());
            finish();
        });
}

QImage CMSTheme::logoImage() const {
    const QImage saved = savedLogo(QString::fromLatin1(kLogoFileName));
    // A missing or undecodable file falls back to the base theme's logo.
    return saved.isNull() ? Theme::logoImage() : saved;
}

QImage CMSTheme::loginLogoImage() const {
    const QImage saved = savedLogo(QString::fromLatin1(kLoginLogoFileName));
    return saved.isNull() ? Theme::loginLogoImage() : saved;
}

QImage CMSTheme::savedLogo(const QString& fileName) const {
    const std::optional<QByteArray> data = QVProtectedFileManager::sharedInstance().readProtectedDataFromDirectory(
        QVProtectedFileManager::kDocumentsDirectory, QString(), fileName);
    if (!data) {
        return {};
    }
    // The picture kept of the file this theme wrote, while the file is still that one.
    if (const auto kept = m_keptLogos.constFind(fileName); kept != m_keptLogos.constEnd() && kept->file == *data) {
        return kept->image;
    }
    return QImage::fromData(*data, "PNG");
}

// A "#" or "0x" prefix is dropped, and the result is always opaque. For example, "#FF8800" gives
// (255, 136, 0); "#abc" is read as 0x000abc and gives (0, 10, 188); "0x1a2b3c4d" keeps "2b3c4d".
std::optional<QColor> CMSTheme::colorFromText(const QString& text) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#'))) {
        digits.remove(0, 1);
    } else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits.remove(0, 2);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        // Any other character, such as a space inside the text or a second "#", rejects the whole
        // text.
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'))) {
            return std::nullopt;
        }
    }
    // Only the lowest 24 bits count, and those are the last six digits; cutting there also keeps a long text
    // from overflowing.
    bool ok = false;
    const uint rgb = digits.right(6).toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// A missing key, or a text that colorFromText rejects, gives `fallback`.
QColor CMSTheme::colorForKey(const QString& key, const QColor& fallback) const {
    const auto it = m_colorDictionary.constFind(key);
    if (it == m_colorDictionary.cend()) {
        return fallback;
    }
    return colorFromText(it.value().toString()).value_or(fallback);
}
