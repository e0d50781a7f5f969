// The model file downloader and manifest loader over HTTPS. A file is fetched into
// "<resume-data file>.part" and moved to its destination when complete; the resume-data file records the
// address and the server's validator, so a later run asks only for the missing bytes (Range with If-Range)
// and starts over when the file on the server changed. In Wi-Fi-only mode a transfer waits while the network
// is metered. Created anywhere; used on the model manager's thread only (cancel() included).
#pragma once

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <functional>
#include <memory>

#include "Data/OutsideWaits.hpp"
#include "LocalAI/Models/OfflineModelDownloading.hpp"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace mivo {

struct ModelNetworkOptions {
  // Trusted beside the system's certificates (a local test server).
  QList<QSslCertificate> extraCertificates;
  // Whether the current network is metered; default: the system's network information.
  std::function<bool()> isMetered;
  // A transfer that receives nothing for this long fails.
  int idleTimeoutMs = 3'600'000;
  // How often a waiting Wi-Fi-only transfer looks at the network again; a cancel ends the wait.
  int meteredPollMs = 2'000;
};

class HttpModelFileDownloader final : public OfflineModelFileDownloading {
 public:
  explicit HttpModelFileDownloader(ModelNetworkOptions options = {});
  ~HttpModelFileDownloader() override;

  QCoro::Task<void> download(QUrl source, QString destination, QString resumeDataPath, bool wiFiOnly,
                             qint64 expectedBytes, Progress progress) override;
  bool hasPendingTasks(bool wiFiOnly) override { return running_ && runningWiFiOnly_ == wiFiOnly; }
  void cancel() override;

 private:
  QNetworkAccessManager& network();
  ModelNetworkOptions options_;
  std::unique_ptr<QNetworkAccessManager> network_;
  QPointer<QNetworkReply> active_;
  bool running_ = false;
  bool runningWiFiOnly_ = false;
  bool cancelled_ = false;
  std::unique_ptr<OutsideWaits> pauses_ = std::make_unique<OutsideWaits>();  // the metered waits
};

class HttpManifestLoader final : public OfflineModelManifestLoading {
 public:
  explicit HttpManifestLoader(ModelNetworkOptions options = {});
  ~HttpManifestLoader() override;
  QCoro::Task<QByteArray> loadManifest(QUrl url) override;
  void cancel() override;

 private:
  ModelNetworkOptions options_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::unique_ptr<OutsideWaits> loads_ = std::make_unique<OutsideWaits>();  // the loads under way
};

// The request both use: no caches, safe redirects only, the extra certificates trusted.
QNetworkRequest modelRequest(const QUrl& url, const ModelNetworkOptions& options, int timeoutMs);
// Whether the system says the current network is metered (false when it cannot tell).
bool systemNetworkIsMetered();

}  // namespace mivo
