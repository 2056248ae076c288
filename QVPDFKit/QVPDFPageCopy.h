#pragma once

#include <QByteArray>
#include <QString>

#include <qpdf/QPDFObjectHandle.hh>

#include <initializer_list>

class QPDF;

// A copy of a file's pages alone, for the pixel engine to draw them from: the copy of a damaged file's pages
// (QVPDFEngines) and the drawable copy (QVPDFDrawableCopy) are both made this way.
//
// Only what the pages reach is copied, into a new document of its own: making a new object in the file's own instance
// (or writing it whole) has qpdf read every object the file's table lists, which on a file of two pages beside
// hundreds of thousands of other objects took seconds and hundreds of megabytes. What the pages reach is walked first,
// within bounds (see copyPages); a file whose pages reach more is refused, never copied for minutes.
namespace qvpdf::pagecopy {

// Copies the pages of `source`, and what they reach, into `copy` (a new, empty document made by emptyPDF) under one
// flat page tree of exactly the pages listed, in order; what a page inherits from the page tree goes onto the page.
// The catalogue entries `catalogueKeys` of `source` go along, with what they reach. False, with `failure` saying why,
// when that reaches more than the copy holds: more than 100,000 items (each dictionary entry and array item counted,
// each indirect object once), or more raw stream bytes than `fileSize` and 64 MB. Throws what qpdf throws.
bool copyPages(QPDF& source, QPDF& copy, qint64 fileSize, std::initializer_list<const char*> catalogueKeys,
               QString* failure);

// `foreign` (an object of another instance) as an object of `copy`: an indirect one through qpdf's copy, which brings
// what it reaches along once (page-tree nodes and other pages left out); a direct one rebuilt item by item, since qpdf
// copies only indirect objects. Throws what qpdf throws.
QPDFObjectHandle copiedInto(QPDF& copy, QPDFObjectHandle foreign);

// How the streams of a copy are written. AsHeld: as the copy holds them, neither decoded nor compressed again, so that
// the copy costs what it copies. Filtered: the same, except that a stream without a filter is written through the
// token filters it was given (form fields' values are written into their appearances so), then compressed.
enum class Streams { AsHeld, Filtered };

// `copy` written into memory. Throws what qpdf throws.
QByteArray written(QPDF& copy, Streams streams = Streams::AsHeld);

}  // namespace qvpdf::pagecopy
