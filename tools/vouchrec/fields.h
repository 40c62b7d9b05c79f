// The fields of CONFIG.SL2, a USER.SL2 record and VOUCHLN.CFG that the door
// uses, by the records' own tables: name, place, encoding. Values go in and
// out as text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/record_field.h"

namespace vl::rec {

// The records' own tables (common/record_field.h), read and written here
// as text.
using Kind = FieldKind;
using Field = RecordField;

// Tables in record order.
std::span<const Field> HostFields();
std::span<const Field> UserFields();
std::span<const Field> DoorFields();

// Case-blind, dashes and underscores ignored: "upgrade-time-limit" finds
// UpgradeTimeLimit.
const Field* FindField(std::span<const Field> table, std::string_view name);

// The value as the tables show it (host strings and texts as UTF-8).
std::string ShowValue(const Field& f, std::span<const uint8_t> rec);
// Stores a typed value; returns an error text when it does not fit.
std::optional<std::string> SetValue(const Field& f, std::span<uint8_t> rec, std::string_view value);

// Strict whole-text integer within [lo, hi]; nullopt for anything else.
std::optional<int64_t> ParseInteger(std::string_view text, int64_t lo, int64_t hi);

}  // namespace vl::rec
