#!/bin/sh
# compiler-layers.sh SOURCE-DIR LAYER...: the layers of the drivers'
# libraries from the bottom up (cmake/CompilerLayers.cmake). Every file of a
# layer's folder, tests, probes and fuzz entries aside, may include headers
# of its own folder, of the folders before it and of libtrove (utility/,
# utility/demangle/) only. Prints each offending line and fails.
root=$1
shift
cd "$root" || exit 2
allowed="utility utility/demangle"
status=0
for layer in "$@"; do
  allowed="$allowed $layer"
  for file in "$layer"/*.cc "$layer"/*.h; do
    [ -f "$file" ] || continue
    case $file in
      *-test.cc | *-test-*.h | */test-*.h | *-probe*.cc | */probe-*.h | *-fuzz.cc) continue ;;
    esac
    for header in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
      folder=${header%/*}
      [ "$folder" = "$header" ] && continue
      case " $allowed " in
        *" $folder "*) ;;
        *)
          echo "$file includes $header, above its layer ($layer) or outside the drivers' libraries"
          status=1
          ;;
      esac
    done
  done
done
exit $status
