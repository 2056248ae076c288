/*
 * Formats a fresh QUuid in dashed form, then upper-cases it.
 */
#include "platform/core/Uuid.h"

#include <QUuid>

namespace core {

QString Uuid::create() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace core
