#include "Data/V2CollectionDataAPI.hpp"

#include "Data/V2ListEnvelope.hpp"

namespace mivo {

namespace {

V2CollectionRecordWireDTO readWireRecord(const nlohmann::json& value, const QString& path) {
  record::expectObject(value, path);
  V2CollectionRecordWireDTO wire;
  wire.documentId = record::requiredText(value, "documentId", path);
  const auto data = value.find("data");
  if (data == value.end())
    throw V2DecodingError(("Missing key at \"" + record::keyPath(path, "data") + "\"").toStdString());
  wire.data = V2JSONValue::fromJson(*data);
  return wire;
}

}  // namespace

V2CollectionRecordsResponseDTO V2CollectionRecordsResponseDTO::decodeV2(const QByteArray& body) {
  const V2RowReader<V2CollectionRecordWireDTO> read = readWireRecord;
  const nlohmann::json root = record::parse(body);
  V2CollectionRecordsResponseDTO answer{readListEnvelope(root, "records", "items", false, read),
                                        std::nullopt};
  if (const auto* paging = record::member(root, "paging"); paging && paging->is_object())
    if (const auto* cursor = record::member(*paging, "nextCursor"); cursor && cursor->is_string())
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

QCoro::Task<void> V2CollectionDataAPI::deleteRecord(QString collection, QString recordID) {
  (void)co_await client_.performCoreMutation(QStringLiteral("DELETE"), recordPath(collection, recordID),
                                             std::nullopt);
}

}  // namespace mivo
