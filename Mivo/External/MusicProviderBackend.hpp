// MusicProviderBackend: the system's own music service (a catalog, a subscription and a player
// on this computer), as the music coordinator sees it: authorisation, catalog playback rights,
// a song search and the player. UnavailableMusicProviderBackend is this platform's form: no
// such service exists here, so it reports itself unavailable and every operation fails.
// Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <stdexcept>
#include <vector>

namespace mivo {

class MusicProviderBackend {
 public:
  enum class Authorization { authorized, denied, notDetermined, restricted, unavailable };
  struct Song {
    QString id;
    QString title;
  };
  virtual ~MusicProviderBackend() = default;
  virtual bool isAvailable() const = 0;
  virtual Authorization currentAuthorization() const = 0;
  virtual QCoro::Task<Authorization> requestAuthorization() = 0;
  // Whether the subscription allows catalog playback; throws when it cannot be read.
  virtual QCoro::Task<bool> canPlayCatalogContent() = 0;
  // Throws on a failed search.
  virtual QCoro::Task<std::vector<Song>> searchSongs(QString term, int limit) = 0;
  virtual QCoro::Task<void> play(Song song) = 0;
  virtual void pause() = 0;
};

class UnavailableMusicProviderBackend : public MusicProviderBackend {
 public:
  static QString message() { return QStringLiteral("Apple Music is not available on this computer."); }
  bool isAvailable() const override { return false; }
  Authorization currentAuthorization() const override { return Authorization::unavailable; }
  QCoro::Task<Authorization> requestAuthorization() override { co_return Authorization::unavailable; }
  QCoro::Task<bool> canPlayCatalogContent() override {
    fail();
    co_return false;
  }
  QCoro::Task<std::vector<Song>> searchSongs(QString, int) override {
    fail();
    co_return {};
  }
  QCoro::Task<void> play(Song) override {
    fail();
    co_return;
  }
  void pause() override {}

 private:
  [[noreturn]] static void fail() { throw std::runtime_error(message().toStdString()); }
};

}  // namespace mivo
