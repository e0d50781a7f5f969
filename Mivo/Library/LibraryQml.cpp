/*
 * Registers the library browser's C++ types with the QML engine under one module name and version.
 */
#include "Library/LibraryQml.hpp"

#include <QtQml>

#include "Library/BookmarkFilterFlowLayout.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/VisibleSavesModel.hpp"

namespace mivo {

void registerLibraryQmlTypes() {
  constexpr auto kModule = "Mivo.Library";
  qmlRegisterType<BookmarkFilterFlowLayout>(kModule, 1, 0, "BookmarkFilterFlowLayout");
  // Uncreatable types can be named in QML and their properties used, but creating one there fails
  // with the given text.
  qmlRegisterUncreatableType<LibraryBrowser>(kModule, 1, 0, "LibraryBrowser",
                                             QStringLiteral("The main window owns the library browser."));
  qmlRegisterUncreatableType<VisibleSavesModel>(kModule, 1, 0, "VisibleSavesModel",
                                                QStringLiteral("The library browser owns its model."));
}

}  // namespace mivo
