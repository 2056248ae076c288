/*
 * Draws the kit's named SVG icons from its resource bundle at a fixed square size, registering the
 * bundle once and logging any icon it lacks.
 */
#include "QVPDFKit/QVPDFKitImages.h"

#include "platform/log/Log.h"
#include "platform/ui/SvgImage.h"

// Outside any namespace, where the resource's registration function is declared.
static void registerKitImages() {
    Q_INIT_RESOURCE(QVPDFKitBundle);
}

QImage QVPDFKitImages::icon(const QString& name) {
    // The function-local static runs the registration exactly once, even when the first calls come
    // from several threads at the same time.
    static const bool registered = (registerKitImages(), true);
    Q_UNUSED(registered);
    const QImage image =
        ui::svgImage(QStringLiteral(":/QVPDFKitBundle/images/%1.svg").arg(name), QSize(int(kIconSide), int(kIconSide)));
    if (image.isNull()) {
        LOG_ERROR(QStringLiteral("The kit has no icon %1").arg(name));
    }
    return image;
}
