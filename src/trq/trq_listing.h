// The helper's "TRQ File Data:" listing, line by line, from the field table.
// The helper prints it with one printf, so the lines have to come out of
// the preprocessor in listing order, not the record's: each of the ten
// lines expands the table once and keeps only the row of that line.
#pragma once

#include "trq/trq_fields.h"

// TRQ_LISTING(NUMBER, TEXT) expands NUMBER(label, name) or TEXT(label,
// name) for each listed field, in the order of its line.
#define TRQ_LISTING(NUMBER, TEXT)                                                                   \
  TRQ_FIELDS(TRQ_LISTING_AT, 1, NUMBER, TEXT) TRQ_FIELDS(TRQ_LISTING_AT, 2, NUMBER, TEXT)        \
  TRQ_FIELDS(TRQ_LISTING_AT, 3, NUMBER, TEXT) TRQ_FIELDS(TRQ_LISTING_AT, 4, NUMBER, TEXT)        \
  TRQ_FIELDS(TRQ_LISTING_AT, 5, NUMBER, TEXT) TRQ_FIELDS(TRQ_LISTING_AT, 6, NUMBER, TEXT)        \
  TRQ_FIELDS(TRQ_LISTING_AT, 7, NUMBER, TEXT) TRQ_FIELDS(TRQ_LISTING_AT, 8, NUMBER, TEXT)        \
  TRQ_FIELDS(TRQ_LISTING_AT, 9, NUMBER, TEXT) TRQ_FIELDS(TRQ_LISTING_AT, 10, NUMBER, TEXT)
#define TRQ_LISTING_LINES 10

#define TRQ_LISTING_AT(name, offset, type, extent, kind, line, label, option, value, help, made, at, NUMBER, TEXT) \
  TRQ_LISTING_IF(line, at)(TRQ_LISTING_##kind(NUMBER, TEXT)(label, name))
#define TRQ_LISTING_Number(NUMBER, TEXT) NUMBER
#define TRQ_LISTING_Text(NUMBER, TEXT) TEXT

// TRQ_LISTING_IF(line, at)(tokens) is the tokens when line is at, else
// nothing: only TRQ_LISTING_SAME_n_n is defined, and it puts a second
// argument in front of TRQ_LISTING_DROP.
#define TRQ_LISTING_IF(line, at) TRQ_LISTING_SECOND(TRQ_LISTING_SAME_##line##_##at, TRQ_LISTING_DROP, ~)
#define TRQ_LISTING_SECOND(...) TRQ_LISTING_SECOND_OF(__VA_ARGS__)
#define TRQ_LISTING_SECOND_OF(first, second, ...) second
#define TRQ_LISTING_KEEP(...) __VA_ARGS__
#define TRQ_LISTING_DROP(...)
#define TRQ_LISTING_SAME_1_1 ~, TRQ_LISTING_KEEP
#define TRQ_LISTING_SAME_2_2 ~, TRQ_LISTING_KEEP
#define TRQ_LISTING_SAME_3_3 ~, TRQ_LISTING_KEEP
#define TRQ_LISTING_SAME_4_4 ~, TRQ_LISTING_KEEP
#define TRQ_LISTING_SAME_5_5 ~, TRQ_LISTING_KEEP
#define TRQ_LISTING_SAME_6_6 ~, TRQ_LISTING_KEEP
#define TRQ_LISTING_SAME_7_7 ~, TRQ_LISTING_KEEP
#define TRQ_LISTING_SAME_8_8 ~, TRQ_LISTING_KEEP
#define TRQ_LISTING_SAME_9_9 ~, TRQ_LISTING_KEEP
#define TRQ_LISTING_SAME_10_10 ~, TRQ_LISTING_KEEP
