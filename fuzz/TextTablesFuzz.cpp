#include "QVPDFKit/QVPDFLanguageSwitcher.h"
#include "app/foundation/locale/LanguageSwitcher.h"
#include "tests/support/BuildPaths.h"

#include <QDir>
#include <QFile>

#include "fuzz/FuzzTarget.h"
#include <nlohmann/json.hpp>

#include <optional>

namespace {

// What the screens do with a table's texts: fill in the placeholders of the app's texts with server titles and
// numbers, and the page number into the kit's bookmark caption.
void useTexts(const QHash<QString, QString>& table) {
    static const QStringList values{QStringLiteral("Katalog %@ 100%"), QStringLiteral("3")};
    for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
        (void)LanguageSwitcher::fillIn(entry.value(), values);
        QString caption = entry.value();
        (void)caption.replace(QStringLiteral("%d"), QString::number(12));
    }
}

}  // namespace

// The text tables: the app's "lang/<code>.json" and the kit's "<code>.lproj/Localizable.json", read from bytes
// by the readers that read the files. The first byte picks the reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        if (const std::optional<QHash<QString, QString>> table = LanguageSwitcher::textTableFromData(bytes)) {
            useTexts(*table);
        }
    } else {
        useTexts(QVPDFLanguageSwitcher::textTableFromData(bytes));
    }
    return 0;
}

// The shipped tables of both readers and a few made here.
std::vector<QByteArray> fuzz::seeds() {
    std::vector<QByteArray> seeds;
    const QDir shipped(buildpaths::resources() + QStringLiteral("/lang"));
    for (const QString& name : shipped.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(shipped.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            seeds.push_back('\0' + file.readAll());
        }
    }
    // Registers the kit's bundle, whose tables are compiled in.
    (void)QVPDFLanguageSwitcher::getCurrentLanguage();
    for (const char* code : {"de", "en"}) {
        QFile file(QStringLiteral(":/QVPDFKitBundle/%1.lproj/Localizable.json").arg(QLatin1String(code)));
        if (file.open(QIODevice::ReadOnly)) {
            seeds.push_back('\1' + file.readAll());
        }
    }
    const nlohmann::json made{{"PLAIN", "Text"},
                              {"FILLED", "%@ von %@ (%d%%) %x %"},
                              {"PAGE", "Seite %d"},
                              {"NUMBER", 3},
                              {"NESTED", {{"a", "b"}}},
                              {"EMPTY", ""},
                              {"UMLAUT", "Grüße \u00e9\u20ac"}};
    for (const char reader : {'\0', '\1'}) {
        seeds.push_back(reader + QByteArray::fromStdString(made.dump()));
        seeds.push_back(reader + QByteArrayLiteral("[\"not\", \"a\", \"table\"]"));
    }
    return seeds;
}
