// Whether a loosely typed Qt value is one of Qt's number types (Booleans are not numbers), as the
// JSON values and the dates of v2 data read them. Any thread.
#pragma once

#include <QVariant>

namespace mivo {

bool isNumberVariant(const QVariant& value);

}  // namespace mivo
