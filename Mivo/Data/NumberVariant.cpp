/*
 * Judges a QVariant by its stored type without converting it, so the text "12", a bool and an
 * invalid variant all give false.
 */
#include "Data/NumberVariant.hpp"

namespace mivo {

bool isNumberVariant(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

}  // namespace mivo
