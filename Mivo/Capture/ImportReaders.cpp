/*
 * Turns the bytes of four bookmark formats into one flat list. Each reader checks the size, parses
 * the bytes, then walks a tree (Chrome, Safari), scans tags (HTML) or splits lines (CSV), and
 * hands every link it accepts to a Collector, which gives it an id and stops at the item limit. A
 * link's folder comes from the folder around it, passed down the recursion or kept on a stack, or
 * from a CSV column. Entries that lack what a format needs are left out, while a file that fails
 * as a whole throws and returns no partial list.
 */
#include "Capture/ImportReaders.hpp"
#include "Data/CountText.hpp"

#include <plist/plist.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

namespace mivo {

// The import run record stores this label as its source and reads it back through
// importSourceFromLabel, so a changed label makes records written with the old one unreadable.
QString importSourceLabel(ImportSource source) {
  switch (source) {
    case ImportSource::chrome:
      return QStringLiteral("Chrome");
    case ImportSource::safari:
      return QStringLiteral("Safari");
    case ImportSource::raindrop:
      return QStringLiteral("Raindrop.io");
    case ImportSource::html:
      return QStringLiteral("HTML");
    case ImportSource::csv:
      return QStringLiteral("CSV");
  }
  return {};
}

std::optional<ImportSource> importSourceFromLabel(const QString& label) {
  // A new source must be added to this list as well as to the switch above, or its label is not
  // recognized. The match is exact, case included.
  for (const ImportSource source : {ImportSource::chrome, ImportSource::safari, ImportSource::raindrop,
                                    ImportSource::html, ImportSource::csv})
    if (importSourceLabel(source) == label) return source;
  return std::nullopt;
}

namespace importers {

namespace {

// Deeper folder trees than this are not walked: real bookmark stores stay far below it.
constexpr int kMaxDepth = 200;
// A file grown past its size when it was opened is read on in parts of this many bytes.
constexpr qint64 kReadPart = qint64(1) << 20;

// A random (version 4) identifier from the application's generator; the item ids need no system
// entropy per item, which would cost a system call each.
QUuid randomUuid() {
  std::array<quint32, 4> words{};
  QRandomGenerator::global()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
  std::array<char, 16> bytes{};
  std::memcpy(bytes.data(), words.data(), bytes.size());
  // The high four bits of byte 6 carry the version and the top two of byte 8 the variant; the rest
  // stays random. For example, 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  return QUuid::fromRfc4122(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Collects items up to the limit; one more is an error.
class Collector {
 public:
  explicit Collector(const ImportLimits& limits) : limits_(limits) {}
  void add(ImportedBookmark item) {
    // Tested before adding, so exactly maxItems fit: with 500000 the next item throws, and the
    // reader returns nothing.
    if (std::ssize(items_) >= limits_.maxItems)
      throw ImportError(QStringLiteral("The file holds more than %1 bookmarks; import a smaller export.")
                            .arg(countText(limits_.maxItems)));
    item.id = randomUuid();
    items_.push_back(std::move(item));
  }
  // Leaves the collector without its items, so a reader calls it once, as its last step.
  std::vector<ImportedBookmark> take() { return std::move(items_); }

 private:
  // Held by reference: the limits must outlive the collector, which they do as a parameter of the
  // reader that makes it.
  const ImportLimits& limits_;
  std::vector<ImportedBookmark> items_;
};

QString utf8Text(const QByteArray& bytes) {
  QStringDecoder decode(QStringDecoder::Utf8);
  QString text = decode(bytes);
  // The decoding happens as the result is turned into a QString above, so the error state means
  // something only from here on.
  if (decode.hasError()) throw ImportError(QStringLiteral("The file is not UTF-8 text."));
  return text;
}

void checkSize(const QByteArray& bytes, const ImportLimits& limits) {
  if (bytes.size() > limits.maxFileBytes)
    throw ImportError(QStringLiteral("The file is larger than %1 MB; Mivo cannot import it.")
                          .arg(limits.maxFileBytes >> 20));
}

// The pointer leads into the parsed tree and holds only as long as that tree does. Null stands for
// a missing key.
const nlohmann::json* member(const nlohmann::json& node, const char* key) {
  const auto found = node.find(key);
  return found == node.end() ? nullptr : &*found;
}

std::optional<QString> textMember(const nlohmann::json& node, const char* key) {
  const nlohmann::json* value = member(node, key);
  if (!value || !value->is_string()) return std::nullopt;
  return QString::fromStdString(value->get_ref<const std::string&>());
}

// Adds the node itself if it is a link, then walks its children depth first, which keeps the
// file's order. A missing type equals no text, so such a node is no link, but its children are
// still walked under the folder it was given. A link needs both address and name; an empty name is
// enough.
void walkChrome(const nlohmann::json& node, Collector& into, const std::optional<QString>& folder,
                int depth) {
  if (depth > kMaxDepth) return;
  const std::optional<QString> type = textMember(node, "type");
  const std::optional<QString> name = textMember(node, "name");
  if (type == QLatin1String("url")) {
    const std::optional<QString> url = textMember(node, "url");
    if (url && name) {
      ImportedBookmark item;
      item.url = *url;
      item.title = *name;
      item.folder = folder;
      item.source = ImportSource::chrome;
      if (const nlohmann::json* added = member(node, "date_added"); added && added->is_string())
        item.dateAdded = chromeDate(added->get_ref<const std::string&>());
      into.add(std::move(item));
    }
  }
  const nlohmann::json* children = member(node, "children");
  if (!children || !children->is_array()) return;
  // Checked before any child is walked: a single child that is not an object drops the whole list,
  // not just that child.
  for (const nlohmann::json& child : *children)
    if (!child.is_object()) return;  // children count only as an array of objects
  // A folder replaces the inherited name instead of extending it, so a link in Dev inside Work
  // gets Dev alone. A folder without a name gives its links none.
  const std::optional<QString> inner = type == QLatin1String("folder") ? name : folder;
  for (const nlohmann::json& child : *children) walkChrome(child, into, inner, depth + 1);
}

// Safari's property list through libplist.
struct PlistFree {
  // Frees the whole tree. The nodes that plist_dict_get_item and plist_array_get_item return
  // belong to it, so they are never freed by themselves and must not be used after the root is
  // gone.
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

std::optional<QString> plistText(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  // libplist hands out its own copy of the string, which the caller must free; the QString is made
  // before that.
  char* raw = nullptr;
  plist_get_string_val(node, &raw);
  if (!raw) return std::nullopt;
  QString text = QString::fromUtf8(raw);
  free(raw);  // NOLINT(cppcoreguidelines-no-malloc): libplist's allocation
  return text;
}

// A Safari folder's name as its sidebar shows it.
QString safariFolderName(const QString& title) {
  if (title == QLatin1String("BookmarksBar")) return QStringLiteral("Favorites");
  if (title == QLatin1String("BookmarksMenu")) return QStringLiteral("Bookmarks Menu");
  return title;
}

// Works like walkChrome, with one more state: once a node is titled as the reading list,
// everything below it counts as reading list too, and its links get that folder whatever their
// nearer folders are called.
void walkSafari(plist_t node, Collector& into, bool inReadingList, const std::optional<QString>& folder,
                int depth) {
  if (depth > kMaxDepth || plist_get_node_type(node) != PLIST_DICT) return;
  const std::optional<QString> title = plistText(plist_dict_get_item(node, "Title"));
  const bool readingList = inReadingList || title == QLatin1String("com.apple.ReadingList");
  plist_t address = plist_dict_get_item(node, "URLString");
  if (!address) address = plist_dict_get_item(node, "URIDictionary");
  if (const std::optional<QString> text = plistText(address)) {
    const QUrl url(*text);
    if (url.isValid() && !text->isEmpty()) {
      ImportedBookmark item;
      // Fully encoded, so an é in a path is kept as %C3%A9. The HTML and CSV readers keep the
      // address as written.
      item.url = url.toString(QUrl::FullyEncoded);
      item.title = title ? *title : (url.host().isEmpty() ? QStringLiteral("Untitled") : url.host());
      item.folder = readingList ? std::optional(QStringLiteral("Reading List")) : folder;
      item.source = ImportSource::safari;
      into.add(std::move(item));
    }
  }
  plist_t children = plist_dict_get_item(node, "Children");
  if (!children || plist_get_node_type(children) != PLIST_ARRAY) return;
  const uint32_t count = plist_array_get_size(children);
  for (uint32_t i = 0; i < count; ++i)
    if (plist_get_node_type(plist_array_get_item(children, i)) != PLIST_DICT) return;
  // An untitled node passes on the folder it was given. The reading list's internal title is kept
  // out of the folder names.
  const std::optional<QString> inner =
      title && !title->isEmpty() && !readingList ? std::optional(safariFolderName(*title)) : folder;
  for (uint32_t i = 0; i < count; ++i)
    walkSafari(plist_array_get_item(children, i), into, readingList, inner, depth + 1);
}

// Tags go first, so markup inside a link's text does not end up in its title. If nothing but white
// space is left, the address's host stands in, then "Untitled"; a heading passes no address and so
// goes straight to "Untitled".
QString htmlTitle(QString content, const QString& address) {
  static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
  content.remove(tags);
  content.replace(QLatin1String("&amp;"), QLatin1String("&"));
  content.replace(QLatin1String("&quot;"), QLatin1String("\""));
  content = content.trimmed();
  if (!content.isEmpty()) return content;
  const QString host = QUrl(address).host();
  return host.isEmpty() ? QStringLiteral("Untitled") : host;
}

bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimSpacesAndTabs(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
  while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  return text.mid(start, end - start);
}

// The first of `names` among the header cells; none when none is.
std::optional<qsizetype> column(const QStringList& header, std::initializer_list<const char*> names) {
  // The order of the names decides, not that of the cells: with both "URL" and "url" in the
  // header, "url" wins. Case counts, so "Url" matches neither.
  for (const char* name : names) {
    const qsizetype at = header.indexOf(QLatin1String(name));
    if (at >= 0) return at;
  }
  return std::nullopt;
}

}  // namespace

QByteArray readFile(const QString& path, const ImportLimits& limits) {
  QFile file(path);
  if (!file.exists())
    throw ImportError(QStringLiteral("The file “%1” does not exist.").arg(QFileInfo(path).fileName()));
  if (file.size() > limits.maxFileBytes)
    throw ImportError(QStringLiteral("The file is larger than %1 MB; Mivo cannot import it.")
                          .arg(limits.maxFileBytes >> 20));
  if (!file.open(QIODevice::ReadOnly))
    throw ImportError(QStringLiteral("The file “%1” could not be opened: %2")
                          .arg(QFileInfo(path).fileName(), file.errorString()));
  // Read as long as the file is, and at most one byte past the limit: a file that grew meanwhile
  // is still refused, and a small file takes no buffer of the limit's size.
  QByteArray bytes;
  bytes.reserve(std::min(file.size(), limits.maxFileBytes) + 1);
  while (bytes.size() <= limits.maxFileBytes) {
    // The last part may reach one byte past the limit, which ends the loop and makes checkSize
    // refuse the file. An empty part means there is nothing more to read.
    const QByteArray part = file.read(std::min(kReadPart, limits.maxFileBytes + 1 - bytes.size()));
    if (part.isEmpty()) break;
    bytes += part;
  }
  checkSize(bytes, limits);
  return bytes;
}

std::optional<QString> chromeBookmarksFile(const QString& configHome) {
  for (const char* browser : {"google-chrome", "chromium"}) {
    QString path =
        QDir(configHome).filePath(QString::fromLatin1(browser) + QStringLiteral("/Default/Bookmarks"));
    if (QFileInfo(path).isFile()) return path;
  }
  return std::nullopt;
}

std::optional<QDateTime> chromeDate(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes a minus but no plus sign, so a leading plus is stepped over first.
  if (first != last && *first == '+') ++first;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // The end must be the text's end, so "12a" gives none, as do an empty text and a number too
  // large for 64 bits.
  if (error != std::errc() || end != last || first == last) return std::nullopt;
  constexpr std::int64_t kEpochOffset = 11644473600000000;
  // Below this bound the subtraction would overflow. Otherwise "11644473601500000" leaves 1500000
  // microseconds, which gives 1 second after the start of 1970; the fraction is dropped.
  if (value < std::numeric_limits<std::int64_t>::min() + kEpochOffset) return std::nullopt;
  const std::int64_t seconds = (value - kEpochOffset) / 1000000;
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

std::vector<ImportedBookmark> readChrome(const QByteArray& json, const ImportLimits& limits) {
  checkSize(json, limits);
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(json.begin(), json.end());
  } catch (const nlohmann::json::parse_error&) {
    throw ImportError(QStringLiteral("The bookmark file is not valid JSON."));
  }
  const nlohmann::json* roots = root.is_object() ? member(root, "roots") : nullptr;
  if (!roots || !roots->is_object()) throw ImportError(QString::fromLatin1(kParseFailedMessage));
  Collector into(limits);
  // Values under "roots" that are not objects are passed over. Each root is walked as a node of
  // its own, so links directly in it get its name if it is a folder.
  for (const auto& [key, node] : roots->items())
    if (node.is_object()) walkChrome(node, into, std::nullopt, 0);
  return into.take();
}

std::vector<ImportedBookmark> readSafari(const QByteArray& data, const ImportLimits& limits) {
  checkSize(data, limits);
  plist_t parsed = nullptr;
  plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
  // Takes ownership at once, so the tree is freed on every way out, also when the collector
  // throws.
  const PlistPtr root(parsed);
  if (!root) throw ImportError(QStringLiteral("The bookmark file is not a property list."));
  if (plist_get_node_type(root.get()) != PLIST_DICT)
    throw ImportError(QString::fromLatin1(kParseFailedMessage));
  Collector into(limits);
  walkSafari(root.get(), into, false, std::nullopt, 0);
  return into.take();
}

std::vector<ImportedBookmark> readHTML(const QByteArray& utf8, const ImportLimits& limits) {
  checkSize(utf8, limits);
  const QString text = utf8Text(utf8);
  // A link, a folder's heading, or the start or end of a folder's list.
  static const QRegularExpression token(
      QStringLiteral("<A\\s+[^>]*HREF\\s*=\\s*[\"']([^\"']+)[\"'][^>]*>(.*?)</A>|<H3\\b[^>]*>(.*?)</H3>|<(/"
                     "?)DL\\b[^>]*>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  Collector into(limits);
  // The open lists, each with the folder it belongs to (none for the outermost one).
  std::vector<std::optional<QString>> folders;
  std::optional<QString> heading;
  // A heading waits in `heading` until the next list opens and takes it. For DL, H3 Dev, DL, link
  // x, closing DL, link y, the stack goes from [none] to [none, Dev], so x gets Dev; the closing
  // tag brings it back to [none], and y gets no folder.
  for (QRegularExpressionMatchIterator it = token.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    if (match.captured(0).startsWith(QLatin1String("<H3"), Qt::CaseInsensitive)) {
      heading = htmlTitle(match.captured(3), QString());
      continue;
    }
    if (match.captured(0).startsWith(QLatin1String("<DL"), Qt::CaseInsensitive)) {
      folders.push_back(std::exchange(heading, std::nullopt));
      continue;
    }
    // Group 4 is the slash of a closing DL and is empty for a link, so whatever gets past this
    // test is a link. A closing tag with no open list is ignored.
    if (match.capturedLength(4) > 0) {
      if (!folders.empty()) folders.pop_back();
      continue;
    }
    const QString address = match.captured(1).trimmed();
    if (address.isEmpty() || !QUrl(address).isValid()) continue;
    ImportedBookmark item;
    item.url = address;
    item.title = htmlTitle(match.captured(2), address);
    // Searched from the innermost list outwards: a list opened without a heading does not hide the
    // folder around it, so [Dev, none] still gives Dev.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
      if (*folder) {
        item.folder = *folder;
        break;
      }
    item.source = ImportSource::html;
    into.add(std::move(item));
  }
  return into.take();
}

QStringList splitCSVLine(const QString& line) {
  QStringList cells;
  QString cell;
  cell.reserve(line.size());
  bool quoted = false;
  // For a,"b, c" ,d the comma after b is inside quotes and stays, giving the three cells a, then
  // b, c, then d. Trimming comes after the quotes are dropped, so it also takes spaces at the ends
  // inside them.
  for (const QChar c : line) {
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u',' && !quoted) {
      cells << trimSpacesAndTabs(cell);
      cell.truncate(0);  // keeps its capacity for the next cell
    } else {
      cell += c;
    }
  }
  // The last cell has no comma after it. An empty line thus gives one empty cell, and "a," gives
  // two.
  cells << trimSpacesAndTabs(cell);
  return cells;
}

std::vector<ImportedBookmark> readCSV(const QByteArray& utf8, ImportSource source,
                                      const ImportLimits& limits) {
  checkSize(utf8, limits);
  const QString text = utf8Text(utf8);
  // Views into `text`, which must stay unchanged while they are used; a line is copied only when
  // it is split.
  std::vector<QStringView> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!isLineBreak(text[i])) continue;
    lines.push_back(QStringView(text).mid(start, i - start));
    start = i + 1;
  }
  lines.push_back(QStringView(text).mid(start));
  // A text without a line break is refused, while a header followed by a break makes two lines and
  // gives an empty list.
  if (lines.size() < 2) throw ImportError(QString::fromLatin1(kParseFailedMessage));
  const QStringList header = splitCSVLine(lines.front().toString());
  // The first line is taken as the header whatever it holds. Without known names the address is
  // column 0 and the title column 1, but folder and tags are read only from a named column.
  const qsizetype urlColumn = column(header, {"url", "URL"}).value_or(0);
  const qsizetype titleColumn = column(header, {"title", "Title"}).value_or(1);
  const std::optional<qsizetype> folderColumn = column(header, {"folder", "Folder"});
  const std::optional<qsizetype> tagsColumn = column(header, {"tags", "Tags"});
  Collector into(limits);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Each character of a CR LF pair ends a line, so an empty line lies between two such rows.
    if (lines[i].isEmpty()) continue;
    const QStringList cells = splitCSVLine(lines[i].toString());
    // A row must reach both columns: with title in 0 and address in 1, a row of one cell is left
    // out, and one of two cells is kept even if the header also names a folder in column 2.
    if (cells.size() <= std::max(urlColumn, titleColumn)) continue;
    ImportedBookmark item;
    item.url = cells[urlColumn];
    item.title = cells[titleColumn];
    if (folderColumn && cells.size() > *folderColumn) item.folder = cells[*folderColumn];
    if (tagsColumn && cells.size() > *tagsColumn) {
      QStringList tags = cells[*tagsColumn].split(u',');
      for (QString& tag : tags) tag = trimSpacesAndTabs(tag);
      item.tags = std::move(tags);
    }
    item.source = source;
    into.add(std::move(item));
  }
  return into.take();
}

}  // namespace importers

}  // namespace mivo
