/*
 * Draws the canvas, reading what to show from the editor model and its colours from the theme.
 * paint runs fixed layers from back to front, and the layers convert canvas coordinates to screen
 * pixels through the model's current viewport. Curves, strokes and label text scale with the zoom,
 * while card text, grid dots and highlight rings keep a fixed pixel size. The layers share one
 * painter, so each sets the pen and brush it needs, and changes of clip or opacity sit between
 * save and restore.
 */
#include "Canvas/CanvasPainter.hpp"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "Canvas/CanvasChrome.hpp"

namespace mivo {

namespace {

using Kind = CanvasNode::Kind;
namespace geo = canvasgeo;
namespace chrome = canvaschrome;

// Multiplies the colour's own alpha instead of replacing it, so a colour that is already
// translucent stays lighter in proportion: 0.5 scaled by 0.35 gives 0.175.
QColor alpha(QColor color, double a) {
  color.setAlphaF(static_cast<float>(color.alphaF() * a));
  return color;
}

// Qt wants a whole pixel size above zero, so the size is rounded and held to at least 1; a label
// of size 16 at zoom 0.02 would otherwise round 0.32 down to 0.
QFont pixelFont(const QString& family, double size, QFont::Weight weight) {
  QFont font(family);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  font.setWeight(weight);
  return font;
}

// The curve lies inside the hull of its control points, so a hull off the plane draws nothing.
bool curveVisible(const geo::Curve& curve, const geo::Viewport& view) {
  const QPointF a = view.screenPoint(curve.start), b = view.screenPoint(curve.c1),
                c = view.screenPoint(curve.c2), d = view.screenPoint(curve.end);
  const QRectF hull(QPointF(std::min({a.x(), b.x(), c.x(), d.x()}), std::min({a.y(), b.y(), c.y(), d.y()})),
                    QPointF(std::max({a.x(), b.x(), c.x(), d.x()}), std::max({a.y(), b.y(), c.y(), d.y()})));
  // The 20 pixel margin keeps a curve whose line width or arrowhead may still reach into view. It
  // also gives a flat hull some area: a level connection can have height 0, and QRectF counts an
  // empty rectangle as intersecting nothing.
  return hull.adjusted(-20, -20, 20, 20).intersects(QRectF(QPointF(0, 0), view.size));
}

QPainterPath curvePath(const geo::Curve& curve, const geo::Viewport& view) {
  QPainterPath path(view.screenPoint(curve.start));
  path.cubicTo(view.screenPoint(curve.c1), view.screenPoint(curve.c2), view.screenPoint(curve.end));
  return path;
}

}  // namespace

// These fonts are made once because card text doesn't follow the zoom; paintLabel builds its font
// on every call since that one does.
CanvasPainter::CanvasPainter(const CanvasEditorModel& model, const Theme& theme)
    : model_(model),
      theme_(theme),
      iconFont_(pixelFont(Theme::fontFamily(), 11, QFont::Medium)),
      titleFont_(pixelFont(Theme::fontFamily(), 12, QFont::DemiBold)),
      subtitleFont_(pixelFont(Theme::fontFamily(), 10, QFont::Normal)),
      kindFont_(pixelFont(Theme::fontFamily(), 9, QFont::Medium)),
      removeFont_(pixelFont(Theme::fontFamily(), 11, QFont::Normal)) {}

bool CanvasPainter::highlighted(const CanvasNode& node) const {
  return model_.selection()->isSelected(node.id) || model_.selection()->draggedId() == node.id;
}

QColor CanvasPainter::nodeColor(const CanvasNode& node) const {
  return theme_.color(node.colorHex.value_or(defaultCanvasStrokeHex()));
}

// The order is the stacking order: connections go under the nodes, chips over them so that a card
// can't cover a connection's label or remove glyph, and unfinished strokes, shapes and the marquee
// on top.
void CanvasPainter::paint(QPainter& painter) const {
  painter.setRenderHint(QPainter::Antialiasing);
  paintGrid(painter);
  paintOrigin(painter);
  paintConnections(painter);
  paintNodes(painter);
  paintChips(painter);
  paintPreviews(painter);
}

void CanvasPainter::paintGrid(QPainter& painter) const {
  const geo::Viewport view = model_.geometry();
  const geo::GridDots dots = geo::gridDots(view);
  // Written as a negated test so that a NaN step is refused along with zero and negative ones; the
  // step is a divisor below.
  if (!(dots.step > 0)) return;
  painter.setPen(Qt::NoPen);
  painter.setBrush(alpha(theme_.label(), model_.tools()->snapToGrid() ? 0.08 : 0.035));
  // Dots from the origin up to a step past the view's edge, each placed from its whole index.
  const auto dotsAlong = [&](double origin, double extent) {
    // The extra step in the extent adds the dot past the edge: origin 5, extent 100 and step 20
    // give 115 / 20 = 5.75, rounded up to 6, with dots at 5, 25 and so on to 105.
    return static_cast<int>(std::ceil((extent + dots.step - origin) / dots.step));
  };
  const int columns = dotsAlong(dots.origin.x(), view.size.width());
  const int rows = dotsAlong(dots.origin.y(), view.size.height());
  for (int column = 0; column < columns; ++column)
    for (int row = 0; row < rows; ++row)
      painter.drawEllipse(QPointF(dots.origin.x() + column * dots.step, dots.origin.y() + row * dots.step),
                          0.5, 0.5);
}

void CanvasPainter::paintOrigin(QPainter& painter) const {
  painter.setPen(Qt::NoPen);
  painter.setBrush(alpha(theme_.tertiaryLabel(), 0.55));
  painter.drawEllipse(model_.viewport()->originPoint(), 2, 2);
}

void CanvasPainter::paintConnections(QPainter& painter) const {
  const geo::Viewport view = model_.geometry();
  const QColor color = alpha(theme_.label(), 0.35);
  QPen pen(color, 1.5 * view.zoom, Qt::SolidLine, Qt::RoundCap);
  const std::vector<CanvasNode>& nodes = model_.nodes();
  for (const CanvasConnection& c : model_.connections()) {
    const CanvasNode* from = geo::findNode(nodes, c.fromNodeId);
    const CanvasNode* to = geo::findNode(nodes, c.toNodeId);
    // A connection naming a node that isn't in the list is skipped, since the curve is worked out
    // from both ends.
    if (!from || !to) continue;
    const geo::Curve curve = geo::connectionCurve(*from, *to);
    if (!curveVisible(curve, view)) continue;
    // Set again for each connection, since drawing the arrowhead leaves the painter with no pen
    // and a filled brush.
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curvePath(curve, view));
    const auto head = geo::arrowhead(curve, view);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(head.data(), 3);
  }
  if (const auto& pending = model_.pendingConnection()) {
    QPen dashed(alpha(theme_.accent(), 0.7), 1.5 * view.zoom + 0.5, Qt::CustomDashLine, Qt::RoundCap);
    // Qt measures dash patterns in pen widths, so dividing by the width fixes dashes at 6 pixels
    // and gaps at 4 whatever the zoom. At zoom 1 the width is 2, giving 3 and 2. The 0.5 added
    // above keeps the divisor from shrinking to zero with the zoom.
    const double width = dashed.widthF();
    dashed.setDashPattern({6 / width, 4 / width});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curvePath(geo::pendingCurve(pending->start, pending->current), view));
  }
}

void CanvasPainter::paintNodes(QPainter& painter) const {
  const geo::Viewport view = model_.geometry();
  // Reaches 40 pixels past the view on every side, so that what is drawn outside a node's
  // rectangle, such as the drag shadow or part of the connect handle, doesn't vanish at the edge.
  const QRectF visible(QPointF(-40, -40), view.size + QSizeF(80, 80));
  for (const CanvasNode& node : model_.nodes()) {
    // Labels skip this test because paintLabel sizes their box from the text itself, not from
    // screenRect.
    if (node.kind != Kind::label && !chrome::screenRect(node, view).intersects(visible)) continue;
    switch (node.kind) {
      case Kind::note:
      case Kind::bookmark:
      case Kind::text:
        paintCard(painter, node);
        break;
      case Kind::stroke:
        paintStroke(painter, node);
        break;
      case Kind::shape:
        paintShape(painter, node);
        break;
      case Kind::label:
        paintLabel(painter, node);
        break;
    }
  }
}

// Paints from back to front: shadow, background, clipped contents, outline, connect handle. The
// contents are laid out in fixed pixels inside the box, so a small card shows less text instead of
// smaller text.
void CanvasPainter::paintCard(QPainter& painter, const CanvasNode& node) const {
  const geo::Viewport view = model_.geometry();
  const QRectF box = chrome::screenRect(node, view);
  const bool selected = model_.selection()->isSelected(node.id);
  const bool dragged = model_.selection()->draggedId() == node.id;
  const canvastext::Resolved r = model_.resolve(node);
  QPainterPath shape;
  shape.addRoundedRect(box, 4, 4);
  if (dragged) painter.fillPath(shape.translated(0, 2), alpha(theme_.shadow(), 0.5));
  painter.fillPath(shape,
                   selected ? theme_.unemphasizedSelectedContentBackground() : theme_.textBackground());

  // The clip keeps the contents inside the rounded corners. It is undone before the outline and
  // the handle, since half the outline's width lies outside the shape and the handle sits on the
  // edge.
  painter.save();
  painter.setClipPath(shape);
  const QRectF content =
      box.adjusted(chrome::kCardPadding, chrome::kCardPadding, -chrome::kCardPadding, -chrome::kCardPadding);
  QColor tint = theme_.secondaryLabel();
  switch (r.tint) {
    case canvastext::Tint::accent:
      tint = theme_.accent();
      break;
    case canvastext::Tint::blue:
      tint = theme_.systemBlue();
      break;
    case canvastext::Tint::tertiary:
      tint = theme_.tertiaryLabel();
      break;
    case canvastext::Tint::secondary:
      break;
  }
  double titleLeft = content.left();
  const bool hasThumbnail = r.thumbnailUrl || r.thumbnailMediaObjectId;
  if (hasThumbnail) {
    // The image itself lies over the card (the view's thumbnail layer); this is its placeholder.
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(content.left(), content.top(), 18, 18), 4, 4);
    painter.fillPath(thumb, theme_.unemphasizedSelectedTextBackground());
    titleLeft += 18 + 5;
  } else {
    painter.setFont(iconFont_);
    painter.setPen(tint);
    const QRectF iconRect(content.left(), content.top(), 14, 18);
    painter.drawText(iconRect, Qt::AlignCenter, theme_.glyph(r.icon));
    titleLeft += 14 + 5;
  }
  painter.setFont(titleFont_);
  painter.setPen(theme_.label());
  const QFontMetricsF titleMetrics(titleFont_);
  const QRectF titleRect(titleLeft, content.top(), std::max(0.0, content.right() - titleLeft), 18);
  painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                   titleMetrics.elidedText(r.title, Qt::ElideRight, titleRect.width()));
  if (r.subtitle) {
    painter.setFont(subtitleFont_);
    painter.setPen(theme_.secondaryLabel());
    const double lineHeight = QFontMetricsF(subtitleFont_).lineSpacing();
    // The subtitle starts 22 below the content's top, under the 18 pixel title row, and stops 16
    // above its bottom, clear of the 14 pixel kind row. Content 60 high leaves 22. Three lines is
    // the limit however tall the card, and a card too short gets height zero.
    const QRectF subtitleRect(
        content.left(), content.top() + 22, content.width(),
        std::min(3 * lineHeight, std::max(0.0, content.bottom() - 16 - content.top() - 22)));
    painter.drawText(subtitleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *r.subtitle);
  }
  painter.setFont(kindFont_);
  painter.setPen(theme_.tertiaryLabel());
  painter.drawText(QRectF(content.left(), content.bottom() - 14, content.width(), 14),
                   Qt::AlignLeft | Qt::AlignVCenter, rawValue(node.kind).toUpper());
  painter.setFont(removeFont_);
  painter.drawText(chrome::cardRemoveButton(box), Qt::AlignCenter, theme_.glyph(QStringLiteral("xmark")));
  painter.restore();

  const bool ring = selected || dragged;
  painter.setPen(QPen(ring ? theme_.accent() : theme_.separator(), ring ? 1.5 : 0.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);

  // The connect handle on the trailing edge, brighter while hovered or dragging a connection.
  const auto& pending = model_.pendingConnection();
  const bool active = model_.hoveredNodeId() == node.id || (pending && pending->fromNodeId == node.id);
  // Saved and restored so that the reduced opacity of an idle handle doesn't fade the nodes
  // painted next.
  painter.save();
  painter.setOpacity(active ? 1 : 0.45);
  painter.setPen(QPen(theme_.textBackground(), 1.2));
  painter.setBrush(theme_.accent());
  painter.drawEllipse(chrome::connectHandleCenter(box), chrome::kHandleDiameter / 2,
                      chrome::kHandleDiameter / 2);
  painter.restore();
}

void CanvasPainter::paintStroke(QPainter& painter, const CanvasNode& node) const {
  const geo::Viewport view = model_.geometry();
  const QRectF box = chrome::screenRect(node, view);
  if (node.strokePoints && !node.strokePoints->empty()) {
    const std::vector<CanvasPoint>& points = *node.strokePoints;
    // Stored points are offsets from the box's top left corner, so the stroke moves with its box.
    // At zoom 2 the point (10, 4) lands 20 pixels right of that corner and 8 below it.
    QPainterPath path(box.topLeft() + QPointF(points.front().x, points.front().y) * view.zoom);
    for (std::size_t i = 1; i < points.size(); ++i)
      path.lineTo(box.topLeft() + QPointF(points[i].x, points[i].y) * view.zoom);
    QPen pen(nodeColor(node), node.strokeWidth.value_or(2.5) * view.zoom, Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  if (highlighted(node)) {
    painter.setPen(QPen(theme_.accent(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 4, 4);
  }
}

void CanvasPainter::paintShape(QPainter& painter, const CanvasNode& node) const {
  const geo::Viewport view = model_.geometry();
  const QRectF frame = chrome::screenRect(node, view);
  const double w = node.strokeWidth.value_or(2.5) * view.zoom;
  // A pen is centred on its path, so the box is inset by half the width to keep the outline within
  // the frame. A 100 by 60 frame with a 5 pixel line gives 95 by 55, starting 2.5 in. The floor of
  // 1 keeps the size positive when the line is wider than the frame.
  const QRectF box(frame.left() + w / 2, frame.top() + w / 2, std::max(frame.width() - w, 1.0),
                   std::max(frame.height() - w, 1.0));
  QPen pen(nodeColor(node), w, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // An absent or unknown kind is drawn as a rectangle; a line runs from the top left to the bottom
  // right.
  const QString kind = node.shapeKind.value_or(QStringLiteral("rectangle"));
  if (kind == QLatin1String("ellipse"))
    painter.drawEllipse(box);
  else if (kind == QLatin1String("line"))
    painter.drawLine(box.topLeft(), box.bottomRight());
  else
    painter.drawRect(box);
  if (highlighted(node)) {
    painter.setPen(QPen(theme_.accent(), 1.5));
    painter.drawRoundedRect(frame, 4, 4);
  }
}

void CanvasPainter::paintLabel(QPainter& painter, const CanvasNode& node) const {
  if (model_.editing()->editingTextNodeId() == node.id) return;  // the inline field shows it
  const geo::Viewport view = model_.geometry();
  // The size follows the zoom, so 16 at zoom 1.5 is 24 pixels, and the text has to be measured
  // afresh with that font.
  const QFont font = pixelFont(Theme::fontFamily(), node.fontSize.value_or(16) * view.zoom, QFont::Medium);
  const QString text = node.text.value_or(QString());
  const QFontMetricsF metrics(font);
  const QPointF c = view.screenPoint({node.x, node.y});
  // The node's x and y are the label's centre; the 8 added to each dimension leaves 4 pixels of
  // room on every side.
  const QSizeF size(metrics.horizontalAdvance(text) + 8, metrics.height() + 8);
  const QRectF box(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
  painter.setFont(font);
  painter.setPen(nodeColor(node));
  painter.drawText(box, Qt::AlignCenter, text);
  if (highlighted(node)) {
    painter.setPen(QPen(theme_.accent(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 4, 4);
  }
}

void CanvasPainter::paintChips(QPainter& painter) const {
  const geo::Viewport view = model_.geometry();
  const std::vector<CanvasNode>& nodes = model_.nodes();
  for (const CanvasConnection& c : model_.connections()) {
    if (c.id == model_.editing()->editingConnectionId()) continue;  // the label field shows it
    const CanvasNode* from = geo::findNode(nodes, c.fromNodeId);
    const CanvasNode* to = geo::findNode(nodes, c.toNodeId);
    if (!from || !to) continue;
    const QPointF center = view.screenPoint(geo::connectionMidpoint(*from, *to));
    // Tests just the chip's centre, so the margin of 80 sideways and 20 up and down allows for its
    // extent.
    if (!QRectF(QPointF(-80, -20), view.size + QSizeF(160, 40)).contains(center)) continue;
    const bool hovered = model_.hoveredConnectionId() == c.id;
    const bool labelled = c.label && !c.label->isEmpty();
    const chrome::ChipLayout chip = chrome::chipLayout(c.label, center);
    painter.save();
    painter.setOpacity(hovered || labelled ? 1 : 0.55);
    if (labelled) {
      painter.setPen(QPen(theme_.separator(), 0.5));
      painter.setBrush(theme_.textBackground());
      painter.drawRoundedRect(chip.label, 3, 3);
      painter.setFont(chrome::chipFont());
      painter.setPen(theme_.label());
      painter.drawText(chip.label, Qt::AlignCenter, *c.label);
    } else {
      painter.setFont(pixelFont(Theme::fontFamily(), 8, QFont::Normal));
      painter.setPen(theme_.tertiaryLabel());
      painter.drawText(chip.label, Qt::AlignCenter, theme_.glyph(QStringLiteral("tag")));
    }
    if (hovered) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(theme_.quaternaryLabel());
      painter.drawRoundedRect(chip.remove, 3, 3);
    }
    painter.setFont(pixelFont(Theme::fontFamily(), 8, QFont::Bold));
    painter.setPen(theme_.secondaryLabel());
    painter.drawText(chip.remove, Qt::AlignCenter, theme_.glyph(QStringLiteral("xmark")));
    painter.restore();
  }
}

void CanvasPainter::paintPreviews(QPainter& painter) const {
  const geo::Viewport view = model_.geometry();
  const QColor tool = theme_.color(model_.tools()->toolColorHex());
  const std::vector<CanvasPoint>& points = model_.pendingStrokePoints();
  if (!points.empty()) {
    // Pending points are canvas positions, each mapped by itself, unlike a stored stroke's points,
    // which are relative to its box.
    QPainterPath path(view.screenPoint({points.front().x, points.front().y}));
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(view.screenPoint({points[i].x, points[i].y}));
    painter.setPen(QPen(tool, model_.tools()->toolStrokeWidth() * view.zoom, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  if (const auto shape = model_.pendingShapeRect()) {
    const QRectF r(view.screenPoint(shape->topLeft()), view.screenPoint(shape->bottomRight()));
    painter.setPen(
        QPen(alpha(tool, 0.7), model_.tools()->toolStrokeWidth() * view.zoom, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    switch (model_.tools()->activeTool()) {
      case CanvasEditorTools::Line:
        // The preview follows the drag's direction; the stored box does not keep it.
        painter.drawLine(view.screenPoint(model_.pendingShapeStart().value_or(QPointF())),
                         view.screenPoint(model_.pendingShapeCurrent().value_or(QPointF())));
        break;
      case CanvasEditorTools::Ellipse:
        painter.drawEllipse(r);
        break;
      case CanvasEditorTools::Rectangle:
        painter.drawRect(r);
        break;
      default:
        break;
    }
  }
  if (const auto marquee = model_.marqueeRect()) {
    const QRectF r(view.screenPoint(marquee->topLeft()), view.screenPoint(marquee->bottomRight()));
    painter.setBrush(alpha(theme_.accent(), 0.1));
    painter.setPen(Qt::NoPen);
    painter.drawRect(r);
    // The pen is 1 pixel wide, so the pattern's 4 and 3 are already pixels, without the division
    // paintConnections needs.
    QPen dashed(alpha(theme_.accent(), 0.6), 1, Qt::CustomDashLine);
    dashed.setDashPattern({4, 3});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
  }
}

}  // namespace mivo
