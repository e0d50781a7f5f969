/*
 * Converts canvases between their values and JSON, and holds the rules for ids, shown titles,
 * stroke boxes and hashing. Encoding and decoding each take a DateForm, and both directions must
 * use the same one, because dates are text in the record form and numbers in the cache form.
 * Records are read through ObjectReader, which carries the path for its errors, so one bad node
 * makes the whole decode throw. Optional values stay distinct from empty ones on the way out and
 * back, and the hash functions keep that difference too.
 */
#include "Canvas/MivoCanvas.hpp"

#include <QUuid>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "Data/JSONCoding.hpp"
#include "Data/V2Date.hpp"
#include "Data/V2JSONValue.hpp"

namespace mivo {

namespace {

using nlohmann::json;

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double kReferenceOffset = 978307200.0;

// The order must match CanvasNode::Kind, because the enum's value is the index here, both when
// writing and when canvasNodeKind casts an index back. The words are the stored format, so
// changing one makes canvases saved with it unreadable.
constexpr std::array<const char*, 6> kKinds{"note", "bookmark", "text", "stroke", "shape", "label"};

// Line breaks are control characters rather than space separators, so they do not count as blank
// here; a title made of a single line break is shown as it is, not as "Untitled".
bool isBlank(QChar c) { return c.category() == QChar::Separator_Space || c == QLatin1Char('\t'); }

std::string utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

double requiredNumber(const coding::ObjectReader& reader, const char* key) {
  (void)reader.required(key);
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): required() threw for an absent or null member
  return *reader.number(key);
}

// Both branches return seconds since 1970. A cache value of 60 means one minute into 2001 and
// reads as 978307260.
double readDate(const coding::ObjectReader& reader, const char* key, MivoCanvas::DateForm form) {
  if (form == MivoCanvas::DateForm::record) return decodeV2DateMember(reader.required(key));
  return requiredNumber(reader, key) + kReferenceOffset;
}

json writeDate(double epochSeconds, MivoCanvas::DateForm form) {
  if (form == MivoCanvas::DateForm::record) return utf8(formatV2Date(epochSeconds));
  return epochSeconds - kReferenceOffset;
}

CanvasPoint readPoint(const json& value, const coding::CodingPath& path) {
  const coding::ObjectReader reader(value, path);
  return {requiredNumber(reader, "x"), requiredNumber(reader, "y")};
}

CanvasNode readNode(const json& value, const coding::CodingPath& path) {
  const coding::ObjectReader reader(value, path);
  CanvasNode node;
  node.id = reader.requiredText("id");
  // An unknown word leaves by the exception in dataCorrupted, so the dereference of kind after it
  // has a value.
  const auto kind = canvasNodeKind(reader.requiredText("kind"));
  if (!kind) coding::dataCorrupted(reader.pathTo("kind"), QStringLiteral("Unknown node kind"));
  node.kind = *kind;
  node.refId = reader.text("refId");
  node.text = reader.text("text");
  node.x = requiredNumber(reader, "x");
  node.y = requiredNumber(reader, "y");
  node.width = requiredNumber(reader, "width");
  node.height = requiredNumber(reader, "height");
  // An absent list stays absent and an empty one stays empty; equality and hashing tell the two
  // apart.
  node.strokePoints = reader.records("strokePoints", readPoint);
  node.shapeKind = reader.text("shapeKind");
  node.colorHex = reader.text("colorHex");
  node.strokeWidth = reader.number("strokeWidth");
  node.fontSize = reader.number("fontSize");
  return node;
}

CanvasConnection readConnection(const json& value, const coding::CodingPath& path) {
  const coding::ObjectReader reader(value, path);
  return {reader.requiredText("id"), reader.requiredText("fromNodeId"), reader.requiredText("toNodeId"),
          reader.text("label")};
}

// An absent text writes no key, while an empty text writes "". A label whose text was cleared
// therefore comes back as empty and not as absent.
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
    // The json type has no reserve of its own, so the space is reserved on the array inside it; a
    // freehand stroke can hold many points.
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

// An absent value feeds a fixed marker into the hash, so it normally hashes apart from an empty
// text, which operator== also treats as different. A chance collision costs speed, not
// correctness.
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

// The comparison is exact, including case. The caller decides what an unknown word means; readNode
// turns it into a decoding error.
std::optional<CanvasNode::Kind> canvasNodeKind(const QString& raw) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (raw == QLatin1String(kKinds[i])) return static_cast<CanvasNode::Kind>(i);
  return std::nullopt;
}

// The node's x and y are the centre of its box, while the points count from the top-left corner. A
// path from (100, 100) to (400, 100) drawn 2.5 wide has pad 2, so the box is 304 by 5 around (250,
// 100) and the first point is kept as (2, 2).
CanvasNode CanvasNode::stroke(const std::vector<CanvasPoint>& points, const QString& colorHex,
                              double strokeWidth) {
  CanvasNode node;
  node.id = QStringLiteral("stroke:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  node.kind = Kind::stroke;
  node.colorHex = colorHex;
  node.strokeWidth = strokeWidth;
  // front() below needs at least one point. An empty path becomes a 1 by 1 node at the origin with
  // an empty, not absent, list of points.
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
  // The span counts as at least 1, so a single dot or a perfectly straight line still gets a box
  // with some extent on both axes beyond the padding.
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
  // Converting a double outside the range of qint64 is undefined, so the cast is guarded by
  // 9.2e18, just under 2^63 (about 9.223e18). A createdAt of 12.9 for user "u" gives "u_12".
  qint64 seconds = 0;
  // Beyond ±2^63 (or not finite) the fallback uses 0.
  if (std::isfinite(whole) && whole > -9.2e18 && whole < 9.2e18) seconds = static_cast<qint64>(whole);
  return userId + QLatin1Char('_') + QString::number(seconds);
}

// The second loop stops at first, so a title of nothing but blanks ends with both equal. For "\t
// Plan  " first is 2 and last is 6, which leaves "Plan"; blanks inside the title stay.
QString MivoCanvas::displayTitle() const {
  qsizetype first = 0, last = title.size();
  while (first < last && isBlank(title[first])) ++first;
  while (last > first && isBlank(title[last - 1])) --last;
  return first == last ? QStringLiteral("Untitled") : title.mid(first, last - first);
}

QByteArray MivoCanvas::encode(DateForm form) const {
  json out = json::object();
  out["userId"] = utf8(userId);
  out["title"] = utf8(title);
  json nodeList = json::array();
  nodeList.get_ref<json::array_t&>().reserve(nodes.size());
  for (const CanvasNode& node : nodes) nodeList.push_back(writeNode(node));
  out["nodes"] = std::move(nodeList);
  // Absent connections write no key, while an empty list writes []; decode brings back the same
  // difference.
  if (connections) {
    json list = json::array();
    for (const CanvasConnection& connection : *connections) list.push_back(writeConnection(connection));
    out["connections"] = std::move(list);
  }
  out["createdAt"] = writeDate(createdAt, form);
  out["updatedAt"] = writeDate(updatedAt, form);
  if (form == DateForm::cache && serverVersion) out["serverVersion"] = *serverVersion;
  // A non-finite number has no JSON form.
  std::string text;
  try {
    text = out.dump();
  } catch (const json::exception& error) {
    throw V2EncodingError(error.what());
  }
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Neither form carries the stored ids, so the result has none and id() falls back to the user and
// creation time until the caller sets them with setStoredID.
MivoCanvas MivoCanvas::decode(const QByteArray& text, DateForm form) {
  json root;
  try {
    root = json::parse(text.constData(), text.constData() + text.size());
  } catch (const json::exception&) {
    coding::dataCorrupted({}, QStringLiteral("The data is not valid JSON"));
  }
  const coding::ObjectReader reader(root, {});
  MivoCanvas canvas;
  canvas.userId = reader.requiredText("userId");
  canvas.title = reader.requiredText("title");
  canvas.nodes = reader.requiredRecords("nodes", readNode);
  canvas.connections = reader.records("connections", readConnection);
  canvas.createdAt = readDate(reader, "createdAt", form);
  canvas.updatedAt = readDate(reader, "updatedAt", form);
  // Read as optional, so a cached canvas without a version still decodes and simply has none.
  if (form == DateForm::cache) canvas.serverVersion = reader.number("serverVersion");
  return canvas;
}

size_t qHash(const CanvasPoint& point, size_t seed) { return qHashMulti(seed, point.x, point.y); }

// Takes in the same fields as operator==, so equal nodes hash alike. Each step's result seeds the
// next, which makes the order count: a text moved from refId to text changes the hash.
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
