#pragma once
// The metatypes that several suites hold in their data columns, declared here once: a unit that
// compiles those suites together declares each of them once. Included by test code on any thread.
#include <QMetaType>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "Data/NotePatch.hpp"

Q_DECLARE_METATYPE(nlohmann::json)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(mivo::NotePatch)
