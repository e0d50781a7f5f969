/*
 * Lists and deletes the records of a named collection through the shared client. A listing is
 * fetched under a size cap, decoded into wire records with their data still as loose JSON, and
 * checked against the limit asked for; only then do the header's templates turn that data into a
 * caller's model.
 */
#include "Data/V2CollectionDataAPI.hpp"

#include "Data/JSONCoding.hpp"
#include "Data/PagingRule.hpp"
#include "Data/V2ListEnvelope.hpp"

namespace mivo {

namespace {

V2CollectionRecordWireDTO readWireRecord(const nlohmann::json& value, const coding::CodingPath& path) {
  const coding::ObjectReader row(value, path);
  V2CollectionRecordWireDTO wire;
  wire.documentId = row.requiredText("documentId");
  // A null "data" is kept as null.
  const auto data = value.find("data");
  // Only a missing key fails here. A null passes and is skipped later by decodeRecords, which
  // takes objects and arrays alone.
  if (data == value.end()) coding::keyNotFound(path, "data");
  wire.data = V2JSONValue::fromJson(*data);
  if (const auto version = value.find("updatedAt"); version != value.end())
    wire.updatedAt = coding::parseV2DateValue(*version);
  return wire;
}

}  // namespace

V2CollectionRecordsResponseDTO V2CollectionRecordsResponseDTO::decodeV2(const QByteArray& body) {
  const V2RowReader<V2CollectionRecordWireDTO> read = readWireRecord;
  const nlohmann::json root = coding::parseJSON(body);
  V2CollectionRecordsResponseDTO answer{readListEnvelope(root, "records", "items", false, read),
                                        std::nullopt};
  // The paging is read leniently: a value of another type is passed over.
  if (const auto paging = root.find("paging"); paging != root.end() && paging->is_object())
    if (const auto cursor = paging->find("nextCursor"); cursor != paging->end() && cursor->is_string())
      answer.nextCursor = QString::fromStdString(cursor->get<std::string>());
  return answer;
}

QString V2CollectionDataAPI::recordsPath(const QString& collection) {
  return V2ProductionAPIClient::pathOf(QStringLiteral("collections"), collection, QStringLiteral("records"));
}

QString V2CollectionDataAPI::recordPath(const QString& collection, const QString& recordID) {
  return V2ProductionAPIClient::pathOf(QStringLiteral("collections"), collection, QStringLiteral("records"),
                                       recordID);
}

QCoro::Task<V2CollectionRecordsResponseDTO> V2CollectionDataAPI::listPage(QString collection,
                                                                          V2QueryItems query, int limit) {
  // The cap is worked out from the query, so the query must already hold its limit.
  const qint64 cap = V2ProductionAPIClient::answerCapFor(query, mivo_base::answer_budget::Item::record);
  V2CollectionRecordsResponseDTO answer =
      co_await client_.get<V2CollectionRecordsResponseDTO>(recordsPath(collection), query, cap);
  // A negative limit is raised to 0 first: cast directly, -1 would become the largest size and let
  // a page of any length pass.
  PageWalk::checkPage(answer.records.size(), static_cast<std::size_t>(std::max(limit, 0)),
                      QStringLiteral("records"), client_.server());
  co_return answer;
}

// Sends no body and drops the answer; a failure reaches the caller as the exception of the awaited
// call.
QCoro::Task<void> V2CollectionDataAPI::deleteRecord(QString collection, QString recordID) {
  (void)co_await client_.performCoreMutation(QStringLiteral("DELETE"), recordPath(collection, recordID),
                                             std::nullopt);
}

}  // namespace mivo
