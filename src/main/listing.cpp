#include "main/listing.h"

#include "trq/trq_listing.h"

#include "dos/dos.h"

// Each value at the width and signedness of its field; the texts as loaded,
// before the directory change can shorten TargetDirectory. One printf for
// the whole listing: the same text as a call per line, in fewer bytes of
// code.
#define NUMBER_FORMAT(label, field) "     " label ": %d\n"
#define TEXT_FORMAT(label, field) "     " label ": %s\n"
#define NUMBER_VALUE(label, field) , static_cast<int>(record.field)
#define TEXT_VALUE(label, field) , record.field

void PrintTrqListing(const TrqRecord& record) {
  dos::printf("TRQ File Data:\n\n" TRQ_LISTING(NUMBER_FORMAT, TEXT_FORMAT) TRQ_LISTING(NUMBER_VALUE, TEXT_VALUE));
}
