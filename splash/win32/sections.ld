/* Added to the linker's own script for splash.dll (INSERT): the read-only
   data (tables, strings) goes into the export table's section, after the
   table itself, instead of into the writable .data. Both are read-only, the
   export directory still starts where the section does, and the DLL has one
   file-aligned section fewer (its .data is then empty). */
SECTIONS
{
  .edata BLOCK(__section_alignment__) :
  {
    *(.edata)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  /* Each imported function's member of an import library carries a 4-byte
     word (.idata$7) that only ties it to its library's head member, so that
     the linker takes the head too; nothing at run time reads it. The words
     of the function members (named LIBs00000.o and so on) are left out; the
     library's name, in its tail member's .idata$7, stays. */
  /DISCARD/ :
  {
    *:*s[0-9][0-9][0-9][0-9][0-9].o(.idata$7)
  }
}
INSERT BEFORE .data;
