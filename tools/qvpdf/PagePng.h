#pragma once

#include <QImage>
#include <QString>

namespace qvpdf {

// Writes a rendered page to `path` as an opaque RGB PNG, on white where the page is transparent. Favours speed over
// size: the image library's default way (every row filtered five ways to choose the smallest) took nine tenths of
// `qvpdf render` on a page of text, and the files are for looking at and comparing, not for keeping. False when the
// image is empty or the file cannot be written.
bool writePagePng(const QImage& page, const QString& path);

}  // namespace qvpdf
