/* A flat .COM image: loaded at offset 100h of one segment that holds code,
   data, BSS, the heap and the stack. The link makes an ELF file (section
   garbage collection needs one); objcopy -O binary takes the image from it. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

HEAP_SIZE = 0x800;
STACK_SIZE = 0x800;
PROVIDE(psp = 0);

SECTIONS
{
  . = 0x100;
  .startup : { KEEP(*(.startup)) KEEP(*(.startup.resident)) KEEP(*(.startup.init)) }
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  _image_end = .;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) _end = .; }
  _heap_start = ALIGN(16);
  _heap_end = _heap_start + HEAP_SIZE;
  _stack_top = _heap_end + STACK_SIZE;
  /* The smallest memory block, from the PSP on, that start-up accepts. */
  needed_paragraphs = (_stack_top + 15) >> 4;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.init_array*) *(.fini_array*) }
}

/* The resident region, from the PSP to the end of the program's path (at
   most DOS_PATH_SIZE bytes with its NUL, dos_layout.h, the bound of the
   program search too) and the stack behind it, in paragraphs: what stays
   of us while the program loads. The block header that shrinking to it
   writes right behind it must miss BSS, where the path's source may
   lie. */
resident_paragraphs = (resident_kept_end + 15) >> 4;
ASSERT(resident_kept_end >= resident_path + resident_path_size + resident_stack_size,
       "the longest path would reach the resident stack")
/* The stack of the copy at the top of memory takes the place of the code
   that runs only in the image, ahead of the path. */
ASSERT(resident_stack_top <= resident_code_end, "the resident stack would reach the path")
ASSERT(resident_paragraphs * 16 + 16 <= __bss_start, "the resident region would reach BSS")
/* One block header (16 bytes) can spoil only one of the two copies of the
   code that runs after the program's block grows over the resident one. */
ASSERT(grow_again_int_end >= grow_end + 16, "the two copies of the last code are too close")
ASSERT(_stack_top <= 0xfff0, "the image, heap and stack do not fit in one 64 KB segment")

/* The file image from 100h to the end of the data, held to the size that
   the build names for each program (add_dos_program's MAX_SIZE). */
ASSERT(_image_end - 0x100 <= image_size_limit, "the program has grown past its size limit")
