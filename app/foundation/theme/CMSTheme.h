#pragma once

#include "app/foundation/theme/Theme.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <optional>

// The theme the content server hands out: colours, the text-shadow switch and two logos, fetched through
// ThemeSource and kept across restarts (colours and switch in the standard user defaults, logos as PNG files in
// the Documents folder). Until a valid answer replaces them, the saved values (or the built-in defaults) are
// answered. Main thread only.
class CMSTheme : public Theme {
    Q_OBJECT

public:
    inline static constexpr char kColorDefaultsKey[] = "theme_color";
    inline static constexpr char kTextShadowDefaultsKey[] = "text_shadow";
    inline static constexpr char kLogoFileName[] = "logo.png";
    inline static constexpr char kLoginLogoFileName[] = "loginLogo.png";
    // The domain and code of the error logged for a theme answer the server marks as not valid.
    inline static constexpr char kErrorDomain[] = "Theme";
    inline static constexpr int kErrorInvalidTheme = -100;

    // Loads the saved colours and text-shadow switch from the standard user defaults; without a saved switch,
    // text shadows are off.
    explicit CMSTheme(QObject* parent = nullptr);

    // Requests the theme answer and handles it once it arrives. An answer that is not a dictionary or lacks one
    // of "logo", "color", "success" and "status" fails the setup and changes nothing.
    void fetchTheme() override;

    // The saved logo file when there is one, else the image resource.
    QImage logoImage() const override;
    QImage loginLogoImage() const override;
    bool showTextShadow() const override { return m_textShadow; }

    // Colour key to colour text, as the last dictionary answer (or the saved one) gave it.
    QVariantMap colorDictionary() const { return m_colorDictionary; }

    // A colour text: hexadecimal digits after an optional "#" (read as "0x") or "0x", surrounding blanks
    // allowed. Bits 16-23 give red, 8-15 green, 0-7 blue; higher bits are ignored. Anything else (no digits,
    // any character that is not a hexadecimal digit) gives nullopt, and the colour operations then answer
    // their built-in default.
    static std::optional<QColor> colorFromText(const QString& text);

protected:
    QColor colorForKey(const QString& key, const QColor& fallback) const override;

private:
    void handleThemeAnswer(const nlohmann::json& answer);
    void fetchLogo(const QString& path, const QString& fileName, bool loginLogo);
    QImage savedLogo(const QString& fileName) const;

    QVariantMap m_colorDictionary;
    bool m_textShadow = false;
    // The logos as last fetched, with the file written for them: the screens ask for a logo right after it arrives
    // (the login screen's is 800 points wide), and decoding the file again would only give the same picture.
    struct KeptLogo {
        QByteArray file;
        QImage image;
    };
    QHash<QString, KeptLogo> m_keptLogos;
};
