/* Places the code that is rarely run (the cold halves of functions, start-up
   and exit code) after the rest of the text instead of before it. A statically
   linked program registers its unwind table at start, and the first exception
   of a run (--help, --version, a usage error, any failed run) sorts the part of
   that table that is out of address order. With the cold code first, nearly all
   of it is, and the sort costs millions of instructions; with the cold code
   last, the table is almost in order and the sort a few hundred entries. Only
   where the code lies changes, not what it does. Added to the default script
   (INSERT), whose input patterns it takes first. */
SECTIONS
{
  .text.cold :
  {
    *(.text.unlikely .text.*_unlikely .text.unlikely.*)
    *(.text.exit .text.exit.*)
    *(.text.startup .text.startup.*)
    *(.text.hot .text.hot.*)
  }
}
INSERT AFTER .text;
