#include "app/sharing/SharingTexts.h"

#include "app/foundation/locale/LanguageSwitcher.h"

namespace sharingtext {

QString text(const char* key, const char* fallback) {
    return LanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

QString fillIn(const QString& format, const QStringList& values) {
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            result.append(c);
            continue;
        }
        const QChar kind = format.at(i + 1);
        if (kind == QLatin1Char('@') || kind == QLatin1Char('d')) {
            if (next < values.size()) {
                result.append(values.at(next));
            }
            ++next;
            ++i;
        } else if (kind == QLatin1Char('%')) {
            result.append(QLatin1Char('%'));
            ++i;
        } else {
            result.append(c);
        }
    }
    return result;
}

}  // namespace sharingtext
