#pragma once

#include <QString>

namespace imageURL {

// The server names a thumbnail ".../<width>/<file>"; this asks for the same thumbnail at another width.
// The result is an absolute path with empty components removed; a path without a "/" gives an empty text
// and logs an error. A whole address (with scheme and host, a cover kept on another server) stays one: only its
// path changes, so its scheme, host, port and query are kept.
QString getThumbnailURLForWidth(const QString& path, int width);

}  // namespace imageURL
