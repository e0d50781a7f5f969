// The category-to-symbol tables: which symbol stands for a save's category where the interface
// shows one. The metadata rows, the cards and the library filter each draw categories with a set of
// symbols of their own, kept side by side here. Pure; any thread.
#pragma once

#include <QString>
#include <QStringView>

namespace mivo {

// The design system's symbol of a category (metadata rows): an exact, case-sensitive match of a
// category title; "tag" for anything else.
QString categorySymbolName(QStringView category);
// The symbol on a save's card and row: exact, case-sensitive; "tag.fill" for anything else.
QString categoryCardSymbolName(QStringView category);
// The symbol of a category chip in the library's filter: case-insensitive; "archivebox" for
// anything else.
QString categoryFilterSymbolName(QStringView category);

}  // namespace mivo
