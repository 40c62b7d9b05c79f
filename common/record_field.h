// A DOS record's fields as one table: name, place, width and how the bytes
// read. Each record's table drives its decoding and encoding, vouchrec's
// show and set, and the editor's items; the compiler checks it against the
// record's size, so an offset is written once, in its row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/little_endian.h"

namespace vl {

enum class FieldKind {
  kByte,        // unsigned 8 bits
  kInt16,       // signed, little-endian
  kInt32,       // signed, little-endian
  kHostString,  // length byte, then text; the width includes the length byte
  kRawBytes,    // carried as they are (vouchrec shows them in hex)
  kText,        // space-filled, no length byte (VOUCHLN.CFG)
  kChoice,      // one byte, the number of one of `choices`
};

struct RecordField {
  std::string_view name;
  size_t offset;
  size_t width;
  FieldKind kind;
  std::string_view meaning;
  std::string_view choices = {};  // kChoice: "Prompt,Short,Long", the words of 0, 1, 2
};

// The width a kind always has; 0 for the kinds of any width.
constexpr size_t KindWidth(FieldKind kind) {
  switch (kind) {
    case FieldKind::kByte:
    case FieldKind::kChoice:
      return 1;
    case FieldKind::kInt16:
      return 2;
    case FieldKind::kInt32:
      return 4;
    case FieldKind::kHostString:
    case FieldKind::kRawBytes:
    case FieldKind::kText:
      return 0;
  }
  return 0;
}

// Rows in record order, each within `size`, none reaching into the next,
// each as wide as its kind; with `whole`, no byte of the record left out.
constexpr bool FieldsFit(std::span<const RecordField> rows, size_t size, bool whole = false) {
  size_t end = 0;
  for (const RecordField& f : rows) {
    if (f.width == 0 || f.offset < end || f.offset + f.width > size) return false;
    if (KindWidth(f.kind) != 0 && KindWidth(f.kind) != f.width) return false;
    if (whole && f.offset != end) return false;
    end = f.offset + f.width;
  }
  return !whole || end == size;
}

// The row named `name`; no such row stops the compile.
consteval RecordField FieldNamed(std::span<const RecordField> rows, std::string_view name) {
  for (const RecordField& f : rows)
    if (f.name == name) return f;
  throw "no field of that name";
}

// Row `inner` of a record held inside another at `base` (the account
// profile inside CONFIG.SL2 and a user record), under the outer's name.
constexpr RecordField Nested(std::string_view name, size_t base, const RecordField& inner,
                             std::string_view meaning) {
  return {name, base + inner.offset, inner.width, inner.kind, meaning, inner.choices};
}

// A kChoice row's words: how many, and the n-th ("" past the last).
constexpr size_t ChoiceCount(const RecordField& f) {
  if (f.choices.empty()) return 0;
  size_t n = 1;
  for (char c : f.choices) n += c == ',';
  return n;
}
constexpr std::string_view ChoiceWord(const RecordField& f, size_t n) {
  std::string_view rest = f.choices;
  for (; n > 0 && !rest.empty(); --n) {
    size_t comma = rest.find(',');
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return rest.substr(0, rest.find(','));
}

// A row of a record kept as a struct: the row, and the member it decodes
// into and encodes from (a 16-bit number, a byte, or an array of bytes).
template <typename Record>
struct MemberField {
  RecordField at;
  int16_t Record::*number = nullptr;
  uint8_t Record::*byte = nullptr;
  std::span<uint8_t> (*bytes)(Record&) = nullptr;
  std::span<const uint8_t> (*view)(const Record&) = nullptr;
  size_t memberSize = 0;
};

namespace detail {
template <typename>
struct MemberOf;
template <typename R, typename T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};
}  // namespace detail

// The row `at` bound to `Member`.
template <auto Member>
constexpr auto Bound(RecordField at) {
  using Of = detail::MemberOf<decltype(Member)>;
  using T = typename Of::Type;
  MemberField<typename Of::Record> f{at};
  f.memberSize = sizeof(T);
  if constexpr (std::is_same_v<T, int16_t>) {
    f.number = Member;
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    f.byte = Member;
  } else {
    static_assert(std::is_same_v<typename T::value_type, uint8_t>, "a field is bytes or a number");
    f.bytes = [](typename Of::Record& r) { return std::span<uint8_t>(r.*Member); };
    f.view = [](const typename Of::Record& r) { return std::span<const uint8_t>(r.*Member); };
  }
  return f;
}

// The plain rows of a bound table, for what reads the bytes alone.
template <typename Record, size_t N>
constexpr std::array<RecordField, N> Rows(const std::array<MemberField<Record>, N>& bound) {
  std::array<RecordField, N> rows{};
  for (size_t i = 0; i < N; ++i) rows[i] = bound[i].at;
  return rows;
}

// As FieldsFit, and each member as wide as its row.
template <typename Record, size_t N>
constexpr bool MembersFit(const std::array<MemberField<Record>, N>& bound, size_t size,
                          bool whole = false) {
  for (const MemberField<Record>& f : bound)
    if (f.memberSize != f.at.width) return false;
  const std::array<RecordField, N> rows = Rows(bound);
  return FieldsFit(rows, size, whole);
}

// The record's bytes at `base` of `rec`, row by row, into `out`.
template <typename Record, size_t N>
void DecodeMembers(const std::array<MemberField<Record>, N>& bound, std::span<const uint8_t> rec,
                   size_t base, Record& out) {
  for (const MemberField<Record>& f : bound) {
    const size_t at = base + f.at.offset;
    if (f.number) {
      out.*f.number = GetI16(rec, at);
    } else if (f.byte) {
      out.*f.byte = rec[at];
    } else {
      std::span<uint8_t> into = f.bytes(out);
      for (size_t i = 0; i < into.size(); ++i) into[i] = rec[at + i];
    }
  }
}

template <typename Record, size_t N>
void EncodeMembers(const std::array<MemberField<Record>, N>& bound, const Record& in,
                   std::span<uint8_t> rec, size_t base) {
  for (const MemberField<Record>& f : bound) {
    const size_t at = base + f.at.offset;
    if (f.number) {
      PutI16(rec, at, in.*f.number);
    } else if (f.byte) {
      rec[at] = in.*f.byte;
    } else {
      std::span<const uint8_t> from = f.view(in);
      for (size_t i = 0; i < from.size(); ++i) rec[at + i] = from[i];
    }
  }
}

}  // namespace vl
