// The library browser's view over a browser, in a 1280×800 window of its own, for the tests that
// drive or photograph it: the views fixture's services installed, the window shown. The caller
// checks that the view loaded and waits for the window. Main thread.
#pragma once

#include <QQuickView>
#include <memory>

#include "Data/QmlInstance.hpp"
#include "Library/LibraryBrowser.hpp"
#include "TestSupport.hpp"
#include "ViewsFixture.hpp"

namespace mivo::testing {

inline std::unique_ptr<QQuickView> showLibraryBrowserView(ViewsFixture& views, LibraryBrowser& browser) {
  auto view = std::make_unique<QQuickView>();
  views.install(*view->engine());
  view->setResizeMode(QQuickView::SizeRootObjectToView);
  provideToQml(*view->engine(), browser);
  view->setSource(qmlModuleView(QStringLiteral("Mivo.Library"), QStringLiteral("LibraryBrowserView")));
  view->resize(1280, 800);
  view->show();
  return view;
}

}  // namespace mivo::testing
