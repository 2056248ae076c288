/*
 * Registers each drawing-object class name with the decode function that rebuilds it from a keyed
 * archive, then lets the text object add the classes of the parts it archives.
 */
#include "QVRedlining/QVRedliningArchiveClasses.h"

#include "QVRedlining/QVRedliningCircleObject.h"
#include "QVRedlining/QVRedliningImageObject.h"
#include "QVRedlining/QVRedliningLineObject.h"
#include "QVRedlining/QVRedliningRectObject.h"
#include "QVRedlining/QVRedliningTextObject.h"
#include "platform/core/KeyedArchiver.h"

void addRedliningArchiveClasses(archive::ClassRegistry& registry) {
    registry.add(QStringLiteral("QVRedliningLineObject"), &QVRedliningLineObject::decode);
    registry.add(QStringLiteral("QVRedliningCircleObject"), &QVRedliningCircleObject::decode);
    registry.add(QStringLiteral("QVRedliningRectObject"), &QVRedliningRectObject::decode);
    registry.add(QStringLiteral("QVRedliningTextObject"), &QVRedliningTextObject::decode);
    registry.add(QStringLiteral("QVRedliningImageObject"), &QVRedliningImageObject::decode);
    // Without this call, a drawing file holding text would fail to read on the parts that text
    // objects archive.
    QVRedliningTextObject::addArchiveClasses(registry);
}
