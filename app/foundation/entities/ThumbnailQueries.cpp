#include "app/foundation/entities/Thumbnail.h"
#include "app/foundation/imageURL.h"

QString Thumbnail::thumbnailURLForWidth(int width) const {
    return imageURL::getThumbnailURLForWidth(fileURL(), width);
}
