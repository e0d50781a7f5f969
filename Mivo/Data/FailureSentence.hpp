// failureSentence: the sentence a view shows for a failure. The application's own failures keep
// their texts (a ServiceError's user message, any other what()); a failed request is told as what
// happened and what to do, never with the server's code or request id; the core library's errors, whose
// what() is their debug form
// ("MivoCore.MivoError.Transport(message: ...)"), are told as sentences. Any thread.
#pragma once

#include <QString>
#include <exception>

namespace mivo {

QString failureSentence(const std::exception& error);
QString failureSentence(const std::exception_ptr& error);
// The same, for a request's failure in a log line.
QString describeRequestFailure(const std::exception& error);

}  // namespace mivo
