/*
 * Converts resource items between their typed form, a QVariantMap and the library records by
 * writing JSON text with one JSON library and reading it with the other. The list functions apply
 * the single-item conversions in order.
 */
#include "Library/ResourceItemForms.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <nlohmann/json.hpp>

namespace mivo {

QVariantMap resourceItemVariant(const ResourceItem& item) {
  const std::string text = item.encode().dump();
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object().toVariantMap();
}

std::optional<ResourceItem> resourceItemFromVariant(const QVariantMap& map) {
  const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
  // Parsing and decoding both report bad input by throwing; either failure becomes an empty
  // result.
  try {
    return ResourceItem::decode(nlohmann::json::parse(text.toStdString()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<V2LibraryResourceItem> toLibraryItems(const std::vector<ResourceItem>& items) {
  std::vector<V2LibraryResourceItem> out;
  out.reserve(items.size());
  for (const ResourceItem& item : items) out.push_back({resourceItemVariant(item)});
  return out;
}

std::vector<ResourceItem> fromLibraryItems(const std::vector<V2LibraryResourceItem>& items) {
  std::vector<ResourceItem> out;
  out.reserve(items.size());
  // The result can be shorter than the input, so indexes into the two lists need not agree.
  for (const V2LibraryResourceItem& item : items)
    if (auto decoded = resourceItemFromVariant(item.fields)) out.push_back(std::move(*decoded));
  return out;
}

}  // namespace mivo
