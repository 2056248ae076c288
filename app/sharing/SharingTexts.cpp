/*
 * Looks up a text by key in the language tables, with a UTF-8 fallback.
 */
#include "app/sharing/SharingTexts.h"

#include "app/foundation/locale/LanguageSwitcher.h"

namespace sharingtext {

QString text(const char* key, const char* fallback) {
    return LanguageSwitcher::get(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

}  // namespace sharingtext
