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
}
INSERT BEFORE .data;
