// Whether a modal sheet (any open modal popup: a page's sheet, the window's sheet host,
// onboarding) stands in front of a window's content; the window's own shortcuts then wait for it
// to close, since what they open would show under it. Main thread.
#pragma once

class QObject;

namespace mivo {

bool hasOpenModalSheet(const QObject* window);

}  // namespace mivo
