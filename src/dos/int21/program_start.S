// Starting a program in our place, so that it gets all the memory it would
// get if our parent had started it instead of us.
//
// The plain way (AX=4B00h from a piece of us that stays behind) costs the
// program our PSP, that piece, our environment and two memory-control
// blocks for as long as it runs. Instead:
//
// 1. While all of us is still there (plan_start, at the end): the
//    program's first bytes say how much memory it asks for (an .EXE
//    header) or that it takes all there is; its command tail is parsed
//    into the two FCBs (AX=2901h), whose drive checks are its initial AX;
//    the environment is measured, and whether the program's copy can be
//    made from it after it is freed. Any DOS error here is reported as
//    usual: nothing is given up.
// 2. resident_exec puts in a "Fail" critical-error handler of the resident
//    region and shrinks our block to the PSP and that region (this piece,
//    its data, the path and a stack). With BREAK off from here until the
//    program starts, it allocates a block S for what must run there (the
//    PSP copy, the code, a stack and the path; and the environment when it
//    cannot be taken from ours) at the top of conventional memory (last
//    fit, AX=5801h, the upper-memory link off); S must end where our block
//    ended, or the plain way is taken (BREAK as it was). S receives the
//    PSP copy at S:0 and the code at the same offsets as here; the PSP
//    copy owns S and becomes the current process (AH=50h), and the code
//    goes on in S.
// 3. In S: its own handlers fail critical errors and ignore Ctrl-C; our
//    environment and our image are freed (AH=49h), so the program's
//    blocks take their place, and the program is loaded but not started
//    (AX=4B01h). A failure here can only be said on handle 1, with status
//    255; that exit also frees S and returns to our parent.
// 4. Our handles are closed (the program holds its own inherited copies,
//    as after our own exit) and the program is the current process; it
//    gets our parent (the PSP's exit address, Ctrl-Break and
//    critical-error handlers and parent PSP, and its previous-PSP pointer)
//    and those handlers become current; its FCBs and DTA are set, which
//    some DOSes leave out under AX=4B01h.
// 5. S is freed, and when the program's block ends at S's header, the
//    block grows over it up to what the program asks for. BREAK is as it
//    was, and the program starts at its CS:IP with the registers DOS
//    gives a program at start, AX from step 1.
#include "dos/dos_layout.h"

  .section .startup.resident, "ax", @progbits
  .code16

// The program starts as DOS starts one: BREAK as it was (on its stack, the
// last word), AX = BX = its FCBs' drive checks (on its stack, under its
// CS:IP), CX = 00FFh, DX = DS = ES = its PSP, SI = IP, DI = SP,
// BP = 091Ch, and a far return to its CS:IP. int 21h AX=3301h (set BREAK)
// is the last DOS call, and DOS checks for Ctrl-C at none of the AH=33h
// calls: a Ctrl-C pending from here reaches the program. The code after
// the last DOS call that can move a block header is this, twice.
  .macro start_the_program
  popw %dx
  movw $0x3301, %ax
  int $0x21
  movw %es, %dx
  popw %ax
  movw %ax, %bx
  movw $0x91c, %bp
  pushw %es
  popw %ds
  lretw
  .endm

// Where the DOS calls of the in-place start return that the faults suite
// makes a Ctrl-C pending at (tests/dos/faults): named, so that a change of
// the calls around them does not move the moments it tests.
  .globl last_fit_set, strategy_restored, s_made_current, environment_freed, image_freed
  .globl load_returned, s_current_again, handle_closed, program_made_current, handler_put_back

// Set by plan_start before resident_exec runs; they travel to S.
  .balign 2
  .globl start_memory, start_ax, start_environment_bytes, start_environment_copy, start_in_place
start_memory:             // paragraphs the program asks for, PSP included
  .word 0xffff
start_ax:                 // its AX at start: the FCBs' drive checks
  .word 0
start_environment_bytes:  // the environment's strings and the NUL after them
  .word 0
start_environment_copy:   // paragraphs of S for a copy of the environment;
  .word 0                 // 0: the program's copy is made from our own
start_in_place:           // 1: try step 2; 0: the plain way
  .word 0
old_environment:
  .word 0
old_psp:
  .word 0
old_break:                // BREAK as our parent left it (AX=3300h)
  .word 0
s_paragraphs:             // S up to the end of the path
  .word 0
load_sp:                  // SP across AX=4B0xh
  .word 0
path_at:                  // the path: in our image, or in S
  .word resident_path
path_bytes:               // its length with the NUL
  .word 0
parameter_block:          // of AX=4B0xh, EXEC_SIZE bytes
  .word 0                 // environment (0: a copy of the current process's)
  .word PSP_COMMAND_TAIL, 0  // command tail; the segments are filled in
  .word PSP_FCB1, 0
  .word PSP_FCB2, 0
  .word 0, 0              // AX=4B01h returns the program's SS:SP here
  .word 0, 0              // and its CS:IP

// int 24h while we load the program: "Fail" (AL=3), so that a critical
// error fails the load instead of asking on a standard input that is NUL.
// int 23h while S is the current process: Ctrl-C is ignored (IRET: the
// interrupted DOS call goes on).
resident_fail:
  movb $3, %al
resident_ignore:
  iretw

.Lin_place:
  pushw %cs
  popw %ds
  // int 21h AX=2524h and AX=2523h: critical errors fail and Ctrl-C is
  // ignored by handlers in S, which outlives the load and the closing of
  // our handles; the program gets our parent's.
  movw $0x2524, %ax
  movw $resident_fail, %dx
  int $0x21
  movb $0x23, %al
  movw $resident_ignore, %dx
  int $0x21
  // Our environment and our image go; the program's blocks take their
  // place. S is ours, so the load cannot touch it.
  movw old_environment, %es
  movb $0x49, %ah
  int $0x21
environment_freed:
  movw old_psp, %es
  movb $0x49, %ah
  int $0x21
image_freed:
  pushw %ds
  popw %es
  movw $0x4b01, %ax
  call .Lload
  jc .Lnot_started

  // AX=4B01h made the program the current process: its PSP. Our handles
  // close as at our exit (the program has its own copies), with S the
  // current process, whose handle table they are in; then the program is
  // the current process again.
  movb $0x62, %ah
  int $0x21
  movw %bx, %es
  movb $0x50, %ah
  movw %cs, %bx
  int $0x21
s_current_again:
  call .Lclose_handles
  movb $0x50, %ah
  movw %es, %bx
  int $0x21
program_made_current:
  // Our parent becomes the program's: the exit address, the Ctrl-Break
  // and critical-error handlers and the parent PSP, and the previous-PSP
  // pointer, which would point into S; then the FCBs.
  movw $PSP_TERMINATE_ADDRESS, %si
  movw %si, %di
  movw $(PSP_HANDLE_TABLE - PSP_TERMINATE_ADDRESS) / 2, %cx
  rep movsw
  movw $PSP_PREVIOUS, %si
  movw %si, %di
  movsw
  movsw
  movw $PSP_FCB1, %si
  movw %si, %di
  movw $2 * FCB_SIZE / 2, %cx
  rep movsw
  // Int 22h, 23h and 24h as our PSP kept them, as our exit would set them:
  // our parent's handlers are back from here.
  movw $PSP_TERMINATE_ADDRESS, %si
  movb $0x22, %cl
.Lput_back_handler:
  movb %cl, %al
  movb $0x25, %ah
  pushw %ds
  ldsw (%si), %dx
  int $0x21
handler_put_back:
  popw %ds
  addw $4, %si
  incb %cl
  cmpb $0x25, %cl
  jb .Lput_back_handler
  // The DTA at the program's command tail.
  pushw %ds
  pushw %es
  popw %ds
  movw $PSP_COMMAND_TAIL, %dx
  movb $0x1a, %ah
  int $0x21
  popw %ds

  // What the last steps need goes into registers and onto the program's
  // stack, since S is about to be given up: BP the memory the program
  // asks for when its block ends at S's header (it may grow), else 0;
  // SI and DI its IP and SP, as DOS passes them at start; on its stack its
  // CS, IP and AX, and BREAK as it was.
  movw %es, %ax
  decw %ax
  movw %ax, %ds
  addw MCB_SIZE, %ax
  incw %ax
  incw %ax
  pushw %cs
  popw %ds
  movw start_memory, %bp
  movw %cs, %cx
  cmpw %cx, %ax
  je .Lmay_grow
  xorw %bp, %bp
.Lmay_grow:
  movw parameter_block + EXEC_SP, %di
  movw parameter_block + EXEC_IP, %si
  movw parameter_block + EXEC_CS, %cx
  movw start_ax, %ax
  movw old_break, %bx
  // The word on top of the program's stack is the AX that AX=4B01h
  // offers; SP starts above it.
  incw %di
  incw %di
  movw parameter_block + EXEC_SS, %ss
  movw %di, %sp
  pushw %cx
  pushw %si
  pushw %ax
  pushw %bx

  // Free S. Nothing of it is read from here on: only its code runs, and
  // nothing writes into S but the block header that growing the program's
  // block may leave inside it, behind the new end.
  pushw %es
  pushw %cs
  popw %es
  movb $0x49, %ah
  int $0x21
  popw %es
  movw %es, %dx
  movw $0xff, %cx
  testw %bp, %bp
  jz .Lgo
  // AH=4Ah with FFFFh fails and says how large the block can grow.
  movw $0xffff, %bx
  movb $0x4a, %ah
  int $0x21
  cmpw %bp, %bx
  jbe .Lgrowth_chosen
  movw %bp, %bx
.Lgrowth_chosen:
  // The block's new end goes into the program's PSP now: this resize
  // cannot fail, as DOS has just said how far it can go. When the block
  // grows to less than all there is, a free block's header lands at that
  // end. The code after the resize exists twice; run the copy that the
  // header's 16 bytes miss.
  movw %bx, %ax
  addw %dx, %ax
  movw %ax, %es:PSP_END_SEGMENT
  movw %cs, %bp
  subw %bp, %ax
  cmpw $0x1000, %ax
  jae .Lgrow
  shlw $4, %ax
  cmpw $grow_end, %ax
  jae .Lgrow
  cmpw $grow_int_end - 16, %ax
  jbe .Lgrow
  movb $0x4a, %ah
  jmp .Lgrow_again
.Lgrow:
  movb $0x4a, %ah
  int $0x21
grow_int_end:
.Lgo:
  start_the_program
  .globl grow_end, grow_int_end, grow_again_int_end
grow_end:

// Loads or starts the path with AX=4B0xh; DOS 2 loses every register
// there, so the segment registers come back from CS and the stack pointer
// from load_sp.
.Lload:
  movw %sp, load_sp
  movw %cs, %bx
  movw %bx, parameter_block + EXEC_TAIL + 2
  movw %bx, parameter_block + EXEC_FCB1 + 2
  movw %bx, parameter_block + EXEC_FCB2 + 2
  movw $parameter_block, %bx
  movw path_at, %dx
  int $0x21
load_returned:
  movw %cs, %bx
  movw %bx, %ss
  movw %cs:load_sp, %sp
  movw %bx, %ds
  movw %bx, %es
  ret

// Our image may be gone: say so on handle 1, BREAK as it was, and end
// with 255. Error 8 (not enough memory) is worth saying: the resident
// region holds some while the program loads.
.Lnot_started:
  pushw %ax
  movb $0x40, %ah
  movw $1, %bx
  movw $.Lnot_started_end - .Lnot_started_message, %cx
  movw $.Lnot_started_message, %dx
  int $0x21
  popw %ax
  movw $.Lline_end, %dx
  cmpw $8, %ax
  jne .Lreason_chosen
  movw $.Lno_memory, %dx
.Lreason_chosen:
  movw $.Lline_end + 2, %cx
  subw %dx, %cx
  movb $0x40, %ah
  int $0x21
  call .Lclose_handles
  movw $0x3301, %ax
  movb old_break, %dl
  int $0x21
  movw $0x4cff, %ax
  int $0x21

// Our handles close while our "Fail" handler is in force: at our exit DOS
// closes them only after putting our parent's back.
.Lclose_handles:
  xorw %bx, %bx
.Lclose_handle:
  cmpb $0xff, PSP_HANDLE_TABLE(%bx)
  je .Lnext_handle
  movb $0x3e, %ah
  int $0x21
handle_closed:
.Lnext_handle:

  incw %bx
  cmpw $PSP_HANDLE_TABLE_SIZE, %bx
  jb .Lclose_handle
  ret

.Lnot_started_message:
  .ascii "Unable to load command processor"
.Lnot_started_end:
.Lno_memory:
  .ascii ": not enough memory"
.Lline_end:
  .ascii "\r\n"

// The second copy of the code after the resize, far enough from the
// first that one block header cannot reach both.
.Lgrow_again:
  int $0x21
grow_again_int_end:
  start_the_program


// S ends here but for its stack and the path: the code below runs only in
// our image, and S's stack takes its place there.
  .globl resident_s_code_end
resident_s_code_end:

// SI = the path. Reached from plan_start, which 32-bit code calls; returns
// (AX = the DOS error code) only when our block cannot shrink, with nothing
// given up.
  .globl resident_exec
resident_exec:
  movw %cs, old_psp
  movw PSP_ENVIRONMENT, %ax
  movw %ax, old_environment
  // int 21h AX=3300h: get BREAK, which every way out puts back.
  movw $0x3300, %ax
  int $0x21
  movb %dl, old_break
  // int 21h AX=2524h: our "Fail" handler from the resident region, which
  // stays while the program loads, either way. The one in our image would
  // go with it.
  movw $0x2524, %ax
  movw $resident_fail, %dx
  int $0x21
  movw $resident_paragraphs, %bx
  movb $0x4a, %ah
  int $0x21
  jc .Lkept
  // Only the resident region is ours now. The 4Ah wrote a block header
  // right behind it, which the linker script keeps off BSS, where the
  // path's source lies: nothing else is allocated before the path is in.
  movw $resident_kept_end, %sp
  movw $resident_path, %di
.Lcopy_path:
  lodsb
  stosb
  testb %al, %al
  jnz .Lcopy_path
  // S holds the region up to the code that runs only here, then its
  // stack, then the path.
  subw $resident_path, %di
  movw %di, path_bytes
  leaw resident_stack_top + 15(%di), %si
  shrw $4, %si
  movw %si, s_paragraphs
  cmpb $0, start_in_place
  je .Lplain

  // int 21h AX=3301h: BREAK off until the program starts (or the plain
  // way is taken). With it on, a Ctrl-C pending at any DOS call from here
  // would end us with the allocation strategy changed, or S, leaving the
  // program loaded and never started or S's memory lost; off, DOS does not
  // look for it in the calls made here, and it waits in the keyboard for
  // the program.
  movw $0x3301, %ax
  xorb %dl, %dl
  int $0x21
  // S at the top of conventional memory: last fit with the upper-memory
  // link off (AX=5803h), then the strategy and the link as they were. With
  // the link on, last fit would place S in upper memory.
  movw $0x5800, %ax
  int $0x21
  movw %ax, %di
  movw $0x5802, %ax
  int $0x21
  jnc .Llink_known
  xorb %al, %al
.Llink_known:
  cbtw
  movw %ax, %bp
  movw $0x5803, %ax
  xorw %bx, %bx
  int $0x21
  movw $0x5801, %ax
  movw $2, %bx
  int $0x21
last_fit_set:
  addw start_environment_copy, %si
  movw %si, %bx
  movb $0x48, %ah
  int $0x21
  pushf
  pushw %ax
  movw $0x5801, %ax
  movw %di, %bx
  int $0x21
strategy_restored:
  movw $0x5803, %ax
  movw %bp, %bx
  int $0x21
  popw %ax
  popf
  jc .Lplain
  movw %ax, %es
  addw %si, %ax
  cmpw PSP_END_SEGMENT, %ax
  je .Lplaced
  // S lies elsewhere: the program could not take it over.
  movb $0x49, %ah
  int $0x21
  pushw %ds
  popw %es
  jmp .Lplain

.Lplaced:
  // The environment the load copies for the program: ours, freed just
  // before and still whole (plan_start has made sure DOS writes no block
  // header into it first), or a copy in S behind the resident region,
  // which S's PSP then names.
  movw %es, %bx
  movw %bx, %dx
  addw s_paragraphs, %dx
  movw old_environment, %ax
  xorw %cx, %cx
  cmpw %cx, start_environment_copy
  je .Lenvironment_chosen
  movw %dx, %ax
  movw %dx, %cx
.Lenvironment_chosen:
  movw %ax, parameter_block + EXEC_ENVIRONMENT
  pushw %cx
  // The resident region to S:0 (the PSP copy at S:0, this code at the
  // same offsets as here), and the path behind S's stack.
  movw $resident_stack_top, path_at
  xorw %si, %si
  xorw %di, %di
  movw $resident_s_code_end, %cx
  rep movsb
  movw $resident_path, %si
  movw $resident_stack_top, %di
  movw path_bytes, %cx
  rep movsb
  popw %es:PSP_ENVIRONMENT
  movw $PSP_HANDLE_TABLE, %es:PSP_HANDLE_POINTER
  movw %bx, %es:PSP_HANDLE_POINTER + 2
  decw %bx
  movw %bx, %es
  incw %bx
  movw %bx, %es:MCB_OWNER
  // The environment's copy, and one more NUL, so that it ends with two
  // even when it is empty.
  movw start_environment_bytes, %cx
  cmpw $0, start_environment_copy
  je .Lenvironment_copied
  movw %dx, %es
  xorw %si, %si
  xorw %di, %di
  movw old_environment, %ds
  rep movsb
  xorb %al, %al
  stosb
.Lenvironment_copied:
  // The PSP copy is the current process, on its own stack, in its code.
  movb $0x50, %ah
  int $0x21
s_made_current:
  movw %bx, %ss
  movw $resident_stack_top, %sp
  pushw %bx
  pushw $.Lin_place
  lretw

// The plain way: AX=4B00h from here, which stays while the program runs;
// its exit code becomes ours. The program starts with our "Fail" handler,
// the current one, and puts in its own, as a command processor does; at
// its end DOS puts ours back, and at ours our parent's.
.Lplain:
  movw $0x3301, %ax
  movb old_break, %dl
  int $0x21
  movw $0x4b00, %ax
  call .Lload
  jc .Lnot_started
  movb $0x4d, %ah
  int $0x21
  pushw %ax
  call .Lclose_handles
  popw %ax
  movb $0x4c, %ah
  int $0x21

.Lkept:
  retl

  .globl resident_code_end, resident_path, resident_kept_end, resident_stack_top
  .globl resident_path_size, resident_stack_size
resident_code_end:
  .set resident_stack_top, resident_s_code_end + S_STACK_SIZE
  .set resident_path, resident_code_end
// Kept while we take S: the path at its longest, then the stack that
// our image uses meanwhile, and in the plain way while the program runs.
  .set resident_path_size, DOS_PATH_SIZE
  .set resident_stack_size, RESIDENT_STACK_SIZE
  .set resident_kept_end, resident_path + resident_path_size + resident_stack_size

// plan_start (SI = the path): step 1, while all of us is still there,
// then on to resident_exec with the path. Sets start_memory, start_ax,
// start_environment_bytes, start_environment_copy and start_in_place;
// returns (AX = the DOS error code) only when the program's file cannot be
// read, or when resident_exec returns.
  .section .bss.program_header, "aw", @nobits
program_header:           // the first EXE_HEADER_SIZE bytes of an .EXE
  .skip EXE_HEADER_SIZE

  .section .text.plan_start, "ax", @progbits
  .globl plan_start
plan_start:
  pushw %si
  movw %si, %dx
  movw $0x3d00, %ax
  int $0x21
  jc .Lunreadable
  xchgw %ax, %bx
  movw $0xffff, start_memory
  movw $1, start_in_place
  movb $0x3f, %ah
  movw $EXE_HEADER_SIZE, %cx
  movw $program_header, %dx
  int $0x21
  jc .Lunreadable_header
  xchgw %ax, %cx
  movw program_header + EXE_SIGNATURE, %ax
  cmpw $EXE_SIGNATURE_MZ, %ax
  je .Lexe_signature
  cmpw $EXE_SIGNATURE_ZM, %ax
  jne .Lcom_file
.Lexe_signature:
  cmpw $EXE_FIXED_FIELDS_END, %cx
  jb .Lheader_read
  // An .EXE asks for its PSP, its image as DOS counts it (whole pages, in
  // 16 bits, less the header) and max_alloc, at most all there is.
  movw program_header + EXE_PAGES, %ax
  shlw $5, %ax
  subw program_header + EXE_HEADER_PARAGRAPHS, %ax
  addw $PSP_SIZE / 16, %ax
  jc .Lmemory_known
  addw program_header + EXE_MAX_ALLOC, %ax
  jc .Lmemory_known
  movw %ax, start_memory
.Lmemory_known:
  // With no min_alloc and no max_alloc it is loaded high, which only the
  // plain start does.
  movw program_header + EXE_MIN_ALLOC, %ax
  orw program_header + EXE_MAX_ALLOC, %ax
  jnz .Lnot_loaded_high
  movb $0, start_in_place
.Lnot_loaded_high:
  // A Windows or OS/2 program (NE, PE, LE, LX behind the offset at 3Ch):
  // AX=4B01h would load its DOS stub, where AX=4B00h may start the
  // program itself.
  cmpw $EXE_HEADER_SIZE, %cx
  jne .Lheader_read
  cmpw $EXE_HEADER_SIZE, program_header + EXE_RELOCATION_TABLE
  jb .Lheader_read
  movw $0x4200, %ax
  movw program_header + EXE_NEW_HEADER, %dx
  movw program_header + EXE_NEW_HEADER + 2, %cx
  int $0x21
  jc .Lheader_read
  movb $0x3f, %ah
  movw $2, %cx
  movw $program_header, %dx
  int $0x21
  jc .Lheader_read
  decw %ax
  decw %ax
  jnz .Lheader_read
  movw program_header, %ax
  cmpw $('N' | 'E' << 8), %ax
  je .Lnew_executable
  cmpw $('P' | 'E' << 8), %ax
  je .Lnew_executable
  cmpw $('L' | 'E' << 8), %ax
  je .Lnew_executable
  cmpw $('L' | 'X' << 8), %ax
  je .Lnew_executable
  jmp .Lheader_read
.Lcom_file:
  // A .COM that UPX packed, as SvarCOM's file is (nothing else in it tells
  // SvarCOM apart): only the plain way keeps the output file open for the
  // programs SvarCOM starts. Its resident part takes its PSP from int 21h
  // AH=26h, a copy of the handle table that holds no reference on the
  // files, and starts programs from there after the transient part has
  // ended and DOS has closed what it held. Started the plain way, our own
  // handles hold the file until it ends.
  cmpw $('U' | 'P' << 8), program_header + UPX_COM_MARK
  jne .Lheader_read
  cmpw $('X' | '!' << 8), program_header + UPX_COM_MARK + 2
  jne .Lheader_read
.Lnew_executable:
  movb $0, start_in_place
.Lheader_read:
  movb $0x3e, %ah
  int $0x21

  // The two FCBs from the command tail, as a command processor fills
  // them; their drive checks are the program's AX.
  movw $PSP_COMMAND_TAIL + 1, %si
  movw $PSP_FCB1, %di
  call .Lparse_name
  movb %al, start_ax
  movw $PSP_FCB2, %di
  call .Lparse_name
  movb %al, start_ax + 1

  // The environment: its strings, then the NUL of the empty one, within
  // 32 KB. None at all, or DOS before 3.0 (no AH=50h or 62h, no
  // allocation strategy), leaves only the plain start.
  movw PSP_ENVIRONMENT, %ax
  movw %ax, %es
  xorw %di, %di
  movw $0x8000, %cx
  testw %ax, %ax
  jz .Lno_environment
  xorb %al, %al
.Lnext_string:
  scasb
  je .Lenvironment_measured
  repne scasb
  je .Lnext_string
.Lno_environment:
  movb $0, start_in_place
.Lenvironment_measured:
  movw %di, start_environment_bytes
  addw $16, %di
  shrw $4, %di
  movw %di, start_environment_copy
  pushw %ds
  popw %es
  movw $0x3000, %ax
  int $0x21
  cmpb $3, %al
  jae .Lfind_block_below
  movb $0, start_in_place
  jmp .Lplanned
.Lfind_block_below:
  // The program's copy of the environment can be made from ours once it
  // is freed, so that S need not hold a second one while the program
  // loads; unless a free block lies right below ours: the two would
  // merge, and the header of what the copy's block leaves free could land
  // in our strings before DOS reads them. int 21h AH=52h: the first block
  // header is the word before ES:BX; the chain leads to the one below ours.
  movb $0x52, %ah
  int $0x21
  movw %es:-2(%bx), %ax
  movw PSP_ENVIRONMENT, %dx
  decw %dx
.Lnext_block:
  movw %ax, %es
  stc
  adcw %es:MCB_SIZE, %ax
  cmpw %dx, %ax
  je .Lblock_below
  ja .Lplanned
  cmpb $MCB_LAST, %es:MCB_TYPE
  jne .Lnext_block
  jmp .Lplanned
.Lblock_below:
  cmpw $0, %es:MCB_OWNER
  je .Lplanned
  movw $0, start_environment_copy
.Lplanned:
  pushw %ds
  popw %es
  popw %si
  jmp resident_exec

.Lunreadable_header:
  pushw %ax
  movb $0x3e, %ah
  int $0x21
  popw %ax
.Lunreadable:
  popw %si
  retl

// int 21h AX=2901h: the name at SI into the FCB at DI; AL 0FFh when its
// drive is invalid, else 0.
.Lparse_name:
  movw $0x2901, %ax
  int $0x21
  cmpb $0xff, %al
  je .Lname_parsed
  xorb %al, %al
.Lname_parsed:
  ret

// No executable stack: the note keeps the linker from assuming one.
  .section .note.GNU-stack, "", @progbits
