// mivo-extension-host: the browser native-messaging host of the Mivo extension. Answers each
// framed message on standard input with one framed reply on standard output until the input
// ends; a save is appended to the app group's queue, which the application drains, and is on disk
// before its "saved" is written: the messages already waiting on the input are handled together
// and their saves synced once before their replies go out. Standard error (which browsers keep)
// gets one line per message naming only its action. A frame that is too long or cut short ends
// the program with status 1 (after the replies to the messages before it).
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

#include "mivo_safari_extension/app_group_store.hpp"
#include "mivo_safari_extension/handler.hpp"
#include "mivo_safari_extension/native_messaging.hpp"

namespace {

using mivo_safari_extension::Frame;

// The most messages answered together.
constexpr std::size_t kMaxBatch = 256;

void log_line(std::string_view text) {
  std::fprintf(stderr, "mivo-extension-host: %.*s\n", int(text.size()), text.data());
}

// Whether the input has more to read (a frame, or its end) right now.
bool input_waiting() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return ::poll(&input, 1, 0) > 0;
}

}  // namespace

int main() {
  // A browser that goes away shows as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::filesystem::path folder = mivo_safari_extension::default_app_group_folder();
  const mivo_safari_extension::AppendToQueue append =
      [&folder](const mivo_safari_extension::SaveEntry& entry) {
        return mivo_safari_extension::append_to_app_group(folder, entry, false);
      };
  for (;;) {
    std::vector<nlohmann::json> replies;
    std::vector<std::size_t> saves;  // the replies that answer appended saves
    int status = -1;                 // the exit status once the input has ended or was refused
    do {
      const Frame frame = mivo_safari_extension::read_frame(STDIN_FILENO);
      if (frame.kind == Frame::Kind::end) {
        status = 0;
      } else if (frame.kind == Frame::Kind::too_long) {
        log_line("refused a message longer than 1 MiB");
        status = 1;
      } else if (frame.kind == Frame::Kind::truncated) {
        log_line("refused a message cut short");
        status = 1;
      } else if (frame.kind == Frame::Kind::failed) {
        log_line("could not read the next message");
        status = 1;
      } else {
        const std::optional<nlohmann::json> message = mivo_safari_extension::parse_message(frame.body);
        std::string line = "received message: ";
        line += mivo_safari_extension::loggable_action(message);
        log_line(line);
        bool appended = false;
        replies.push_back(mivo_safari_extension::handle_message(
            message, [&append, &appended](const mivo_safari_extension::SaveEntry& entry) {
              const mivo_safari_extension::AppendOutcome outcome = append(entry);
              appended = outcome == mivo_safari_extension::AppendOutcome::appended;
              return outcome;
            }));
        if (appended) saves.push_back(replies.size() - 1);
      }
    } while (status < 0 && replies.size() < kMaxBatch && input_waiting());
    // A save not known to be on disk is not answered "saved".
    if (!saves.empty() && !mivo_safari_extension::sync_app_group(folder)) {
      for (const std::size_t i : saves)
        replies[i] = {{"status", "error"}, {"message", mivo_safari_extension::kQueueUnavailableMessage}};
    }
    for (const nlohmann::json& reply : replies) {
      if (!mivo_safari_extension::write_frame(STDOUT_FILENO, reply.dump())) {
        log_line("could not write the reply");
        return 1;
      }
    }
    if (status >= 0) return status;
  }
}
