// Text rules of the library views: the search test (case- and diacritic-insensitive, after the
// user's locale) and the collation of names and types. Pure; any thread (each call builds its
// own collator).
#pragma once

#include <QCollator>
#include <QString>

namespace mivo {

// The text folded for searching: case-folded with the current locale, diacritics removed.
QString searchFolded(const QString& text);
// Whether `needle` occurs in `haystack`, ignoring case and diacritics; an empty needle never does.
bool searchContains(const QString& haystack, const QString& needle);
// The current locale's collator, ignoring case.
QCollator caseInsensitiveCollator();

}  // namespace mivo
