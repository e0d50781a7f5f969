// Which links the media ingestion handles (the "selfHost.ingest.hosts" list or the fifteen
// default domains), which platform an ingested post came from, and the user's sentence for a
// downloader failure. Failure texts never quote a link's query or path or a file path of this
// machine, so signed media addresses and cookie paths stay out of a save. No state; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <utility>

namespace mivo {

class UserDefaults;

inline constexpr const char* kIngestHostsKey = "selfHost.ingest.hosts";

namespace ingesthosts {

const QStringList& defaultIngestHosts();
QStringList ingestHosts(const UserDefaults& defaults);
bool handlesHost(const QStringList& hosts, const QUrl& url);
// (platform identifier, display label) for a downloader extractor key.
std::optional<std::pair<QString, QString>> platformForExtractorKey(const std::optional<QString>& key);

QString loginRequiredMessage(bool savedLogin);
// The user's sentence for the downloader's standard error of a failed run.
QString classifyToolFailure(const QString& failure, bool savedLogin);
// Whether a failure sentence names a failure that another attempt cannot mend.
bool isPermanentFailureMessage(const QString& message);
// `text` with every web address cut to its scheme and host and every absolute file path elided.
QString scrubToolText(const QString& text);

}  // namespace ingesthosts

}  // namespace mivo
