#pragma once

#include <QString>
#include <QStringList>

// The texts of the sharing screens and services: looked up by key in the app's language tables, with the English
// default when a table has none.
namespace sharingtext {

QString text(const char* key, const char* fallback);

// Fills the placeholders "%@" and "%d" of a table text with `values` in order, in one pass: a value is never read
// as a placeholder itself (titles come from the server). "%%" gives "%"; placeholders without a value stay empty.
QString fillIn(const QString& format, const QStringList& values);

}  // namespace sharingtext
