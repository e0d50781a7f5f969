/*
 * Parses the encoded model back into a JSON value, so that the request body nests it as an object,
 * not as text.
 */
#include "Data/CollectionRecordWriter.hpp"

#include "Data/V2JSONValue.hpp"

namespace mivo {

QVariantMap collectionRecordBody(const QString& documentId, const std::optional<QString>& title,
                                 const QByteArray& data) {
  const V2JSONValue value = V2JSONValue::decode(data);
  // Valid JSON such as [1] decodes but is refused here.
  if (value.kind() != V2JSONValue::Kind::object)
    throw V2EncodingError("A collection record's data must be a JSON object.");
  QVariantMap body{{QStringLiteral("documentId"), documentId},
                   {QStringLiteral("data"), value.foundationObject()}};
  if (title) body.insert(QStringLiteral("title"), *title);
  return body;
}

}  // namespace mivo
