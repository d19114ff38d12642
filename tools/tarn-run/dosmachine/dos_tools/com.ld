/* Flat DOS .COM image: DOS loads the file at offset 100h of its segment
   and jumps to its first byte, so each tool's own .text (which starts at
   _start) goes first and the shared routines from dos.inc follow.
   .bss is not written to the file; it lives in the rest of the segment. */
OUTPUT_FORMAT(binary)
SECTIONS
{
  . = 0x100;
  .text : { *(.text) *(.text.*) *(.rodata*) *(.data*) }
  .bss (NOLOAD) : { *(.bss*) *(COMMON) }
  /DISCARD/ : { *(.note*) *(.comment*) *(.eh_frame*) }
}
