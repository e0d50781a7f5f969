// Linux implementations of the host information and Wi-Fi state.
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

#include "SelfHost/SelfHostPlatform.hpp"

namespace mivo {
namespace {

// An unreadable file and an empty one both give an empty string. Trimming removes the newline that
// sysfs values end with.
QString readSysFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

// The interface of the IPv4 default route, from the kernel's routing table.
QString defaultRouteInterface() {
  QFile routes(QStringLiteral("/proc/net/route"));
  if (!routes.open(QIODevice::ReadOnly)) return {};
  // Skips the column headings so that the loop sees only routes.
  routes.readLine();
  while (!routes.atEnd()) {
    const QList<QByteArray> fields = routes.readLine().simplified().split(' ');
    // The first column is the interface and the second the destination in hex; all zeros marks the
    // default route. The first such row wins, without comparing metrics.
    if (fields.size() > 1 && fields[1] == "00000000") return QString::fromLatin1(fields[0]);
  }
  return {};
}

class SystemHostInfo : public SelfHostHostInfo {
 public:
  std::optional<QString> primaryLANAddress() override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    // Frees the list on every way out of the method, so it must stay alive until the loop has
    // finished.
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    const QString preferred = defaultRouteInterface();
    std::optional<QString> chosen, fallback;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      // Interfaces without an address have a null `ifa_addr`, so that test has to come before the
      // family is read.
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
      const unsigned flags = entry->ifa_flags;
      if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
      char text[NI_MAXHOST] = {};
      if (getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
          0)
        continue;
      const QString address = QString::fromLatin1(text);
      // 169.254 addresses are self-assigned when no network configuration was obtained, so they
      // are passed over like loopback.
      if (address.isEmpty() || address.startsWith(QLatin1String("127.")) ||
          address.startsWith(QLatin1String("169.254.")))
        continue;
      if (QString::fromLocal8Bit(entry->ifa_name) == preferred) {
        chosen = address;
      } else if (!fallback) {
        fallback = address;
      }
    }
    return chosen ? chosen : fallback;
  }

  std::optional<QString> rawLocalHostName() override {
    char name[256] = {};
    // Leaves the last byte zero, since `gethostname` need not terminate a name it had to cut.
    if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    // Keeps the part before the first dot: "mypc.lan" becomes "mypc".
    QString host = QString::fromLocal8Bit(name).section(QLatin1Char('.'), 0, 0);
    if (host.isEmpty()) return std::nullopt;
    return host;
  }

  std::optional<QString> computerName() override {
    const QString pretty = readSysFile(QStringLiteral("/etc/machine-info"));
    for (const QString& line : pretty.split(QLatin1Char('\n'))) {
      if (line.startsWith(QLatin1String("PRETTY_HOSTNAME="))) {
        // 16 is the length of "PRETTY_HOSTNAME=". The line `PRETTY_HOSTNAME="Living Room"` gives
        // Living Room; an empty value falls back to the machine's host name.
        QString value = line.mid(16).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
          value = value.mid(1, value.size() - 2);
        if (!value.isEmpty()) return value;
      }
    }
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty()) return std::nullopt;
    return host;
  }

  std::optional<qint64> availableCapacity(const QString& path) override {
    struct statvfs info{};
    if (statvfs(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    // Counts the blocks open to unprivileged users, in units of the fragment size. Both factors
    // are widened first: 2,000,000 blocks of 4096 bytes are 8,192,000,000 bytes, too many for 32
    // bits.
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
  }
};

// Wi-Fi from sysfs (interface and link state) and NetworkManager's command line (the network
// name); a name that cannot be read counts as unknown.
class SystemWiFi : public SelfHostWiFi {
 public:
  // Fills the state step by step and returns what is known so far as soon as a step fails. Can
  // block for up to 1.5 seconds while nmcli runs.
  SelfHostWiFiState current() override {
    SelfHostWiFiState state;
    const QDir net(QStringLiteral("/sys/class/net"));
    QString interface;
    for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      if (QDir(net.filePath(name) + QStringLiteral("/wireless")).exists()) {
        interface = name;
        break;
      }
    }
    if (interface.isEmpty()) return state;
    state.hasInterface = true;
    const QString rfkill = readSysFile(net.filePath(interface) + QStringLiteral("/flags"));
    bool ok = false;
    // The flags are hex text: "0x1003" has the IFF_UP bit set and counts as on, "0x1002" does not.
    // Text that does not parse counts as off.
    state.radioOn = (rfkill.toUInt(&ok, 16) & IFF_UP) != 0 && ok;
    if (!state.radioOn) return state;
    QProcess nmcli;
    nmcli.start(QStringLiteral("nmcli"),
                {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("ACTIVE,SSID"),
                 QStringLiteral("device"), QStringLiteral("wifi")});
    if (!nmcli.waitForFinished(1500) || nmcli.exitCode() != 0) return state;
    for (const QByteArray& line : nmcli.readAllStandardOutput().split('\n')) {
      if (line.startsWith("yes:")) {
        // Drops the four characters of "yes:" and undoes nmcli's escaping of colons, so
        // "yes:Home\:5G" gives "Home:5G".
        const QString name =
            QString::fromUtf8(line.mid(4)).replace(QStringLiteral("\\:"), QStringLiteral(":")).trimmed();
        if (!name.isEmpty()) state.networkName = name;
        break;
      }
    }
    return state;
  }
};

}  // namespace

std::unique_ptr<SelfHostHostInfo> makeSystemHostInfo() { return std::make_unique<SystemHostInfo>(); }
std::unique_ptr<SelfHostWiFi> makeSystemWiFi() { return std::make_unique<SystemWiFi>(); }

}  // namespace mivo
