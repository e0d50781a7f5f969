// RelayStub: a local WebSocket relay for tests, on Boost.Beast over a free loopback port. It
// records every upgrade request's headers and whether its device signature verifies (OpenSSL)
// against the key the test names, refuses upgrades with a chosen HTTP status, sends the frames
// the test queues to the connected client and keeps what the client sent. Any thread; the
// server runs on a thread of its own.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace mivo::testing {

class RelayStub {
 public:
  RelayStub();
  ~RelayStub();
  RelayStub(const RelayStub&) = delete;
  RelayStub& operator=(const RelayStub&) = delete;

  quint16 port() const;
  QString url() const;  // ws://127.0.0.1:<port>/v2/companion/relay

  // The device key the signature header must verify with (X9.63, 65 bytes).
  void setDevicePublicKey(const QByteArray& publicKey);
  // 0: accept upgrades.
  void setRefusalStatus(int status);

  int upgradeCount() const;
  std::map<std::string, std::string> lastHeaders() const;
  bool lastSignatureValid() const;
  // Sends to the current client; text unless `binary`.
  void sendFrame(const QByteArray& frame, bool binary = false);
  std::vector<QByteArray> received() const;
  // Called on the server's thread after each frame the client sent was kept; none: nothing.
  void setOnReceived(std::function<void()> callback);
  int closeCode() const;  // of the last close frame received; 0: none
  bool clientConnected() const;
  // Drops the current client without a close frame.
  void dropClient();

 private:
  class Server;
  std::shared_ptr<Server> server_;
};

}  // namespace mivo::testing
