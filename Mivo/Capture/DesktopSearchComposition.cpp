/*
 * Builds the search index, then the widget's writer and service, then the surfaces, which are
 * handed the index and the widget service.
 */
#include "Capture/DesktopSearchComposition.hpp"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <filesystem>

#include "Capture/DesktopSearchIndex.hpp"
#include "Capture/DesktopSearchSurfaces.hpp"
#include "Capture/WidgetDataService.hpp"
#include "Data/DataComposition.hpp"
#include "Data/MivoImageLoader.hpp"

namespace mivo {

DesktopSearchComposition::DesktopSearchComposition(DataComposition& data) {
  const QDir searchFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                          QStringLiteral("/SearchIndex"));
  index_ = std::make_unique<DesktopSearchIndex>(searchFolder.filePath(QStringLiteral("index.sqlite")));
  widgetWriter_ = std::make_unique<WidgetDataWriter>(std::filesystem::path(),
                                                     [] { return QDateTime::currentDateTimeUtc(); });
  widget_ = std::make_unique<WidgetDataService>(*widgetWriter_);
  // The closure holds the image loader by reference, so the data area must outlive the surfaces.
  // Members are destroyed in reverse order, the surfaces before the index and widget they were
  // given.
  surfaces_ = std::make_unique<DesktopSearchSurfaces>(DesktopSearchSurfaces::Dependencies{
      *index_,
      [&images = data.images()](QUrl url, QSize bound) -> QCoro::Task<QImage> {
        co_return co_await images.image(std::move(url), bound);
      },
      searchFolder.filePath(QStringLiteral("Thumbnails")), ThumbnailFolderLimits{}, widget_.get()});
}

// Defined here, where the types the header only declares are complete, as unique_ptr needs to
// delete them.
DesktopSearchComposition::~DesktopSearchComposition() = default;

}  // namespace mivo
