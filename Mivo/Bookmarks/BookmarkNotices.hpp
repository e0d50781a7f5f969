// The texts the saves' toasts and the library's status line say about a refresh and the outbox.
#pragma once

namespace mivo {

// What a refresh cut short after its first page says (%1: the failure).
inline constexpr const char* kPartialRefresh = "Only part of the library was refreshed: %1";
// What a change that waits in the outbox for the server says.
inline constexpr const char* kChangeQueued =
    "Queued: the server cannot be reached; the change is sent when it can.";

}  // namespace mivo
