/*
 * Gives text two comparable forms: foldText strips combining marks after canonical decomposition
 * and then case-folds, for matching, while localizedSortKey turns text into ICU collation key
 * bytes from a per-thread collator that is reopened whenever the default QLocale name changes.
 * sortKeyLocaleName reports that same name, so a stored key can be tied to the locale it was made
 * for.
 */
#include "platform/store/TextFolding.h"

#include <QLocale>

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <memory>

namespace store {

QString foldText(const QString& text) {
    // Decomposition splits a precomposed letter such as "ü" into "u" plus a combining mark, so the
    // loop below can drop the mark and keep the base letter.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
            category != QChar::Mark_Enclosing) {
            stripped.append(c);
        }
    }
    // Folding comes after stripping, so "MÜLLER" and "müller" both end as "muller".
    return stripped.toCaseFolded();
}

namespace {

// Lets unique_ptr release a collator through ucol_close when it is replaced or the thread ends.
struct CollatorClose {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// The default QLocale's name, used both to open the collator and to notice that the locale
// changed.
QByteArray localeId() {
    return QLocale().name().toLatin1();
}

// ICU collators are not thread-safe to share; each thread keeps its own.
UCollator* threadCollator() {
    thread_local std::unique_ptr<UCollator, CollatorClose> collator;
    thread_local QByteArray collatorLocale;
    const QByteArray wanted = localeId();
    // Reopens when this thread has no collator yet or the default locale changed since it was
    // opened.
    if (!collator || collatorLocale != wanted) {
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(ucol_open(wanted.constData(), &status));
        if (U_FAILURE(status) || !collator) {
            // Reset first: an ICU call does nothing when the status it is given already holds a
            // failure.
            status = U_ZERO_ERROR;
            collator.reset(ucol_open("", &status));
        }
        // Secondary strength ignores case but keeps accents apart; numeric mode reads digit runs as numbers.
        ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        // Recorded even after the fallback open, so a locale that fails is not retried on every
        // call.
        collatorLocale = wanted;
    }
    return collator.get();
}

}  // namespace

QByteArray localizedSortKey(const QString& text) {
    UCollator* collator = threadCollator();
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    // ucol_getSortKey returns the full length it needs even when the buffer is too short, so a
    // short first try is regrown to that length and the key computed once more.
    QByteArray key(qsizetype(text.size() * 2 + 16), Qt::Uninitialized);
    int length =
        ucol_getSortKey(collator, source, int(text.size()), reinterpret_cast<uint8_t*>(key.data()), int(key.size()));
    if (length > key.size()) {
        key.resize(length);
        length = ucol_getSortKey(collator, source, int(text.size()), reinterpret_cast<uint8_t*>(key.data()),
                                 int(key.size()));
    }
    // The key ends with a zero byte, which is not part of the order.
    key.resize(std::max(0, length - 1));
    return key;
}

QString sortKeyLocaleName() {
    // The same id threadCollator compares against, so it names the locale of keys made now.
    return QString::fromLatin1(localeId());
}

}  // namespace store
