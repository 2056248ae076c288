/*
 * Finds a QR code by comparing its text attribute with the given string, using the store's generic
 * first-match lookup.
 */
#include "app/foundation/entities/QRCode.h"
#include "platform/store/ActiveRecord.h"
#include "platform/store/Predicate.h"

QRCode* QRCode::findCodeWithText(const QString& text, store::Context* context) {
    return store::records::findFirstByAttribute<QRCode>(QStringLiteral("text"), text, context);
}
