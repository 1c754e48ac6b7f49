#!/bin/sh
# include-layers.sh WHAT SOURCE-DIR TIER...: the include check of a stack of
# libraries from the bottom up (the drivers' layers of
# cmake/CompilerLayers.cmake, one folder a tier, and the ELF tools' tiers of
# cmake/ToolLayers.cmake), each tier one argument naming its folders
# separated by spaces; WHAT names the stack in the messages. Every file of a
# folder, tests, probes and fuzz entries aside, may include headers of its
# own folder, of the tiers before its own and of libtrove (utility/,
# utility/demangle/) only, and never a source file. A tier whose first word is "peers:" holds folders
# that may include each other's headers as well (the linker's subsystems,
# whose classes use each other). Prints each offending line and fails.
what=$1
root=$2
shift 2
cd "$root" || exit 2
below="utility utility/demangle"
status=0
for tier in "$@"; do
  peers=
  case $tier in
    "peers: "*)
      tier=${tier#peers: }
      peers=$tier
      ;;
  esac
  for layer in $tier; do
    if [ ! -d "$layer" ]; then
      echo "$layer/ is named in $what but does not exist"
      status=1
      continue
    fi
    allowed="$below $layer $peers"
    for file in "$layer"/*.cc "$layer"/*.h; do
      [ -f "$file" ] || continue
      case $file in
        *-test.cc | *-test-*.h | */test-*.h | *-probe*.cc | */probe-*.h | *-fuzz.cc) continue ;;
      esac
      for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
        case $header in
          *.cc)
            echo "$file includes $header, a source file: its code belongs in a library both use"
            status=1
            continue
            ;;
        esac
        folder=${header%/*}
        [ "$folder" = "$header" ] && continue
        case " $allowed " in
          *" $folder "*) ;;
          *)
            echo "$file includes $header, not below its layer ($layer) in $what"
            status=1
            ;;
        esac
      done
    done
  done
  below="$below $tier"
done
exit $status
