/*
 * Builds a width-specific cover address from the stored fileURL.
 */
#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/values/imageURL.h"

QString Thumbnail::thumbnailURLForWidth(int width) const {
    return imageURL::getThumbnailURLForWidth(fileURL(), width);
}
