// DesktopSearchComposition: the part of the capture area built ahead of its place, since the saves
// and the notes write to it from the start: the desktop search index in the cache folder, the
// widget's payload, and the saves' system surfaces over both (thumbnails drawn through the data
// area's image loader). Main thread.
#pragma once

#include <memory>

namespace mivo {

class DataComposition;
class DesktopSearchIndex;
class DesktopSearchSurfaces;
class WidgetDataService;
class WidgetDataWriter;

class DesktopSearchComposition {
 public:
  explicit DesktopSearchComposition(DataComposition& data);
  ~DesktopSearchComposition();
  DesktopSearchComposition(const DesktopSearchComposition&) = delete;
  DesktopSearchComposition& operator=(const DesktopSearchComposition&) = delete;

  DesktopSearchIndex& index() { return *index_; }
  DesktopSearchSurfaces& surfaces() { return *surfaces_; }

 private:
  std::unique_ptr<DesktopSearchIndex> index_;
  std::unique_ptr<WidgetDataWriter> widgetWriter_;
  std::unique_ptr<WidgetDataService> widget_;
  std::unique_ptr<DesktopSearchSurfaces> surfaces_;
};

}  // namespace mivo
