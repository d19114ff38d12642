#include "trq_layout.h"

#include "field_table.h"

namespace trq {

void PrintLayout(std::ostream& out) {
  for (const FieldRow& field : kFields) {
    out << field.name << ' ' << field.offset << ' ' << field.size << ' ' << field.option << '\n';
  }
  out << "size " << sizeof(TrqRecord) << '\n';
}

}  // namespace trq
