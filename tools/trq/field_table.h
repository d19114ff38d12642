// The TRQ field table (src/trq/trq_fields.h) as data the tool walks: make's
// options and help, layout, and show's lines all come from these rows.
#pragma once

#include <cstddef>
#include <string>

#include "trq/trq_record.h"

namespace trq {

// Each field by its record name, in record order: Field::ShowData.
#define TRQ_FIELD_ENUMERATOR(name, ...) name,
enum class Field { TRQ_FIELDS(TRQ_FIELD_ENUMERATOR) };
#undef TRQ_FIELD_ENUMERATOR
#define TRQ_FIELD_COUNT(...) +1
constexpr std::size_t kFieldCount = 0 TRQ_FIELDS(TRQ_FIELD_COUNT);
#undef TRQ_FIELD_COUNT

enum class FieldKind { Checked, Number, Text, Unused };

struct FieldRow {
  Field field;
  const char* name;
  std::size_t offset;
  std::size_t size;
  FieldKind kind;
  bool is_signed;  // a Number read at its width as a signed value
  int line;  // in the helper's listing, from 1; 0 for a field it does not list
  const char* label;
  const char* option;
  const char* value;  // what the option takes: N, TEXT or HEX
  const char* help;
  const char* made;  // what make writes unless an option says; nullptr: the FILE's path
};

// Every row, in record order; kFields[i].field is Field(i).
extern const FieldRow kFields[kFieldCount];

inline const FieldRow& RowOf(Field field) { return kFields[static_cast<std::size_t>(field)]; }

// The text fields as --fill and --max name them: "command, dir, ... or output".
std::string TextFieldNames();

}  // namespace trq
