#!/bin/sh
# Static checks of plug-in libraries.
# Windows DLLs (win32, win64):
#   - exactly the four exports StatProc, FuncProc, CommandProc, Init at
#     ordinals 1 to 4, under undecorated names;
#   - imports from system DLLs only;
#   - the plug-in's description is in the file (plugframe/description.h);
#   - 32-bit: every export returns with a plain `ret` (the caller removes the
#     arguments: the C calling convention);
#   - a DLL given a size limit (--limit NAME.dll=BYTES) does not grow past
#     it, not counting its description (its bytes, rounded up to the
#     512-byte file alignment: what it adds to the file).
# Linux libraries (elf): exactly the four exports, and no other dynamic symbol
# defined; the description is in the file.
# Usage: check-dlls.sh win32|win64|elf [--limit NAME=BYTES]... DIR|LIBRARY...
#        (a folder stands for every library in it; exit 77: nothing to check)
set -u
arch=$1
shift
limits=
files=
while [ $# -gt 0 ]; do
  case $1 in
    --limit) limits="$limits $2"; shift 2 ;;
    *) if [ -d "$1" ]; then files="$files $(ls "$1"/*.dll 2>/dev/null | tr '\n' ' ')"; else files="$files $1"; fi
       shift ;;
  esac
done
case $arch in
  win32) objdump=i686-w64-mingw32-objdump ;;
  win64) objdump=x86_64-w64-mingw32-objdump ;;
  elf) objdump=objdump ;;
  *) echo "unknown arch $arch"; exit 2 ;;
esac
[ -n "$(echo $files)" ] || { echo "no libraries to check: build the $arch preset first"; exit 77; }
command -v $objdump >/dev/null || { echo "$objdump not installed"; exit 77; }

if [ "$arch" = elf ]; then
  status=0
  for lib in $files; do
    [ -f "$lib" ] || { echo "$lib: no such file"; status=1; continue; }
    # Defined dynamic symbols: "ADDRESS FLAGS SECTION SIZE [VERSION] NAME".
    got=$($objdump -T "$lib" | awk '$4 != "*UND*" && $3 != "*UND*" && NF >= 6 && $0 ~ / (DF|DO) / {print $NF}' | sort | tr '\n' ' ')
    want="CommandProc FuncProc Init StatProc "
    if [ "$got" != "$want" ]; then
      echo "$(basename "$lib"): exports [$got], want [$want]"; status=1
    else
      echo "$(basename "$lib"): exports [$got]"
    fi
    if ! grep -q "$(printf '\177')plugkit-description 1" "$lib"; then
      echo "$(basename "$lib"): carries no description"; status=1
    fi
  done
  exit $status
fi

# DLLs that every Windows installation has.
system_dlls='kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll winmm.dll mpr.dll
comctl32.dll comdlg32.dll ole32.dll oleaut32.dll olepro32.dll shell32.dll shlwapi.dll
version.dll ws2_32.dll ntdll.dll msimg32.dll uxtheme.dll'
status=0
for dll in $files; do
  name=$(basename "$dll")
  dump=$($objdump -p "$dll")
  # "index ordinal rva" per exported address, then "index name" per name.
  eat=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] +base\[ *\([0-9]*\)\] \([0-9a-f]*\) Export RVA.*/\1 \2 \3/p')
  npt=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *\([0-9]*\)\] \([A-Za-z_@0-9]*\)$/\1 \2/p')
  names=$(printf '%s\n' "$eat" | while read -r idx ord rva; do
            n=$(printf '%s\n' "$npt" | awk -v i="$idx" '$1==i{print $2}')
            printf '%s:%s ' "$ord" "${n:-?}"; done)
  if [ "$names" != "1:StatProc 2:FuncProc 3:CommandProc 4:Init " ]; then
    echo "$name: exports are [$names], want 1:StatProc 2:FuncProc 3:CommandProc 4:Init"; status=1
  fi
  # The description: from its marker to its NUL (NULs made line ends).
  described=$(LC_ALL=C tr '\n\000' '\001\n' <"$dll" |
              LC_ALL=C grep -a -o "$(printf '\177')plugkit-description 1.*" | head -1 | wc -c)
  if [ "$described" -le 1 ]; then
    echo "$name: carries no description"; status=1
  fi
  for dep in $(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}'); do
    case " $(echo $system_dlls) " in
      *" $dep "*) ;;
      *) echo "$name: imports $dep, which is not a system DLL"; status=1 ;;
    esac
  done
  if [ "$arch" = win32 ]; then
    # Disassemble each export up to its first return; stdcall would end
    # with `ret $N`.
    for fn in StatProc FuncProc CommandProc Init; do
      idx=$(printf '%s\n' "$npt" | awk -v f="$fn" '$2==f{print $1}')
      rva=$(printf '%s\n' "$eat" | awk -v i="$idx" '$1==i{print $3}')
      if [ -z "$rva" ]; then echo "$name: cannot find $fn's address"; status=1; continue; fi
      imagebase=$(printf '%s\n' "$dump" | awk '/^ImageBase/{print $2}')
      start=$(printf '0x%x' $((0x$imagebase + 0x$rva)))
      stop=$(printf '0x%x' $((0x$imagebase + 0x$rva + 4096)))
      rets=$($objdump -d --no-show-raw-insn --start-address=$start --stop-address=$stop "$dll" |
             grep -E '\sret' | head -1)
      case "$rets" in
        *'ret '*'$'*) echo "$name: $fn returns with [$rets]: callee removes arguments"; status=1 ;;
        *ret*) ;;
        *) echo "$name: no return found in $fn"; status=1 ;;
      esac
    done
  fi
  size=$(stat -c %s "$dll")
  counted=$((size - (described + 511) / 512 * 512))
  for l in $limits; do
    if [ "${l%%=*}" = "$name" ] && [ "$counted" -gt "${l#*=}" ]; then
      echo "$name: $size bytes ($counted without its description), over its limit of ${l#*=}"; status=1
    fi
  done
  echo "$name ($arch): $size bytes ($described of them its description), exports [$names], imports: $(printf '%s\n' "$dump" | awk '/DLL Name:/{printf "%s ", $3}')"
done
exit $status
