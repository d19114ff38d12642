// The C library functions that the compiler may call on its own for block
// copies and clears; a host build gets them from its C library. Marked
// used: link-time optimization would drop them before the code that calls
// them is made.
extern "C" {

[[gnu::used, gnu::optimize("no-tree-loop-distribute-patterns")]] void* memcpy(void* to, const void* from, unsigned long count) {
  auto* x = static_cast<unsigned char*>(to);
  auto* y = static_cast<const unsigned char*>(from);
  while (count--) *x++ = *y++;
  return to;
}

[[gnu::used, gnu::optimize("no-tree-loop-distribute-patterns")]] void* memset(void* to, int byte, unsigned long count) {
  auto* x = static_cast<unsigned char*>(to);
  while (count--) *x++ = static_cast<unsigned char>(byte);
  return to;
}

}
