/*
 * Makes both choices from plain values by narrowing or falling back step by step; list order
 * decides ties, so windows are expected front to back.
 */
#include "Capture/ScreenCaptureChoice.hpp"

namespace mivo {

std::optional<CaptureWindow> frontmostCaptureWindow(const std::vector<CaptureWindow>& windows,
                                                    qint64 ownProcessId,
                                                    std::optional<qint64> frontProcessId) {
  std::vector<const CaptureWindow*> candidates;
  for (const CaptureWindow& window : windows) {
    if (!window.onScreen || window.processId == ownProcessId) continue;
    // Both sides must exceed 40: a 40 by 900 strip is dropped, a 41 by 41 window stays.
    if (window.frame.width() > 40 && window.frame.height() > 40) candidates.push_back(&window);
  }
  std::vector<const CaptureWindow*> front;
  for (const CaptureWindow* window : candidates)
    if (window->processId == frontProcessId) front.push_back(window);
  const std::vector<const CaptureWindow*>& pool = front.empty() ? candidates : front;
  const CaptureWindow* best = nullptr;
  for (const CaptureWindow* window : pool) {
    // Widened before multiplying, so that large frames cannot overflow an int. Of 800 by 600 and
    // 600 by 800, both 480000, the first stays.
    const qint64 area = qint64(window->frame.width()) * window->frame.height();
    if (!best || area > qint64(best->frame.width()) * best->frame.height()) best = window;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<int> captureScreenIndex(const std::vector<QRect>& screens, QPoint pointer, int primary) {
  for (std::size_t i = 0; i < screens.size(); ++i)
    if (screens[i].contains(pointer)) return static_cast<int>(i);
  // A primary index out of range, such as the -1 of a failed search, falls back to screen 0.
  if (primary >= 0 && primary < static_cast<int>(screens.size())) return primary;
  if (!screens.empty()) return 0;
  return std::nullopt;
}

}  // namespace mivo
