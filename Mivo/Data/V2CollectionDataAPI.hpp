// V2CollectionDataAPI: typed access to one named collection of server records. Lists the
// first page of a collection's records and decodes each record's data into the caller's model
// (a record that does not decode is skipped; a non-empty answer of which none decodes fails; a
// page holding more records than asked for fails with PagingOverflow),
// and changes or deletes one record through the core's offline mutation path. A record's
// "updatedAt" is its version on the server, which a change may name as its precondition.
// A model M provides `static M decodeJSON(const QByteArray&)` (dates read with
// decodeV2DateMember) and `QByteArray encodeJSON() const` (dates written with formatV2Date).
// Holds only the request clients; call from the client's (main) thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "Data/ServiceError.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2JSONValue.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

class V2CollectionDataError : public ServiceError {
 public:
  enum class Case { noDecodableRecords };
  explicit V2CollectionDataError(QString collection, V2Server server = V2Server::cloud)
      : collection_(std::move(collection)),
        text_(((server == V2Server::selfHost ? QStringLiteral("The Mivo server returned unreadable ")
                                             : QStringLiteral("Mivo production returned unreadable ")) +
               collection_ + QStringLiteral(" records."))
                  .toStdString()) {}
  Case errorCase() const { return Case::noDecodableRecords; }
  const QString& collection() const { return collection_; }
  QString localizedDescription() const { return QString::fromStdString(text_); }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  QString collection_;
  std::string text_;
};

struct V2CollectionRecordWireDTO {
  QString documentId;
  V2JSONValue data;
  std::optional<double> updatedAt;  // the record's version on the server; none when unreadable
};

// The answer of a records listing, under "records", "items" or "data", with the cursor of the
// next page ("paging.nextCursor", a text; none at the end).
struct V2CollectionRecordsResponseDTO {
  std::vector<V2CollectionRecordWireDTO> records;
  std::optional<QString> nextCursor;
  static V2CollectionRecordsResponseDTO decodeV2(const QByteArray& body);
};

template <class M>
struct V2CollectionRecord {
  QString documentID;
  M model;
  std::optional<double> version;  // the record's "updatedAt" on the server, seconds since 1970
};

template <class M>
struct V2CollectionRecordsPage {
  std::vector<V2CollectionRecord<M>> records;
  std::optional<QString> nextCursor;
};

class V2CollectionDataAPI {
 public:
  explicit V2CollectionDataAPI(V2ProductionAPIClient& client) : client_(client) {}

  template <class M>
  QCoro::Task<std::vector<V2CollectionRecord<M>>> records(QString collection, int limit) {
    V2QueryItems query;
    query.append({QStringLiteral("limit"), QString::number(limit)});
    query.append({QStringLiteral("offset"), QStringLiteral("0")});
    const auto answer = co_await listPage(collection, query, limit);
    co_return decodeRecords<M>(answer.records, collection, client_.server());
  }

  // One page: the first with "offset" 0, the next ones after `cursor`.
  template <class M>
  QCoro::Task<V2CollectionRecordsPage<M>> recordsPage(QString collection, int limit,
                                                      std::optional<QString> cursor) {
    V2QueryItems query;
    query.append({QStringLiteral("limit"), QString::number(limit)});
    if (cursor)
      query.append({QStringLiteral("cursor"), *cursor});
    else
      query.append({QStringLiteral("offset"), QStringLiteral("0")});
    const auto answer = co_await listPage(collection, query, limit);
    V2CollectionRecordsPage<M> page;
    page.records = decodeRecords<M>(answer.records, collection, client_.server());
    page.nextCursor = answer.nextCursor;
    co_return page;
  }

  template <class M>
  QCoro::Task<void> updateRecord(QString collection, QString recordID, M model,
                                 std::optional<QString> title = std::nullopt) {
    QVariantMap body;
    body.insert(QStringLiteral("data"), V2JSONValue::decode(model.encodeJSON()).foundationObject());
    if (title) body.insert(QStringLiteral("title"), *title);
    (void)co_await client_.performCoreMutation(QStringLiteral("PATCH"), recordPath(collection, recordID),
                                               body);
  }

  QCoro::Task<void> deleteRecord(QString collection, QString recordID);

  // Throws V2CollectionDataError when a non-empty answer yields no record.
  template <class M>
  static std::vector<V2CollectionRecord<M>> decodeRecords(const std::vector<V2CollectionRecordWireDTO>& wire,
                                                          const QString& collection,
                                                          V2Server server = V2Server::cloud) {
    std::vector<V2CollectionRecord<M>> records;
    for (const auto& record : wire) {
      const auto kind = record.data.kind();
      if (kind != V2JSONValue::Kind::object && kind != V2JSONValue::Kind::array) continue;
      try {
        records.push_back({record.documentId, M::decodeJSON(record.data.encode()), record.updatedAt});
      } catch (const std::exception&) {
        // A record this model cannot read is left out.
      }
    }
    if (records.empty() && !wire.empty()) throw V2CollectionDataError(collection, server);
    return records;
  }

  static QString recordsPath(const QString& collection);
  static QString recordPath(const QString& collection, const QString& recordID);

 private:
  // One page of `limit` records, read under a record page's cap and checked against the limit
  // (PagingOverflow).
  QCoro::Task<V2CollectionRecordsResponseDTO> listPage(QString collection, V2QueryItems query, int limit);

  V2ProductionAPIClient& client_;
};

}  // namespace mivo
