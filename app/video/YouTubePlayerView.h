#pragma once

class QUrl;
class QWidget;

namespace youtubeplayer {

// The embed host's player page in a web view under `parent`, loading `address` (part of the web and media module).
QWidget* makePlayerView(const QUrl& embedBase, const QUrl& address, QWidget* parent);

}  // namespace youtubeplayer
