// Lenient reading of untyped v2 answers: the list of objects, or the object, under the first
// of a few candidate keys, also inside "data". Never fails; any thread.
#pragma once

#include <QVariant>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <vector>

namespace mivo {

// The answer of the untyped request layer as JSON (null for a value without a JSON form).
nlohmann::json answerJSON(const QVariant& answer);
// The value itself when it is an array of objects, else the first key holding one, else the
// same search inside "data"; empty when there is none.
std::vector<nlohmann::json> jsonObjectArray(const nlohmann::json& value,
                                            std::initializer_list<const char*> keys);

}  // namespace mivo
