// The application's version as the server is told it ("x-mivo-app-version", by the request client
// and by the core's own requests alike): the bundle's version of two or three numbers, as three,
// else "1.0.16". Any thread.
#pragma once

#include <QString>

namespace mivo {

QString appVersionHeaderFor(const QString& bundleVersion);

}  // namespace mivo
