// mivo-extension-host: the browser native-messaging host of the Mivo extension. Answers each
// framed message on standard input with one framed reply on standard output until the input
// ends; a save is appended to the app group's queue, which the application drains. Standard
// error (which browsers keep) gets one line per message naming only its action. A frame that is
// too long or cut short ends the program with status 1.
#include <unistd.h>
#include <csignal>

#include <cstdio>

#include "mivo_safari_extension/app_group_store.hpp"
#include "mivo_safari_extension/handler.hpp"
#include "mivo_safari_extension/native_messaging.hpp"

namespace {

using mivo_safari_extension::Frame;

void log_line(std::string_view text) {
  std::fprintf(stderr, "mivo-extension-host: %.*s\n", int(text.size()), text.data());
}

}  // namespace

int main() {
  // A browser that goes away shows as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::filesystem::path folder = mivo_safari_extension::default_app_group_folder();
  const mivo_safari_extension::AppendToQueue append =
      [&folder](const mivo_safari_extension::SaveEntry& entry) {
        return mivo_safari_extension::append_to_app_group(folder, entry);
      };
  for (;;) {
    const Frame frame = mivo_safari_extension::read_frame(STDIN_FILENO);
    switch (frame.kind) {
      case Frame::Kind::end:
        return 0;
      case Frame::Kind::too_long:
        log_line("refused a message longer than 1 MiB");
        return 1;
      case Frame::Kind::truncated:
        log_line("refused a message cut short");
        return 1;
      case Frame::Kind::failed:
        log_line("could not read the next message");
        return 1;
      case Frame::Kind::message:
        break;
    }
    const std::optional<nlohmann::json> message = mivo_safari_extension::parse_message(frame.body);
    std::string line = "received message: ";
    line += mivo_safari_extension::loggable_action(message);
    log_line(line);
    const nlohmann::json reply = mivo_safari_extension::handle_message(message, append);
    if (!mivo_safari_extension::write_frame(STDOUT_FILENO, reply.dump())) {
      log_line("could not write the reply");
      return 1;
    }
  }
}
