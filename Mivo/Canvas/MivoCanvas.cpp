#include "Canvas/MivoCanvas.hpp"

#include <QUuid>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Data/V2Date.hpp"

namespace mivo {

namespace {

using nlohmann::json;

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double kReferenceOffset = 978307200.0;

constexpr std::array<const char*, 6> kKinds{"note", "bookmark", "text", "stroke", "shape", "label"};

[[noreturn]] void fail(const std::string& path, const char* what) {
  throw CanvasDecodingError(std::string(what) + " at \"" + path + "\"");
}

std::string keyPath(const std::string& path, const char* key) {
  return path.empty() ? std::string(key) : path + "." + key;
}

QString qtext(const json& value) {
  const auto& s = value.get_ref<const std::string&>();
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The member, or nullptr when absent or null.
const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

const json& required(const json& object, const char* key, const std::string& path) {
  const json* value = member(object, key);
  if (!value) fail(keyPath(path, key), "Missing value");
  return *value;
}

void expectObject(const json& value, const std::string& path) {
  if (!value.is_object()) fail(path, "Expected an object");
}

QString requiredText(const json& object, const char* key, const std::string& path) {
  const json& value = required(object, key, path);
  if (!value.is_string()) fail(keyPath(path, key), "Expected text");
  return qtext(value);
}

std::optional<QString> optionalText(const json& object, const char* key, const std::string& path) {
  const json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(keyPath(path, key), "Expected text");
  return qtext(*value);
}

double requiredNumber(const json& object, const char* key, const std::string& path) {
  const json& value = required(object, key, path);
  if (!value.is_number()) fail(keyPath(path, key), "Expected a number");
  return value.get<double>();
}

std::optional<double> optionalNumber(const json& object, const char* key, const std::string& path) {
  const json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) fail(keyPath(path, key), "Expected a number");
  return value->get<double>();
}

const json& requiredArray(const json& object, const char* key, const std::string& path) {
  const json& value = required(object, key, path);
  if (!value.is_array()) fail(keyPath(path, key), "Expected an array");
  return value;
}

const json* optionalArray(const json& object, const char* key, const std::string& path) {
  const json* value = member(object, key);
  if (value && !value->is_array()) fail(keyPath(path, key), "Expected an array");
  return value;
}

double readDate(const json& object, const char* key, const std::string& path, MivoCanvas::DateForm form) {
  const json& value = required(object, key, path);
  if (form == MivoCanvas::DateForm::record) return decodeV2DateMember(value);
  if (!value.is_number()) fail(keyPath(path, key), "Expected a number");
  return value.get<double>() + kReferenceOffset;
}

json writeDate(double epochSeconds, MivoCanvas::DateForm form) {
  if (form == MivoCanvas::DateForm::record) return utf8(formatV2Date(epochSeconds));
  return epochSeconds - kReferenceOffset;
}

std::string indexPath(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

CanvasPoint readPoint(const json& value, const std::string& path) {
  expectObject(value, path);
  return {requiredNumber(value, "x", path), requiredNumber(value, "y", path)};
}

CanvasNode readNode(const json& value, const std::string& path) {
  expectObject(value, path);
  CanvasNode node;
  node.id = requiredText(value, "id", path);
  const auto kind = canvasNodeKind(requiredText(value, "kind", path));
  if (!kind) fail(keyPath(path, "kind"), "Unknown node kind");
  node.kind = *kind;
  node.refId = optionalText(value, "refId", path);
  node.text = optionalText(value, "text", path);
  node.x = requiredNumber(value, "x", path);
  node.y = requiredNumber(value, "y", path);
  node.width = requiredNumber(value, "width", path);
  node.height = requiredNumber(value, "height", path);
  if (const json* points = optionalArray(value, "strokePoints", path)) {
    const std::string pointsPath = keyPath(path, "strokePoints");
    std::vector<CanvasPoint> read;
    read.reserve(points->size());
    for (std::size_t i = 0; i < points->size(); ++i)
      read.push_back(readPoint((*points)[i], indexPath(pointsPath, i)));
    node.strokePoints = std::move(read);
  }
  node.shapeKind = optionalText(value, "shapeKind", path);
  node.colorHex = optionalText(value, "colorHex", path);
  node.strokeWidth = optionalNumber(value, "strokeWidth", path);
  node.fontSize = optionalNumber(value, "fontSize", path);
  return node;
}

CanvasConnection readConnection(const json& value, const std::string& path) {
  expectObject(value, path);
  return {requiredText(value, "id", path), requiredText(value, "fromNodeId", path),
          requiredText(value, "toNodeId", path), optionalText(value, "label", path)};
}

void putText(json& object, const char* key, const std::optional<QString>& text) {
  if (text) object[key] = utf8(*text);
}

void putNumber(json& object, const char* key, const std::optional<double>& number) {
  if (number) object[key] = *number;
}

json writeNode(const CanvasNode& node) {
  json out = json::object();
  out["id"] = utf8(node.id);
  out["kind"] = kKinds[static_cast<std::size_t>(node.kind)];
  putText(out, "refId", node.refId);
  putText(out, "text", node.text);
  out["x"] = node.x;
  out["y"] = node.y;
  out["width"] = node.width;
  out["height"] = node.height;
  if (node.strokePoints) {
    json points = json::array();
    points.get_ref<json::array_t&>().reserve(node.strokePoints->size());
    for (const CanvasPoint& p : *node.strokePoints) points.push_back(json{{"x", p.x}, {"y", p.y}});
    out["strokePoints"] = std::move(points);
  }
  putText(out, "shapeKind", node.shapeKind);
  putText(out, "colorHex", node.colorHex);
  putNumber(out, "strokeWidth", node.strokeWidth);
  putNumber(out, "fontSize", node.fontSize);
  return out;
}

json writeConnection(const CanvasConnection& connection) {
  json out = json::object();
  out["id"] = utf8(connection.id);
  out["fromNodeId"] = utf8(connection.fromNodeId);
  out["toNodeId"] = utf8(connection.toNodeId);
  putText(out, "label", connection.label);
  return out;
}

size_t hashText(const std::optional<QString>& text, size_t seed) {
  return text ? ::qHash(*text, seed) : ::qHash(0x9e37u, seed);
}

size_t hashNumber(const std::optional<double>& number, size_t seed) {
  return number ? ::qHash(*number, seed) : ::qHash(0x7f4au, seed);
}

}  // namespace

QString rawValue(CanvasNode::Kind kind) {
  return QString::fromLatin1(kKinds[static_cast<std::size_t>(kind)]);
}

std::optional<CanvasNode::Kind> canvasNodeKind(const QString& raw) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (raw == QLatin1String(kKinds[i])) return static_cast<CanvasNode::Kind>(i);
  return std::nullopt;
}

CanvasNode CanvasNode::stroke(const std::vector<CanvasPoint>& points, const QString& colorHex,
                              double strokeWidth) {
  CanvasNode node;
  node.id = QStringLiteral("stroke:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  node.kind = Kind::stroke;
  node.colorHex = colorHex;
  node.strokeWidth = strokeWidth;
  if (points.empty()) {
    node.width = node.height = 1;
    node.strokePoints = std::vector<CanvasPoint>{};
    return node;
  }
  double minX = points.front().x, maxX = minX, minY = points.front().y, maxY = minY;
  for (const CanvasPoint& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const double pad = std::max(strokeWidth / 2.0, 2.0);
  std::vector<CanvasPoint> moved;
  moved.reserve(points.size());
  for (const CanvasPoint& p : points) moved.push_back({p.x + pad - minX, p.y + pad - minY});
  node.strokePoints = std::move(moved);
  node.width = 2 * pad + std::max(maxX - minX, 1.0);
  node.height = 2 * pad + std::max(maxY - minY, 1.0);
  node.x = (minX + maxX) / 2;
  node.y = (minY + maxY) / 2;
  return node;
}

QString MivoCanvas::id() const {
  if (firestoreId) return *firestoreId;
  if (docId) return *docId;
  const double whole = std::trunc(createdAt);
  qint64 seconds = 0;
  // Beyond ±2^63 (or not finite) the fallback uses 0.
  if (std::isfinite(whole) && whole > -9.2e18 && whole < 9.2e18) seconds = static_cast<qint64>(whole);
  return userId + QLatin1Char('_') + QString::number(seconds);
}

QByteArray MivoCanvas::encode(DateForm form) const {
  json out = json::object();
  out["userId"] = utf8(userId);
  out["title"] = utf8(title);
  json nodeList = json::array();
  nodeList.get_ref<json::array_t&>().reserve(nodes.size());
  for (const CanvasNode& node : nodes) nodeList.push_back(writeNode(node));
  out["nodes"] = std::move(nodeList);
  if (connections) {
    json list = json::array();
    for (const CanvasConnection& connection : *connections) list.push_back(writeConnection(connection));
    out["connections"] = std::move(list);
  }
  out["createdAt"] = writeDate(createdAt, form);
  out["updatedAt"] = writeDate(updatedAt, form);
  // A non-finite number has no JSON form.
  std::string text;
  try {
    text = out.dump();
  } catch (const json::exception& error) {
    throw CanvasDecodingError(error.what());
  }
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

MivoCanvas MivoCanvas::decode(const QByteArray& text, DateForm form) {
  json root;
  try {
    root = json::parse(text.constData(), text.constData() + text.size());
  } catch (const json::exception&) {
    throw CanvasDecodingError("The data is not valid JSON");
  }
  expectObject(root, std::string());
  MivoCanvas canvas;
  canvas.userId = requiredText(root, "userId", {});
  canvas.title = requiredText(root, "title", {});
  const json& nodes = requiredArray(root, "nodes", {});
  canvas.nodes.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    canvas.nodes.push_back(readNode(nodes[i], indexPath("nodes", i)));
  if (const json* list = optionalArray(root, "connections", {})) {
    std::vector<CanvasConnection> connections;
    connections.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i)
      connections.push_back(readConnection((*list)[i], indexPath("connections", i)));
    canvas.connections = std::move(connections);
  }
  canvas.createdAt = readDate(root, "createdAt", {}, form);
  canvas.updatedAt = readDate(root, "updatedAt", {}, form);
  return canvas;
}

size_t qHash(const CanvasPoint& point, size_t seed) { return qHashMulti(seed, point.x, point.y); }

size_t qHash(const CanvasNode& node, size_t seed) {
  size_t h = qHashMulti(seed, node.id, static_cast<int>(node.kind), node.x, node.y, node.width, node.height);
  h = hashText(node.refId, h);
  h = hashText(node.text, h);
  h = node.strokePoints ? qHashRange(node.strokePoints->begin(), node.strokePoints->end(), h)
                        : ::qHash(0x51u, h);
  h = hashText(node.shapeKind, h);
  h = hashText(node.colorHex, h);
  h = hashNumber(node.strokeWidth, h);
  return hashNumber(node.fontSize, h);
}

size_t qHash(const CanvasConnection& connection, size_t seed) {
  return hashText(connection.label,
                  qHashMulti(seed, connection.id, connection.fromNodeId, connection.toNodeId));
}

}  // namespace mivo
