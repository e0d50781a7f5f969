/*
 * Turns the date forms found in v2 data into seconds since 1970 UTC, and writes such seconds back
 * as ISO text. A text is trimmed and then tried as a plain number, as an internet date-time and as
 * the space-separated form; the first reader that accepts it decides. Both date readers match the
 * shape with a pattern, let `parseZone` turn the zone into an offset and let `composeDate` build
 * the instant. A reader that cannot use its input returns none, so a failure moves on to the next
 * form.
 */
#include "Data/V2Date.hpp"

#include <QDateTime>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

#include "Data/NumberVariant.hpp"

namespace mivo {

namespace {

// The unit is told by size alone: 1700000000000 is above the threshold and becomes 1700000000,
// while 1700000000 stays as it is. As seconds the threshold lies in the year 2286; as milliseconds
// it lies in April 1970, so millisecond values up to that day, and negative ones, are taken as
// seconds.
constexpr double kMillisecondThreshold = 1e10;

double fromEpochNumber(double x) { return x > kMillisecondThreshold ? x / 1000.0 : x; }

bool isSpace(char32_t c) { return QChar::isSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// A finite decimal number and nothing else: no "nan", "inf" or hexadecimal forms.
std::optional<double> parseDecimal(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  if (!decimal.match(text).hasMatch()) return std::nullopt;
  const std::string ascii = text.toStdString();
  double value = 0;
  // `from_chars` does not accept a leading plus, although the pattern does, so the sign is stepped
  // over.
  const auto [end, error] =
      std::from_chars(ascii.data() + (ascii[0] == '+' ? 1 : 0), ascii.data() + ascii.size(), value);
  // A well-formed number can still be out of range for a double: "1e999" ends here as none.
  if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Offset in seconds east of UTC from "Z", "+HH", "+HHMM", "+HH:MM" or "+HH:MM:SS".
std::optional<int> parseZone(const QString& zone, bool allowHoursOnly, bool allowColon, bool allowCompact) {
  // The three flags say which spellings the caller's format permits; "Z" is accepted whatever they
  // are.
  if (zone == QLatin1String("Z")) return 0;
  static const QRegularExpression form(QStringLiteral(R"(^([+-])(\d{2})(?:(:?)(\d{2})(?::(\d{2}))?)?$)"));
  const auto m = form.match(zone);
  if (!m.hasMatch()) return std::nullopt;
  const bool hasMinutes = m.capturedLength(4) > 0;
  const bool colon = m.capturedLength(3) > 0;
  if (!hasMinutes && !allowHoursOnly) return std::nullopt;
  if (hasMinutes && colon && !allowColon) return std::nullopt;
  if (hasMinutes && !colon && !allowCompact) return std::nullopt;
  // The pattern alone would let "+0530:15" through, so seconds are refused unless the minutes have
  // a colon too.
  if (m.capturedLength(5) > 0 && !colon) return std::nullopt;
  // Groups that did not take part are empty and convert to 0, so "+05" gives 18000 and "-05:30"
  // gives -19800.
  const int hours = m.captured(2).toInt(), minutes = m.captured(4).toInt(), seconds = m.captured(5).toInt();
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  const int offset = hours * 3600 + minutes * 60 + seconds;
  return m.captured(1) == QLatin1String("-") ? -offset : offset;
}

// Expects groups 1 to 6 of the match to be year, month, day, hour, minute and second, so both date
// patterns must keep that order.
std::optional<double> composeDate(const QRegularExpressionMatch& m, const QString& fraction,
                                  int offsetSeconds) {
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  // The patterns check digits, not ranges: 30 February, hour 24 and second 60 are refused here.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  const QDateTime utc(date, time, Qt::UTC);
  // The fields are first read as if they were UTC. An offset east of UTC is ahead of it, so it is
  // subtracted: 12:00:00+05:30 becomes 06:30:00 UTC.
  double seconds = static_cast<double>(utc.toSecsSinceEpoch()) - offsetSeconds;
  // The fraction is added as a double so that digits beyond milliseconds count. It is added before
  // 1970 as well: 23:59:59.5 on 31 December 1969 is -1 + 0.5 = -0.5.
  if (!fraction.isEmpty()) seconds += (QStringLiteral("0.") + fraction).toDouble();
  return seconds;
}

// yyyy-MM-ddTHH:mm:ss[.fraction] followed by "Z" or "+HH:MM".
std::optional<double> parseInternetDateTime(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})$)"));
  const auto m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const auto zone = parseZone(m.captured(8), false, true, false);
  if (!zone) return std::nullopt;
  return composeDate(m, m.captured(7), *zone);
}

// "yyyy-MM-dd HH:mm:ss[.SSS]" with a required zone in one of the fixed patterns' forms.
std::optional<double> parseFallbackPatterns(const QString& text) {
  // A fraction needs exactly three digits here. With ".12Z" the optional group is skipped and the
  // last group takes ".12Z", which `parseZone` then refuses.
  static const QRegularExpression form(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?:\.(\d{3}))?(\S+)$)"));
  const auto m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const auto zone = parseZone(m.captured(8), true, true, true);
  if (!zone) return std::nullopt;
  return composeDate(m, m.captured(7), *zone);
}

}  // namespace

std::optional<double> parseV2DateText(std::string_view raw) {
  QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  qsizetype begin = 0, end = text.size();
  while (begin < end && isSpace(text.at(begin).unicode())) ++begin;
  while (end > begin && isSpace(text.at(end - 1).unicode())) --end;
  text = text.mid(begin, end - begin);
  if (text.isEmpty()) return std::nullopt;
  // Numbers go first, so a bare "2024" means 2024 seconds after the epoch, not a year.
  if (const auto number = parseDecimal(text)) return fromEpochNumber(*number);
  if (const auto iso = parseInternetDateTime(text)) return iso;
  return parseFallbackPatterns(text);
}

std::optional<double> parseV2Date(const std::optional<QVariant>& value) {
  if (!value) return std::nullopt;
  if (isNumberVariant(*value)) {
    const double x = value->toDouble();
    if (!std::isfinite(x)) return std::nullopt;
    return fromEpochNumber(x);
  }
  if (value->metaType().id() == QMetaType::QString) return parseV2DateText(value->toString().toStdString());
  return std::nullopt;
}

QString formatV2Date(double epochSeconds) {
  // Rounds to the nearest millisecond instead of cutting off: 1.2346 becomes 1235 and prints as
  // 1970-01-01T00:00:01.235Z.
  const auto millis = static_cast<qint64>(std::llround(epochSeconds * 1000.0));
  return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toString(Qt::ISODateWithMs);
}

}  // namespace mivo
