// How the window writes a count: the user's locale's digits and grouping ("100,000"; the C
// locale reads as US English), alone or with its noun ("1 saved item", "100,000 saved items").
// Every count a view shows is written here, in C++ and (through Theme.countText) in QML.
// Any thread.
#pragma once

#include <QString>

namespace mivo {

QString countText(qint64 count);
// The count and the singular noun for one, the plural for any other count.
QString countedText(qint64 count, const QString& singular, const QString& plural);

}  // namespace mivo
